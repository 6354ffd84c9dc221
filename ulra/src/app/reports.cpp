/*
 * Turns the timings of one frame into report lines: a fixed benchmark run, rolling summaries with
 * slow frames, a raw line per frame and a touch delay. The frame functions take the same
 * ReportFrame, add it to the globals below and write through the hooks, where an unset hook drops
 * the line or yields a fallback value. Order matters: bench_start arms bench_report,
 * snapshot_frame_counters sets the base that perf_line subtracts, and touch_submit_mark precedes
 * touch_submit_check. Frame texts pass through report_safe_text before they are stored or written.
 * The globals have no lock.
 */
#include "app/reports.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "app/tree_dump.h"
#include "app/work_log.h"

namespace ulra {

namespace {

// Totals of the running summary window, together with state that outlives it: the mode, the last
// frame's time and text, and the CPU and counter bases survive reset_probe_counters.
struct ProbeWindow {
  int32_t mode = -1;  // -1 not read yet
  bool damage_log = false;
  bool probing = false;
  // A start of -1 means the next probe_frame opens the window; a last_frame of -1 means there is
  // no earlier frame to measure a gap from.
  double last_frame = -1, start = -1, cpu_start = -1;
  int32_t frames = 0;
  double busy = 0;
  // In order: tree, messages, build without messages, layout, paint, present.
  std::array<double, 6> phases{};
  int32_t slow = 0;
  double mem_last = -1, mem_peak = -1;
  std::string last_text;
  double heaviest_ms = 0;
  std::string heaviest_text;
  // By text: the number of frames that had it and their summed work plus present time in ms.
  std::map<std::string, std::pair<int32_t, double>> texts, motions;
  std::map<std::string, std::pair<int32_t, int64_t>> channels;
  // Frames by damaged share: whole window, part of it, nothing.
  std::array<int32_t, 3> drawn{};
  std::array<int32_t, 6> reasons{};
  double share_sum = 0, damage_sum = 0, gpu_sum = 0;
  int32_t gpu_count = 0;
  // The current second counted from the window's start, the frames in it so far, and the most
  // frames any second had.
  int32_t second = 0, in_second = 0, peak = 0;
  // The running counters as they stood when the window opened; the summary reports the difference.
  int64_t looks_base = 0, painted_base = 0;
  int32_t nodes = 0;
};

ProbeWindow g_probe;
BenchRun g_bench;
int32_t g_perf_frames = -1;  // -1 not read yet
double g_touch_mark = -1;
std::array<int64_t, 4> g_frame_counters{};
int64_t g_seen_laid = 0;

// k is the number of steps per unit, so 12.34 with k 10 becomes floor(123.9) / 10 = 12.3.
double round_to(double v, double k) { return std::floor(v * k + 0.5) / k; }
// The -1 that stands for an unknown reading survives the rounding: floor(-0.5) is -1.
std::string whole(double v) { return shortest_number(std::floor(v + 0.5)); }
std::string num(double v) { return shortest_number(v); }

void report_host_log(const std::string& s) {
  if (report_hooks().host_log) report_hooks().host_log(s);
}
void perf_log(const std::string& s) {
  if (report_hooks().perf_log) report_hooks().perf_log(s);
}
bool perf_on() { return report_hooks().perf_log_state && report_hooks().perf_log_state() == 1; }
double hook_or(const std::function<double()>& fn, double fallback) { return fn ? fn() : fallback; }
std::string text_of(const std::function<std::string()>& fn) { return fn ? fn() : std::string(); }

// Names the cause of a frame by the first text that isn't empty: built, then painted, then looks.
std::string frame_text(const ReportFrame& f) {
  ReportHooks& h = report_hooks();
  std::string built = text_of(h.built_text), painted = text_of(h.painted_text);
  std::string t = !built.empty()     ? "built: " + built
                  : !painted.empty() ? "painted: " + painted
                                     : text_of(h.looks_text);
  // work includes tree, so it is taken out before comparing. With tree 10, work 15 and present 3,
  // 10 exceeds 5 + 3 and the text gets the prefix.
  if (f.tree > (f.work - f.tree) + f.present) t = "tree: " + t;
  return report_safe_text(t);
}

// Empties the window. A start of -1 lets the next frame set the start and the bases; a real time
// continues at once, which relies on probe_summary having moved the bases already.
void reset_probe_counters(double start) {
  ProbeWindow& p = g_probe;
  p.drawn = {};
  p.reasons = {};
  p.share_sum = p.damage_sum = p.gpu_sum = 0;
  p.gpu_count = 0;
  p.phases = {};
  p.frames = 0;
  p.busy = 0;
  p.slow = 0;
  p.second = p.in_second = p.peak = 0;
  p.mem_last = p.mem_peak = -1;
  p.texts.clear();
  p.motions.clear();
  p.channels.clear();
  p.heaviest_ms = 0;
  p.heaviest_text.clear();
  p.start = start;
}

// The map is ordered by text, so the entries are copied and sorted by time, then by frame count;
// equal ones stay in text order. Gives at most five, such as " 12.3ms/4 built: x", and an empty
// string for an empty table.
std::string top_list(const std::map<std::string, std::pair<int32_t, double>>& table) {
  std::vector<std::pair<std::string, std::pair<int32_t, double>>> v(table.begin(), table.end());
  std::stable_sort(v.begin(), v.end(), [](const auto& a, const auto& b) {
    if (a.second.second != b.second.second) return a.second.second > b.second.second;
    return a.second.first > b.second.first;
  });
  std::string out;
  for (size_t i = 0; i < v.size() && i < 5; ++i) {
    out += i == 0 ? " " : " | ";
    out += num(round_to(v[i].second.second, 10)) + "ms/" + std::to_string(v[i].second.first) + " " +
           v[i].first;
  }
  return out;
}

// The host log gets the line only in PROBE mode, the perf log only when the caller says it is on;
// both can get it.
void probe_out(const std::string& s, bool perf) {
  if (g_probe.mode == 1) report_host_log("PROBE " + s);
  if (perf) perf_log(s);
}

std::string json_quoted(const std::string& s) { return quote_utf8(s, false); }

// Cookie names must match whole, the other words anywhere in the key, so "Authorization" counts
// through "auth". Only ASCII letters are lowered.
bool secret_key(std::string key) {
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (key == "cookie" || key == "set-cookie") return true;
  for (const char* w : {"auth", "token", "key", "secret", "session", "password", "sig"})
    if (key.find(w) != std::string::npos) return true;
  return false;
}

}  // namespace

// Built on the first call and shared from then on; hooks are installed by assigning to its
// members.
ReportHooks& report_hooks() {
  static ReportHooks h;
  return h;
}

// One pass from left to right that copies what it doesn't replace: "token=abc, w=3" becomes
// "token=-, w=3".
std::string report_safe_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '"') {
      // A quoted run is a shown text: the report keeps only that there was one.
      size_t j = i + 1;
      while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
      out += "\"-\"";
      // Skipping an escaped character can carry j past the end, and a quote that never closes ends
      // there too; the min keeps i inside the text.
      i = std::min(j + 1, text.size());
      continue;
    }
    if (c == '=' || c == ':') {
      // The key is found by walking back over the output written so far. The cast is needed
      // because isalnum is undefined for negative char values.
      size_t k = out.size();
      while (k > 0 && (std::isalnum(static_cast<unsigned char>(out[k - 1])) || out[k - 1] == '_' ||
                       out[k - 1] == '-'))
        --k;
      std::string key = out.substr(k);
      out += c;
      ++i;
      // The separator is already copied, so only the value is skipped. An empty value gets the
      // dash as well: "key=" becomes "key=-".
      if (!key.empty() && secret_key(key)) {
        while (i < text.size() && text[i] == ' ' && c == ':') out += text[i++];
        while (i < text.size() && text[i] != ' ' && text[i] != ',' && text[i] != ')') ++i;
        out += '-';
      }
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

BenchRun& bench_run() { return g_bench; }

// Drops any earlier run. A raw value of 3 gives mode 0, which keeps bench_report idle while the
// value itself stays readable through bench_run().
void bench_start(int32_t raw) {
  g_bench = BenchRun{};
  g_bench.raw = raw;
  g_bench.mode = raw == 3 ? 0 : raw;
}

// Frames 1 to 30 warm up, frames 31 to 630 are collected, and frame 630 writes the report. Does
// nothing while the mode is zero or below.
void bench_report(const ReportFrame& f) {
  BenchRun& b = g_bench;
  if (b.mode <= 0) return;
  ReportHooks& h = report_hooks();
  b.frames += 1;
  // The clock starts at the end of the warm-up, so the wall time up to frame 630 spans exactly 600
  // frame intervals.
  if (b.frames == 30) b.start = f.now;
  if (b.frames > 30) {
    b.tree += f.tree;
    b.build += f.build;
    b.layout += f.layout;
    b.paint += f.paint;
    b.work.push_back(f.work);
    b.present.push_back(f.present);
    // A negative value means no GPU time for this frame, so this list can be shorter than the
    // other two and has its own count below.
    double g = hook_or(h.gpu_frame_ms, -1);
    if (g >= 0) b.gpu.push_back(g);
  }
  if (b.frames != 630) return;
  const double n = 600;
  double wall = f.now - b.start;
  // Sorted copies serve the percentiles; b.work has to stay in frame order because first_slow_at
  // is an index into it, where 0 is the 31st frame.
  std::vector<double> work = b.work, present = b.present;
  std::sort(work.begin(), work.end());
  std::sort(present.begin(), present.end());
  int32_t slow = 0, first = -1;
  for (size_t i = 0; i < b.work.size(); ++i)
    if (b.work[i] > 8) {
      if (first < 0) first = static_cast<int32_t>(i);
      ++slow;
    }
  // For 600 samples, q 0.99 gives index 594. The min keeps q = 1 inside the list; the list must
  // not be empty, or size() - 1 wraps around.
  auto at = [&](const std::vector<double>& v, double q) {
    size_t i = std::min(v.size() - 1, static_cast<size_t>(std::floor(v.size() * q)));
    return v[i];
  };
  double work_sum = 0, present_sum = 0;
  for (double v : b.work) work_sum += v;
  for (double v : b.present) present_sum += v;
  std::array<int64_t, 3> flex = h.flex_counters ? h.flex_counters() : std::array<int64_t, 3>{};
  report_host_log("BENCH slow_frames(>8ms)=" + std::to_string(slow) +
                  " first_slow_at=" + std::to_string(first));
  // Times are averaged over the 600 collected frames, the flex counts over all 630 with the
  // warm-up.
  report_host_log("BENCH tree_avg=" + num(b.tree / n) + " build_avg=" + num(b.build / n) +
                  " layout_avg=" + num(b.layout / n) + " paint_avg=" + num(b.paint / n) +
                  " flex_sized=" + num(flex[0] / 630.0) + " flex_cached=" + num(flex[1] / 630.0) +
                  " flex_measured=" + num(flex[2] / 630.0));
  // A wall time of 10000 ms gives 600 * 1000 / 10000 = 60 fps. The maxima are the last elements of
  // the sorted copies.
  report_host_log("BENCH frames=600 wall_ms=" + num(wall) + " fps=" + num(n * 1000 / wall) +
                  " cpu_avg=" + num(work_sum / n) + " cpu_p50=" + num(at(work, 0.5)) +
                  " cpu_p99=" + num(at(work, 0.99)) + " cpu_max=" + num(work.back()) +
                  " present_avg=" + num(present_sum / n) +
                  " present_p99=" + num(at(present, 0.99)) + " present_max=" + num(present.back()) +
                  " nodes=" + std::to_string(f.nodes) +
                  " instances=" + std::to_string(f.instances) +
                  " rss_mb=" + num(hook_or(h.private_bytes, -1) / 1048576));
  if (!b.gpu.empty()) {
    std::vector<double> g = b.gpu;
    std::sort(g.begin(), g.end());
    size_t z = g.size();
    double sum = 0;
    for (double v : g) sum += v;
    report_host_log(
        "BENCH gpu_avg=" + num(sum / static_cast<double>(z)) + " gpu_p50=" + num(g[z / 2]) +
        " gpu_p99=" + num(g[std::min(z - 1, z * 99 / 100)]) + " gpu_max=" + num(g[z - 1]) +
        " glass_captures=" + std::to_string(h.glass_captures ? h.glass_captures() : 0));
  }
  // Mode 1 ends through the exit hook; another mode goes back to 0, so later frames return early
  // until bench_start is called again.
  if (b.mode == 1) {
    if (h.exit) h.exit(0);
  } else {
    b.mode = 0;
  }
}

// Adds one frame to the window, after closing a window whose time is up. Runs when either PROBE
// mode or the perf log is on.
void probe_frame(const ReportFrame& f) {
  ProbeWindow& p = g_probe;
  ReportHooks& h = report_hooks();
  // The environment is asked once; the answer holds until reports_reset.
  if (p.mode < 0) {
    p.mode = h.env && h.env("ULRA_PROBE") == "1" ? 1 : 0;
    p.damage_log = h.env && h.env("ULRA_PROBE_DAMAGE") == "1";
  }
  bool perf = perf_on();
  if (p.mode != 1 && !perf) {
    // Also stops count_host_message, which looks at this flag.
    p.probing = false;
    return;
  }
  // Switched on, perhaps after a pause: old totals are dropped, and clearing last_frame makes the
  // first gap 0, so the pause isn't reported as a slow frame.
  if (!p.probing) {
    p.probing = true;
    reset_probe_counters(-1);
    p.last_frame = -1;
  }
  double since = p.last_frame < 0 ? 0 : f.now - p.last_frame;
  p.last_frame = f.now;
  double work = f.work;
  // Windows last at least 2 s in PROBE mode and 5 s for the perf log alone. This comes before the
  // counting below, so the frame that crosses the limit belongs to the new window; the frame check
  // keeps the summary from dividing by zero.
  if (p.start >= 0 && f.now >= p.start + (p.mode == 1 ? 2000 : 5000) && p.frames > 0) {
    probe_summary(f.now, perf);
    reset_probe_counters(f.now);
  }
  p.frames += 1;
  p.nodes = f.nodes;
  p.busy += work + f.present;
  // build contains msgs, so msgs is subtracted to keep the time from counting twice.
  double phases[6] = {f.tree, f.msgs, f.build - f.msgs, f.layout, f.paint, f.present};
  for (size_t i = 0; i < 6; ++i) p.phases[i] += phases[i];
  double bytes = hook_or(h.private_bytes, -1);
  // Bytes to MB, with -1 kept for an unknown size.
  double mem = bytes < 0 ? -1 : bytes / 1048576;
  p.mem_last = mem;
  p.mem_peak = std::max(p.mem_peak, mem);
  p.last_text = frame_text(f);
  if (perf || p.mode == 1) {
    auto& t = p.texts[p.last_text];
    t.first += 1;
    t.second += work + f.present;
    std::string motions = report_safe_text(text_of(h.motions_text));
    if (!motions.empty()) {
      auto& m = p.motions[motions];
      m.first += 1;
      m.second += work + f.present;
    }
    // The empty text marks a window without a heaviest frame yet; on a tie the earlier frame
    // stays.
    if (p.heaviest_text.empty() || p.heaviest_ms < work + f.present) {
      p.heaviest_ms = work + f.present;
      p.heaviest_text = p.last_text;
    }
  }
  if (f.share >= 1) {
    p.drawn[0] += 1;
  } else if (f.share > 0) {
    p.drawn[1] += 1;
  } else {
    p.drawn[2] += 1;
  }
  // A reason outside the six slots is left uncounted rather than written past the array.
  if (f.damage_reason >= 0 && f.damage_reason < 6)
    p.reasons[static_cast<size_t>(f.damage_reason)] += 1;
  p.share_sum += f.share;
  p.damage_sum += f.damage_ms;
  double gpu = hook_or(h.gpu_frame_ms, -1);
  if (gpu >= 0) {
    p.gpu_sum += gpu;
    p.gpu_count += 1;
  }
  // True only for the first frame after switching on; later windows get their start from the reset
  // and their bases from probe_summary.
  if (p.start == -1) {
    p.start = f.now;
    p.cpu_start = hook_or(h.cpu_ms, -1);
    std::array<int64_t, 2> a = h.alone_counters ? h.alone_counters() : std::array<int64_t, 2>{};
    p.looks_base = a[0];
    p.painted_base = a[1];
  }
  // With a start of 1000 and now at 3400 this is second 2. A change of second restarts the count,
  // and the peak keeps the highest one.
  int32_t second = static_cast<int32_t>(std::floor((f.now - p.start) / 1000));
  if (second != p.second) {
    p.second = second;
    p.in_second = 0;
  }
  p.in_second += 1;
  p.peak = std::max(p.peak, p.in_second);
  // The summary's slow count uses work plus present; the line below looks at work alone or at a
  // long gap since the last frame.
  if (work + f.present > 24) p.slow += 1;
  if (p.mode == 1 && (work > 24 || since > 72)) {
    report_host_log("PROBE slow frame: work=" + whole(work) + "ms (tree=" + whole(f.tree) +
                    " messages=" + whole(f.msgs) + " build=" + whole(f.build) +
                    " layout=" + whole(f.layout) + " paint=" + whole(f.paint) +
                    " present=" + whole(f.present) + ") since_last=" + whole(since) +
                    "ms handed=" + std::to_string(f.handed) + " nodes=" + std::to_string(f.nodes));
  }
}

// Writes the window's totals and moves the CPU and counter bases on to now, but leaves the totals
// to the caller to reset. Needs at least one frame and a now later than the start.
void probe_summary(double now, bool perf) {
  ProbeWindow& p = g_probe;
  ReportHooks& h = report_hooks();
  double span = now - p.start;
  double c = hook_or(h.cpu_ms, -1);
  // CPU time as a share of the span: 500 ms used in 2000 ms gives 25. It is -1 when either reading
  // is unknown.
  double cpu = c >= 0 && p.cpu_start >= 0 ? std::floor((c - p.cpu_start) * 100 / span + 0.5) : -1;
  p.cpu_start = c;
  std::array<int64_t, 2> a = h.alone_counters ? h.alone_counters() : std::array<int64_t, 2>{};
  int64_t looks = a[0] - p.looks_base, painted = a[1] - p.painted_base;
  p.looks_base = a[0];
  p.painted_base = a[1];
  double fr = p.frames;
  // 120 frames in a span of 2000 ms give fps=60, while fps_peak is the fullest single second.
  std::string line = "fps=" + whole(fr * 1000 / span) + " fps_peak=" + std::to_string(p.peak) +
                     " span=" + num(round_to(span / 1000, 10)) + "s cpu=" + num(cpu) +
                     "% looks_alone=" + std::to_string(looks) +
                     " painted_alone=" + std::to_string(painted) + " (last: " + p.last_text +
                     ") main_busy=" + whole(p.busy * 100 / span) + "% ";
  line += "work_avg=" + num(round_to(p.busy / fr, 10)) + "ms ";
  line += "mem=" + whole(p.mem_last) + "MB mem_peak=" + whole(p.mem_peak) + "MB ";
  line += "avg tree/msgs/build/layout/paint/present=[";
  for (size_t i = 0; i < 6; ++i) {
    if (i) line += ", ";
    line += num(round_to(p.phases[i] / fr, 10));
  }
  line += "] nodes=" + std::to_string(p.nodes) + " ";
  line += "drawn whole/part/none=" + std::to_string(p.drawn[0]) + "/" + std::to_string(p.drawn[1]) +
          "/" + std::to_string(p.drawn[2]) + " whole_why=[";
  for (size_t i = 0; i < 6; ++i) {
    if (i) line += ", ";
    line += std::to_string(p.reasons[i]);
  }
  line += "] damage_avg=" + num(round_to(p.damage_sum / fr, 100)) +
          "ms share_avg=" + whole(p.share_sum * 100 / fr) + "% ";
  // Averaged over the frames that had a GPU time, not over all frames; -1 when none had one.
  line += "gpu_avg=" + num(p.gpu_count == 0 ? -1 : round_to(p.gpu_sum / p.gpu_count, 100)) +
          "ms slow=" + std::to_string(p.slow);
  if (p.mode == 1) report_host_log("PROBE " + line);
  if (perf) perf_log("frames: " + line);
  probe_out("frames why (the 5 heaviest, ms/frames):" + top_list(p.texts), perf);
  if (!p.motions.empty())
    probe_out("frames motions (the 5 heaviest, ms/frames):" + top_list(p.motions), perf);
  if (!p.heaviest_text.empty())
    probe_out("frames heaviest: " + num(round_to(p.heaviest_ms, 10)) + "ms " + p.heaviest_text,
              perf);
  if (!p.channels.empty()) {
    std::vector<std::pair<std::string, std::pair<int32_t, int64_t>>> v(p.channels.begin(),
                                                                       p.channels.end());
    // Largest byte total first, then the higher message count; six channels at most are written.
    std::stable_sort(v.begin(), v.end(), [](const auto& x, const auto& y) {
      if (x.second.second != y.second.second) return x.second.second > y.second.second;
      return x.second.first > y.second.first;
    });
    std::string s = "messages (bytes/count, by channel):";
    for (size_t i = 0; i < v.size() && i < 6; ++i) {
      s += i == 0 ? " " : " | ";
      s += std::to_string(v[i].second.second) + "B/" + std::to_string(v[i].second.first) + " " +
           v[i].first;
    }
    probe_out(s, perf);
  }
}

// Adds a message to its channel in the current window. Messages that arrive while probing is off
// are ignored.
void count_host_message(const std::string& tag, size_t text_length, size_t byte_length) {
  if (!g_probe.probing) return;
  auto& c = g_probe.channels[tag];
  c.first += 1;
  c.second += static_cast<int64_t>(text_length + byte_length);
}

// Has its own environment switch, asked once and independent of PROBE mode and the perf log.
void perf_line(const ReportFrame& f) {
  ReportHooks& h = report_hooks();
  if (g_perf_frames < 0) g_perf_frames = h.env && h.env("ULRA_PROBE_FRAMES") == "1" ? 1 : 0;
  if (g_perf_frames != 1) return;
  std::array<int64_t, 3> running = h.work_counters ? h.work_counters() : std::array<int64_t, 3>{};
  // The hook gives a running total, so the last snapshot is subtracted: 140 now against 100 then
  // means 40 laid.
  int64_t laid_now = running[0] - g_frame_counters[0];
  report_host_log("PERF t=" + num(f.now) + " work=" + num(f.work) + " tree=" + num(f.tree) +
                  " tree_laid=" + std::to_string(f.tree_laid) + " build=" + num(f.build) +
                  " layout=" + num(f.layout) + " paint=" + num(f.paint) +
                  " present=" + num(f.present) + " gpu=" + num(hook_or(h.gpu_frame_ms, -1)) +
                  " nodes=" + std::to_string(f.full_pass ? f.nodes : 0) +
                  " laid=" + std::to_string(laid_now) + " insts=" + std::to_string(f.instances) +
                  " looks=" + (f.looks_only ? "1" : "0") +
                  " painted=" + (f.repaint_only ? "1" : "0") + " share=" + num(f.share) +
                  " passes=" + std::to_string(g_frame_counters[3]) +
                  " rows=" + std::to_string(f.rows) + " kept=" + std::to_string(f.kept) +
                  " why=" + json_quoted(report_safe_text(text_of(h.built_text))));
}

// Keeps the earliest mark: calls at 100 and 110 measure from 100. With the perf log off, a waiting
// mark is dropped so that it can't give a false delay later.
void touch_submit_mark(double now) {
  if (!perf_on()) {
    g_touch_mark = -1;
    return;
  }
  if (g_touch_mark < 0) g_touch_mark = now;
}

void touch_cancel() { g_touch_mark = -1; }

void touch_submit_check(double now) {
  if (g_touch_mark < 0) return;
  double mark = g_touch_mark;
  // Cleared before the test, so a mark is used up even when its delay is too short to log. A mark
  // at 100 checked at 130 logs 30 ms; one checked at 120 logs nothing.
  g_touch_mark = -1;
  if (now >= mark + 24 && perf_on())
    perf_log("touch: to_submit=" + num(round_to(now - mark, 10)) + "ms");
}

// Stores the running totals as the base for perf_line; without a new snapshot its laid count would
// span several frames.
void snapshot_frame_counters() {
  ReportHooks& h = report_hooks();
  std::array<int64_t, 3> running = h.work_counters ? h.work_counters() : std::array<int64_t, 3>{};
  g_frame_counters = {running[0], running[1], running[2], 0};
}

// Turns a running counter into the growth since the last call. A smaller value means the counter
// began again and counts in full: after 50, a value of 62 gives 12, and then 8 gives 8.
int64_t note_tree_laid(int64_t laid) {
  int64_t g = laid < g_seen_laid ? laid : laid - g_seen_laid;
  g_seen_laid = laid;
  return g;
}

Signal<double>& perf_log_size() {
  // Allocated once and never freed, so no destructor runs at exit and references to the signal
  // stay valid.
  static auto* s = new Signal<double>(0.0);
  return *s;
}

// Publishes the current size through the signal, or 0 when the hook isn't set.
void read_perf_log_bytes() {
  ReportHooks& h = report_hooks();
  perf_log_size().set(hook_or(h.perf_log_bytes, 0));
}

// Returns the state to its start values, so the environment switches are read again on next use.
// The hooks and the perf-log size signal are kept.
void reports_reset() {
  g_probe = ProbeWindow{};
  g_bench = BenchRun{};
  g_perf_frames = -1;
  g_touch_mark = -1;
  g_frame_counters = {};
  g_seen_laid = 0;
}

}  // namespace ulra
