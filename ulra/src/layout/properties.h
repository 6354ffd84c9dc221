#pragma once
// What the node property setters write into a layout style, and the text sizing rule of a
// node that shows text. The view's binders call these writers with plain values; each answers
// whether the style changed where a caller must mark layout.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "layout/layout_node.h"

namespace ulra {

// Gap: both gaps of a node are always equal.
void write_gap(LayoutStyle& s, double v);
// Width and Height as fractions of the parent (1.0 = all of it).
void write_width_fraction(LayoutStyle& s, double v);
void write_height_fraction(LayoutStyle& s, double v);
void write_max_height(LayoutStyle& s, std::optional<double> v);
void write_min_height(LayoutStyle& s, std::optional<double> v);
// MaxWidth and MinWidth keep their value on the node; the style's limit is derived from it:
// a number becomes points with flag 0 and points capped by the available size with flag 1.
StyleLength width_limit(std::optional<double> v, int32_t flag);

enum class LinesUp : int32_t { start, center, end };
enum class LiesAlong : int32_t { start, center, end, between };
void write_lines_up(LayoutStyle& s, std::optional<LinesUp> v);
void write_lies_along(LayoutStyle& s, LiesAlong v);
void write_aspect(LayoutStyle& s, double v);
void write_nowhere(LayoutStyle& s, bool v);
void write_fills_across(LayoutStyle& s, bool v);
// Shrink switched off: the cap goes; answers whether layout must be marked.
bool write_shrink_off(LayoutStyle& s);

// A text node in a row may shrink, and its natural width is capped at this many text sizes.
inline constexpr double kTextCapFactor = 4.0;
// Applies the rule to one node's style: in_row says whether the parent that lays it out is a
// row; shrink_exempt is the text look's flag (only 0 gets a cap). Answers whether the style
// changed (the node must be marked for layout).
bool apply_text_sizing(LayoutStyle& s, bool in_row, double look_size, int32_t shrink_exempt,
                       double text_scale);

// The accessibility description a node says.
struct SaysRange {
  double min{0}, now{0}, max{0};
};
struct SaysAction {
  int32_t kind{0};      // one of the plain kinds, or the named kind
  std::u16string name;  // the text of a named action
};
struct SaysRecord {
  int32_t role{0};
  std::u16string label, description, value_text;
  std::optional<SaysRange> range;
  std::optional<int32_t> checked;
  int32_t expanded{-1}, selected{-1}, pressed{-1};
  std::vector<SaysAction> actions;
  // The row's place in its list, -1 when it names none.
  int32_t position{-1};

  static std::shared_ptr<const SaysRecord> make(
      int32_t role, std::u16string label, std::u16string description, std::u16string value_text,
      std::optional<SaysRange> range, std::optional<int32_t> checked, int32_t expanded,
      int32_t selected, int32_t pressed, std::vector<SaysAction> actions);
};
// Equality by which a watched value counts as changed; NaN numbers make records unequal.
bool says_equal(const std::shared_ptr<const SaysRecord>& a,
                const std::shared_ptr<const SaysRecord>& b);

}  // namespace ulra
