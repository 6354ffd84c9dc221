#pragma once
// The hand-off group of popups of one kind (tips): the last one shown is the group's current
// one; a new one shown while its predecessor of the same kind is still visible starts in the
// predecessor's box and springs to its own.
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "motion/motion.h"
#include "view/tree.h"

namespace zq {

struct Handoff;

struct TipGroup {
  double window = 300;  // ms a hidden one stays warm
  std::shared_ptr<Handoff> current;
  int32_t counter = 0;
};

struct HandoffSample {
  ulra::Rect box;
  double velocity_x = 0, velocity_y = 0;
  double visibility = 0;
};

struct HandoffStart {
  ulra::Rect from;
  double velocity_x = 0, velocity_y = 0;
  double time = 0;
  ulra::Way way;
};

struct Handoff : std::enable_shared_from_this<Handoff> {
  std::weak_ptr<TipGroup> group;
  int32_t id = 0;
  int32_t kind = 0;
  std::function<double(double t)> visibility;
  // The box that glides and the row inside it; none until the content is built.
  std::optional<ulra::View> view, inner;
  // The box's offset from its own place, springing to 0.
  std::shared_ptr<ulra::Motion> dx = std::make_shared<ulra::Motion>(0.0),
                                dy = std::make_shared<ulra::Motion>(0.0);
  std::optional<HandoffStart> start;
  std::function<void()> pending_cancel;
  double released_at = -std::numeric_limits<double>::infinity();

  static std::shared_ptr<Handoff> make(const std::shared_ptr<TipGroup>& group, int32_t kind,
                                       std::function<double(double)> visibility);

  bool shown() const { return released_at == std::numeric_limits<double>::infinity(); }
  // Becomes the group's current one; answers the visibility the glide starts from when it
  // takes over from a visible predecessor of its kind (join), else none.
  std::optional<double> take_over(double now, const ulra::Way& way, bool join);
  std::optional<HandoffSample> sample_box(double t) const;
  void arm(HandoffStart s);
  bool still_warm(double t) const;
  void release();
  void stop();
  void set_released_at(double t) { released_at = t; }
  // The box node of the content, built anew at each show; a kept start record runs now.
  void attach(ulra::View box, ulra::View row);
  void detach(ulra::View box);
  // Runs the start record: the box jumps to the old box's offset and springs home.
  void run_start();
};

}  // namespace zq
