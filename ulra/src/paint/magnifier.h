#pragma once
// A lens node repaints, enlarged and clipped to its own rounded box, what was painted beneath
// it; and the wide-script test of flowing text's justification.
#include <cstdint>
#include <optional>

#include "hostapi/types.h"
#include "paint/corners.h"
#include "paint/instances.h"

namespace ulra {

struct Magnifier {
  double x{0}, y{0};  // centre of the magnified area, window coordinates
  double zoom{2};
};

struct LensBox {
  double dx{0}, dy{0}, dw{0}, dh{0};
  std::optional<Corners4> corners;  // else every corner takes the node's radius
};

// (x, y): the node's place; width, height and radius: its laid box; `before`: the instance
// count before the node was painted.
void paint_magnifier(InstanceArray& window, double x, double y, double width, double height,
                     double radius, double scale, double alpha, const Magnifier& lens,
                     int32_t before, const LensBox& box);

// A code unit in [start, end) above U+2E7F (CJK and later scripts).
bool has_wide_script(const String& text, int32_t start, int32_t end);

}  // namespace ulra
