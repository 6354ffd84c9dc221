/*
 * Counts frames on their way from being handed over, through decoding, to being shown, and writes
 * a pacing line about every two seconds. The fps_note functions feed one shared set of counters;
 * the fps_count functions take the counters, the time and the writer as arguments, so they can run
 * on others. A decoded or presented frame may close the period, which formats the line and resets
 * the counts. No timer is involved, so no line comes while no frames arrive.
 */
#include "rovel/model/fps_stats.h"

#include "hostapi/plain_facades.h"
#include "json/json.h"
#include "native/files/files.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/player_state.h"
#include "rovel/store/data_folder.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace rovel {

FpsStats& fps_stats() {
  static FpsStats s;
  return s;
}

bool fps_enabled() {
  static std::optional<bool> on;
  // The variable is read once and the answer kept, so a later change has no effect in this
  // process. The counting functions do not ask this themselves.
  if (!on) on = env_get("ROVEL_FPS") == u"1";
  return *on;
}

void fps_count_push(FpsStats& s, double time_us, bool show) {
  if (!show) {
    s.handed_unseen += 1;
    return;
  }
  s.handed_shown += 1;
  s.awaited.push_back(time_us);
  // Holds at most 64 waiting frames; the oldest is dropped, and a later report of it is not
  // counted as decoded.
  if (s.awaited.size() > 64) s.awaited.erase(s.awaited.begin());
}

namespace {

void report_when_due(FpsStats& s, double now,
                     const std::function<void(const std::string&)>& write) {
  // Zero means that no period has begun: the first frame opens one, so the earliest line comes
  // 2000 ms later.
  if (s.report_start == 0) s.report_start = now;
  if (now - s.report_start >= 2000) {
    std::string line = fps_report(s, now);
    if (write) write(line);
  }
}

}  // namespace

void fps_count_report(FpsStats& s, double time_us, bool /*playing*/, double now,
                      const std::function<void(const std::string&)>& write) {
  // Times match within one microsecond, which absorbs rounding. A frame not in the list, such as
  // one pushed unseen, leaves the counts alone.
  auto it = std::find_if(s.awaited.begin(), s.awaited.end(),
                         [&](double a) { return std::fabs(a - time_us) < 1; });
  if (it == s.awaited.end()) return;
  s.awaited.erase(it);
  s.decoded += 1;
  report_when_due(s, now, write);
}

void fps_count_presented(FpsStats& s, double /*time_us*/, bool playing, double now,
                         const std::function<void(const std::string&)>& write) {
  s.presented += 1;
  // A stall or a pause of a second or more is not pacing.
  if (playing && s.last_shown_at > 0 && now - s.last_shown_at < 1000)
    s.gaps.push_back(now - s.last_shown_at);
  // Updated while paused too, so the next gap is measured from the last frame shown, not from the
  // last one played.
  s.last_shown_at = now;
  report_when_due(s, now, write);
}

std::string fps_report(FpsStats& s, double at) {
  std::vector<double> sorted = s.gaps;
  std::sort(sorted.begin(), sorted.end());
  std::size_t n = sorted.size();
  double secs = (at - s.report_start) / 1000;
  auto p = [&](double q) {
    if (n == 0) return 0.0;
    // Picks a value from the sorted gaps without interpolating: of 120 gaps, 0.5 takes index 60,
    // and 1 would give 120, which the min brings back to 119, the largest.
    return sorted[std::min(n - 1, static_cast<std::size_t>(std::floor(double(n) * q)))];
  };
  auto num = [](double v) { return ulra::json_number_text(v); };
  // Dropped: decoded in the period and not presented in it.
  std::string line =
      "ROVEL_FPS secs=" + num(secs) + " drawn_fps=" + num(s.presented / secs) +
      " decoded=" + std::to_string(s.decoded) + " presented=" + std::to_string(s.presented) +
      " dropped=" + std::to_string(std::max(0, s.decoded - s.presented)) +
      " handed_shown=" + std::to_string(s.handed_shown) +
      " handed_unseen=" + std::to_string(s.handed_unseen) + " gaps_ms p50=" + num(p(0.5)) +
      " p95=" + num(p(0.95)) + " p99=" + num(p(0.99)) + " max=" + num(p(1));
  // Waiting frames and the last shown time are kept, so a frame still being decoded and the gap
  // across the border count in the next period.
  s.handed_shown = 0;
  s.handed_unseen = 0;
  s.decoded = 0;
  s.presented = 0;
  s.gaps.clear();
  s.report_start = at;
  return line;
}

void fps_note_push(double time_us, bool show) { fps_count_push(fps_stats(), time_us, show); }

namespace {

// A report ends with the player's clock as the line is written: the monotonic ms and the
// playhead then, so that two reports give the clock's pace against real time.
void write_report(const std::string& line) {
  const double at = ulra::host_now_ms();
  const PlayAnchor a = play_anchor().untracked();
  // A running clock is carried on from its anchor: position 5000 set 400 ms ago at rate 2 gives
  // 5800. A paused one is its position.
  const double playhead = a.playing ? a.position + (at - a.anchor_time) * a.rate : a.position;
  log_line(from_utf8(line + " clock_at=" + ulra::json_number_text(std::floor(at * 10) / 10) +
                     " playhead=" + ulra::json_number_text(std::floor(playhead * 10) / 10)));
}

}  // namespace

void fps_note_report(double time_us) {
  fps_count_report(fps_stats(), time_us, play_anchor().untracked().playing != 0,
                   native::wall_clock_ms(), write_report);
}

void fps_note_presented(double time_us) {
  fps_count_presented(fps_stats(), time_us, play_anchor().untracked().playing != 0,
                      native::wall_clock_ms(), write_report);
}

}  // namespace rovel
