#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "native/window/resident.h"
#include "native/window/window_glue.h"

namespace rovel::native {
namespace {

TEST(Fullscreen, EnteringTwiceAppliesOnceAndANegativeAskOnlyReports) {
  bool exists = true, accept = true;
  std::vector<bool> applied;
  FullscreenToggle t({[&] { return exists; },
                      [&](bool on) {
                        applied.push_back(on);
                        return accept;
                      }});
  EXPECT_EQ(t.toggle(-1), 0);
  EXPECT_EQ(t.toggle(1), 1);
  EXPECT_EQ(t.toggle(1), 1);
  EXPECT_EQ(t.toggle(-1), 1);
  EXPECT_EQ(applied, std::vector<bool>{true}) << "the placement is saved only once";
  EXPECT_EQ(t.toggle(0), 0);
  EXPECT_EQ(applied, (std::vector<bool>{true, false}));

  accept = false;  // the desktop refuses: the state holds
  EXPECT_EQ(t.toggle(1), 0);
  exists = false;  // no main window: nothing is asked
  EXPECT_EQ(t.toggle(1), 0);
  EXPECT_EQ(applied.size(), 3u);
}

struct Desk {
  std::vector<std::string> log;
  std::vector<std::pair<double, std::function<void()>>> timers;
  PutAwayOps ops() {
    return {[this](bool c) { log.push_back(c ? "cloak" : "uncloak"); },
            [this] { log.push_back("hide"); },
            [this](double ms, std::function<void()> fn) { timers.emplace_back(ms, std::move(fn)); },
            [this] { log.push_back("release"); }, [this] { log.push_back("wake"); }};
  }
  void fire_timers() {
    auto due = std::move(timers);
    timers.clear();
    for (auto& [ms, fn] : due) fn();
  }
};

TEST(PutAway, ACloseHidesAfterItsDelayAndAShowInsideItCancels) {
  Desk desk;
  ResidentWindow w(desk.ops());
  int32_t start = resident_counters();

  // A plain close: cloaked at once, media let go, hidden when the 300 ms run out.
  EXPECT_TRUE(w.close());
  EXPECT_TRUE(w.put_away_pending());
  EXPECT_TRUE(w.close()) << "a second close while pending is swallowed";
  ASSERT_EQ(desk.timers.size(), 1u);
  EXPECT_EQ(desk.timers[0].first, kPutAwayDelayMs);
  desk.fire_timers();
  EXPECT_FALSE(w.put_away_pending());
  EXPECT_EQ(desk.log, (std::vector<std::string>{"cloak", "release", "wake", "hide", "uncloak"}));
  EXPECT_EQ(resident_counters(), start + 65536);

  // A close followed by a show inside the delay: uncloaked, never hidden; the stale timer
  // that fires later does nothing.
  desk.log.clear();
  w.close();
  w.shown();
  desk.fire_timers();
  EXPECT_EQ(desk.log, (std::vector<std::string>{"cloak", "release", "wake", "uncloak", "wake"}));
  EXPECT_EQ(resident_counters(), start + 2 * 65536 + 1) << "both counters advance";

  // An activation while nothing is pending is no wake; a show is.
  desk.log.clear();
  w.activated();
  w.shown();
  EXPECT_EQ(desk.log, std::vector<std::string>{"wake"});
  EXPECT_EQ(resident_counters(), start + 2 * 65536 + 2);
}

}  // namespace
}  // namespace rovel::native
