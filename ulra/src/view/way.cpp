// Making way along a row or a column.
#include "view/way.h"

namespace ulra {

namespace {

// A transparent node is never judged by its own position: it takes space only if some live
// descendant outside position 1 does, so an empty wrapper counts as nothing.
bool takes_space(const Tree& t, int32_t slot) {
  const Node& n = t.node(slot);
  if (!n.alive) return false;
  if (!n.transparent) return n.layout.style.position != 1;
  for (int32_t c : n.children) {
    if (takes_space(t, c)) return true;
  }
  return false;
}

}  // namespace

bool along_row_applies(const Tree& t, int32_t slot) {
  const Node& n = t.node(slot);
  if (n.parent < 0) return false;
  const Node& p = t.node(n.parent);
  if (!p.transparent || !p.along_row) return false;
  if (n.layout.style.position == 1 || n.layout.style.grow > 0) return false;
  int32_t lay = t.parent_skipping(slot);
  if (lay < 0) return false;
  const LayoutStyle& ls = t.node(lay).layout.style;
  if (ls.direction != 1 || ls.wrap != 0) return false;
  // Climbs to the child of lay that holds slot; the loop ends because lay is an ancestor. With lay
  // > wrapper > slot, mine is the wrapper, so neither it nor anything else inside it passes for
  // the other child that takes space.
  int32_t mine = slot;
  while (t.node(mine).parent != lay) mine = t.node(mine).parent;
  for (int32_t c : t.node(lay).children) {
    if (c != mine && takes_space(t, c)) return true;
  }
  return false;
}

bool makes_way(const Tree& t, int32_t slot) {
  return t.in_column_flow(slot) || along_row_applies(t, slot);
}

// The sampled value counts only while a transition state is set; otherwise the laid size along the
// way's axis answers.
double way_extent(Tree& t, int32_t slot, double time) {
  Node& n = t.node(slot);
  std::optional<Sample> s = n.layout.style.channel.sample(time);
  if (n.transition_state && s) return s->value;
  return along_row_applies(t, slot) ? n.layout.width : n.layout.height;
}

}  // namespace ulra
