#pragma once
// The layout engine's entry points as the frame calls them. Until the flex engine is wired
// in, these are least forms: a root layout takes the window size for the root, a point
// width or height for a node, and stamps the layout generation on every dirty node it
// clears; nothing is laid out in place.
#include <cstdint>

namespace ulra {

struct Tree;

// Lays the root's layout node out at (width, height); raises the layout generation.
void layout_root_least(Tree& tree, double width, double height);
// Whether the node's layout can be laid out again alone at its cached size.
bool layout_fixed_size_cached_least(const Tree& tree, int32_t slot);
// Lays the node out again at its cached size; raises the layout generation.
void layout_relayout_cached_least(Tree& tree, int32_t slot);
// The layout generation stamped on a node by its last layout (0: never laid).
uint32_t laid_generation_of(const Tree& tree, int32_t slot);

}  // namespace ulra
