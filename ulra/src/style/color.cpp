/*
 * Scales a colour's alpha and lays one colour over another, channel by channel, with no state
 * kept.
 */
#include "style/color.h"

#include <cmath>

namespace ulra {
namespace {

// Truncates toward zero; NaN gives 0 and the ends saturate.
int64_t trunc_int(double v) {
  if (std::isnan(v)) return 0;
  // Casting a double past the int64_t range is undefined, so both ends are cut off before the
  // cast.
  if (v >= 9.2e18) return INT64_MAX;
  if (v <= -9.2e18) return INT64_MIN;
  return int64_t(v);
}

}  // namespace

Rgba alpha_mul(Rgba rgba, double factor) {
  double f = std::isnan(factor) ? 0 : factor < 0 ? 0 : factor > 1 ? 1 : factor;
  double alpha = double(rgba & 0xff);
  // For alpha 255 and factor 0.5 this is floor(127.5 + 0.5) = 128.
  uint32_t a = uint32_t(std::floor(alpha * f + 0.5));
  return (rgba & 0xffffff00u) | (a & 0xff);
}

int32_t blend_channel(const BlendRecord& r, int32_t shift) {
  double b = double((r.bottom >> shift) & 0xff);
  double t = double((r.top >> shift) & 0xff);
  double v = (b * r.bottom_alpha * (1 - r.top_alpha) + t * r.top_alpha) / r.out_alpha + 0.5;
  return int32_t(trunc_int(v) & 255);
}

Rgba blend_colours(Rgba bottom, Rgba top) {
  double ta = double(top & 0xff) / 255.0;
  if (ta <= 0) return bottom;
  double ba = double(bottom & 0xff) / 255.0;
  if (ba <= 0 || ta >= 1) return top;
  // Both alphas are above 0 here, so out_alpha, the divisor in blend_channel, is not 0. Black
  // 0x00000080 over white 0xffffffff gives 127 in the colour channels and alpha 255: 0x7f7f7fff.
  BlendRecord r{ta, top, ba, bottom, (1 - ta) * ba + ta};
  Rgba result = 0;
  for (int32_t shift = 24; shift >= 8; shift -= 8)
    result |= uint32_t(blend_channel(r, shift)) << shift;
  result |= uint32_t(trunc_int(r.out_alpha * 255 + 0.5) & 255);
  return result;
}

}  // namespace ulra
