#pragma once
// Drags from other programs, read from the XDND messages themselves: SDL reports no position
// while a drag moves. The windows name an unmapped window of our own X connection as their
// drop proxy, so the messages reach a thread of ours and never SDL's own handling.
#include <string>
#include <string_view>
#include <vector>

struct SDL_Window;

namespace ulra::os {

class Shell;

// Opens the connection and its thread once; false without an X server (SDL's drops remain).
bool xdnd_start(Shell& shell);
// Names the proxy on a window of a slot; again on every show, which is harmless.
void xdnd_adopt(int slot, SDL_Window* window);

// The local paths of a text/uri-list: file URIs on this machine, percent-decoded; comments,
// blank lines and other URIs are left out.
std::vector<std::string> uri_list_paths(std::string_view text);
// Dropped paths come from another program: only regular files pass, opened without following
// a link and without waiting on a FIFO; devices, folders and dangling names are left out.
std::vector<std::string> regular_dropped_files(const std::vector<std::string>& paths);

}  // namespace ulra::os
