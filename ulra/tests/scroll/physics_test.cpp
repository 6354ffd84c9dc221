// Scroll physics.
#include "scroll/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "view/tree.h"

namespace ulra {
namespace {

// The ease lands exactly on its target at the settle time, so these checks use equality rather
// than a tolerance. A move of zero length takes no time.
TEST(ScrollPhysics, EaseStepsIn64thsAndEndsExactly) {
  double settle = ease_settle_time(100, 0, 42);
  EXPECT_GT(settle, 0);
  for (double t : {1.0, 10.0, 50.0, 120.0}) {
    double x = ease_toward(100, 0, t, 42);
    // Multiplying by 64 is exact in binary floating point, so a position off the 1/64 grid cannot
    // pass through rounding.
    EXPECT_EQ(x * 64, std::floor(x * 64)) << t;
  }
  EXPECT_EQ(ease_toward(100, 0, settle, 42), 100);
  EXPECT_EQ(ease_settle_time(0, 0, 42), 0);
  EXPECT_EQ(ease_settle_time_opt(100, 0), ease_settle_time(100, 0, 42));
  EXPECT_EQ(ease_state_at_opt(100, 0, settle), std::make_pair(100.0, 0.0));
}

TEST(ScrollPhysics, PredicateSearch) {
  EXPECT_EQ(first_time_when([](double) { return true; }, 1, 10), 0);
  // A condition that never holds gives infinity, which a caller has to expect as an end time.
  EXPECT_EQ(first_time_when([](double) { return false; }, 1, 10),
            std::numeric_limits<double>::infinity());
  EXPECT_NEAR(first_time_when([](double t) { return t >= 3.3; }, 1, 10), 3.3, 1e-9);
}

TEST(ScrollPhysics, RubberBandAndReturns) {
  // A range below 1 acts as 1.
  EXPECT_EQ(rubber_band(10, 0.2), rubber_band(10, 1));
  double y = rubber_band_inverse(500, 100);
  EXPECT_TRUE(std::isfinite(y));
  EXPECT_NEAR(rubber_band(rubber_band_inverse(30, 100), 100), 30, 1e-9);
  auto [p, v] = damped_return(100, 0, 0);
  EXPECT_EQ(p, 100);
  EXPECT_EQ(v, 0);
  // Speed 1 decaying by 0.996 per ms covers -1 / ln(0.996), about 249.5, once the time is long
  // enough for the remaining speed to vanish.
  EXPECT_NEAR(friction_glide(0, 1, 1e9), -1 / std::log(0.996), 1e-6);
}

TEST(ScrollPhysics, SplineFlings) {
  // A zero duration counts as already finished: full progress, no speed.
  EXPECT_EQ(spline_at(5, 0), std::make_pair(1.0, 0.0));
  EXPECT_EQ(spline_at(10, 10), std::make_pair(1.0, 0.0));
  const std::array<double, 101>& t = fling_curve_table();
  EXPECT_EQ(spline_at(-3, 10).first, t[0]);
  // Time before the start is held at 0. The slope there is the first table step over its width,
  // 0.01 of the duration.
  EXPECT_DOUBLE_EQ(spline_at(-3, 10).second, (t[1] - t[0]) / 0.01);
  // A fling samples the shared ease table: halfway is the table's middle entry.
  EXPECT_EQ(spline_at(50, 100).first, t[50]);
  EXPECT_NEAR(t[50], 0.8584, 1e-3);
  EXPECT_EQ(fling_spline(0, 2), std::make_pair(0.0, 0.0));
  // A barely moving release must not produce a negative duration.
  EXPECT_GE(fling_spline(1e-9, 1).second, 0);
  EXPECT_NEAR(fling_decel_rate(), 2.3582, 1e-4);
  auto [d, ms] = fling_spline(4000, 1);
  EXPECT_GT(d, 0);
  EXPECT_GT(ms, 0);
}

TEST(ScrollPhysics, StretchMap) {
  for (double a : {0.3, -0.3}) {
    // Crossing either edge of the 0 to 1 span must not make the map jump.
    EXPECT_NEAR(stretch_map(a, 0.0), stretch_map(a, -1e-12) + 1e-12, 1e-9) << a;
    EXPECT_NEAR(stretch_map(a, 1.0), stretch_map(a, 1 + 1e-12) - 1e-12, 1e-9) << a;
    // Stretching one way mirrors stretching the other way about the middle.
    EXPECT_NEAR(stretch_map(a, 0.4), 1 - stretch_map(-a, 0.6), 1e-12) << a;
  }
  EXPECT_EQ(stretch_map(0, 0.7), 0.7);
}

TEST(ScrollPhysics, StretchReturnCapped) {
  OverscrollReturn r;
  r.start_time = 0;
  r.position = 0.5;
  r.velocity = 20000;
  r.plan_stretch(400);
  // This release is fast enough to reach the cap, so the cap time is finite and no sample may pass
  // 1.
  EXPECT_LT(r.cap_time, std::numeric_limits<double>::infinity());
  for (double t = 0; t < 3000; t += 7) EXPECT_LE(r.sample_stretch(400, t).first, 1.0) << t;
  OverscrollReturn d;
  d.start_time = 100;
  d.position = 50;
  d.velocity = 0;
  d.plan_damped();
  // The end time is on the same clock as start_time, not a length.
  EXPECT_GT(d.end_time, 100);
  EXPECT_LT(d.end_time, 100 + 60000);
}

}  // namespace
}  // namespace ulra

