#pragma once
// Small queries of the view tree that the window host, input and paint ask.
#include <cstdint>
#include <optional>
#include <vector>

#include "view/tree.h"

namespace ulra {

// From the root down to slot, each node's position in its parent's child order; none when
// some node is missing from its parent's order. The root gives the empty list.
std::optional<std::vector<int32_t>> child_path(const Tree& tree, int32_t slot);
// The overflow mode of a live node's layout style (0 visible, 2 scrolls); 0 otherwise.
int32_t overflow_of(const Tree& tree, NodeId id);

}  // namespace ulra
