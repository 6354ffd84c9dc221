#pragma once
// Lists of the buffer in buffer time that the band and the folded axis draw from: the recorded
// stretches, the runs of the application in front, and the unrecorded gaps.

#include "rovel/common/app_shell.h"
#include "rovel/common/axis.h"
#include "rovel/model/logs.h"
#include "rovel/model/segments.h"

#include <functional>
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

// Maps an application's process name to the name shown for it.
using DisplayName = std::function<String(const String& app)>;

// The stretches in which an application of the filter's selection was in front, pauses of up
// to 1,500 ms bridged; empty with no selection.
TimeRuns selected_app_stretches(const std::vector<AppRun>& runs,
                                const std::vector<String>& selection, const DisplayName& name);

struct AppUsage {
  String display_name;
  double total_ms{0};
  String process;  // the process with the largest total under this name
};
// Time in front per shown name, largest first, and the whole recorded time.
std::pair<std::vector<AppUsage>, double> app_usage(const std::vector<AppRun>& runs,
                                                   const DisplayName& name);

}  // namespace rovel
