#pragma once
// The developer reports of the frame loop: BENCH (a fixed run of 600 measured frames), PROBE
// (rolling summaries and slow frames; "frames: " lines in the perf log), PERF (one raw line per
// frame), the touch-latency line, and the perf-log size signal. Process-wide state.
//
// Reports carry numbers, host-event tags and source places only: texts a frame showed (a
// field's contents, a file's name or contents) never reach a report line.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "signals/signal.h"

namespace ulra {

struct WindowTree;

// The times and counts of one frame, as the frame step measured them.
struct ReportFrame {
  double now = 0;
  double tree = 0, work = 0, present = 0;
  double msgs = 0, build = 0, layout = 0, paint = 0;  // build includes msgs
  int32_t nodes = 0, instances = 0;
  double share = 0;  // damaged share of the window, 1 for a whole repaint
  int32_t damage_reason = 0;
  double damage_ms = 0;
  int32_t handed = 0;  // host events handled in this frame's drain
  bool full_pass = true, looks_only = false, repaint_only = false;
  int64_t tree_laid = 0;  // the view tree's laid counter
  int32_t passes = 0, rows = 0, kept = 0;
};

struct ReportHooks {
  std::function<void(const std::string&)> host_log;
  std::function<void(const std::string&)> perf_log;
  std::function<std::string(const char*)> env;
  std::function<int32_t()> perf_log_state;  // 1 on
  std::function<double()> private_bytes, cpu_ms, gpu_frame_ms, perf_log_bytes;
  std::function<void(int32_t)> exit;
  std::function<std::array<int64_t, 3>()> flex_counters;
  std::function<int32_t()> glass_captures;
  // The frame watch's texts and counters.
  std::function<std::string()> built_text, painted_text, motions_text, looks_text;
  std::function<std::array<int64_t, 2>()> alone_counters;  // looks alone, painted alone
  std::function<std::array<int64_t, 3>()> work_counters;   // the window's running counters
};
ReportHooks& report_hooks();

struct BenchRun {
  int32_t mode = 0, raw = 0, frames = 0;
  double start = 0;
  std::vector<double> work, present, gpu;
  double tree = 0, build = 0, layout = 0, paint = 0;
};
BenchRun& bench_run();
void bench_start(int32_t raw);

void bench_report(const ReportFrame& f);
void probe_frame(const ReportFrame& f);
void probe_summary(double now, bool perf_on);
void perf_line(const ReportFrame& f);
void count_host_message(const std::string& tag, size_t text_length, size_t byte_length);
void touch_submit_mark(double now);
void touch_cancel();
void touch_submit_check(double now);
void snapshot_frame_counters();
int64_t note_tree_laid(int64_t laid);
void read_perf_log_bytes();
Signal<double>& perf_log_size();

// A frame text made safe for a report: double-quoted runs become "-", and the value after a
// secret-sounding key (password, token, key, auth, secret, session, sig, cookie) becomes "-".
std::string report_safe_text(const std::string& text);

void reports_reset();

}  // namespace ulra
