// Writing laid boxes back into the records, keeping unchanged ones where they are, and
// moving records whose offsets change from frame to frame without a layout.
#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "text/text_layout.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {

double snap_moving(const WindowTree& w, double v) {
  if (!(w.scale > 0)) return v;
  return std::floor(v * w.scale + 0.5) / w.scale;
}

void set_position(UiNode& n, double ox, double oy) {
  const LayoutNode& ln = n.layout;
  n.x = ox + ln.x + n.offset_x + n.moving_x;
  n.y = oy + ln.y + n.offset_y + n.moving_y;
}

}  // namespace

void eval_offset(UiNode& n, double width, double height, double origin_y) {
  if (!n.offset_closure) return;
  auto [dx, dy] = n.offset_closure(width, height, origin_y);
  n.offset_x = dx;
  n.offset_y = dy;
}

void eval_moving_offset(const WindowTree& w, UiNode& n, double width, double height) {
  if (!n.moving_offset_closure) {
    n.moving_x = n.moving_y = 0;
    return;
  }
  auto [mx, my] = untracked([&] { return n.moving_offset_closure(width, height); });
  if (!n.unsnapped) mx = snap_moving(w, mx), my = snap_moving(w, my);
  n.moving_x = mx;
  n.moving_y = my;
}

void place_laid_subtree(WindowTree& w, int32_t index, double ox, double oy, uint32_t generation) {
  place_laid_node(w, index, ox, oy, generation);
}

void place_laid_node(WindowTree& w, int32_t index, double ox, double oy, uint32_t generation) {
  UiNode& n = w.node(index);
  const LayoutNode& ln = n.layout;
  // Records are placed parent first, as they were made: the next one is asked for, its fields
  // placing reads and writes and its node's results, while this one is placed.
  if (size_t(index) + 1 < w.nodes.size()) {
    const UiNode& next = *w.nodes[size_t(index) + 1];
    const char* rec = reinterpret_cast<const char*>(&next);
    for (size_t at = 0; at < 512; at += 64) __builtin_prefetch(rec + at, 1);
    const char* laid = reinterpret_cast<const char*>(&next.layout.x);
    for (size_t at = 0; at < 192; at += 64) __builtin_prefetch(laid + at);
  }
  if (n.unchanged && (ln.laid_generation < generation || ln.laid_generation == kNoGeneration)) {
    eval_offset(n, ln.width, ln.height, oy);
    eval_moving_offset(w, n, ln.width, ln.height);
    n.placed_offset_x = n.offset_x;
    n.placed_offset_y = n.offset_y;
    double nx = ox + ln.x + n.offset_x + n.moving_x;
    double ny = oy + ln.y + n.offset_y + n.moving_y;
    if (nx == n.x && ny == n.y) {
      ++w.kept;
    } else {
      ++w.moved;
      place_subtree(w, index, ox, oy);
    }
    return;
  }
  ++w.laid;
  const double was_x = n.x, was_y = n.y;
  eval_offset(n, ln.width, ln.height, oy);
  n.placed_offset_x = n.offset_x;
  n.placed_offset_y = n.offset_y;
  eval_moving_offset(w, n, ln.width, ln.height);
  set_position(n, ox, oy);
  n.laid_width = ln.width;
  n.laid_height = ln.height;
  // The inner width only the leaves and lists read: a box's padding is not touched here.
  auto inner_width = [&n] { return std::max(0.0, n.laid_width - n.padding[0] - n.padding[2]); };
  switch (n.kind) {
    case 1: {
      const double inner = inner_width();
      TextLayoutPtr l = text_layout(n, inner);
      if (!n.multiline) l = fit_text(n, l, inner);
      n.placed_text = l;
      break;
    }
    case 7:
      block_layout(n, inner_width());
      break;
    case 3:
      break;  // the text field's box is given by the text field code
    case 2:
      if (w.lay_out_list_rows) {
        const double inner = inner_width();
        double inner_h = std::max(0.0, n.laid_height - n.padding[1] - n.padding[3]);
        w.lay_out_list_rows(w, index, n.x + n.padding[0], n.y + n.padding[1], inner, inner_h);
      }
      break;
    default: {
      // Where this record stands still and was not laid in this pass (which places every
      // child again), an unchanged child not laid either and with no offset to work out
      // stands where it stood.
      const bool still = n.x == was_x && n.y == was_y &&
                         (ln.laid_generation < generation || ln.laid_generation == kNoGeneration);
      // Only the children on a marked path were brought up to date; the others stand.
      if (const std::vector<int32_t>* path = marked_path_children(w, index, generation);
          still && path != nullptr) {
        for (int32_t c : *path) place_laid_subtree(w, c, n.x, n.y, generation);
        break;
      }
      for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) {
        UiNode& ch = w.node(c);
        if (still && ch.unchanged && ch.layout.laid_generation < generation && !ch.offset_closure &&
            !ch.moving_offset_closure && ch.moving_x == 0 && ch.moving_y == 0 &&
            ch.offset_x == ch.placed_offset_x && ch.offset_y == ch.placed_offset_y) {
          ++w.kept;
          continue;
        }
        place_laid_subtree(w, c, n.x, n.y, generation);
      }
    }
  }
}

void place_subtree(WindowTree& w, int32_t index, double ox, double oy) {
  UiNode& n = w.node(index);
  const LayoutNode& ln = n.layout;
  eval_offset(n, ln.width, ln.height, oy);
  eval_moving_offset(w, n, ln.width, ln.height);
  set_position(n, ox, oy);
  for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) place_subtree(w, c, n.x, n.y);
}

void shift_subtree(WindowTree& w, int32_t index, double dx, double dy) {
  ++w.shifts;
  // An explicit stack: deep trees shift without deep recursion.
  std::vector<int32_t> stack{index};
  while (!stack.empty()) {
    int32_t i = stack.back();
    stack.pop_back();
    UiNode& n = w.node(i);
    n.x += dx;
    n.y += dy;
    for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) stack.push_back(c);
  }
}

void update_moving_offsets(WindowTree& w) {
  // Slots past the build's count hold pooled records of an earlier build.
  const size_t count = std::min(w.nodes.size(), size_t(std::max(w.node_count, 0)));
  for (size_t i = 0; i < count; ++i) {
    UiNode& n = *w.nodes[i];
    if (!n.moving_offset_closure) continue;
    auto [mx, my] = n.moving_offset_closure(n.laid_width, n.laid_height);
    if (!n.unsnapped) mx = snap_moving(w, mx), my = snap_moving(w, my);
    if (mx != n.moving_x || my != n.moving_y) {
      shift_subtree(w, int32_t(i), mx - n.moving_x, my - n.moving_y);
      n.moving_x = mx;
      n.moving_y = my;
    }
  }
}

}  // namespace ulra
