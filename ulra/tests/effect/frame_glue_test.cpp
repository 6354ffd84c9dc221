/*
 * Checks how a window's frames drive the effect runtime: when readied tasks run, when another
 * frame is asked for, and when the window counts as idle. The fixture installs a test host, starts
 * the runtime and makes a fresh window tree; frame() then plays one whole frame at the host's
 * clock. Runtime and window share globals such as frame_time_now and group_registry, so a test
 * that changes them puts them back at its end.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "effect/tasks.h"
#include "ulra/testing/test_host.h"
#include "window/frame_glue.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct FrameGlueTest : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  EffectRuntime* rt = nullptr;
  void SetUp() override {
    rt = &effect_runtime_start();
    current_window_tree = WindowTree::make();
    frame_time_now = -1;
  }
  // One frame at the host's clock, the way the frame step brackets it.
  void frame() {
    frame_begin(host->clock_ms);
    window_tree().frame_ms = host->clock_ms;
    tasks_frame_tick(window_tree());
    // The serial moves on between tick and step, so a group claimed for this frame has to carry
    // the number reached here, one above the serial's value before frame().
    ++window_tree().frame_serial;
    tasks_frame_step(window_tree());
    frame_end();
  }
};

TEST_F(FrameGlueTest, TaskReadiedBetweenFramesAsksForFrameAndRunsAtTheTick) {
  bool ran = false;
  int before = host->frame_requests;
  task_spawn(*rt, "t", [&](Next, OnError) {
    ran = true;
    return AsyncResult::completed();
  });
  EXPECT_EQ(host->frame_requests, before + 1);
  EXPECT_FALSE(ran);
  host->advance(16);
  frame();
  EXPECT_TRUE(ran);
}

TEST_F(FrameGlueTest, NowIsFrozenFrameTimeRoundedUpNearWholeMs) {
  host->clock_ms = 250.5;
  // With frame_time_now at -1 the host's clock is read and 250.5 drops to 250; a frozen
  // 1000.9999996 is close enough to a whole millisecond to give 1001, where plain flooring would
  // give 1000.
  EXPECT_EQ(fx_now(), 250);
  frame_time_now = 1000.9999996;
  EXPECT_EQ(fx_now(), 1001);
  host->advance(40);
  EXPECT_EQ(fx_now(), 1001);
  frame_time_now = -1;
  EXPECT_EQ(frame_ms(std::nan("")), 0);
}

TEST_F(FrameGlueTest, StepAsksForFramesTheTasksNeed) {
  timer_add(*rt, 5000, [] {});
  frame();
  // A timer alone wishes for a frame at its due time and wants none before.
  EXPECT_EQ(window_tree().wished_frame_ms, 5000);
  EXPECT_FALSE(window_tree().frame_wanted);
  // A task readied during the frame, after the tick, is left pending: another frame.
  frame_begin(host->clock_ms);
  window_tree().frame_ms = host->clock_ms;
  tasks_frame_tick(window_tree());
  task_spawn(*rt, "late", [](Next, OnError) { return AsyncResult::completed(); });
  tasks_frame_step(window_tree());
  frame_end();
  EXPECT_TRUE(window_tree().frame_wanted);
  EXPECT_TRUE(window_tree().tasks_busy);
}

TEST_F(FrameGlueTest, OpenAwaitingKeepsTheWindowUnsettled) {
  frame();
  window_tree().wished_frame_ms = -1;
  EXPECT_TRUE(tasks_idle(window_tree()));
  int32_t id = awaiting_add(*rt, "job");
  EXPECT_FALSE(tasks_idle(window_tree()));
  awaiting_done(*rt, id, false);
  EXPECT_TRUE(tasks_idle_for_frame(window_tree()));
}

TEST_F(FrameGlueTest, UnclaimedGroupsAreClosedAfterTheBuild) {
  TaskGroupPtr kept = task_group_new(*rt);
  TaskGroupPtr dropped = task_group_new(*rt);
  TaskPtr in_dropped =
      task_group_spawn(dropped, "w", [](Next n, OnError e) { return task_suspend(n, e); });
  bool cleaned = false;
  task_group_add_cleanup(dropped, [&](Next, OnError) {
    cleaned = true;
    return AsyncResult::completed();
  });
  frame();
  group_registry[1] = {kept, window_tree().frame_serial + 1};
  group_registry[2] = {dropped, 0};
  frame();
  EXPECT_EQ(group_registry.count(2), 0u);
  EXPECT_EQ(group_registry.count(1), 1u);
  host->advance(16);
  frame();
  EXPECT_EQ(in_dropped->state, TaskState::Cancelled);
  // The close task nobody holds waited for the cancelled task and ran the clean-up.
  EXPECT_TRUE(cleaned);
  group_registry.clear();
}

}  // namespace
}  // namespace ulra
