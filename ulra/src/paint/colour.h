#pragma once
// Colour words 0xRRGGBBAA with straight alpha: OKLCH to sRGB, the transfer function and
// source-over compositing.
#include <array>
#include <cstdint>

namespace ulra {

uint32_t oklch_to_rgba(double l, double c, double hue_degrees, double alpha);
std::array<double, 3> oklab_to_linear_rgb(double l, double a, double b);
int32_t linear_to_srgb_byte(double x);
uint32_t color_over(uint32_t base, uint32_t top);

}  // namespace ulra
