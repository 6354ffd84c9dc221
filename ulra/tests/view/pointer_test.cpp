// Pointer events and targets: delivery to drag handlers, press and hover targets, velocity
// trackers and activation.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "input_support.h"
#include "view/tree.h"

namespace ulra {
namespace {

using test::box;

// The target sits at 10, 20 inside a box at 100, 50, so its window box runs from 110, 70 to 160,
// 110 and the window point 115, 75 is 5, 5 in its own units. The handler captures this, so an
// instance must not be copied or moved.
struct Drags {
  // Before the tree: its teardown cancels a press that is still down.
  std::vector<DragEvent> got;
  Tree t;
  View outer, target;
  Drags() {
    outer = box(t.root_view(), 100, 50, 200, 200);
    target = box(outer, 10, 20, 50, 40);
    target.on_drag([this](const DragEvent& e) { got.push_back(e); });
    t.node(target.slot).pressed_state.emplace(false);
    t.set_size(400, 400, 0.0);
  }
  bool send(int32_t phase, double x, double y, double time, int32_t pointer = 1) {
    return t.pointer_event_at(target.id(), phase, x, y, time, pointer, {});
  }
  // Packs an event into one number, phase times 10 plus pointer, with Down, Move, Up and Cancel
  // counting from 0 to 3: 1 is a Down of pointer 1, 22 an Up of pointer 2, 31 a Cancel of pointer
  // 1. Pointers must stay below 10 for this to be readable.
  std::vector<int32_t> phases() const {
    std::vector<int32_t> out;
    for (const DragEvent& e : got) out.push_back(e.phase * 10 + e.pointer);
    return out;
  }
};

TEST(PointerEvents, DownMoveUpReachTheHandlerInTheNodesUnits) {
  Drags d;
  EXPECT_TRUE(d.send(DragEvent::Down, 115, 75, 10));
  EXPECT_EQ(d.t.press_target, d.target.id());
  EXPECT_TRUE(d.t.node(d.target.slot).pressed_state->untracked());
  EXPECT_TRUE(d.send(DragEvent::Move, 125, 75, 18));
  // Starts true so that the check fails if the Up never arrives. The handler reads the signal
  // while it runs, which pins the order: the signal drops before the Up is delivered.
  bool pressed_at_up = true;
  d.target.on_drag([&](const DragEvent& e) {
    d.got.push_back(e);
    if (e.phase == DragEvent::Up)
      pressed_at_up = d.t.node(d.target.slot).pressed_state->untracked();
  });
  // A new drag handler ended the press: the next Down starts afresh.
  EXPECT_FALSE(d.send(DragEvent::Move, 135, 75, 26));
  EXPECT_TRUE(d.send(DragEvent::Down, 115, 75, 30));
  EXPECT_TRUE(d.send(DragEvent::Move, 131, 75, 38));
  EXPECT_TRUE(d.send(DragEvent::Up, 147, 75, 46));
  EXPECT_FALSE(pressed_at_up);
  // The second 1 follows the first 11 directly: replacing the handler dropped the press without a
  // Cancel, and the Move at 26 reached neither handler.
  ASSERT_EQ(d.phases(), (std::vector<int32_t>{1, 11, 1, 11, 21}));
  const DragEvent& down = d.got[0];
  EXPECT_DOUBLE_EQ(down.x, 5);
  EXPECT_DOUBLE_EQ(down.y, 5);
  EXPECT_DOUBLE_EQ(down.window_x, 115);
  EXPECT_DOUBLE_EQ(down.own_x, 5);
  EXPECT_DOUBLE_EQ(down.width, 50);
  EXPECT_DOUBLE_EQ(down.height, 40);
  EXPECT_DOUBLE_EQ(down.time, 10);
  // 16 points every 8 ms.
  auto v = drag_release_velocity(d.got.back());
  EXPECT_NEAR(v.first, 2.0, 1e-9);
  EXPECT_DOUBLE_EQ(v.second, 0);
  EXPECT_EQ(d.t.press_target, NodeId{});
  EXPECT_TRUE(d.t.velocity_trackers.empty());
}

TEST(PointerEvents, PointersOtherThanThePressedOnes) {
  Drags d;
  // Nothing pressed: a Move to the node is not taken.
  EXPECT_FALSE(d.send(DragEvent::Move, 115, 75, 5));
  ASSERT_TRUE(d.send(DragEvent::Down, 115, 75, 10, 1));
  // A Move of a pointer that never went down on the target is swallowed.
  EXPECT_TRUE(d.send(DragEvent::Move, 116, 75, 11, 7));
  // A Down repeated for a pointer already down is taken and delivers nothing.
  EXPECT_TRUE(d.send(DragEvent::Down, 115, 75, 12, 1));
  EXPECT_EQ(d.phases(), (std::vector<int32_t>{1}));
  // A second pointer on a node that takes one cancels the first.
  EXPECT_FALSE(d.send(DragEvent::Down, 118, 75, 13, 2));
  // The Cancel carries pointer 1, the one that was down, and the refused Down of pointer 2 starts
  // no press. The later Up of pointer 1 therefore finds nothing to end and is not taken.
  EXPECT_EQ(d.phases(), (std::vector<int32_t>{1, 31}));
  EXPECT_EQ(d.t.press_target, NodeId{});
  EXPECT_FALSE(d.t.node(d.target.slot).pressed_state->untracked());
  EXPECT_FALSE(d.send(DragEvent::Up, 118, 75, 14, 1));
}

TEST(PointerEvents, TwoPointersWhenTheNodeTakesTwo) {
  Drags d;
  // The last argument is how many pointers the handler takes at once. Pointer 2 joins the press
  // and lifts first, and the press target stays until pointer 1 is up too.
  d.target.on_drag([&](const DragEvent& e) { d.got.push_back(e); }, 2);
  ASSERT_TRUE(d.send(DragEvent::Down, 115, 75, 10, 1));
  EXPECT_TRUE(d.send(DragEvent::Down, 118, 75, 11, 2));
  EXPECT_TRUE(d.send(DragEvent::Up, 118, 75, 12, 2));
  EXPECT_EQ(d.t.press_target, d.target.id());
  EXPECT_TRUE(d.send(DragEvent::Up, 115, 75, 13, 1));
  EXPECT_EQ(d.phases(), (std::vector<int32_t>{1, 2, 22, 21}));
  EXPECT_EQ(d.t.press_target, NodeId{});
}

TEST(PointerEvents, CancelsOfAnEmptyPressAndOfARemovedAncestor) {
  Drags d;
  ASSERT_TRUE(d.send(DragEvent::Down, 115, 75, 10, 1));
  // Emptying the list by hand gives a press with a target but no pointers. The Cancel answers
  // false, yet the handler still hears one, with pointer 0: 3 * 10 + 0 = 30.
  d.t.pressed_pointers.clear();
  EXPECT_FALSE(d.send(DragEvent::Cancel, 115, 75, 11, 1));
  EXPECT_EQ(d.phases(), (std::vector<int32_t>{1, 30}));

  Drags r;
  r.target.on_drag([&](const DragEvent& e) { r.got.push_back(e); }, 2);
  ASSERT_TRUE(r.send(DragEvent::Down, 115, 75, 10, 4));
  ASSERT_TRUE(r.send(DragEvent::Down, 116, 75, 11, 5));
  // Removing the parent takes the target with it, so both pointers are cancelled, in the order
  // they went down. No pointer position belongs to these Cancels: coordinates, size and velocity
  // are empty, and the time is the 20 of the running event.
  r.t.run_event(20, [&] { r.outer.remove(); });
  ASSERT_EQ(r.phases(), (std::vector<int32_t>{4, 5, 34, 35}));
  for (size_t i = 2; i < 4; ++i) {
    const DragEvent& c = r.got[i];
    EXPECT_EQ(c.x, 0);
    EXPECT_EQ(c.window_y, 0);
    EXPECT_EQ(c.width, 0);
    EXPECT_EQ(c.time, 20);
    EXPECT_FALSE(c.velocity.x);
  }
  EXPECT_EQ(r.t.press_target, NodeId{});
}

TEST(PointerEvents, ANodeScaledToZeroGetsFiniteCoordinates) {
  Drags d;
  d.t.node(d.outer.slot).paint.scale = 0;
  // The scale was written straight into the node, so the placing has to be marked for the layout
  // to carry it down to the target. The check on rect_of makes sure the press really meets a scale
  // of 0.
  d.t.mark_placing(d.outer.slot);
  d.t.lay_out(5, 0);
  ASSERT_EQ(d.t.rect_of(d.target.slot, false).scale, 0);
  ASSERT_TRUE(d.send(DragEvent::Down, 130, 90, 10));
  ASSERT_EQ(d.got.size(), 1u);
  EXPECT_TRUE(std::isfinite(d.got[0].x));
  EXPECT_TRUE(std::isfinite(d.got[0].y));
}

TEST(PointerEvents, PressesOffAndAModalOverTheTargetEndThePress) {
  Drags d;
  ASSERT_TRUE(d.send(DragEvent::Down, 115, 75, 10));
  d.t.run_event(11, [&] { d.outer.apply_presses(false); });
  EXPECT_EQ(d.phases(), (std::vector<int32_t>{1, 31}));

  Drags m;
  ASSERT_TRUE(m.send(DragEvent::Down, 115, 75, 10));
  // The modal covers 0 to 10 and does not touch the target at 110, 70. It ends the press by
  // standing above it, not by overlapping it, and refuses the next Down likewise.
  View modal = box(m.t.root_view(), 0, 0, 10, 10);
  test::make_modal(modal);
  m.t.lay_out(11, 0);
  EXPECT_EQ(m.phases(), (std::vector<int32_t>{1, 31}));
  EXPECT_FALSE(m.send(DragEvent::Down, 115, 75, 12));
}

TEST(Hover, TargetSignalsAndTheHandOverToAnAncestor) {
  Tree t;
  View card = box(t.root_view(), 0, 0, 200, 200);
  View row = box(card, 10, 10, 100, 50);
  View leaf = box(row, 0, 0, 20, 20);
  EXPECT_EQ(card.hovered(), 0);
  t.node(card.slot).hover_within.emplace(false);
  t.set_size(400, 400, 0.0);
  t.set_hover_target(leaf.id());
  EXPECT_TRUE(t.hover_inside(leaf.slot));
  EXPECT_TRUE(t.hover_inside(card.slot));
  EXPECT_TRUE(t.node(card.slot).hover_within->untracked());
  // Made while it is the hover target: starts at 1.
  EXPECT_EQ(leaf.hovered(), 1);
  // Without a pointer the hand-over finds nothing; with one it never answers the root.
  EXPECT_EQ(t.pointer_ancestor_of(leaf.slot), NodeId{});
  t.set_pointer(15, 15);
  // The row holds 15, 15 as well (it spans 10 to 110 by 10 to 60) but is passed over: no hover
  // signal was made for it, while the card has its own. At 300, 300 the card no longer holds the
  // pointer either.
  EXPECT_EQ(t.pointer_ancestor_of(leaf.slot), card.id());
  EXPECT_EQ(t.hover_candidate, card.id());
  t.set_pointer(300, 300);
  EXPECT_EQ(t.pointer_ancestor_of(leaf.slot), NodeId{});
  t.set_pointer(15, 15);
  t.run_event(5, [&] { row.remove(); });
  EXPECT_EQ(t.hover_target, card.id());
  EXPECT_EQ(card.hovered(), 1);
}

TEST(Hover, PointerTrackingFollowsAHitShapeChange) {
  Tree t;
  View button = box(t.root_view(), 0, 0, 100, 100);
  button.on_press([] {});
  std::vector<HitTarget> seen;
  t.set_size(400, 400, 0.0);
  t.track_pointer(10, 10, [&](const HitTarget& h) {
    seen.push_back(h);
    t.set_hover_target(t.hover_receiver(h));
  });
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, HitTarget::Press);
  EXPECT_EQ(t.hover_target, button.id());
  // The shape leaves the pointer out: the tracked hit test runs again in the next frame.
  button.hit_shape([](double, double, double) { return std::vector<Rect>{{50, 50, 50, 50}}; });
  t.lay_out(1, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].kind, HitTarget::None);
  EXPECT_EQ(t.hover_target, NodeId{});
}

