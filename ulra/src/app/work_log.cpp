/*
 * Times the pieces of work on the window's thread and decides at the end of each busy stretch
 * whether it was slow enough to report. The note functions and frame_stats_report turn clock
 * readings into entries through work_log_add, and then call hang_report when a frame was
 * presented, the window was hidden or no frame is awaited. hang_report looks at the entries since
 * the previous report and writes at most one line. The time of the oldest unanswered frame
 * request, kept in latency, links these steps: while it is set, a stretch stays open until a frame
 * is presented or the window is hidden.
 */
#include "app/work_log.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "window/startup_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

WorkLog g_log;

// writes only grows and its remainder picks the slot, so entry 1024 overwrites entry 0. Readers
// compare counts to learn what was lost.
void push(WorkEntry e) {
  g_log.ring[static_cast<size_t>(g_log.writes % kWorkRing)] = std::move(e);
  ++g_log.writes;
}

// Turns the gathered tiny pieces into one entry. Its start and end span the first to the last of
// them, while ms holds only the time worked, which is why duration() reads ms for this kind.
void flush_small_work() {
  if (g_log.small_count <= 0) return;
  WorkEntry e;
  e.kind.tag = WorkKind::Small;
  e.kind.count = g_log.small_count;
  e.kind.ms = g_log.small_ms;
  e.start = g_log.small_first;
  e.end = g_log.small_last;
  g_log.small_count = 0;
  g_log.small_ms = g_log.small_first = g_log.small_last = 0;
  push(std::move(e));
}

double round1(double v) { return std::floor(v * 10 + 0.5) / 10; }

// Growth of a counter that may have restarted: from 10 to 12 is 2, but from 10 down to 3 counts as
// 3, all of it since the restart.
int64_t grown(int64_t now, int64_t before) { return now < before ? now : now - before; }

const char* trigger_name(int32_t t) {
  return t == 0 ? "stall" : t == 1 ? "late_frame" : "blocking";
}
const char* sealed_name(int32_t s) { return s == 0 ? "presented" : s == 1 ? "idle" : "hidden"; }

std::string kind_name(const WorkKind& k) {
  switch (k.tag) {
    case WorkKind::Named:
      return k.name;
    case WorkKind::Frame:
      return "frame";
    case WorkKind::Present:
      return "present";
    case WorkKind::FrameEnd:
      return "frame-end";
    case WorkKind::Small:
      return "small";
  }
  return {};
}

}  // namespace

WorkLog& work_log() { return g_log; }

WorkLogHooks& work_log_hooks() {
  static WorkLogHooks h;
  return h;
}

std::string shortest_number(double v) {
  if (v == 0) return "0";
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 9e15)
    return std::to_string(static_cast<long long>(v));
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

std::string one_decimal(double v) { return shortest_number(round1(v)); }

double frame_clock_ms() {
  WorkLogHooks& h = work_log_hooks();
  return h.frame_clock ? h.frame_clock() : 0.0;
}
// The -1 for an unknown clock passes through cpu_between as -1, and work_log_add then leaves the
// CPU part out.
double cpu_clock_ms() {
  WorkLogHooks& h = work_log_hooks();
  return h.cpu_clock ? h.cpu_clock() : -1.0;
}
double cpu_between(double start, double end) {
  return start >= 0 && start <= end ? end - start : -1.0;
}

// Events and frame tails under 1 ms are summed instead of stored, so that they don't push longer
// pieces out of the ring: 0.3 ms and 0.4 ms become one entry with count 2 and 0.7 ms. Frames and
// presents get their own entry however short. CPU time is attached from 4 ms up.
void work_log_add(WorkKind kind, double start, double end, double cpu) {
  WorkEntry e;
  if (end - start >= 4 && cpu >= 0) e.subtimes.emplace_back("cpu", round1(cpu));
  if ((kind.tag == WorkKind::Named || kind.tag == WorkKind::FrameEnd) && end < start + 1) {
    if (g_log.small_count == 0) g_log.small_first = start;
    g_log.small_count += 1;
    g_log.small_ms += end - start;
    g_log.small_last = end;
    return;
  }
  // The tiny pieces happened earlier, so they go into the ring first to keep it in time order.
  flush_small_work();
  e.kind = std::move(kind);
  e.start = start;
  e.end = end;
  push(std::move(e));
}

