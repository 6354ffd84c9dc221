#pragma once
// Small layout trees for the tests: the fixture owns the nodes.
#include <deque>
#include <functional>

#include "layout/layout_node.h"

namespace ulra::testing {

struct Nodes {
  std::deque<LayoutNode> all;
  LayoutNode& make(const std::function<void(LayoutStyle&)>& set = nullptr) {
    LayoutNode& n = all.emplace_back();
    if (set) set(n.style);
    return n;
  }
  LayoutNode& child(LayoutNode& parent, const std::function<void(LayoutStyle&)>& set = nullptr) {
    LayoutNode& n = make(set);
    parent.add_child(n);
    return n;
  }
  // A leaf of a fixed size with a measure closure (a text-like leaf).
  LayoutNode& leaf(LayoutNode& parent, double w, double h,
                   const std::function<void(LayoutStyle&)>& set = nullptr) {
    LayoutNode& n = child(parent, set);
    n.measure = [w, h](double, int32_t, double, int32_t) { return MeasuredSize{w, h}; };
    return n;
  }
};

inline LayoutNode& sized(Nodes& t, LayoutNode& parent, double w, double h,
                         const std::function<void(LayoutStyle&)>& set = nullptr) {
  LayoutNode& n = t.child(parent, set);
  if (w == w) set_width(n.style, points(w));
  if (h == h) set_height(n.style, points(h));
  return n;
}

inline void lay(LayoutNode& root, double w, double h, double scale = 0) {
  LayoutNode::layout(root, w, h, false, true, scale);
}

inline void row(LayoutStyle& s) { s.direction = 1; }

}  // namespace ulra::testing
