// Node read-outs for the window host and the driver: scroll-content tests, painted
// descendants, the input regions that lie over a node and the pointer batch.
#include "view/tree.h"

namespace ulra {

bool Tree::is_scroll_content(NodeId id) const {
  if (!is_live(id)) return false;
  int32_t p = node(id.slot).parent;
  return p >= 0 && node(p).scroll_content == id.slot;
}

// Only the nearest ancestor that is not transparent is judged, by whether its direct parent names
// it as scroll content. A node deeper inside, below another non-transparent node, gets false.
bool Tree::in_scroll_content(NodeId id) const {
  if (!is_live(id)) return false;
  int32_t a = node(id.slot).parent;
  while (a >= 0 && node(a).transparent) a = node(a).parent;
  if (a < 0) return false;
  int32_t p = node(a).parent;
  return p >= 0 && node(p).scroll_content == a;
}

int32_t Tree::paint_descendant_count(NodeId id) const {
  if (!is_live(id) || id.slot >= static_cast<int32_t>(position.size())) return 0;
  int32_t p = position[static_cast<size_t>(id.slot)];
  if (p < 0 || p >= static_cast<int32_t>(order.size())) return 0;
  // subtree_end is one past the last descendant in paint order: a node at position 4 with an end
  // of 9 has the four at 5 to 8.
  return subtree_end[static_cast<size_t>(p)] - p - 1;
}

// Only a node with words gives rectangles; a dead, blocked or wordless one gives an empty list.
std::vector<BoundsBox> Tree::own_input_region(NodeId id) {
  if (!is_live(id) || is_blocked(id.slot)) return {};
  const Node& n = node(id.slot);
  if (n.paint.words.empty() && n.paint.words_runs.empty()) return {};
  PlacedBox r = window_rect(id.slot, false);
  auto rects = hit_rects_in_window(id.slot, r.x, r.y, n.layout.width, n.layout.height, r.scale);
  return rects ? *rects : std::vector<BoundsBox>{};
}

std::vector<BoundsBox> Tree::input_regions_above(NodeId id) {
  std::vector<BoundsBox> out;
  if (!is_live(id)) return out;
  bool reached = false;
  each_placed(
      [&](int32_t slot, const PaintedRecord& box, double x, double y, double, double scale) {
        if (!reached) {
          // The walk's order stands for stacking: nodes up to and including id are passed over,
          // and later ones count as above. If id is never placed, the list stays empty.
          reached = slot == id.slot;
          return;
        }
        const Node& n = node(slot);
        if (n.self_drawn ||
            !(n.cold_read().press_handler || n.cold_read().drag_handler || n.moves_window))
          return;
        if (is_blocked(slot)) return;
        auto rects = hit_rects_in_window(slot, x, y, box.width, box.height, scale);
        if (rects) out.insert(out.end(), rects->begin(), rects->end());
      },
      false);
  return out;
}

// No point is tested: one placed node with a press or drag handler, a window-drag area or a yes
// from the host makes the answer false. The node itself and slot 0 do not count, and
// host_interactive may be empty.
bool Tree::input_free_at(NodeId id, const std::function<bool(int32_t slot)>& host_interactive) {
  // Walked here and now: an answer made through queued work would come back before any
  // node was seen.
  bool free = true;
  each_placed(
      [&](int32_t slot, const PaintedRecord&, double, double, double, double) {
        if (!free || slot == id.slot || slot == 0) return;
        const Node& n = node(slot);
        if ((host_interactive && host_interactive(slot)) || n.cold_read().press_handler ||
            n.cold_read().drag_handler || n.moves_window)
          free = false;
      },
      false);
  return free;
}

void Tree::with_pointer_batch(const std::function<void()>& fn) {
  // The flag is set for this scope, so code that fn reaches can read it.
  SetFor<bool> batch_flag(pointer_batch, true);
  fn();
}

}  // namespace ulra
