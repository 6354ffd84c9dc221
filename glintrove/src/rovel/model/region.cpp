/*
 * Turns pointer gestures, key steps and aspect or scope choices into one rectangle in source
 * pixels, held in the custom_region signal. A press fills the single RegionDrag record with the
 * hit, the starting box and the scale; moves recompute the rectangle from that record, and the
 * release clears it and settles what a plain click means. The drag kind signal is 0 when idle, 1
 * while drawing, 2 while moving and 3 while resizing, and it steers both the moves and the cursor.
 * Resized and reshaped rectangles pass through rect_from_corners last, while plain moves only
 * clamp the origin.
 */
#include "rovel/model/region.h"

#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/export_options.h"
#include "rovel/model/windows_data.h"
#include "signals/graph.h"
#include "view/node.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rovel {

ulra::Signal<RegionHandle>& region_handle() {
  static ulra::Signal<RegionHandle> s(RegionHandle{});
  return s;
}

FrameSize source_frame_size() {
  return ulra::untracked([] {
    SourceInfo s = source_info();
    return FrameSize{s.width, s.height};
  });
}

namespace {
// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3.
double round_half_up(double v) { return std::floor(v + 0.5); }

// Clip mode on, editing on and a region present, all read untracked.
std::optional<Rect> editable_region() {
  if (!clip_mode().untracked() || !region_mode().untracked()) return std::nullopt;
  return custom_region().untracked();
}

String number_text(double v) {
  std::string s = std::to_string(static_cast<long long>(v));
  return String(s.begin(), s.end());
}
}  // namespace

// Size is rounded and bounded before the origin, because the origin's upper limit depends on the
// final size. Corners 10.4 and 50.9 give x 10 and width 41. In a frame narrower than
// kRegionMinSide the frame's own width becomes the minimum.
Rect rect_from_corners(double x0, double y0, double x1, double y1, double sw, double sh) {
  double w = round_half_up(x1 - x0), h = round_half_up(y1 - y0);
  double x = round_half_up(x0), y = round_half_up(y0);
  w = std::max(std::min(kRegionMinSide, sw), std::min(w, sw));
  x = std::max(0.0, std::min(x, sw - w));
  h = std::max(std::min(kRegionMinSide, sh), std::min(h, sh));
  y = std::max(0.0, std::min(y, sh - h));
  return Rect{x, y, w, h};
}

// The edge or corner opposite the handle stays put as the anchor. With r <= 0 each axis is handled
// alone; otherwise r is width over height and one side is derived from the other.
Rect drag_region_corners(const Corners& c, std::int32_t hx, std::int32_t hy, double px, double py,
                         double r, double sw, double sh) {
  double x0 = c.x0, y0 = c.y0, x1 = c.x1, y1 = c.y1;
  if (r <= 0) {
    // The frame edge wins over the minimum here: with x1 at 10, x0 stops at 0, and
    // rect_from_corners then widens the 10 px box to 32.
    if (hx == -1) x0 = std::max(0.0, std::min(px, x1 - kRegionMinSide));
    if (hx == 1) x1 = std::max(x0 + kRegionMinSide, std::min(px, sw));
    if (hy == -1) y0 = std::max(0.0, std::min(py, y1 - kRegionMinSide));
    if (hy == 1) y1 = std::max(y0 + kRegionMinSide, std::min(py, sh));
    return rect_from_corners(x0, y0, x1, y1, sw, sh);
  }
  // The smallest width at which both sides reach the minimum: about 56.9 for 16:9 (height 32), but
  // 32 for 9:16 (height about 56.9).
  double m = std::max(kRegionMinSide, kRegionMinSide * r);
  if (hx == 0) {
    bool top = hy <= 0;
    double a = top ? y1 : y0, room = top ? y1 : sh - y0;
    // Multiplying by hy makes the distance from the anchor positive in the direction of the pull,
    // so a pointer past the anchor falls back to the minimum. The width follows the height and is
    // centred on the old middle, shifted only to stay in the frame.
    double h = std::min({sw / r, room, std::max((py - a) * hy, m / r)}), w = h * r;
    double new_top = top ? y1 - h : y0;
    double x = std::max(0.0, std::min((x0 + x1) / 2 - w / 2, sw - w));
    return rect_from_corners(x, new_top, x + w, new_top + h, sw, sh);
  }
  if (hy == 0) {
    bool left = hx <= 0;
    double a = left ? x1 : x0, room = left ? x1 : sw - x0;
    double w = std::min({r * sh, room, std::max((px - a) * hx, m)}), h = w / r;
    double new_left = left ? x1 - w : x0;
    double y = std::max(0.0, std::min((y0 + y1) / 2 - h / 2, sh - h));
    return rect_from_corners(new_left, y, new_left + w, y + h, sw, sh);
  }
  double ax = hx < 0 ? x1 : x0, ay = hy < 0 ? y1 : y0;
  // The axis asking for more decides. At 16:9 from anchor (100, 100) to (420, 400), the height's
  // 300 asks for width 533.3 against 320, giving 533 by 300 if there is room.
  double wanted = std::max({std::max(0.0, (px - ax) * hx), std::max(0.0, (py - ay) * hy) * r, m});
  double w = std::min({wanted, hx < 0 ? ax : sw - ax, (hy < 0 ? ay : sh - ay) * r}), h = w / r;
  double left = hx < 0 ? ax - w : ax, top = hy < 0 ? ay - h : ay;
  return rect_from_corners(left, top, left + w, top + h, sw, sh);
}

