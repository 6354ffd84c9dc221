#pragma once
// The desktop calls the app makes outside the framework's host: full screen, the resident
// window's put-away, the window menu of the drawn title bar, and the styling and placing of
// the note and tray windows. The program entry fills the hooks from its window shell; each
// call does nothing (answering false or 0) while its hook is missing.
#include <cstdint>
#include <functional>

#include "native/window/resident.h"
#include "native/window/window_glue.h"

namespace rovel {

struct DesktopHooks {
  std::function<bool()> main_exists;
  // Borderless full screen of the main window; false when the desktop refused.
  std::function<bool(bool on)> set_fullscreen;
  std::function<void(bool cloaked)> cloak_main;
  std::function<void()> hide_main;
  std::function<bool(int32_t x, int32_t y)> window_menu;
  std::function<bool(int32_t window, bool takes_focus)> style_popup;
  // Moves and sizes a window, in device pixels, and shows it.
  std::function<bool(int32_t window, native::PanelPlace place, bool focus)> place;
  // The work area of the monitor nearest a point; false when it cannot be read.
  std::function<bool(int32_t x, int32_t y, native::WorkArea& area)> work_area;
  std::function<double(int32_t window)> scale;
  // Bit 0 foreground, bit 1 minimised, bit 2 visible.
  std::function<int32_t()> main_state;
  std::function<void(double ms, std::function<void()> fn)> after;
  std::function<void()> post_wake;
};
DesktopHooks& desktop_hooks();

int32_t toggle_fullscreen(int32_t on);
void show_system_menu_at(int32_t x, int32_t y);
void hide_main_window();
int32_t main_window_state();
void post_rv_wake();
// The note windows sit at the work area's bottom-right corner, 12 points in.
native::PanelPlace note_window_place(int32_t w, int32_t h, int32_t margin,
                                     const native::WorkArea& area);
bool style_note_window(int32_t window, double w, double h);
bool place_panel_window(int32_t window, double w, double h, int32_t x, int32_t y);

// The resident main window takes its closes once this is installed.
native::ResidentWindow& resident_window();
// The shell's close request: true when the resident window took it.
bool resident_close();
void end_put_away();

}  // namespace rovel
