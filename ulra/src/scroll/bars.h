#pragma once
// Where a scroll bar's thumb lies on its track, and the vertical bar of a window-tree list.
#include <optional>

namespace ulra {

struct ListState;

struct ThumbGeometry {
  double position{0}, length{0}, ratio{0};
};

// The window tree uses a minimum length of 28 and an end gap of 2.
inline constexpr double kThumbMinLength = 28, kThumbEndGap = 2;

ThumbGeometry thumb_geometry(double track_start, double track_length, double viewport,
                             double content, double offset, double start_inset, double end_inset,
                             double min_length, double end_gap);
// The thumb of a list's vertical bar over a track at y of length h; none when the rows fit
// or the thumb would have no length.
std::optional<ThumbGeometry> list_thumb(const ListState& list, double y, double h, double top_inset,
                                        double bottom_inset);

}  // namespace ulra
