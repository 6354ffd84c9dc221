// Animated values of view nodes: starting, retargeting, the end timer and its readers.
#include <gtest/gtest.h>

#include "motion/node_way.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

// Runs animated node values against a tree whose clock the tests move by hand; at() advances the
// clock and then runs the frame at that same time. Starting a run on a view arms an end timer,
// seen through pending(), and when it fires version_now() goes up by one. Readers such as the
// alpha binding follow the run through value().
struct Frames {
  Tree t;
  View v;
  Frames() {
    t.set_size(200, 200, 0.0);
    v = t.root_view().child(nullptr);
    at(0);
  }
  void at(double ms) {
    t.advance_clock(ms);
    t.frame(ms);
  }
};

TEST(NodeWay, AReaderRunsWhileTheRunGoesOnceMoreAtItsEndAndNotAfter) {
  Frames f;
  NodeWay way = animated(0);
  int runs = 0;
  set_alpha(f.v, [&] {
    ++runs;
    return way.value(f.v);
  });
  f.at(0);
  way.animate_to(f.v, 1, 100);
  EXPECT_TRUE(way.pending());
  int before = runs;
  f.at(50);
  double mid = f.t.node(f.v.slot).paint.alpha;
  EXPECT_GT(mid, 0);
  EXPECT_LT(mid, 1);
  EXPECT_GT(runs, before);
  f.at(100);
  EXPECT_DOUBLE_EQ(f.t.node(f.v.slot).paint.alpha, 1);
  EXPECT_FALSE(way.pending());
  // The run's end is what raises the version, and the idle frames below leave it at 1.
  EXPECT_EQ(way.version_now(), 1);
  int at_end = runs;
  f.at(116);
  f.at(132);
  EXPECT_EQ(runs, at_end);
  EXPECT_EQ(way.version_now(), 1);
}

TEST(NodeWay, AnUnchangedTargetKeepsTheRunUnlessAVelocityIsGiven) {
  Frames f;
  NodeWay way = animated(0);
  way.animate_to(f.v, 10, 200);
  double start = way.motion().start, duration = way.motion().duration;
  f.at(40);
  way.animate_to(f.v, 10, 900);  // the same target, another duration
  EXPECT_EQ(way.motion().start, start);
  EXPECT_EQ(way.motion().duration, duration);
  way.go(f.v, 10, default_spring());  // nor does go without a velocity
  EXPECT_EQ(way.motion().start, start);
  way.go(f.v, 10, default_spring(), 5.0);
  // The given velocity restarts the run at the current clock, 40, although the target is still 10.
  EXPECT_EQ(way.motion().start, 40);
  EXPECT_EQ(way.motion().velocity, 5.0);
  EXPECT_TRUE(way.pending());
}

TEST(NodeWay, AJumpOrTheNodeGoingCancelsTheTimerAndTheValueStays) {
  Frames f;
  NodeWay way = animated(0);
  way.animate_to(f.v, 1, 100);
  way.jump(0.5);
  EXPECT_FALSE(way.pending());
  EXPECT_EQ(way.sample_at(20), 0.5);
  // The jump cancels the end timer before it can fire, so the version stays 0.
  EXPECT_EQ(way.version_now(), 0);

  way.from_to(f.v, 0, 4, Way::curve(100, 1, 0));
  EXPECT_TRUE(way.pending());
  f.t.root_view().remove_child(f.v);
  EXPECT_FALSE(way.pending());
  f.at(200);
  EXPECT_EQ(way.version_now(), 0);  // the timer never ran
  // Sampling needs no timer: at 200 the 100 ms run is over, so it gives the target, 4.
  EXPECT_EQ(way.sample_at(200), 4);
  // A gone view arms nothing.
  way.animate_to(f.v, 8, 100);
  EXPECT_FALSE(way.pending());
}

}  // namespace
}  // namespace ulra
