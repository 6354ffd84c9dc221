// Shared keyed nodes: the side record and its registry, let-go capture and the settle pass,
// pair handovers run along their curve, box watches, and the rectangle and paint at a moment.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "view/binding.h"
#include "view/shared.h"

namespace ulra {
namespace {

SharedWay linear_way(double duration) {
  return std::make_shared<const std::function<SharedTiming(double)>>([duration](double) {
    return SharedTiming{duration, [duration](double t) { return t / duration; }};
  });
}

// Two lists side by side: A on the left, B on the right, rows of 20.
struct Lists {
  Tree t;
  View a, b;
  Lists() {
    t.set_size(400, 300, 0.0);
    View row = t.root_view().child(nullptr);
    LayoutStyle& rs = t.node(row.slot).layout.style;
    rs.direction = 1;
    a = row.child(nullptr);
    b = row.child(nullptr);
    for (View l : {a, b}) {
      LayoutStyle& st = t.node(l.slot).layout.style;
      set_width(st, points(100));
      set_padding_top(st, points(10));
      t.mark_layout(l.slot);
    }
    set_padding_left(t.node(b.slot).layout.style, points(50));
  }
  View card(View parent, double height = 20) {
    View r = parent.child(nullptr);
    set_height(t.node(r.slot).layout.style, points(height));
    t.mark_layout(r.slot);
    return r;
  }
  void frame_at(double at) {
    t.advance_clock(at);
    t.lay_out(at, 1);
  }
};

TEST(SharedHandover, AKeyedCardMovingBetweenListsFliesAlongItsCurveAndEndsInPlace) {
  Lists l;
  l.card(l.a);
  View old = l.card(l.a, 30);
  set_shared_key(old, "card-7");
  l.frame_at(16);
  Rect from = old.window_box();
  ASSERT_EQ(from, (Rect{0, 30, 100, 30}));
  View made;
  l.t.run_event(100, [&] {
    l.a.remove_child(old);
    l.card(l.b);
    made = l.card(l.b, 40);
    set_shared_key(made, "card-7");
    set_shared_way(made, linear_way(200));
  });
  // Kept alive out of the tree as the partner until the flight ends.
  ASSERT_TRUE(l.t.is_live(old.id()));
  EXPECT_EQ(l.t.node(old.slot).parent, -1);
  HandoverState* s = handover_state(l.t, made.slot);
  ASSERT_NE(s, nullptr);
  Rect to = made.window_box();
  ASSERT_EQ(to, (Rect{150, 30, 50, 40}));
  EXPECT_EQ(handover_rect(l.t, *s), from);
  struct Step {
    double at, p;
  } steps[] = {{150, 0.25}, {200, 0.5}, {250, 0.75}};
  for (const Step& st : steps) {
    l.frame_at(st.at);
    s = handover_state(l.t, made.slot);
    ASSERT_NE(s, nullptr) << st.at;
    Rect r = handover_rect(l.t, *s);
    EXPECT_NEAR(r.x, from.x + (to.x - from.x) * st.p, 1e-9) << st.at;
    EXPECT_NEAR(r.y, from.y + (to.y - from.y) * st.p, 1e-9) << st.at;
    EXPECT_NEAR(r.width, from.width + (to.width - from.width) * st.p, 1e-9) << st.at;
    EXPECT_NEAR(r.height, from.height + (to.height - from.height) * st.p, 1e-9) << st.at;
    // Painted at the moment's rectangle, the made node fading in over the first half.
    HandoverLook look = handover_paint(l.t, made.slot, *s);
    EXPECT_NEAR(look.width * (r.width / to.width), r.width, 1e-9);
    EXPECT_NEAR(s->alpha, std::min(1.0, 2 * st.p), 1e-9) << st.at;
    HandoverState* p = handover_state(l.t, old.slot);
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->alpha, std::min(1.0, 2 * (1 - st.p)), 1e-9) << st.at;
  }
  l.frame_at(320);
  EXPECT_EQ(handover_state(l.t, made.slot), nullptr);
  EXPECT_FALSE(l.t.is_live(old.id()));
  EXPECT_EQ(made.window_box(), to);
  EXPECT_EQ(l.t.active_handovers, 0);
}

TEST(SharedSettle, KeysLetGoOrMadeTwiceAreReportedAndNotHandedOver) {
  Lists l;
  View one = l.card(l.a), two = l.card(l.a);
  set_shared_key(one, "twice");
  set_shared_key(two, "twice");
  l.frame_at(16);
  std::vector<std::string> said;
  set_rule_hook([&](const std::string& m) { said.push_back(m); });
  View made;
  l.t.run_event(50, [&] {
    l.a.remove_child(one);
    l.a.remove_child(two);
    made = l.card(l.b);
    set_shared_key(made, "twice");
    set_shared_way(made, linear_way(200));
  });
  set_rule_hook(nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "shared: twice let go of or made more than once in one change");
  EXPECT_EQ(handover_state(l.t, made.slot), nullptr);
  // The detached roots still go at the end of the pass.
  EXPECT_FALSE(l.t.is_live(one.id()));
  EXPECT_FALSE(l.t.is_live(two.id()));
}

TEST(SharedSettle, AMadeNodeThatTakesNothingOverLeavesTheLetGoRootToBeRemoved) {
  Lists l;
  View gone = l.card(l.a);
  set_shared_key(gone, "g");
  l.frame_at(16);
  View m;
  l.t.run_event(50, [&] {
    l.a.remove_child(gone);
    m = l.card(l.b);
    set_shared_key(m, "g");
    set_shared_way(m, linear_way(200));
    set_shared_no_takeover(m, true);
  });
  EXPECT_FALSE(l.t.is_live(gone.id()));  // detached, unpaired: removed by the pass
  EXPECT_EQ(handover_state(l.t, m.slot), nullptr);
  EXPECT_EQ(l.t.settle_pending, 0);
}

TEST(SharedSettle, WithNothingLetGoThePassVisitsNothing) {
  Lists l;
  std::vector<View> cards;
  for (int i = 0; i < 10; ++i) cards.push_back(set_shared_key(l.card(l.a), std::to_string(i)));
  l.frame_at(16);
  SettleCounts before = settle_counts();
  for (int i = 0; i < 100; ++i) {
    l.t.run_event(20 + i, [&] { l.card(l.b); });
    l.frame_at(20 + i);
  }
  EXPECT_EQ(settle_counts().passes, before.passes);
  EXPECT_EQ(settle_counts().visits, before.visits);
}

TEST(SharedSettle, DeadMadeEntriesArePrunedWhileNothingIsLetGo) {
  Lists l;
  for (int round = 0; round < 20; ++round) {
    std::vector<View> made;
    l.t.run_event(10 + round, [&] {
      for (int i = 0; i < 50; ++i)
        made.push_back(set_shared_key(l.card(l.a), "k" + std::to_string(round * 50 + i)));
    });
    // Removed outside a change: nothing is captured, the made list only loses its dead.
    for (View v : made) v.remove();
  }
  l.t.run_event(100, [&] {});
  l.frame_at(100);
  ASSERT_NE(find_shared_state(l.t), nullptr);
  EXPECT_LE(find_shared_state(l.t)->made_shared.size(), 64u);
  EXPECT_EQ(l.t.shared_node_count, 0);
}

TEST(SharedRegistry, TreesGetTheirOwnRecordsAndATornDownTreeFreesItsRecord) {
  auto one = std::make_unique<Tree>();
  auto two = std::make_unique<Tree>();
  size_t base = shared_registry_size();
  SharedState& a = shared_state(*one);
  SharedState& b = shared_state(*two);
  EXPECT_NE(&a, &b);
  EXPECT_EQ(&shared_state(*one), &a);
  EXPECT_EQ(a.tree, one.get());
  EXPECT_EQ(shared_registry_size(), base + 2);
  std::weak_ptr<SharedState> weak = one->shared_side;
  View v = set_shared_key(one->root_view().child(nullptr), "x");
  EXPECT_TRUE(shared_in_use(*one));
  (void)v;
  one.reset();
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(shared_registry_size(), base + 1);
  EXPECT_EQ(&shared_state(*two), &b);
  // A tree with no keyed node and no record makes none when asked whether it is in use.
  Tree three;
  EXPECT_FALSE(shared_in_use(three));
  EXPECT_EQ(three.shared_side, nullptr);
}

TEST(SharedFractions, StaggerAndHoldOfOneOrMoreStayBelowOne) {
  for (double f : {-1.0, 0.0, 0.3, 0.999, 1.0, 5.0, std::nan("")}) {
    double c = clamp_fraction(f);
    EXPECT_GE(c, 0) << f;
    EXPECT_LT(c, 1) << f;
  }
  Lists l;
  View v = l.card(l.a);
  l.frame_at(16);
  SharedHandover h;
  h.node = v.id();
  h.stagger = 1.0;
  h.duration = 100;
  h.curve = [](double t) { return t / 100; };
  HandoverState st;
  st.slot = v.slot;
  st.stagger = 1.0;
  st.paint.hold = 1.0;
  l.t.node(v.slot).shared_handover = std::make_shared<HandoverState>(st);
  for (double at : {0.0, 50.0, 99.0, 100.0}) {
    step_handover(l.t, h, at);
    HandoverState* s = handover_state(l.t, v.slot);
    EXPECT_TRUE(std::isfinite(s->remaining) && std::isfinite(s->remaining_lag)) << at;
    EXPECT_TRUE(std::isfinite(outgoing_fade(*s))) << at;
  }
  l.t.node(v.slot).shared_handover = nullptr;
}

TEST(SharedRect, EndsStaggerAndNeverBelowZero) {
  Lists l;
  View v = l.card(l.a, 40);
  l.frame_at(16);
  Rect own = placed_box(l.t, v.slot);
  HandoverState s;
  s.slot = v.slot;
  s.delta = Rect{30, -10, 20, 10};
  struct Case {
    double l, m, stagger;
    Rect want;
  } cases[] = {
      {1, 1, 0, Rect{own.x + 30, own.y - 10, own.width + 20, own.height + 10}},
      {0, 0, 0, own},
      // Both sides change by more than 1: the width follows the lagging curve.
      {0.5, 1, 0.2, Rect{own.x + 15, own.y - 10, own.width + 20, own.height + 10}},
  };
  for (const Case& c : cases) {
    s.remaining = c.l;
    s.remaining_lag = c.m;
    s.stagger = c.stagger;
    EXPECT_EQ(handover_rect(l.t, s), c.want) << c.l << " " << c.m;
  }
  // Width changing, height not: the width follows the leading curve.
  s.delta = Rect{0, 0, 20, 0.5};
  s.remaining = 0.5;
  s.remaining_lag = 1;
  EXPECT_DOUBLE_EQ(handover_rect(l.t, s).width, own.width + 10);
  s.delta = Rect{0, 0, -1000, -1000};
  s.remaining = s.remaining_lag = 1;
  EXPECT_EQ(handover_rect(l.t, s).width, 0);
  EXPECT_EQ(handover_rect(l.t, s).height, 0);
}

TEST(SharedPaint, BlendFromTransparentKeepsTheHue) {
  for (double t : {0.25, 0.5, 0.75}) {
    uint32_t c = blend_colour_at(0x00000000u, 0xff0000ffu, t);
    EXPECT_EQ(c & 0xffffff00u, 0xff000000u) << t;
    EXPECT_EQ(c & 0xff, static_cast<uint32_t>(std::floor(t * 255 + 0.5))) << t;
  }
  EXPECT_EQ(blend_colour_at(0x112233ffu, 0x445566ffu, 0), 0x112233ffu);
  EXPECT_EQ(blend_colour_at(0x112233ffu, 0x445566ffu, 1), 0x445566ffu);
  // Channels mix as squares: opaque red to opaque green halfway is 180 and 180.
  EXPECT_EQ(blend_colour_at(0xff0000ffu, 0x00ff00ffu, 0.5), 0xb4b400ffu);
  for (double t : {0.0, 0.3, 0.7, 1.0})
    EXPECT_EQ(blend_colour_at(0x336699ffu, 0x336699ffu, t), 0x336699ffu);
}

TEST(SharedBoxWatch, AWatchedBoxThatJumpsMovesFromWhereItWas) {
  Lists l;
  View top = l.card(l.a);
  View v = l.card(l.a, 30);
  l.frame_at(16);
  Rect was = v.window_box();
  l.t.run_event(40, [&] {
    watch_box(v, linear_way(100));
    top.remove();
  });
  l.frame_at(40);
  l.t.run_after_frame();
  HandoverState* s = handover_state(l.t, v.slot);
  ASSERT_NE(s, nullptr);
  Rect now = v.window_box();
  ASSERT_NE(now, was);
  EXPECT_EQ(handover_rect(l.t, *s), was);
  l.frame_at(90);
  s = handover_state(l.t, v.slot);
  ASSERT_NE(s, nullptr);
  EXPECT_NEAR(handover_rect(l.t, *s).y, (was.y + now.y) / 2, 1e-9);
  l.frame_at(160);
  EXPECT_EQ(handover_state(l.t, v.slot), nullptr);
}

TEST(SharedPosted, PostedCallsRunWhenTheTreeIsIdle) {
  Lists l;
  View row = l.card(l.a), gone = l.card(l.a);
  std::vector<std::pair<std::string, double>> ran;
  set_row_reveal_hook(l.t, [&](const std::string& k, double d) { ran.emplace_back(k, d); });
  l.t.run_event(10, [&] {
    post_row_reveal(row, "r1", 200);
    post_row_reveal(row, "r1", 200);  // the same request once
    post_row_reveal(row, "r1", 300);  // another duration runs too, in order
    post_row_reveal(gone, "r2", 200);
    gone.remove();  // its View died: dropped
    flush_if_idle(l.t);
    EXPECT_TRUE(ran.empty());  // inside a change
  });
  std::vector<std::pair<std::string, double>> want{{"r1", 200}, {"r1", 300}};
  EXPECT_EQ(ran, want);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(SharedSettle, ALeavingKeyedNodeIsLeftToItsLeave) {
  Lists l;
  View leaving = l.card(l.a);
  set_shared_key(leaving, "lv");
  l.frame_at(16);
  l.t.run_event(50, [&] { l.a.start_leave(leaving, 300); });
  EXPECT_TRUE(l.t.is_live(leaving.id()));
}

}  // namespace
}  // namespace ulra

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace ulra {
namespace {

// One measurement, run by hand: 200 keyed cards handed over in one frame against the same
// frame with plain cards.
double handover_frame_ms(bool keyed) {
  Lists l;
  std::vector<View> cards;
  for (int i = 0; i < 200; ++i) {
    View c = l.card(l.a, 4);
    if (keyed) set_shared_key(c, "c" + std::to_string(i));
    cards.push_back(c);
  }
  l.frame_at(16);
  SharedWay way = linear_way(200);
  auto t0 = std::chrono::steady_clock::now();
  l.t.run_event(32, [&] {
    for (View c : cards) l.a.remove_child(c);
    for (int i = 0; i < 200; ++i) {
      View m = l.card(l.b, 4);
      if (keyed) {
        set_shared_key(m, "c" + std::to_string(i));
        set_shared_way(m, way);
      }
    }
  });
  l.frame_at(48);
  auto t1 = std::chrono::steady_clock::now();
  if (keyed) {
    EXPECT_EQ(l.t.active_handovers, 200);
  }
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

TEST(SharedBench, DISABLED_TwoHundredHandoversInOneFrame) {
  // Interleaved, and the fastest of each kept: on a shared machine the rest is noise.
  std::vector<double> plain, keyed;
  for (int i = 0; i < 41; ++i) {
    plain.push_back(handover_frame_ms(false));
    keyed.push_back(handover_frame_ms(true));
  }
  std::sort(plain.begin(), plain.end());
  std::sort(keyed.begin(), keyed.end());
  std::printf("plain %.3f ms, handovers %.3f ms, ratio %.2f (fastest of 41)\n", plain[0], keyed[0],
              keyed[0] / plain[0]);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(SharedRegistry, ATreeTornDownMidFlightFreesItsRecord) {
  std::weak_ptr<SharedState> weak;
  {
    auto l = std::make_unique<Lists>();
    View old = l->card(l->a);
    set_shared_key(old, "k");
    l->frame_at(16);
    View made;
    l->t.run_event(20, [&] {
      l->a.remove_child(old);
      made = set_shared_way(set_shared_key(l->card(l->b), "k"), linear_way(200));
    });
    ASSERT_NE(handover_state(l->t, made.slot), nullptr);
    weak = l->t.shared_side;
  }
  EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(SharedSettle, AKeyMadeWhileAnotherOfItLivesIsReportedAndNotPaired) {
  Lists l;
  View stays = l.card(l.a), gone = l.card(l.a);
  set_shared_key(stays, "busy");
  set_shared_key(gone, "busy");
  View other = set_shared_key(l.card(l.a), "other");
  l.frame_at(16);
  // A pass with a capture takes the made list, so the two above no longer count as made.
  l.t.run_event(30, [&] { l.a.remove_child(other); });
  std::vector<std::string> said;
  set_rule_hook([&](const std::string& m) { said.push_back(m); });
  View made;
  l.t.run_event(50, [&] {
    l.a.remove_child(gone);
    made = set_shared_way(set_shared_key(l.card(l.b), "busy"), linear_way(200));
  });
  set_rule_hook(nullptr);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0], "shared: busy made while another of it lives");
  EXPECT_EQ(handover_state(l.t, made.slot), nullptr);
  EXPECT_FALSE(l.t.is_live(gone.id()));
  EXPECT_TRUE(l.t.is_live(stays.id()));
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

SharedWay fixed_way(double duration) { return linear_way(duration); }

TEST(SharedMotion, TheStaggeredCurveWaitsForItsShareAndEndsAtOne) {
  SharedCurve c = staggered_curve(
      0.25, [](double t) { return t / 400; }, 400);
  struct Case {
    double x, want;
  } cases[] = {{0, 0}, {0.25, 0}, {0.625, 0.5}, {0.85, 0.8}, {1, 1}, {1.5, 1}};
  for (const Case& k : cases) EXPECT_NEAR(c(k.x), k.want, 1e-12) << k.x;
  // A stagger of one or more is held below one, so the curve still reaches its end.
  EXPECT_EQ(staggered_curve(
                3, [](double t) { return t; }, 100)(1),
            1);
}

TEST(SharedMotion, ABoxMotionGoesToTheNearestDriverTimedByTheMoveWay) {
  Lists l;
  View v = l.card(l.a);
  set_shared_way(v, fixed_way(100));
  set_move_way(v, fixed_way(300));
  l.frame_at(16);
  std::vector<double> runner, listener;
  set_group_runner(l.a, [&](const SharedTiming& t, bool, bool) { runner.push_back(t.duration); });
  set_box_motion_listener(l.t.root_view(),
                          [&](const SharedTiming& t) { listener.push_back(t.duration); });
  EXPECT_EQ(motion_root(l.t, v.slot), l.a.slot);
  Rect to = v.window_box();
  struct Case {
    double dx;
    size_t runs;
  } cases[] = {{0.5, 0}, {0.6, 1}, {40, 2}};
  for (const Case& k : cases) {
    start_box_motion(l.t, v.slot, Rect{to.x + k.dx, to.y, to.width, to.height}, to, 0, 16, nullptr,
                     false, false);
    EXPECT_EQ(runner.size(), k.runs) << k.dx;
  }
  EXPECT_EQ(runner.back(), 300);  // the move way, not the shared way
  EXPECT_TRUE(listener.empty());  // the nearest driver takes it
  // A node can be its own driver.
  set_box_motion_listener(v, [&](const SharedTiming& t) { listener.push_back(t.duration); });
  EXPECT_EQ(motion_root(l.t, v.slot), v.slot);
  start_box_motion(l.t, v.slot, Rect{to.x + 40, to.y, to.width, to.height}, to, 0, 16, nullptr,
                   false, false);
  EXPECT_EQ(listener.size(), 1u);
  EXPECT_EQ(runner.size(), 2u);
}

TEST(SharedMotion, ATimedGroupThatIsNotMovingNowPassesTheMotionUp) {
  Lists l;
  View v = set_move_way(l.card(l.a), fixed_way(200));
  l.frame_at(16);
  int timed = 0, above = 0;
  shared_state(l.t).timed_group_runners[l.a.slot] = [&](const SharedTiming&) { ++timed; };
  set_box_motion_listener(l.t.root_view(), [&](const SharedTiming&) { ++above; });
  l.t.node(l.a.slot).layout.style.channel.start_time = 5;  // started before now
  EXPECT_EQ(motion_root(l.t, v.slot), 0);
  Rect to = v.window_box();
  start_box_motion(l.t, v.slot, Rect{to.x, to.y + 30, to.width, to.height}, to, 0, 16, nullptr,
                   false, false);
  EXPECT_EQ(timed, 0);
  EXPECT_EQ(above, 1);
}

// A keyed card in a wrapper of list A, and the same key made in list B.
struct Pair {
  Lists l;
  View wrap, old, made;
  explicit Pair(bool wrapped) {
    View parent = l.a;
    if (wrapped) {
      wrap = l.a.child(nullptr);
      parent = wrap;
    }
    old = set_shared_key(l.card(parent, 30), "k");
    l.card(parent, 10);
    l.frame_at(16);
  }
  void move(double height, SharedWay way, View target = {}) {
    View root = wrap.tree != nullptr ? wrap : old;
    l.t.run_event(100, [&] {
      l.a.remove_child(root);
      made = set_shared_key(l.card(target.tree != nullptr ? target : l.b, height), "k");
      if (way) set_shared_way(made, way);
    });
  }
};

TEST(SharedPair, WhatHappensToTheLetGoEndOfAPair) {
  {
    // The let-go node is the let-go root: it alone becomes the partner.
    Pair p(false);
    p.move(40, fixed_way(200));
    ASSERT_NE(handover_state(p.l.t, p.made.slot), nullptr);
    EXPECT_TRUE(p.l.t.is_live(p.old.id()));
    EXPECT_EQ(p.l.t.node(p.old.slot).parent, -1);
    ASSERT_TRUE(shared_fields(p.l.t, p.old.slot));
    EXPECT_TRUE(shared_fields(p.l.t, p.old.slot)->handover_partner);
    EXPECT_FALSE(shared_fields(p.l.t, p.old.slot)->key);  // uncounted
    EXPECT_EQ(p.l.t.shared_node_count, 1);
  }
  {
    // Inside a removed wrapper: the partner is rescued, the rest of the wrapper goes.
    Pair p(true);
    p.move(40, fixed_way(200));
    EXPECT_TRUE(p.l.t.is_live(p.old.id()));
    EXPECT_FALSE(p.l.t.is_live(p.wrap.id()));
  }
  {
    // No way on the made node, or a still pair: no flight, the let-go node and its old
    // subtree go.
    Pair p(true);
    p.move(40, nullptr);
    EXPECT_EQ(handover_state(p.l.t, p.made.slot), nullptr);
    EXPECT_FALSE(p.l.t.is_live(p.old.id()));
    EXPECT_FALSE(p.l.t.is_live(p.wrap.id()));
  }
  {
    // A pair whose boxes are within 0.5 of each other: no flight either.
    Pair p(true);
    p.l.t.run_event(100, [&] {
      p.l.a.remove_child(p.wrap);
      p.made = set_shared_way(set_shared_key(p.l.card(p.l.b, 40), "k"), fixed_way(200));
      BoxWayRecord r;
      r.distance = [](const Rect&, const Rect&) { return 0.5; };
      set_box_way(p.made, r);
    });
    EXPECT_EQ(handover_state(p.l.t, p.made.slot), nullptr);
    EXPECT_FALSE(p.l.t.is_live(p.old.id()));
    EXPECT_FALSE(p.l.t.is_live(p.wrap.id()));
  }
}

TEST(SharedPair, ALeavingLetGoRootStopsItsLeaveAndIsDetached) {
  Lists l;
  View wrap = l.a.child(nullptr);
  View old = set_shared_key(l.card(wrap, 30), "k");
  View other = l.card(wrap, 10);
  l.frame_at(16);
  View made;
  l.t.run_event(100, [&] {
    l.a.start_leave(wrap, 300);
    made = set_shared_way(set_shared_key(l.card(l.b, 40), "k"), fixed_way(200));
  });
  ASSERT_NE(handover_state(l.t, made.slot), nullptr);
  EXPECT_TRUE(l.t.is_live(old.id()));
  EXPECT_EQ(l.t.node(old.slot).parent, -1);
  EXPECT_FALSE(l.t.is_live(wrap.id()));  // the rest of the leaving root went with it
  EXPECT_FALSE(l.t.is_live(other.id()));
  // Nothing of the stopped leave fires later.
  l.frame_at(500);
  EXPECT_FALSE(l.t.is_live(old.id()));  // the partner went with the flight's end
}

TEST(SharedPair, WithinOneListTheMadeNodePaintsAfterTheLaterBranch) {
  Lists l;
  View first = l.card(l.a), old = set_shared_key(l.card(l.a, 30), "k");
  [[maybe_unused]] View mid = l.card(l.a);
  View last = l.card(l.a);
  l.frame_at(16);
  LetGoEntry e;
  e.ancestors = ancestor_ids(l.t, old.slot);
  // Made after `mid`: the later of the two branches is the made one, followed by `last`.
  View made = l.a.child(nullptr);
  std::vector<int32_t>& kids = l.t.node(l.a.slot).children;
  kids.pop_back();
  kids.insert(std::find(kids.begin(), kids.end(), last.slot), made.slot);
  auto got = handover_layer_for(l.t, e.ancestors, made.slot);
  EXPECT_EQ(got, std::make_pair(l.a.slot, last.slot));
  // Later branch last: after the last child.
  kids.erase(std::find(kids.begin(), kids.end(), made.slot));
  kids.push_back(made.slot);
  EXPECT_EQ(handover_layer_for(l.t, e.ancestors, made.slot), std::make_pair(l.a.slot, -1));
  (void)first;
  // The made node took the let-go node's place under the same parent: it replaces in place.
  e.root = old.id();
  EXPECT_TRUE(replaces_in_place(l.t, e, made.slot));
  e.root = NodeId{9999, 0};  // not on its own ancestor list
  EXPECT_FALSE(replaces_in_place(l.t, e, made.slot));
}

TEST(SharedPair, PairsSharingAWayTakeThePlannedTimingAndOneLeads) {
  Lists l;
  View o1 = set_shared_key(l.card(l.a, 30), "k1"), o2 = set_shared_key(l.card(l.a, 30), "k2");
  l.frame_at(16);
  SharedWay way = fixed_way(150);
  View m1, m2;
  l.t.run_event(100, [&] {
    l.a.remove_child(o1);
    l.a.remove_child(o2);
    m1 = set_shared_way(set_shared_key(l.card(l.b, 40), "k1"), way);
    m2 = set_shared_way(set_shared_key(l.card(l.b, 40), "k2"), way);
    for (View m : {m1, m2}) {
      BoxWayRecord r;
      r.pending = true;
      set_box_way(m, r);
    }
  });
  auto h1 = handover_of(l.t, m1.slot), h2 = handover_of(l.t, m2.slot);
  ASSERT_TRUE(h1 && h2);
  EXPECT_TRUE(h1->leads);
  EXPECT_FALSE(h2->leads);
  EXPECT_EQ(h1->duration, h2->duration);
}

TEST(SharedAnchors, AnAnchorIsVisibleOnlyWhenItShowsSomething) {
  Lists l;
  View anchor = set_shared_anchor(set_shared_key(l.card(l.a, 30), "a"), true);
  View flat = set_shared_anchor(set_shared_key(l.card(l.a, 0), "f"), true);
  View far = set_shared_anchor(set_shared_key(l.card(l.a, 30), "s"), true);
  l.frame_at(16);
  EXPECT_EQ(visible_anchor(l.t, "a"), anchor.slot);
  EXPECT_EQ(visible_anchor(l.t, "f"), std::nullopt);  // no height
  // Scrolled out of its scrolling ancestor's visible band.
  SharedScrollRecord sr;
  sr.bound_slot = -1;
  sr.leading = [] { return 0.0; };
  sr.trailing = [&] { return l.t.node(l.a.slot).placed_height - 40; };  // shows the top 40
  set_scroll_record(l.a, sr);
  EXPECT_EQ(visible_anchor(l.t, "s"), std::nullopt);
  EXPECT_EQ(visible_anchor(l.t, "a"), anchor.slot);
  ASSERT_TRUE(scroll_band_above(l.t, far.slot));
  EXPECT_EQ(scroll_band_above(l.t, far.slot)->bottom, 40);
  // A record bound to the node or an ancestor of it does not clip it.
  EXPECT_TRUE(slot_in_scroll(l.t, l.a.slot, SharedScrollRecord{l.a.slot, false, {}, {}}));
  EXPECT_FALSE(slot_in_scroll(l.t, l.a.slot, SharedScrollRecord{l.b.slot, false, {}, {}}));
  (void)flat;
}

TEST(SharedAnchors, AMadeNodeWithoutPartnerFliesOutOfItsAnchor) {
  Lists l;
  View anchor = set_shared_anchor(set_shared_key(l.card(l.a, 30), "a"), true);
  set_shared_anchor(set_shared_key(l.card(l.a, 30), "b"), true);
  View x = set_shared_key(l.card(l.a, 30), "x");
  View y = set_shared_key(l.card(l.a, 30), "y");
  View o = set_shared_key(l.card(l.a, 30), "o");
  l.frame_at(16);
  // A first pass takes the nodes made so far.
  l.t.run_event(30, [&] { l.a.remove_child(o); });
  std::vector<double> told;
  View made;
  l.t.run_event(100, [&] {
    // A pair, so nothing let go is left alone; and "a" made with no partner.
    l.a.remove_child(x);
    set_shared_way(set_shared_key(l.card(l.b, 40), "x"), fixed_way(200));
    made = set_shared_way(set_shared_key(l.card(l.b, 40), "a"), fixed_way(200));
    set_on_handover(made, [&](double s, double e, std::function<double(double)> at) {
      told = {s, e, at(200)};
    });
  });
  HandoverState* s = handover_state(l.t, made.slot);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->route);
  EXPECT_TRUE(s->route->forward);
  EXPECT_EQ(handover_rect(l.t, *s), anchor.window_box());
  EXPECT_EQ(told, (std::vector<double>{100, 300, 0.5}));
  // A change that both makes and lets go of an unpartnered key starts no anchor flight.
  View made2;
  l.t.run_event(400, [&] {
    l.a.remove_child(y);
    made2 = set_shared_way(set_shared_key(l.card(l.b, 40), "b"), fixed_way(200));
  });
  EXPECT_EQ(handover_state(l.t, made2.slot), nullptr);
}

TEST(SharedLook, BlendPaintCornersAndClip) {
  Lists l;
  View v = l.card(l.a, 30);
  PaintRecord& p = l.t.node(v.slot).paint;
  p.ground = 0x00ff00ffu;
  p.edge = Edge{1, 0x0000ffffu};
  p.radius = 4;
  l.frame_at(16);
  // Without a handover, the own look at a scale.
  HandoverPaint own = shared_blend_paint(l.t, v.slot, 2);
  EXPECT_EQ(own.line, (Edge{2, 0x0000ffffu}));
  EXPECT_EQ(own.radii, (std::array<double, 4>{8, 8, 8, 8}));
  EXPECT_EQ(own.ground, 0x00ff00ffu);
  auto st = std::make_shared<HandoverState>();
  st->slot = v.slot;
  st->layer = layer_root(l.t, v.slot);
  st->paint.ground = 0xff0000ffu;
  st->paint.hold = 0.5;
  l.t.node(v.slot).shared_handover = st;
  struct Case {
    double remaining;
    uint32_t ground;
  } holds[] = {{1, 0xff0000ffu}, {0.6, 0xff0000ffu}, {0.5, 0xff0000ffu}, {0, 0x00ff00ffu}};
  for (const Case& k : holds) {
    st->remaining = k.remaining;
    EXPECT_EQ(shared_blend_paint(l.t, v.slot, 1).ground, k.ground) << k.remaining;
  }
  // No route, hook value or scope: painted unclipped with its own radii.
  EXPECT_EQ(shared_clip(l.t, v.id()), std::nullopt);
  EXPECT_EQ(shared_corner_radii(l.t, v.id()), std::nullopt);
  // Swapping with an overhang on top only: the two top corners go square.
  st->swaps = true;
  st->overhang = Overhang{0, 3, 0, 0};
  st->remaining = 0;
  EXPECT_EQ(shared_corner_radii(l.t, v.id()), (std::array<double, 4>{0, 0, 4, 4}));
  Rect f = handover_rect(l.t, *st);
  EXPECT_EQ(shared_clip(l.t, v.id()), (BoundsBox{f.x, f.y - 3, f.x + f.width, f.y + f.height}));
  // A route opens its clip from its own box to the layer's, never past the flying box.
  st->swaps = false;
  st->overhang = Overhang{};
  st->delta = Rect{-50, 0, 200, 100};
  st->route = std::make_shared<HandoverRoute>();
  st->route->forward = true;
  st->route->clip_box = BoundsBox{10, 40, 60, 50};
  Rect layer = placed_box(l.t, st->layer);
  for (double rem : {1.0, 0.0}) {
    st->remaining = st->remaining_lag = rem;
    Rect fly = handover_rect(l.t, *st);
    BoundsBox lb{layer.x, layer.y, layer.x + layer.width, layer.y + layer.height};
    BoundsBox want = rem == 1 ? BoundsBox{10, 40, 60, std::min(50.0, lb.bottom)} : lb;
    want = BoundsBox{std::max(want.left, fly.x), std::max(want.top, fly.y),
                     std::min(want.right, fly.x + fly.width),
                     std::min(want.bottom, fly.y + fly.height)};
    EXPECT_EQ(shared_clip(l.t, v.id()), want) << rem;
  }
  l.t.node(v.slot).shared_handover = nullptr;
}

TEST(SharedPlacement, OverhangFadeAndTransform) {
  Lists l;
  View v = l.card(l.a, 30);
  View inside = l.card(v, 10);
  l.frame_at(16);
  EXPECT_EQ(paint_overhang(l.t, v.slot), Overhang{});
  l.t.node(inside.slot).paint.offset_x = -10;
  l.t.node(inside.slot).paint.offset_y = 25;  // 5 below the bottom
  l.t.mark_placing(inside.slot);
  l.frame_at(20);
  EXPECT_EQ(paint_overhang(l.t, v.slot), (Overhang{10, 0, 0, 5}));
  l.t.node(v.slot).paint.clips = true;
  EXPECT_EQ(paint_overhang(l.t, v.slot), Overhang{});
  l.t.node(v.slot).paint.clips = false;
  auto st = std::make_shared<HandoverState>();
  st->slot = v.slot;
  st->delta = Rect{0, 0, 100, 0};  // starts twice as wide
  st->outgoing = true;
  st->fade = 0.25;
  st->alpha = 0.5;
  l.t.node(v.slot).shared_handover = st;
  SharedTransform t = shared_transform(l.t, l.t.node(v.slot), *st);
  EXPECT_EQ(t.scale, 2);
  EXPECT_EQ(t.alpha, 0.5);
  EXPECT_EQ(shared_fade(l.t, v.slot), 1);  // cross-fading: no fade passed down
  st->swaps = true;
  EXPECT_EQ(shared_transform(l.t, l.t.node(v.slot), *st).scale, 1);  // swapping keeps its size
  EXPECT_EQ(shared_fade(l.t, v.slot), 0.25);
  l.t.node(v.slot).shared_handover = nullptr;
}

TEST(SharedWatch, AClearWatchStartsFromATransparentLook) {
  Lists l;
  View top = l.card(l.a);
  View v = l.card(l.a, 30);
  PaintRecord& p = l.t.node(v.slot).paint;
  p.ground = 0x123456ffu;
  p.edge = Edge{2, 0x654321ffu};
  set_move_way(v, fixed_way(100));
  l.frame_at(16);
  Rect was = v.window_box();
  l.t.run_event(40, [&] {
    BoxWatch w;
    w.node = v.id();
    w.from_box = [was](const Rect&) -> std::optional<Rect> { return was; };
    w.from_clear = true;
    w.moves = true;
    watch_box(l.t, w);
    top.remove();
  });
  HandoverState* s = handover_state(l.t, v.slot);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->paint.ground, 0x12345600u);
  EXPECT_EQ(s->paint.line, (Edge{0, 0x65432100u}));
  EXPECT_EQ(handover_rect(l.t, *s), was);
}

TEST(SharedVersions, AVersionFollowsItsNodeAndNotAnOlderOne) {
  Lists l;
  View v = l.card(l.a);
  EXPECT_EQ(handover_version(v), 0);
  bump_handover_version(l.t, v.slot);
  EXPECT_EQ(handover_version(v), 1);
  note_pick_node(l.t, v.slot);
  EXPECT_EQ(shared_state(l.t).pick_nodes.at(v.slot), v.generation);
  int32_t slot = v.slot;
  v.remove();
  EXPECT_EQ(shared_state(l.t).pick_nodes.count(slot), 0u);
  View again = l.card(l.a);
  ASSERT_EQ(again.slot, slot);  // the slot is reused for a new node
  Signal<int32_t> old = shared_state(l.t).versions.at(slot).second;
  bump_handover_version(l.t, slot);
  EXPECT_EQ(old.untracked(), 1);  // the old generation's signal is left as it was
}

TEST(SharedHostStep, HandoversThatStartTogetherWithOneLeaderEndTogether) {
  Lists l;
  View c1 = l.card(l.a), c2 = l.card(l.a), c3 = l.card(l.a);
  l.frame_at(16);
  shared_state(l.t).island_nodes = 1;  // single handovers wait for the host step
  // The way times by distance, so the two would end apart without a leader.
  SharedWay way = std::make_shared<const std::function<SharedTiming(double)>>([](double d) {
    return SharedTiming{d * 10, [d](double t) { return t / (d * 10); }};
  });
  for (View c : {c1, c2, c3}) set_shared_way(c, way);
  Rect b1 = c1.window_box(), b2 = c2.window_box();
  l.t.run_event(50, [&] {
    HandoverOptions o;
    o.from_box = [b1](const Rect&) -> std::optional<Rect> {
      return Rect{b1.x, b1.y + 20, b1.width, b1.height};
    };
    o.leads = true;
    ASSERT_TRUE(start_handover(l.t, c1.id(), *o.from_box(b1), HandoverPaint{}, o));
    o.leads = false;
    o.from_box = [b2](const Rect&) -> std::optional<Rect> {
      return Rect{b2.x, b2.y + 5, b2.width, b2.height};
    };
    ASSERT_TRUE(start_handover(l.t, c2.id(), *o.from_box(b2), HandoverPaint{}, o));
    // A third that is still: it ends in the host step.
    o.from_box = [](const Rect& cur) -> std::optional<Rect> { return cur; };
    ASSERT_TRUE(start_handover(l.t, c3.id(), Rect{0, 0, 1, 1}, HandoverPaint{}, o));
  });
  auto h1 = handover_of(l.t, c1.slot), h2 = handover_of(l.t, c2.slot);
  ASSERT_TRUE(h1 && h2);
  EXPECT_TRUE(h1->waiting && h2->waiting);
  // The move pass gives the second the leader's timing: both end at 50 + 200.
  l.t.start_shared_handovers(1);
  EXPECT_FALSE(h1->waiting);
  EXPECT_EQ(h1->duration, 200);
  EXPECT_EQ(h2->duration, 200);
  EXPECT_EQ(shared_state(l.t).handovers.size(), 2u);  // the still one ended
}

TEST(SharedHostStep, AWaitingHandoverTooOldIsNotStarted) {
  Lists l;
  View c = set_shared_way(l.card(l.a), fixed_way(300));
  l.frame_at(16);
  shared_state(l.t).island_nodes = 1;
  Rect b = c.window_box();
  l.t.run_event(20, [&] {
    HandoverOptions o;
    o.from_box = [b](const Rect&) -> std::optional<Rect> {
      return Rect{b.x + 30, b.y, b.width, b.height};
    };
    ASSERT_TRUE(start_handover(l.t, c.id(), b, HandoverPaint{}, o));
  });
  l.t.advance_clock(120);
  l.t.start_shared_handovers(1);
  ASSERT_TRUE(handover_of(l.t, c.slot));
  EXPECT_TRUE(handover_of(l.t, c.slot)->waiting);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(SharedStep, SwapEndsChangeAtHalfWayAndCrossFadesStayOpaque) {
  struct Case {
    bool swaps;
    double at;  // progress
    double moving, partner, fade;
  } cases[] = {
      {true, 0.49, 0, 1, 0.51}, {true, 0.5, 1, 0, 0.5},   {false, 0.5, 1, 1, 1},
      {false, 0.25, 0.5, 1, 1}, {false, 0.75, 1, 0.5, 1},
  };
  for (const Case& k : cases) {
    Lists l;
    View old = set_shared_key(l.card(l.a, 30), "k");
    View child = l.card(old, 10);
    l.frame_at(16);
    View made;
    l.t.run_event(100, [&] {
      l.a.remove_child(old);
      made = set_shared_way(set_shared_key(l.card(l.b, 40), "k"), fixed_way(200));
      BoxWayRecord r;
      r.swaps = k.swaps;
      set_box_way(made, r);
    });
    auto h = handover_of(l.t, made.slot);
    ASSERT_TRUE(h);
    step_handover(l.t, *h, 100 + 200 * k.at);
    HandoverState* m = handover_state(l.t, made.slot);
    HandoverState* p = handover_state(l.t, old.slot);
    ASSERT_TRUE(m && p);
    EXPECT_NEAR(m->alpha, k.moving, 1e-9) << k.swaps << " " << k.at;
    EXPECT_NEAR(p->alpha, k.partner, 1e-9) << k.swaps << " " << k.at;
    EXPECT_NEAR(p->fade, k.fade, 1e-9) << k.swaps << " " << k.at;
    // The let-go end's children fade with it only when it swaps.
    EXPECT_NEAR(shared_fade(l.t, old.slot), k.swaps ? k.fade : 1, 1e-9);
    EXPECT_TRUE(l.t.is_live(child.id()));
  }
}

TEST(SharedStart, OptionsAndWhatASecondHandoverOfTheSameNodeEnds) {
  Lists l;
  View wrap = l.a.child(nullptr);
  l.t.node(wrap.slot).transparent = true;
  View v = set_shared_way(l.card(wrap, 30), fixed_way(100));
  l.frame_at(16);
  // Within the root's child that is not transparent: that child is the layer.
  EXPECT_EQ(layer_root(l.t, v.slot), l.t.node(l.a.slot).parent);
  Rect box = v.window_box();
  Rect from{box.x + 40, box.y, box.width, box.height};
  EXPECT_FALSE(start_handover(l.t, v.id(), Rect{box.x + 0.5, box.y, box.width, box.height},
                              HandoverPaint{}));  // still: nothing is made
  HandoverOptions own;
  own.paint_parent = v.slot;  // itself: drawn under its layer instead
  l.t.run_event(20, [&] { ASSERT_TRUE(start_handover(l.t, v.id(), from, HandoverPaint{}, own)); });
  auto first = handover_of(l.t, v.slot);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->paint_parent, layer_root(l.t, v.slot));
  EXPECT_EQ(first->paint_after, -1);
  // The end timer is due at start + duration.
  EXPECT_TRUE(l.t.has_timer_at(120));
  l.t.run_event(60, [&] { ASSERT_TRUE(start_handover(l.t, v.id(), from, HandoverPaint{})); });
  EXPECT_EQ(
      std::count(shared_state(l.t).handovers.begin(), shared_state(l.t).handovers.end(), first), 0);
  auto second = handover_of(l.t, v.slot);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->start, 60);
  l.frame_at(170);
  EXPECT_EQ(handover_state(l.t, v.slot), nullptr);
  EXPECT_EQ(l.t.active_handovers, 0);
}

TEST(SharedCapture, ANodeLetGoMidFlightLeavesFromWhereItIsDrawn) {
  Lists l;
  View old = set_shared_key(l.card(l.a, 30), "k");
  l.frame_at(16);
  View made;
  l.t.run_event(100, [&] {
    l.a.remove_child(old);
    made = set_shared_way(set_shared_key(l.card(l.b, 40), "k"), fixed_way(200));
  });
  l.frame_at(200);
  Rect mid = handover_rect(l.t, *handover_state(l.t, made.slot));
  View again;
  l.t.run_event(200, [&] {
    l.b.remove_child(made);
    again = set_shared_way(set_shared_key(l.card(l.a, 30), "k"), fixed_way(200));
  });
  // Its own flight ended, taking the first partner; the new one starts at the mid box.
  EXPECT_FALSE(l.t.is_live(old.id()));
  HandoverState* s = handover_state(l.t, again.slot);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(handover_rect(l.t, *s), mid);
  EXPECT_TRUE(l.t.is_live(made.id()));  // now the partner
}

TEST(SharedWatch, TwoWatchesOnOneMoveWayShareTheFirstOnesTiming) {
  Lists l;
  View top = l.card(l.a, 40);
  View v1 = l.card(l.a, 20), v2 = l.card(l.a, 20);
  // Timed by distance: the first moves 40, the second would take its own 40 too, so the
  // first's from box is pushed further to tell them apart.
  SharedWay way = std::make_shared<const std::function<SharedTiming(double)>>([](double d) {
    return SharedTiming{d * 5, [d](double t) { return t / (d * 5); }};
  });
  set_move_way(v1, way);
  set_move_way(v2, way);
  std::vector<double> got;
  set_box_motion_listener(l.a, [&](const SharedTiming& t) { got.push_back(t.duration); });
  l.frame_at(16);
  Rect w1 = v1.window_box(), w2 = v2.window_box();
  l.t.run_event(40, [&] {
    for (auto [v, w, extra] : {std::tuple{v1, w1, 20.0}, std::tuple{v2, w2, 0.0}}) {
      BoxWatch b;
      b.node = v.id();
      b.from_box = [w, extra](const Rect&) -> std::optional<Rect> {
        return Rect{w.x, w.y + extra, w.width, w.height};
      };
      b.moves = true;
      watch_box(l.t, b);
    }
    top.remove();
  });
  // One motion, the leader's: distance 60 for the first.
  EXPECT_EQ(got, (std::vector<double>{300}));
  auto h1 = handover_of(l.t, v1.slot), h2 = handover_of(l.t, v2.slot);
  ASSERT_TRUE(h1 && h2);
  EXPECT_TRUE(h1->leads);
  EXPECT_EQ(h1->duration, 300);
  EXPECT_EQ(h2->duration, 300);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A flying parent with a filling child and a rider in its right half.
TEST(SharedPlacement, ChildrenOfAFlyingParentFollowItsRectangle) {
  Lists l;
  View v = l.card(l.a, 40);
  View fill = l.card(v, 40);
  set_width(l.t.node(fill.slot).layout.style, points(100));
  View rider = l.card(v, 10);
  set_width(l.t.node(rider.slot).layout.style, points(20));
  l.t.node(v.slot).layout.style.direction = 1;
  l.t.node(v.slot).layout.style.justify = 3;  // children to the right end
  set_rides_handover(rider, true);
  l.frame_at(16);
  auto st = std::make_shared<HandoverState>();
  st->slot = v.slot;
  st->delta = Rect{0, 0, 100, 40};  // flies from twice the size
  st->remaining = st->remaining_lag = 1;
  l.t.node(v.slot).shared_handover = st;
  // A child exactly covering it covers the flying rectangle, at the drawn scale.
  l.t.node(fill.slot).layout.x = 0;
  auto size = filling_child_size(l.t, fill.slot);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, std::make_pair(100.0, 40.0));
  l.t.node(fill.slot).layout.x = 0.5;  // off by half a unit: no longer filling
  EXPECT_FALSE(filling_child_size(l.t, fill.slot));
  l.t.node(fill.slot).layout.x = 0;
  // The rider keeps its distance to the right edge, unscaled, and is hidden until halfway.
  l.t.renumber_due = true;
  l.t.full_renumber = true;
  l.t.renumber();
  auto place = shared_place(l.t, rider.slot, [](int32_t) { return 1.0; });
  ASSERT_TRUE(place);
  Rect r = handover_rect(l.t, *st);
  const Node& rn = l.t.node(rider.slot);
  EXPECT_NEAR(place->x, r.x + r.width - (100 - rn.placed_x) * 0.5, 1e-9);
  EXPECT_EQ(place->alpha_factor, 0);
  st->remaining = 0.25;
  EXPECT_EQ(shared_place(l.t, rider.slot, [](int32_t) { return 1.0; })->alpha_factor, 0.5);
  l.t.node(v.slot).shared_handover = nullptr;
}

TEST(SharedRoutes, WhereARoutedNodePaintsAndTheBoxWatchContainer) {
  Lists l;
  View scope = l.a;
  set_handover_scope(scope, true);
  View v = l.card(l.a, 30);
  l.frame_at(16);
  HandoverState s;
  s.slot = v.slot;
  // No route: drawn under its paint parent.
  EXPECT_TRUE(paints_elsewhere(l.t, v.slot, s));
  s.route = std::make_shared<HandoverRoute>();
  EXPECT_FALSE(paints_elsewhere(l.t, v.slot, s));  // a route without a path stays put
  auto path = std::make_shared<SharedPath>();
  path->predicate = [](const PathRequest&, double p) { return p > 0.5; };
  path->path = [](const PathRequest& q, double p) {
    return Rect{q.from.x + (q.to.x - q.from.x) * p, 0, 10, 10};
  };
  s.route->path = path;
  s.route->row_holder = l.b.slot;
  s.remaining = 0.25;
  EXPECT_TRUE(paints_elsewhere(l.t, v.slot, s));
  s.remaining = 0.75;
  EXPECT_FALSE(paints_elsewhere(l.t, v.slot, s));
  // The path gives the rectangle.
  s.route->request.from = Rect{100, 0, 10, 10};
  s.remaining = 0.5;
  Rect own = placed_box(l.t, v.slot);
  EXPECT_EQ(handover_rect(l.t, s).x, 100 + (own.x - 100) * 0.5);
  // The box-watch container: the scope that holds the from box's centre; the root never.
  Rect inside{10, 20, 10, 10}, outside{300, 250, 10, 10};
  EXPECT_EQ(clip_container_at(l.t, v.slot, inside, false), std::make_pair(l.a.slot, -1));
  EXPECT_EQ(clip_container_at(l.t, v.slot, outside, false), std::make_pair(-1, -1));
}

TEST(SharedGroups, AGroupMemberStartedNowTakesTheMotionsTimingOnce) {
  Lists l;
  View v = set_move_way(l.card(l.a, 30), fixed_way(250));
  l.frame_at(16);
  SharedState& s = shared_state(l.t);
  Node& n = l.t.node(v.slot);
  n.transition_state = 1;
  n.layout.style.channel.start_time = 16;
  s.timed_starts[v.slot] = 16;
  s.group_members[v.slot] = l.a.slot;
  set_group_runner(l.a, [](const SharedTiming&, bool, bool) {});
  EXPECT_TRUE(moves_with_group(l.t, v.slot));  // an ancestor runs its group
  sync_group_starts(l.t, l.a.slot, 16, SharedTiming{250, [](double t) { return t / 250; }}, true,
                    false);
  ASSERT_TRUE(s.box_timings.at(v.slot));
  EXPECT_EQ(s.box_timings.at(v.slot)->duration, 250);
  EXPECT_EQ(l.t.node(v.slot).layout.style.channel.end_time, 266);
  // A later, shorter timing of the same start does not shorten it.
  sync_group_starts(l.t, l.a.slot, 16, SharedTiming{100, [](double t) { return t / 100; }}, false,
                    false);
  EXPECT_EQ(s.box_timings.at(v.slot)->duration, 250);
  // Another start time leaves it alone too.
  sync_group_starts(l.t, l.a.slot, 40, SharedTiming{500, [](double t) { return t / 500; }}, true,
                    false);
  EXPECT_EQ(s.box_timings.at(v.slot)->duration, 250);
  n.transition_state = 0;
}

TEST(SharedGroups, OnlyNodesUnderAnOutgoingSwapAreBusy) {
  Lists l;
  View v = l.card(l.a, 30), c = l.card(v, 10);
  l.frame_at(16);
  EXPECT_FALSE(shared_lists_busy(l.t, c.slot));
  shared_state(l.t).busy_slots[c.slot] = c.generation;
  auto st = std::make_shared<HandoverState>();
  st->slot = v.slot;
  st->swaps = true;
  l.t.node(v.slot).shared_handover = st;
  EXPECT_FALSE(shared_lists_busy(l.t, c.slot));  // the made end
  st->outgoing = true;
  EXPECT_TRUE(shared_lists_busy(l.t, c.slot));
  shared_state(l.t).busy_slots[c.slot] = c.generation + 1;  // registered for an older node
  EXPECT_FALSE(shared_lists_busy(l.t, c.slot));
  l.t.node(v.slot).shared_handover = nullptr;
}

TEST(SharedSettle, ASwappingLetGoNodeIsHeldForALaterPassAndPairedThere) {
  Lists l;
  View old = set_shared_key(l.card(l.a, 30), "h");
  BoxWayRecord r;
  r.swaps = true;
  set_box_way(old, r);
  View other = set_shared_key(l.card(l.a), "o"), q = set_shared_key(l.card(l.a), "q");
  l.frame_at(16);
  l.t.run_event(20, [&] { l.a.remove_child(other); });  // takes the nodes made so far
  l.t.run_event(30, [&] { l.a.remove_child(old); });
  ASSERT_EQ(shared_state(l.t).held.size(), 1u);
  EXPECT_TRUE(l.t.is_live(old.id()));  // held, not removed
  View made;
  l.t.run_event(40, [&] {
    made = set_shared_way(set_shared_key(l.card(l.b, 40), "h"), fixed_way(200));
    l.a.remove_child(q);  // any capture lets the pass run
  });
  // The held entry was taken back and paired.
  EXPECT_NE(handover_state(l.t, made.slot), nullptr);
  EXPECT_TRUE(shared_state(l.t).held.empty());
}

TEST(SharedSettle, AHeldRemovalIsRemovedByTheNextLayout) {
  Lists l;
  View old = set_shared_key(l.card(l.a, 30), "h");
  BoxWayRecord r;
  r.swaps = true;
  set_box_way(old, r);
  View other = set_shared_key(l.card(l.a), "o");
  l.frame_at(16);
  l.t.run_event(20, [&] { l.a.remove_child(other); });
  l.t.run_event(30, [&] { l.a.remove_child(old); });
  EXPECT_TRUE(l.t.is_live(old.id()));
  l.frame_at(50);
  EXPECT_FALSE(l.t.is_live(old.id()));
}

TEST(SharedAnchors, ALetGoNodeFliesIntoItsAnchorAndAListenerWithoutARouteHearsNothing) {
  Lists l;
  View anchor = set_shared_anchor(set_shared_key(l.card(l.b, 30), "a"), true);
  set_shared_way(anchor, fixed_way(200));
  View wrap = l.a.child(nullptr);
  View gone = set_shared_key(l.card(wrap, 30), "a");
  View o = set_shared_key(l.card(l.a), "o");
  l.frame_at(16);
  l.t.run_event(20, [&] { l.a.remove_child(o); });
  Rect was = gone.window_box();
  l.t.run_event(50, [&] { l.a.remove_child(wrap); });
  HandoverState* s = handover_state(l.t, anchor.slot);
  ASSERT_NE(s, nullptr);
  ASSERT_TRUE(s->route);
  EXPECT_FALSE(s->route->forward);  // progress runs backwards for the anchor
  EXPECT_EQ(handover_rect(l.t, *s), was);
  EXPECT_FALSE(l.t.is_live(gone.id()));  // taken out of its parent and removed
  EXPECT_FALSE(l.t.is_live(wrap.id()));  // the detached root goes at the end of the pass
  // A plain pair handover has no route: an anchor's listener is not told.
  int told = 0;
  set_on_handover(anchor, [&](double, double, std::function<double(double)>) { ++told; });
  View p = set_shared_key(l.card(l.a, 30), "p");
  l.frame_at(300);
  View m;
  l.t.run_event(310, [&] {
    l.a.remove_child(p);
    m = set_shared_way(set_shared_key(l.card(l.b, 40), "p"), fixed_way(200));
  });
  ASSERT_NE(handover_state(l.t, m.slot), nullptr);
  tell_on_handover(l.t, anchor.slot, m.slot);
  EXPECT_EQ(told, 0);
}

}  // namespace
}  // namespace ulra

