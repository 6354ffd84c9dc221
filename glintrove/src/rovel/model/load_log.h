#pragma once
// The viewer's own processor load while it plays, one JSON line every 5 s in "perf.log" of the
// data folder, with the main window's state and the playback speed.

#include <cstdint>
#include <string>

namespace ulra {
struct View;
}

namespace rovel {

struct PerfBaseline {
  double clock{0}, cpu{0};
};

// {"at":…,"cpu":…,"front":…,"min":…,"shown":…,"speed":…} and a line feed; window_state
// carries front, minimised and shown in bits 0, 1 and 2.
std::string perf_log_line(double at, double cpu_now, double cpu_then, double clock_now,
                          double clock_then, std::int32_t window_state, double speed);
// Appends the line, or starts the file afresh with it once it passed 1 MiB.
void perf_log_write(const std::string& path, const std::string& line);

// One sample against the baseline, which then moves on; writes only while playing and the
// clock moved.
void perf_log_sample(PerfBaseline& base, double clock_now, double cpu_now);

void perf_log_start(const ulra::View& root);

}  // namespace rovel
