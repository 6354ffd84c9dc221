#pragma once
// The application filter: the applications the user chose, the time in which one of them was
// in front, and how playback, the 15-second steps and the choice itself move the playhead
// through that time only. Also each application's share of the recorded time, with the rules
// that pick the rows of the filter card. The choice lives in memory only.
#include <optional>
#include <vector>

#include "rovel/common/app_shell.h"
#include "rovel/common/axis.h"
#include "rovel/model/buffer_lists.h"
#include "signals/signal.h"

namespace rovel {

// The chosen keys in the order they were chosen, without repeats; empty means no filter.
ulra::Signal<std::vector<String>>& app_filter_selection();
// While true every application gets a row of its own in the card.
ulra::Signal<bool>& app_filter_show_all();

// The key an application is chosen, counted and shown under.
String app_filter_key(const String& app);

// The chosen time as [start, end) intervals in time order; empty with no selection.
const TimeRuns& app_filter_intervals();

struct AppUsageEntry {
  String key;
  double time{0};
  String app;  // the process name that carries the most time under the key
  bool operator==(const AppUsageEntry&) const = default;
};
struct AppUsageTotals {
  std::vector<AppUsageEntry> entries;  // longest first
  double total{0};                     // the recorded time, unnamed spans included
  bool operator==(const AppUsageTotals&) const = default;
};
const AppUsageTotals& app_usage_totals();

struct AppUsageRows {
  std::vector<AppUsageEntry> rows;
  std::int32_t others{0};
  double others_time{0};
};
// Which entries get a row of their own; the rest are summed up as others.
AppUsageRows app_usage_rows(const AppUsageTotals& totals, const std::vector<String>& selection,
                            bool show_all);
AppUsageRows app_usage_stats();

// The product's own processes and the desktop's shell hosts, which get no row on merit.
bool ignored_process_names(const String& app, const String& key);

// Where playback or a step aiming at t may land, moving forward (+1) or backward (-1, 0);
// none when there is no chosen time that way.
std::optional<double> filter_next_time(const TimeRuns& intervals, double t, int direction);
bool app_filter_active();
std::optional<double> app_filter_next_time(double t, int direction);
void app_filter_step(double delta);
void app_filter_set(const std::vector<String>& keys);
void app_filter_select(const String& key);
void app_filter_only(const String& key);
void app_filter_clear();
// Asked with the position while the main player plays; true when it moved or stopped playback.
bool app_filter_play_hook(double t);

// The share column: "<1%" below one percent, else the whole percentage, halves up.
String app_share_text(double time, double total);
// The filter button's text for the chosen keys.
String app_filter_summary(const std::vector<String>& selection);

// Hands the timeline its stretches and the player its hook; once at start-up.
void install_app_filter();

}  // namespace rovel
