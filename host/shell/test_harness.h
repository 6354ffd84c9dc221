#pragma once
// What lets scripted tests drive the program from outside: a watched runner folder whose new
// files reach the framework as "runner" events, numbered test commands, shots into the shot
// folder and three short built-in scripts. Inert unless a test asks for it.
#include <string>

#include "hostapi/types.h"

namespace ulra::os {

// Starts watching `folder` (made 0700 when missing; refused when another user could write into
// it). Files already there are never read. True when it is watched (also when it already was).
bool drive_start(const std::string& folder);

// The runner event's text for a command file: {"done":NAME,"said":CONTENTS}, at most 12288 bytes.
std::string runner_event_text(const std::string& name, const std::string& contents);

bool test_command(int32_t command, const String& arg);

// Called after each frame of the main window while ULRA_SCRIPT names a script.
void ime_shot_script(int frame);

// Into ULRA_SHOT_DIR/<name>.png; prints the SHOT line.
void screen_shot_png(const std::string& name);

// The renderer's side (linux_host_render.cpp): hooks into the shell's windows and frames, and a
// PNG of the main window's last frame drawn again offscreen.
void attach_renderer();
// Wakes and completions of the picture and stream areas, and the renderer's texture look-up.
void attach_media();
bool main_window_shot(const std::string& path);
// A PNG of a window's area as the screen shows it now (what covers it included); false when the
// window is not shown or the file could not be written.
bool window_bitblt(int slot, const std::string& path);
// The native views' side (linux_host_webview.cpp): whether any exist or one is still loading or
// taking its picture, and asking every view for a new picture. Asking makes no view.
bool native_views_exist();
bool native_views_busy();
void take_native_view_pictures();

}  // namespace ulra::os
