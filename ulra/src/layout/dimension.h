#pragma once
// The value handed to a style slot setter: undefined, points, percent of the reference, or
// points no larger than the reference. Callers keep shared constants for the common values
// and make a new one only for other numbers.
#include <cstdint>

#include "layout/layout_node.h"

namespace ulra {

struct Dimension {
  enum Kind : int32_t { Undefined = 0, Points = 1, Percent = 2, Within = 3 };
  int32_t kind{Undefined};  // 3 or more: within
  double value{0};

  static constexpr Dimension undefined() { return {Undefined, 0}; }
  static constexpr Dimension points(double v) { return {Points, v}; }
  static constexpr Dimension percent(double v) { return {Percent, v}; }
  static constexpr Dimension within(double v) { return {Within, v}; }
  // The slot's unit and value.
  StyleLength length() const {
    if (kind <= Undefined) return StyleLength{0, 0};
    return StyleLength{value, kind >= Within ? 3 : kind};
  }
};

inline constexpr Dimension kUndefinedDimension = Dimension::undefined();
inline constexpr Dimension kZeroPoints = Dimension::points(0);
inline constexpr Dimension kFullPercent = Dimension::percent(100);

// One setter per slot; each bumps the style's change count. The gap setters keep the
// engine's slot names: `set_row_gap` is the space between the items of a row (horizontal),
// `set_column_gap` the space between the items of a column (vertical).
#define ULRA_DIMENSION_SETTER(slot) \
  inline void set_##slot(LayoutStyle& s, const Dimension& d) { set_##slot(s, d.length()); }
ULRA_DIMENSION_SETTER(basis)
ULRA_DIMENSION_SETTER(width)
ULRA_DIMENSION_SETTER(height)
ULRA_DIMENSION_SETTER(min_width)
ULRA_DIMENSION_SETTER(min_height)
ULRA_DIMENSION_SETTER(max_width)
ULRA_DIMENSION_SETTER(max_height)
ULRA_DIMENSION_SETTER(margin_left)
ULRA_DIMENSION_SETTER(margin_top)
ULRA_DIMENSION_SETTER(margin_right)
ULRA_DIMENSION_SETTER(margin_bottom)
ULRA_DIMENSION_SETTER(padding_left)
ULRA_DIMENSION_SETTER(padding_top)
ULRA_DIMENSION_SETTER(padding_right)
ULRA_DIMENSION_SETTER(padding_bottom)
ULRA_DIMENSION_SETTER(inset_left)
ULRA_DIMENSION_SETTER(inset_top)
ULRA_DIMENSION_SETTER(inset_right)
ULRA_DIMENSION_SETTER(inset_bottom)
ULRA_DIMENSION_SETTER(row_gap)
ULRA_DIMENSION_SETTER(column_gap)
#undef ULRA_DIMENSION_SETTER

}  // namespace ulra
