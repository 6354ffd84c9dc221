// By-room children: content built during layout from the width it is given.
#include "view/by_room.h"

#include <memory>

#include "signals/graph.h"
#include "view/node_state.h"

namespace ulra {

Signal<double> Room::tall(View v) {
  for (auto& e : entries) {
    if (e.view == v) return e.height;
  }
  Node* n = node_from_handle(v);
  Signal<double> height{n != nullptr ? n->layout.height : 0.0};
  entries.push_back(RoomEntry{v, height});
  return height;
}

void Room::publish_heights() {
  for (auto& e : entries) {
    Node* n = node_from_handle(e.view);
    if (n != nullptr) e.height.set(n->layout.height);
  }
}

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

void run_room_build(Tree& t, int32_t slot, const std::function<void()>& step) {
  TreeExtra& x = tree_extra(t);
  int32_t saved_slot = t.by_room_slot, saved_marks = x.room_marks;
  t.by_room_slot = slot;
  x.room_marks = 0;
  ++x.room_depth;
  step();
  --x.room_depth;
  int32_t marks = x.room_marks;
  t.by_room_slot = saved_slot;
  x.room_marks = saved_marks + marks;
  if (x.room_depth > 0) return;
  // The outermost build ended: what was marked outside it is marked the normal way.
  std::vector<int32_t> outside;
  outside.swap(x.room_outside);
  for (int32_t s : outside) {
    if (s >= 0 && s < t.size() && t.node(s).alive) t.mark_layout(s);
  }
}

void run_room_bindings(Tree& t) {
  int32_t r = t.by_room_slot;
  std::vector<BindingRunRef> kept;
  int32_t runs = 0;
  size_t i = 0;
  // The length is read afresh: a binding that runs may append to the list.
  for (; i < t.pending_bindings.size(); ++i) {
    BindingRunRef ref = t.pending_bindings[i];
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
      break;
    }
    ++runs;
    ref->run();
  }
  // Entries not reached stay pending, in their order.
  for (; i < t.pending_bindings.size(); ++i) kept.push_back(t.pending_bindings[i]);
  if (t.bindings_depth > 0) return;
  t.pending_bindings = std::move(kept);
  t.flush_detached();
}

namespace {

struct RoomHook {
  RoomBuilder builder;
  View content;
  std::shared_ptr<int32_t> built;
  std::shared_ptr<Room> room;
};

}  // namespace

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
        auto built = std::make_shared<int32_t>(0);
        View content = self.child([](View) {}, nullptr, false, loc);
        RoomHook hook{*app, content, built, room};
        LayoutNode& l = t.node(self.slot).layout;
        l.measure_is_hook = 1;
        l.measure = [hook, self](double w, int32_t wm, double h, int32_t hm) -> MeasuredSize {
          if (wm == 0 || node_from_handle(hook.content) == nullptr) return {0.0, 0.0};
          Tree& tree = *self.tree;
          int32_t marks = 0;
          run_room_build(tree, self.slot, [&] {
            Room& room = *hook.room;
            if (hm == 1) room.given_height.set(h);
            room.width.set(w);
            if (*hook.built == 0) {
              *hook.built = 1;
              hook.content.owns([&] { hook.builder(hook.content, room); });
            }
            run_room_bindings(tree);
            room.publish_heights();
            marks = tree_extra(tree).room_marks;
          });
          return {marks > 0 ? 1.0 : 0.0, 0.0};
        };
        t.restyle_node(self.slot);
      },
      nullptr, false, loc);
}

}  // namespace ulra
