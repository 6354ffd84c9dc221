#pragma once
// The recorder's application and marker logs, followed as they grow, and the markers
// the viewer adds, toggles, removes and jumps to.

#include "rovel/shell/app_shell.h"

#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct AppSample {
    double at { 0 };
    String app;
};

// Where a followed log stands. The unfinished last line is kept as bytes, so a character
// split across two reads is decoded only once it is whole.
struct LogTail {
    double offset { 0 };
    std::string head;     // the file's first bytes (at most 48) at the last read
    std::string partial;  // bytes after the last line feed
};

std::vector<AppSample>& app_samples();
std::vector<double>& marker_list();
double& last_marker_time();
LogTail& apps_tail();
LogTail& markers_tail();
void reset_log_tails();

bool tail_apps_log();
bool tail_markers_log();
// The complete lines a tail gets from the bytes read now; the remainder stays partial.
std::vector<std::string> take_log_lines(LogTail& tail, std::string_view bytes);

void add_marker(double buffer_ms);
void toggle_marker(double view_playhead_ms);
// False when the file could not be rewritten; the marker then stays.
bool rewrite_markers(double marker_ms);
std::optional<double> marker_near(double view_playhead_ms);
std::optional<double> marker_jump(int direction);

}  // namespace rovel
