#pragma once
// Window-tree records filled from a laid-out view tree without painting it, for the layout lint
// and the read-back walks: a box record takes its node's direction, spacing, sizing and opacity,
// and the window's lint tables note which records have handlers, which can be pressed, which
// are rescaled.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>
#include <vector>

#include "field/text_field.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

// The layout facts of a live node, as the lint reads them.
struct BoxFacts {
  bool row{false}, reverse{false}, wraps{false};
  int32_t main_axis{0};                       // 7: space between
  std::array<double, 4> padding{0, 0, 0, 0};  // left, top, right, bottom
  std::array<double, 4> margin{0, 0, 0, 0};
  bool width_points{false}, width_percent{false}, height_points{false};
  double grow{0}, shrink{0};
  int32_t keep{0};
  double min_width{std::numeric_limits<double>::quiet_NaN()};  // NaN: none
  bool min_width_within{false};
  double max_width{1e9};
  int32_t placement{0};  // 0 in flow; 1 placed without insets, 2 static, 3 with insets
  std::pair<double, double> offset{0, 0};
  bool has_offset{false};
  int32_t mode{0};
  int32_t last{0};
};
std::optional<BoxFacts> box_facts(const Tree& tree, NodeId node);

// The text field a view node stands for, when the window's field table holds one.
TextField* lint_text_field_of(NodeId node);

// A text field laid out at a record's placed box, without touching the field's own layout.
struct LintFieldLayout {
  FieldBox box;
  std::shared_ptr<const TextLayout> layout;
};

void fill_record_from_view(WindowTree& window, int32_t index, UiNode& record,
                           const PlacedEntry& entry, const PlacedEntry* parent,
                           const PlacedMap& placed, const Tree& tree);
// True only when both nodes were placed and their scales differ by more than 1e-6.
bool placed_value_differs(NodeId a, NodeId b, const PlacedMap& placed);
// A plain text that does not wrap is cut when it lays more than half a pixel wider than its box.
bool plain_text_cut(double laid_width, double box_width, bool wraps);

// Makes the record a words record of a placed node, laid at the node's width as a frame lays
// them. Plain words (kind 1) are cut to the line cap when they wrap, else cut with "…" when
// they lie more than half a pixel wider than the node; rich words (kind 7) keep their block,
// the cut copy when they were cut, and their lines. A node without words, or that was not
// placed, leaves the record as it is.
void fill_text_record(WindowTree& window, UiNode& record, const PlacedEntry& entry,
                      const PlacedMap& placed, const Tree& tree);

// A text style's size and line height by the theme (none without a size token); a leading
// given by the style replaces the size's own.
struct TextStyle;
std::pair<std::optional<double>, std::optional<double>> text_style_sizes(const TextStyle& style);

// What a words record made outside the walk is given; every value left unset comes from the
// style, or else from its default.
struct TextStyleSet;
struct TextRecordSpec {
  String text;
  const TextStyleSet* style{nullptr};  // none: the default text style
  std::optional<double> size, weight, line_height, line_height_factor, letter_spacing;
  std::optional<uint32_t> colour;
  std::optional<int32_t> wrap;  // 0 one line, 1 wraps
  std::optional<BoxSize> width;
  int32_t first_layout_value{0};
  bool raw{false};  // keep the line breaks of words that do not wrap
  double extra_a{0}, extra_b{0};
  std::vector<String> shorter;  // shorter texts for little room, shortest last
};

}  // namespace ulra
