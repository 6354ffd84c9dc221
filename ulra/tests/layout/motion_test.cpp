// Hand-off curves, turn-around plans, box channels and move groups.
#include <gtest/gtest.h>

#include <cmath>

#include "layout/curves.h"
#include "support.h"

namespace ulra {
namespace {

// Checks the motion maths from single curve samples up to a driven child in a real column. The
// free functions are pinned to worked numbers first: durations, stopping distances, and plans that
// brake a value moving away before it returns. BoxChannel then turns the time between start_time
// and now into a size, and MoveGroup plans two channels together so that they end at the same
// moment. Tests set the times by hand, so no clock is involved and results are repeatable.
TEST(HandoffCurves, AutoDurationSteps) {
  struct Case {
    double d, ms;
  } cases[] = {{0, 200},     {-5, 200},    {kUndefined, 200}, {100, 300},  {11.11, 200},
               {11.12, 250}, {10000, 500}, {277.7, 300},      {277.8, 350}};
  for (const Case& c : cases) EXPECT_EQ(auto_duration(c.d), c.ms) << c.d;
}

// Speed counts without its sign, and the numerator is speed times a stepped time: 0.1 * 200, 1 *
// 250 and 5 * 300, each over 7.4. Speed 1 therefore stops after about 33.78.
TEST(HandoffCurves, StoppingDistance) {
  EXPECT_EQ(stopping_distance(0), 0);
  EXPECT_NEAR(stopping_distance(0.1), 20 / 7.4, 1e-9);
  EXPECT_NEAR(stopping_distance(-1), 250 / 7.4, 1e-9);
  EXPECT_NEAR(stopping_distance(5), 1500 / 7.4, 1e-9);
}

// Values are offsets from the target, so -100 runs up to 0. The curve is exactly 0 from the full
// duration on, and a duration of 0 lands at once instead of dividing by it.
TEST(HandoffCurves, WorkedValuesFromRest) {
  struct Case {
    double t, offset;
  } cases[] = {{50, -64.881}, {100, -29.056}, {150, -11.164}, {200, -3.779}, {250, -0.995}};
  for (const Case& c : cases) EXPECT_NEAR(handoff_curve(-100, 0, c.t, 300).value, c.offset, 1e-3);
  EXPECT_NEAR(handoff_curve(-100, 0, 150, 300).velocity, 0.2268, 1e-4);
  Sample start = handoff_curve(-100, 0.3, 0, 300);
  EXPECT_EQ(start.value, -100);
  EXPECT_EQ(start.velocity, 0.3);
  EXPECT_NEAR(handoff_curve(-100, 0, 300 - 0.000001, 300).value, 0, 1e-6);
  EXPECT_EQ(handoff_curve(-100, 0, 300, 300).value, 0);
  EXPECT_EQ(handoff_curve(-100, 0, 10, 0).value, 0);
}

// The numbers hang together as uniform braking: 1 / 0.0148 gives the 67.57 brake time, and 1 / (2
// * 0.0148) gives the 33.78 overshoot, positive because the value first runs away from its target
// at -100.
TEST(TurnAround, PlanOfAFastValue) {
  TurnPlan p = turn_around_plan(1, -100);
  EXPECT_NEAR(p.blend, 1.6e-8, 1e-9);
  EXPECT_NEAR(p.decel, 0.0148, 1e-4);
  EXPECT_NEAR(p.brake_time, 67.57, 0.01);
  EXPECT_NEAR(p.overshoot, 33.78, 0.01);
  EXPECT_EQ(p.return_duration, 300);
}

// Walks a sampled motion in small steps and answers the largest jump between neighbours.
template <class F>
double largest_step(F&& at, double end) {
  double worst = 0, last = at(0);
  // Running one unit past the end makes a jump at the landing itself count as a step.
  for (double t = 0.25; t <= end + 1; t += 0.25) {
    double v = at(t);
    // std::max keeps worst when the difference is NaN, so a sampler passed here has to answer
    // numbers over the whole range.
    worst = std::max(worst, std::fabs(v - last));
    last = v;
  }
  return worst;
}

TEST(TurnAround, SampledMotionIsContinuousAndLands) {
  struct Case {
    double from, v, target;
  } cases[] = {{0, 1, -100},
               {50, -0.4, 80},
               {0, 0.02, -40},
               // Targets closer than the settle distance: the value brakes past them and
               // must come back along the curve, not jump.
               {0, 1, -0.3},
               {10, -0.5, 10},
               {0, 0.2, -0.2}};
  for (const Case& c : cases) {
    double total = handoff_duration(c.from, c.v, c.target);
    auto at = [&](double t) {
      return handoff_sample(c.from, c.v, c.target, c.target, t, std::nullopt).value;
    };
    // A speed of 1 covers 0.25 in one sampling step, so 0.5 leaves room for a quick return but
    // catches a skip back from the overshoot.
    EXPECT_LT(largest_step(at, total), 0.5) << c.from << " " << c.v << " " << c.target;
    EXPECT_EQ(at(total), c.target);
    TurnPlan p = turn_around_plan(c.v, c.target - c.from);
    // Handing in the plan p, where the lambda passes nullopt, lets the sample be taken at that
    // plan's own brake_time, where the value must stand still.
    EXPECT_NEAR(handoff_sample(c.from, c.v, c.target, c.target, p.brake_time, p).velocity, 0, 1e-9);
  }
}

// The target lies ahead, only 0.3 away, yet the overshoot is still the full braking run v * v / (2
// * decel) with v = 1, so time to return must remain.
TEST(TurnAround, NearTargetPlansTheBrakingRun) {
  TurnPlan p = turn_around_plan(1, 0.3);
  EXPECT_NEAR(std::fabs(p.overshoot), 1 / (2 * p.decel), 1e-9);
  EXPECT_GT(p.return_duration, 0);
}

// The start is 0.3 from the fourth argument but 20 from the third. The small gap is what ends the
// motion, and the third argument is the value it lands on.
TEST(HandoffSample, AtRestNearTheTargetLandsAtOnce) {
  Sample s = handoff_sample(10, 0, 30, 10.3, 5, std::nullopt);
  EXPECT_EQ(s.value, 30);
  EXPECT_EQ(s.velocity, 0);
}

// Sets start_time and now to the same moment, so elapsed time is 0 until a test moves now. The
// target and end_time stay unset until the channel is driven.
BoxChannel entering(double from, double t0) {
  BoxChannel c;
  c.from = from;
  c.presence = 1;
  c.start_time = c.now = t0;
  c.zero_end = from == 0;
  return c;
}

TEST(BoxChannel, EnteringAndEnding) {
  BoxChannel c = entering(0, 1000);
  // The first drive also records the target and the end time, which is why both can be read right
  // after it.
  EXPECT_EQ(c.drive(80), 0);
  EXPECT_EQ(c.target, 80);
  EXPECT_EQ(c.end_time, 1000 + auto_duration(80));
  EXPECT_EQ(c.presence_factor, 0);
  c.now = 1100;
  double mid = c.drive(80);
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 80);
  EXPECT_NEAR(c.presence_factor, mid / 80, 1e-12);
  c.now = 5000;
  // A finished entering channel answers NaN rather than 80, while a finished leaving one below
  // answers 0.
  EXPECT_TRUE(std::isnan(c.drive(80)));
  EXPECT_EQ(c.presence_factor, 1);
  BoxChannel leaving = entering(40, 0);
  leaving.presence = 0;
  leaving.now = 5000;
  EXPECT_EQ(leaving.drive(40), 0);
  EXPECT_EQ(leaving.presence_factor, 0);
}

TEST(BoxChannel, SnappedValuesNeverPassTheTarget) {
  BoxChannel c;
  c.pixel_scale = 2;
  c.from = 0;
  // At half time the raw value is 10.2, between the half-unit steps 10.0 and 10.5. Growing towards
  // 20 it snaps up to 10.5; shrinking towards 0, the second curve gives the same 10.2 and it snaps
  // down to 10.0.
  c.timing = BoxTiming{100, [](double x) { return x == 0.5 ? 10.2 / 20 : x; }};
  EXPECT_EQ(c.value_at(20, 50), 10.5);
  c.from = 20;
  c.timing = BoxTiming{100, [](double x) { return x == 0.5 ? 1 - 10.2 / 20 : x; }};
  EXPECT_EQ(c.value_at(0, 50), 10.0);
  c.from = 0;
  c.timing.reset();
  c.planned_target = 20;
  for (double e = 0; e < 400; e += 7) EXPECT_LE(c.value_at(20, e), 20);
}

TEST(BoxChannel, ValueForChangesNothing) {
  BoxChannel c = entering(0, 0);
  double v = c.value_for(100, 150);
  EXPECT_GT(v, 0);
  EXPECT_LT(v, 100);
  // Unlike drive, value_for leaves no end time or turn plan behind, so it can be asked about a
  // target without starting anything.
  EXPECT_TRUE(std::isnan(c.end_time));
  EXPECT_FALSE(c.turn_plan.has_value());
}

// Holds two channels in one planned group. The group keeps the addresses of a and b, so the
// fixture must stay in place while g is in use.
struct GroupFixture {
  BoxChannel a, b;
  std::shared_ptr<MoveGroup> g = MoveGroup::make(0);
  GroupFixture(double af, double at, double av, double bf, double bt, double bv) {
    for (auto [c, f, t, v] : {std::tuple{&a, af, at, av}, std::tuple{&b, bf, bt, bv}}) {
      c->from = f;
      c->target = t;
      c->velocity = v;
      c->presence = 1;
      c->start_time = c->now = 0;
      c->group = g;
      g->channels.push_back(c);
    }
    // Planning reads both members, so it has to follow the loop that fills and registers them.
    g->plan();
  }
};

TEST(MoveGroup, OpposedMembersKeepInStep) {
  GroupFixture f(0, 100, 0, 100, 0, 0);
  EXPECT_EQ(f.g->approach, 0);
  // Total is the sum of both distances, 100 + 100, and one duration serves both members.
  EXPECT_EQ(f.g->total, 200);
  EXPECT_EQ(f.g->duration, 300);
  for (double e = 0; e <= 300; e += 25) {
    double pa = f.a.value_at(100, e) / 100, pb = (100 - f.b.value_at(0, e)) / 100;
    EXPECT_NEAR(pa, pb, 1e-9) << e;
  }
}

TEST(MoveGroup, MemberMovingAwayBrakesThenReturns) {
  GroupFixture f(0, 100, -0.5, 100, 0, 0);
  MoveGroup& g = *f.g;
  EXPECT_EQ(g.approach, -0.5);
  EXPECT_NEAR(g.blend, 0.000001, 1e-7);
  EXPECT_NEAR(g.decel, 0.0074, 1e-4);
  EXPECT_NEAR(g.brake_time, 67.57, 0.01);
  EXPECT_NEAR(g.overshoot, -16.89, 0.01);
  EXPECT_NEAR(g.total, 216.89, 0.01);
  EXPECT_EQ(g.duration, 300);
  // The shared end is brake time plus duration, 67.57 + 300. Total likewise grows by the
  // overshoot, 200 + 16.89.
  EXPECT_NEAR(f.a.end_time, 367.57, 0.01);
  EXPECT_EQ(f.a.end_time, f.b.end_time);
  Sample turn = g.sample(f.a, 100, g.brake_time);
  EXPECT_NEAR(turn.value, -16.89, 0.01);
  EXPECT_NEAR(turn.velocity, 0, 1e-9);
  // The member at rest waits at 100 while the other brakes. After that both show equal progress:
  // 50 later a has covered 24.7 of 116.89 and b 21.1 of 100, about 21 percent each.
  EXPECT_NEAR(g.sample(f.b, 0, g.brake_time).value, 100, 1e-9);
  EXPECT_NEAR(g.sample(f.a, 100, g.brake_time + 50).value, 7.8, 0.1);
  EXPECT_NEAR(g.sample(f.b, 0, g.brake_time + 50).value, 78.9, 0.1);
}

TEST(MoveGroup, NearTargetsComeBackAlongTheCurve) {
  // Both members are within the settle distance of their targets but one still moves away.
  GroupFixture f(0, 0.2, -0.5, 50, 50.1, 0);
  EXPECT_LT(f.g->overshoot, -1);
  double end = f.a.end_time;
  auto at = [&](double e) { return f.g->sample(f.a, 0.2, e).value; };
  EXPECT_LT(largest_step(at, end), 0.5);
  // Sampling just before the end shows that the curve itself arrives, without a final snap to the
  // target.
  EXPECT_NEAR(at(end - 0.000001), 0.2, 1e-3);
}

// With one member there is nothing to keep in step: plan leaves the group unplanned and detaches
// the channel.
TEST(MoveGroup, SingleMemberIsLeftUnplanned) {
  BoxChannel a;
  auto g = MoveGroup::make(0);
  a.group = g;
  g->channels.push_back(&a);
  g->plan();
  EXPECT_EQ(g->planned, 0);
  EXPECT_EQ(a.group, nullptr);
}

TEST(BoxChannel, DrivesTheChildsHeightInAColumn) {
  testing::Nodes t;
  LayoutNode& col = t.make();
  LayoutNode& a = testing::sized(t, col, kUndefined, 40);
  LayoutNode& b = testing::sized(t, col, kUndefined, 10);
  a.style.channel = entering(0, 0);
  a.style.channel.now = 100;
  testing::lay(col, 100, 200);
  double h = a.height;
  EXPECT_GT(h, 0);
  EXPECT_LT(h, 40);
  // The sibling is placed by the driven height, not by the styled 40.
  EXPECT_EQ(b.y, h);
}

}  // namespace
}  // namespace ulra
