#pragma once
// Configuration: an environment variable first, else the program's embedded name=value defaults.
// Also the application id and name, the link schemes and the start link.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ulra::os {

// The environment value (even when empty), else the embedded default, else none.
std::optional<std::string> config_value(std::string_view name);
// The embedded defaults as (name, value) pairs, split at each line's first "="; lines without
// one are skipped. Read on first use only.
std::vector<std::pair<std::string, std::string>> read_embedded_env();
// The embedded defaults as "name=value" lines (for tests: replaces them).
void set_embedded_env(std::string_view lines);

std::string app_id();
std::string app_name(std::string_view fallback);

// True when the text has a ':' after its first character and the part before the first ':'
// equals, ignoring case, one of the comma-separated entries of ULRA_SCHEMES.
bool is_own_scheme_link(std::string_view text);

// The first command-line argument after the program's path that is an own-scheme link; worked
// out once from /proc/self/cmdline (or the arguments given here first).
std::optional<std::string> command_line_link();
void set_command_line(int argc, const char* const* argv);

// Set and not empty: this process serves a named window of another process.
bool is_window_process();

// "ulra <id> window", "ulra <id>" or "ulra": the X11 class of every host window.
std::string window_class_name();

// Ends this process when the process that started it (ULRA_WINDOW_OF) ends or no longer exists.
void watch_parent_process();

// Writes the link-scheme handler file when ULRA_OWN is exactly "1" (not in a window process).
void register_url_schemes();
// The link schemes ULRA_SCHEMES names (comma-separated) that are plain scheme names: letters,
// digits, "+", "." and "-", shorter than 64; anything else is skipped.
std::vector<std::string> plain_url_schemes();

// ULRA_SCALE when it is a number > 0, else 0.
double scale_override_from_env();

}  // namespace ulra::os
