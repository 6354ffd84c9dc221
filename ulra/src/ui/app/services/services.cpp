/*
 * Connects the service hooks to the host and to the frame state: logs, clocks, memory and timing
 * readings, and the reports made at each frame step. Installing runs the file, window and readback
 * installs first, then fills the hook tables and wraps the frame-step hooks that were already set.
 * After a reset the next install runs in full.
 */
#include "ui/app/services/services.h"

#include "hostapi/host.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "ui/app/frame_state.h"
#include "ui/app/runtime/app.h"
#include "ui/app/runtime/env_report.h"
#include "ui/app/runtime/hostcall.h"
#include "ui/app/runtime/input.h"
#include "ui/app/services/files.h"
#include "ui/app/services/readback.h"
#include "ui/app/services/reports.h"
#include "ui/app/services/windows.h"
#include "ui/app/services/work_log.h"
#include "ui/app/window_tree.h"
#include "ui/frame_watch/frame_watch.h"

namespace ulra {

namespace {

bool g_installed = false;

void to_host_log(const std::string& line) { host_log(host_text::from_utf8(line)); }
// The host is asked again for each line, so a changed state counts from the next line on. Only
// state 1 lets a line through.
void to_perf_log(const std::string& line) {
  if (host_call([](Host& h) { return h.perf_log_state(); }) == 1)
    host_perf_log_line(host_text::from_utf8(line));
}

}  // namespace

void app_services_install() {
  // A second run would wrap the frame-step hooks around themselves and report each frame twice.
  if (g_installed) return;
  g_installed = true;
  file_services_install();
  window_services_install();
  readback_install();
  FileServiceHooks& files = file_service_hooks();
  // Filled only when empty, so a source set earlier keeps its place.
  if (!files.fields) files.fields = [] { return input_routes().fields; };
  if (!files.now) files.now = [] { return event_time_ms(); };

  WorkLogHooks& work = work_log_hooks();
  work.frame_clock = [] { return host_now_ms(); };
  work.cpu_clock = [] { return host_thread_cpu_ms(); };
  work.in_frame = [] { return frame_building; };
  work.host_log = to_host_log;
  work.perf_log = to_perf_log;
  work.painted_text = [] { return frame_watch().painted; };

  ReportHooks& rep = report_hooks();
  rep.host_log = to_host_log;
  rep.perf_log = to_perf_log;
  rep.env = [](const char* name) {
    return host_text::to_utf8(host_env(host_text::from_utf8(name)));
  };
  rep.perf_log_state = [] { return host_call([](Host& h) { return h.perf_log_state(); }); };
  rep.private_bytes = [] { return host_private_bytes(); };
  rep.cpu_ms = [] { return host_cpu_ms(); };
  rep.gpu_frame_ms = [] { return host_gpu_frame_ms(); };
  rep.perf_log_bytes = [] { return host_perf_log_bytes(); };
  rep.exit = [](int32_t code) { host_exit(code); };
  rep.painted_text = [] { return frame_watch().painted; };
  host_said_hooks().perf_log_grew = [] { read_perf_log_bytes(); };

  FrameStepHooks& step = frame_step_hooks();
  // Copied before the hook is replaced and captured by value, so the new hook calls the earlier
  // one and not itself.
  auto earlier = step.reports;
  step.reports = [earlier](WindowTree& window, double tree, double work_ms, double present) {
    if (earlier) earlier(window, tree, work_ms, present);
    // Starts a wanted bench only when none runs, and before bench_report, so that this frame's
    // report comes after the start.
    if (bench_run().raw == 0 && bench_state.raw != 0) bench_start(bench_state.raw);
    ReportFrame f;
    f.now = window.frame_ms;
    f.tree = tree;
    f.work = work_ms;
    f.present = present;
    f.build = window.build_ms;
    f.layout = window.layout_ms;
    f.paint = window.paint_ms;
    f.nodes = window.node_count;
    f.instances = window.instances.count;
    f.share = frame_step.damage_share;
    f.repaint_only = frame_step.repaint_only;
    f.full_pass = !frame_step.repaint_only;
    bench_report(f);
    // The frame step hands durations: the stretch ends now.
    double p = frame_clock_ms();
    // Works back from the end. With p 100, present 4, work_ms 10 and tree 6, presenting began at
    // 96, the work at 86, and the tree ended at 92.
    double x = p - present, u = x - work_ms;
    frame_stats_report(window, u, u + tree, x, p, -1, -1, -1);
    probe_frame(f);
    perf_line(f);
    touch_submit_check(f.now);
  };
  auto after = step.after_frame;
  step.after_frame = [after](WindowTree& window) {
    // Both clocks are read before the earlier hook runs, so that its time counts in the noted
    // work.
    double a = frame_clock_ms(), cpu = cpu_clock_ms();
    if (after) after(window);
    note_frame_work(a, cpu);
  };
}

void app_services_reset() {
  file_services_reset();
  window_services_reset();
  work_log_reset();
  reports_reset();
  readback_reset();
  g_installed = false;
}

}  // namespace ulra
