#include "effect/tasks.h"

#include <algorithm>

#include "signals/fatal.h"

namespace ulra {

namespace {

Task& require_task(const std::source_location& where = std::source_location::current()) {
  if (current_task == nullptr) fatal_error("effect: not inside a task", where);
  return *current_task;
}

TaskPtr shared_of(Task& task);

// Unfinished tasks are held here: a suspended task is reached only through weak waiter
// closures, and it must live until it finishes. It also turns the raw current task back
// into its shared handle.
std::map<Task*, TaskPtr>& live_tasks() {
  static std::map<Task*, TaskPtr> table;
  return table;
}

TaskPtr shared_of(Task& task) {
  auto it = live_tasks().find(&task);
  return it == live_tasks().end() ? nullptr : it->second;
}

void remove_waiter(Task& target, int32_t key) {
  std::erase_if(target.waiters, [key](const auto& w) { return w.first == key; });
}

}  // namespace

void task_notify_finished(Task& task) {
  auto waiters = std::move(task.waiters);
  task.waiters.clear();
  for (auto& [key, fn] : waiters) fn();
}

void task_finish(Task& task, bool raised, const TaskError& error) {
  if (!raised) {
    if (task.state == TaskState::Unfinished) task.state = TaskState::Done;
  } else if (error.cancelled) {
    task.state = TaskState::Cancelled;
  } else {
    task.state = TaskState::Failed;
    task.error = error;
  }
  task.continuation = nullptr;
  TaskPtr keep = shared_of(task);
  live_tasks().erase(&task);
  task_notify_finished(task);
}

TaskPtr task_spawn(EffectRuntime& rt, std::string name, AsyncFn body) {
  auto task = std::make_shared<Task>();
  task->id = ++rt.next_id;
  task->runtime = &rt;
  task->name = std::move(name);
  live_tasks()[task.get()] = task;
  std::weak_ptr<Task> weak = task;
  task->continuation = [weak, body = std::move(body)](bool cancelled) {
    TaskPtr t = weak.lock();
    if (!t) return;
    if (cancelled) {
      t->state = TaskState::Cancelled;
      t->continuation = nullptr;
      live_tasks().erase(t.get());
      task_notify_finished(*t);
      return;
    }
    AsyncResult r = body(
        [weak] {
          if (TaskPtr t2 = weak.lock()) task_finish(*t2, false, {});
        },
        [weak](const TaskError& e) {
          if (TaskPtr t2 = weak.lock()) task_finish(*t2, true, e);
        });
    if (r.kind == AsyncKind::Completed) task_finish(*t, false, {});
    if (r.kind == AsyncKind::Errored) task_finish(*t, true, r.error);
  };
  task_ready(task);
  return task;
}

void task_cancel(const TaskPtr& task) {
  if (task->state != TaskState::Unfinished) return;
  task->cancel_requested = 1;
  if (task->shield == 0 && !task->ready && task->continuation) task_ready(task);
}

AsyncResult task_suspend(Next normal, OnError error) {
  Task& c = require_task();
  if (c.cancel_requested && c.shield == 0) return AsyncResult::errored(cancelled_error());
  c.continuation = [normal = std::move(normal), error = std::move(error)](bool cancelled) {
    if (cancelled) {
      error(cancelled_error());
    } else {
      normal();
    }
  };
  return AsyncResult::suspended();
}

AsyncResult task_wait_once(const TaskPtr& target, Next normal, OnError error) {
  Task& c = require_task();
  EffectRuntime& rt = *c.runtime;
  int32_t key = ++rt.next_id;
  std::weak_ptr<Task> waiter = shared_of(c);
  target->waiters.emplace_back(key, [waiter] {
    TaskPtr w = waiter.lock();
    if (w && !w->ready && w->continuation) task_ready(w);
  });
  std::weak_ptr<Task> weak_target = target;
  auto unregister = [weak_target, key] {
    if (TaskPtr t = weak_target.lock()) remove_waiter(*t, key);
  };
  AsyncResult r = task_suspend(
      [unregister, normal = std::move(normal)] {
        unregister();
        normal();
      },
      [unregister, error = std::move(error)](const TaskError& e) {
        unregister();
        error(e);
      });
  if (r.kind == AsyncKind::Errored) unregister();
  return r;
}

AsyncResult task_wait(const TaskPtr& target, Next normal, OnError error) {
  for (;;) {
    if (target->state != TaskState::Unfinished) return AsyncResult::completed();
    auto again = std::make_shared<std::function<void()>>();
    *again = [target, normal, error, again_weak = std::weak_ptr<std::function<void()>>(again)] {
      AsyncResult r = task_wait(target, normal, error);
      if (r.kind == AsyncKind::Completed) normal();
      if (r.kind == AsyncKind::Errored) error(r.error);
    };
    AsyncResult r = task_wait_once(
        target, [again] { (*again)(); }, error);
    if (r.kind != AsyncKind::Completed) return r;
  }
}

AsyncResult task_wait_frame(Next normal, OnError error) {
  Task& c = require_task();
  EffectRuntime& rt = *c.runtime;
  AsyncResult r = task_suspend(std::move(normal), std::move(error));
  if (r.kind == AsyncKind::Suspended) frame_waiter_add(rt, shared_of(c));
  return r;
}

AsyncResult task_sleep_until(int64_t due, Next normal, OnError error) {
  Task& c = require_task();
  EffectRuntime& rt = *c.runtime;
  std::weak_ptr<Task> weak = shared_of(c);
  auto timer = timer_add(rt, due, [weak] {
    TaskPtr t = weak.lock();
    if (t && !t->ready && t->continuation) task_ready(t);
  });
  EffectRuntime* rtp = &rt;
  AsyncResult r =
      task_suspend(std::move(normal), [rtp, timer, error = std::move(error)](const TaskError& e) {
        timer_cancel(*rtp, timer);
        error(e);
      });
  if (r.kind == AsyncKind::Errored) timer_cancel(rt, timer);
  return r;
}

TaskGroupPtr task_group_new(EffectRuntime& rt) {
  auto g = std::make_shared<TaskGroup>();
  g->runtime = &rt;
  return g;
}

TaskPtr task_group_spawn(const TaskGroupPtr& group, std::string name, AsyncFn body) {
  TaskPtr t = task_spawn(*group->runtime, std::move(name), std::move(body));
  if (group->scope->closing) {
    task_cancel(t);
  } else {
    group->scope->tasks[t->id] = t;
    std::weak_ptr<TaskScope> scope = group->scope;
    int32_t id = t->id;
    t->waiters.emplace_back(++group->runtime->next_id, [scope, id] {
      if (auto s = scope.lock(); s && !s->closing) s->tasks.erase(id);
    });
  }
  return t;
}

void task_group_add_cleanup(const TaskGroupPtr& group, AsyncFn cleanup) {
  group->scope->cleanups.push_back(std::move(cleanup));
}

namespace {

// The steps of a close after the cancellations: wait for each task, then run clean-ups.
struct Close : std::enable_shared_from_this<Close> {
  TaskGroupPtr group;
  TaskPtr closer;
  std::vector<TaskPtr> taken;
  size_t next_wait{0};
  Next normal;
  OnError error;