// Keeps the time of the first unanswered request; later ones don't move it. A request made during
// a frame is only flagged, because the end of that frame clears latency, and note_frame_work picks
// the flag up afterwards.
void note_frame_request() {
  WorkLogHooks& h = work_log_hooks();
  if (h.in_frame && h.in_frame()) {
    g_log.requested_again = true;
  } else if (g_log.latency < 0) {
    g_log.latency = frame_clock_ms();
  }
}

// Splits at characters outside the word set and keeps distinct words that contain ".cpp:" or
// ".h:". For example, "Row ui/a.cpp:12, ui/a.cpp:12 hi" gives " ui/a.cpp:12".
std::string frame_source_words(const std::string& text) {
  auto word_char = [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '/' || c == ':' || c == '@' || c == '_';
  };
  std::vector<std::string> kept;
  size_t i = 0;
  while (i < text.size() && kept.size() < 4) {
    while (i < text.size() && !word_char(text[i])) ++i;
    size_t from = i;
    while (i < text.size() && word_char(text[i])) ++i;
    // No progress means that only separators were left at the end of the text.
    if (i == from) break;
    std::string w = text.substr(from, i - from);
    bool place = w.find(".cpp:") != std::string::npos || w.find(".h:") != std::string::npos;
    if (place && std::find(kept.begin(), kept.end(), w) == kept.end()) kept.push_back(w);
  }
  std::string out;
  for (const std::string& w : kept) out += " " + w;
  return out;
}

void frame_stats_report(const WindowTree& window, double u, double w, double x, double p,
                        double cpu_u, double cpu_x, double cpu_p) {
  WorkLogHooks& h = work_log_hooks();
  FrameDetail d;
  // The texts are fetched only for a frame body of 24 ms or more. The first non-empty one of built
  // and painted wins, and looks is the fallback.
  if (x - u >= 24) {
    std::string built = h.built_text ? h.built_text() : "";
    std::string painted = h.painted_text ? h.painted_text() : "";
    // Only source places go into the report: never the texts a frame showed.
    if (!built.empty()) {
      d.extra = "built" + frame_source_words(built);
    } else if (!painted.empty()) {
      d.extra = "painted" + frame_source_words(painted);
    } else {
      d.extra = "looks" + frame_source_words(h.looks_text ? h.looks_text() : "");
    }
  }
  std::pair<int64_t, std::array<int64_t, 8>> stats{0, {}};
  if (h.tree_stats) stats = h.tree_stats();
  // The tree's counters run on from frame to frame, so each frame reports the difference from what
  // the previous one saw.
  d.passes = static_cast<int32_t>(grown(stats.first, g_log.seen_passes));
  for (size_t i = 0; i < frame_stat_words.size(); ++i) {
    int64_t g = grown(stats.second[i], g_log.seen_causes[i]);
    if (g > 0) {
      if (!d.again.empty()) d.again += ' ';
      d.again += std::string(frame_stat_words[i]) + "=" + std::to_string(g);
    }
  }
  g_log.seen_passes = stats.first;
  g_log.seen_causes = stats.second;
  d.tree = w - u;
  d.msgs = 0;
  d.build = window.build_ms;
  d.layout = window.layout_ms;
  d.paint = window.paint_ms;
  d.nodes = window.node_count;
  d.insts = window.instances.count;
  WorkKind frame;
  frame.tag = WorkKind::Frame;
  frame.frame = std::move(d);
  work_log_add(std::move(frame), u, x, cpu_between(cpu_u, cpu_x));
  WorkKind present;
  present.tag = WorkKind::Present;
  work_log_add(std::move(present), x, p, cpu_between(cpu_x, cpu_p));
  // The report must come before the two lines below: it still needs the request time, and the
  // first presented frame should count as startup.
  hang_report(0, p);
  g_log.steady = true;
  g_log.latency = -1;
}

