// The wheel's back-swipe detector: which bursts become a swipe, how a swipe ends, and that
// each window keeps its own detector.
#include "input/wheel_back.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "input/back_swipe.h"
#include "support.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct WheelBack : test::InputFixture {
  Tree tree;
  std::vector<std::string> phases;
  bool page_scrolls{false};
  WheelBack() { fit(input()); }
  void fit(InputWindow& in) {
    in.hooks.view_tree = [this] { return &tree; };
    in.hooks.back_target_now = [this]() -> std::optional<BackTarget> {
      BackTarget t;
      t.handler = [this](int32_t phase, double dx, double, double, double) {
        phases.push_back(std::to_string(phase) + "@" + std::to_string(int(dx)));
      };
      return t;
    };
  }
  bool wheel(double dx, double dy, int32_t flags, double at) {
    return back_swipe_wheel(100, 50, dx, dy, flags, at, [this] { return page_scrolls; });
  }
};

TEST_F(WheelBack, ABurstPastTenPixelsLeftBecomesASwipeAndEndsAfterAPause) {
  EXPECT_TRUE(wheel(-5, 0, 0, 1000));
  EXPECT_TRUE(wheel(-5, 0, 0, 1010));  // -10 exactly: still deciding, swallowed
  EXPECT_EQ(wheel_state().phase, 2);
  EXPECT_TRUE(phases.empty());
  EXPECT_TRUE(wheel(-1, 0, 0, 1020));  // begins at distance 11
  EXPECT_EQ(wheel_state().phase, 3);
  EXPECT_EQ(phases, (std::vector<std::string>{"0@100", "1@111"}));
  EXPECT_TRUE(wheel(-20, 0, 0, 1030));
  EXPECT_EQ(phases.back(), "1@131");
  // No further events: one end 120 ms after the last.
  tree.advance_clock(1200);
  tree.frame(1200);
  EXPECT_EQ(phases.back(), "2@131");
  EXPECT_EQ(wheel_state().phase, 0);
  EXPECT_EQ(std::count(phases.begin(), phases.end(), "2@131"), 1);
}

TEST_F(WheelBack, WhatNeverBecomesASwipe) {
  struct Case {
    const char* what;
    double dx, dy;
    int32_t flags;
    bool scrolls;
    bool taken;
    int32_t phase;
  } cases[] = {
      {"a notched wheel passes", -30, 0, 4, false, false, 1},
      {"a smooth wheel passes", -30, 0, 3, false, false, 1},
      {"a modifier passes", -30, 0, 0 + 16, false, false, 1},
      {"a vertical burst passes", -3, -30, 0, false, false, 1},
      {"the page scrolls with it", -30, 0, 0, true, true, 1},
      {"past ten to the right: swallowed, then passed", 11, 0, 0, false, true, 1},
  };
  double at = 0;
  for (const Case& c : cases) {
    at += 1000;  // a pause: each case starts a new burst
    page_scrolls = c.scrolls;
    EXPECT_EQ(wheel(c.dx, c.dy, c.flags, at), c.taken) << c.what;
    EXPECT_EQ(wheel_state().phase, c.phase) << c.what;
    EXPECT_FALSE(wheel(-30, 0, 0, at + 10)) << c.what;  // the rest of the burst passes
    EXPECT_TRUE(phases.empty()) << c.what;
  }
}

TEST_F(WheelBack, ASwipeThatSlowsEndsAtOnceAndSwallowsTheRestOfItsBurst) {
  double at = 1000;
  wheel(-11, 0, 0, at);                                    // begins at distance 11
  for (int i = 0; i < 6; ++i) wheel(-40, 0, 0, at += 10);  // 4 px per ms: distance 251
  EXPECT_EQ(wheel_state().phase, 3);
  wheel(-1, 0, 0, at += 10);  // (40 + 40 + 1) / 30 ms: 2.7, under 70 % of the peak of 4
  EXPECT_EQ(wheel_state().phase, 4);
  EXPECT_EQ(phases.back(), "2@" + std::to_string(100 + 11 + 6 * 40 + 1));
  const size_t told = phases.size();
  EXPECT_TRUE(wheel(-40, 0, 0, at += 10));
  EXPECT_EQ(phases.size(), told);
  EXPECT_TRUE(wheel(-40, 0, 0, at += 200));  // after a pause: a new swipe
  EXPECT_EQ(wheel_state().phase, 3);
}

TEST_F(WheelBack, EachWindowKeepsItsOwnDetector) {
  wheel(-8, 0, 0, 1000);
  EXPECT_EQ(wheel_state().phase, 2);
  std::shared_ptr<InputWindow> first = current_input;
  current_input = std::make_shared<InputWindow>();
  fit(input());
  EXPECT_EQ(wheel_state().phase, 0);
  wheel(-8, 0, 0, 1005);  // -8 here, not -16: no swipe begins
  EXPECT_EQ(wheel_state().phase, 2);
  EXPECT_TRUE(phases.empty());
  current_input = first;
  wheel(-8, 0, 0, 1010);  // -16 in the first window: its swipe begins
  EXPECT_EQ(wheel_state().phase, 3);
  EXPECT_EQ(phases.front(), "0@100");
}

}  // namespace
}  // namespace ulra