// The 6 px margin is in view pixels, so edges are equally easy to hit at any scale. A result of
// {0, 0} means the interior, which differs from no result, a miss. On a very small region the left
// and top edges win, being tested first.
std::optional<RegionHandle> region_handle_at(const Rect& region, double k, double px, double py) {
  double l = k * region.x, t = k * region.y, w = k * region.w, h = k * region.h;
  if (px < l - 6 || px > l + w + 6 || py < t - 6 || py > t + h + 6) return std::nullopt;
  RegionHandle hd;
  hd.hx = std::fabs(px - l) <= 6 ? -1 : std::fabs(px - l - w) <= 6 ? 1 : 0;
  hd.hy = std::fabs(py - t) <= 6 ? -1 : std::fabs(py - t - h) <= 6 ? 1 : 0;
  bool inside = px >= l && px <= l + w && py >= t && py <= t + h;
  if (hd.hx == 0 && hd.hy == 0 && !inside) return std::nullopt;
  return hd;
}

namespace {
std::int32_t handle_cursor(const RegionHandle& h) {
  if (h.hx == 0) return 4;
  if (h.hy == 0) return 3;
  return h.hx == h.hy ? 9 : 10;
}
}  // namespace

// A running drag fixes the cursor by its kind, so it does not flicker when the pointer leaves the
// edge. The reads are tracked, so a reader follows the signals.
std::optional<std::int32_t> region_cursor(double k,
                                          std::optional<std::pair<double, double>> pointer) {
  switch (region_drag_kind().get()) {
    case 1:
      return 7;
    case 2:
      return 0;
    case 3:
      return handle_cursor(region_handle().get());
    default:
      break;
  }
  if (!clip_mode().get()) return std::nullopt;
  auto region = custom_region().get();
  if (!region || !pointer) return std::nullopt;
  auto hit = region_handle_at(*region, k, pointer->first, pointer->second);
  if (!hit) return std::nullopt;
  if (hit->hx == 0 && hit->hy == 0) return 0;
  return handle_cursor(*hit);
}

RegionDrag& region_drag_state() {
  static RegionDrag s;
  return s;
}

