/*
 * Routes desktop calls through one shared table of hooks, looked up at the moment of each call, so
 * a hook may be filled in or replaced after the full-screen toggle and the resident window were
 * built. Popup windows go through a fixed order: style, read the scale, turn points into device
 * pixels, find the work area, then place.
 */
#include "rovel/shell/desktop.h"

#include "native/audio/aac_decoder.h"
#include "native/player/segment_reads.h"
#include "native/preview/frame_service.h"

namespace rovel {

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

double scale_of(int32_t window) {
  auto& f = desktop_hooks().scale;
  double s = f ? f(window) : 1.0;
  // A zero, negative or NaN scale fails this test and counts as 1, so sizes never collapse to
  // nothing.
  return s > 0 ? s : 1.0;
}

native::WorkArea area_near(int32_t x, int32_t y) {
  native::WorkArea area;
  auto& f = desktop_hooks().work_area;
  // A hook that answers false may already have written to area, so it is put back to its default.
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

native::PanelPlace note_window_place(int32_t w, int32_t h, int32_t margin,
                                     const native::WorkArea& area) {
  // With a work area ending at 1920 by 1040, margin 12 and a 360 by 52 note, the corner is x 1548,
  // y 976.
  return {area.right - margin - w, area.bottom - margin - h, w, h};
}

bool style_note_window(int32_t window, double w, double h) {
  DesktopHooks& d = desktop_hooks();
  // Both hooks are checked before styling, so a window that could not be placed is not styled
  // either.
  if (!d.style_popup || !d.place || !d.style_popup(window, false)) return false;
  double scale = scale_of(window);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  // The note goes to the monitor nearest the desktop origin, wherever the window is now.
  native::WorkArea area = area_near(0, 0);
  // The last capture flag would be applied here; X11 has no capture exclusion to apply.
  return d.place(window, note_window_place(cx, cy, native::logical_to_pixels(12, scale), area),
                 false);
}

bool place_panel_window(int32_t window, double w, double h, int32_t x, int32_t y) {
  DesktopHooks& d = desktop_hooks();
  if (!d.style_popup || !d.place || !d.style_popup(window, true)) return false;
  double scale = scale_of(window);
  int32_t cx = native::logical_to_pixels(w, scale), cy = native::logical_to_pixels(h, scale);
  return d.place(window, native::place_panel(cx, cy, x, y, area_near(x, y)), true);
}

native::ResidentWindow& resident_window() {
  static native::ResidentWindow window({
      [](bool cloaked) {
        if (auto& f = desktop_hooks().cloak_main) f(cloaked);
      },
      [] { hide_main_window(); },
      [](double ms, std::function<void()> fn) {
        // Without the hook fn is dropped, not run at once.
        if (auto& f = desktop_hooks().after) f(ms, std::move(fn));
      },
      [] {
        native::close_segment_files();
        native::close_all_aac_decoders();
        native::reset_frame_service();
      },
      [] { post_rv_wake(); },
  });
  return window;
}

bool resident_close() { return resident_window().close(); }

void end_put_away() { resident_window().end_put_away(); }

}  // namespace rovel
