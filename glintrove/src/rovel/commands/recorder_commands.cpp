#include "rovel/commands/recorder_commands.h"

#include <string>

#include "hostapi/plain_facades.h"
#include "native/window/window_glue.h"
#include "rovel/common/desktop.h"
#include "rovel/model/player_state.h"

namespace rovel {

std::function<bool(std::int32_t)>& recorder_command_sender() {
  static std::function<bool(std::int32_t)> sender = [](std::int32_t command) {
    return native::post_to_recorder(command);
  };
  return sender;
}

std::function<void(const String&)>& recorder_unreachable_notice() {
  static std::function<void(const String&)> notice = [](const String& text) {
    show_toast(text, u"info");
  };
  return notice;
}

bool post_recorder_command(std::int32_t command) {
  if (command < native::kOpenViewer || command > native::kQuitRecorder) return false;
  auto& send = recorder_command_sender();
  if (send && send(command)) return true;
  std::string line = "recorder command " + std::to_string(command) + " not posted";
  log_line(String(line.begin(), line.end()));
  if (auto& notice = recorder_unreachable_notice()) notice(translate_text(u"录制程序联系不上"));
  return false;
}

// A command that did not reach the recorder leaves the panel up: it says so there, since a
// desktop without a notification service would show the user nothing at all.
bool post_and_hide(std::int32_t command) {
  if (!post_recorder_command(command)) return false;
  hide_main_window();
  return true;
}

bool tray_post_command(std::int32_t window, std::int32_t command) {
  if (!post_recorder_command(command)) return false;
  ulra::host_close_window(window);
  return true;
}

}  // namespace rovel
