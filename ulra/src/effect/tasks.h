#pragma once
// Tasks on the runtime: spawning, suspending and resuming through continuations,
// finishing, cancellation held back by a shield, and task groups closed by cancelling
// and awaiting their tasks and then running their clean-ups last first.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "effect/runtime.h"

namespace ulra {

struct TaskScope {
  std::map<int32_t, TaskPtr> tasks;  // task ids only grow: key order is insertion order
  std::vector<AsyncFn> cleanups;
  int32_t closing{0};
};

struct TaskGroup {
  EffectRuntime* runtime{nullptr};
  std::shared_ptr<TaskScope> scope = std::make_shared<TaskScope>();
};
using TaskGroupPtr = std::shared_ptr<TaskGroup>;

TaskPtr task_spawn(EffectRuntime& rt, std::string name, AsyncFn body);
void task_finish(Task& task, bool raised, const TaskError& error);
void task_notify_finished(Task& task);
void task_cancel(const TaskPtr& task);
AsyncResult task_suspend(Next normal, OnError error);
AsyncResult task_wait_once(const TaskPtr& target, Next normal, OnError error);
AsyncResult task_wait(const TaskPtr& target, Next normal, OnError error);
// Suspends the current task until the next frame tick.
AsyncResult task_wait_frame(Next normal, OnError error);
// Suspends the current task until the runtime's clock reaches the time.
AsyncResult task_sleep_until(int64_t due, Next normal, OnError error);

TaskGroupPtr task_group_new(EffectRuntime& rt);
// Spawns a task in the group; a closing group answers the task already cancelled.
TaskPtr task_group_spawn(const TaskGroupPtr& group, std::string name, AsyncFn body);
void task_group_add_cleanup(const TaskGroupPtr& group, AsyncFn cleanup);
AsyncResult task_group_close(const TaskGroupPtr& group, Next normal, OnError error);
TaskPtr close_task(const TaskGroupPtr& group);

}  // namespace ulra
