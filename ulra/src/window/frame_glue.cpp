/*
 * Ties the task runtime to the window's frames. Hooks set on the runtime let it request frames,
 * read the frame clock and ask to be woken; tasks_frame_tick advances it to the window's frame
 * time, and tasks_frame_step closes groups left unclaimed and requests the frames still needed.
 * One runtime is shared through a static cell and made on first use. A negative frame_time_now is
 * read throughout as no frame time being in force.
 */
#include "window/frame_glue.h"

#include <cmath>
#include <limits>
#include <vector>

#include "hostapi/host.h"
#include "signals/fatal.h"
#include "signals/graph.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

std::unique_ptr<EffectRuntime>& runtime_cell() {
  static std::unique_ptr<EffectRuntime> cell;
  return cell;
}

// The default argument is evaluated at the call, so the text names the line that asked for the
// frame.
std::string here(const std::source_location& where = std::source_location::current()) {
  return source_place_text(where);
}

}  // namespace

// An entry outlives run_expired_cleanups only while its stamp equals the window's frame_serial, so
// a group that should stay open must be stamped again for each frame.
std::map<int32_t, GroupEntry> group_registry;

EffectRuntime& effect_runtime() {
  std::unique_ptr<EffectRuntime>& cell = runtime_cell();
  if (!cell) cell = task_hooks_new();
  return *cell;
}

void set_effect_runtime(std::unique_ptr<EffectRuntime> rt) { runtime_cell() = std::move(rt); }

std::unique_ptr<EffectRuntime> task_hooks_new(std::optional<uint32_t> seed) {
  std::unique_ptr<EffectRuntime> rt = EffectRuntime::with_seed(seed, 0);
  set_on_ready_hook(*rt, fx_request_frame);
  set_now_hook(*rt, [](const Task*, const std::string*) { return fx_now(); });
  set_frame_number_hook(*rt, fx_frame_number);
  set_wake_at_hook(*rt, request_frame_at);
  return rt;
}

EffectRuntime& effect_runtime_start(std::optional<uint32_t> seed) {
  set_effect_runtime(task_hooks_new(seed));
  return effect_runtime();
}

void fx_request_frame() { request_frame_if_idle(); }

// Whole milliseconds, rounded down after a tiny allowance for floating error: 16.9999999 gives 17,
// while 16.9 gives 16. NaN gives 0, and values beyond the range are clamped because casting them
// would be undefined.
int64_t frame_ms(double x) {
  if (std::isnan(x)) return 0;
  double f = std::floor(x + 0.000001);
  if (f >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  if (f <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(f);
}

int64_t fx_now() { return frame_ms(frame_time_now >= 0 ? frame_time_now : now_ms()); }

int32_t fx_frame_number() { return frame_time_now >= 0 ? frame_counter : -1; }

void request_frame_at(int64_t t) {
  double at = static_cast<double>(t);
  // Without a frame time the host must also be told to wake, at once if the time has passed.
  // Inside a frame that has not started, the wish alone is recorded. Otherwise nothing is done
  // here; tasks_frame_step asks for the next due timer itself.
  if (frame_time_now < 0) {
    want_frame_at(at, true, here());
    host_wake_after(std::max(at - now_ms(), 0.0));
  } else if (in_frame && !frame_started) {
    want_frame_at(at, true, here());
  }
}

void host_wake_after(double delay_ms) {
  host_call([delay_ms](Host& h) { h.wake_after(delay_ms); });
}

void tasks_frame_tick(WindowTree& window) {
  int64_t t = frame_ms(window.frame_ms);
  // Tasks run by the tick must neither subscribe the surrounding observer nor attach to its owner.
  ReactiveNode* observer = detach_observer();
  ReactiveNode* owner = set_owner(nullptr);
  frame_tick(effect_runtime(), t);
  swap_observer(observer);
  set_owner(owner);
}

void run_expired_cleanups(WindowTree& window) {
  if (group_registry.empty()) return;
  // Keys are collected first because closing a group can change the map; for the same reason each
  // one is looked up again below.
  std::vector<int32_t> stale;
  for (const auto& [key, entry] : group_registry) {
    if (entry.stamp != window.frame_serial) stale.push_back(key);
  }
  // Each entry leaves before its group closes: a close that claims again starts a new entry.
  for (int32_t key : stale) {
    auto it = group_registry.find(key);
    if (it == group_registry.end()) continue;
    TaskGroupPtr group = it->second.group;
    group_registry.erase(it);
    close_task(group);
  }
}

void tasks_frame_step(WindowTree& window) {
  EffectRuntime& rt = effect_runtime();
  // Cleanups come first, so that tasks they make ready are counted by the check that follows.
  run_expired_cleanups(window);
  if (!rt.nothing_ready()) want_frame(here());
  window.tasks_busy = rt.busy();
  if (std::optional<int64_t> due = next_timer_due(rt))
    want_frame_at(static_cast<double>(*due), true, here());
}

bool tasks_idle(const WindowTree& window) {
  if (!window.next_frame_reason.empty() || window.wants_frame || window.frame_wanted ||
      has_frame_reason()) {
    return false;
  }
  return task_dump(effect_runtime()).empty();
}

bool tasks_idle_for_frame(const WindowTree& window) {
  return tasks_idle(window) && window.wished_frame_ms < 0;
}

}  // namespace ulra
