// Small press targets, press and hold, drag start and double press.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "input_support.h"
#include "view/node_state.h"

namespace ulra {
namespace {

using test::box;

// grow_small_target answers the squared distance from the point to the ungrown box. A side of 20
// grown to 44 gains 12 at each end, 88 to 132, so a point at 130 is 10 off and gives 100, and one
// at 88 is 12 off and gives 144. The right edge itself is outside. A box already 44 by 44, or one
// with no width, gives no answer.
TEST(SmallTargets, GrowAboutTheCentreInsideTheBounds) {
  const BoundsBox any{-1e9, -1e9, 1e9, 1e9};
  struct Case {
    const char* name;
    double l, t, r, b;
    BoundsBox own;
    double x, y;
    std::optional<double> answer;
  } cases[] = {
      {"inside the grown box, 10 right", 100, 100, 120, 120, any, 130, 110, 100.0},
      {"on the box itself", 100, 100, 120, 120, any, 105, 105, 0.0},
      {"on the grown right edge", 100, 100, 120, 120, any, 132, 110, std::nullopt},
      {"just inside the grown left edge", 100, 100, 120, 120, any, 88, 110, 144.0},
      {"outside the grown box", 100, 100, 120, 120, any, 140, 110, std::nullopt},
      // At the window's left edge the grown box starts at 0 instead of reaching past it.
      {"moved right at the edge", 0, 100, 20, 120, {0, 0, 800, 600}, 40, 110, 400.0},
      {"no room past the edge", 0, 100, 20, 120, {0, 0, 800, 600}, 44, 110, std::nullopt},
      {"wide enough", 0, 0, 44, 44, any, 50, 20, std::nullopt},
      {"zero width", 10, 10, 10, 40, any, 10, 20, std::nullopt},
  };
  for (const Case& c : cases) {
    std::optional<double> d = grow_small_target(c.l, c.t, c.r, c.b, any, c.own, 44, c.x, c.y);
    EXPECT_EQ(d.has_value(), c.answer.has_value()) << c.name;
    if (d && c.answer) {
      EXPECT_DOUBLE_EQ(*d, *c.answer) << c.name;
    }
  }
  // One side below 44 is enough to be small, here the 40.
  EXPECT_TRUE(is_small_target(0, 0, 40, 60, 44));
  EXPECT_FALSE(is_small_target(0, 0, 44, 44, 44));
  auto [lo, hi] = grow_span(100, 120, -1e9, 1e9, -1e9, 1e9, 44);
  EXPECT_DOUBLE_EQ(lo, 88);
  EXPECT_DOUBLE_EQ(hi, 132);
}

// A tree with a small hold target and a record of the drag events it gets.
struct Holds {
  // Declared before the tree, because tearing the tree down cancels a drag still running and the
  // handler then writes here.
  std::vector<DragEvent> got;
  Tree t;
  View knob;
  Holds() {
    // A tolerance of 36 grows the 20-point knob by 8 at each end, to 92 and 128. The hold set
    // below waits 400 ms and allows a slop of 10.
    t.touch_tolerance_signal.set(36.0);
    knob = box(t.root_view(), 100, 100, 20, 20);
    knob.on_drag([this](const DragEvent& e) { got.push_back(e); });
    set_hold(knob, HoldSetting{400, 10});
    t.set_size(400, 400, 0.0);
  }
};

TEST(PressAndHold, AHoldBesideASmallTargetStartsItsDragAfterTheDelay) {
  Holds h;
  // 5 units right of the knob, inside its grown box (92 to 128).
  ASSERT_EQ(hold_target_id_at(h.t, 125, 110), std::optional<NodeId>(h.knob.id()));
  EXPECT_FALSE(hold_target_id_at(h.t, 128, 110).has_value());
  hold_begin(h.t, 125, 110, 0);
  // The move of 2, 2 stays within the slop, so the hold goes on and the Down comes at the moved
  // point: 127 - 100 = 27, beyond the knob's own width of 20. own_time still tells when the hold
  // began, 0, not when it fired at 400.
  hold_move(h.t, 127, 112);
  h.t.advance_clock(399);
  EXPECT_TRUE(h.got.empty());
  h.t.advance_clock(400);
  ASSERT_EQ(h.got.size(), 1u);
  const DragEvent& e = h.got[0];
  EXPECT_EQ(e.phase, DragEvent::Down);
  EXPECT_DOUBLE_EQ(e.window_x, 127);
  EXPECT_DOUBLE_EQ(e.x, 27);
  EXPECT_DOUBLE_EQ(e.own_time, 0);
  EXPECT_EQ(h.t.press_target, h.knob.id());
}

TEST(PressAndHold, MovesBeyondTheSlopCancel) {
  // A move of exactly the slop, 10, keeps the hold. At 10.1 on either axis it is dropped, and the
  // clock running past the delay starts nothing.
  struct Case {
    double dx, dy;
    bool fires;
  } cases[] = {{10, 0, true}, {0, -10, true}, {10.1, 0, false}, {0, 10.1, false}};
  for (const Case& c : cases) {
    Holds h;
    hold_begin(h.t, 110, 110, 0);
    hold_move(h.t, 110 + c.dx, 110 + c.dy);
    h.t.advance_clock(500);
    EXPECT_EQ(h.got.size(), c.fires ? 1u : 0u) << c.dx << "," << c.dy;
  }
  Holds h;
  hold_begin(h.t, 110, 110, 0);
  hold_cancel(h.t);
  h.t.advance_clock(500);
  EXPECT_TRUE(h.got.empty());
}

TEST(PressAndHold, EquallyNearTargetsGoToTheFirstVisited) {
  Tree t;
  t.touch_tolerance_signal.set(36.0);
  View a = box(t.root_view(), 100, 100, 10, 10);
  View b = box(t.root_view(), 130, 100, 10, 10);
  for (View v : {a, b}) {
    v.on_drag([](const DragEvent&) {});
    set_hold(v, HoldSetting{300, 5});
  }
  t.set_size(400, 400, 0.0);
  // At 120 both boxes are 10 away (from 110 and from 130), and the tie goes to a. At 124 the point
  // has left a's grown box, which ends at 123, so b is chosen.
  EXPECT_EQ(hold_target_id_at(t, 120, 105), std::optional<NodeId>(a.id()));
  EXPECT_EQ(hold_target_id_at(t, 124, 105), std::optional<NodeId>(b.id()));
  EXPECT_FALSE(hold_target_id_at(t, 300, 300).has_value());
}

TEST(PressAndHold, ATargetUnderABlockingDragAreaOnlyWinsInsideIt) {
  Tree t;
  t.touch_tolerance_signal.set(36.0);
  auto holds = [](View v) {
    v.on_drag([](const DragEvent&) {});
    set_hold(v, HoldSetting{300, 5});
  };
  View under = box(t.root_view(), 100, 100, 20, 20);
  holds(under);
  View cover = box(t.root_view(), 50, 50, 200, 200);
  cover.on_drag([](const DragEvent&) {});
  View inside = box(cover, 100, 100, 10, 10);  // window 150..160
  holds(inside);
  View sticking_out = box(cover, 195, 20, 10, 10);  // reaches past the cover's right edge
  holds(sticking_out);
  t.set_size(400, 400, 0.0);
  // Hit directly but lying under the cover: not chosen.
  EXPECT_FALSE(hold_target_id_at(t, 110, 110).has_value());
  EXPECT_EQ(hold_target_id_at(t, 165, 155), std::optional<NodeId>(inside.id()));
  // The target spans 245 to 255 while the cover ends at 250. Its grown box holds the point, 5 to
  // its left, but a target lying partly outside the cover is not chosen from within it.
  EXPECT_FALSE(hold_target_id_at(t, 240, 75).has_value());
}

TEST(DragStart, APlainBoxStillHitsWithinItsWindowBox) {
  Tree t;
  View b = box(t.root_view(), 10, 10, 40, 40);
  b.on_drag([](const DragEvent&) {});
  t.set_size(200, 200, 0.0);
  // The record keeps the drag version the node had at the press. It has to match the current one,
  // so a replaced handler fails the last check even at a point inside the box.
  PressRecord press{b.id(),
                    HitTarget{HitTarget::Drag, b.id()},
                    std::nullopt,
                    t.node(b.slot).cold_read().drag_version,
                    0,
                    0,
                    20,
                    20};
  struct Case {
    double x, y;
    bool hits;
  } cases[] = {{10, 10, true}, {49.9, 49.9, true}, {50, 20, false}, {9, 20, false}};
  for (const Case& c : cases) EXPECT_EQ(press_still_hits(t, press, c.x, c.y), c.hits) << c.x;
  // A new drag handler makes the recorded press stale.
  b.on_drag([](const DragEvent&) {});
  EXPECT_FALSE(press_still_hits(t, press, 20, 20));
}

TEST(DragStart, UnforcedStartSendsStartAndMoveInTheNodesUnits) {
  std::vector<DragEvent> got;  // before the tree: its teardown cancels the press
  Tree t;
  View b = box(t.root_view(), 10, 10, 40, 40);
  b.on_drag([&](const DragEvent& e) { got.push_back(e); });
  t.set_size(200, 200, 0.0);
  std::vector<double> hooked;
  set_drag_start_hook(t, [&](const HitTarget&, double x, double, double, std::optional<Point>) {
    hooked.push_back(x);
  });
  PressRecord press{b.id(),
                    HitTarget{HitTarget::Drag, b.id()},
                    std::nullopt,
                    t.node(b.slot).cold_read().drag_version,
                    0,
                    5,
                    20,
                    20};
  // Unforced and with a start point, the drag sends two events: a Down at the start (20 - 10 = 10)
  // and a Move to the current point (30 - 10 = 20). own_x and own_time stay with the start of the
  // press, 10 and 5, while the hook gets the current x, 30.
  begin_drag(t, press, Point{20, 20}, 30, 25, 12, false);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].phase, DragEvent::Down);
  EXPECT_DOUBLE_EQ(got[0].x, 10);
  EXPECT_EQ(got[1].phase, DragEvent::Move);
  EXPECT_DOUBLE_EQ(got[1].x, 20);
  EXPECT_DOUBLE_EQ(got[1].own_x, 10);
  EXPECT_DOUBLE_EQ(got[1].own_time, 5);
  EXPECT_EQ(hooked, (std::vector<double>{30}));
  // A drag start while a press runs is ignored.
  begin_drag(t, press, std::nullopt, 30, 25, 13, true);
  EXPECT_EQ(got.size(), 2u);
}

