/*
 * Runs a window event against the current view tree and measures what it cost. log_frame_event
 * takes the time, tree counters and memory before the run, hands the work to log_event, then
 * formats the differences through slow_event_line.
 */
#include "window_input/event_runs.h"

#include <cmath>

#include "hostapi/plain_facades.h"
#include "runtime/event_scope.h"
#include "runtime/input.h"
#include "style/check.h"
#include "style/current_theme.h"
#include "view/tree.h"
#include "window/frame_state.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

// Each byte becomes one UTF-16 unit, so the text has to be ASCII to come through unchanged.
String utf16_of(const std::string& s) { return String(s.begin(), s.end()); }

// A negative byte count becomes -1; 52428800 bytes give 50.
double memory_mb() {
  double bytes = host_private_bytes();
  return bytes < 0 ? -1 : bytes / 1048576;
}

}  // namespace

double nearest_number(double x) {
  if (x == 0 || std::isnan(x) || std::fabs(x) >= 4503599627370496.0) return x;
  // Just below 0.5, adding 0.5 can round up to 1 in floating point, so this range is answered
  // before the floor.
  if (x > 0 && x < 0.5) return 0;
  if (x < 0 && x >= -0.5) return -0.0;
  return std::floor(x + 0.5);
}

int64_t tree_alive_count(const Tree& tree) { return tree.live_count(); }

std::string slow_event_line(const std::string& kind, int32_t in_frame, double ms,
                            const EventCounts& c, double mem_before_mb, double mem_after_mb) {
  std::string line = "event: kind=" + kind + " in_frame=" + std::to_string(in_frame);
  // Keeps one decimal: 24.26 becomes 242.6, then 243, then 24.3.
  line += " ms=" + style_number_text(nearest_number(ms * 10) / 10);
  line += " tree_made=" + std::to_string(c.made) + " tree_gone=" + std::to_string(c.gone);
  line += " tree_bound=" + std::to_string(c.bound) + " tree_laid=" + std::to_string(c.laid);
  line += " tree_alive=" + std::to_string(c.alive_before) + "->" + std::to_string(c.alive_after);
  line += " mem=" + style_number_text(nearest_number(mem_before_mb)) + "->" +
          style_number_text(nearest_number(mem_after_mb)) + "MB";
  return line;
}

void log_frame_event(const std::function<void()>& before, const std::function<void()>& after,
                     const std::string& kind, bool settle) {
  // The depth is read before log_event starts, so an event nested in another neither asks the host
  // nor measures.
  const bool perf = event_depth == 0 && host_call([](Host& h) { return h.perf_log_state(); }) != 0;
  const int32_t f = in_frame ? 1 : 0;
  double t0 = 0, m0 = -1;
  std::shared_ptr<Tree> tree;
  TreeStats s0;
  int64_t a0 = 0;
  if (perf) {
    t0 = host_now_ms();
    // Holding the shared pointer keeps the measured tree alive if the event replaces it, so both
    // sets of counts come from one tree.
    tree = current_view_tree;
    if (tree) {
      s0 = tree->stats;
      a0 = tree_alive_count(*tree);
    }
    m0 = memory_mb();
  }
  // The bracket keeps the depth, refreshes the hover and drains what waited for the end of
  // the outermost event.
  log_event(kind, false, [&] {
    // Fetched again because the pointer above is filled only when logging is on.
    if (Tree* t = current_view_tree.get()) {
      t->run_event_at(host_event_time_ms(), before, after, settle);
    } else {
      if (before) before();
      if (after) after();
    }
  });
  if (!perf) return;
  double ms = host_now_ms() - t0;
  // Written as a negation so that a NaN duration is dropped too.
  if (!(ms >= 24)) return;
  EventCounts c;
  if (tree) {
    const TreeStats& s1 = tree->stats;
    c.made = s1.nodes_made - s0.nodes_made;
    c.gone = s1.nodes_released - s0.nodes_released;
    c.bound = s1.bindings_run - s0.bindings_run;
    c.laid = s1.root_layouts - s0.root_layouts;
    c.alive_before = a0;
    c.alive_after = tree_alive_count(*tree);
  }
  host_perf_log_line(utf16_of(slow_event_line(kind, f, ms, c, m0, memory_mb())));
}

}  // namespace ulra
