// Motions, ways, easing curves and springs.
#include "motion/motion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "view/tree.h"

namespace ulra {
namespace {

TEST(Easing, WorkedValues) {
  struct Case {
    int32_t kind;
    double x, want;
  } cases[] = {
      {0, 0.0, 0.0},
      {0, 1.0, 1.0},
      {0, 0.25, 0.554722310575758},
      {0, 0.5, 0.8883607343842853},
      {1, 0.5, 0.9295788206718818},
      {2, 0.5, 0.32481461060063754},
      {3, 0.5, 0.5},
      {4, 1.5, 1.0},
      {4, -0.5, 0.0},
      {4, 0.3, 0.3},
      {9, 0.3, 0.16125477360597068},
      {2, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(easing_value(c.kind, c.x), c.want, 1e-6) << c.kind << " at " << c.x;
  }
  EXPECT_EQ(easing_value(0, 1.0), 1.0);
  EXPECT_EQ(easing_value(0, 0.0), 0.0);
}

TEST(Easing, CubicBezierCurve) {
  auto id = cubic_bezier_curve(0.3, 0.3, 0.7, 0.7);
  EXPECT_EQ(id(0.37), 0.37);
  auto chrome = cubic_bezier_curve(0.2, 0.6, 0.3, 1.0);
  EXPECT_NEAR(chrome(0.4), 0.818005502445837, 1e-6);
  // The chrome's pulse starts and ends on its ends.
  EXPECT_EQ(chrome(0.0), 0.0);
  EXPECT_EQ(chrome(1.0), 1.0);
}

TEST(Spring, FromDuration) {
  auto s = std::get<Way::Spring>(spring_from_duration(0.28, 1.5, 0.5, 0).v);
  EXPECT_EQ(s.ratio, 0.05);
  s = std::get<Way::Spring>(spring_from_duration(0.28, 0, 0.5, 0).v);
  EXPECT_EQ(s.ratio, 1.0);
  EXPECT_NEAR(s.stiffness, 349.68836455106845, 1e-9);
  EXPECT_EQ(s.rest, 0.5);
}

TEST(Spring, SettleTimes) {
  double k = std::get<Way::Spring>(default_spring().v).stiffness;
  // Critical: the simulated crossing of the rest distance.
  EXPECT_EQ(spring_settle_ms(1.0, k, 100, 0, 0.5), 397);
  // Underdamped: the envelope reaches the rest distance.
  double k2 = std::pow(2 * M_PI / (1.2 * 0.5), 2);
  EXPECT_EQ(spring_settle_ms(0.5, k2, 100, 0, 0.5), 1039);
  EXPECT_EQ(spring_settle_ms(1.0, k, 0, 0, 0.5), 0);
  // Already within the rest distance.
  EXPECT_EQ(spring_settle_ms(0.5, k2, 0.2, 0, 0.5), 0);
  // The settle time agrees with the state: at it the spring is at the rest distance.
  auto [x, v] = spring_state(1.0, k, 100, 0, 0.397);
  EXPECT_NEAR(std::fabs(x), 0.5, 0.01);
}

// A rest distance of 0 or a damping ratio of 0 never settled (infinite or NaN durations).
TEST(Spring, DegenerateSpringsStillSettle) {
  double k = 349.7;
  struct Case {
    double ratio, rest;
  } cases[] = {{1.0, 0.0}, {0.0, 0.5}, {0.0, 0.0}, {NAN, 0.5}, {1.0, -3}, {2.0, 0.0}};
  for (const Case& c : cases) {
    double ms = spring_settle_ms(c.ratio, k, 100, 0, c.rest);
    EXPECT_TRUE(std::isfinite(ms)) << c.ratio << " " << c.rest;
    EXPECT_GE(ms, 0);
    EXPECT_LE(ms, kLongestSettleMs);
  }
  Motion m(0);
  m.go(100, Way::spring(0, k, 0, 0), 1000);
  EXPECT_TRUE(std::isfinite(m.duration));
  EXPECT_EQ(m.sample(1000 + kLongestSettleMs + 1).first, 100);
}

TEST(Motion, GoAndRetarget) {
  Motion m(10);
  m.go(10, Way::curve(100, 4, 0), 0);
  EXPECT_EQ(m.version.untracked(), 0);  // already there and resting
  EXPECT_EQ(m.trace->changes, 0);
  m.go(110, Way::curve(100, 4, 0), 1000);
  EXPECT_EQ(m.version.untracked(), 1);
  EXPECT_EQ(m.duration, 100);
  EXPECT_EQ(m.sample(1000).first, 10);
  EXPECT_NEAR(m.sample(1050).first, 60, 1e-9);
  EXPECT_NEAR(m.sample(1050).second, 1000, 1e-6);  // 1 unit per ms
  EXPECT_EQ(m.sample(1100), std::make_pair(110.0, 0.0));
  // The same target during the run restarts from the sampled place.
  m.go(110, Way::curve(100, 4, 0), 1050);
  EXPECT_EQ(m.start, 1050);
  EXPECT_NEAR(m.from, 60, 1e-9);
  EXPECT_EQ(m.version.untracked(), 2);
  EXPECT_EQ(m.trace->what, u"a Way");
  ASSERT_TRUE(m.trace->told_at);
  EXPECT_NE(m.trace->told_at->find(u"motion_test.cpp"), String::npos);
}

TEST(Motion, JumpAndHold) {
  Motion m(5);
  m.jump(5);
  EXPECT_EQ(m.version.untracked(), 0);
  m.go(50, Way::hold(200), 0, 3.0);
  EXPECT_EQ(m.sample(100), std::make_pair(5.0, 3.0));
  EXPECT_EQ(m.sample(200), std::make_pair(50.0, 0.0));
  m.jump(7);
  EXPECT_EQ(m.velocity, 0);
  EXPECT_EQ(m.way.tag(), 3);
  EXPECT_EQ(m.sample(0).first, 7);
}

TEST(Motion, ReducedMotionStandsAtTarget) {
  set_reduce_motion(true);
  Motion m(0);
  m.go(40, default_spring(), 100);
  set_reduce_motion(false);
  EXPECT_EQ(m.duration, 0);
  EXPECT_EQ(m.sample(100), std::make_pair(40.0, 0.0));
  EXPECT_EQ(m.version.untracked(), 1);
}

TEST(Motion, CurveOfNoDurationAndNaturalBetweenEquals) {
  Motion m(0);
  m.go(10, Way::curve(0, 4, 0), 0);
  EXPECT_EQ(m.duration, 0);
  EXPECT_EQ(m.sample(0).first, 10);
  EXPECT_EQ(Way::natural(1, -1, 30).duration(4, 4, 0), 30);
  // A NaN distance glides for the longest time.
  EXPECT_EQ(Way::natural(NAN, -1, 0).duration(0, 1, 0), 500);
  EXPECT_EQ(Way::natural(1, -1, 0).duration(0, 100, 0), 300);
}

TEST(Motion, SpringRunEndsAtTarget) {
  Motion m(0);
  m.go(100, default_spring(), 0);
  EXPECT_EQ(m.duration, 397);
  EXPECT_TRUE(m.running_at(396.5));
  EXPECT_FALSE(m.running_at(397));
  double mid = m.sample(100).first;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 100);
  EXPECT_EQ(m.sample(397), std::make_pair(100.0, 0.0));
}

// A caller-made track that ends away from its target: drawing and sampling agree.
TEST(Motion, CustomEndValueSameForDrawingAndSampling) {
  Way w = Way::custom(0, [](double from, double to, double) {
    Track t;
    t.sample = [=](double ms) { return TrackPoint{ms >= 100, from + (to - from) * 0.5}; };
    return t;
  });
  Motion m(0);
  m.go(80, w, 0);
  EXPECT_EQ(m.duration, 100);
  Tree tree;
  View root = tree.root_view();
  tree.timers_time = 10000;
  EXPECT_EQ(m.sample(10000).first, 40);
  EXPECT_EQ(m.value_on(root).first, m.sample(10000).first);
  // Without done and duration the run lasts 20 s.
  Way never = Way::custom(0, [](double, double, double) {
    Track t;
    t.sample = [](double) { return TrackPoint{false, 1}; };
    return t;
  });
  EXPECT_EQ(never.duration(0, 1, 0), 20000);
}

TEST(Trace, Describe) {
  MotionTrace t;
  EXPECT_EQ(t.describe(), u"");
  t.label(u"", String(u"a.cpp:3"));
  EXPECT_EQ(t.describe(), u"a motion, told at a.cpp:3");
  t.label(u"fling", String(u"b.cpp:9"));
  EXPECT_EQ(t.describe(), u"fling, told at b.cpp:9");
  Signal<int32_t> counter{0};
  t.counter = counter;
  t.bump();
  EXPECT_EQ(counter.untracked(), 1);
}

}  // namespace
}  // namespace ulra
