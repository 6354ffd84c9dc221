#pragma once
// Small paint-side pieces the window host hands to other parts: the colour split of the list
// code, the per-frame row counts, cursor ordinals, the quarter-pixel glyph variants that let
// a recorded paint be reused at a fractional offset, and the double-tap limits.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace ulra {

// (red, green, blue) of 0xRRGGBBAA as fractions; alpha is dropped.
std::array<double, 3> colour_channels(uint32_t colour);
int32_t cursor_ordinal(int32_t kind);

// The glyph's variant for its quarter-pixel phase at x on scale s (phases -2 to 1).
int32_t glyph_phase(double x, double s);
int32_t glyph_variant(int32_t id, double x, double glyph_scale, double s);

struct RowCounts {
  int32_t frame{0};
  int32_t kept{0};
  int32_t rows{0};
  std::vector<int32_t> painted;
};
RowCounts& row_counts();
void begin_row_counts();

// (interval in ms, distance in px) within which a second tap counts as a double tap.
std::pair<double, double> double_tap_limits(bool pointer_is_mouse);

}  // namespace ulra