TEST(Activation, NeedsAnAccessibilityRecordAndReach) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 50, 50);
  int pressed = 0;
  b.on_press([&] { ++pressed; });
  t.set_size(200, 200, 0.0);
  // Being pressable is not enough: without a says record the activation is refused. Later a hidden
  // node and one under a modal are refused too, so just the activation at time 2 reaches the
  // handler.
  EXPECT_FALSE(t.activate_at(b.id(), 1));
  t.node(b.slot).cold().says = std::make_shared<SaysRecord>();
  EXPECT_TRUE(t.activate_at(b.id(), 2));
  t.node(b.slot).hides = true;
  EXPECT_FALSE(t.activate_at(b.id(), 3));
  t.node(b.slot).hides = false;
  View modal = box(t.root_view(), 100, 100, 50, 50);
  test::make_modal(modal);
  EXPECT_FALSE(t.activate_at(b.id(), 4));
  EXPECT_FALSE(t.press_node(b.id(), 5));
  EXPECT_EQ(pressed, 1);
}

// -- Velocity --

struct Samples {
  std::vector<std::pair<double, double>> points;
  double at;
  double velocity;
};

TEST(VelocityTrackerFit, CasesOfTheFitAndItsChecks) {
  // Times are in ms, answers in points per ms: 20 points in 10 ms is 2. The sample at 10 still
  // counts when asked at 50, 40 ms later, but not at 51. In the last two rows the final step runs
  // against the ones before it (20, 20, then -5 in the last row), and the answer is 0.
  const Samples cases[] = {
      {{{0, 0}, {10, 20}}, 10, 2},
      {{{0, 0}, {8, 16}, {16, 32}, {24, 48}}, 24, 2},
      {{{0, 0}}, 0, 0},
      {{{0, 0}, {10, 20}}, 51, 0},
      {{{0, 0}, {10, 20}}, 50, 2},
      // Behind a gap of more than 40 ms the old samples take no part.
      {{{0, 500}, {50, 0}, {58, 16}}, 58, 2},
      {{{16, -10}, {24, -20}, {32, -15}}, 32, 0},
      {{{4, -5}, {20, 15}, {28, 35}, {36, 30}}, 36, 0},
  };
  for (const Samples& c : cases) {
    VelocityTracker v;
    for (auto [time, p] : c.points) v.add(time, p);
    EXPECT_NEAR(v.velocity(c.at), c.velocity, 1e-9) << c.points.size() << " at " << c.at;
    EXPECT_NEAR(v.snapshot(c.at).velocity(), c.velocity, 1e-9);
  }
  VelocityTracker ring;
  for (int i = 0; i < 25; ++i) ring.add(i, i);
  EXPECT_EQ(ring.count, 20);
  VelocityTracker empty;
  empty.add_moved(1, 1);
  EXPECT_EQ(empty.count, 0);
  empty.add(1, 1);
  // The position is still 1, so add_moved records nothing, just as it recorded nothing in the
  // empty tracker above.
  empty.add_moved(2, 1);
  EXPECT_EQ(empty.count, 1);
  double a[] = {1, 2, 3, 4, 5, 6}, b[] = {1, 1, 1, 1, 1, 2};
  EXPECT_EQ(dot_product(a, 0, b, 0, 0), 0);
  EXPECT_EQ(dot_product(a, 1, b, 1, 5), 2 + 3 + 4 + 5 + 6 * 2);
}

}  // namespace
}  // namespace ulra
