#include "runtime/event_scope.h"

#include <vector>

#include "hostapi/plain_facades.h"
#include "paint/upkeep.h"
#include "text/glyph_atlas.h"
#include "window/frame_state.h"

namespace ulra {

int32_t event_depth = 0;

namespace {

std::vector<std::function<void()>> g_run_soon;
std::vector<std::function<void()>> g_after_work;

}  // namespace

EventScopeHooks& event_scope_hooks() {
  static EventScopeHooks h;
  return h;
}

void log_event(const std::string& kind, bool settle, const std::function<void()>& body) {
  EventScopeHooks& hooks = event_scope_hooks();
  // Only a top-level event outside a frame is a piece of work of its own.
  const bool timed = hooks.event_worked && event_depth == 0 && !in_frame && !frame_building;
  const double start = timed ? host_now_ms() : 0, cpu_start = timed ? host_thread_cpu_ms() : 0;
  if (settle && hooks.settle) {
    double t = host_event_time_ms();
    hooks.settle(t >= 0 ? t : host_now_ms());
  }
  note_outside_event();
  ++event_depth;
  struct Leave {
    ~Leave() { --event_depth; }
  } leave;
  body();
  if (hooks.after_event) hooks.after_event();
  bool outermost = event_depth == 1 && !in_frame && !frame_building;
  if (outermost) {
    drain_run_soon();
    if (hooks.request_glyphs) {
      hooks.request_glyphs();
    } else {
      request_missing_glyphs();
    }
  }
  if (outermost) {
    --event_depth;
    drain_after_work();
    ++event_depth;  // the guard takes it back down
  }
  if (timed) hooks.event_worked(kind, start, cpu_start);
}

void run_soon(std::function<void()> closure) {
  if (!in_frame && !frame_building && event_depth < 1) {
    closure();
    return;
  }
  g_run_soon.push_back(std::move(closure));
}

void drain_run_soon() {
  while (!g_run_soon.empty()) {
    std::vector<std::function<void()>> taken;
    taken.swap(g_run_soon);
    for (auto& fn : taken) fn();
  }
}

void run_after_work(std::function<void()> closure) {
  if (!in_frame && !frame_building && event_depth < 1) {
    closure();
    return;
  }
  g_after_work.push_back(std::move(closure));
}

void drain_after_work() {
  while (!g_after_work.empty()) {
    std::vector<std::function<void()>> taken;
    taken.swap(g_after_work);
    for (auto& fn : taken) fn();
  }
}

}  // namespace ulra
