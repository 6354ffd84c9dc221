#pragma once
// The settings sheet's state and what its controls compute and write: the open flag and the
// chosen section, the recorder's warnings, the quality line, retention and disk use, the
// delete-all request and the buffer folder change. Every control writes the whole settings
// file at once; the viewer's own preferences go to "viewer.json" instead.

#include "rovel/common/app_shell.h"
#include "rovel/model/recorder_status.h"
#include "view/tree.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rovel {

struct Segment;

ulra::Signal<bool>& settings_sheet_open();
ulra::Signal<std::int32_t>& settings_section();
// 0 idle, 1 asking, 2 deleting.
ulra::Signal<std::int32_t>& delete_all_state();
ulra::Signal<String>& folder_message();
ulra::Signal<std::int32_t>& folder_switched();

void close_settings();
// Cancels a pending delete-all question, then shows the section.
void choose_settings_section(std::int32_t index);
// Reloads the file first, so the sheet shows what is on disk.
void open_settings(std::int32_t section = -1);
// The "settings" command's toggle.
void toggle_settings();
// Runs the change on the shared record, then writes "settings.json"; `then` runs once the change
// is on disk. A write that fails puts the record back (so the control shows what the file
// holds) and says why. Over a file that cannot be read nothing is written: the change is held
// and the sheet asks whether to write the file anew (settings_file_state 1). Answers whether
// the change landed.
bool change_settings(const std::function<void()>& action, std::function<void()> then = {});
void with_settings_save(const std::function<void()>& action);
// The toast of a settings write that did not land, with its reason.
void tell_settings_not_saved(std::int32_t err);
// The last failed settings write, in words, until the sheet's card is dismissed; empty when
// none.
ulra::Signal<String>& settings_write_trouble();
// The settings file card: 0 nothing asked, 1 a change waits for the word to write the unreadable
// file anew, 2 it was written anew and the original can be brought back.
ulra::Signal<std::int32_t>& settings_file_state();
// The held change written over the unreadable file (kept beside first), or dropped.
void write_held_change();
void drop_held_change();
// Puts the kept original back as "settings.json" and reads it again.
void bring_back_kept_settings();
// The card's text for the state: the unreadable file, the question, or where the original is.
String settings_file_text();
// A viewer preference set and written to "viewer.json" at once; a write that fails runs `back`
// and says why. Answers whether it landed.
bool change_viewer_pref(const std::function<void()>& set, const std::function<void()>& back);

// The section table: labels (Chinese) and icons.
const std::vector<const char16_t*>& settings_section_labels();
String section_icon(std::int32_t index);
String section_title();

// Choice tables.
inline constexpr std::int32_t kLengthSeconds[4] = {15, 30, 60, 120};
inline constexpr std::int32_t kRetentionMinutes[4] = {30, 60, 120, 240};
inline constexpr std::int32_t kMaxHeights[4] = {0, 1440, 1080, 720};
inline constexpr std::int32_t kFpsChoices[4] = {30, 60, 90, 120};
std::int32_t length_index(std::int32_t seconds);
std::int32_t retention_index(std::int32_t minutes);
std::int32_t codec_index(const String& codec);
std::int32_t max_height_index(std::int32_t height);
std::int32_t fps_index(std::int32_t fps);
std::int32_t quality_index(const String& quality);
const char16_t* quality_value(std::int32_t index);
std::int32_t appearance_index(const String& value);
std::int32_t language_index(const String& value);
const char16_t* appearance_value(std::int32_t index);
const char16_t* language_value(std::int32_t index);

String bitrate_line();

// Retention and disk use.
double bytes_per_hour();
double retention_need();
String retention_hint();
double buffer_bytes();
double thumbs_bytes();
// Forgets the thumbnail folder's measure (tests).
void forget_thumbs_measure();
std::int32_t thumbs_measures();
bool heavy_writes();
String disk_use_line();
String used_total_text();
// A size or duration from a side file as a sum may take it: NaN, infinite and negative
// values count as nothing.
double countable(double x);

// Delete all recordings. The root view runs the 3 s re-check.
String delete_all_hint();
void purge_recordings(const ulra::View& root);

// The buffer folder.
String shown_buffer_folder();
String folder_hint();
// A path as folders are compared here: trailing "/" removed, nothing else changed.
String normalised_folder(const String& path);
// Whether the path lies in the folder (the folder itself or below it at a "/").
bool path_in_folder(const String& path, const String& folder);
bool folder_switching();
struct OldFolderStats {
  double current_duration{0};
  double old_bytes{0};
  double old_end{-1};
};
OldFolderStats old_folder_stats();
String folder_switch_status();
bool folder_status_shown();
String folder_trouble_text();
bool folder_trouble_shown();
void reset_buffer_folder();
// The folder picker; replaceable in tests. Answers UTF-8, empty when cancelled.
std::function<std::string()>& folder_picker();
void change_buffer_folder();

// While "settings.json" cannot be read: that the defaults are shown and where the file is kept
// when a setting changes; empty otherwise.
String unreadable_settings_text();

// The autostart row: the field, the settings file and the login entry.
void set_autostart(bool on);
// Makes the login entry follow the autostart field; run wherever the field is written (the
// settings sheet, the consent answers, the silent consent).
void apply_autostart();
ulra::Signal<bool>& autostart_trouble();
String autostart_hint();

}  // namespace rovel