// Runs after the frame's own report has cleared latency. A request flagged during the frame
// becomes the new waiting request, dated from the start of this tail; with none waiting, the
// stretch ends as idle.
void note_frame_work(double a, double cpu_a) {
  WorkKind k;
  k.tag = WorkKind::FrameEnd;
  double now = frame_clock_ms();
  work_log_add(std::move(k), a, now, cpu_between(cpu_a, cpu_clock_ms()));
  if (g_log.requested_again) {
    g_log.requested_again = false;
    if (g_log.latency < 0) g_log.latency = a;
  } else if (g_log.latency < 0) {
    hang_report(1, frame_clock_ms());
  }
}

void note_event_work(const std::string& kind, double start, double cpu_start, bool hidden) {
  WorkKind k;
  k.tag = WorkKind::Named;
  k.name = kind;
  double now = frame_clock_ms();
  work_log_add(std::move(k), start, now, cpu_between(cpu_start, cpu_clock_ms()));
  // A hidden window's pending request is dropped before the report, so the time spent waiting for
  // it isn't counted.
  if (hidden) {
    g_log.latency = -1;
    hang_report(2, frame_clock_ms());
  } else if (g_log.latency < 0) {
    hang_report(1, frame_clock_ms());
  }
}

// Closes the stretch in every case, even when nothing is told, so the next report starts after
// this seal.
void hang_report(int32_t sealed, double now) {
  flush_small_work();
  const int64_t from = g_log.last_reported, end = g_log.writes;
  // Entries already overwritten are skipped and counted: with 100 reported and 1300 written, first
  // is 276 and lost is 176.
  const int64_t first = end - from > kWorkRing ? end - kWorkRing : from;
  HangRecord r;
  r.sealed = sealed;
  r.lost = first - from;
  r.steady = g_log.steady;
  const double c = g_log.latency;
  WorkEntry seal;
  seal.seal = true;
  seal.sealed = sealed;
  seal.time = now;
  push(std::move(seal));
  g_log.last_reported = g_log.writes;
  if (end == from) return;
  double counted = 0;
  // Reused: the report runs every frame and mostly finds nothing to tell.
  static std::vector<const WorkEntry*>& pieces = *new std::vector<const WorkEntry*>;
  pieces.clear();
  for (int64_t n = first; n < end; ++n) {
    const WorkEntry& e = g_log.ring[static_cast<size_t>(n % kWorkRing)];
    if (e.seal) continue;
    if (e.kind.tag == WorkKind::Small) {
      r.small_count += e.kind.count;
      r.small_ms += e.kind.ms;
      r.work += e.kind.ms;
      continue;
    }
    double t = e.duration();
    r.pieces += 1;
    r.work += t;
    r.longest = std::max(r.longest, t);
    // Only work that ended at or after the frame request can have delayed that frame; with no
    // request known, all of it counts.
    if (c < 0 || e.end >= c) counted += t;
    // These point into the ring and hold only until the next push, so the matching entries are
    // copied into listed.
    pieces.push_back(&e);
  }
  // One piece of 50 ms is a stall whatever ended the stretch. A presented frame is late when the
  // work since its request adds up to 24 ms, as three pieces of 9 ms do (27); lost entries make
  // that sum unreliable, so nothing is told. The other endings need a single piece of 24 ms.
  if (r.longest >= 50) {
    r.trigger = 0;
  } else if (sealed == 0) {
    if (r.lost > 0 || counted + r.small_ms < 24) return;
    r.trigger = 1;
  } else {
    if (r.longest < 24) return;
    r.trigger = 2;
  }
  // Each slow episode is told once: stretches slow for the same cause with less than the
  // watchdog's 5 s between them, such as a window whose every frame stalls, say so once.
  const bool same_episode = g_log.slow_trigger == r.trigger && now - g_log.slow_end < 5000;
  g_log.slow_trigger = r.trigger;
  // Moved forward even when the report is held back, so a lasting episode stays one: slow at 0, 4
  // and 8 s is told once, and again at 14 s.
  g_log.slow_end = now;
  if (same_episode) return;
  for (const WorkEntry* e : pieces) {
    double t = e->duration();
    bool match = r.trigger == 0 ? t >= 50 : r.trigger == 1 ? (c < 0 || e->end >= c) : t >= 24;
    if (match) r.listed.push_back(*e);
  }
  r.window_end = now;
  r.window_start = now;
  for (const WorkEntry& e : r.listed) r.window_start = std::min(r.window_start, e.start);
  // For a presented frame the span reaches back to its request: a request at 1010, the first
  // listed piece at 1040 and now at 1080 give 70 ms active.
  if (sealed == 0 && c >= 0) r.window_start = std::min(r.window_start, c);
  // Longest first; the stable sort leaves equal durations in time order. Beyond eight, only the
  // number left out is kept, so 11 pieces give 8 and more = 3.
  std::stable_sort(r.listed.begin(), r.listed.end(), [](const WorkEntry& a, const WorkEntry& b) {
    return a.duration() > b.duration();
  });
  if (r.listed.size() > 8) {
    r.more = static_cast<int32_t>(r.listed.size() - 8);
    r.listed.resize(8);
  }
  std::string text = hang_trigger_text(r);
  WorkLogHooks& h = work_log_hooks();
  if (h.host_log) h.host_log("HANG " + text);
  if (h.perf_log) h.perf_log("hang: " + text);
}

