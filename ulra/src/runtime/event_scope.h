#pragma once
// The event bracket every input and host callback runs in, and the run-soon queue of work
// that must wait until no frame and no event is on the stack.
#include <cstdint>
#include <functional>
#include <string>

namespace ulra {

// Depth of nested events; 0 between events.
extern int32_t event_depth;

// Runs one event of that kind against the current view tree at the event's time: the
// before-step (what the event reports as already so, ahead of the timers that fell due by
// then), settling the tree to that time when asked, the after-step. When the outermost
// event ends outside a frame the run-soon queue drains and missing glyphs are asked for. An
// outermost event that took 24 ms or more while the performance log is on writes one line.
void log_frame_event(const std::function<void()>& before, const std::function<void()>& after,
                     const std::string& kind, bool settle);
// The same with nothing before the body; every host callback and host-event handler uses it.
void log_event(const std::string& kind, bool settle, const std::function<void()>& body);

// What a slow event changed in its tree.
struct EventCounts {
  int64_t made{0}, gone{0}, bound{0}, laid{0};
  int64_t alive_before{0}, alive_after{0};
};
// nearest(x): x for 0, NaN and magnitudes of 2^52 or more; halves round up; keeps the sign of
// values that round to zero.
double nearest_number(double x);
// The performance-log line of a slow event.
std::string slow_event_line(const std::string& kind, int32_t in_frame, double ms,
                            const EventCounts& counts, double mem_before_mb, double mem_after_mb);
struct Tree;
// Live node slots of a tree (0 when it has been disposed).
int64_t tree_alive_count(const Tree& tree);

void run_soon(std::function<void()> closure);
// Runs the queue in passes until it stays empty.
void drain_run_soon();
// Work that switches per-window state (a window the host closed): it waits until the frame
// or the outermost event has ended completely, after the run-soon queue.
void run_after_work(std::function<void()> closure);
void drain_after_work();

// Called by log_event around its body.
struct EventScopeHooks {
  std::function<void()> after_event;  // the hover refresh after an event
  std::function<void()> request_glyphs;
  // A top-level event outside a frame ended: its kind, and its wall and CPU start.
  std::function<void(const std::string& kind, double start, double cpu_start)> event_worked;
};
EventScopeHooks& event_scope_hooks();

}  // namespace ulra
