/*
 * Computes relative luminance by linearising sRGB channels and summing them with fixed weights.
 */
#include "style/luminance.h"

#include <cmath>

namespace ulra {

double linear_channel(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double relative_luminance(double r, double g, double b) {
  return 0.2126 * linear_channel(r) + 0.7152 * linear_channel(g) + 0.0722 * linear_channel(b);
}

double relative_luminance_rgba(uint32_t c) {
  auto channel = [c](int shift) { return static_cast<double>((c >> shift) & 255) / 255; };
  // Red is the top byte; the lowest byte is ignored, so 0xFF000080 gives 0.2126.
  return relative_luminance(channel(24), channel(16), channel(8));
}

}  // namespace ulra
