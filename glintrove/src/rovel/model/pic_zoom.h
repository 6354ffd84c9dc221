#pragma once
// The zoom of the main player's picture: Ctrl (or Meta) and the wheel magnify about the pointer
// from 1× to 8×, a drag pans the magnified picture without uncovering its edges, and a press
// that does not move is a click that toggles playback.

#include "signals/signal.h"

#include <cstdint>

namespace rovel {

struct PicZoom {
  double scale{1}, x{0}, y{0};
  bool operator==(const PicZoom&) const = default;
  // Scale in [1, 8]; the offsets keep the scaled w × h picture over the view.
  static PicZoom clamped(const PicZoom& z, double w, double h);
};

inline constexpr double kPicZoomMax = 8;
inline constexpr double kPicPanSlop = 4;

ulra::Signal<PicZoom>& pic_zoom();
bool pic_zoomed(const PicZoom& z);
void pic_zoom_fit();

// Modifier bits: 2 Ctrl, 8 Meta, 16 the wheel's own zoom bit.
bool pic_zoom_wheel(double px, double py, double dy, std::int32_t modifiers, double w, double h);

struct PicZoomDrag {
  PicZoom start;
  bool moved{false};
  double start_x{0}, start_y{0};
};
PicZoomDrag& pic_zoom_drag();
// Phase 0 begin, 1 move, 2 end.
void pic_zoom_pan(std::int32_t phase, double x, double y, double w, double h);

// Zoom in percent as the chip shows it: "250%".
std::u16string pic_zoom_percent(double scale);

}  // namespace rovel
