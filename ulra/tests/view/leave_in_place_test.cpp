// Children that leave in place, the pick whose alternatives fade over a leave, the pointer
// grab under a leaving node, and what a removed node lets go of.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>

#include "view/binding.h"
#include "view/builders.h"
#include "view/leave_in_place.h"

namespace ulra {
namespace {

// A padded column (so a box taken out of the flow lands elsewhere unless it is pinned) with
// a structure node to hang rows of 20 under.
struct Column {
  Tree t;
  View column, host;
  Column() {
    t.set_size(400, 300, 0.0);
    column = t.root_view().child(nullptr);
    LayoutStyle& st = t.node(column.slot).layout.style;
    set_padding_top(st, points(10));
    set_padding_left(st, points(5));
    host = column.structure_child();
  }
  View row(View parent, double height = 20) {
    View r = parent.child(nullptr);
    set_height(t.node(r.slot).layout.style, points(height));
    t.mark_layout(r.slot);
    return r;
  }
  double alpha(View v) const { return t.node(v.slot).paint.alpha; }
  // Timers and the clock move to `at`, then a frame runs there.
  void frame_at(double at) {
    t.advance_clock(at);
    t.frame(at);
  }
};

TEST(PopLeave, APlacedChildLeavesFrozenAtItsBoxWhileTheOthersMoveUp) {
  Column c;
  View a = c.row(c.host), b = c.row(c.host), d = c.row(c.host);
  View inner = c.row(b, 10);
  c.frame_at(16);
  Rect was = b.window_box();
  ASSERT_EQ(was, (Rect{5, 30, 400 - 5, 20}));
  ASSERT_TRUE(pop_leave(c.host, b, 200));
  const Node& n = c.t.node(b.slot);
  EXPECT_EQ(n.layout.style.position, 1);
  EXPECT_EQ(n.layout.style.width, points(was.width));
  EXPECT_EQ(n.layout.style.height, points(20));
  EXPECT_TRUE(n.refuses_presses);
  ASSERT_TRUE(n.cold_read().says);
  EXPECT_EQ(n.cold_read().says->role, 0);
  EXPECT_TRUE(inside_popping(c.t, b.slot));
  EXPECT_TRUE(inside_popping(c.t, inner.slot));
  EXPECT_FALSE(inside_popping(c.t, a.slot));
  // Pinned where it stood, whatever the column's padding does to a positioned box.
  EXPECT_EQ(b.window_box(), was);
  c.t.frame(16);
  EXPECT_DOUBLE_EQ(c.alpha(b), 1);  // at the leave's start
  c.frame_at(32);
  EXPECT_EQ(b.window_box(), was);
  EXPECT_DOUBLE_EQ(d.window_box().y, 30);
  // Alpha = 1 - ease-out of the leave's progress.
  struct Step {
    double at, alpha;
  };
  for (Step s : {Step{116, 0.25}, Step{166, 1 - (1 - 0.0625)}}) {
    c.frame_at(s.at);
    EXPECT_NEAR(c.alpha(b), s.alpha, 1e-9) << s.at;
  }
  c.frame_at(216);
  EXPECT_FALSE(node_alive(b));
  EXPECT_FALSE(inside_popping(c.t, inner.slot));
}

TEST(PopLeave, LeavesAtOnceWhenItCannotLeaveInPlace) {
  enum Why {
    no_duration,
    never_placed,
    inside_popping_node,
    switched_off,
    at_once_scope,
    motion_reduced
  };
  struct Case {
    const char* name;
    Why why;
    bool logged;
  } cases[] = {
      {"no duration", no_duration, false},
      {"never placed", never_placed, false},
      {"inside a node leaving in place", inside_popping_node, true},
      {"leaving in place switched off", switched_off, false},
      {"in a leave-at-once scope", at_once_scope, true},
      {"motion reduced", motion_reduced, false},
  };
  for (const Case& k : cases) {
    Column c;
    View outer = c.row(c.host, 40);
    View child = c.row(outer, 10);
    if (k.why != never_placed) c.frame_at(16);
    View parent = outer;
    if (k.why == inside_popping_node) {
      ASSERT_TRUE(pop_leave(c.host, outer, 300));
    }
    if (k.why == switched_off) leave_in_place_switch(c.t).set(1);
    if (k.why == motion_reduced) c.t.set_reduce_motion_query([] { return true; });
    if (k.why == never_placed) child = c.row(outer, 10);
    leave_at_once_scope() = k.why == at_once_scope;
    size_t log = c.t.property_change_log.size();
    EXPECT_FALSE(pop_leave(parent, child, k.why == no_duration ? 0 : 200)) << k.name;
    leave_at_once_scope() = false;
    EXPECT_FALSE(node_alive(child)) << k.name;
    EXPECT_EQ(c.t.property_change_log.size(), log + (k.logged ? 1 : 0)) << k.name;
  }
}

TEST(PopLeave, NothingGrowsInsideANodeLeavingInPlace) {
  Column c;
  View outer = c.row(c.host, 40);
  View inner = outer.structure_child();
  View child = c.row(inner, 10);
  c.frame_at(16);
  ASSERT_TRUE(pop_leave(c.host, outer, 300));
  size_t log = c.t.property_change_log.size();
  EXPECT_FALSE(c.t.begin_transition(inner, child, 0, 1.0, false, false));
  EXPECT_EQ(c.t.property_change_log.size(), log + 1);
  EXPECT_FALSE(c.t.node(child.slot).transition_state);
}

TEST(PopLeave, NoChildStartsATransitionWhileMotionIsReduced) {
  for (bool reduced : {false, true}) {
    Column c;
    c.t.set_reduce_motion_query([&reduced] { return reduced; });
    View child = c.row(c.host, 10);
    c.frame_at(16);
    EXPECT_EQ(c.t.begin_transition(c.host, child, 0, 1.0, false, false), !reduced) << reduced;
    EXPECT_EQ(c.t.node(child.slot).transition_state != 0, !reduced) << reduced;
  }
}

TEST(PopLeave, AShownChildWithPopLeavesInPlaceAndIsNeverRevived) {
  Column c;
  Signal<bool> on(true);
  int built = 0;
  std::optional<View> last;
  show(
      c.column, [&] { return on.get(); },
      [&](View v) {
        ++built;
        last = v;
        set_height(v.tree->node(v.slot).layout.style, points(20));
      },
      200, true, false, true);
  c.frame_at(16);
  View first = *last;
  on.set(false);
  ASSERT_TRUE(node_alive(first));
  EXPECT_EQ(c.t.node(first.slot).layout.style.position, 1);
  EXPECT_TRUE(inside_popping(c.t, first.slot));
  on.set(true);
  EXPECT_EQ(built, 2);
  EXPECT_NE(*last, first);
  c.frame_at(300);
  EXPECT_FALSE(node_alive(first));
  EXPECT_TRUE(node_alive(*last));
}

TEST(PopLeave, AKeyedListThatPopsLetsARowLeaveInPlaceAndForgetsIt) {
  Column c;
  Signal<std::vector<int>> items{std::vector<int>{1, 2, 3}};
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const int& i) { return i; };
  o.build = [](View v, const Signal<int>&) {
    set_height(v.tree->node(v.slot).layout.style, points(20));
  };
  o.at_once = true;
  o.pops = true;
  o.leave = 200;
  auto st = each(c.column, std::move(o));
  c.frame_at(16);
  View two = st->rows.find(2)->view, three = st->rows.find(3)->view;
  Rect was = two.window_box();
  items.set({1, 3});
  ASSERT_TRUE(node_alive(two));
  EXPECT_TRUE(inside_popping(c.t, two.slot));
  EXPECT_EQ(st->rows.find(2), nullptr);
  EXPECT_EQ(st->leaving_rows.find(2), nullptr);  // it cannot come back
  EXPECT_EQ(two.window_box(), was);
  EXPECT_DOUBLE_EQ(three.window_box().y, was.y);
  items.set({1, 2, 3});
  EXPECT_NE(st->rows.find(2)->view, two);  // a new row for the key
  c.frame_at(300);
  EXPECT_FALSE(node_alive(two));
}

// -- The pointer grab --

TEST(PointerGrab, ALeaveOrRemovalAboveTheHolderCancelsItsGrab) {
  Column c;
  View outer = c.row(c.host, 40), holder = c.row(outer, 10), other = c.row(c.host);
  std::vector<int32_t> phases;
  holder.on_drag([&](const DragEvent& e) { phases.push_back(e.phase); });
  set_pointer_grab(c.t, holder.id());
  c.host.start_leave(other, 100);  // not above the holder: the grab stays
  EXPECT_EQ(pointer_grab(c.t), std::optional<NodeId>(holder.id()));
  c.host.start_leave(outer, 100);
  EXPECT_EQ(phases, std::vector<int32_t>{DragEvent::Cancel});
  EXPECT_FALSE(pointer_grab(c.t));
  set_pointer_grab(c.t, holder.id());
  outer.remove();
  EXPECT_EQ(phases, (std::vector<int32_t>{DragEvent::Cancel, DragEvent::Cancel}));
  EXPECT_FALSE(pointer_grab(c.t));
}

// -- What a removed node lets go of --

TEST(Removal, AFreedSlotKeepsNothingAlive) {
  Tree t;
  auto held = std::make_shared<int>(7);
  View v = t.root_view().child(nullptr);
  Node& n = t.node(v.slot);
  n.cold().label_value = held;
  n.cold().beside_spec = held;
  n.shared_handover = held;
  n.shared_member = true;
  n.paint.image = held;
  v.on_gone([held] {});
  v.on_press([held] {});
  v.on_leave_dispose([held] {});
  v.hit_shape([held](double w, double h, double) { return std::vector<Rect>{{0, 0, w, h}}; });
  ASSERT_GT(held.use_count(), 5);
  v.remove();
  EXPECT_EQ(held.use_count(), 1);
  const Node& dead = t.node(v.slot);
  EXPECT_FALSE(dead.shared_member);
  // Reused, the slot starts with nothing of its last life.
  View again = t.root_view().child(nullptr);
  ASSERT_EQ(again.slot, v.slot);
  EXPECT_FALSE(t.node(again.slot).cold_read().label_value);
  EXPECT_FALSE(t.node(again.slot).cold_read().press_handler);
}

// Handlers, drag setup, hit shape and accessibility live in a record apart from the node,
// made only for a node that sets one of them. A slot's next life starts with none of its
// last life's, though the record itself is kept.
TEST(Removal, AReusedSlotCarriesNoneOfItsLastLifesHandlersDragOrAccessibility) {
  Tree t;
  t.set_size(400, 300, 0.0);
  int old_calls = 0;
  View v = t.root_view().child([](View b) {
    set_width(b, std::optional<double>(50));
    set_height(b, std::optional<double>(40));
  });
  v.on_press([&] { ++old_calls; });
  v.on_secondary_press([&](const SecondaryPress&) { ++old_calls; });
  v.on_wheel([&](const WheelEvent&) { return ++old_calls > 0; });
  v.on_key([&](int32_t) { return ++old_calls > 0; });
  v.on_pointer_move([&] { ++old_calls; });
  v.on_drag([&](const DragEvent&) { ++old_calls; }, 2, true, true);
  v.hit_shape([](double w, double h, double) { return std::vector<Rect>{{0, 0, w, h}}; });
  set_says(v, std::make_shared<const SaysRecord>());
  set_cursor(v, std::optional<int32_t>(3));
  t.frame(0);
  const Node& n = t.node(v.slot);
  ASSERT_TRUE(n.cold_record);
  ASSERT_TRUE(n.cold_read().press_handler && n.cold_read().drag_handler && n.cold_read().says);
  v.remove();
  t.frame(16);

  View again = t.root_view().child([](View b) {
    set_width(b, std::optional<double>(50));
    set_height(b, std::optional<double>(40));
  });
  ASSERT_EQ(again.slot, v.slot);
  t.frame(32);
  const NodeCold& c = t.node(again.slot).cold_read();
  EXPECT_FALSE(c.press_handler);
  EXPECT_FALSE(c.secondary_press_handler);
  EXPECT_FALSE(c.wheel_handler);
  EXPECT_FALSE(c.key_handler);
  EXPECT_FALSE(c.pointer_move_handler);
  EXPECT_FALSE(c.drag_handler);
  EXPECT_EQ(c.drag_pointers, 1);
  EXPECT_FALSE(c.drag_exact);
  EXPECT_FALSE(c.drag_keeps_pointer);
  EXPECT_FALSE(c.hit_area);
  EXPECT_FALSE(c.says);
  EXPECT_FALSE(c.cursor.has_value());
  // Pressed, the new life reaches nothing its last life set.
  EXPECT_FALSE(t.pointer_event_at(again.id(), DragEvent::Down, 10, 10, 40, 1, {}));
  t.pointer_event_at(again.id(), DragEvent::Up, 10, 10, 48, 1, {});
  EXPECT_EQ(old_calls, 0);
}

// A node that sets none of them never makes the record, through build, layout and paint.
TEST(Removal, APlainNodeMakesNoRecordOfHandlers) {
  Tree t;
  t.set_size(400, 300, 0.0);
  View tile = t.root_view().child([](View b) {
    set_width(b, std::optional<double>(50));
    set_height(b, std::optional<double>(40));
    set_ground(b, 0x202428FFu);
    set_radius(b, 6.0);
    b.child([](View label) { set_words(label, String(u"7")); });
  });
  t.frame(0);
  t.frame(16);
  EXPECT_FALSE(t.node(tile.slot).cold_record);
  EXPECT_FALSE(t.node(t.node(tile.slot).children.at(0)).cold_record);
}

// A slot's layout node lies outside the node and stays with the slot; its next life lays out
// as a node made in a fresh tree does, whatever its last life set or was laid at.
TEST(Removal, AReusedSlotsLayoutNodeStartsFromDefaults) {
  auto plain = [](View b) { b.child([](View c) { set_width(c, std::optional<double>(30)); }); };
  Tree fresh;
  fresh.set_size(400, 300, 0.0);
  View expected = fresh.root_view().child(plain);
  fresh.frame(0);

  Tree t;
  t.set_size(400, 300, 0.0);
  View v = t.root_view().child([](View b) {
    set_row(b, true);
    set_grow(b, 1.0);
    set_gap(b, 9.0);
    set_padding(b, Insets{7, 8, 9, 10});
    set_width(b, std::optional<double>(120));
    b.child([](View c) { set_width(c, std::optional<double>(30)); });
  });
  t.frame(0);
  const Node& n = t.node(v.slot);
  const LayoutNode* old_layout = &n.layout;
  const char* node_bytes = reinterpret_cast<const char*>(&n);
  const char* layout_bytes = reinterpret_cast<const char*>(old_layout);
  EXPECT_TRUE(layout_bytes + sizeof(LayoutNode) <= node_bytes ||
              layout_bytes >= node_bytes + sizeof(Node));
  v.remove();
  t.frame(16);
  // Released, it links no layout children and calls no measure of its last life.
  EXPECT_TRUE(n.layout.children.empty());
  EXPECT_TRUE(n.layout.child_nodes.empty());
  EXPECT_FALSE(n.layout.measure);

  View again = t.root_view().child(plain);
  ASSERT_EQ(again.slot, v.slot);
  t.frame(32);
  const LayoutNode& l = t.node(again.slot).layout;
  const LayoutNode& e = fresh.node(expected.slot).layout;
  EXPECT_EQ(&l, old_layout);
  EXPECT_EQ(l.style.direction, e.style.direction);
  EXPECT_EQ(l.style.grow, e.style.grow);
  EXPECT_EQ(padding_left(l.style).value, padding_left(e.style).value);
  EXPECT_EQ(l.children.size(), 1u);
  EXPECT_EQ(l.child_nodes.size(), 1u);
  EXPECT_EQ(l.x, e.x);
  EXPECT_EQ(l.y, e.y);
  EXPECT_EQ(l.width, e.width);
  EXPECT_EQ(l.height, e.height);
  const LayoutNode& child = t.node(t.node(again.slot).children.at(0)).layout;
  const LayoutNode& expected_child = fresh.node(fresh.node(expected.slot).children.at(0)).layout;
  EXPECT_EQ(child.x, expected_child.x);
  EXPECT_EQ(child.y, expected_child.y);
}

TEST(Removal, DroppingANodesComputedsTellsTheirReaders) {
  Tree t;
  View v = t.root_view().child(nullptr);
  v.hit_shape([](double w, double h, double) { return std::vector<Rect>{{0, 0, w, h}}; });
  // Observed, the node keeps the rectangles as a computed of its own.
  Computed<size_t> reader([&] { return t.hit_rects(v.slot, 10, 10, 0).size(); });
  ASSERT_EQ(reader.get(), 1u);
  Node& n = t.node(v.slot);
  ASSERT_FALSE(n.cold_read().hit_memo.empty());
  n.hit_version.emplace(3);
  drop_node_computeds(t, v.slot);
  EXPECT_TRUE(t.node(v.slot).cold_read().hit_memo.empty());
  EXPECT_EQ(t.node(v.slot).hit_version->untracked(), 4);
}

}  // namespace
}  // namespace ulra
