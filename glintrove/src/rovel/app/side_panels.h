#pragma once
// The tray panel's two window forms and the application filter's place in the main window.
#include <cstdint>

#include "view/tree.h"

namespace rovel {

// The resident viewer's tray window: placed at the latest tray request, closed by a command.
void tray_window_root(std::int32_t window, ulra::View root);
// The id of the resident viewer's tray window, 0 while there is none.
std::int32_t tray_window_id();

}  // namespace rovel
