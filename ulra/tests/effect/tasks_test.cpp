/*
 * Follows tasks through suspending, waking, cancelling, waiting, sleeping and closing a group. A
 * body hands two continuations to the call it suspends in: the normal one runs when the task is
 * readied, the error one when it is cancelled, and each calls on to the continuation the body was
 * given so that the task can finish. Readying or cancelling a suspended task just marks it; its
 * code runs at the next tick. So tests act, call run(), then read the log and the task's state.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "effect/runtime.h"
#include "effect/tasks.h"

namespace ulra {
namespace {

struct TasksTest : ::testing::Test {
  std::unique_ptr<EffectRuntime> rt = EffectRuntime::make(0, false, 0);
  std::vector<std::string> log;
  // Ticks at the clock's present value: ready tasks run, but no time passes and a sleeper stays
  // asleep.
  void run() { frame_tick(*rt, rt->clock); }
  // A body that suspends until woken, logging how it resumed.
  AsyncFn waiting_body(std::string name) {
    return [this, name](Next normal, OnError error) {
      return task_suspend(
          [this, name, normal] {
            log.push_back(name + " resumed");
            normal();
          },
          [this, name, error](const TaskError& e) {
            log.push_back(name + (e.cancelled ? " cancelled" : " failed"));
            error(e);
          });
    };
  }
};

TEST_F(TasksTest, CancelledBeforeFirstStepNeverRunsBody) {
  bool ran = false;
  TaskPtr t = task_spawn(*rt, "t", [&](Next, OnError) {
    ran = true;
    return AsyncResult::completed();
  });
  int waiters = 0;
  // The waiter is told even though the body never ran, or a task waiting on one cancelled this
  // early would hang.
  t->waiters.emplace_back(99, [&] { ++waiters; });
  task_cancel(t);
  run();
  EXPECT_FALSE(ran);
  EXPECT_EQ(t->state, TaskState::Cancelled);
  EXPECT_EQ(waiters, 1);
}

TEST_F(TasksTest, SuspendedTaskCancelledResumesWithCancelledError) {
  TaskPtr t = task_spawn(*rt, "t", waiting_body("t"));
  run();
  EXPECT_EQ(t->state, TaskState::Unfinished);
  task_cancel(t);
  EXPECT_TRUE(t->ready);
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"t cancelled"}));
  EXPECT_EQ(t->state, TaskState::Cancelled);
  task_cancel(t);  // finished: nothing changes
  EXPECT_EQ(t->state, TaskState::Cancelled);
}

TEST_F(TasksTest, ShieldHoldsCancellationBackUntilItIsLowered) {
  // A body that suspends, and on each resumption logs it, lowers its shield when asked to
  // and suspends again.
  bool lower_on_resume = false;
  std::function<AsyncResult(Next, OnError)> step = [&](Next normal, OnError error) {
    return task_suspend(
        [&, normal, error] {
          log.push_back("resumed");
          if (lower_on_resume) --current_task->shield;
          // A continuation returns nothing, so when the new suspension answers Errored at once the
          // error has to be passed on by hand; otherwise the cancellation would be lost and the
          // task would not end.
          AsyncResult again = step(normal, error);
          if (again.kind == AsyncKind::Errored) {
            log.push_back("cancelled at suspend");
            error(again.error);
          }
        },
        [&, error](const TaskError& e) {
          log.push_back(e.cancelled ? "cancelled" : "failed");
          error(e);
        });
  };
  TaskPtr t = task_spawn(*rt, "t", step);
  run();
  // With the shield at 1 the cancellation is noted in cancel_requested but does not wake the task.
  t->shield = 1;
  task_cancel(t);
  EXPECT_FALSE(t->ready);
  EXPECT_TRUE(t->cancel_requested);
  // Woken inside the shield it runs on, and suspends normally again.
  task_ready(t);
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"resumed"}));
  EXPECT_EQ(t->state, TaskState::Unfinished);
  // Lowered while it waits: its next resumption is the cancellation.
  t->shield = 0;
  task_ready(t);
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"resumed", "cancelled"}));
  EXPECT_EQ(t->state, TaskState::Cancelled);

  // Lowered by the task itself: its next suspension answers the cancellation at once.
  log.clear();
  lower_on_resume = true;
  // u lowers its shield inside the normal continuation, so "resumed" is logged first, and the
  // suspend in the same step then returns the cancellation.
  TaskPtr u = task_spawn(*rt, "u", step);
  run();
  u->shield = 1;
  task_cancel(u);
  task_ready(u);
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"resumed", "cancelled at suspend"}));
  EXPECT_EQ(u->state, TaskState::Cancelled);
  EXPECT_EQ(u->shield, 0);
}

TEST_F(TasksTest, CancelWakesTasksBlockedInSleepOrWait) {
  TaskPtr target = task_spawn(*rt, "target", waiting_body("target"));
  TaskPtr sleeper = task_spawn(*rt, "sleeper", [&](Next normal, OnError error) {
    return task_sleep_until(
        1000,
        [&, normal] {
          log.push_back("sleeper woke");
          normal();
        },
        [&, error](const TaskError& e) {
          log.push_back(e.cancelled ? "sleeper cancelled" : "sleeper failed");
          error(e);
        });
  });
  TaskPtr waiter = task_spawn(*rt, "waiter", [&](Next normal, OnError error) {
    return task_wait(
        target,
        [&, normal] {
          log.push_back("waiter done");
          normal();
        },
        [&, error](const TaskError& e) {
          log.push_back(e.cancelled ? "waiter cancelled" : "waiter failed");
          error(e);
        });
  });
  run();
  ASSERT_EQ(task_dump(*rt), "a timer at 1000 ms");
  ASSERT_EQ(target->waiters.size(), 1u);
  task_cancel(sleeper);
  task_cancel(waiter);
  EXPECT_TRUE(sleeper->ready && waiter->ready);
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"sleeper cancelled", "waiter cancelled"}));
  EXPECT_EQ(sleeper->state, TaskState::Cancelled);
  EXPECT_EQ(waiter->state, TaskState::Cancelled);
  // The sleeper's timer and the waiter's registration are gone; the target runs on.
  EXPECT_EQ(task_dump(*rt), "");
  EXPECT_EQ(next_timer_due(*rt), std::nullopt);
  EXPECT_TRUE(target->waiters.empty());
  EXPECT_EQ(target->state, TaskState::Unfinished);
  task_ready(target);
  // 1000 was the sleeper's due time: reaching it must not wake the cancelled sleeper, and only
  // target adds to the log.
  frame_tick(*rt, 1000);
  EXPECT_EQ(log,
            (std::vector<std::string>{"sleeper cancelled", "waiter cancelled", "target resumed"}));
}

TEST_F(TasksTest, WaitOnFinishedCompletesAndOnUnfinishedSuspendsUntilDone) {
  TaskPtr target = task_spawn(*rt, "target", waiting_body("target"));
  TaskPtr waiter = task_spawn(*rt, "waiter", [&](Next normal, OnError error) {
    return task_wait(
        target,
        [&, normal] {
          log.push_back("waited");
          normal();
        },
        error);
  });
  run();
  EXPECT_EQ(target->waiters.size(), 1u);
  // Finish the target by readying its continuation.
  task_ready(target);
  // One run is enough for both: target's finish readies waiter within the same tick.
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"target resumed", "waited"}));
  EXPECT_EQ(waiter->state, TaskState::Done);
  EXPECT_TRUE(target->waiters.empty());
  TaskPtr again = task_spawn(*rt, "again", [&](Next n, OnError e) {
    // The target is done, so task_wait returns Completed without suspending and the body hands
    // that result straight back.
    AsyncResult r = task_wait(target, n, e);
    EXPECT_EQ(r.kind, AsyncKind::Completed);
    return r;
  });
  run();
  EXPECT_EQ(again->state, TaskState::Done);
}

TEST_F(TasksTest, ClosingGroupFromOwnTaskCancelsOthersThenCleansUpThenCancelsCloser) {
  TaskGroupPtr group = task_group_new(*rt);
  // a and b are spawned before closer so that they are suspended by the time it closes the group;
  // cancelled before their first step they would log nothing.
  TaskPtr a = task_group_spawn(group, "a", waiting_body("a"));
  TaskPtr b = task_group_spawn(group, "b", waiting_body("b"));
  task_group_add_cleanup(group, [&](Next, OnError) {
    log.push_back("cleanup 1");
    return AsyncResult::completed();
  });
  // Clean-ups run last added first, and an error in one goes to rt->errors without keeping the
  // next from running.
  task_group_add_cleanup(group, [&](Next, OnError) {
    log.push_back("cleanup 2");
    return AsyncResult::errored(TaskError{false, "boom"});
  });
  TaskPtr closer = task_group_spawn(group, "closer", [&](Next normal, OnError error) {
    return task_group_close(
        group,
        [&, normal, error] {
          log.push_back("closed");
          // The closer belongs to the group too, but cancelling it any sooner would cut the close
          // short; the cancellation reaches it at its first suspension after the close.
          AsyncResult r = task_suspend(normal, error);
          if (r.kind == AsyncKind::Errored) {
            log.push_back("closer cancelled");
            error(r.error);
          }
        },
        error);
  });
  run();
  run();
  EXPECT_EQ(log, (std::vector<std::string>{"a cancelled", "b cancelled", "cleanup 2", "cleanup 1",
                                           "closed", "closer cancelled"}));
  EXPECT_EQ(rt->errors, (std::vector<std::string>{"boom"}));
  EXPECT_EQ(closer->state, TaskState::Cancelled);
  EXPECT_EQ(a->state, TaskState::Cancelled);
  // A second close answers at once.
  TaskPtr second = close_task(group);
  run();
  EXPECT_EQ(second->state, TaskState::Done);
}

TEST_F(TasksTest, FrameWaitAndSleep) {
  TaskPtr t = task_spawn(*rt, "t", [&](Next normal, OnError error) {
    return task_wait_frame(
        [&, normal, error] {
          log.push_back("frame");
          // The clock is 16 here, so the sleep ends at 116: the tick at 100 is too early and the
          // one at 116 wakes it.
          AsyncResult r = task_sleep_until(
              rt->clock + 100,
              [&, normal] {
                log.push_back("slept");
                normal();
              },
              error);
          if (r.kind == AsyncKind::Errored) error(r.error);
        },
        error);
  });
  // The first tick only starts the body; a wait for a frame is not met by the tick it began in.
  frame_tick(*rt, 0);
  EXPECT_TRUE(log.empty());
  frame_tick(*rt, 16);
  EXPECT_EQ(log, (std::vector<std::string>{"frame"}));
  frame_tick(*rt, 100);
  EXPECT_EQ(log.size(), 1u);
  frame_tick(*rt, 116);
  EXPECT_EQ(log, (std::vector<std::string>{"frame", "slept"}));
  EXPECT_EQ(t->state, TaskState::Done);
}

TEST(TasksDeath, SuspendOutsideATaskStops) {
  EXPECT_DEATH(task_suspend([] {}, [](const TaskError&) {}), "effect: not inside a task");
}

}  // namespace
}  // namespace ulra