namespace {
void region_drag_move(RegionDrag& s, double px, double py, bool editing) {
  FrameSize f = source_frame_size();
  if (!s.started) {
    // Either axis reaching 4 view pixels starts the drag. The editing flag matters only until
    // then; without it the gesture stays a click however far it travels.
    if (!editing || (std::fabs(px - s.press_x) < 4 && std::fabs(py - s.press_y) < 4)) return;
    s.started = true;
    std::int32_t kind = 2;
    if (!s.handle) {
      region_aspect_index().set(0);  // drawing is always free
      kind = 1;
    } else if (s.handle->hx != 0 || s.handle->hy != 0) {
      region_handle().set(*s.handle);
      kind = 3;
    }
    region_drag_kind().set(kind);
    region_mode().set(true);
  }
  double u = std::clamp(px / s.scale, 0.0, f.w), v = std::clamp(py / s.scale, 0.0, f.h);
  double dx = (px - s.press_x) / s.scale, dy = (py - s.press_y) / s.scale;
  double r = ulra::untracked([] { return region_aspect(); });
  // Moves and resizes start from the box at the press, not the current region, so rounding and
  // clamping do not add up over many moves.
  const Corners& b = s.start_box;
  switch (region_drag_kind().untracked()) {
    case 2: {
      double w0 = b.x1 - b.x0, h0 = b.y1 - b.y0;
      double x = std::max(0.0, std::min(round_half_up(b.x0 + dx), f.w - w0));
      double y = std::max(0.0, std::min(round_half_up(b.y0 + dy), f.h - h0));
      custom_region().set(Rect{x, y, w0, h0});
      break;
    }
    case 3: {
      RegionHandle h = region_handle().untracked();
      // The edge's old place plus the pointer's travel keeps the edge from jumping to the pointer.
      // At scale 0.5, an edge at 400 pressed at view 203 and dragged to 213 goes to 420, not 426.
      double tx = (h.hx < 0 ? b.x0 : b.x1) + dx, ty = (h.hy >= 0 ? b.y1 : b.y0) + dy;
      custom_region().set(drag_region_corners(b, h.hx, h.hy, tx, ty, r, f.w, f.h));
      break;
    }
    // The box begins as a single point at the press, and the handle's signs flip when the pointer
    // crosses that point, so drawing works in all four directions.
    case 1: {
      double ax = std::clamp(s.press_x / s.scale, 0.0, f.w);
      double ay = std::clamp(s.press_y / s.scale, 0.0, f.h);
      custom_region().set(drag_region_corners({ax, ay, ax, ay}, u >= ax ? 1 : -1, v >= ay ? 1 : -1,
                                              u, v, r, f.w, f.h));
      break;
    }
    default:
      break;
  }
}
}  // namespace

void region_on_drag(const ulra::DragEvent& e, double view_width,
                    const std::function<void(double, double)>& click, bool editing) {
  FrameSize f = source_frame_size();
  if (!(view_width > 0) || !(f.w > 0)) return;
  RegionDrag& s = region_drag_state();
  double px = e.own_x, py = e.own_y;
  if (e.phase == ulra::DragEvent::Down) {
    double k = view_width / f.w;
    // Taken at the press, before a move can change the region.
    clip_undo_snapshot();
    auto region = custom_region().untracked();
    s = RegionDrag{px, py, std::nullopt, Corners{}, k, false};
    if (region) {
      s.handle = region_handle_at(*region, k, px, py);
      s.start_box = {region->x, region->y, region->x + region->w, region->y + region->h};
    }
    return;
  }
  if (e.phase == ulra::DragEvent::Move) {
    region_drag_move(s, px, py, editing);
    return;
  }
  // The record is cleared before the click callback runs; the copy still supplies the press point.
  RegionDrag was = s;
  s = RegionDrag{};
  // A cancelled drag ends here as well, leaving the region where the last move put it.
  if (region_drag_kind().untracked() != 0) {
    region_drag_kind().set(0);
    return;
  }
  if (e.phase == ulra::DragEvent::Cancel || was.started) return;
  if (was.handle)
    region_mode().set(true);
  else if (editing)
    end_region_mode();
  else if (click)
    click(was.press_x, was.press_y);
}

void end_region_mode() {
  if (region_mode().untracked()) region_mode().set(false);
}

