// The kinds of frame and why each ran: the first frame is a whole one because what it read
// changed; a frame with nothing to do is idle with no reason; one where only the paint's reads
// changed is paint-only; a write the builder read makes a whole frame again. The GPU time
// counters and the moment a shown mark next needs a frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "frame_watch/frame_watch.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime_fixture.h"
#include "signals/signals.h"
#include "window/frame_marks.h"

namespace ulra {
namespace {

// Two boxes; the builder reads `version`, the paint alone reads `hot`.
struct Kinds : Runtime {
  Signal<int32_t> version{0};
  int32_t hot = -1, painted_hot = -1;
  bool refuse_completions = false;
  double wish_at = -1;  // a moment the builder asks to be woken at; -1: none

  void paint_box(WindowTree& w, int32_t record, InstanceArray& out) const {
    const UiNode& n = w.node(record);
    push_box(out, n.x, n.y, n.laid_width, n.laid_height, 4,
             record - 1 == hot ? 0x3060F0FFu : 0x202428FFu, 0, 0, 1);
  }

  void SetUp() override {
    Runtime::SetUp();
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [](WindowTree& w, int32_t root, double width, double height) {
      w.node(root).laid_width = width;
      w.node(root).laid_height = height;
      for (int32_t i = 1; i < w.node_count; ++i) {
        UiNode& n = w.node(i);
        n.x = (i - 1) * 100;
        n.laid_width = 90;
        n.laid_height = 50;
      }
    };
    hooks.paint_pass = [this](WindowTree& w, int32_t) {
      push_clip(0, 0, 800, 600);
      for (int32_t i = 1; i < w.node_count; ++i) paint_box(w, i, w.instances);
      pop_clip();
      painted_hot = hot;
    };
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [this](WindowTree&) -> std::optional<std::vector<int32_t>> {
      if (painted_hot == hot) return std::vector<int32_t>{};
      return std::vector<int32_t>{hot + 1};
    };
    repaint.repaint_records =
        [this](WindowTree& w,
               std::span<const int32_t> records) -> std::optional<std::vector<int32_t>> {
      std::vector<int32_t> out;
      push_clip(0, 0, 800, 600);
      for (int32_t r : records) {
        InstanceArray one;
        paint_box(w, r, one);
        std::copy(one.at(0), one.at(0) + kInstanceSize, w.instances.at(r - 1));
        out.push_back(r - 1);
      }
      pop_clip();
      painted_hot = hot;
      return out;
    };
    host->delivers_completions = !refuse_completions;
    start([this](WindowTree& w) {
      version.get();
      if (wish_at >= 0) want_frame_at(wish_at, false, "the test's wake");
      for (int i = 0; i < 2; ++i) w.take_pooled_entry(1, true, true, static_cast<uint32_t>(i + 1));
    });
  }
};

TEST_F(Kinds, EachFrameSaysWhatKindItIsAndWhy) {
  host->run_frame();
  const FrameWatch& fw = frame_watch();
  EXPECT_EQ(fw.why, "what it read changed");
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  // Settled: nothing changed, so nothing is built, laid out or painted, and no reason is given.
  next_frame();
  next_frame();
  int32_t idle = fw.idle_frames, painted = fw.paint_frames;
  next_frame();
  EXPECT_TRUE(fw.idle_last);
  EXPECT_FALSE(fw.paint_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.idle_frames, idle + 1);
  // Only what the paint read changed: paint-only, still without a reason.
  hot = 1;
  next_frame();
  EXPECT_TRUE(fw.paint_last);
  EXPECT_FALSE(fw.idle_last);
  EXPECT_EQ(fw.why, "");
  EXPECT_EQ(fw.paint_frames, painted + 1);
  EXPECT_EQ(fw.idle_frames, idle + 1);
  // What the builder read changed: a whole frame again.
  version.set(1);
  next_frame();
  EXPECT_EQ(fw.why, "what it read changed");
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
}

// Without the host's completion handler nothing says when work finished, so every frame is
// told it left more to come and none is idle or paint-only.
struct KindsWithoutCompletions : Kinds {
  void SetUp() override {
    refuse_completions = true;
    Kinds::SetUp();
  }
};

TEST_F(KindsWithoutCompletions, NoFrameIsIdleWhenTheHostRefusesTheHandler) {
  host->run_frame();
  const FrameWatch& fw = frame_watch();
  for (int i = 0; i < 4; ++i) {
    next_frame();
    EXPECT_EQ(fw.why, "it left more to come") << i;
    EXPECT_FALSE(fw.idle_last || fw.paint_last) << i;
  }
  EXPECT_EQ(fw.idle_frames, 0);
}

TEST_F(Kinds, AMomentAskedForMakesAWholeFrameWhenItComes) {
  host->run_frame();
  wish_at = host->clock_ms + 16 + 40;
  version.set(1);
  next_frame();  // builds again and asks for the moment
  const FrameWatch& fw = frame_watch();
  EXPECT_EQ(fw.wait_until, wish_at);
  wish_at = -1;
  next_frame();
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
  next_frame();  // 48 ms on: the moment came
  EXPECT_EQ(fw.why, "a moment it waits for came, asked at the test's wake");
  EXPECT_FALSE(fw.idle_last || fw.paint_last);
  next_frame();
  EXPECT_TRUE(fw.idle_last) << fw.why;
}

// A copy kept after a paint that was rewritten in place comes back whole into an instance
// array that was reset or left shorter since.
TEST_F(Kinds, TheKeptPaintListComesBackIntoAShorterArray) {
  WindowTree& w = window_tree();
  w.instances.reset();
  push_clip(0, 0, 800, 600);
  for (int i = 0; i < 40; ++i)
    push_box(w.instances, i, 2 * i, 10, 10, 0, 0x10203040u + static_cast<uint32_t>(i), 0, 0, 1);
  pop_clip();
  const std::vector<double> painted(w.instances.numbers.begin(),
                                    w.instances.numbers.begin() + 40 * kInstanceSize);
  const int32_t rewritten[] = {3};
  keep_frame_instances(w, rewritten);
  ASSERT_TRUE(frame_watch().kept.has_kept);
  w.instances.reset();  // one instance of room, none counted
  restore_kept_instances(w);
  ASSERT_EQ(w.instances.count, 40);
  ASSERT_GE(w.instances.numbers.size(), painted.size());
  EXPECT_TRUE(std::equal(painted.begin(), painted.end(), w.instances.numbers.begin()));
  // A second paint in place rewrites instance 7 (and the array is spoiled at 9 afterwards):
  // the copy takes 7 anew and keeps 9 as painted.
  std::vector<double> repainted = painted;
  w.instances.at(7)[0] = repainted[7 * kInstanceSize] = 500;
  const int32_t rewritten_again[] = {7, -1, 40};  // out of range: ignored
  keep_frame_instances(w, rewritten_again);
  w.instances.at(9)[0] = 900;
  restore_kept_instances(w);
  EXPECT_TRUE(std::equal(repainted.begin(), repainted.end(), w.instances.numbers.begin()));
  // A paint that rewrote nothing keeps no copy, and the idle frame leaves the array alone.
  keep_frame_instances(w, {});
  EXPECT_FALSE(frame_watch().kept.has_kept);
  w.instances.count = 5;
  restore_kept_instances(w);
  EXPECT_EQ(w.instances.count, 5);
}

TEST(GpuCounters, EachTimeCountsInTheBandsItReaches) {
  frame_watch_reset();
  take_gpu_counters();
  struct Case {
    double ms;
    std::array<int32_t, 5> counts;
  } cases[] = {
      {24, {1, 1, 1, 1, 0}},
      {16.666666666666668, {1, 1, 0, 0, 0}},
      {8.333333333333334, {1, 0, 0, 0, 0}},
      {23.9, {1, 1, 1, 0, 0}},
      {-1, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    count_gpu_frame(c.ms, 0);
    GpuCounters g = take_gpu_counters();
    EXPECT_EQ(g.counts, c.counts) << c.ms;
    EXPECT_EQ(g.largest, c.ms < 0 ? 0 : c.ms) << c.ms;
  }
  // Glass captures count what the host added since it was last seen; the largest time stays.
  count_gpu_frame(5, 3);
  count_gpu_frame(30, 3);
  count_gpu_frame(7, 5);
  GpuCounters g = take_gpu_counters();
  EXPECT_EQ(g.counts, (std::array<int32_t, 5>{3, 1, 1, 1, 5}));
  EXPECT_EQ(g.largest, 30);
  EXPECT_EQ(take_gpu_counters().counts, (std::array<int32_t, 5>{}));
}

TEST(MarkFrames, AShownMarkAsksForTheNextWhole100Ms) {
  EXPECT_EQ(next_mark_frame(1234.5), 1300);
  EXPECT_EQ(next_mark_frame(1300), 1400);
  EXPECT_EQ(next_mark_frame(0), 100);
}

}  // namespace
}  // namespace ulra
