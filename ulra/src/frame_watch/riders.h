#pragma once
// What a frame that neither builds nor lays out relies on: moving the instances that ride a
// motion to where their ride is now, the marks a tree holds for a moment and whether one of
// them shows, and the fingerprint that tells whether a layout came out as the one before it.
#include <cstdint>

namespace ulra {

struct Tree;
struct WindowTree;

// Moves each noted rider of the last paint by its node's `moved_by` offset at the window's
// frame time, lists the instances it wrote as changed, and asks for the frames the rides and
// a shown mark still need. Answers whether any instance was written.
bool move_riding_instances(WindowTree& window);

// Whether a node the tree marked for the time t is shown: marked, live, placed with no hidden
// node above it, and something under it that draws.
bool tree_marks_visible_at(Tree& tree, double t);
// The same for the current tree at its own time, kept while the tree and its marks stand;
// false while the app is hidden (the frame steps' app state reads 0).
bool tree_marks_visible();

// The last whole frame's layout, as a fingerprint over the window's records and the view
// tree's placed boxes with their rides taken out.
struct LayoutCheck {
  bool has_fingerprint{false};
  uint64_t fingerprint{0};
  bool same_as_before{false};  // the last layout came out as the one before it
  int32_t paint_root{0};
};
LayoutCheck& layout_check();
uint64_t layout_fingerprint(const WindowTree& window);
void note_layout_fingerprint(const WindowTree& window, int32_t paint_root);
// Forgets the fingerprint and what it keeps of the view tree.
void layout_check_reset();

}  // namespace ulra
