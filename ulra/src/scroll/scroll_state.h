#pragma once
// The record behind a scroll box of the view tree: its committed offset and the motions that
// move it (a friction fling, a constant-rate glide, an eased wheel step), the pin it may hold
// at, its listeners, and the hooks its box installs.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <source_location>
#include <string>

#include "scroll/fling_path.h"
#include "signals/computed.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct Fling {
  double start_offset{0}, velocity{0}, start_time{0}, end_time{0}, end_offset{0}, edge{0};
  // The path an elastic box's release follows; none for the plain friction fling.
  std::optional<FlingPath> curve;
  bool operator==(const Fling&) const = default;
};

struct Glide {
  double start_offset{0}, rate{0}, start_time{0}, target{0}, end_time{0};
  bool done{false};
  double position_at(double t) const;
  bool operator==(const Glide&) const = default;
};

struct WheelEase {
  double base{0}, distance{0}, velocity{0}, start_time{0}, time_constant{42}, settle_time{0};
  double position_at(double t) const;
  bool operator==(const WheelEase&) const = default;
};

struct ScrollSizes {
  double width{0}, height{0};
  bool operator==(const ScrollSizes&) const = default;
};

struct ScrollState {
  Signal<double> offset{0.0};
  Signal<std::optional<Fling>> fling{std::nullopt};
  std::function<std::optional<double>()> max_offset_of;
  Signal<std::optional<ScrollSizes>> sizes{std::nullopt};
  std::function<void()> pending_end;
  double release_velocity{0};
  Signal<bool> dragging{false};
  std::map<int32_t, std::function<void(double)>> listeners;
  int32_t id{0};
  bool elastic{true};
  bool horizontal{false};
  int32_t list_axis{0};
  Signal<std::optional<WheelEase>> wheel_ease{std::nullopt};
  std::optional<View> view;
  Signal<std::optional<Glide>> glide{std::nullopt};
  Signal<std::optional<double>> pin{std::nullopt};
  std::function<bool()> pin_enabled;
  Signal<bool> pinned{false};
  bool at_pin{false}, pin_blocked{false};
  std::function<bool(double)> end_action;
  // Whether the box shows its end (within half a pixel of how far it can go); installed by a
  // vertical box, none while no box holds the state.
  std::optional<Computed<bool>> at_end;
  // Asked before a press on an expander inside the box; the closure it answers runs after
  // the handler. The default keeps nothing in place.
  std::function<std::function<void()>(const View& pressed)> anchor_hook;
  // The end of an overscroll return, when one runs (kept by the elastic motions).
  std::optional<double> overscroll_end;
  // While set, scroll position memory does not restore an offset into the box.
  bool no_restore{false};
  // Drag and wheel input: where the last drag step was, its displacement then, whether the
  // slop crossed before the claim is still to give up, and the last wheel times.
  double drag_at{0}, drag_moved{0};
  bool slop_pending{false};
  double last_wheel_at{-1e18}, last_wheel_scrolled_at{-1e18};
  std::optional<double> slop;
  std::function<double()> start_inset_of = [] { return 0.0; };
  std::function<double()> end_inset_of = [] { return 0.0; };
  // The box's visible length along its axis, and the overscroll an elastic box holds.
  std::function<double()> viewport_length_of = [] { return 0.0; };
  Signal<std::optional<Overscroll>> overscroll{std::nullopt};
  // The box's content node (-1 before the content is made).
  int32_t content_slot{-1};
  // The elastic motions (held overscroll, release, stop) of the box's fling code; while
  // they are not installed an elastic box holds nothing, flings and stops as a plain one.
  std::function<void(double t)> hold_overscroll;
  std::function<void(const View& box, double t)> release, stop_fling;

  static std::shared_ptr<ScrollState> make(bool elastic, bool horizontal, int32_t list_axis);
  static std::shared_ptr<ScrollState> make_new() { return make(true, false, 0); }

  double max_offset() const;
  double max_offset_untracked() const;
  double floor() const;
  double offset_at(double t) const;
  std::optional<double> motion_end() const;
  // Tracked: the running fling's end, else the running glide's, else -1e9.
  double motion_end_time() const;
  std::optional<double> motion_end_untracked() const;
  // Whether a motion still has its end ahead of t.
  bool moving(double t) const;

  double settle(double t, std::source_location label = std::source_location::current());
  bool scroll_by(double t, double delta,
                 std::source_location label = std::source_location::current());
  void scroll_to(double t, double target,
                 std::source_location label = std::source_location::current());
  void start_fling(const View& on, double t);
  void start_glide(const View& on, const Glide& g, double from, double t, double target);
  // A running glide heads again for the end its rate points at, from where it stands at t;
  // for when the extent or the pin may have moved that end.
  void aim_glide(const View& on, double t);
  // A drag resting near the box's edge glides it at `rate` px per ms toward that end; 0 stops.
  void set_autoscroll(double rate);
  void notify(double t);
  void check_pin(double x);
  // The pin is checked again at a new burst of input.
  void refresh_pin(double t);
  double untracked_offset(double t) const;
  void unpin();
  // The box's node went: hooks back to their defaults, every motion frozen into the offset
  // and cleared, so a state handed to a new box starts at rest.
  void box_gone(double t);
  // One of the six scroll commands at time t; false for any other name.
  bool key_action(double t, const std::string& name);
  // The page step of a box whose inner height is given: never negative.
  static double page_step(double inner_height) {
    return inner_height - 40 > 0 ? inner_height - 40 : 0;
  }
};

}  // namespace ulra
