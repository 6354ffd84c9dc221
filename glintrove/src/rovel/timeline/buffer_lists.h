#pragma once
// Lists of the buffer in buffer time that the band and the folded axis draw from: the recorded
// stretches, the runs of the application in front, and the unrecorded gaps.

#include "rovel/shell/app_shell.h"
#include "rovel/store/logs.h"
#include "rovel/store/segments.h"
#include "rovel/timeline/axis.h"

#include <optional>
#include <vector>

namespace rovel {

struct AppRun {
  double start_ms{0};
  double end_ms{0};
  String app;  // "" where the log names none
  bool operator==(const AppRun&) const = default;
};

// Segments closer than this join one run, and a shorter pause is no gap.
inline constexpr double kJoinGapMs = 1500;

// `start` is the buffer start; segments sorted by start.
TimeRuns build_recorded_runs(const std::vector<Segment>& segments, double start);
TimeRuns build_unrecorded_gaps(const std::vector<Segment>& segments, double start);
// Samples sorted by time; the runs are cut to the recorded runs.
std::vector<AppRun> build_app_runs(const std::vector<AppSample>& samples, const TimeRuns& recorded,
                                   double start, double recorded_span);

// The stretch of one application around t, joined across its own runs less than 1,500 ms apart;
// none where no application is named.
std::optional<std::pair<double, double>> app_stretch_at(const std::vector<AppRun>& runs, double t);
// The application in front at buffer time t, "" when none.
String time_list_find(const std::vector<AppSample>& samples, double start, double t);

}  // namespace rovel
