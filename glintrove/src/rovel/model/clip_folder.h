#pragma once
// The folder saved clips go into: "ROVEL_OUT", else a folder of the user's Videos folder.

#include "rovel/common/app_shell.h"

namespace rovel {

// XDG_VIDEOS_DIR from the user's user-dirs.dirs, else <home>/Videos; empty without a home.
String videos_dir();
// Computed afresh on every call; nothing is created here. One folder whatever the language:
// "澜岫" when it exists, else "Rovel" when it exists, else the one the language names.
String clips_dir();
// The other language's folder when it exists beside the clip folder (and no "ROVEL_OUT").
String other_clips_dir();
// Moves the finished clips of the other language's folder into the clip folder, each under a
// free " (n)" name when its own is taken, and removes that folder once empty. Answers how many
// moved; a clip that cannot be moved stays where it was.
std::int32_t gather_other_clips();

}  // namespace rovel
