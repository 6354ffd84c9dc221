#pragma once
// The cooperative task runtime: tasks run as chains of continuations on the window's
// thread, against a clock in whole ms that moves only when the frame step ticks it.
// Beside the tasks: timers, frame waiters and the table of awaited outside work.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

struct EffectRuntime;
struct Task;
using TaskPtr = std::shared_ptr<Task>;

// An error handed through asynchronous operations; `cancelled` marks the one error that
// tells a task it has been cancelled.
struct TaskError {
  bool cancelled{false};
  std::string text;
};
inline TaskError cancelled_error() { return TaskError{true, "cancelled"}; }

enum class AsyncKind { Completed, Errored, Suspended };

struct AsyncResult {
  AsyncKind kind{AsyncKind::Completed};
  TaskError error;
  static AsyncResult completed() { return {}; }
  static AsyncResult errored(TaskError e) { return {AsyncKind::Errored, std::move(e)}; }
  static AsyncResult suspended() { return {AsyncKind::Suspended, {}}; }
};

using Next = std::function<void()>;
using OnError = std::function<void(const TaskError&)>;
// An asynchronous operation: answers at once, or stores what it needs and later calls
// exactly one of the two continuations.
using AsyncFn = std::function<AsyncResult(Next, OnError)>;

enum class TaskState { Unfinished, Done, Failed, Cancelled };

struct Task {
  int32_t id{0};
  EffectRuntime* runtime{nullptr};
  std::string name;
  std::function<void(bool cancelled)> continuation;
  TaskState state{TaskState::Unfinished};
  TaskError error;  // held while Failed
  int32_t cancel_requested{0};
  int32_t shield{0};
  int32_t ready{0};
  int64_t stamp{0};
  int32_t seq{0};
  int32_t frame_tag{0};
  std::vector<std::pair<int32_t, std::function<void()>>> waiters;  // insertion order
};

struct Timer {
  int64_t due{0};
  int32_t seq{0};
  std::function<void()> callback;
  int32_t active{1};
  int32_t quiet{0};
  std::string label;
};
using TimerPtr = std::shared_ptr<Timer>;

struct FrameWaiters {
  std::vector<std::pair<int32_t, TaskPtr>> waiting;  // insertion order
  int32_t counter{0};
};

struct Awaiting {
  std::string label;
  int64_t since{0};
};

struct FinishedAwaiting {
  int32_t seq{0};
  std::string label;
};

struct EffectRuntime {
  int64_t clock{0};
  std::function<int64_t(const Task* task, const std::string* label)> virtual_clock;
  std::vector<TaskPtr> ready_tasks;
  std::vector<TaskPtr> pending_tasks;
  std::shared_ptr<std::vector<TimerPtr>> timers = std::make_shared<std::vector<TimerPtr>>();
  int32_t pending_seq{0};
  int32_t shuffle{0};
  std::shared_ptr<uint32_t> shuffle_state = std::make_shared<uint32_t>(1);
  int32_t next_id{0};
  FrameWaiters frame_waiters;
  int32_t dead_timers{0};
  std::function<void(const TaskError&)> error_sink;
  std::function<void()> on_ready = [] {};
  std::function<void(int64_t)> wake_at = [](int64_t) {};
  std::function<int64_t(const Task* task, const std::string* label)> now =
      [](const Task*, const std::string*) { return int64_t{-1}; };
  std::function<int32_t()> frame_number = [] { return int32_t{-1}; };
  int32_t in_run{0};
  std::vector<std::string> errors;
  std::map<int32_t, Awaiting> awaitings;  // ids only grow, so key order is insertion order
  int32_t awaiting_ids{0};
  std::vector<FinishedAwaiting> finished;
  int32_t finished_count{0};
  int32_t log_finished{0};

  static std::unique_ptr<EffectRuntime> make(uint32_t seed, bool shuffle, int64_t start,
                                             decltype(virtual_clock) virtual_clock = nullptr);
  static std::unique_ptr<EffectRuntime> with_seed(std::optional<uint32_t> seed, int64_t start);

  bool nothing_ready() const { return ready_tasks.empty() && pending_tasks.empty(); }
  bool busy() const { return !nothing_ready() || !frame_waiters.waiting.empty(); }
  int32_t awaiting_count() const { return static_cast<int32_t>(awaitings.size()); }
};

// The task whose continuation is being run; none outside a task step.
extern Task* current_task;

void set_on_ready_hook(EffectRuntime& rt, std::function<void()> hook);
void set_wake_at_hook(EffectRuntime& rt, std::function<void(int64_t)> hook);
void set_now_hook(EffectRuntime& rt, std::function<int64_t(const Task*, const std::string*)> hook);
void set_frame_number_hook(EffectRuntime& rt, std::function<int32_t()> hook);

int64_t runtime_now(EffectRuntime& rt, const Task* task, const std::string* label);
void task_ready(const TaskPtr& task);
int32_t task_run_ready(EffectRuntime& rt);
TaskPtr task_pick_next(EffectRuntime& rt);
void task_run_one(const TaskPtr& task);
void clock_advance(EffectRuntime& rt, int64_t target);
void frame_tick(EffectRuntime& rt, int64_t t);
void release_pending(EffectRuntime& rt);
std::optional<int64_t> next_timer_due(EffectRuntime& rt);
std::optional<int64_t> next_due(EffectRuntime& rt);
std::optional<int64_t> earliest_pending_stamp(const EffectRuntime& rt);
TimerPtr timer_peek(EffectRuntime& rt);
TimerPtr timer_pop(EffectRuntime& rt);
void frame_waiters_release(EffectRuntime& rt, int32_t bound);

// Timers and frame waiters.
TimerPtr timer_add(EffectRuntime& rt, int64_t due, std::function<void()> callback,
                   std::string label = {}, bool quiet = false);
void timer_cancel(EffectRuntime& rt, const TimerPtr& timer);
// Registers the task to be readied by the next frame tick; answers its key.
int32_t frame_waiter_add(EffectRuntime& rt, const TaskPtr& task);

int32_t awaiting_add(EffectRuntime& rt, const std::string& label);
void awaiting_done(EffectRuntime& rt, int32_t id, bool wake);
std::vector<Awaiting> awaiting_list(const EffectRuntime& rt);
int32_t awaiting_mark(EffectRuntime& rt);
std::vector<std::string> awaiting_finished_since(const EffectRuntime& rt, int32_t mark);
std::string task_dump(const EffectRuntime& rt);

}  // namespace ulra
