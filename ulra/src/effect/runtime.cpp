/*
 * Runs tasks and timers against a millisecond clock that moves only when told to. Tasks made ready
 * during a run go straight to ready_tasks; outside one, on the host's clock, they wait in
 * pending_tasks with a stamp until clock_advance or release_pending moves them over. Timers sit in
 * a binary heap ordered by due time, and share one sequence counter with pending tasks so that
 * both can be replayed in the order they were made. frame_tick drives a whole frame: due work
 * first, then the tasks waiting for a frame. in_run marks that a run is under way, and each
 * function that sets it puts the former value back.
 */
#include "effect/runtime.h"

#include <algorithm>

#include "signals/fatal.h"

namespace ulra {

// The task whose continuation is running now; task_run_one sets it and puts the former one back,
// so nested runs work.
Task* current_task = nullptr;

std::unique_ptr<EffectRuntime> EffectRuntime::make(uint32_t seed, bool shuffle, int64_t start,
                                                   decltype(virtual_clock) virtual_clock) {
  auto rt = std::make_unique<EffectRuntime>();
  rt->clock = start;
  rt->shuffle = shuffle ? 1 : 0;
  rt->virtual_clock = std::move(virtual_clock);
  // Seed 1 gives 2654435761 ^ 0x9E3779B9 = 8. A state of 0 is replaced by 1, because the xorshift
  // in task_pick_next would stay at 0 for ever.
  uint32_t x = (seed * 2654435761u) ^ 0x9E3779B9u;
  *rt->shuffle_state = x == 0 ? 1 : x;
  // The sink holds a plain pointer to the runtime. It stays valid when the unique_ptr is moved,
  // since the object itself keeps its address.
  EffectRuntime* self = rt.get();
  rt->error_sink = [self](const TaskError& e) { self->errors.push_back(e.text); };
  return rt;
}

// A missing seed turns shuffling off, so tasks then run first in, first out; seed 0 still
// shuffles.
std::unique_ptr<EffectRuntime> EffectRuntime::with_seed(std::optional<uint32_t> seed,
                                                        int64_t start) {
  return make(seed.value_or(0), seed.has_value(), start);
}

void set_on_ready_hook(EffectRuntime& rt, std::function<void()> hook) {
  rt.on_ready = std::move(hook);
}
void set_wake_at_hook(EffectRuntime& rt, std::function<void(int64_t)> hook) {
  rt.wake_at = std::move(hook);
}
void set_now_hook(EffectRuntime& rt, std::function<int64_t(const Task*, const std::string*)> hook) {
  rt.now = std::move(hook);
}
void set_frame_number_hook(EffectRuntime& rt, std::function<int32_t()> hook) {
  rt.frame_number = std::move(hook);
}

// During a run time stands still at rt.clock, so work in the same step sees one time. Outside a
// run the hook is asked, but the answer never falls behind the clock.
int64_t runtime_now(EffectRuntime& rt, const Task* task, const std::string* label) {
  if (rt.virtual_clock) return rt.virtual_clock(task, label);
  if (rt.in_run) return rt.clock;
  return std::max(rt.clock, rt.now(task, label));
}

void task_ready(const TaskPtr& task) {
  EffectRuntime& rt = *task->runtime;
  task->ready = 1;
  task->stamp = rt.in_run ? rt.clock : runtime_now(rt, task.get(), nullptr);
  if (rt.virtual_clock || rt.in_run) {
    rt.ready_tasks.push_back(task);
  } else {
    task->seq = ++rt.pending_seq;
    int32_t frame = rt.frame_number();
    // Without a frame number the tag is the negated sequence number, which is unique, so
    // clock_advance doesn't batch this task with others.
    task->frame_tag = frame >= 0 ? frame : -task->seq;
    rt.pending_tasks.push_back(task);
  }
  // Inside a run the running loop picks the task up itself, so the host is told only outside one.
  if (!rt.in_run) rt.on_ready();
}

TaskPtr task_pick_next(EffectRuntime& rt) {
  if (rt.ready_tasks.empty()) return nullptr;
  size_t index = 0;
  if (rt.shuffle && rt.ready_tasks.size() >= 2) {
    uint32_t x = *rt.shuffle_state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *rt.shuffle_state = x;
    index = x % static_cast<uint32_t>(rt.ready_tasks.size());
  }
  TaskPtr t = std::move(rt.ready_tasks[index]);
  rt.ready_tasks.erase(rt.ready_tasks.begin() + static_cast<std::ptrdiff_t>(index));
  return t;
}

void task_run_one(const TaskPtr& task) {
  // The continuation is taken out before the call, so the task can store its next one while it
  // runs.
  std::function<void(bool)> next = std::move(task->continuation);
  task->continuation = nullptr;
  task->ready = 0;
  if (!next) return;
  Task* prev = current_task;
  current_task = task.get();
  // The continuation receives true when cancellation was asked for and no shield holds it off.
  next(task->cancel_requested != 0 && task->shield == 0);
  current_task = prev;
}

int32_t task_run_ready(EffectRuntime& rt) {
  int32_t prev = rt.in_run;
  rt.in_run = 1;
  int32_t count = 0;
  for (;;) {
    TaskPtr t = task_pick_next(rt);
    if (!t) break;
    task_run_one(t);
    ++count;
    // Stops a set of tasks that keep waking each other, which would otherwise never let this loop
    // end.
    if (count > 10000000)
      fatal_error("effect: tasks kept each other ready without end (" + t->name + ")");
  }
  rt.in_run = prev;
  return count;
}

namespace {

// Equal due times fall back to the order of creation.
bool timer_before(const TimerPtr& a, const TimerPtr& b) {
  return a->due < b->due || (a->due == b->due && a->seq < b->seq);
}

// Cancelled timers stay in the heap until they reach the front; removing them here keeps them from
// setting the next due time.
void drop_dead_front(EffectRuntime& rt) {
  while (!rt.timers->empty() && !rt.timers->front()->active) {
    timer_pop(rt);
    --rt.dead_timers;
  }
}

}  // namespace

TimerPtr timer_peek(EffectRuntime& rt) { return rt.timers->empty() ? nullptr : rt.timers->front(); }

// Takes the front whether or not it is still active; the caller must lower dead_timers for a
// cancelled one. The last entry moves to the root and sinks until neither child comes before it.
TimerPtr timer_pop(EffectRuntime& rt) {
  std::vector<TimerPtr>& h = *rt.timers;
  if (h.empty()) return nullptr;
  TimerPtr top = std::move(h.front());
  TimerPtr last = std::move(h.back());
  h.pop_back();
  // With a single entry, front and back are the same element, and top already holds it.
  if (h.empty()) return top;
  h[0] = std::move(last);
  size_t i = 0;
  const size_t n = h.size();
  for (;;) {
    size_t l = 2 * i + 1, r = l + 1, smallest = i;
    if (l < n && timer_before(h[l], h[smallest])) smallest = l;
    if (r < n && timer_before(h[r], h[smallest])) smallest = r;
    if (smallest == i) break;
    std::swap(h[i], h[smallest]);
    i = smallest;
  }
  return top;
}

TimerPtr timer_add(EffectRuntime& rt, int64_t due, std::function<void()> callback,
                   std::string label, bool quiet) {
  auto t = std::make_shared<Timer>();
  t->due = due;
  t->seq = ++rt.pending_seq;
  t->callback = std::move(callback);
  t->quiet = quiet ? 1 : 0;
  t->label = std::move(label);
  std::vector<TimerPtr>& h = *rt.timers;
  h.push_back(t);
  size_t i = h.size() - 1;
  while (i > 0) {
    size_t parent = (i - 1) / 2;
    if (!timer_before(h[i], h[parent])) break;
    std::swap(h[i], h[parent]);
    i = parent;
  }
  return t;
}

// The timer is only marked, as finding it in the heap would take a search. Its callback is dropped
// at once, which frees what it captured. A second cancel, or one after the timer fired, does
// nothing, so dead_timers stays right.
void timer_cancel(EffectRuntime& rt, const TimerPtr& timer) {
  if (!timer || !timer->active) return;
  timer->active = 0;
  timer->callback = nullptr;
  ++rt.dead_timers;
}

int32_t frame_waiter_add(EffectRuntime& rt, const TaskPtr& task) {
  int32_t key = ++rt.frame_waiters.counter;
  rt.frame_waiters.waiting.emplace_back(key, task);
  return key;
}

std::optional<int64_t> next_timer_due(EffectRuntime& rt) {
  drop_dead_front(rt);
  if (rt.timers->empty()) return std::nullopt;
  return rt.timers->front()->due;
}

std::optional<int64_t> earliest_pending_stamp(const EffectRuntime& rt) {
  if (rt.virtual_clock || rt.pending_tasks.empty()) return std::nullopt;
  int64_t best = rt.pending_tasks.front()->stamp;
  // Takes the minimum over the whole queue rather than relying on the stamps being in order.
  for (const TaskPtr& t : rt.pending_tasks) best = std::min(best, t->stamp);
  return best;
}

std::optional<int64_t> next_due(EffectRuntime& rt) {
  drop_dead_front(rt);
  std::optional<int64_t> timer;
  if (!rt.timers->empty()) timer = rt.timers->front()->due;
  std::optional<int64_t> stamp = earliest_pending_stamp(rt);
  if (timer && stamp) return std::min(*timer, *stamp);
  return timer ? timer : stamp;
}

// Brings the clock up to target one due time at a time, running what is ready before looking for
// the next. Timer callbacks and tasks may add more work at or before target, and the outer loop
// finds that too.
void clock_advance(EffectRuntime& rt, int64_t target) {
  int32_t prev = rt.in_run;
  rt.in_run = 1;
  for (;;) {
    task_run_ready(rt);
    std::optional<int64_t> b = next_due(rt);
    if (!b || *b > target) break;
    const int64_t due = *b;
    // The clock never goes back: work that is overdue runs at the present time.
    if (!rt.virtual_clock && due > rt.clock) rt.clock = due;
    for (;;) {
      std::optional<size_t> e;
      for (size_t i = 0; i < rt.pending_tasks.size(); ++i) {
        if (rt.pending_tasks[i]->stamp <= rt.clock) {
          e = i;
          break;
        }
      }
      TimerPtr t = timer_peek(rt);
      bool timer_due = t && t->due <= due;
      // The lower sequence number goes first. With a timer of 5 and tasks 3, 4 and 6 in one frame,
      // all due, tasks 3 and 4 run, then the timer, then task 6.
      if (timer_due && (!e || t->seq < rt.pending_tasks[*e]->seq)) {
        timer_pop(rt);
        if (t->active) {
          // Marked inactive before the callback runs, so a cancel from inside it doesn't count the
          // timer as dead.
          t->active = 0;
          std::function<void()> cb = std::move(t->callback);
          t->callback = nullptr;
          if (cb) cb();
        } else {
          --rt.dead_timers;
        }
        continue;
      }
      if (!e) break;  // back to running what is ready, then the next due time
      int32_t tag = rt.pending_tasks[*e]->frame_tag;
      std::optional<int32_t> bound;
      if (timer_due) bound = t->seq;
      size_t end = *e;
      // Gathers neighbours with the same frame tag into one batch, so shuffling can mix them, but
      // stops at the timer's place in the order.
      while (end < rt.pending_tasks.size()) {
        const TaskPtr& p = rt.pending_tasks[end];
        if (p->frame_tag != tag || p->stamp > rt.clock || (bound && p->seq >= *bound)) break;
        rt.ready_tasks.push_back(p);
        ++end;
      }
      rt.pending_tasks.erase(rt.pending_tasks.begin() + static_cast<std::ptrdiff_t>(*e),
                             rt.pending_tasks.begin() + static_cast<std::ptrdiff_t>(end));
      task_run_ready(rt);
    }
  }
  rt.in_run = prev;
}

void frame_waiters_release(EffectRuntime& rt, int32_t bound) {
  std::vector<TaskPtr> taken;
  auto& w = rt.frame_waiters.waiting;
  for (auto it = w.begin(); it != w.end();) {
    if (it->first <= bound) {
      taken.push_back(std::move(it->second));
      it = w.erase(it);
    } else {
      ++it;
    }
  }
  // The waiters are already out of the list before any is woken, so waking can't disturb the loop
  // above. One that is ready already, or has no continuation, is dropped without being queued.
  for (const TaskPtr& t : taken) {
    if (!t->ready && t->continuation) task_ready(t);
  }
}

void release_pending(EffectRuntime& rt) {
  std::vector<TaskPtr> keep;
  for (TaskPtr& t : rt.pending_tasks) {
    if (t->stamp <= rt.clock) {
      rt.ready_tasks.push_back(std::move(t));
    } else {
      keep.push_back(std::move(t));
    }
  }
  rt.pending_tasks = std::move(keep);
  task_run_ready(rt);
}

void frame_tick(EffectRuntime& rt, int64_t t) {
  if (rt.virtual_clock) fatal_error("effect: frame on the host's clock");
  int64_t m = std::max(rt.clock, t);
  int32_t prev = rt.in_run;
  rt.in_run = 1;
  // Everything due before this frame's time runs first, and waiters added by then are covered by
  // the bound taken next. Those added while the clock moves to m get a higher key and wait for the
  // following frame.
  clock_advance(rt, m - 1);
  int32_t s = rt.frame_waiters.counter;
  clock_advance(rt, m);
  if (t > rt.clock) rt.clock = t;
  frame_waiters_release(rt, s);
  release_pending(rt);
  rt.in_run = prev;
}

int32_t awaiting_add(EffectRuntime& rt, const std::string& label) {
  int32_t id = ++rt.awaiting_ids;
  rt.awaitings[id] = Awaiting{label, runtime_now(rt, nullptr, &label)};
  return id;
}

// An unknown or already finished id is ignored. The count grows even when logging is off, so marks
// stay in step with it.
void awaiting_done(EffectRuntime& rt, int32_t id, bool wake) {
  auto it = rt.awaitings.find(id);
  if (it == rt.awaitings.end()) return;
  std::string label = std::move(it->second.label);
  rt.awaitings.erase(it);
  if (rt.log_finished) rt.finished.push_back(FinishedAwaiting{rt.finished_count, std::move(label)});
  ++rt.finished_count;
  if (wake) rt.on_ready();
}

std::vector<Awaiting> awaiting_list(const EffectRuntime& rt) {
  std::vector<Awaiting> out;
  for (const auto& [id, a] : rt.awaitings) out.push_back(a);
  return out;
}

// Clears the log so far and returns the number the next finished wait will get, which is why
// awaiting_finished_since compares with >=. An older mark therefore loses the entries before this
// call.
int32_t awaiting_mark(EffectRuntime& rt) {
  rt.log_finished = 1;
  std::erase_if(rt.finished, [&](const FinishedAwaiting& f) { return f.seq < rt.finished_count; });
  return rt.finished_count;
}

std::vector<std::string> awaiting_finished_since(const EffectRuntime& rt, int32_t mark) {
  std::vector<std::string> out;
  for (const FinishedAwaiting& f : rt.finished) {
    if (f.seq >= mark) out.push_back(f.label);
  }
  return out;
}

std::string task_dump(const EffectRuntime& rt) {
  std::vector<std::string> parts;
  size_t ready = rt.ready_tasks.size() + rt.pending_tasks.size();
  if (ready > 0) parts.push_back(std::to_string(ready) + " fibers ready");
  if (!rt.frame_waiters.waiting.empty()) {
    parts.push_back(std::to_string(rt.frame_waiters.waiting.size()) +
                    " fibers waiting for a frame");
  }
  for (const auto& [id, a] : rt.awaitings) {
    parts.push_back("awaiting " + a.label + " since " + std::to_string(a.since) + " ms");
  }
  // Timers are listed in heap order, which need not be the order they fall due.
  for (const TimerPtr& t : *rt.timers) {
    if (!t->active || t->quiet) continue;
    std::string part = "a timer at " + std::to_string(t->due) + " ms";
    if (!t->label.empty()) part += " (" + t->label + ")";
    parts.push_back(std::move(part));
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += "; ";
    out += parts[i];
  }
  return out;
}

}  // namespace ulra
