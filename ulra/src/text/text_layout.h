/*
 * Holds a finished layout as parallel arrays, some indexed by cluster and some by line, and maps
 * between text offsets and places on the lines. The shared pointers are to const, as one layout
 * may serve several callers through the shaped text's cache. Offsets count UTF-16 units, while
 * line ranges count clusters, and shaped->starts leads from the second to the first.
 */
#pragma once
// Line layout of one style of text: greedy breaking, line boxes, bidi placement.
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "text/text_engine.h"

namespace ulra {

struct TextLayout {
  String text;
  ShapedTextPtr shaped;
  // Cluster ranges with an exclusive end; a start equals the cluster count on an empty last line.
  std::vector<int32_t> line_starts, line_ends;
  std::vector<double> line_widths;
  // Left side of each cluster, in visual order where levels is filled.
  std::vector<double> xs;
  std::vector<int32_t> line_of;
  double width = 0, height = 0, baseline = 0, line_height = 0;
  // Bidi level per cluster, empty when the shaped text has no right-to-left part; odd means right
  // to left.
  std::vector<int32_t> levels;

  size_t line_count() const { return line_starts.size(); }
  std::pair<double, int32_t> position_of(int32_t index) const;
  std::pair<double, int32_t> position_at_side(int32_t index, bool at_side) const;
  std::pair<int32_t, bool> line_edge(int32_t index, bool at_side, int32_t dir) const;
  int32_t index_at(double x, double y) const;
  // The flag is true when the index is also the start of the next soft line, and goes back into
  // position_at_side.
  std::pair<int32_t, bool> index_on_line(double x, int32_t line) const;
  int32_t soft_line_starting_at(int32_t index) const;
  double leading_edge(size_t i) const;
  double trailing_edge(size_t i) const;

  using Relayout = std::function<std::shared_ptr<const TextLayout>(double width)>;
  // The callback must lay out the same text at the width it is given; a single line returns
  // unchanged.
  static std::shared_ptr<const TextLayout> balanced(const std::shared_ptr<const TextLayout>& layout,
                                                    const Relayout& relayout_at_width);
};
using TextLayoutPtr = std::shared_ptr<const TextLayout>;
using RelayoutText = std::function<TextLayoutPtr(const String& text)>;

TextLayoutPtr layout_text_lines(const String& text, double size, int32_t weight, double max_width,
                                bool wrap, double indent, double line_height,
                                int32_t exact_overflow, double letter_spacing, int32_t flags);
// Returns the box height, the baseline from its top and the overflow that the layout adds once to
// its total height.
std::tuple<double, double, double> line_box_metrics(double line_height, double ascent,
                                                    double descent, double device_scale, bool snap,
                                                    bool exact_overflow);
TextLayoutPtr ellipsize_text(const String& text, const TextLayoutPtr& layout, double width,
                             const RelayoutText& relayout);
TextLayoutPtr fit_shorter_or_ellipsize(const String& text, const TextLayoutPtr& layout,
                                       const std::vector<String>& alternatives, double width,
                                       const RelayoutText& relayout);
int32_t hard_line_edge(const String& text, int32_t index, int32_t dir);
bool is_space_char(char16_t c);

}  // namespace ulra
