#include "rovel/app/main_root.h"

#include <memory>

#include "input/key_routing.h"
#include "native/common/memory_rest.h"
#include "native/files/files.h"
#include "rovel/app/main_parts.h"
#include "rovel/commands/key_map.h"
#include "rovel/common/desktop.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/library_data.h"
#include "rovel/model/player_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/segments.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/settings.h"
#include "rovel/store/status.h"
#include "rovel/views/overlay_menu.h"
#include "runtime/input.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

ulra::Signal<bool>& hidden_start_pending() {
  static ulra::Signal<bool> s{false};
  return s;
}
std::optional<ulra::View>& pending_poll_root() {
  static std::optional<ulra::View> v;
  return v;
}
// The message and the file the save notice shows.
ulra::Signal<String>& last_save_message() { return save_notice_text(); }
ulra::Signal<String>& last_saved_path() { return save_notice_path(); }
ulra::Signal<bool>& settings_open() { return settings_sheet_open(); }
std::int32_t& playing_segment_index() { return current_segment_index(); }

bool starts_hidden() {
  return env_get("ROVEL_RESIDENT") == u"1" && env_get("ROVEL_HIDDEN") == u"1" &&
         !main_window_shown();
}

std::uint32_t main_body_ground(bool fullscreen) { return fullscreen ? 0x0f1012ffu : color_well(); }

namespace {

// The main window's commands, for the life of the process: the key map reaches them through
// the app's key hook, ahead of the window's own key handling.
CommandHandlers& main_handlers() {
  static CommandHandlers handlers;
  return handlers;
}

void bind_main_keys() {
  static const std::vector<KeyBinding> map = main_key_map();
  ulra::app_key_hook() = [](std::int32_t code, std::int32_t mods) {
    // Enter and Space on a control with the keyboard ring are the control's.
    if (ulra::focused_control_takes_key(code, mods)) return false;
    return main_handlers().press(map, code, mods);
  };
}

}  // namespace

// The library page lies over the body and the bottom area: what it covers can be neither
// focused nor heard while it is shown.
bool covered_by_library() { return library_open().get(); }

void main_body(ulra::View body) {
  ulra::set_grow(body, 1.0);
  ulra::set_hides(body, ulra::Live<bool>::by(covered_by_library));
  // The bars keep their height; the body takes what is left, whatever the picture's size.
  ulra::set_basis(body, std::optional<double>(0.0));
  ulra::set_min_height(body, std::optional<double>(0.0));
  ulra::set_fills_across(body, true);
  ulra::set_over(body, ulra::Live<bool>::by([] { return fullscreen_on().get(); }));
  ulra::set_ground(
      body, ulra::Live<std::uint32_t>::by([] { return main_body_ground(fullscreen_on().get()); }));
  ulra::set_clips(body, true);
  ulra::pick_keyed(
      body, [] { return has_segments() ? 1 : 0; },
      [](ulra::View page, std::int32_t segments) {
        if (segments != 0) {
          timeline_page(page);
        } else {
          empty_state(page);
        }
      });
  save_state_layer(body);
  overlay_lower_layer(body);
}

void main_root(ulra::View root) {
  use_main_view(root);
  ulra::set_cursor(root, std::optional<std::int32_t>(0));
  load_viewer_prefs();
  watch_viewer_prefs(root);
  theme_fade_setup(root);
  thumbs_folder_init();
  ulra::set_ground(root, ulra::Live<std::uint32_t>::by([] { return color_panel(); }));
  bind_main_keys();
  main_commands(main_handlers());
  bind_region_keys(main_handlers());
  pointer_activity_setup(root);
  dev_pointer_setup(root);

  String saved = env_get("ROVEL_DEV_SAVED");
  if (!saved.empty()) {
    if (saved == u"-") {
      last_save_message().set(translate_text(u"正在保存…"));
      last_saved_path().set(String{});
    } else {
      last_save_message().set(translate_format(u"已保存 {0} 的片段", {u"0:30"}));
      last_saved_path().set(saved);
    }
  }

  root.child([](ulra::View bar) {
    title_bar(bar);
    chrome_autohide(bar);
  });
  root.child(main_body);
  root.child([](ulra::View spacer) {
    ulra::set_grow(spacer, 1.0);
    ulra::set_nowhere(spacer, ulra::Live<bool>::by([] { return !fullscreen_on().get(); }));
  });
  root.child([](ulra::View area) {
    bottom_area(area);
    chrome_autohide(area, covered_by_library);
  });

  clip_preview_layer(root);
  window_picker(root);
  library_list_layer(root);
  library_sheet(root);
  // The sheets come after the library's pages, which lie above everything while shown, so
  // that a sheet opened from them lies above them.
  settings_sheet(root);
  save_sheet(root);
  consent_sheet(root);
  app_filter(root);
  mount_overlay(root);
  band_refresh_tick(root);
  start_perf_log(root);
  update_status_poll(root);

  if (starts_hidden()) hidden_start_pending().set(true);
  ulra::watch<std::uint32_t>(
      root, [] { return (color_panel() >> 8) & 0xFFFFFFu; },
      [](const std::uint32_t& rgb) { set_window_background(rgb); });
  (void)root.at(
      root.tree_now() + 1, [root] { first_tick(root); }, 0, "first_tick");
}

void first_tick(ulra::View root) {
  if (!starts_hidden()) {
    main_poll(root, true);
    resident_hook(root);
    let_alt_arrows_through();
    load_library();
    return;
  }
  pending_poll_root() = root;
  resident_hook(root);
  let_alt_arrows_through();
  end_hidden_start();
}

namespace {

constexpr std::size_t kHeldFreeBound = 2u << 20;

// A poll moves the status tick only when what the status readers see moved (the settings
// sheet's measures read the clock more often), so a quiet poll wakes no reader.
bool status_moved() {
  static StatusSeen seen;
  const bool moved = status_file_moved(seen, native::wall_clock_ms());
  return moved || settings_open().untracked();
}

}  // namespace

void main_poll(ulra::View root, bool first) {
  refresh_segments();
  if (clip_mode().untracked()) {
    windows_log_read();
  } else if (!windows_log().empty()) {
    clear_windows_log();
    clear_clip_history();
  }
  if (status_moved() || first) bump_status_tick();
  std::string request = native::utf8_from_wide(join_path(data_root(), u"settings.request"));
  if (native::try_delete_file(request)) {
    load_settings();
    settings_open().set(true);
  }
  if (first) {
    request_flush();
    check_consent();
  } else if (main_window_shown() && has_segments() && status_recording() &&
             native::wall_clock_ms() > buffer_start() + recorded_span() + 6000) {
    request_flush();
  }
  if (playing_segment_index() < 0 && has_segments()) {
    clamp_view_offset_now();
    seek_to(recorded_span() - 30000);
  } else {
    clamp_view_offset_now();
  }
  // Saves, previews and seeks free their buffers on worker threads whose arenas keep the pages.
  native::give_back_free_memory(kHeldFreeBound);
  view_after(root, 3000, [root] { main_poll(root, false); });
}

}  // namespace rovel
