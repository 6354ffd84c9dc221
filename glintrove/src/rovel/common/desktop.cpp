/*
 * Connects the window logic of the native classes to the desktop through a table of replaceable
 * hooks. Window 0 stands for the main window, which can also serve as the note card or the tray
 * popup; other numbers are separate windows. Sizes arrive in logical units and are scaled to
 * pixels before placing. Window events and keys come in through desktop_window_event and
 * desktop_key and are handed to the panel and popup objects, while a timer watches for presses
 * outside them.
 */
#include "rovel/common/desktop.h"

#include "hostapi/host.h"
#include "hostapi/plain_facades.h"
#include "native/audio/aac_decoder.h"
#include "native/player/segment_reads.h"
#include "native/preview/frame_service.h"
#include "rovel/common/app_shell.h"

namespace rovel {

// Hooks may be missing, so callers test one before using it. The long-lived objects below look
// hooks up at each call instead of copying them, so a hook installed or replaced later still takes
// effect.
DesktopHooks& desktop_hooks() {
  static DesktopHooks hooks;
  return hooks;
}

namespace {

native::FullscreenToggle& fullscreen_toggle() {
  static native::FullscreenToggle toggle({[] {
                                            auto& f = desktop_hooks().main_exists;
                                            return f && f();
                                          },
                                          [](bool on) {
                                            auto& f = desktop_hooks().set_fullscreen;
                                            return f && f(on);
                                          }});
  return toggle;
}

// A missing hook or a scale that is zero, negative or NaN counts as 1, so sizes are not scaled
// away to nothing.
double scale_of(int32_t window) {
  auto& f = desktop_hooks().scale;
  double s = f ? f(window) : 1.0;
  return s > 0 ? s : 1.0;
}

void press_poll();

native::WorkArea area_near(int32_t x, int32_t y) {
  native::WorkArea area;
  auto& f = desktop_hooks().work_area;
  // Reset on failure, because the hook may have filled in part of the area before it gave up.
  if (!f || !f(x, y, area)) area = native::WorkArea{};
  return area;
}

}  // namespace

int32_t toggle_fullscreen(int32_t on) { return fullscreen_toggle().toggle(on); }

void show_system_menu_at(int32_t x, int32_t y) {
  if (auto& f = desktop_hooks().window_menu) f(x, y);
}

void hide_main_window() {
  if (auto& f = desktop_hooks().hide_main) f();
}

int32_t main_window_state() {
  auto& f = desktop_hooks().main_state;
  return f ? f() : 0;
}

void post_rv_wake() {
  if (auto& f = desktop_hooks().post_wake) f();
}

// Places the note at the bottom right of the work area. For an area ending at 1920 by 1040, a 360
// by 120 note with a margin of 12 stands at 1548, 908.
native::PanelPlace note_window_place(int32_t w, int32_t h, int32_t margin,
                                     const native::WorkArea& area) {
  return {area.right - margin - w, area.bottom - margin - h, w, h};
}

bool style_note_window(int32_t window, double w, double h) {
  DesktopHooks& d = desktop_hooks();
  // style_popup is tested last because it changes the window: without a way to place it, the
  // window is left untouched.
  if (!d.style_popup || !d.place || !d.style_popup(window, false)) return false;
  double scale = scale_of(window);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  native::WorkArea area = area_near(0, 0);
  native::PanelPlace place = note_window_place(cx, cy, native::logical_to_pixels(12, scale), area);
  // The last capture flag would be applied here; X11 has no capture exclusion to apply.
  // Never seen before its picture: placed hidden, shown once drawn there.
  if (d.place_unshown && d.show_when_drawn) {
    if (!d.place_unshown(window, place)) return false;
    d.show_when_drawn(window);
    return true;
  }
  return d.place(window, place, false);
}

// The panel is registered as watched only after it has been placed, so a failure at any earlier
// step leaves no panel waiting for an outside press or a loss of focus.
bool place_panel_window(int32_t window, double w, double h, int32_t x, int32_t y) {
  DesktopHooks& d = desktop_hooks();
  if (!d.style_popup || !d.place || !d.style_popup(window, true)) return false;
  double scale = scale_of(window);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  if (!d.place(window, native::place_panel(cx, cy, x, y, area_near(x, y)), true)) return false;
  panel_window().placed(window);
  // The poll ends itself once nothing is watched, so each newly placed panel has to start it
  // again.
  press_poll();
  return true;
}

native::ResidentWindow& resident_window() {
  static native::ResidentWindow window({
      [](bool cloaked) {
        if (auto& f = desktop_hooks().cloak_main) f(cloaked);
      },
      [] { hide_main_window(); },
      [](double ms, std::function<void()> fn) {
        // Without an `after` hook the function is dropped, not run at once.
        if (auto& f = desktop_hooks().after) f(ms, std::move(fn));
      },
      [] {
        // Releases what playback and preview hold: the segment files, the AAC decoders and the
        // frame service.
        native::free_segment_files();
        native::close_all_aac_decoders();
        native::reset_frame_service();
      },
      [] { post_rv_wake(); },
  });
  return window;
}

bool resident_close() { return resident_window().close(); }

namespace {
// Set once the main window has been styled as a note, even if placing it then fails, and not
// cleared afterwards. note_card_request relies on it to refuse a main window that was never a
// note.
bool note_card_styled = false;
}  // namespace

bool style_note_card(double w, double h, bool cloaked) {
  DesktopHooks& d = desktop_hooks();
  if (!d.main_exists || !d.main_exists() || !d.style_popup || !d.place) return false;
  if (!d.style_popup(0, false)) return false;
  note_card_styled = true;
  // Cloaked before it is placed, so that a desktop with a working cloak does not flash the note at
  // its new position.
  if (cloaked && d.cloak_main) d.cloak_main(true);
  double scale = scale_of(0);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  native::PanelPlace place =
      note_window_place(cx, cy, native::logical_to_pixels(12, scale), area_near(0, 0));
  // X11 has no cloak: a cloaked note stays hidden, drawing, until it is uncloaked.
  if (cloaked && d.place_unshown) {
    if (!d.place_unshown(0, place)) return false;
    if (d.draw_hidden) d.draw_hidden(0);
    return true;
  }
  return d.place(0, place, false);
}

bool note_card_request() {
  DesktopHooks& d = desktop_hooks();
  if (!note_card_styled || !d.main_exists || !d.main_exists()) return false;
  // The cloak goes on before the window is shown, so the card can be drawn again out of sight;
  // uncloak_main_window reveals it.
  if (d.cloak_main) d.cloak_main(true);
  if (d.show_window) d.show_window(0);
  return true;
}

void uncloak_main_window() {
  // Any non-empty value keeps the note hidden, whatever else has been asked for.
  if (!env_get("ROVEL_NOTE_UNSEEN").empty()) return;
  DesktopHooks& d = desktop_hooks();
  if (d.cloak_main) d.cloak_main(false);
  if (d.show_when_drawn) d.show_when_drawn(0);
}

namespace {

// Whether the tray process's popup has had the focus since it was last shown: only a window
// that had it loses it (without a window manager the focus follows the pointer).
bool popup_focus_seen = false;

// Where the tray process's popup first stands: at the point of the recorder's latest tray
// request, else at the tray's corner of the screen, the work area's bottom right.
native::PanelPlace popup_place(int32_t cx, int32_t cy, double scale) {
  if (native::tray_request_count() > 0) {
    int32_t x = native::tray_request_x(), y = native::tray_request_y();
    return native::place_panel(cx, cy, x, y, area_near(x, y));
  }
  return note_window_place(cx, cy, native::logical_to_pixels(12, scale), area_near(0, 0));
}

native::NextPopup& next_popup() {
  static native::NextPopup hook;
  return hook;
}

// While a panel or popup is up the pointer is polled for a press outside it; X11 gives no
// global mouse hook without grabbing the pointer away from the other programs.
constexpr double kPressPollMs = 30;

// Runs as a chain of one-shot timers, each tick arming the next. `polling` keeps it to one chain
// however many callers start it.
void press_poll() {
  static bool polling = false, was_down = false;
  if (polling) return;
  DesktopHooks& d = desktop_hooks();
  if (!d.after || !d.pressed_outside) return;
  polling = true;
  d.after(kPressPollMs, [] {
    // Cleared first, or the call at the end of this tick would return at once and the chain would
    // stop. If a handler below starts a poll itself, that last call finds it running and adds
    // none.
    polling = false;
    DesktopHooks& d = desktop_hooks();
    native::PanelWindow& panel = panel_window();
    native::PopupWindow& popup = popup_window();
    if (!panel.watching() && !popup.watching()) {
      // Forgets the button state, so the next panel or popup starts afresh.
      was_down = false;
      return;
    }
    // A watched panel takes precedence over the popup, which is window 0.
    int32_t window = panel.watching() ? panel.window() : 0;
    bool down = d.pressed_outside && d.pressed_outside(window);
    // Reports the moment of pressing, not the holding: ticks reading down, down, up, down call
    // press_outside at the first and the fourth.
    if (down && !was_down) {
      if (panel.watching())
        panel.press_outside();
      else
        popup.press_outside();
    }
    was_down = down;
    press_poll();
  });
}

}  // namespace

void hook_next_popup(int32_t mode) { next_popup().arm(mode); }

void window_made(int32_t window) {
  // Mode 0 means no popup was asked for, and the window stays as it was made. Mode 1 passes true
  // to style_popup, other modes false.
  int32_t mode = next_popup().take();
  if (mode == 0) return;
  if (auto& f = desktop_hooks().style_popup) f(window, mode == 1);
}

native::PanelWindow& panel_window() {
  static native::PanelWindow panel([](int32_t window) {
    if (auto& f = desktop_hooks().close_window) f(window);
  });
  return panel;
}

// The popup is the main window under another role, hence the 0 passed to the hooks. The object
// decides when to show or hide, and these callbacks carry it out.
native::PopupWindow& popup_window() {
  static native::PopupWindow popup({
      [] {
        auto& f = desktop_hooks().main_exists;
        return f && f();
      },
      [](double w, double h) {
        double scale = scale_of(0);
        if (auto& f = desktop_hooks().resize)
          f(0, native::logical_to_pixels(w, scale), native::logical_to_pixels(h, scale));
      },
      [](double w, double h) {
        DesktopHooks& d = desktop_hooks();
        if (!d.style_popup || !d.style_popup(0, true)) return;
        double scale = scale_of(0);
        int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
        // Placing also shows the window. If it cannot be placed, the window is resized where it
        // stands and shown there, so the user still gets the popup.
        if (d.place && d.place(0, popup_place(cx, cy, scale), true)) return;
        if (d.resize) d.resize(0, cx, cy);
        if (d.show_window) d.show_window(0);
      },
      [](bool cloaked) {
        if (auto& f = desktop_hooks().cloak_main) f(cloaked);
      },
      [] {
        if (auto& f = desktop_hooks().hide_window) f(0);
      },
      [] {
        auto& f = desktop_hooks().foreground;
        return f && f(0);
      },
      [](double ms, std::function<void()> fn) {
        if (auto& f = desktop_hooks().after) f(ms, std::move(fn));
      },
      [] {
        auto& f = desktop_hooks().pointer_inside;
        return f && f(0);
      },
  });
  return popup;
}

bool show_popup_window(double w, double h) { return popup_window().show(w, h); }

// show() runs first to put the popup object into its shown state; the window is then moved to the
// requested point. The checks ahead of it avoid starting a show that could not be placed.
bool show_popup_at(double w, double h, int32_t x, int32_t y) {
  DesktopHooks& d = desktop_hooks();
  if (!d.main_exists || !d.main_exists() || !d.place) return false;
  if (!popup_window().show(w, h)) return false;
  double scale = scale_of(0);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  // Hidden and shown again, so the popup counts it as a show of its own and keeps it up.
  if (d.hide_window) d.hide_window(0);
  // The hide above may bring a late loss of focus from the earlier showing. With the flag cleared,
  // that loss is ignored until the popup has gained focus anew.
  popup_focus_seen = false;
  if (!d.place(0, native::place_panel(cx, cy, x, y, area_near(x, y)), true)) return false;
  // Uncloaked after placing, so the popup is not revealed at its former position.
  if (d.cloak_main) d.cloak_main(false);
  press_poll();
  return true;
}

void desktop_window_event(int32_t window, WindowEvent event) {
  native::PanelWindow& panel = panel_window();
  native::PopupWindow& popup = popup_window();
  switch (event) {
    case WindowEvent::focus_gained:
    case WindowEvent::focus_lost:
      // The panel hears of focus changes in every window and gets the window number to tell its
      // own from the others.
      panel.focus(window, event == WindowEvent::focus_gained);
      if (window == 0) {
        bool gained = event == WindowEvent::focus_gained;
        // A gain is passed on each time, a loss only if a gain came before it. A popup shown
        // without focus is therefore not told that it lost it.
        if (gained || popup_focus_seen) popup.focus(gained);
        popup_focus_seen = gained;
      }
      break;
    case WindowEvent::shown:
      if (window == 0) {
        popup.mapped();
        // The popup can be mapped without show_popup_at, so the outside-press poll is started here
        // as well.
        if (popup.watching()) press_poll();
      }
      break;
    case WindowEvent::hidden:
      if (window == 0) popup.unmapped();
      break;
    case WindowEvent::closed:
      panel.closed(window);
      break;
  }
}

// The panel is offered the key first; the popup sees it only if the panel did not take it and it
// came from the main window.
bool desktop_key(int32_t window, int32_t code) {
  if (panel_window().key(window, code)) return true;
  return window == 0 && popup_window().key(code);
}

bool desktop_close() { return popup_window().close(); }

void hide_cursor() {
  if (auto& f = desktop_hooks().hide_cursor) f();
}

// True means the main window exists, even where no hook is installed to change the key handling.
bool let_alt_arrows_through() {
  DesktopHooks& d = desktop_hooks();
  if (!d.main_exists || !d.main_exists()) return false;
  if (d.alt_arrows_through) d.alt_arrows_through();
  return true;
}

bool animations_off() { return ulra::host_animations_off(); }

bool apps_use_light_theme() { return !ulra::host_apps_dark_theme(); }

void end_put_away() { resident_window().end_put_away(); }

}  // namespace rovel
