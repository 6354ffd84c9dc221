// The frame's calls into the flex engine, with the tree's bookkeeping around them.
#include "view/layout_glue.h"

#include "layout/layout_node.h"
#include "view/tree.h"

namespace ulra {

namespace {

// The engine's generation is process-wide; the tree keeps the one of its own last layout,
// so a node laid now compares at or above the tree's last generation + 1.
void after_layout(Tree& t) {
  t.layout_generation = layout_generation();
  ++t.layout_epoch;
}

}  // namespace

void layout_root(Tree& t, double width, double height) {
  LayoutNode::layout(t.node(0).layout, width, height, false, true, t.pixel_scale);
  after_layout(t);
  t.root_has_cache = true;
  t.root_cached_width = width;
  t.root_cached_height = height;
}

bool layout_fixed_size_cached(const Tree& t, int32_t slot) {
  return t.node(slot).layout.fixed_size_cached();
}

void layout_relayout_cached(Tree& t, int32_t slot) {
  LayoutNode::relayout_at_last_size(t.node(slot).layout);
  after_layout(t);
}

uint32_t laid_generation_of(const Tree& t, int32_t slot) {
  if (slot < 0 || slot >= t.size()) return 0;
  uint32_t g = t.node(slot).layout.laid_generation;
  return g == kNoGeneration ? 0 : g;
}

}  // namespace ulra
