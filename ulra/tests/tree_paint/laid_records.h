#pragma once
// Window-tree records laid by hand for the walk's tests: each is appended as the last child
// of its parent, as a build would link it.
#include <cstdint>
#include <memory>

#include "window/window_tree.h"

namespace ulra {

inline int32_t add_laid_record(WindowTree& w, int32_t parent, double x, double y, double width,
                               double height, int32_t kind) {
  auto n = std::make_unique<UiNode>();
  n->parent = parent;
  n->kind = kind;
  n->x = x, n->y = y, n->laid_width = width, n->laid_height = height;
  const int32_t i = int32_t(w.nodes.size());
  w.nodes.push_back(std::move(n));
  w.node_count = i + 1;
  if (parent >= 0) w.append_child_record(parent, i);
  return i;
}

}  // namespace ulra
