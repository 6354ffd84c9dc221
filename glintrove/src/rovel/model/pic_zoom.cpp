/*
 * Keeps the picture's scale and offset in one signal, where a picture point p shows at offset +
 * scale × p. Wheel and drag both pass their result through PicZoom::clamped before storing it. A
 * drag works from the snapshot taken at phase 0, so that phase must come before the moves.
 */
#include "rovel/model/pic_zoom.h"

#include "rovel/model/player_state.h"
#include "rovel/model/timeline_state.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace rovel {

PicZoom PicZoom::clamped(const PicZoom& z, double w, double h) {
  double s = std::clamp(std::isfinite(z.scale) ? z.scale : 1.0, 1.0, kPicZoomMax);
  // Shares its threshold with pic_zoomed: a scale this near 1 drops the offsets too.
  if (s <= 1.001) return {};
  // At scale 2 and width 800, x stays between -800 and 0; an offset that is not finite becomes 0.
  auto fit = [](double v, double lo) { return std::isfinite(v) ? std::clamp(v, lo, 0.0) : 0.0; };
  return {s, fit(z.x, (1 - s) * w), fit(z.y, (1 - s) * h)};
}

ulra::Signal<PicZoom>& pic_zoom() {
  static ulra::Signal<PicZoom> z(PicZoom{});
  return z;
}

bool pic_zoomed(const PicZoom& z) { return z.scale > 1.001; }

void pic_zoom_fit() { pic_zoom().set(PicZoom{}); }

bool pic_zoom_wheel(double px, double py, double dy, std::int32_t modifiers, double w, double h) {
  // False leaves the wheel to the caller; a view without size still returns true below.
  if ((modifiers & (2 | 8 | 16)) == 0 || dy == 0 || clip_mode().untracked()) return false;
  if (w <= 0 || h <= 0) return true;
  // A dy of -100 magnifies by about 1.22, and +100 undoes it unless a limit was met.
  double f = std::exp(-0.002 * dy);
  PicZoom z = pic_zoom().untracked();
  double s = std::clamp(f * z.scale, 1.0, kPicZoomMax);
  // The point under the pointer stays put.
  double x = px - (px - z.x) / z.scale * s;
  double y = py - (py - z.y) / z.scale * s;
  pic_zoom().set(PicZoom::clamped({s, x, y}, w, h));
  return true;
}

PicZoomDrag& pic_zoom_drag() {
  static PicZoomDrag d;
  return d;
}

void pic_zoom_pan(std::int32_t phase, double x, double y, double w, double h) {
  PicZoomDrag& d = pic_zoom_drag();
  if (phase == 0) {
    d = PicZoomDrag{pic_zoom().untracked(), false, x, y};
  } else if (phase == 1) {
    double dx = x - d.start_x, dy = y - d.start_y;
    if (!d.moved && std::fabs(dx) <= kPicPanSlop && std::fabs(dy) <= kPicPanSlop) return;
    d.moved = true;
    // Measured from the press, not from the last move, so clamping at an edge adds up no error.
    pic_zoom().set(PicZoom::clamped({d.start.scale, d.start.x + dx, d.start.y + dy}, w, h));
  } else if (phase == 2) {
    // A press that never moved past the slop is the picture's click.
    if (!d.moved) set_playing(playing().untracked() == 0);
    d.moved = false;
  }
}

std::u16string pic_zoom_percent(double scale) {
  std::string n = std::to_string(static_cast<long long>(std::floor(scale * 100 + 0.5)));
  return std::u16string(n.begin(), n.end()) + u"%";
}

}  // namespace rovel
