/*
 * Drives an effect runtime by hand, without a window: work is queued as tasks or timers,
 * frame_tick moves the clock and runs what is due, and a log shows the order. Tests steer two
 * inputs through hooks, the frame number a new task is tagged with and the host's time. These
 * decide which tasks are released as one batch and how a task ranks against a timer.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "effect/runtime.h"
#include "effect/tasks.h"

namespace ulra {
namespace {

// A task whose body records its name in a log and finishes.
TaskPtr logging_task(EffectRuntime& rt, std::vector<std::string>& log, std::string name) {
  return task_spawn(rt, name, [&log, name](Next, OnError) {
    log.push_back(name);
    return AsyncResult::completed();
  });
}

struct RuntimeTest : ::testing::Test {
  std::unique_ptr<EffectRuntime> rt = EffectRuntime::make(0, false, 0);
  int frame = -1;
  int64_t host_now = 0;
  std::vector<std::string> log;
  void SetUp() override {
    set_frame_number_hook(*rt, [this] { return frame; });
    set_now_hook(*rt, [this](const Task*, const std::string*) { return host_now; });
  }
};

TEST_F(RuntimeTest, TimerAndPendingTaskDueTogetherRunInSeqOrder) {
  // Due time is compared first: the task is stamped with host_now, 100, like both timers, so the
  // shared order of adding decides.
  host_now = 100;
  timer_add(*rt, 100, [&] { log.push_back("timer1"); });
  logging_task(*rt, log, "task");
  timer_add(*rt, 100, [&] { log.push_back("timer2"); });
  frame_tick(*rt, 100);
  EXPECT_EQ(log, (std::vector<std::string>{"timer1", "task", "timer2"}));
}

TEST_F(RuntimeTest, ManyTimersAddedOutOfOrderFireInDueOrderAtTheirOwnTime) {
  // Enough timers that the heap is four levels deep; four share one due time, and two
  // another, so that only their order of adding tells them apart.
  const int64_t dues[] = {50, 20, 90, 10, 70, 20, 80, 40, 60, 20, 100, 5, 50, 20};
  for (size_t k = 0; k < std::size(dues); ++k) {
    std::string name = std::string(1, char('a' + k));
    // rt->clock is read inside the callback: the clock stops at each due time on its way to 200,
    // so l logs 5 and not 200.
    timer_add(*rt, dues[k], [this, name] { log.push_back(name + std::to_string(rt->clock)); });
  }
  frame_tick(*rt, 200);
  EXPECT_EQ(log, (std::vector<std::string>{"l5", "d10", "b20", "f20", "j20", "n20", "h40", "a50",
                                           "m50", "i60", "e70", "g80", "c90", "k100"}));
  EXPECT_TRUE(rt->timers->empty());
}

TEST_F(RuntimeTest, SeededShuffleRunsReadyTasksInAFixedOrder) {
  auto order = [](uint32_t seed) {
    auto shuffled = EffectRuntime::with_seed(seed, 0);
    // Six tasks under one frame number form one batch to shuffle; with no frame number each would
    // be released alone and the seed would change nothing.
    set_frame_number_hook(*shuffled, [] { return 3; });  // one frame: released together
    std::vector<std::string> own;
    for (const char* n : {"a", "b", "c", "d", "e", "f"}) logging_task(*shuffled, own, n);
    frame_tick(*shuffled, 0);
    return own;
  };
  EXPECT_EQ(order(7), (std::vector<std::string>{"b", "d", "e", "c", "f", "a"}));
  EXPECT_EQ(order(42), (std::vector<std::string>{"f", "e", "d", "a", "b", "c"}));
  EXPECT_EQ(order(7), order(7));
}

TEST_F(RuntimeTest, TasksOfOneFrameReleaseTogetherBetweenFramesOneByOne) {
  frame = 7;
  for (const char* n : {"a", "b", "c"}) logging_task(*rt, log, n);
  EXPECT_EQ(rt->pending_tasks.size(), 3u);
  EXPECT_EQ(rt->pending_tasks[0]->frame_tag, 7);
  frame = -1;
  logging_task(*rt, log, "d");
  // Outside a frame the tag is negative and the task's own, -4 for the fourth one, so it joins no
  // other task's batch.
  EXPECT_EQ(rt->pending_tasks[3]->frame_tag, -4);
  frame_tick(*rt, 0);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "c", "d"}));
}

TEST_F(RuntimeTest, FrameTickBelowClockStillReleasesDueWork) {
  // A tick at 100 leaves the clock at 500, yet it must still release the task, stamped at 0, or
  // ready work would wait until the host caught up.
  rt->clock = 500;
  host_now = 0;
  logging_task(*rt, log, "late");
  frame_tick(*rt, 100);
  EXPECT_EQ(rt->clock, 500);
  EXPECT_EQ(log, (std::vector<std::string>{"late"}));
}

TEST_F(RuntimeTest, ShuffleWithOneReadyTaskDoesNotStepTheGenerator) {
  auto shuffled = EffectRuntime::make(42, true, 0);
  // One task leaves nothing to choose, so no random number is drawn and later shuffles from the
  // same seed keep their order.
  uint32_t state = *shuffled->shuffle_state;
  std::vector<std::string> own;
  logging_task(*shuffled, own, "only");
  release_pending(*shuffled);
  EXPECT_EQ(own.size(), 1u);
  EXPECT_EQ(*shuffled->shuffle_state, state);
}

TEST_F(RuntimeTest, AwaitingsCountMarkAndList) {
  host_now = 1200;
  int woke = 0;
  set_on_ready_hook(*rt, [&] { ++woke; });
  int32_t a = awaiting_add(*rt, "x");
  int32_t b = awaiting_add(*rt, "y");
  EXPECT_EQ(rt->awaiting_count(), 2);
  awaiting_done(*rt, a, false);
  // a is already finished: the second call neither counts again nor wakes anyone, though its last
  // argument asks for a wake.
  awaiting_done(*rt, a, true);
  EXPECT_EQ(rt->finished_count, 1);
  EXPECT_EQ(woke, 0);
  int32_t mark = awaiting_mark(*rt);
  awaiting_done(*rt, b, true);
  EXPECT_EQ(woke, 1);
  EXPECT_EQ(awaiting_finished_since(*rt, mark), (std::vector<std::string>{"y"}));
  EXPECT_TRUE(awaiting_list(*rt).empty());
}

TEST_F(RuntimeTest, DumpTexts) {
  EXPECT_EQ(task_dump(*rt), "");
  host_now = 1200;
  rt->ready_tasks.push_back(std::make_shared<Task>());
  rt->ready_tasks.push_back(std::make_shared<Task>());
  awaiting_add(*rt, "x");
  EXPECT_EQ(task_dump(*rt), "2 fibers ready; awaiting x since 1200 ms");
  auto rt2 = EffectRuntime::make(0, false, 0);
  timer_add(*rt2, 500, [] {});
  timer_add(
      *rt2, 600, [] {}, "", true);
  auto dead = timer_add(
      *rt2, 700, [] {}, "gone");
  timer_cancel(*rt2, dead);
  timer_add(
      *rt2, 800, [] {}, "blink");
  EXPECT_EQ(task_dump(*rt2), "a timer at 500 ms; a timer at 800 ms (blink)");
}

TEST_F(RuntimeTest, CancelledTimerIsDroppedWhenItReachesTheFront) {
  auto t = timer_add(*rt, 10, [&] { log.push_back("t"); });
  timer_add(*rt, 20, [&] { log.push_back("u"); });
  timer_cancel(*rt, t);
  EXPECT_EQ(rt->dead_timers, 1);
  // Cancelling only marks the timer; asking for the next due time drops it from the front, and the
  // dead count falls from 1 to 0.
  EXPECT_EQ(next_timer_due(*rt), 20);
  EXPECT_EQ(rt->dead_timers, 0);
  frame_tick(*rt, 25);
  EXPECT_EQ(log, (std::vector<std::string>{"u"}));
}

using RuntimeDeath = RuntimeTest;

TEST_F(RuntimeDeath, TaskReadyingItselfWithoutEndStops) {
  EXPECT_DEATH(
      {
        TaskPtr self;
        std::function<AsyncResult()> spin = [&]() {
          AsyncResult r = task_suspend([&] { spin(); }, [](const TaskError&) {});
          // Readied again while still running, the task is ready each time it suspends, so this
          // one tick would go on without end but for the runtime's own limit.
          task_ready(self);
          return r;
        };
        self = task_spawn(*rt, "spinner", [&](Next, OnError) { return spin(); });
        frame_tick(*rt, 0);
      },
      "effect: tasks kept each other ready without end \\(spinner\\)");
}

TEST_F(RuntimeDeath, FrameOnVirtualClockStops) {
  auto v =
      EffectRuntime::make(0, false, 0, [](const Task*, const std::string*) { return int64_t{5}; });
  EXPECT_DEATH(frame_tick(*v, 10), "effect: frame on the host's clock");
}

}  // namespace
}  // namespace ulra
