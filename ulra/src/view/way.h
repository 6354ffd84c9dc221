#pragma once
// Whether a child that comes or goes makes its way (its siblings glide aside), along a row
// or a column, and how large it is right now.
#include <cstdint>

#include "view/tree.h"

namespace ulra {

bool makes_way(const Tree& t, int32_t slot);
// Only the direct parent's along-row flag counts, and only in a one-line row with another
// child that takes space.
bool along_row_applies(const Tree& t, int32_t slot);
double way_extent(Tree& t, int32_t slot, double time);

}  // namespace ulra
