#pragma once
// App-side entry points that only hand on to native functions.

#include "rovel/common/app_shell.h"

#include <cstdint>

namespace rovel {

void delete_file(const String& path);
void set_window_background(std::uint32_t rgb);

}  // namespace rovel
