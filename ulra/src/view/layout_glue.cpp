// Least forms of the layout entry points the frame calls.
#include "view/layout_glue.h"

#include <vector>

#include "view/tree.h"

namespace ulra {

namespace {

void stamp(Tree& t, int32_t slot) {
  if (t.laid_generation.size() < static_cast<size_t>(t.size()))
    t.laid_generation.resize(static_cast<size_t>(t.size()), 0);
  t.laid_generation[static_cast<size_t>(slot)] = t.layout_generation;
}

// Clears the dirty marks below slot, taking point sizes from the styles.
void lay_dirty(Tree& t, int32_t top) {
  std::vector<int32_t> stack{top};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    Node& n = t.node(s);
    if (!n.alive || !n.layout.dirty) continue;
    n.layout.dirty = false;
    n.layout.has_cache = true;
    if (s != 0 && n.layout.style.width.unit == 1) n.layout.width = n.layout.style.width.value;
    stamp(t, s);
    for (int32_t c : n.layout.children) stack.push_back(c);
  }
}

}  // namespace

void layout_root_least(Tree& t, double width, double height) {
  ++t.layout_generation;
  ++t.layout_epoch;
  Node& root = t.node(0);
  root.layout.width = width;
  root.layout.height = height;
  root.layout.dirty = true;
  lay_dirty(t, 0);
  t.root_has_cache = true;
  t.root_cached_width = width;
  t.root_cached_height = height;
}

bool layout_fixed_size_cached_least(const Tree& t, int32_t slot) {
  (void)t;
  (void)slot;
  return false;
}

void layout_relayout_cached_least(Tree& t, int32_t slot) {
  ++t.layout_generation;
  ++t.layout_epoch;
  lay_dirty(t, slot);
}

uint32_t laid_generation_of(const Tree& t, int32_t slot) {
  if (slot < 0 || static_cast<size_t>(slot) >= t.laid_generation.size()) return 0;
  return t.laid_generation[static_cast<size_t>(slot)];
}

}  // namespace ulra
