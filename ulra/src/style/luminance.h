#pragma once
// Relative luminance of sRGB colours, the one measure every contrast check of the framework
// uses, so that a colour judged readable in one place is judged the same in another.
#include <cstdint>

namespace ulra {

// One sRGB channel in 0..1, made linear.
double linear_channel(double v);
// Channels in 0..1.
double relative_luminance(double r, double g, double b);
// A 0xRRGGBBAA word; the alpha is not looked at.
double relative_luminance_rgba(uint32_t c);

}  // namespace ulra
