#pragma once
// The task runtime's link to windows and the host: its hooks, the per-frame tick with the
// frame's time, the frame requests the tasks need, and whether the window has settled.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "effect/runtime.h"
#include "effect/tasks.h"

namespace ulra {

struct WindowTree;

// The one runtime of the process (made by task_hooks_new at start-up).
EffectRuntime& effect_runtime();
void set_effect_runtime(std::unique_ptr<EffectRuntime> rt);

struct GroupEntry {
  TaskGroupPtr group;
  int32_t stamp{0};  // build pass that last claimed the group
};
// Task groups claimed by built parts; those the latest build did not claim are closed.
extern std::map<int32_t, GroupEntry> group_registry;

std::unique_ptr<EffectRuntime> task_hooks_new(std::optional<uint32_t> seed = std::nullopt);
// Makes the runtime with its hooks and installs it as the process's runtime.
EffectRuntime& effect_runtime_start(std::optional<uint32_t> seed = std::nullopt);

void fx_request_frame();
int64_t fx_now();
int32_t fx_frame_number();
void request_frame_at(int64_t t);
void host_wake_after(double delay_ms);
// A frame time in ms as whole ms, for the clock: floor(x + 0.000001) saturated, NaN 0.
int64_t frame_ms(double x);

void tasks_frame_tick(WindowTree& window);
// Closes the task groups the latest build pass did not claim, once per frame.
void run_expired_cleanups(WindowTree& window);
void tasks_frame_step(WindowTree& window);
bool tasks_idle(const WindowTree& window);
bool tasks_idle_for_frame(const WindowTree& window);

}  // namespace ulra
