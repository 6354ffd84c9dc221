// Thumb geometry of scroll bars.
#include "scroll/bars.h"

#include <algorithm>

#include "scroll/list.h"

namespace ulra {

// Scales a viewport against its content to size and place a thumb and to get the ratio that turns
// thumb motion into content motion.
ThumbGeometry thumb_geometry(double track_start, double track_length, double viewport,
                             double content, double offset, double start_inset, double end_inset,
                             double min_length, double end_gap) {
  double m = track_length - start_inset - end_inset;
  // Insets that leave less than twice the minimum length are dropped and the whole track is used.
  if (2 * min_length > m) {
    start_inset = 0;
    m = track_length;
  }
  double length = std::max(
      0.0, std::min(m, std::max(min_length, m * viewport / std::max(content, 1.0))) - 2 * end_gap);
  double travel = m - 2 * end_gap - length;
  double t = viewport < content ? std::clamp(offset / (content - viewport), 0.0, 1.0) : 0;
  // With track and viewport 200, content 1000, no insets, minimum 28 and gap 2, the thumb is 36
  // long and travels 160, so the ratio is 800 / 160 = 5.
  return ThumbGeometry{track_start + start_inset + end_gap + t * travel, length,
                       (content - viewport) / std::max(travel, 1.0)};
}

std::optional<ThumbGeometry> list_thumb(const ListState& list, double y, double h, double top_inset,
                                        double bottom_inset) {
  if (list.row_count < 1) return std::nullopt;
  double content = list.content_height();
  if (content <= h + 1) return std::nullopt;
  double offset = list.top_of_row(list.anchor_row) + list.anchor_offset;
  ThumbGeometry g = thumb_geometry(y, h, h, content, offset, top_inset, bottom_inset,
                                   kThumbMinLength, kThumbEndGap);
  if (!(g.length > 0)) return std::nullopt;
  return g;
}

}  // namespace ulra
