#pragma once
// Small placed trees for the pointer, hit-test and reach tests: boxes placed absolutely in
// their parent, laid out through a real frame.
#include "view/tree.h"

namespace ulra::test {

inline View box(View parent, double x, double y, double w, double h) {
  View v = parent.child(nullptr);
  LayoutStyle& st = v.tree->node(v.slot).layout.style;
  st.position = 1;
  set_inset_left(st, points(x));
  set_inset_top(st, points(y));
  set_width(st, points(w));
  set_height(st, points(h));
  v.tree->mark_placing(v.slot);
  return v;
}

inline void make_modal(View v) {
  v.tree->node(v.slot).modal_root = true;
  v.tree->modal_roots.push_back(v.slot);
  v.tree->note_structure_change(-1);
}

inline void opaque(View v) { v.tree->node(v.slot).paint.ground = 0x000000FFu; }

}  // namespace ulra::test
