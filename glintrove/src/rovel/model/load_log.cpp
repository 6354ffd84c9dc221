/*
 * Turns the processor time used between two timer ticks into a percentage and logs it as one JSON
 * line. The baseline shared by the ticks holds the previous clock and processor readings, so a
 * line covers only the span since the last sample.
 */
#include "rovel/model/load_log.h"

#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "native/files/files.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_state.h"
#include "rovel/model/player_state.h"
#include "rovel/store/data_folder.h"
#include "view/tree.h"

#include <cmath>
#include <memory>

namespace rovel {

namespace {
constexpr double kPerfEveryMs = 5000;
constexpr double kPerfFileLimit = 1048576;
}  // namespace

std::string perf_log_line(double at, double cpu_now, double cpu_then, double clock_now,
                          double clock_then, std::int32_t window_state, double speed) {
  // Rounded to a whole percent: 250 ms of processor time over 5000 ms gives 5. The two clocks must
  // differ, which perf_log_sample checks first.
  double cpu = std::floor(100 * (cpu_now - cpu_then) / (clock_now - clock_then) + 0.5);
  // A window_state of 5 gives front 1, min 0, shown 1.
  auto bit = [&](int b) { return (window_state >> b) & 1 ? "1" : "0"; };
  return "{\"at\":" + std::to_string(static_cast<long long>(at)) +
         ",\"cpu\":" + ulra::json_number_text(cpu) + ",\"front\":" + bit(0) + ",\"min\":" + bit(1) +
         ",\"shown\":" + bit(2) + ",\"speed\":" + ulra::json_number_text(speed) + "}\n";
}

// The size is tested before writing, so the file can pass the limit by one line; the next write
// then replaces all older lines.
void perf_log_write(const std::string& path, const std::string& line) {
  // Failures are left alone: the log is only for looking at afterwards.
  if (native::file_size(path) > kPerfFileLimit) {
    (void)native::write_file_atomic(path, line);
  } else {
    (void)native::append_file(path, line);
  }
}

void perf_log_sample(PerfBaseline& base, double clock_now, double cpu_now) {
  if (playing().untracked() != 0 && clock_now != base.clock) {
    std::string line = perf_log_line(native::wall_clock_ms(), cpu_now, base.cpu, clock_now,
                                     base.clock, main_window_state(), playback_speed().untracked());
    perf_log_write(to_utf8(join_path(data_root(), u"perf.log")), line);
  }
  // Moves on even when nothing was written, so the first line after a pause leaves out the idle
  // time.
  base = {clock_now, cpu_now};
}

namespace {
void perf_log_tick(const ulra::View& view, const std::shared_ptr<PerfBaseline>& base) {
  perf_log_sample(*base, main_view_now(), ulra::host_cpu_ms());
  // Each tick books the next, and the captured pointer keeps the baseline alive between them.
  view_after(view, kPerfEveryMs, [view, base] { perf_log_tick(view, base); });
}
}  // namespace

void perf_log_start(const ulra::View& root) {
  auto base = std::make_shared<PerfBaseline>(PerfBaseline{main_view_now(), ulra::host_cpu_ms()});
  (void)root.at(
      root.tree_now() + kPerfEveryMs, [root, base] { perf_log_tick(root, base); }, 0,
      "perf_log_tick");
}

}  // namespace rovel
