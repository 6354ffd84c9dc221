/*
 * Does arithmetic on colours packed with red-green-blue style channels in the upper 24 bits and
 * alpha in the low byte.
 */
#include "ui/style/color.h"

#include <cmath>

namespace ulra {
namespace {

// Truncates toward zero; NaN gives 0 and the ends saturate.
int64_t trunc_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

}  // namespace

Rgba alpha_mul(Rgba rgba, double factor) {
  double f = std::isnan(factor) ? 0 : factor < 0 ? 0 : factor > 1 ? 1 : factor;
  double alpha = double(rgba & 0xff);
  // Rounds half up: alpha 128 times 0.5 gives 64, and the colour channels stay as they are.
  uint32_t a = uint32_t(std::floor(alpha * f + 0.5));
  return (rgba & 0xffffff00u) | (a & 0xff);
}

Rgba blend_colours(Rgba bottom, Rgba top) {
  double ta = double(top & 0xff) / 255.0;
  if (ta <= 0) return bottom;
  double ba = double(bottom & 0xff) / 255.0;
  if (ba <= 0 || ta >= 1) return top;
  // Source-over alpha. It is above 0 here, so the division below holds. White at alpha 128 over
  // opaque black gives 1, and channels of 128.
  double out = (1 - ta) * ba + ta;
  Rgba result = 0;
  for (int shift = 24; shift >= 8; shift -= 8) {
    double b = double((bottom >> shift) & 0xff);
    double t = double((top >> shift) & 0xff);
    uint32_t ch = uint32_t(trunc_int((b * ba * (1 - ta) + t * ta) / out + 0.5) & 255);
    result |= ch << shift;
  }
  result |= uint32_t(trunc_int(out * 255 + 0.5) & 255);
  return result;
}

}  // namespace ulra