#include "view/builders.h"

namespace ulra {
namespace {

TEST(SharedPicks, PickNodesAreRecordedAndProgressIsMappedAbove) {
  Tree t;
  t.set_size(400, 300, 0.0);
  (void)shared_state(t);  // the tree uses shared nodes
  View line = t.root_view().child(nullptr);
  Signal<int> key{1};
  auto cell = std::make_shared<int>(-1);
  std::vector<View> made;
  pick(
      line,
      [&, cell] {
        int k = key.get();
        Choice ch;
        ch.put_key = [cell, k] { *cell = k; };
        ch.matches = [cell, k](const Choice& o) {
          if (o.put_key) o.put_key();
          int held = *cell;
          *cell = -1;
          return held == k;
        };
        ch.build = [&made](View v) { made.push_back(v); };
        return ch;
      },
      false, false, 200);
  t.advance_clock(16);
  t.lay_out(16, 1);
  ASSERT_FALSE(made.empty());
  // The alternative the pick made (its builder runs on it).
  EXPECT_EQ(shared_state(t).pick_nodes.count(made.back().slot), 1u);
  // A map on an ancestor answers for the progress of a node below it.
  set_progress_map(t.root_view(), [](View, double p) { return p * p; });
  EXPECT_EQ(map_shared_progress(t, line, 0.5), 0.25);
  EXPECT_EQ(map_shared_progress(t, t.root_view(), 0.5), 0.5);  // nothing above the root
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// The paint pass starts the handovers a frame queued, once, with the flag that says "now".
TEST(SharedHostStep, HandoversQueuedForTheFrameStartAtOnceAndOnlyOnce) {
  Lists l;
  View c = set_shared_way(l.card(l.a), fixed_way(300));
  l.frame_at(16);
  shared_state(l.t).island_nodes = 1;
  Rect b = c.window_box();
  l.t.run_event(20, [&] {
    HandoverOptions o;
    o.from_box = [b](const Rect&) -> std::optional<Rect> {
      return Rect{b.x + 30, b.y, b.width, b.height};
    };
    ASSERT_TRUE(start_handover(l.t, c.id(), b, HandoverPaint{}, o));
  });
  std::vector<int32_t> flags;
  l.t.layout_hooks.push_back([&flags](int32_t f) { flags.push_back(f); });
  ASSERT_TRUE(handover_of(l.t, c.slot) && handover_of(l.t, c.slot)->waiting);
  l.t.start_handovers_now();
  EXPECT_FALSE(handover_of(l.t, c.slot)->waiting);
  EXPECT_EQ(flags, std::vector<int32_t>{1});
  l.t.start_handovers_now();
  EXPECT_EQ(flags.size(), 1u);
}

}  // namespace
}  // namespace ulra