  void leave_shield() { --closer->shield; }

  // Answers Completed, Errored or Suspended; after a suspension it finishes through
  // the continuations.
  AsyncResult step() {
    auto self = shared_from_this();
    while (next_wait < taken.size()) {
      TaskPtr t = taken[next_wait++];
      AsyncResult r = task_wait(
          t, [self] { self->resume(); }, [self](const TaskError& e) { self->fail(e); });
      if (r.kind == AsyncKind::Suspended) return r;
      if (r.kind == AsyncKind::Errored) {
        leave_shield();
        return r;
      }
    }
    auto& cleanups = group->scope->cleanups;
    while (!cleanups.empty()) {
      AsyncFn fn = std::move(cleanups.back());
      cleanups.pop_back();
      auto cleanup_error = [self](const TaskError& e) {
        if (e.cancelled) {
          self->fail(e);
        } else {
          self->group->runtime->error_sink(e);
          self->resume();
        }
      };
      AsyncResult r = fn([self] { self->resume(); }, cleanup_error);
      if (r.kind == AsyncKind::Suspended) return r;
      if (r.kind == AsyncKind::Errored) {
        if (r.error.cancelled) {
          leave_shield();
          return r;
        }
        group->runtime->error_sink(r.error);
      }
    }
    leave_shield();
    return AsyncResult::completed();
  }
  void resume() {
    AsyncResult r = step();
    if (r.kind == AsyncKind::Completed) normal();
    if (r.kind == AsyncKind::Errored) error(r.error);
  }
  void fail(const TaskError& e) {
    leave_shield();
    error(e);
  }
};

}  // namespace

AsyncResult task_group_close(const TaskGroupPtr& group, Next normal, OnError error) {
  if (group->scope->closing) return AsyncResult::completed();
  group->scope->closing = 1;
  Task& c = require_task();
  ++c.shield;
  auto close = std::make_shared<Close>();
  close->group = group;
  close->closer = shared_of(c);
  close->normal = std::move(normal);
  close->error = std::move(error);
  for (auto& [id, t] : group->scope->tasks) {
    if (t->id == c.id) {
      c.cancel_requested = 1;
    } else {
      close->taken.push_back(t);
    }
  }
  for (const TaskPtr& t : close->taken) task_cancel(t);
  return close->step();
}

TaskPtr close_task(const TaskGroupPtr& group) {
  return task_spawn(*group->runtime, "close", [group](Next normal, OnError error) {
    return task_group_close(group, normal, error);
  });
}

}  // namespace ulra
