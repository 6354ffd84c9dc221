#pragma once
// The work log of the window's thread and its hang report: every event, frame, present and
// frame tail is timed (wall and CPU) into a ring of 1024 entries; when a busy stretch ends the
// stretch is examined and a slow one is reported as one "HANG " line (and "hang: " in the perf
// log). Process-wide: shared by every window.
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace ulra {

struct WindowTree;

struct FrameDetail {
  double tree = 0, msgs = 0, build = 0, layout = 0, paint = 0;
  int32_t nodes = 0, insts = 0, passes = 0;
  std::string again, extra;
};

struct WorkKind {
  enum Tag { Named, Frame, Present, FrameEnd, Small } tag = Named;
  std::string name;   // Named
  FrameDetail frame;  // Frame
  int32_t count = 0;  // Small
  double ms = 0;      // Small
};

struct WorkEntry {
  bool seal = false;
  int32_t sealed = 0;  // seal: 0 presented, 1 idle, 2 hidden
  double time = 0;     // seal: the report's time
  WorkKind kind;
  double start = 0, end = 0;
  std::vector<std::pair<std::string, double>> subtimes;
  double duration() const { return kind.tag == WorkKind::Small ? kind.ms : end - start; }
};

inline constexpr int32_t kWorkRing = 1024;

struct WorkLog {
  std::vector<WorkEntry> ring = std::vector<WorkEntry>(kWorkRing);
  int64_t writes = 0, last_reported = 0;
  int32_t small_count = 0;
  double small_ms = 0, small_first = 0, small_last = 0;
  double latency = -1;
  bool requested_again = false;
  bool steady = false;
  // The cause and end of the last slow stretch (-1: none yet).
  int32_t slow_trigger = -1;
  double slow_end = 0;
  // The view tree's layout statistics seen by the previous frame (passes, eight causes).
  int64_t seen_passes = 0;
  std::array<int64_t, 8> seen_causes{};
};
WorkLog& work_log();

struct HangRecord {
  int32_t trigger = 0;  // 0 stall, 1 late_frame, 2 blocking
  int32_t sealed = 0;
  bool steady = false;
  double window_start = 0, window_end = 0, longest = 0, work = 0;
  int32_t pieces = 0, small_count = 0;
  double small_ms = 0;
  int64_t lost = 0;
  std::vector<WorkEntry> listed;
  int32_t more = 0;
};

// What the reports read of the host, the frame step and the view tree; empty ones answer the
// neutral value.
struct WorkLogHooks {
  std::function<double()> frame_clock;  // Host::now_ms
  std::function<double()> cpu_clock;    // Host::thread_cpu_ms, negative when unknown
  std::function<bool()> in_frame;
  std::function<void(const std::string&)> host_log;
  std::function<void(const std::string&)> perf_log;  // written only while the perf log is on
  // The frame watch's texts of this frame: built, painted, and the looks text.
  std::function<std::string()> built_text, painted_text, looks_text;
  // The view tree's statistics: layout passes and the eight cause counters.
  std::function<std::pair<int64_t, std::array<int64_t, 8>>()> tree_stats;
};
WorkLogHooks& work_log_hooks();

double frame_clock_ms();
double cpu_clock_ms();
// CPU of a piece: end − start when start is known and not above end, else −1.
double cpu_between(double start, double end);
void work_log_add(WorkKind kind, double start, double end, double cpu);
void note_frame_request();
void frame_stats_report(const WindowTree& window, double body_start, double tree_start,
                        double body_end, double present_end, double cpu_body_start,
                        double cpu_body_end, double cpu_present_end);
void note_frame_work(double start, double cpu_start);
void note_event_work(const std::string& kind, double start, double cpu_start, bool hidden_since);
void hang_report(int32_t sealed, double now);
std::string hang_trigger_text(const HangRecord& record);
std::string frame_timing_line(const WorkEntry& piece);
// Source places among the text's words, at most four, each after one space.
std::string frame_source_words(const std::string& text);
// Shortest decimal of a number rounded to one decimal (halves upward).
std::string one_decimal(double v);
std::string shortest_number(double v);
void work_log_reset();

}  // namespace ulra
