#pragma once
// The numbered commands the viewer posts to the recorder's window (1 to 11, the window named
// by "ROVEL_RECORDER_HWND"). A command that cannot be posted is logged and the user is told
// that the recorder is not reachable.
#include <cstdint>
#include <functional>

#include "rovel/common/app_shell.h"

namespace rovel {

// True when the message was queued. Numbers outside 1 to 11 are never sent.
bool post_recorder_command(std::int32_t command);
// Posts, then hides the main window (the tray panel as a process of its own). A command that
// was not posted leaves it shown, to say so; answers whether it was posted.
bool post_and_hide(std::int32_t command);
// Posts, then closes that tray window (the tray panel as a window of the resident viewer); a
// command that was not posted leaves it open. Answers whether it was posted.
bool tray_post_command(std::int32_t window, std::int32_t command);
// The native post and the notice, replaceable in tests.
std::function<bool(std::int32_t)>& recorder_command_sender();
std::function<void(const String&)>& recorder_unreachable_notice();

}  // namespace rovel
