/*
 * Turns presses, moves and the wheel into changes of the selection's edges, the playhead and the
 * view. strip_drag_event chooses the kind at the press and keeps the press values; strip_drag_move
 * reads them on each move, and edge_scroll_step repeats the last move on a timer while the pointer
 * rests near an edge. Positions become times through the current view range, so the same x means
 * another time once the view has scrolled. The range functions at the end only compute what the
 * strip's pictures cover and how far they are shifted.
 */
#include "rovel/model/strip.h"

#include "rovel/model/clip_undo.h"
#include "rovel/model/controller.h"
#include "rovel/model/player_state.h"
#include "rovel/model/region.h"
#include "rovel/model/segments.h"
#include "signals/graph.h"

#include <algorithm>
#include <cmath>

namespace rovel {

ulra::Signal<std::int32_t>& strip_drag() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
ulra::Signal<bool>& scrub_moved() {
  static ulra::Signal<bool> s(false);
  return s;
}
// Plain values handed out by reference: writing one notifies nobody, unlike the two signals above.
#define ROVEL_CELL(type, name, initial) \
  type& name() {                        \
    static type v = initial;            \
    return v;                           \
  }
ROVEL_CELL(std::int32_t, strip_drag_moved, 0)
ROVEL_CELL(double, strip_press_x, 0)
ROVEL_CELL(double, strip_drag_x, 0)
ROVEL_CELL(double, strip_press_time, 0)
ROVEL_CELL(double, strip_press_in, 0)
ROVEL_CELL(std::int32_t, edge_scroll_on, 0)
ROVEL_CELL(bool, strip_mounted, false)
#undef ROVEL_CELL

double band_time_at_now(double x, double w) {
  return ulra::untracked([&] {
    ViewRange r = current_view_range();
    double f = w > 0 ? std::clamp(x / w, 0.0, 1.0) : 0;
    return axis_pos_to_time(r.offset_ms + f * r.span_ms, view_span_ms());
  });
}

std::int32_t strip_handle_at(double t, double w) {
  // The reach in pixels becomes a time, so it covers more time when zoomed out: 10 px of a 600 px
  // strip showing 60000 ms is 1000 ms. w must be above 0.
  double d = ulra::untracked([] { return view_span_ms(); }) * kHandleReachPx / w;
  double a = std::fabs(t - clip_in().untracked()), b = std::fabs(t - clip_out().untracked());
  // The nearer handle wins and a tie goes to the in handle.
  if (a <= b && a < d) return 1;
  if (b < d) return 2;
  return 0;
}

std::int32_t strip_handle_beside(double x, double w) {
  if (!clip_mode().untracked() || w <= 0) return 0;
  double beyond = x < 0 ? -x : x > w ? x - w : 0;
  if (beyond <= 0 || beyond >= kHandleReachPx) return 0;
  // The reach left once the pointer's distance past the edge is spent.
  double d = ulra::untracked([] { return view_span_ms(); }) * (kHandleReachPx - beyond) / w;
  // x is clamped to the strip here, so t is the time at the edge itself. A press at x = -4
  // therefore grabs a handle less than 6 px inside the left edge.
  double t = band_time_at_now(x, w);
  double a = std::fabs(t - clip_in().untracked()), b = std::fabs(t - clip_out().untracked());
  if (a <= b && a < d) return 1;
  if (b < d) return 2;
  return 0;
}

double snap_to_clip_edges(double t, double w) {
  if (!clip_mode().untracked() || w <= 0) return t;
  double d = ulra::untracked([] { return view_span_ms(); }) * kSnapPx / w;
  if (std::fabs(t - clip_in().untracked()) < d) return clip_in().untracked();
  if (std::fabs(t - clip_out().untracked()) < d) return clip_out().untracked();
  return t;
}

void strip_drag_move(double x, double w) {
  double t = band_time_at_now(x, w);
  std::int32_t k = strip_drag().untracked();
  double span = recorded_span();
  // Up to the threshold nothing changes, which lets the release still count as a click. Once
  // passed, the flag stays set, so coming back near the press point keeps dragging.
  if ((k == 1 || k == 2 || k == 4) && strip_drag_moved() == 0) {
    if (std::fabs(x - strip_press_x()) < kDragThresholdPx) return;
    strip_drag_moved() = 1;
  }
  double in = clip_in().untracked(), out = clip_out().untracked();
  switch (k) {
    case 1:
      if (t > out) {  // the handles cross: the out handle follows the pointer
        double new_in = clamp_clip_in(out, span);
        // The old out edge becomes the in edge and the kind changes to 2, so later moves take the
        // other case. With out at 20 and the pointer at 25, in goes to 20, as far as clamp_clip_in
        // allows, and out to 25.
        clip_in().set(new_in);
        clip_out().set(std::clamp(t, std::min(span, new_in + kClipMinGap), span));
        strip_drag().set(2);
      } else {
        clip_in().set(std::clamp(t, 0.0, std::max(0.0, out - kClipMinGap)));
        // Takes effect when out lies closer to 0 than kClipMinGap: in is already pinned at 0, so
        // out has to give way.
        if (clip_out().untracked() < clip_in().untracked() + kClipMinGap)
          clip_out().set(std::min(span, clip_in().untracked() + kClipMinGap));
      }
      break;
    case 2:
      if (t < in) {
        double new_out = clamp_clip_out(in, span);
        clip_out().set(new_out);
        clip_in().set(std::clamp(t, 0.0, std::max(0.0, new_out - kClipMinGap)));
        strip_drag().set(1);
      } else {
        clip_out().set(std::clamp(t, std::min(span, in + kClipMinGap), span));
        if (clip_in().untracked() > clip_out().untracked() - kClipMinGap)
          clip_in().set(std::max(0.0, clip_out().untracked() - kClipMinGap));
      }
      break;
    case 3:
      if (scrub_moved().untracked() || std::fabs(x - strip_press_x()) >= kDragThresholdPx) {
        scrub_moved().set(true);
        quick_seek_to(snap_to_clip_edges(t, w));
      }
      break;
    case 4: {
      double length = out - in;
      // Measured from the press, not from the last move, so rounding does not add up: pressed at
      // 30 with in at 20, a pointer at 35 puts in at 25. The outer max gives 0 even if the length
      // exceeds the span.
      double s = std::max(0.0, std::min(t - strip_press_time() + strip_press_in(), span - length));
      clip_in().set(s);
      clip_out().set(s + length);
      strip_drag_moved() = 1;
      break;
    }
    default:
      break;
  }
}

void strip_drag_event(std::int32_t phase, double x, double w) {
  if (w <= 0) return;
  double t = band_time_at_now(x, w);
  if (phase == 0) {
    clip_undo_snapshot();
    end_region_mode();
    std::int32_t kind = 0;
    bool clip = clip_mode().untracked();
    if (clip) kind = strip_handle_at(t, w);
    // Handles were tried first, so their reach wins over the selection's inside. A press exactly
    // on an edge is not inside.
    if (kind == 0) kind = clip && clip_in().untracked() < t && t < clip_out().untracked() ? 4 : 3;
    strip_drag_moved() = 0;
    strip_press_in() = clip_in().untracked();
    strip_press_x() = x;
    strip_press_time() = t;
    scrub_moved().set(false);
    strip_drag().set(kind);
    follow_live().set(false);
    if (kind == 3) seek_to(t);
    return;
  }
  if (phase == 1) {
    strip_drag_x() = x;
    strip_drag_move(x, w);
    start_edge_scroll(w);
    return;
  }
  // Both are read before the reset, since the release below still has to know what the press did.
  std::int32_t k = strip_drag().untracked();
  bool moved = scrub_moved().untracked();
  strip_drag().set(0);
  scrub_moved().set(false);
  // A cancel clears the drag but makes no final seek.
  if (phase != 2) return;
  // A scrub that never moved has already sought at the press. The other kinds waited, so an
  // unmoved press on a handle seeks to that edge and one inside the selection to the pointer.
  if (k == 3 && moved) {
    seek_to(snap_to_clip_edges(t, w));
  } else if (k == 4 && strip_drag_moved() == 0) {
    seek_to(t);
  } else if ((k == 1 || k == 2) && strip_drag_moved() == 0) {
    seek_to(k == 1 ? clip_in().untracked() : clip_out().untracked());
  }
}

double edge_scroll_speed(double x, double w) {
  // Examples on a strip 600 wide: x = 20 gives -0.5, x = -40 gives -2 and x = 620 gives 1.5.
  if (x < kEdgeZonePx) return -std::clamp((kEdgeZonePx - x) / kEdgeZonePx, 0.0, 2.0);
  if (x > w - kEdgeZonePx) return std::clamp((x - (w - kEdgeZonePx)) / kEdgeZonePx, 0.0, 2.0);
  return 0;
}

void start_edge_scroll(double w) {
  // Each move calls this, and the flag keeps it to one chain of timers; a second would scroll
  // twice as fast.
  if (edge_scroll_on() == 1 || !strip_mounted()) return;
  if (edge_scroll_speed(strip_drag_x(), w) == 0) return;
  edge_scroll_on() = 1;
  double now = main_view_now();
  (void)main_view_at(now + kEdgeStepMs, [now, w] { edge_scroll_step(now, w); });
}

void edge_scroll_step(double previous, double w) {
  double c = edge_scroll_speed(strip_drag_x(), w);
  std::int32_t k = strip_drag().untracked();
  // Clearing the flag lets a later move start a new chain. A scrub (kind 3) ends here at its first
  // step.
  if (!clip_mode().untracked() || !(k == 1 || k == 2 || k == 4) || c == 0 || !strip_mounted()) {
    edge_scroll_on() = 0;
    return;
  }
  // The elapsed time is capped at 50 ms, so a late timer cannot throw the view far. At speed 1, 16
  // ms scrolls 1.6% of a span.
  double now = main_view_now(), e = std::clamp(now - previous, 0.0, 50.0);
  scroll_view_by(ulra::untracked([] { return view_span_ms(); }) * c * e / 1000);
  // The pointer has not moved but the view has, so the drag is run again to bring the edge under
  // it.
  strip_drag_move(strip_drag_x(), w);
  (void)main_view_at(now + kEdgeStepMs, [now, w] { edge_scroll_step(now, w); });
}

void strip_wheel(double x, double dx, double dy, std::int32_t mods, double w) {
  if (w <= 0 || (dx == 0 && dy == 0)) return;
  if ((mods & (2 | 8 | 16)) != 0 && dy != 0) {
    ViewRange r = peek_view_range();
    // Zooms around the time under the pointer. The exponential makes opposite turns cancel: the
    // factors for dy 100 and -100 multiply to 1.
    zoom_at(std::exp(-0.001 * dy), r.offset_ms + std::clamp(x / w, 0.0, 1.0) * r.span_ms);
    return;
  }
  double v = dx != 0 ? dx : dy;
  scroll_view_by(v * 0.0005 * ulra::untracked([] { return view_span_ms(); }));
}

RenderRange render_range_of(const ViewRange& r, double w, bool resizing) {
  if (resizing) return RenderRange{r.offset_ms, r.span_ms, w};
  // With a span of 10 and an offset of 25, k is 2 and the range runs from 10 to 40. It stays the
  // same for offsets from 20 up to 30, so scrolling there needs no new range.
  double s = r.span_ms, k = std::floor(r.offset_ms / s);
  return RenderRange{k * s - s, 3 * s, 3 * w};
}

RenderRange kept_render_range_of(const RenderRange& now, const ViewRange& r, bool dragging,
                                 RenderRange& p) {
  // p is the caller's memory between calls. A changed span or width, or a view reaching outside
  // it, replaces it even during a drag.
  if (dragging && p.span_ms == now.span_ms && p.width == now.width && p.offset_ms <= r.offset_ms &&
      r.offset_ms + r.span_ms <= p.offset_ms + p.span_ms)
    return p;
  p = now;
  return now;
}

double picture_shift_of(const ViewRange& r, const RenderRange& range, double w) {
  // The x at which the pictures' left edge belongs: offset 25, range from 10, span 10 and w 400
  // give -600.
  return w * (range.offset_ms - r.offset_ms) / r.span_ms;
}

}  // namespace rovel
