#pragma once
// The layout hook of a scroll box: measures the content at the room the flex layout offers,
// publishes the box's sizes and how far it can go, and measures again while publishing them
// changes what the content holds. It also keeps an expander the user just pressed in place
// while the content above it changes size, adding slack below the content when the kept
// offset would otherwise be out of reach.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "scroll/scroll_state.h"
#include "signals/signal.h"

namespace ulra {

// A pressed node and the views before it on its path up to the content, as they were.
struct AnchorRecord {
  std::function<bool()> alive;        // the node and every view still live
  std::function<double()> views_sum;  // the views' summed height now
  double old_sum{0}, old_offset{0};
};

// Height limits told to the box's viewport hook: the exact height when given, and the limit.
struct ViewportHeight {
  std::optional<double> exact;
  double limit{0};
};

struct ScrollBoxMeasure {
  static constexpr int32_t kMaxMeasures = 9;
  static constexpr double kAnchorWindowMs = 500;

  bool horizontal{false};
  std::shared_ptr<ScrollState> state;
  // (content length, visible length) of the content at the offered room (modes: 0 undefined,
  // 1 exactly, 2 at most).
  std::function<std::pair<double, double>(double w, int32_t wm, double h, int32_t hm)>
      measure_content;
  // The state measures its content itself: no anchoring and no slack.
  bool content_length_given{false};
  // How far the box can go (content less visible length), none before the first measure,
  // and the room kept free below the content for an anchor.
  Signal<std::optional<double>> extent{std::nullopt};
  Signal<double> slack{0.0};
  std::optional<AnchorRecord> anchor;
  double anchored_offset{0};
  bool expired{false};
  std::function<void()> cancel_expiry = [] {};
  double measured_length{0};
  std::optional<std::pair<double, double>> measure_pass;  // (length, limit) of a measure-only pass
  // Hooks of the box: the viewport limits, the run after each publish, bringing the
  // bindings inside the box up to date, laying the box out again later, and the note that
  // the committed offset was moved.
  std::function<void(std::optional<double>, std::optional<ViewportHeight>, bool performing)>
      on_viewport;
  std::function<void()> after_measure;
  std::function<void()> run_room_bindings;
  std::function<void()> lay_out_again;
  std::function<void()> box_moved;
  // A content that never settles is reported once per box.
  bool unsettled_reported{false};
};

// One call of the layout hook; answers the number of content measures it ran.
int32_t scroll_box_measure(ScrollBoxMeasure& m, double width, int32_t wm, double height, int32_t hm,
                           bool performing);

// The commit after a press on an expander: takes the anchor (views before the node on its
// path, their summed height and the committed offset now). The caller schedules the expiry
// `kAnchorWindowMs` later and stores its cancel closure in `cancel_expiry`.
void scroll_box_take_anchor(ScrollBoxMeasure& m, AnchorRecord anchor);
// The anchor's time is up: it serves the next measure once more, then goes.
void scroll_box_anchor_expired(ScrollBoxMeasure& m);

}  // namespace ulra
