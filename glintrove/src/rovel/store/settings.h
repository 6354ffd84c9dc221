#pragma once
// The recorder's settings file: read key by key, written in its fixed key order.

#include "rovel/common/app_shell.h"

#include <optional>
#include <string>
#include <vector>

namespace ulra {
struct JsonValue;
}

namespace rovel {

struct RecorderSettings {
  bool enabled{true};
  std::int32_t windowMinutes{120};
  std::int32_t maxGB{20};
  bool autostart{true};
  bool systemAudio{true};
  bool microphone{false};
  bool pauseInFullscreen{false};
  String codec{u"hevc"};
  std::int32_t maxHeight{0};
  std::int32_t fps{30};
  String quality{u"high"};
  std::int32_t lastSeconds{30};
  String bufferDir;
  std::int32_t consent_version{0};
  double consent_time{0};
  bool autoUpdate{true};
};

// The largest values the reader takes; beyond them (and below 1, or 0 where 0 means none) a
// key keeps the field's value.
inline constexpr double kMostWindowMinutes = 43200;  // 30 days
inline constexpr double kMostGB = 1048576;
inline constexpr double kMostHeight = 16384;
inline constexpr double kMostLastSeconds = 3600;

RecorderSettings& recorder_settings();
ulra::Signal<std::int32_t>& settings_version();

String settings_path();
void load_settings();
// Whether the last load found a file it could not read (not a JSON object, or bytes it has no
// permission to read). Nothing the user did not ask for is written over such a file.
bool settings_file_unreadable();
// A switch's value: JSON true and false, and the words that plainly say one of them ("no",
// "off", "False", "yes", ...); none for anything else.
std::optional<bool> lenient_bool(const ulra::JsonValue& v);
// What save_settings answers when it found a file it cannot read and was not to write over it.
inline constexpr std::int32_t kSettingsUnreadable = -1;
// What it answers when the file is there but its bytes cannot be read (no permission): it is
// neither kept nor written over.
inline constexpr std::int32_t kSettingsNotReadable = -2;
// Why the last load could not read the file: 0 when it read bytes that are no settings (or
// read it fine), else the errno value of the read (EACCES: no permission to read it).
int settings_unreadable_errno();
// Keys the viewer does not know are kept: the file is read again just before writing and
// its other members follow the known keys in their own order. A file that cannot be read is
// left as it is unless `over_unreadable`; then it is first kept beside as "settings.json.bad"
// (".bad.2", ... when that name holds another one), and when it cannot be kept nothing is
// written. A missing data folder is made first. Answers 0 when the file was written, else
// kSettingsUnreadable or the errno value of the write that failed.
std::int32_t save_settings(bool over_unreadable = true);
// Where the last save kept an unreadable file; empty when none was kept in this process.
const std::string& kept_settings_file();
// Where save_settings keeps an unreadable file's bytes; empty when no name was free or the
// copy failed.
std::string keep_unreadable_settings(const std::string& path, const std::string& bytes);
// The text save_settings writes, given the other members to keep.
std::string settings_json_text(const RecorderSettings& s, const std::string& current_file);
const RecorderSettings& current_settings();
std::int32_t normalise_fps(double x);
double estimate_bitrate(double w, double h);

struct ShortcutRow {
  String label;
  std::vector<String> keys;
};
std::vector<ShortcutRow> shortcut_rows();

}  // namespace rovel
