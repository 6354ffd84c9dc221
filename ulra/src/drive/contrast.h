#pragma once
// Whether what a window painted can be told apart from what lies under it: the WCAG contrast
// of words and lines against the colour composed under them from earlier instances.
#include <array>
#include <string>
#include <vector>

#include "view/node.h"

namespace ulra {

struct WindowTree;
struct Tree;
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

// Who painted an instance of the last frame: a window-tree record, a view node, or neither;
// the role tells icons (1) from other drawn items (2, and 3 for marks).
struct PaintOwner {
  int32_t record{-1};
  NodeId node{-1, -1};
  int32_t role{0};
};
PaintOwner instance_owner(const Tree* tree, int32_t place);

// Arms the paint pass's owner log for the next frame (cleared), and disarms it again; while
// it is off the paint pass records no owners.
void contrast_probe_reset(WindowTree& window);
void contrast_probe_stop(WindowTree& window);

// One line per failing item of the painted frame, each line once, from the owners the paint
// pass logged. `minimum` is the ratio lines and marks must reach; words need the text
// minimum and icons 3.
std::vector<std::string> contrast_audit(WindowTree& window, Tree* tree, double minimum);

}  // namespace ulra
