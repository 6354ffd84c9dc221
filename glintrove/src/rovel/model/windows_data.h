#pragma once
// The recorder's window activity log, read as it grows while clip mode is on; the window
// an export covers, where it was and how much of it showed; and the crop track that
// follows it through the clip selection.

#include "json/json.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/timeline_state.h"
#include "rovel/store/log_lines.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace rovel {

struct WindowEntry {
  std::int64_t id{0};
  std::int64_t owner{0};
  String app;
  String title;
  Rect rect;
  std::int32_t state{0};  // 1: not shown

  String label() const;
};

struct WindowSnapshot {
  double at{0};  // ms since 1970
  Rect screen;
  std::vector<WindowEntry> windows;  // topmost first

  // The chosen window's visible box in desktop coordinates, grown by its popups when
  // they count.
  std::optional<Rect> chosen_rect() const;
  // 0 not on screen, 1 covered or cut by the screen edge, 2 wholly visible.
  std::int32_t chosen_visibility() const;
};

struct VisibilityRun {
  double start{0}, end{0};  // ms after the buffer start
  std::int32_t state{0};
  bool operator==(const VisibilityRun&) const = default;
};

struct WindowChanges {
  bool moved{false};
  bool popups{false};
};

// The crop rows (LF between rows) and the output picture size, even and at least 2.
struct ExportCrop {
  String rows;
  std::int32_t width{0};
  std::int32_t height{0};
};

// The window choice.
ulra::Signal<std::int64_t>& export_window_id();
ulra::Signal<String>& export_window_label();
ulra::Signal<String>& export_window_app();
ulra::Signal<bool>& export_window_popups();
ulra::Signal<bool>& export_window_follow();
ulra::Signal<bool>& scope_options_open();

std::vector<WindowSnapshot>& windows_log();
LogTail& windows_tail();
// Bytes one read takes in at most; older lines of a longer stretch are skipped.
constexpr double kWindowsReadCap = 4.0 * 1024 * 1024;
void windows_log_read();
// Empties the log and its tail state.
void reset_windows_log();

double json_number_at(const ulra::JsonValue& array, std::size_t index);
String json_string_at(const ulra::JsonValue& array, std::size_t index);
std::optional<WindowSnapshot> parse_window_line(std::string_view line);

const WindowSnapshot* window_snapshot_at(double t);
std::optional<WindowEntry> window_at_point(double t, double x, double y);
std::vector<VisibilityRun> chosen_window_runs(double from, double to);
WindowChanges chosen_window_changes();
void trim_selection_to_window(bool whole_only);

String app_display_name(const String& key);
// The longest name taken from a name file, in code units; a longer one is cut and ends in "…".
inline constexpr std::size_t kAppNameMax = 40;
// Both maps (the resident put-away), or the names found only (its wake).
void clear_app_display_names();
void forget_found_app_names();
void pick_export_window(const std::optional<WindowEntry>& entry);

// Adds the sample of one snapshot at output time t (internal step, open for tests).
struct CropSample {
  double t{0};
  Rect box;
};
struct CropMapping {
  double scale{1};
  double origin_x{0}, origin_y{0};
};
void crop_track_sample(std::vector<CropSample>& samples, CropMapping& mapping,
                       const WindowSnapshot& snapshot, double t, double source_width);
ExportCrop window_crop_track(double source_width, double source_height);

}  // namespace rovel
