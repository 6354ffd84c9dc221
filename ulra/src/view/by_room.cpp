// By-room children: content built during layout from the width it is given.
#include "view/by_room.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "layout/layout_node.h"
#include "signals/graph.h"
#include "view/frame_records.h"
#include "view/node_state.h"
#include "view/number_text.h"

namespace ulra {

namespace {

// A length in any other unit counts as 0, and so does NaN (the only value unequal to itself), so
// NaN never enters the sums below.
double points_or_zero(const StyleLength& l) {
  return l.unit == 1 && l.value == l.value ? l.value : 0;
}

// Two NaN heights count as the same and NaN against a number as different; the tolerance test
// alone would call two NaN heights a change.
bool same_height(double a, double b) {
  if (a != a || b != b) return a != a && b != b;
  return std::fabs(a - b) <= kRoomHeightTolerance;
}

}  // namespace

// Keeps one entry per view: asking again for a registered view answers its existing signal without
// measuring.
Signal<double> Room::tall(View v) {
  for (auto& e : entries) {
    if (e.view == v) return e.height;
  }
  // Registered after the room was given a width: measured at it now, the next given
  // measures it again.
  double h = 0;
  if (tree != nullptr && node_alive(v)) {
    // While the width is still 0 the height of the last layout stands in. A dead view, or a room
    // with no tree, is registered at 0.
    const double w = width.untracked();
    h = w > 0 ? measure_height_for_width(*tree, v.slot, slot, w) : tree->node(v.slot).layout.height;
  }
  Signal<double> height{h};
  entries.push_back(RoomEntry{v, height});
  return height;
}

double horizontal_margins(const Tree& tree, int32_t slot) {
  const LayoutStyle& s = tree.node(slot).layout.style;
  return points_or_zero(s.margin_left) + points_or_zero(s.margin_right);
}

// Walks from slot up to stop, summing what narrows the node, then measures its height at the rest.
// The node's own padding is not taken off, only that of the boxes between. With width 300, own
// margins 10 + 10 and one box between with padding 8 + 8, sum is 36 and the height is measured at
// 264.
double measure_height_for_width(Tree& tree, int32_t slot, int32_t stop, double width) {
  double sum = 0;
  int32_t c = slot;
  while (c >= 0 && c != stop) {
    const Node& n = tree.node(c);
    const LayoutStyle& cs = n.layout.style;
    sum += horizontal_margins(tree, c);
    if (c != slot) sum += points_or_zero(cs.padding_left) + points_or_zero(cs.padding_right);
    int32_t parent = n.parent;
    if (parent >= 0 && parent != stop && cs.display != 1 && cs.position != 1) {
      const LayoutStyle& ps = tree.node(parent).layout.style;
      // A growing child gets only the width its siblings leave. Siblings 40 and 60 wide without
      // margins, with a gap of 5, make count 3 and add 100 + 2 * 5 = 110.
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
  // Margins and siblings wider than the room would give a negative width; it is measured at 0
  // instead.
  return LayoutNode::height_for_width(ln, std::max(width - sum, 0.0));
}

void Room::tall_one(Room& room, const View& view, const Signal<double>& height, double width) {
  // Asked for each entry, since bindings run for an earlier one may have removed this view.
  if (!node_alive(view)) return;
  height.set(measure_height_for_width(*room.tree, view.slot, room.slot, width));
}

// Publishes the height of each registered view at this width, then measures again to catch heights
// that changed what they measure.
void Room::tall(Room& room, double width) {
  Tree& tree = *room.tree;
  std::erase_if(room.entries, [](const RoomEntry& e) { return !node_alive(e.view); });
  int32_t c = tree.change_counter;
  // A snapshot: what the measuring adds is measured at the next layout.
  std::vector<RoomEntry> snapshot = room.entries;
  for (const RoomEntry& e : snapshot) {
    tall_one(room, e.view, e.height, width);
    // Run after each height, so the next entry is measured with the effects of this one in place.
    run_room_bindings(tree, room.slot);
  }
  // Nothing changed since the counter was read, so the heights still hold and the second measuring
  // is spared.
  if (tree.change_counter <= c) return;
  for (const RoomEntry& e : snapshot) {
    if (!node_alive(e.view)) continue;
    double h = measure_height_for_width(tree, e.view.slot, room.slot, width);
    double v = e.height.untracked();
    if (same_height(h, v)) continue;
    // A published height changed what it measures: the last height stays, and the room
    // is laid out again at the next frame.
    int32_t slot = room.slot;
    Tree* t = &tree;
    // Captures the slot and not the room, and checks the slot again when it runs, as the node may
    // be gone by then.
    tree.defer([t, slot] {
      if (slot >= 0 && slot < t->size() && t->node(slot).alive) t->mark_layout(slot);
    });
    report_rule("Room::tall: what reads how tall a node made by its room comes to changed that (" +
                number_text_utf8(h) + " for " + number_text_utf8(v) +
                "): say it outside what is measured");
    // One report and one deferred layout cover the whole room, so the remaining entries are not
    // compared.
    return;
  }
}

void Room::given(Room& room, View content, bool& built,
                 const std::function<void(View, Room&)>& builder, double width,
                 std::optional<double> height) {
  // The order matters: the sizes are set before the builder reads them, and bindings settle before
  // the heights are measured.
  if (height) room.given_height.set(height);
  room.width.set(width);
  if (!built) {
    // Set before the builder runs, so the content is built once even if this is reached again
    // meanwhile.
    built = true;
    content.owns([&] { builder(content, room); });
  }
  run_room_bindings(*room.tree, room.slot);
  tall(room, width);
}

// Sorts a layout change made during a room build: on the room itself it is reported and dropped,
// inside it is marked at once, outside it waits for the outermost build to end.
void note_by_room_change(Tree& t, int32_t slot) {
  int32_t r = t.by_room_slot;
  TreeExtra& x = tree_extra(t);
  if (slot == r) {
    report_rule_at(t, NodeId{slot, t.node(slot).generation},
                   "View::by_room: its own box said by the room it is given, as it is laid out "
                   "by it: say it of what it holds");
    return;
  }
  if (t.is_inside(r, slot)) {
    // Marks the node and its ancestors below the room, not the room, which is being laid out now.
    // With slot 9 in 7 in room 4, nodes 9 and 7 are marked.
    for (int32_t s = slot; s >= 0 && s != r; s = t.node(s).parent) {
      LayoutNode& l = t.node(s).layout;
      l.dirty = 1;
      l.cache_generation = kNoGeneration;
    }
    ++x.room_marks;
    return;
  }
  x.room_outside.push_back(slot);
}

// Runs step as the build of the room at slot and answers whether it marked anything inside. Builds
// may nest, so the outer room's slot and count are saved and put back.
bool run_frame_hook(Tree& t, int32_t slot, const std::function<void()>& step) {
  TreeExtra& x = tree_extra(t);
  // One time for everything the build reads, as for the frame it runs in.
  SetFor<double> time(t.time_override, t.now());
  int32_t saved_slot = t.by_room_slot, saved_marks = x.room_marks;
  t.by_room_slot = slot;
  x.room_marks = 0;
  ++x.room_depth;
  step();
  --x.room_depth;
  int32_t marks = x.room_marks;
  t.by_room_slot = saved_slot;
  // Inner marks count for the outer room too: 2 before and 3 inside leave 5.
  x.room_marks = saved_marks + marks;
  if (x.room_depth == 0) {
    // The outermost build ended: what was marked outside it is marked the normal way.
    std::vector<int32_t> outside;
    // Emptied before the marking starts, so an entry added meanwhile cannot disturb the loop.
    outside.swap(x.room_outside);
    for (int32_t s : outside) {
      if (s >= 0 && s < t.size() && t.node(s).alive) t.mark_layout(s);
    }
  }
  return marks > 0;
}

void run_room_bindings(Tree& t) { run_room_bindings(t, t.by_room_slot); }

// Runs the queued bindings of nodes inside room r now, instead of leaving them to the frame; those
// outside stay pending in order.
void run_room_bindings(Tree& t, int32_t r) {
  std::vector<ListedRun> kept;
  int32_t runs = 0;
  size_t i = 0;
  // The length is read afresh: a binding that runs may append to the list.
  for (; i < t.pending_bindings.size(); ++i) {
    // Copied, not referenced: a run that appends may move the vector's storage.
    ListedRun ref = t.pending_bindings[i];
    if (!ref->alive || !ref->queued) continue;
    if (ref->slot < 0 || r < 0 || !t.is_inside(r, ref->slot)) {
      kept.push_back(ref);
      continue;
    }
    if (runs == room_binding_run_limit) {
      report_rule(
          "Tree::run_room_bindings: bindings inside a room build kept queueing bindings "
          "after " +
          std::to_string(room_binding_run_limit) + " runs; the rest wait for the frame");
      // Leaves i on the entry that met the limit, so the loop below keeps it.
      break;
    }
    ++runs;
    ref->run();
  }
  // Entries not reached stay pending, in their order.
  for (; i < t.pending_bindings.size(); ++i) kept.push_back(t.pending_bindings[i]);
  // At a depth above 0 the pending list is neither replaced nor flushed here.
  if (t.bindings_depth > 0) return;
  t.pending_bindings = std::move(kept);
  t.flush_detached();
}

namespace {

// Copied into the measure closure; built and room are shared, so every copy of the closure sees
// the same build state.
struct RoomHook {
  RoomBuilder builder;
  View content;
  std::shared_ptr<bool> built;
  std::shared_ptr<Room> room;
};

}  // namespace

// Only an empty content child is made here; the builder waits until layout first measures the node
// and gives a width.
View by_room(View parent, RoomBuilder builder, const std::source_location& loc) {
  auto app = std::make_shared<RoomBuilder>(std::move(builder));
  return parent.child(
      [app, loc](View self) {
        Node* n = node_from_handle(self);
        if (n == nullptr) return;
        Tree& t = *self.tree;
        auto room = std::make_shared<Room>();
        room->tree = &t;
        room->slot = self.slot;
        auto built = std::make_shared<bool>(false);
        View content = self.child([](View) {}, nullptr, false, loc);
        RoomHook hook{*app, content, built, room};
        LayoutNode& l = t.node(self.slot).layout;
        l.measure_is_hook = 1;
        l.measure = [hook, self](double w, int32_t wm, double h, int32_t hm) -> MeasuredSize {
          // Nothing is built or measured in these cases, so a builder that has not run yet stays
          // waiting.
          if (wm == 0 || node_from_handle(hook.content) == nullptr) return {0.0, 0.0};
          Tree& tree = *self.tree;
          std::optional<double> given_height;
          if (hm == 1) given_height = h;
          const bool marked = run_frame_hook(tree, self.slot, [&] {
            Room::given(*hook.room, hook.content, *hook.built, hook.builder, w, given_height);
          });
          // Not a size: the first number tells whether the build marked anything inside the room.
          return {marked ? 1.0 : 0.0, 0.0};
        };
        t.restyle_node(self.slot);
      },
      nullptr, false, loc);
}

}  // namespace ulra
