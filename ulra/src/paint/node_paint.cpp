/*
 * Turns polylines and loading placeholders into window instances. push_lines measures a line first
 * and then emits pieces until the wanted share of its length is used up. Bones go from
 * push_bone_bar through push_bone_box, which reports each new instance to the hook if one is set.
 */
#include "paint/node_paint.h"

#include <algorithm>
#include <cmath>

namespace ulra {

void push_lines(InstanceArray& window, double x, double y, const std::vector<LineEntry>& lines,
                double opacity) {
  for (const LineEntry& line : lines) {
    // The negated comparisons also reject NaN.
    if (line.points.empty() || !(line.share > 0) || !(line.width > 0)) continue;
    const double e = line.width / 2;
    double total = 0;
    for (size_t i = 1; i < line.points.size(); ++i)
      total += std::hypot(line.points[i].first - line.points[i - 1].first,
                          line.points[i].second - line.points[i - 1].second);
    auto piece = [&](double x1, double y1, double x2, double y2) {
      push_line_piece(window, x + x1, y + y1, x + x2, y + y2, e, line.colour, opacity);
    };
    // A single point, or points that all coincide, has no length to share out, so one piece with
    // equal ends is pushed whatever the share.
    if (total == 0) {
      piece(line.points[0].first, line.points[0].second, line.points[0].first,
            line.points[0].second);
      continue;
    }
    // For points (0,0), (30,0), (30,10) and share 0.5, the total is 40 and left is 20: the first
    // segment is cut at 20/30 and ends at (20,0).
    double left = std::min(line.share, 1.0) * total;
    for (size_t i = 1; i < line.points.size(); ++i) {
      auto [ax, ay] = line.points[i - 1];
      auto [bx, by] = line.points[i];
      double len = std::hypot(bx - ax, by - ay);
      if (len < left) {
        piece(ax, ay, bx, by);
        left -= len;
        continue;
      }
      double f = len > 0 ? left / len : 0;
      piece(ax, ay, ax + (bx - ax) * f, ay + (by - ay) * f);
      break;
    }
  }
}

// Empty until someone assigns it, so callers must test it before calling.
std::function<void(int32_t)>& bone_mark_hook() {
  static std::function<void(int32_t)> hook;
  return hook;
}

void push_bone_box(InstanceArray& window, double x, double y, double w, double h, double radius,
                   ColourWord colour, double opacity) {
  if (!(w > 0) || !(h > 0)) return;
  push_box(window, x, y, w, h, radius, colour, 0, 0, opacity);
  if (bone_mark_hook()) bone_mark_hook()(window.count - 1);
}

void push_bone_bar(InstanceArray& window, double x0, double x1, double line_top, double line_height,
                   double size, ColourWord colour, double opacity) {
  // Size 16 gives floor(13.3) = 13; in a line of 20 the bar starts 3.5 down with radius 6.5. A
  // thickness of 0 draws nothing, since push_bone_box rejects it.
  double t = std::min(std::floor(size * 0.8 + 0.5), line_height);
  push_bone_box(window, x0, line_top + (line_height - t) / 2, x1 - x0, t, t / 2, colour, opacity);
}

}  // namespace ulra
