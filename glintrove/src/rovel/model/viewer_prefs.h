#pragma once
#include <memory>
#include <optional>

#include "motion/node_way.h"
// The viewer's own preferences: kept in app-wide signals while it runs (prefs.h) and in
// "viewer.json" in the data folder between runs.

#include "rovel/common/app_shell.h"
#include "rovel/common/prefs.h"
#include "rovel/model/export_options.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace ulra {
struct View;
}

namespace rovel {

// The save sheet's own cells under the names the preferences file gives them.
inline ulra::Signal<std::int32_t>& export_format_index() { return export_format_pref(); }
inline constexpr std::array<std::string_view, 4> kExportFormatNames{"h264", "h265", "av1", "gif"};

String viewer_prefs_path();
// The file's whole text for the current values: one line, fixed key order, no spaces.
std::string viewer_prefs_text();
// Applies an object's keys leniently; the booleans fall back to their defaults when a key is
// missing or of another type, the rest keep their values.
void apply_viewer_prefs(const ulra::JsonValue& object);
// The three keys another viewer process's writes may change while this one runs.
void apply_outside_viewer_prefs(const ulra::JsonValue& object);
void load_viewer_prefs();
bool viewer_prefs_json();
void schedule_viewer_save();
// Writes "viewer.json" now (making a missing data folder first); 0, or the errno value of the
// write that failed.
std::int32_t save_viewer_prefs_now();

// One step of the once-a-second watch: the system's theme, language and animation answers,
// outside edits of "viewer.json" (three keys) and "settings.json", and the capture exclusion.
void watch_viewer_prefs_step();
// The step, then again every 1000 ms on the root view for as long as it lives.
void watch_viewer_prefs(const ulra::View& root);
// Change stamps of the two files as the watch last saw them (-2 before the first step).
double& viewer_prefs_stamp();
double& settings_stamp();

// 0 when muted or at no level.
double effective_volume();
// Hands the effective level to the main player's stream.
void apply_volume();

// The appearance's cross-fade: 1 dark, 0 light, moving for 160 ms after a change; made anew
// by each window root, the last one owns it. Themed colours read it while it moves.
void theme_fade_setup(const ulra::View& root);
std::optional<ulra::NodeWay>& appearance_motion();

}  // namespace rovel
