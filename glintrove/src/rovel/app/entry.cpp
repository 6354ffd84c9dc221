/*
 * Turns the environment into a StartMode, testing the variables in order and returning at the
 * first that matches. The reader is passed in, so the same choice runs over any source of values;
 * the overload without arguments uses env_get.
 */
#include "rovel/app/entry.h"

#include "rovel/model/theme_colors.h"

namespace rovel {
double note_card_height(const EnvReader& env) {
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
    return {WindowMode::Note, 360, h, 360, h, false, kRaisedColors.dark, kRaisedColors.light};
  }
  if (env("ROVEL_TRAY") == u"1")
    return {WindowMode::Tray, 280, 368, 280, 368, false, kRaisedColors.dark, kRaisedColors.light};
  // Hiding needs both variables: ROVEL_HIDDEN without ROVEL_RESIDENT leaves this false.
  bool hidden = env("ROVEL_RESIDENT") == u"1" && env("ROVEL_HIDDEN") == u"1";
  return {WindowMode::Main, 1000, 720, 1440, 900, hidden, kPanelColors.dark, kPanelColors.light};
}

StartMode choose_start_mode() {
  return choose_start_mode([](std::string_view n) { return env_get(n); });
}

}  // namespace rovel
