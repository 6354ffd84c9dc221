#pragma once
// The timeline strip's pointer rules: what a press grabs (a handle, the selection or the
// playhead), drags with their 4 px threshold, the playhead snapping to the selection's edges,
// scrolling by itself at the strip's edges, the wheel, and the render range the strip's
// pictures are built for.

#include "rovel/common/main_timers.h"
#include "rovel/model/timeline.h"
#include "signals/signal.h"

#include <cstdint>

namespace rovel {

// What the current press does: 0 nothing, 1 the in handle, 2 the out handle, 3 scrubs,
// 4 inside the selection (moves it once dragged).
ulra::Signal<std::int32_t>& strip_drag();
ulra::Signal<bool>& scrub_moved();
std::int32_t& strip_drag_moved();
double& strip_press_x();
double& strip_drag_x();
double& strip_press_time();
double& strip_press_in();
std::int32_t& edge_scroll_on();
// The strip is mounted: the edge scroll's timers run while it is.
bool& strip_mounted();

inline constexpr double kHandleReachPx = 10;
inline constexpr double kSnapPx = 6;
inline constexpr double kDragThresholdPx = 4;
inline constexpr double kEdgeZonePx = 40;
inline constexpr double kEdgeStepMs = 16;

// The buffer time under x on a strip w wide, from the current view range (untracked).
double band_time_at_now(double x, double w);
// The handle a press at buffer time t grabs in clip mode: 1 in, 2 out, 0 none.
std::int32_t strip_handle_at(double t, double w);
// The handle a press at x beside a strip w wide grabs (x left of 0 or right of w, within the
// handle's reach of the edge): a handle at the edge is drawn half beyond it. 0 none, also
// for any x on the strip.
std::int32_t strip_handle_beside(double x, double w);

// Phases: 0 press, 1 move, 2 end, 3 cancel.
void strip_drag_event(std::int32_t phase, double x, double w);
void strip_drag_move(double x, double w);
double snap_to_clip_edges(double t, double w);

// Spans a second: -1 at the left edge growing to -2 at 40 px beyond it; the right mirrors.
double edge_scroll_speed(double x, double w);
void start_edge_scroll(double w);
void edge_scroll_step(double previous, double w);

// Modifier bits: 1 Shift, 2 Ctrl, 4 Alt, 8 Meta, 16 deltas in raw units.
void strip_wheel(double x, double dx, double dy, std::int32_t mods, double w);

struct RenderRange {
  double offset_ms{0};
  double span_ms{0};
  double width{0};
  bool operator==(const RenderRange&) const = default;
};
// Three spans from one span before the span-aligned page that holds the view's left edge; the
// visible range alone while the overview bar resizes its thumb.
RenderRange render_range_of(const ViewRange& drawn, double w, bool resizing);
// Keeps the last range while the thumb is dragged and the view stays inside it.
RenderRange kept_render_range_of(const RenderRange& now, const ViewRange& drawn, bool dragging,
                                 RenderRange& remembered);
double picture_shift_of(const ViewRange& drawn, const RenderRange& r, double w);

}  // namespace rovel
