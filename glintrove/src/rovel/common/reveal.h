#pragma once
// Showing a file in its folder, opening a folder in the file manager and opening a link: the
// host's own way when it has one, else the desktop's opener started with the place as its one
// argument (never through a shell). The opener's end is waited for off the window's thread,
// so an opener that starts but finds no way to open the place is told as a failure too.
#include "rovel/common/app_shell.h"

#include <functional>
#include <string>

namespace rovel {

// `failed` runs on the window's thread when nothing could show the place: the opener was
// missing, ended with a non-zero exit or was killed. `worked`, when given, runs once the place
// was taken: the host showed it, the opener ended well, or it ran past the patience.
void reveal_in_folder(const String& path, std::function<void()> failed,
                      std::function<void()> worked = {});
void open_folder(const String& folder, std::function<void()> failed);
void open_or_say(const std::string& path_or_link, std::function<void()> failed,
                 std::function<void()> worked = {});

}  // namespace rovel
