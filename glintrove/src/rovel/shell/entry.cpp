/*
 * Picks the start mode and window sizes from environment variables, where the first match wins:
 * ROVEL_DEMUX, ROVEL_NOTE, ROVEL_TRAY, then the main window. The reader is a parameter, so the
 * choice can be made from other values than the process environment.
 */
#include "rovel/shell/entry.h"

namespace rovel {
namespace {

// color_raised and color_panel.
constexpr uint32_t kRaisedDark = 0x2b2d32ff, kRaisedLight = 0xe6e8ecff;
constexpr uint32_t kPanelDark = 0x1b1c1fff, kPanelLight = 0xf2f3f5ff;

}  // namespace

double note_card_height(const EnvReader& env) {
  // A saved note without a path keeps the low card.
  return env("ROVEL_NOTE") == u"saved" && !env("ROVEL_NOTE_PATH").empty() ? 140 : 52;
}

StartMode choose_start_mode(const EnvReader& env) {
  StartMode m;
  if (!env("ROVEL_DEMUX").empty()) {
    m.mode = WindowMode::Dump;
    return m;
  }
  if (!env("ROVEL_NOTE").empty()) {
    double h = note_card_height(env);
    return {WindowMode::Note, 360, h, 360, h, false, kRaisedDark, kRaisedLight};
  }
  if (env("ROVEL_TRAY") == u"1")
    return {WindowMode::Tray, 280, 368, 280, 368, false, kRaisedDark, kRaisedLight};
  // ROVEL_HIDDEN counts only together with ROVEL_RESIDENT.
  bool hidden = env("ROVEL_RESIDENT") == u"1" && env("ROVEL_HIDDEN") == u"1";
  return {WindowMode::Main, 1000, 720, 1440, 900, hidden, kPanelDark, kPanelLight};
}

StartMode choose_start_mode() {
  return choose_start_mode([](std::string_view n) { return env_get(n); });
}

}  // namespace rovel