#include "scroll/fling_path.h"

namespace ulra {
namespace {

TEST(FlingPath, DistancesAndDurationsByScrollFeel) {
  struct Case {
    int32_t kind;
    double v, stop_ms, distance;
  } cases[] = {
      // Coasting at 0.997 per ms until the speed falls to 0.02 px per ms.
      {0, 2, 1532.7, 0.99 * 2 / -std::log(0.997)},
      {0, -0.5, 1071.3, 0.96 * 0.5 / -std::log(0.997)},
      // Decaying at 0.998 per ms.
      {1, 2, 2300.3, 0.99 * 2 / -std::log(0.998)},
  };
  for (const Case& c : cases) {
    FlingPath p = FlingPath::for_release(ScrollFeel{c.kind, 1}, c.v, 600);
    double t = p.stop_time(c.v);
    EXPECT_NEAR(t, c.stop_ms, 0.1) << c.kind << " " << c.v;
    // Distance is the speed lost over the decay rate: 2 falling to 0.02 loses 1.98, which is 0.99
    // * 2. It is positive for the negative release too.
    EXPECT_NEAR(p.distance_at(c.v, t), c.distance, 1e-6) << c.kind << " " << c.v;
    EXPECT_NEAR(p.speed_at(c.v, t), 0.02, 1e-9);
  }
  // The spline: its distance and duration from the release speed in px per second.
  FlingPath s = FlingPath::for_release(ScrollFeel{2, 2}, 3, 600);
  // The spline works in pixels scaled by 2, so the speed is multiplied going in and the distance
  // divided coming out.
  auto [d, ms] = fling_spline(3 * 1000 * 2, 2);
  EXPECT_EQ(s.duration, ms);
  EXPECT_DOUBLE_EQ(s.distance, d / 2);
  EXPECT_EQ(s.distance_at(3, ms), s.distance);
}

TEST(FlingPath, PlanStopsAtTheEndAndBounces) {
  FlingPath coast = FlingPath::for_release(ScrollFeel{0, 1}, 2, 600);
  auto f = plan_fling(100, 0, 2, coast, 0, 1, 300);
  ASSERT_TRUE(f);
  EXPECT_EQ(f->end_offset, 300);
  EXPECT_FALSE(f->curve.bounce);
  double k = std::log(0.997);
  // Unhindered, this coast would run about 659 px. Solving the decay for 300 px gives about 199.4
  // ms, added to the start at 100.
  EXPECT_NEAR(f->end_time, 100 + std::log(k * 300 / 2 + 1) / k, 1e-9);
  FlingPath band = FlingPath::for_release(ScrollFeel{1, 1}, 2, 600);
  auto b = plan_fling(0, 0, 2, band, 0, 1, 300);
  // The same release with kind 1 also overruns 300, but carries on into a bounce whose return ends
  // after the fling itself.
  ASSERT_TRUE(b && b->curve.bounce && b->curve.bounce->ret);
  EXPECT_EQ(b->curve.bounce->side, -1);
  EXPECT_GT(b->curve.bounce->ret->end_time, b->end_time);
  // Short of the end: where it stops of itself.
  auto s = plan_fling(0, 0, 2, coast, 0, 1, 1e6);
  EXPECT_NEAR(s->end_offset, coast.distance_at(2, coast.stop_time(2)), 1e-9);
  EXPECT_NEAR(s->position_at(500), coast.distance_at(2, 500), 1e-9);
}

}  // namespace
}  // namespace ulra
