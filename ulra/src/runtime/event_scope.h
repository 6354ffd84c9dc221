#pragma once
// The event bracket every input and host callback runs in, and the run-soon queue of work
// that must wait until no frame and no event is on the stack.
#include <cstdint>
#include <functional>
#include <string>

namespace ulra {

// Depth of nested events; 0 between events.
extern int32_t event_depth;

// Runs body as one event of that kind. When settle is set the view tree is brought to the
// event's time first. When the outermost event ends outside a frame the run-soon queue
// drains and missing glyphs are asked for.
void log_event(const std::string& kind, bool settle, const std::function<void()>& body);

void run_soon(std::function<void()> closure);
// Runs the queue in passes until it stays empty.
void drain_run_soon();
// Work that switches per-window state (a window the host closed): it waits until the frame
// or the outermost event has ended completely, after the run-soon queue.
void run_after_work(std::function<void()> closure);
void drain_after_work();

// Called by log_event around its body; the view layer installs what settling means.
struct EventScopeHooks {
  std::function<void(double time)> settle;
  std::function<void()> after_event;  // the hover refresh after an event
  std::function<void()> request_glyphs;
  // A top-level event outside a frame ended: its kind, and its wall and CPU start.
  std::function<void(const std::string& kind, double start, double cpu_start)> event_worked;
};
EventScopeHooks& event_scope_hooks();

}  // namespace ulra
