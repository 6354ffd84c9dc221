#pragma once
// Frame pacing of the native player, measured while "ROVEL_FPS" is "1": the frames handed to
// the stream, which of those meant to be shown came back decoded, the pictures the host says
// reached the window, the wall-clock gaps between those while playing, and about every two
// seconds one line with the rate of pictures presented, the counts decoded, presented and
// dropped (decoded but not presented), and the gap percentiles.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rovel {

struct FpsStats {
  std::vector<double> awaited;  // µs, oldest first, at most 64
  std::int32_t handed_shown{0};
  std::int32_t handed_unseen{0};
  double last_shown_at{0};
  std::vector<double> gaps;
  double report_start{0};
  // In the period being reported: pictures decoded to be shown, and presented to the window.
  std::int32_t decoded{0};
  std::int32_t presented{0};
};

FpsStats& fps_stats();
bool fps_enabled();

void fps_count_push(FpsStats& s, double time_us, bool show);
// `playing` is the play anchor's flag, `now` the wall clock in ms; `write` takes the line.
void fps_count_report(FpsStats& s, double time_us, bool playing, double now,
                      const std::function<void(const std::string&)>& write);
// The host put the picture of `time_us` on the window.
void fps_count_presented(FpsStats& s, double time_us, bool playing, double now,
                         const std::function<void(const std::string&)>& write);
std::string fps_report(FpsStats& s, double at);

// What the player calls: the app-wide record, the native wall clock and the host's log.
void fps_note_push(double time_us, bool show);
void fps_note_report(double time_us);
void fps_note_presented(double time_us);

}  // namespace rovel
