/*
 * Turns OKLCH colours into packed sRGB words and blends such words. The conversion lowers the
 * chroma until the colour fits in sRGB, keeping lightness and hue, then encodes the linear
 * channels as bytes; color_over works directly on the encoded bytes.
 */
#include "paint/colour.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulra {

namespace {

int32_t round_byte(double v) { return static_cast<int32_t>(std::floor(v + 0.5)); }

bool in_gamut(const std::array<double, 3>& rgb) {
  for (double v : rgb)
    if (!(v >= -0.0001 && v <= 1.0001)) return false;
  return true;
}

}  // namespace

std::array<double, 3> oklab_to_linear_rgb(double l, double a, double b) {
  double l_ = l + 0.3963377774 * a + 0.2158037573 * b;
  double m_ = l - 0.1055613458 * a - 0.0638541728 * b;
  double s_ = l - 0.0894841775 * a - 1.2914855480 * b;
  // Cubing undoes the cube root OKLab is built on. The result is not clamped, which is what lets
  // in_gamut see an overshoot.
  double l3 = l_ * l_ * l_, m3 = m_ * m_ * m_, s3 = s_ * s_ * s_;
  return {+4.0767416621 * l3 - 3.3077115913 * m3 + 0.2309699292 * s3,
          -1.2684380046 * l3 + 2.6097574011 * m3 - 0.3413193965 * s3,
          -0.0041960863 * l3 - 0.7034186147 * m3 + 1.7076147010 * s3};
}

int32_t linear_to_srgb_byte(double x) {
  if (!(x > 0)) return 0;  // negative and NaN
  if (x > 1) x = 1;
  // The sRGB curve, linear near black: 0.5 gives about 0.7354, byte 188.
  double v = x <= 0.0031308 ? 12.92 * x : 1.055 * std::pow(x, 1 / 2.4) - 0.055;
  return std::clamp(round_byte(v * 255), 0, 255);
}

uint32_t oklch_to_rgba(double l, double c, double hue_degrees, double alpha) {
  double h = hue_degrees * std::numbers::pi / 180;
  double ch = std::cos(h), sh = std::sin(h);
  if (c > 0 && std::isfinite(c)) {
    // Steps of 0.005 would never end for a huge chroma; below 0.005 apart the search is done
    // by halving, which ends on the same boundary the steps would find within one step.
    if (!in_gamut(oklab_to_linear_rgb(l, c * ch, c * sh))) {
      if (c > 64) {
        // `lo` is the largest chroma found to fit, or 0, and `hi` one that does not.
        double lo = 0, hi = c;
        while (hi - lo > 0.005) {
          double mid = (lo + hi) / 2;
          if (in_gamut(oklab_to_linear_rgb(l, mid * ch, mid * sh)))
            lo = mid;
          else
            hi = mid;
        }
        c = lo;
      } else {
        while (c > 0 && !in_gamut(oklab_to_linear_rgb(l, c * ch, c * sh))) c -= 0.005;
      }
    }
  } else if (!std::isfinite(c)) {
    c = 0;
  }
  // The steps can end just below zero (0.012, 0.007, 0.002, -0.003), which would turn the hue
  // round.
  double cc = std::max(c, 0.0);
  auto rgb = oklab_to_linear_rgb(l, cc * ch, cc * sh);
  // clamp lets NaN through, and casting NaN to an integer is undefined.
  double a = std::isnan(alpha) ? 0 : std::clamp(alpha, 0.0, 1.0);
  return (static_cast<uint32_t>(linear_to_srgb_byte(rgb[0])) << 24) |
         (static_cast<uint32_t>(linear_to_srgb_byte(rgb[1])) << 16) |
         (static_cast<uint32_t>(linear_to_srgb_byte(rgb[2])) << 8) |
         static_cast<uint32_t>(round_byte(a * 255));
}

uint32_t color_over(uint32_t base, uint32_t top) {
  // An opaque top hides the base: the blend below gives the top itself.
  if ((top & 0xFF) == 0xFF) return top;
  double ab = (base & 0xFF) / 255.0, at = (top & 0xFF) / 255.0;
  auto ch = [](uint32_t c, int shift) { return static_cast<double>((c >> shift) & 0xFF); };
  uint32_t out = 0;
  if (ab < 1) {
    double ao = at + ab * (1 - at);
    // Both words are fully transparent; dividing by `ao` would fail.
    if (ao <= 0) return 0;
    for (int shift : {24, 16, 8}) {
      // Channels are weighted by their alpha and divided by the joint alpha, as the words hold
      // straight alpha. Two alphas of 128 give 192.
      double v = (ch(base, shift) * ab * (1 - at) + ch(top, shift) * at) / ao;
      out |= static_cast<uint32_t>(std::clamp(round_byte(v), 0, 255)) << shift;
    }
    return out | static_cast<uint32_t>(round_byte(ao * 255));
  }
  for (int shift : {24, 16, 8}) {
    // Over an opaque base the division falls away: 255 at alpha 128 over 0 gives 128.
    double v = ch(base, shift) + (ch(top, shift) - ch(base, shift)) * at;
    out |= static_cast<uint32_t>(std::clamp(round_byte(v), 0, 255)) << shift;
  }
  return out | 0xFF;
}

}  // namespace ulra
