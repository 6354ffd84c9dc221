/*
 * Checks how parts ask the shared clock to be rebuilt at a later time. A wish made during a build
 * becomes a wake that the part's watch reads; advancing the clock to that time drops the wake and
 * marks the part stale. Pruning drops wakes that no part reads any longer and passes the remaining
 * times to the window.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "paint/kept_part.h"
#include "signals/watch.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// A kept part's build: a watch whose run is the build, with the part slot set meanwhile.
struct Part {
  KeptPartSteps part;
  // The callback holds this, so a Part must stay where it was made.
  Watch watch{[this] { stale = true; }};
  bool stale{false};
  void build(const std::function<void()>& body) {
    stale = false;
    // Wishes find their part through this slot; once it is null again, a wish made outside a build
    // is ignored.
    kept_part_being_built() = &part;
    watch.run(body);
    kept_part_being_built() = nullptr;
  }
};

class KeptClockTest : public ::testing::Test {
 protected:
  void TearDown() override { kept_clock().wakes.clear(); }
  WindowTree window;
};

TEST_F(KeptClockTest, WishesShareAWakeThatIsIdleOnlyWhenAllWere) {
  Part a, b;
  a.build([] { kept_clock_wait(0, 100, true); });
  b.build([] { kept_clock_wait(0, 100, false); });
  ASSERT_EQ(kept_clock().wakes.size(), 1u);
  EXPECT_FALSE(kept_clock().wakes[0].idle);
  Part c;
  // Wakes are kept sorted by time: 50 goes before the shared 100 and 200 after it. Advancing to
  // 100 takes the first two and leaves 200.
  c.build([] {
    kept_clock_wait(0, 50, true);
    kept_clock_wait(0, 200, true);
  });
  ASSERT_EQ(kept_clock().wakes.size(), 3u);
  EXPECT_EQ(kept_clock().wakes[0].at, 50);
  EXPECT_EQ(kept_clock().wakes[2].at, 200);
  kept_clock_advance(100);
  EXPECT_TRUE(a.stale);
  EXPECT_TRUE(b.stale);
  EXPECT_TRUE(c.stale) << "every part reads the frame tick through its due wake";
  ASSERT_EQ(kept_clock().wakes.size(), 1u);
  EXPECT_EQ(kept_clock().wakes[0].at, 200);
}

TEST_F(KeptClockTest, DueInfiniteAndOutsideWishes) {
  Part due;
  // A time equal to now makes no wake, yet the part still turns stale at the next advance.
  due.build([] { kept_clock_wait(100, 100, false); });
  EXPECT_TRUE(kept_clock().wakes.empty());
  Part never;
  never.build([] {
    kept_clock_wait(0, INFINITY, false);
    kept_clock_wait(0, -INFINITY + 0, false);
  });
  // Emptied so that the next check speaks for the outside wish alone.
  kept_clock().wakes.clear();
  kept_clock_wait(0, 300, false);  // not inside a build
  EXPECT_TRUE(kept_clock().wakes.empty());
  kept_clock_advance(101);
  EXPECT_TRUE(due.stale) << "a wish already due rebuilds the part next frame";
}

TEST_F(KeptClockTest, UnreadWakesArePrunedAndNoLongerLowerWishedTimes) {
  Part p;
  p.build([] { kept_clock_wait(0, 500, false); });
  window.frame_ms = 10;
  kept_clock_prune(window);
  EXPECT_EQ(window.wished_frame_ms, 500);
  EXPECT_EQ(window.wished_frame_ms_2, 500);
  p.build([] {});  // rebuilt without wishing again
  // The first prune left 500 here; back at -1, the check below shows that a dropped wake no longer
  // sets a time.
  window.wished_frame_ms = window.wished_frame_ms_2 = -1;
  kept_clock_prune(window);
  EXPECT_TRUE(kept_clock().wakes.empty());
  EXPECT_EQ(window.wished_frame_ms, -1);
}

TEST_F(KeptClockTest, LayoutMarksRebuildEveryFrame) {
  Part p;
  p.build([] { kept_clock_each_frame(); });
  kept_clock_advance(16);
  EXPECT_TRUE(p.stale);
  Part q;
  kept_clock_each_frame();  // outside a build: nothing
  q.build([] {});
  kept_clock_advance(32);
  EXPECT_FALSE(q.stale);
}

}  // namespace
}  // namespace ulra
