#pragma once
// The custom export region's rules: its geometry in pixels of the recorded picture (minimum
// size, aspect lock, bounds, rounding), the hit test of its edges, the key commands that move
// and resize it, the export scope as far as it touches the region, and its texts.

#include "rovel/common/app_shell.h"
#include "rovel/model/timeline_state.h"
#include "signals/signal.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace ulra {
struct DragEvent;
}

namespace rovel {

inline constexpr double kRegionMinSide = 32;

struct RegionHandle {
  std::int32_t hx{0};  // -1 left edge, 1 right edge, 0 neither
  std::int32_t hy{0};  // -1 top edge, 1 bottom edge, 0 neither
  bool operator==(const RegionHandle&) const = default;
};
ulra::Signal<RegionHandle>& region_handle();

struct Corners {
  double x0{0}, y0{0}, x1{0}, y1{0};
};

// The recorded picture's size in pixels, read untracked.
struct FrameSize {
  double w{0}, h{0};
};
FrameSize source_frame_size();

Rect rect_from_corners(double x0, double y0, double x1, double y1, double sw, double sh);
Rect drag_region_corners(const Corners& c, std::int32_t hx, std::int32_t hy, double px, double py,
                         double ratio, double sw, double sh);
// k is view pixels per source pixel; the point is in view pixels.
std::optional<RegionHandle> region_handle_at(const Rect& region, double k, double px, double py);
// Cursor kinds: 0 arrow, 3 horizontal, 4 vertical, 7 crosshair, 9 and 10 the diagonals.
std::optional<std::int32_t> region_cursor(double k,
                                          std::optional<std::pair<double, double>> pointer);

// The press that began the current pointer gesture over the picture.
struct RegionDrag {
  double press_x{0}, press_y{0};  // view pixels
  std::optional<RegionHandle>
      handle;           // what the press hit of the region; none: missed or no region
  Corners start_box;    // the region at the press, source pixels
  double scale{1};      // view pixels per source pixel at the press
  bool started{false};  // the gesture has become a drag
};
RegionDrag& region_drag_state();

// The pointer handler over the picture: a press notes what it hit, a drag of 4 px draws a new
// free region, moves the region or resizes it by the handle pressed, and a release without a
// drag turns editing on over the region, ends it elsewhere, or is the click action's.
void region_on_drag(const ulra::DragEvent& e, double view_width,
                    const std::function<void(double, double)>& click, bool editing);

void end_region_mode();
bool nudge_region(double dx, double dy);
bool resize_region(double dw, double dh);
bool delete_region();
void set_region_aspect(std::int32_t index);
void set_export_scope(std::int32_t scope);
String region_size_label();
struct CropRow {
  String text;
  double w{0}, h{0};
  bool operator==(const CropRow&) const = default;
};
CropRow region_crop_row(const Rect& r);

}  // namespace rovel