TEST(DragStart, AScaleNotAboveZeroCountsAsOne) {
  for (double scale : {0.0, -2.0}) {
    std::vector<DragEvent> got;
    Tree t;
    View b = box(t.root_view(), 10, 10, 40, 40);
    b.on_drag([&](const DragEvent& e) { got.push_back(e); });
    // Turning window points into the node's units by dividing by a scale of 0 would give infinity
    // or NaN. The forced start without a start point sends the Down alone, so one event is
    // expected.
    t.node(b.slot).paint.scale = scale;
    t.node(b.slot).laid_scale = scale;
    t.set_size(200, 200, 0.0);
    PressRecord press{b.id(),
                      HitTarget{HitTarget::Drag, b.id()},
                      std::nullopt,
                      t.node(b.slot).cold_read().drag_version,
                      0,
                      0,
                      20,
                      20};
    begin_drag(t, press, std::nullopt, 20, 20, 1, true);
    ASSERT_EQ(got.size(), 1u) << scale;
    EXPECT_TRUE(std::isfinite(got[0].x)) << scale;
    EXPECT_TRUE(std::isfinite(got[0].y)) << scale;
  }
}

TEST(DoublePress, PairsFollowTheHooksIntervalAndSlop) {
  struct Case {
    const char* name;
    double interval, slop;
    double gap, dx;
    bool second;
  } cases[] = {
      {"mouse, 450 ms", 500, 4, 450, 0, true},
      {"touch, 450 ms", 300, 40, 450, 0, false},
      {"touch, 250 ms 30 apart", 300, 40, 250, 30, true},
      {"mouse, 5 apart", 500, 4, 100, 5, false},
  };
  for (const Case& c : cases) {
    Tree t;
    View b = box(t.root_view(), 0, 0, 100, 100);
    set_double_press_hook(t, [&](NodeId, double, double) {
      return std::pair<double, double>{c.interval, c.slop};
    });
    EXPECT_FALSE(second_press(t, b.id(), 1000, 10, 10)) << c.name;
    // Time and distance both have to fit: a gap of 450 ms pairs within 500 but not within 300, and
    // 30 points pair under a slop of 40 while 5 do not under 4.
    EXPECT_EQ(second_press(t, b.id(), 1000 + c.gap, 10 + c.dx, 10), c.second) << c.name;
  }
  // A third press after a completed pair starts a new pair; another node never pairs.
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10);
  View b = box(t.root_view(), 20, 0, 10, 10);
  // The presses at 0 and 100 use each other up, so the one at 200 counts as a first press. The one
  // at 250 follows by 50 ms but lands on b, so it does not pair.
  EXPECT_FALSE(second_press(t, a.id(), 0, 1, 1));
  EXPECT_TRUE(second_press(t, a.id(), 100, 1, 1));
  EXPECT_FALSE(second_press(t, a.id(), 200, 1, 1));
  EXPECT_FALSE(second_press(t, b.id(), 250, 1, 1));
  // One record: a press and an activation pair with each other, under the press hook.
  Tree u;
  View c = box(u.root_view(), 0, 0, 10, 10);
  set_double_press_hook(u, [](NodeId, double, double) {
    return std::pair<double, double>{300, 40};
  });
  EXPECT_FALSE(second_press(u, c.id(), 0, 1, 1));
  // 250 ms after the press and 29 points off, the activation completes a pair and answers 1. The
  // next, at 260, starts over with 0, and the press at 400, 140 ms later, completes that pair.
  EXPECT_EQ(u.activation_kind(c.id(), 250, 30, 1), 1);
  EXPECT_EQ(u.activation_kind(c.id(), 260, 30, 1), 0);
  EXPECT_TRUE(second_press(u, c.id(), 400, 30, 1));
}

}  // namespace
}  // namespace ulra
