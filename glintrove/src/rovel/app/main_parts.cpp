#include "rovel/app/main_parts.h"

#include <optional>
#include <string>

#include "hostapi/host.h"
#include "native/window/window_glue.h"
#include "rovel/app/main_root.h"
#include "rovel/common/app_shell.h"
#include "rovel/common/desktop.h"
#include "rovel/model/app_state.h"
#include "rovel/store/status.h"
#include "rovel/views/overlay_menu.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/input.h"
#include "view/builders.h"
#include "zq/tips.h"

namespace rovel {

void title_bar(ulra::View) {}
void empty_state(ulra::View) {}
// The body's page while there are segments: the player's picture.
void timeline_page(ulra::View view) { mount_player_picture(view); }
// The bottom area holds the timeline strip once the buffer has segments.
void bottom_area(ulra::View area) {
  ulra::set_fills_across(area, true);
  ulra::show(
      area,
      [] {
        (void)buffer_version().get();
        return has_segments();
      },
      [](ulra::View v) {
        ulra::set_fills_across(v, true);
        mount_timeline(v);
      });
}

void chrome_autohide(ulra::View) {}
void pointer_activity_setup(ulra::View) {}
void dev_pointer_setup(ulra::View) {}
bool status_recording() {
  const std::optional<ulra::JsonValue>& state = state_json_cached();
  const ulra::JsonValue* recording = state ? state->find_bool("recording") : nullptr;
  return recording != nullptr && recording->boolean;
}

// The first wake after a hidden start: the window was mapped (the recorder shows it, or the
// user opened it). Only that wake starts the main poll, so poll chains never pile up.
void resident_hook(ulra::View root) {
  ulra::watch<std::int32_t>(
      root, [] { return ulra::app_shown().get(); },
      [](const std::int32_t& shown) {
        if (shown == 0 || !hidden_start_pending().untracked()) return;
        hidden_start_pending().set(false);
        native::count_wake();
        ulra::host().reveal_window();
        log_line(u"wake after a hidden start");
        if (std::optional<ulra::View> poll_root = pending_poll_root()) {
          pending_poll_root().reset();
          main_poll(*poll_root, true);
          load_library();
        }
      },
      false);
}

void hide_window_at_start() {
  if (env_get("ROVEL_RESIDENT") == u"1" && env_get("ROVEL_HIDDEN") == u"1")
    ulra::host().hold_reveal();
}

// The note process's window must not flash up at its first frame: it is shown where the note
// card places it.
void hook_first_window() { ulra::host().hold_reveal(); }

void note_card_first_show(ulra::View root, double w, double h) {
  bool warm = env_get("ROVEL_NOTE") == u"warm";
  view_after(root, 1, [root, w, h, warm] {
    style_note_card(w, warm ? 52 : h, true);
    // A warm start waits hidden for its first request.
    if (warm) return;
    view_after(root, kNoteUncloakMs, [] { uncloak_main_window(); });
  });
  if (warm) view_after(root, kWarmNoteHideMs, [] { hide_main_window(); });
}

std::function<bool()>& main_window_mapped_reader() {
  static std::function<bool()> reader;
  return reader;
}

bool main_window_shown() {
  const std::function<bool()>& mapped = main_window_mapped_reader();
  return mapped && mapped() && !hidden_start_pending().untracked();
}

void recorder_message(long message, long a, long b) {
  native::note_window_message(message, a, b);
  // The card shows each request as it shows the first one.
  if (message == native::kNoteRequestMessage && note_card_request()) {
    if (auto& after = desktop_hooks().after) after(kNoteUncloakMs, uncloak_main_window);
  }
  std::string line = "recorder message " + std::to_string(message) + " " + std::to_string(a) + " " +
                     std::to_string(b);
  log_line(String(line.begin(), line.end()));
}
// A hidden start never maps the window here, so there is nothing to hide; the pending start
// ends at its first wake.
void end_hidden_start() {}

void save_state_layer(ulra::View) {}
void overlay_lower_layer(ulra::View) {}
// The node laid over everything: tips open their layers in it.
void overlay_layer(ulra::View root) {
  mount_overlay_menu(root);
  static std::optional<ulra::View> overlay;
  overlay = root.child([](ulra::View v) { ulra::set_over(v, true); });
  zq::set_tip_overlay([]() -> std::optional<ulra::View> {
    if (overlay && ulra::node_alive(*overlay)) return overlay;
    return std::nullopt;
  });
}
void clip_preview_layer(ulra::View) {}
void settings_sheet(ulra::View) {}
void window_picker(ulra::View) {}
void save_sheet(ulra::View) {}
void library_list_layer(ulra::View) {}
void library_sheet(ulra::View) {}
void consent_sheet(ulra::View) {}
void app_filter(ulra::View) {}

void start_perf_log(ulra::View) {}
void update_status_poll(ulra::View) {}
void load_library() {}
void check_consent() {}

void note_card_root(ulra::View) {}
void tray_panel_root(ulra::View) {}

}  // namespace rovel
