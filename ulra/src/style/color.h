#pragma once
// Colour words: 32-bit 0xRRGGBBAA, red in the highest byte, alpha in the lowest.
#include <cstdint>

namespace ulra {

using Rgba = uint32_t;

// The colour word with its alpha multiplied by the factor (clamped to 0..1, NaN as 0),
// rounded with halves up; the colour bytes are kept.
Rgba alpha_mul(Rgba rgba, double factor);

// The top colour laid over the bottom one, weighted by the top's alpha. The theme's
// colour composite and the paint-side mix are this one function.
Rgba blend_colours(Rgba bottom, Rgba top);
// One composite of a top colour over a bottom one, and one colour channel of it (the byte
// at shift), truncated toward zero with NaN as 0.
struct BlendRecord {
  double top_alpha{0};
  Rgba top{0};
  double bottom_alpha{0};
  Rgba bottom{0};
  double out_alpha{0};
};
int32_t blend_channel(const BlendRecord& r, int32_t shift);
inline Rgba over(Rgba back, Rgba front) { return blend_colours(back, front); }

}  // namespace ulra
