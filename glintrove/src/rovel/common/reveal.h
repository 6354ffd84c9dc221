#pragma once
// Showing a file in its folder and opening a folder in the file manager: the host's own
// way when it has one, else the desktop's opener started with the folder as its one
// argument (never through a shell).
#include "rovel/common/app_shell.h"

namespace rovel {

// Each answers false when nothing could be started to show the place.
bool reveal_in_folder(const String& path);
bool open_folder(const String& folder);

}  // namespace rovel
