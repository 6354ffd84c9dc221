// The Offset property of a node.
#include "view/offset.h"

#include <cmath>

namespace ulra {

namespace {

constexpr int32_t kPlacing = 2;

bool same_point(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

}  // namespace

View set_offset(View v, Live<Point> offset, const Loc& loc) {
  bind_live<Point>(
      v, static_cast<int32_t>(PropertyKind::Offset), std::move(offset), kPlacing,
      [](Node& n, const Point& p) {
        // A value that is not a number keeps the last good one.
        if (std::isnan(p.x) || std::isnan(p.y)) return;
        n.paint.offset_x = p.x;
        n.paint.offset_y = p.y;
      },
      same_point, loc);
  return v;
}

}  // namespace ulra
