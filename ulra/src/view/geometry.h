#pragma once
// Free functions of tree geometry.
#include <cstdint>

#include "view/tree.h"

namespace ulra {

// The x about which a text line scales: the edge it sits nearer, else by its alignment
// (1 start, 3 end, otherwise the middle).
double text_anchor_x(double left, double right, double width, int32_t alignment);

// A node's resolved paint placed at (x, y), its size multiplied by scale.
PaintedRecord placed_at(const PaintedRecord& paint, double x, double y, double scale);

// The result arrays of the placed walk at a nesting depth (valid until the next walk at
// that depth).
const WalkResult& walk_result_at(const Tree& tree, int32_t depth);

}  // namespace ulra
