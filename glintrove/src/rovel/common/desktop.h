#pragma once
// The desktop calls the app makes outside the framework's host: full screen, the resident
// window's put-away, the window menu of the drawn title bar, and the styling and placing of
// the note and tray windows. The program entry fills the hooks from its window shell; each
// call does nothing (answering false or 0) while its hook is missing.
#include <cstdint>
#include <functional>

#include "native/window/popups.h"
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
  // Moves and sizes a window, in device pixels, leaving it hidden or shown as it was.
  std::function<bool(int32_t window, native::PanelPlace place)> place_unshown;
  // Shows a hidden window, without asking for the focus, once its next frame is drawn.
  std::function<void(int32_t window)> show_when_drawn;
  // A hidden window draws its frames, and runs its timers, while it stays hidden.
  std::function<void(int32_t window)> draw_hidden;
  // The work area of the monitor nearest a point; false when it cannot be read.
  std::function<bool(int32_t x, int32_t y, native::WorkArea& area)> work_area;
  std::function<double(int32_t window)> scale;
  // Bit 0 foreground, bit 1 minimised, bit 2 visible.
  std::function<int32_t()> main_state;
  std::function<void(double ms, std::function<void()> fn)> after;
  std::function<void()> post_wake;
  // Sizes a window in device pixels without moving, raising or focusing it.
  std::function<bool(int32_t window, int32_t w, int32_t h)> resize;
  std::function<void(int32_t window)> close_window;
  std::function<void(int32_t window)> hide_window;
  // Shows a window where it is, without asking for the focus.
  std::function<void(int32_t window)> show_window;
  std::function<bool(int32_t window)> foreground;
  // A mouse button is down with the pointer outside the window.
  std::function<bool(int32_t window)> pressed_outside;
  // The pointer lies inside the window.
  std::function<bool(int32_t window)> pointer_inside;
  std::function<void()> hide_cursor;
  std::function<void()> alt_arrows_through;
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

// The note process's window: frameless, above the others at the work area's corner, never
// given the keyboard; while `cloaked` it is placed but not shown, and `uncloak_main_window`
// shows it once its picture is drawn.
bool style_note_card(double w, double h, bool cloaked);
// A note request reaching the styled note window: it is shown see-through, without the focus,
// for the card to uncloak once its content is ready. False when no note card was styled.
bool note_card_request();
// Leaves the cloak on when "ROVEL_NOTE_UNSEEN" is set (the window stays unseen in tests).
void uncloak_main_window();
// The next further window the app opens is made a popup: 1 the tray panel, 2 a note window,
// 0 disarms.
void hook_next_popup(int32_t mode);
// The shell's hook as a further window is made.
void window_made(int32_t window);
// The tray process's main window as a popup of w x h points.
bool show_popup_window(double w, double h);
// Shows the tray process's popup with its bottom-right corner at the screen point (x, y),
// kept inside the work area, as a show that keeps it up.
bool show_popup_at(double w, double h, int32_t x, int32_t y);
// Window events, keys and closes of the windows the glue looks after.
enum class WindowEvent { shown, hidden, focus_gained, focus_lost, closed };
void desktop_window_event(int32_t window, WindowEvent event);
bool desktop_key(int32_t window, int32_t code);
bool desktop_close();
native::PanelWindow& panel_window();
native::PopupWindow& popup_window();
void hide_cursor();
bool let_alt_arrows_through();
bool animations_off();
bool apps_use_light_theme();

}  // namespace rovel
