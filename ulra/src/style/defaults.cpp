/*
 * Supplies the default text styles and maps a text size to its zoomed size. The mapping
 * interpolates twice: between the two zoom rows around the zoom, then between the two base sizes
 * around the given size.
 */
#include "style/defaults.h"

#include <cmath>

namespace ulra {
namespace {

// Must stay ascending, since the column search relies on it; column j of each row is the zoomed
// kBase[j].
constexpr std::array<double, 9> kBase = {8, 10, 12, 14, 18, 20, 24, 30, 100};
constexpr std::array<TextZoomRow, 6> kRows = {{
    {1.0, kBase},
    {1.15, {9.2, 11.5, 13.8, 16.4, 19.8, 21.8, 25.2, 30, 100}},
    {1.3, {10.4, 13, 15.6, 18.8, 21.6, 23.6, 26.4, 30, 100}},
    {1.5, {12, 15, 18, 22, 24, 26, 28, 30, 100}},
    {1.8, {14.4, 18, 21.6, 24.4, 27.6, 30.8, 32.8, 34.8, 100}},
    {2.0, {16, 20, 24, 26, 30, 34, 36, 38, 100}},
}};

}  // namespace

TextStyle text_style_new() { return TextStyle{}; }

TextStyleSet failure_text_style() {
  TextStyleSet set;
  set.base.size = TextSize::step(1);
  set.base.color = Color(Color::Muted);
  return set;
}

StyleRecord unset_style_record() { return StyleRecord{}; }

const std::array<double, 9>& text_zoom_base() { return kBase; }
const std::array<TextZoomRow, 6>& text_zoom_rows() { return kRows; }

double text_size_at_zoom(double z, double s) {
  if (z < 1.03 || z > 2) return z * s;
  // Row i is the upper neighbour and starts at 1 so that i - 1 exists; zoom 1.4 gives rows 1.3 and
  // 1.5 with t = 0.5.
  size_t i = 1;
  while (i < kRows.size() - 1 && kRows[i].zoom < z) ++i;
  const TextZoomRow& lo = kRows[i - 1];
  const TextZoomRow& hi = kRows[i];
  double t = (z - lo.zoom) / (hi.zoom - lo.zoom);
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  auto blended = [&](size_t j) { return lo.sizes[j] + t * (hi.sizes[j] - lo.sizes[j]); };
  double m = std::fabs(s);
  double r;
  if (m >= kBase.back()) {
    // The last column is 100 in each row, so sizes from 100 up stay unchanged.
    r = blended(kBase.size() - 1) / kBase.back() * m;
  } else {
    size_t j = 0;
    while (kBase[j] < m) ++j;
    if (m == kBase[j]) {
      r = blended(j);
    } else {
      // Below the first base size the line starts at 0: size 4 at zoom 2 gives 4 / 8 * 16 = 8.
      double b0 = j == 0 ? 0 : kBase[j - 1];
      double v0 = j == 0 ? 0 : blended(j - 1);
      r = v0 + (m - b0) / (kBase[j] - b0) * (blended(j) - v0);
    }
  }
  return std::signbit(s) ? -r : r;
}

}  // namespace ulra
