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
  l.t.node(v.slot).handover = std::make_shared<HandoverState>(st);
  for (double at : {0.0, 50.0, 99.0, 100.0}) {
    step_handover(l.t, h, at);
    HandoverState* s = handover_state(l.t, v.slot);
    EXPECT_TRUE(std::isfinite(s->remaining) && std::isfinite(s->remaining_lag)) << at;
    EXPECT_TRUE(std::isfinite(outgoing_fade(*s))) << at;
  }
  l.t.node(v.slot).handover = nullptr;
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
  for (double t : {0.0, 0.3, 0.7, 1.0}) EXPECT_EQ(blend_colour_at(0x336699ffu, 0x336699ffu, t), 0x336699ffu);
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
    gone.remove();                    // its View died: dropped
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
  if (keyed) EXPECT_EQ(l.t.active_handovers, 200);
  return std::chrono::duration<double, std::milli>(t1 - t0).count();
}

TEST(SharedBench, DISABLED_TwoHundredHandoversInOneFrame) {
  std::vector<double> plain, keyed;
  for (int i = 0; i < 15; ++i) {
    plain.push_back(handover_frame_ms(false));
    keyed.push_back(handover_frame_ms(true));
  }
  std::sort(plain.begin(), plain.end());
  std::sort(keyed.begin(), keyed.end());
  std::printf("plain %.3f ms, handovers %.3f ms, ratio %.2f\n", plain[7], keyed[7],
              keyed[7] / plain[7]);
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
