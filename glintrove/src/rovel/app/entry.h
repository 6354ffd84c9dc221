#pragma once
// The viewer's window modes, chosen once at start from what the recorder put in the environment.
#include <cstdint>
#include <functional>
#include <string_view>

#include "rovel/common/app_shell.h"

namespace rovel {

enum class WindowMode : uint8_t { Dump, Note, Tray, Main };

struct StartMode {
  WindowMode mode = WindowMode::Main;
  double min_width = 0, min_height = 0, width = 0, height = 0;
  bool hidden = false;  // the resident main window starting hidden
  // The window's base colour: (dark, light); the appearance in force picks one.
  uint32_t base_dark = 0, base_light = 0;
  friend bool operator==(const StartMode&, const StartMode&) = default;
};

using EnvReader = std::function<String(std::string_view)>;
// 140 for the tall card of a saved clip, else 52.
double note_card_height(const EnvReader& env);
// Note before tray before the main window; the dump mode opens no window at all.
StartMode choose_start_mode(const EnvReader& env);
StartMode choose_start_mode();

inline constexpr const char16_t* kWindowTitle = u"Glintrove";

}  // namespace rovel
