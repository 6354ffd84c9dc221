// Frame passes keep to the refresh grid: one in each refresh interval, the second of two asked
// for inside one interval at the next interval's start, and one asked for after a quiet
// interval at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "host/window/frame_grid.h"

namespace ulra::os {
namespace {

constexpr double kPeriod = 1000.0 / 60;

struct Ask {
  double at;    // ms on the grid's clock
  double runs;  // when the pass asked for then runs
};

// Passes are asked for in order; each runs when the grid lets it.
std::vector<double> runs_of(const FrameGrid& start, const std::vector<double>& asks) {
  FrameGrid grid = start;
  std::vector<double> out;
  for (double at : asks) {
    const double run = at + grid.wait_ms(at);
    grid.note_pass(run);
    out.push_back(run);
  }
  return out;
}

TEST(FrameGrid, TwoAsksInsideOneRefreshGiveOneFrameAndTheNextRefreshTheSecond) {
  const double i0 = 600 * kPeriod;  // the start of an interval
  struct Case {
    const char* name;
    std::vector<Ask> asks;
  };
  const std::vector<Case> cases = {
      {"two inside one interval", {{i0 + 2, i0 + 2}, {i0 + 9, i0 + kPeriod}}},
      {"three inside one interval",
       {{i0 + 1, i0 + 1}, {i0 + 3, i0 + kPeriod}, {i0 + 4, i0 + 2 * kPeriod}}},
      {"one an interval", {{i0 + 5, i0 + 5}, {i0 + kPeriod + 5, i0 + kPeriod + 5}}},
      // Input after a quiet spell is answered at once, even late in an interval.
      {"after a quiet interval", {{i0 + 1, i0 + 1}, {i0 + 3 * kPeriod - 1, i0 + 3 * kPeriod - 1}}},
      {"right at the next interval's start", {{i0 + 16, i0 + 16}, {i0 + kPeriod, i0 + kPeriod}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> asks, want;
    for (const Ask& a : c.asks) {
      asks.push_back(a.at);
      want.push_back(a.runs);
    }
    std::vector<double> got = runs_of(FrameGrid{}, asks);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want[i], 1e-6) << i;
  }
}

// A layer's puts move the grid: passes asked for all the time run just after each put, and a
// put that moves a little between two passes neither lets a second pass into its refresh nor
// holds the next one back a whole refresh.
TEST(FrameGrid, PassesFollowThePhaseTheyAreGiven) {
  const double put = 600 * kPeriod + 5.5;  // where the layer puts
  struct Case {
    const char* name;
    std::vector<double> phases;  // the phase given before each ask
    std::vector<Ask> asks;
  };
  const std::vector<Case> cases = {
      {"asked all the time",
       {put, put, put},
       {{put + 1, put + 1}, {put + 5, put + kPeriod}, {put + kPeriod + 4, put + 2 * kPeriod}}},
      {"the put a little later",
       {put, put + 1},
       {{put + 1, put + 1}, {put + 2, put + kPeriod + 1}}},
      {"the put a little earlier",
       {put, put - 1},
       {{put + 1, put + 1}, {put + 2, put + kPeriod - 1}}},
      {"the grid moved to the layer's first put",
       {0, put},
       {{put - 3, put - 3}, {put - 2, put + kPeriod}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FrameGrid grid;
    for (size_t i = 0; i < c.asks.size(); ++i) {
      grid.phase_ms = c.phases[std::min(i, c.phases.size() - 1)];
      const double run = c.asks[i].at + grid.wait_ms(c.asks[i].at);
      grid.note_pass(run);
      EXPECT_NEAR(run, c.asks[i].runs, 1e-6) << i;
    }
  }
}

TEST(FrameGrid, NoPeriodLetsEveryPassRunAtOnce) {
  FrameGrid grid;
  grid.period_ms = 0;
  grid.note_pass(100);
  EXPECT_EQ(grid.wait_ms(100.5), 0);
}

}  // namespace
}  // namespace ulra::os
