#pragma once
// The layout engine's entry points as the frame calls them. Each real layout raises the
// tree's layout epoch: a layout clears the dirty marks the layout-mark walks relied on.
#include <cstdint>

namespace ulra {

struct Tree;

// Lays the root's layout node out at (width, height) at the tree's pixel scale.
void layout_root(Tree& tree, double width, double height);
// Whether the node can be laid out again alone at the size it was last given.
bool layout_fixed_size_cached(const Tree& tree, int32_t slot);
// Lays the node out again at the size it was last given.
void layout_relayout_cached(Tree& tree, int32_t slot);
// The layout generation of the node's last layout (0: never laid).
uint32_t laid_generation_of(const Tree& tree, int32_t slot);

}  // namespace ulra
