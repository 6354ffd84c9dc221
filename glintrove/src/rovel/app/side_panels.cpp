/*
 * Builds the tray panel for two window forms and hooks the application filter into the main
 * window's keys. Both forms share one look and take their height from the recorder's status code,
 * so a changed code places the window again. Timers that re-arm themselves do the rest: they raise
 * the status tick and, in one form, look for new tray requests. The filter part wraps the key hook
 * already in place.
 */
#include "rovel/app/side_panels.h"

#include "native/window/window_glue.h"
#include "rovel/app/main_parts.h"
#include "rovel/commands/key_map.h"
#include "rovel/commands/recorder_commands.h"
#include "rovel/common/desktop.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/app_state.h"
#include "rovel/model/controller.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/settings.h"
#include "rovel/views/app_filter_panel.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/tray_panel.h"
#include "runtime/input.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

namespace {

void panel_look(ulra::View root) {
  ulra::set_cursor(root, std::optional<std::int32_t>(0));
  ulra::set_ground(root, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
  ulra::set_padding_all(root, 4.0);
}

// Raises the status tick every second while the window is shown, so "state.json" is read
// about once a second while the panel is up.
void process_status_poll(ulra::View root) {
  view_after(root, 1000, [root] {
    if (main_window_shown()) bump_status_tick();
    process_status_poll(root);
  });
}

// The timer ends by itself: once tray_window_id() no longer names this window, it is not armed
// again.
void window_status_poll(std::int32_t window, ulra::View root) {
  view_after(root, 1000, [window, root] {
    if (window != tray_window_id()) return;
    bump_status_tick();
    window_status_poll(window, root);
  });
}

// The recorder asks for the panel at a screen point (its tray icon's place): it shows there.
void process_tray_requests(ulra::View root, std::int32_t seen) {
  view_after(root, 200, [root, seen] {
    std::int32_t now = native::tray_request_count();
    // Only a change of the count matters, so several requests between two looks give one popup:
    // with seen at 3 and now at 5, the panel is placed once, at the point reported then.
    if (now != seen) {
      String code = ulra::untracked([] { return recorder_status_code(); });
      show_popup_at(kTrayPanelWidth, tray_panel_height(code), native::tray_request_x(),
                    native::tray_request_y());
      bump_status_tick();
    }
    // The new count is handed on; with the old one, the same request would show the panel again
    // every 200 ms.
    process_tray_requests(root, now);
  });
}

}  // namespace

void tray_panel_root(ulra::View root) {
  use_main_view(root);
  load_viewer_prefs();
  watch_viewer_prefs(root);
  theme_fade_setup(root);
  load_settings();
  panel_look(root);
  ulra::watch<String>(
      root, [] { return recorder_status_code(); },
      [](const String& code) { show_popup_window(kTrayPanelWidth, tray_panel_height(code)); });
  view_after(root, 1, [] {
    String code = ulra::untracked([] { return recorder_status_code(); });
    show_popup_window(kTrayPanelWidth, tray_panel_height(code));
  });
  if (main_window_shown()) bump_status_tick();
  process_status_poll(root);
  // Starting from the present count keeps requests made before this point from opening the panel
  // again.
  process_tray_requests(root, native::tray_request_count());
  tray_panel_menu(root, [](std::int32_t command) { return post_and_hide(command); });
}

void tray_window_root(std::int32_t window, ulra::View root) {
  panel_look(root);
  ulra::watch<String>(
      root, [] { return recorder_status_code(); },
      [window](const String& code) {
        place_panel_window(window, kTrayPanelWidth, tray_panel_height(code),
                           native::tray_request_x(), native::tray_request_y());
      });
  window_status_poll(window, root);
  tray_panel_menu(root,
                  [window](std::int32_t command) { return tray_post_command(window, command); });
}

void app_filter(ulra::View root) {
  install_app_filter();
  set_player_overview_hook([] { return overview_dragging(); });
  app_filter_panel(root);
  // Escape closes the card first and goes no further.
  auto inner = ulra::app_key_hook();
  // The former hook was copied before this assignment, so the new one can pass other keys on to
  // it. With no former hook the key counts as untaken.
  ulra::app_key_hook() = [inner](std::int32_t code, std::int32_t mods) {
    if (code == keys::kEscape && app_filter_open().untracked()) {
      app_filter_open().set(false);
      return true;
    }
    return inner && inner(code, mods);
  };
}

}  // namespace rovel
