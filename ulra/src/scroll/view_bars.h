#pragma once
// The overlay scroll bar of a view-tree scroll box: its look, the fade that brings it in
// when the box scrolls, the pointer comes near or the thumb is held and takes it out a hold
// time after the last of these, the thumb's geometry on its track, the space a rounded
// clipping parent asks the track to keep free, and the zone along the box's edge.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "scroll/bars.h"
#include "scroll/scroll_state.h"
#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct BarLook {
  std::function<bool()> shown;  // default: the pointer is mouse-like
  std::function<uint32_t()> idle_colour, active_colour;
  std::function<double(double)> easing;  // progress in [0, 1] -> value, both fades
  double thickness{3}, margin{2}, min_thumb{28}, zone{12}, hit_margin{4};
  double hold_ms{900}, fade_ms{200};
};
// Shown for a mouse-like pointer; the current theme's text colour with its alpha at 0.26
// (idle) and 0.45 (active); the fades eased by easing curve 1.
BarLook default_bar_look();

// One per box with a bar. Phases: 0 hidden, 1 fading in, 2 shown, 3 fading out.
struct ViewBarFade {
  Signal<double> shown_at{-1e9};
  Signal<double> shown_from{0.0};
  double noted_at{-1e9};
  Signal<bool> hovered{false};
  Signal<double> left_at{-1e9};
  Signal<bool> dragging{false};
  Signal<double> released_at{-1e9};
  Signal<int32_t> phase{0};
  std::function<void()> pending_wake = [] {};
  std::function<double()> last_moved;

  static std::shared_ptr<ViewBarFade> make(std::function<double()> last_moved);
  // Tracked: +infinity-like 1e300 while hovered or held.
  double hide_time(const BarLook& look) const;
  double opacity_at(const BarLook& look, double t) const;
  // An event at t (untracked); `counts` moves the last-activity time, `quiet` skips the
  // refresh when the bar is already up and stays up.
  void note_activity(const BarLook& look, const View& box, double t, bool counts, bool quiet);
  // Cancels the pending wake-up and settles the phase again, waking at its next change.
  void refresh(const BarLook& look, const View& box);
};

// The thumb's opacity as the thumb's alpha binding reads it.
double thumb_opacity(const ViewBarFade& fade, const BarLook& look, const ScrollState& s,
                     const View& box);

struct TrackMetrics {
  double track{0}, inset{0}, content{0}, lead{0}, trail{0};
  // Geometry for offset x from the metrics as they stand.
  ThumbGeometry thumb_at(const BarLook& look, double x) const;
};

// What measuring the track needs: the box's outer size (none before its first layout), the
// axis (0 vertical, 1 horizontal), the least inset of a horizontal track's ends and the
// insets a vertical track keeps free.
struct TrackInputs {
  std::optional<std::pair<double, double>> outer;  // width, height
  int32_t axis{0};
  double max_offset{0};
  double floor{0};
  std::pair<double, double> insets{0, 0};
  std::pair<double, double> corners{0, 0};
};
TrackMetrics measure_track(const BarLook& look, const TrackInputs& in);
// The box's outer size: its inner size plus its point paddings; none before its layout.
std::optional<std::pair<double, double>> bar_box_outer(const ScrollState& s, const View& box);

// Space to keep free at both ends so that the thumb stays inside a rounded clipping ancestor.
std::pair<double, double> corner_insets(const View& box, int32_t axis);
// Tracked: the pointer lies in the box, within `zone` of its right (axis 0) or bottom edge.
bool pointer_in_bar_zone(const View& box, double zone, int32_t axis);

// How far the thumb is drawn from where it was laid (at offset 0), at a paint time.
double thumb_displacement(const TrackMetrics& metrics, const BarLook& look, const ScrollState& s,
                          double t);
// One event of the thumb's drag: 0 start, 1 move, others end. `last` is the coordinate the
// drag last saw along the axis; `scale` the box's window scale.
void thumb_drag_step(ViewBarFade& fade, const BarLook& look, const View& box, ScrollState& s,
                     const TrackMetrics& metrics, int32_t kind, double t, double coordinate,
                     double& last, double scale);

}  // namespace ulra
