/*
 * Answers small geometry, text and list questions from the arguments alone, with no state kept
 * between calls. Indexes outside a list give a fixed answer instead of a read.
 */
#include "window_host/host_utilities.h"

#include <cmath>
#include <numbers>

#include "paint/line_breaks.h"
#include "paint/shape.h"
#include "window/window_tree.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {

void quarter_arc_points(std::vector<double>& points, double cx, double cy, double r, double start) {
  // Both ends are included: radius 10 about (0, 0) from angle 0 runs from (10, 0) to about (0,
  // 10).
  for (int k = 0; k <= 6; ++k) {
    const double a = start + k * std::numbers::pi / 12;
    points.push_back(cx + r * std::cos(a));
    points.push_back(cy + r * std::sin(a));
  }
}

int32_t common_group_start(std::span<const String> names, int32_t i) {
  if (i < 0 || size_t(i) >= names.size()) return -1;
  // Only neighbours join: for a, b, a, a and i = 3 the answer is 2, not 0.
  int32_t j = i;
  while (j > 0 && names[size_t(j - 1)] == names[size_t(i)]) --j;
  return j;
}

JsonValue json_number_array(std::span<const double> numbers, int32_t count) {
  JsonValue out = JsonValue::array();
  // A negative count is raised to 0 before the cast, which would otherwise turn it into a huge
  // size.
  const size_t n = std::min(numbers.size(), size_t(std::max(0, count)));
  out.items.reserve(n);
  for (size_t k = 0; k < n; ++k) out.items.push_back(JsonValue::of_number(numbers[k]));
  return out;
}

int32_t laid_text_index_at(const LaidWords& L, double x, double y) {
  const ShapedRuns& s = L.runs();
  if (s.size() == 0 || L.line_count() == 0) return 0;
  size_t line = 0;
  while (line + 1 < L.line_count() && y >= L.line_tops[line + 1]) ++line;
  const int32_t first = L.line_starts[line], end = L.line_ends[line];
  bool mixed = false;
  for (int32_t k = first; k < end && !L.cluster_level.empty(); ++k)
    mixed = mixed || (L.cluster_level[size_t(k)] & 1) != 0;
  if (mixed) {
    // Clusters stand in visual order: the one under x, its near edge by its direction.
    for (int32_t k = first; k < end; ++k) {
      const double x0 = L.cluster_x[size_t(k)], w = s.advance[size_t(k)];
      if (x < x0 || x >= x0 + w) continue;
      const bool rtl = (L.cluster_level[size_t(k)] & 1) != 0;
      // In a right-to-left cluster the left half is its end: a cluster at 4 of length 1 hit there
      // answers 5.
      const bool after = (x >= x0 + w / 2) != rtl;
      return after ? s.cluster_start[size_t(k)] + s.cluster_length[size_t(k)]
                   : s.cluster_start[size_t(k)];
    }
  }
  // Also serves a mixed line when x lies on none of its clusters. A line break answers its own
  // start, so the index never passes it.
  for (int32_t k = first; k < end; ++k) {
    if (is_line_break_char(char32_t(s.first_char[size_t(k)])) ||
        x < L.cluster_x[size_t(k)] + s.advance[size_t(k)] / 2)
      return s.cluster_start[size_t(k)];
  }
  return line + 1 < L.line_count() && end < int32_t(s.size()) ? s.cluster_start[size_t(end)]
                                                              : L.text_length;
}

std::pair<double, double> shape_extent(std::span<const ShapeEntry> entries) {
  double x0 = INFINITY, y0 = INFINITY, x1 = -INFINITY, y1 = -INFINITY;
  for (const ShapeEntry& e : entries) {
    const double h = e.stroke != 0 && e.stroke_width > 0 ? e.stroke_width / 2 : 0;
    for (const PathPolyline& line : e.polylines)
      for (size_t k = 0; k + 1 < line.points.size(); k += 2) {
        x0 = std::min(x0, line.points[k] - h);
        x1 = std::max(x1, line.points[k] + h);
        y0 = std::min(y0, line.points[k + 1] - h);
        y1 = std::max(y1, line.points[k + 1] + h);
      }
  }
  // Without points the bounds are still infinite and reversed, so this test must come before the
  // subtraction.
  if (!(x1 >= x0)) return {0, 0};
  return {x1 - x0, y1 - y0};
}

std::array<double, 4> node_box_at(const WindowTree& window, int32_t index) {
  if (index < 0 || size_t(index) >= window.nodes.size() || !window.nodes[size_t(index)])
    return {0, 0, 0, 0};
  const UiNode& r = *window.nodes[size_t(index)];
  return {r.x, r.y, r.laid_width, r.laid_height};
}

}  // namespace ulra
