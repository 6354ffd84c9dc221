#pragma once
// The recorder's settings file: read key by key, written in its fixed key order.

#include "rovel/common/app_shell.h"

#include <string>
#include <vector>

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

RecorderSettings& recorder_settings();
ulra::Signal<std::int32_t>& settings_version();

String settings_path();
void load_settings();
// Keys the viewer does not know are kept: the file is read again just before writing and
// its other members follow the known keys in their own order.
void save_settings();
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
