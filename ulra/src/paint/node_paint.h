#pragma once
// Painters of window-tree records that need nothing of the record but their numbers:
// polylines drawn in part, and skeleton bones in place of content that is still loading.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "paint/instances.h"

namespace ulra {

struct LineEntry {
  std::vector<std::pair<double, double>> points;  // relative to the record
  double width{1};
  ColourWord colour{0x000000FFu};
  double share{1};  // the part of the length drawn, 0 to 1
};

void push_lines(InstanceArray& window, double x, double y, const std::vector<LineEntry>& lines,
                double opacity);

// Called with each bone instance's index while owner tracking marks bones.
std::function<void(int32_t index)>& bone_mark_hook();
void push_bone_box(InstanceArray& window, double x, double y, double w, double h, double radius,
                   ColourWord colour, double opacity);
void push_bone_bar(InstanceArray& window, double x0, double x1, double line_top, double line_height,
                   double size, ColourWord colour, double opacity);

}  // namespace ulra