// Returns false when there is nothing to edit. At the frame's edge the region stops with its size
// unchanged, and the result is still true.
bool nudge_region(double dx, double dy) {
  auto r = editable_region();
  if (!r) return false;
  FrameSize s = source_frame_size();
  double x = std::max(0.0, std::min(r->x + dx, s.w - r->w));
  double y = std::max(0.0, std::min(r->y + dy, s.h - r->h));
  custom_region().set(Rect{x, y, r->w, r->h});
  return true;
}

// The top left corner is the anchor, though rect_from_corners may shift it to fit the minimum
// size.
bool resize_region(double dw, double dh) {
  auto r = editable_region();
  if (!r) return false;
  FrameSize s = source_frame_size();
  double ratio = ulra::untracked([] { return region_aspect(); });
  if (ratio > 0) {
    // With a locked aspect a width step takes precedence over a height step. At 16:9, 320 by 180
    // with dh 9 becomes 336 by 189.
    double wanted = dw != 0 ? r->w + dw : (r->h + dh) * ratio;
    double largest = std::min((s.h - r->y) * ratio, s.w - r->x);
    double smallest = std::max(kRegionMinSide, kRegionMinSide * ratio);
    double w = std::max(smallest, std::min(wanted, largest));
    custom_region().set(rect_from_corners(r->x, r->y, r->x + w, r->y + w / ratio, s.w, s.h));
  } else {
    custom_region().set(drag_region_corners({r->x, r->y, r->x + r->w, r->y + r->h}, dw != 0 ? 1 : 0,
                                            dh != 0 ? 1 : 0, r->x + r->w + dw, r->y + r->h + dh, 0,
                                            s.w, s.h));
  }
  return true;
}

bool delete_region() {
  if (!editable_region()) return false;
  clear_region();
  return true;
}

void set_region_aspect(std::int32_t index) {
  clip_undo_snapshot();
  // The index must be set before region_aspect is read, or the region would be fitted to the
  // previous choice.
  region_aspect_index().set(index);
  double r = ulra::untracked([] { return region_aspect(); });
  auto region = custom_region().untracked();
  if (!region || r <= 0) return;
  FrameSize s = source_frame_size();
  // Keeps the area and the centre: 400 by 400 becomes about 533 by 300 at 16:9. The factor below
  // only shrinks, when the new shape would not fit the frame.
  double w0 = std::sqrt(region->w * region->h * r), h0 = w0 / r;
  double f = std::min({s.h / h0, s.w / w0, 1.0});
  double w = w0 * f, h = h0 * f;
  double x = std::max(0.0, std::min(region->x + region->w / 2 - w / 2, s.w - w));
  double y = std::max(0.0, std::min(region->y + region->h / 2 - h / 2, s.h - h));
  custom_region().set(rect_from_corners(x, y, x + w, y + h, s.w, s.h));
}

// Scope 1 alone keeps a picked window and scope 2 alone keeps the region; the snapshot precedes
// both clearings.
void set_export_scope(std::int32_t scope) {
  clip_undo_snapshot();
  export_scope().set(scope);
  if (scope != 1 && export_window_id().untracked() != 0) pick_export_window(std::nullopt);
  if (scope == 2) return;
  if (custom_region().untracked()) clear_region();
}

String region_size_label() {
  if (!clip_mode().get()) return String{};
  auto r = custom_region().get();
  if (!r) return String{};
  String out = number_text(even_size(r->w)) + u" × " + number_text(even_size(r->h));
  std::int32_t i = region_aspect_index().get();
  if (i > 0 && i < static_cast<std::int32_t>(region_aspect_choices.size()))
    out += String(u" · ") + region_aspect_choices[static_cast<std::size_t>(i)].name;
  return out;
}

// The origin is cut to whole pixels, and the returned w and h are the same even sizes that the
// text carries.
CropRow region_crop_row(const Rect& r) {
  double w = even_size(r.w), h = even_size(r.h);
  String text = u"0\t" + number_text(std::trunc(r.x)) + u"\t" + number_text(std::trunc(r.y)) +
                u"\t" + number_text(w) + u"\t" + number_text(h);
  return CropRow{text, w, h};
}

}  // namespace rovel