std::string hang_trigger_text(const HangRecord& r) {
  double active = r.window_end - r.window_start;
  // Work may include pieces outside the listed span, so the share is capped at 100, which also
  // stands for an empty span. Work of 45 ms over 60 ms active gives 75.
  long long busy = 100;
  if (active > 0)
    busy = static_cast<long long>(std::floor(std::min(r.work / active, 1.0) * 100 + 0.5));
  std::string out = std::string("trigger=") + trigger_name(r.trigger) +
                    " sealed=" + sealed_name(r.sealed) +
                    " phase=" + (r.steady ? "steady" : "startup") + " ";
  out += "active=" + one_decimal(active) + "ms stall=" + one_decimal(r.longest) +
         "ms work=" + one_decimal(r.work) + "ms busy=" + std::to_string(busy) + "% ";
  out += "pieces=" + std::to_string(r.pieces) + " small=" + std::to_string(r.small_count) + "/" +
         one_decimal(r.small_ms) + "ms lost=" + std::to_string(r.lost) + " by: ";
  for (size_t i = 0; i < r.listed.size(); ++i) {
    if (i) out += " | ";
    out += frame_timing_line(r.listed[i]);
  }
  if (r.more > 0) out += " | +" + std::to_string(r.more);
  return out;
}

// Gives for example "present 6.2ms on cpu 5.1ms". A frame adds its details in brackets, with
// passes shown only from two up.
std::string frame_timing_line(const WorkEntry& e) {
  std::string out = kind_name(e.kind) + " " + one_decimal(e.duration()) + "ms";
  if (e.kind.tag == WorkKind::Frame) {
    const FrameDetail& d = e.kind.frame;
    out += " (tree=" + one_decimal(d.tree) + " msgs=" + one_decimal(d.msgs) +
           " build=" + one_decimal(d.build) + " layout=" + one_decimal(d.layout) +
           " paint=" + one_decimal(d.paint) + " nodes=" + std::to_string(d.nodes) +
           " insts=" + std::to_string(d.insts);
    if (d.passes >= 2) out += " passes=" + std::to_string(d.passes);
    if (!d.again.empty()) out += " again: " + d.again;
    if (!d.extra.empty()) out += " " + d.extra;
    out += ")";
  }
  if (!e.subtimes.empty()) {
    out += " on ";
    for (size_t i = 0; i < e.subtimes.size(); ++i) {
      if (i) out += ", ";
      out += e.subtimes[i].first + " " + one_decimal(e.subtimes[i].second) + "ms";
    }
  }
  return out;
}

// Also returns the phase to startup and forgets the last slow episode; the hooks stay set.
void work_log_reset() { g_log = WorkLog{}; }

}  // namespace ulra
