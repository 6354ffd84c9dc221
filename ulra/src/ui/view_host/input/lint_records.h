#pragma once
// Window-tree records filled from a laid-out view tree without painting it, for the layout lint
// and the read-back walks: a box record takes its node's direction, spacing, sizing and opacity,
// and the walk notes which records have handlers, which can be pressed, which are rescaled.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "ui/app/window_tree.h"
#include "view/tree.h"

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

// A placed node as the walk keeps it: its box in window terms, its accumulated scale and
// opacity, and what its handlers say.
struct PlacedEntry {
  NodeId node;
  double x{0}, y{0}, width{0}, height{0};
  double scale{1}, opacity{1};
};
using PlacedMap = std::unordered_map<int32_t, PlacedEntry>;  // by node slot

// The walk's findings by record index, emptied when the walk ends.
struct LintMarks {
  std::set<int32_t> handlers, pressable, height_points, offset, rescaled;
  std::map<int32_t, double> opacity;  // the record's opacity relative to its parent's
  void clear() { *this = LintMarks{}; }
};
extern LintMarks lint_marks;
// Whether a node is a text field (the field layer answers).
extern std::function<bool(NodeId)> lint_is_text_field;

void fill_record_from_view(WindowTree& window, int32_t index, UiNode& record,
                           const PlacedEntry& entry, const PlacedEntry* parent,
                           const PlacedMap& placed, const Tree& tree);
// True only when both nodes were placed and their scales differ by more than 1e-6.
bool placed_value_differs(NodeId a, NodeId b, const PlacedMap& placed);
// A plain text that does not wrap is cut when it lays more than half a pixel wider than its box.
bool plain_text_cut(double laid_width, double box_width, bool wraps);

// Makes the record a words record (kind 1) of a placed node's plain words, laid at the node's
// width as a frame lays them: cut to the line cap when they wrap, else cut with "…" when
// they lie more than half a pixel wider than the node. A node without plain words, or that
// was not placed, leaves the record as it is.
void fill_text_record(WindowTree& window, UiNode& record, const PlacedEntry& entry,
                      const PlacedMap& placed, const Tree& tree);

// A text style's size and line height by the theme (none without a size token); a leading
// given by the style replaces the size's own.
struct TextStyle;
std::pair<std::optional<double>, std::optional<double>> text_style_sizes(const TextStyle& style);

}  // namespace ulra
