#pragma once
// The viewer's start: every module's state, the dump short-cut, the window mode and its frame,
// then the application run, which returns when the window goes.
#include <cstdint>
#include <exception>
#include <functional>

#include "rovel/app/entry.h"
#include "view/tree.h"

namespace rovel {

// The root builder of the mode; none for the dump mode.
std::function<void(ulra::View)> mode_root(WindowMode mode);
// The base colour of the mode's window as 0xRRGGBB, for the appearance in force.
int32_t base_rgb(const StartMode& mode);
// The root of a further window a resident viewer opens: "tray" gets the tray panel, any other
// role the note window.
std::function<void(ulra::View)> window_role_root(int32_t window, const String& role);

// What stands in place of a part of a window whose build raised an error: the framework's
// fallback view with its words in the interface's language. The viewer's start puts it in the
// framework's fallback cell.
void fallback_part(ulra::View parent, std::exception_ptr failure);

int run_viewer();

}  // namespace rovel
