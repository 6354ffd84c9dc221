// Room given by layout, and heights measured in it.
#include "view/room.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "layout/layout_node.h"
#include "signals/graph.h"
#include "view/frame_records.h"
#include "view/number_text.h"

namespace ulra {

namespace {

double points_or_zero(const StyleLength& l) {
  // Lengths in another unit count as 0, and so does NaN, which is the one value unequal to itself.
  return l.unit == 1 && l.value == l.value ? l.value : 0;
}

bool same_height(double a, double b) {
  // Two NaN heights count as the same; the subtraction below would give NaN and report a change
  // each time.
  if (a != a || b != b) return a != a && b != b;
  return std::fabs(a - b) <= kRoomHeightTolerance;
}

int32_t g_hook_depth = 0;

}  // namespace

double horizontal_margins(const Tree& tree, int32_t slot) {
  const LayoutStyle& s = tree.node(slot).layout.style;
  return points_or_zero(s.margin_left) + points_or_zero(s.margin_right);
}

// Climbs from the node to stop, adding up the width lost on the way, and asks for the height at
// what is left. With a width of 300, own margins of 10 and 10 and a parent padding of 8 and 8, the
// node gets 264.
double measure_height_for_width(Tree& tree, int32_t slot, int32_t stop, double width) {
  double sum = 0;
  int32_t c = slot;
  while (c >= 0 && c != stop) {
    const Node& n = tree.node(c);
    const LayoutStyle& cs = n.layout.style;
    sum += horizontal_margins(tree, c);
    // The node's own padding is left out, since only what lies outside its box narrows it.
    if (c != slot) sum += points_or_zero(cs.padding_left) + points_or_zero(cs.padding_right);
    int32_t parent = n.parent;
    if (parent >= 0 && parent != stop && cs.display != 1 && cs.position != 1) {
      const LayoutStyle& ps = tree.node(parent).layout.style;
      // A growing child of such a parent shares the line, so its siblings' widths and margins and
      // the gaps come off too: three children with a gap of 8 lose 16.
      if ((ps.direction == 1 || ps.direction == 3) && cs.grow > 0) {
        int32_t count = 1;
        for (int32_t s : tree.children_flat(parent)) {
          if (s == c) continue;
          Node& sib = tree.node(s);
          if (!sib.alive || sib.layout.style.position == 1 || sib.layout.style.display == 1)
            continue;
          sum += LayoutNode::width_for_height(sib.layout, kUndefined) + horizontal_margins(tree, s);
          ++count;
        }
        sum += (count - 1) * points_or_zero(ps.row_gap);
      }
    }
    c = parent;
  }
  LayoutNode& ln = tree.node(slot).layout;
  // The engine drops a dirty node's caches only at its next generation; a node marked
  // within this one is measured afresh here.
  if (ln.dirty) ln.measure_cache_len = 0;
  return LayoutNode::height_for_width(ln, std::max(width - sum, 0.0));
}

void run_room_bindings(Tree& tree, int32_t room_slot) {
  // Runs appended meanwhile wait for the frame's own bindings phase.
  size_t n = tree.pending_bindings.size();
  // The size is tested again each time because a run may shorten the list, and the entry is copied
  // because a run may move the list's storage.
  for (size_t i = 0; i < n && i < tree.pending_bindings.size(); ++i) {
    BindingRunRef r = tree.pending_bindings[i];
    if (!r->queued || !r->alive) continue;
    if (r->slot < 0 || !tree.is_inside(room_slot, r->slot)) continue;
    r->run();
  }
}

// Runs the closure with the clock fixed and the room slot set, and tells whether it changed the
// tree. The counter starts from 0 and is put back, so a nested hook's changes do not show in the
// outer count.
bool run_frame_hook(Tree& tree, int32_t slot, const std::function<void()>& closure) {
  SetFor<double> time(tree.time_override, tree.now());
  SetFor<int32_t> room(tree.by_room_slot, slot);
  SetFor<bool> laying(tree.laying_out, true);
  const bool outermost = room.saved < 0;
  int32_t saved_counter = tree.change_counter;
  tree.change_counter = 0;
  int32_t counted = 0;
  {
    DepthGuard depth(g_hook_depth);
    untracked([&] { closure(); });
    tree.flush_detached();
    counted = tree.change_counter;
  }
  tree.change_counter = saved_counter;
  // Bindings queued meanwhile run after this layout, in a frame of their own.
  if (outermost && !tree.pending_bindings.empty()) tree.defer([] {});
  return counted > 0;
}

void Room::tall_one(Room& room, const View& view, const Signal<double>& height, double width) {
  if (!node_alive(view)) return;
  height.set(measure_height_for_width(*room.tree, view.slot, room.slot, width));
}

// Measures and publishes each height, then, if the bindings this set off changed the tree,
// measures again to check that the heights still hold.
void Room::tall(Room& room, double width) {
  Tree& tree = *room.tree;
  std::erase_if(room.entries, [](const RoomEntry& e) { return !node_alive(e.view); });
  int32_t c = tree.change_counter;
  // A snapshot: what the measuring adds is measured at the next layout.
  std::vector<RoomEntry> snapshot = room.entries;
  for (const RoomEntry& e : snapshot) {
    tall_one(room, e.view, e.height, width);
    // Run after each entry, so the next one is measured with the effects of the height just
    // published.
    run_room_bindings(tree, room.slot);
  }
  if (tree.change_counter <= c) return;
  for (const RoomEntry& e : snapshot) {
    if (!node_alive(e.view)) continue;
    // This pass only compares and never publishes, which keeps a height that feeds back into
    // itself from looping within one layout.
    double h = measure_height_for_width(tree, e.view.slot, room.slot, width);
    double v = e.height.untracked();
    if (same_height(h, v)) continue;
    // A published height changed what it measures: the last height stays, and the room
    // is laid out again at the next frame.
    int32_t slot = room.slot;
    Tree* t = &tree;
    tree.defer([t, slot] {
      // The slot is checked again because the node may be gone by the time the deferred call runs.
      if (slot >= 0 && slot < t->size() && t->node(slot).alive) t->mark_layout(slot);
    });
    report_rule("Room::tall: what reads how tall a node made by its room comes to changed that (" +
                number_text_utf8(h) + " for " + number_text_utf8(v) +
                "): say it outside what is measured");
    return;
  }
}

// The first call builds the content and later ones only pass on the new width. A missing height
// leaves given_height as it was.
void Room::given(Room& room, View content, bool& built,
                 const std::function<void(View, Room&)>& builder, double width,
                 std::optional<double> height) {
  if (height) room.given_height.set(height);
  if (built) {
    room.width.set(width);
  } else {
    // Set before the builder runs, so a call that comes back in does not build twice; the width is
    // set first so that the builder reads the real one.
    built = true;
    room.width.set(width);
    content.owns([&] { builder(content, room); });
  }
  // Bindings on the new width must run before tall, or it would measure content still shaped for
  // the old one.
  run_room_bindings(*room.tree, room.slot);
  tall(room, width);
}

}  // namespace ulra
