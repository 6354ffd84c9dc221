#pragma once
// The folder saved clips go into: "ROVEL_OUT", else a folder of the user's Videos folder.

#include "rovel/common/app_shell.h"

namespace rovel {

// XDG_VIDEOS_DIR from the user's user-dirs.dirs, else <home>/Videos; empty without a home.
String videos_dir();
// Computed afresh on every call; nothing is created here.
String clips_dir();

}  // namespace rovel
