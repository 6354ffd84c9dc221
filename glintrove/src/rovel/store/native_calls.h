#pragma once
// App-side entry points that only hand on to native functions.

#include "rovel/common/app_shell.h"

#include <cstdint>
#include <functional>

namespace rovel {

void delete_file(const String& path);
// The colour (0xRRGGBB) a window shows until its picture is drawn: the current window's, and
// that of the windows opened after it. The program entry hands it to the window shell.
void set_window_background(std::uint32_t rgb);
std::function<void(std::uint32_t rgb)>& window_background_hook();

}  // namespace rovel
