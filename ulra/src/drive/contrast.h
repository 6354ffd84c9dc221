#pragma once
// Whether what a window painted can be told apart from what lies under it: the WCAG contrast
// of words and lines against the colour composed under them from earlier instances.
#include <array>
#include <string>
#include <vector>

namespace ulra {

struct WindowTree;
using Rgb = std::array<double, 3>;

double relative_luminance(const Rgb& c);
double contrast_ratio(const Rgb& a, const Rgb& b);
// 3 for large words (24, or 18.66 at weight 700 and more), else 4.5.
double min_text_ratio(double size, double weight);
// Hundredths, half up: "4.50".
std::string ratio_text(double ratio);
Rgb mix_rgb(const Rgb& a, const Rgb& b, double f);
bool colours_alike(const Rgb& a, const Rgb& b);
std::string colour_hex(const Rgb& c);

// One line per failing item of the painted frame, each line once. `minimum` is the ratio
// lines must reach; words need the text minimum.
std::vector<std::string> contrast_audit(const WindowTree& window, double minimum);

}  // namespace ulra
