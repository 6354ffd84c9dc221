#pragma once
// The recorder's application and marker logs, followed as they grow, and the markers
// the viewer adds, toggles, removes and jumps to.

#include "rovel/common/app_shell.h"
#include "rovel/store/log_lines.h"

#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct AppSample {
  double at{0};
  String app;
};

std::vector<AppSample>& app_samples();
std::vector<double>& marker_list();
double& last_marker_time();
LogTail& apps_tail();
LogTail& markers_tail();
void reset_log_tails();

bool tail_apps_log();
bool tail_markers_log();

void add_marker(double buffer_ms);
void toggle_marker(double view_playhead_ms);
// False when the file could not be rewritten; the marker then stays.
bool rewrite_markers(double marker_ms);
std::optional<double> marker_near(double view_playhead_ms);
std::optional<double> marker_jump(int direction);

}  // namespace rovel
