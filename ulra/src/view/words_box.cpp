// The bounds of a node's visible content and the vertical reach of its children.
#include <algorithm>
#include <vector>

#include "view/tree.h"

namespace ulra {

// Walks the live subtree in coordinates where slot's own origin is (0, 0), so slot's placed
// position is not part of the result. Spans and the widest words are gathered only in text mode;
// without it out_kind is 0. If nothing is drawn with a size, the box keeps its initial values.
WordsBox Tree::lay_words_bounds(int32_t slot, bool text_mode, int32_t& out_kind) {
  ++stats.words_bounds_passes;
  WordsBox box;
  struct Widest {
    double width{0}, start{0}, end{0};
    bool narrow{false}, centred{false};
  } widest;
  std::vector<std::pair<double, double>> spans;
  struct Item {
    int32_t slot;
    double x, y;
  };
  // Pre-order with an explicit stack; children pushed last to first keep their order.
  std::vector<Item> stack{{slot, 0, 0}};
  node(slot);  // a slot outside the table stops the program
  while (!stack.empty()) {
    Item it = stack.back();
    stack.pop_back();
    Node& n = node(it.slot);
    if (!n.alive) continue;
    const PaintRecord& pr = n.paint;
    bool drawn = pr.draws_anything(pr.ring, n.target_mark);
    // The walk also writes to the nodes: each live one it reaches gets its draw flag and place
    // state refreshed, even when it has no size and adds nothing to the box.
    n.repaint_extra = drawn ? 1 : 0;
    n.place_state[0] = pr.offset_x + n.place_offset.x + n.place_shift.x;
    n.place_state[1] = pr.offset_y + n.place_offset.y + n.place_transform[0];
    n.place_state[2] = pr.offset_fraction_x;
    n.place_state[3] = pr.offset_fraction_y;
    if (drawn && n.placed_width > 0 && n.placed_height > 0) {
      double start = it.x, end = it.x + n.placed_width;
      if (text_mode && n.layout.measure && pr.only_text()) {
        MeasuredSize m = n.layout.measure(n.placed_width, 2, n.placed_height, 1);
        double w = std::min(m.width, n.placed_width);
        // Words measuring 60 in a node 100 wide are indented by 20 when centred, so their span
        // runs from x + 20 to x + 80 instead of over the whole node.
        double indent = pr.words_centered ? (n.placed_width - w) / 2 : 0;
        double sc = n.inherited_mark ? 1.0 : scale;
        // The strict comparison keeps the first of equally wide words in visiting order.
        if (w > widest.width) {
          widest = Widest{w, it.x + indent, it.x + indent + w,
                          (w < n.placed_width - 1) || (m.height > sc * pr.words_look.size * 1.5),
                          pr.words_centered != 0};
        }
        start = it.x + indent;
        end = start + w;
      }
      if (text_mode) spans.push_back({start, end});
      box.min_x = std::min(box.min_x, text_mode ? start : it.x);
      box.min_y = std::min(box.min_y, it.y);
      box.max_x = std::max(box.max_x, end);
      box.max_y = std::max(box.max_y, it.y + n.placed_height);
    }
    for (size_t i = n.children.size(); i-- > 0;) {
      const Node& c = node(n.children[i]);
      if (c.transparent) {
        // A transparent child adds no offset: its children are placed from the same origin as its
        // siblings.
        stack.push_back({n.children[i], it.x, it.y});
        continue;
      }
      // The placed position holds the child's offsets already.
      double cx = it.x + c.placed_x + c.place_offset.x + c.place_shift.x;
      double cy = it.y + c.placed_y + c.place_offset.y + c.place_transform[0];
      stack.push_back({n.children[i], cx, cy});
    }
  }
  double m = node(slot).placed_width;
  // Spans that come within 1 of both sides of the box say nothing about alignment and are left out
  // below. In a box from 0 to 100, a span from 0 to 100 is dropped while one from 0 to 60 stays,
  // as 60 < 99.
  double u = box.min_x + 1, v = box.max_x - 1;
  double C = 1e30, D = -1e30;
  for (auto& [s, e] : spans) {
    if (s > u || e < v) {
      C = std::min(C, s);
      D = std::max(D, e);
    }
  }
  // With no usable gap to compare, the widest words decide: 2 if centred, 1 if not, and 0 unless
  // they are narrower than their node or taller than one and a half times their scaled size.
  auto fallback = [&] {
    return (widest.width > 0 && widest.narrow) ? (widest.centred ? 2 : 1) : 0;
  };
  // C still above D means that no span was kept. Otherwise the gaps on both sides are compared
  // with a slack of 1: at width 100, a stretch 0 to 60 gives 1, 40 to 100 gives 3, and 20 to 80
  // goes to the fallback.
  if (C > D) {
    out_kind = fallback();
  } else if (C < m - D - 1) {
    out_kind = 1;
  } else if (m - D < C - 1) {
    out_kind = 3;
  } else {
    out_kind = fallback();
  }
  return box;
}

// Only widens the range it is given, so the caller sets the starting values. Children of
// transparent nodes count from the same y0; other nodes count by their own box and are not
// entered. Place offsets and shifts are not added.
void Tree::children_extent(int32_t slot, double y0, double& min_cell, double& max_cell) const {
  std::vector<int32_t> stack(node(slot).children.rbegin(), node(slot).children.rend());
  while (!stack.empty()) {
    int32_t c = stack.back();
    stack.pop_back();
    const Node& n = node(c);
    if (!n.alive) continue;
    if (n.transparent) {
      for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
      continue;
    }
    double top = y0 + n.placed_y;
    min_cell = std::min(min_cell, top);
    max_cell = std::max(max_cell, top + n.placed_height);
  }
}

}  // namespace ulra
