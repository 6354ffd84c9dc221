#pragma once
// For windows that lay no records of their own beside the view tree: a root is laid where it
// is given and its children where the view placed them, so an old view's rows lie where they
// show.
#include "app/tree_services.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra::testing {

inline void lay_out_records_where_placed() {
  lay_out_hooks().lay_out_node = [](WindowTree& w, int32_t slot, double x, double y, double width,
                                    double height) {
    UiNode& root = w.node(slot);
    root.x = x;
    root.y = y;
    root.laid_width = width;
    root.laid_height = height;
    for (int32_t c = root.first_child; c >= 0; c = w.node(c).next_sibling) {
      const UiNode& n = w.node(c);
      lay_out_at(w, c, n.x, n.y, n.width.value_or(0), n.height.value_or(0));
    }
  };
}

}  // namespace ulra::testing
