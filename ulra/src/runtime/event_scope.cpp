/*
 * Brackets events so that nested ones act as one piece of work. An event raises the depth, runs
 * its steps through the current view tree, and the outermost one outside a frame then drains the
 * two queues: run-soon work while the event still counts as open, after-work once the depth is
 * back at 0. Closures handed in while nothing is on the stack skip the queues and run at once.
 * Around this, slow events are measured and logged.
 */
#include "runtime/event_scope.h"

#include <cmath>
#include <memory>
#include <vector>

#include "hostapi/host.h"
#include "hostapi/plain_facades.h"
#include "paint/upkeep.h"
#include "runtime/input.h"
#include "style/check.h"
#include "text/glyph_atlas.h"
#include "view/tree.h"
#include "window/frame_state.h"
#include "window_host/window_host.h"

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

// Halves go up: 2.5 gives 3 and -2.5 gives -2. Values under 0.5 are answered first because
// 0.49999999999999994 + 0.5 would round to 1 in a double. From 2^52 on a double has no fraction
// left, and adding 0.5 could change it.
double nearest_number(double x) {
  if (x == 0 || std::isnan(x) || std::fabs(x) >= 4503599627370496.0) return x;
  if (x > 0 && x < 0.5) return 0;
  if (x < 0 && x >= -0.5) return -0.0;
  return std::floor(x + 0.5);
}

int64_t tree_alive_count(const Tree& tree) { return tree.live_count(); }

std::string slow_event_line(const std::string& kind, int32_t in_frame, double ms,
                            const EventCounts& c, double mem_before_mb, double mem_after_mb) {
  std::string line = "event: kind=" + kind + " in_frame=" + std::to_string(in_frame);
  // Rounds to one decimal: 24.16 ms becomes 241.6, then 242, and is written as 24.2.
  line += " ms=" + style_number_text(nearest_number(ms * 10) / 10);
  line += " tree_made=" + std::to_string(c.made) + " tree_gone=" + std::to_string(c.gone);
  line += " tree_bound=" + std::to_string(c.bound) + " tree_laid=" + std::to_string(c.laid);
  line += " tree_alive=" + std::to_string(c.alive_before) + "->" + std::to_string(c.alive_after);
  line += " mem=" + style_number_text(nearest_number(mem_before_mb)) + "->" +
          style_number_text(nearest_number(mem_after_mb)) + "MB";
  return line;
}

namespace {

// A negative byte count from the host becomes -1, which the log line then shows as -1MB.
double private_memory_mb() {
  double bytes = host_private_bytes();
  return bytes < 0 ? -1 : bytes / 1048576;
}

// The event's body, with the depth kept and what waited for the end of the outermost event
// drained after it.
void run_event_body(const std::string& kind, const std::function<void()>& body) {
  EventScopeHooks& hooks = event_scope_hooks();
  // Only a top-level event outside a frame is a piece of work of its own.
  const bool timed = hooks.event_worked && event_depth == 0 && !in_frame && !frame_building;
  const double start = timed ? host_now_ms() : 0, cpu_start = timed ? host_thread_cpu_ms() : 0;
  note_outside_event();
  ++event_depth;
  // A guard rather than a plain decrement, so the depth also comes back down if the body throws.
  struct Leave {
    ~Leave() { --event_depth; }
  } leave;
  body();
  if (hooks.after_event) hooks.after_event();
  bool outermost = event_depth == 1 && !in_frame && !frame_building;
  if (outermost) {
    // The depth is still 1 here, so a closure that calls run_soon again is queued for the next
    // pass instead of running inside the current one.
    drain_run_soon();
    if (hooks.request_glyphs) {
      hooks.request_glyphs();
    } else {
      request_missing_glyphs();
    }
  }
  if (outermost) {
    // At depth 0 an event opened by this work counts as outermost and drains its own queues, and
    // run_soon called from it runs at once.
    --event_depth;
    drain_after_work();
    ++event_depth;  // the guard takes it back down
  }
  if (timed) hooks.event_worked(kind, start, cpu_start);
}

}  // namespace

void log_frame_event(const std::function<void()>& before, const std::function<void()>& after,
                     const std::string& kind, bool settle) {
  const bool perf = event_depth == 0 && host_call([](Host& h) { return h.perf_log_state(); }) != 0;
  const int32_t f = in_frame ? 1 : 0;
  double t0 = 0, m0 = -1;
  std::shared_ptr<Tree> tree;
  TreeStats s0;
  int64_t a0 = 0;
  if (perf) {
    t0 = host_now_ms();
    // Holds the tree the event started with, so the counts before and after belong to the same
    // tree even if the event replaces the current one.
    tree = current_view_tree;
    if (tree) {
      s0 = tree->stats;
      a0 = tree_alive_count(*tree);
    }
    m0 = private_memory_mb();
  }
  run_event_body(kind, [&] {
    if (Tree* t = current_view_tree.get()) {
      // Only a tree can settle to the event's time; without one the two steps just run in order.
      t->run_event_at(event_time_ms(), before, after, settle);
    } else {
      if (before) before();
      if (after) after();
    }
  });
  if (!perf) return;
  double ms = host_now_ms() - t0;
  // Measured around the whole bracket, so the drained queues count too: 23.9 ms writes nothing, 24
  // ms writes a line.
  if (!(ms >= 24)) return;
  EventCounts c;
  if (tree) {
    const TreeStats& s1 = tree->stats;
    // The tree's counters keep running, so the event's share is a difference: 140 after 100 means
    // 40 nodes made.
    c.made = s1.nodes_made - s0.nodes_made;
    c.gone = s1.nodes_released - s0.nodes_released;
    c.bound = s1.bindings_run - s0.bindings_run;
    c.laid = s1.root_layouts - s0.root_layouts;
    c.alive_before = a0;
    c.alive_after = tree_alive_count(*tree);
  }
  std::string line = slow_event_line(kind, f, ms, c, m0, private_memory_mb());
  host_perf_log_line(String(line.begin(), line.end()));
}

void log_event(const std::string& kind, bool settle, const std::function<void()>& body) {
  log_frame_event(nullptr, body, kind, settle);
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
    // The queue is swapped out because a closure may add to it, and growing the vector would break
    // the loop over it. With A and B queued and A adding C, the order is A, B, C.
    std::vector<std::function<void()>> taken;
    taken.swap(g_run_soon);
    for (auto& fn : taken) fn();
  }
}

// Same test as run_soon, but a queue of its own, since this work has to wait until the depth has
// dropped as well.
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
