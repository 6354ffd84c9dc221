// The main window's chrome as the main root mounts it: title bar, body pages, bottom area, the
// full-screen fading of the bars, the pointer-activity flag, the developer pointer file, and
// the resident viewer's poll, put-away and wake.
#include <memory>
#include <optional>

#include "app/windows.h"
#include "hostapi/host.h"
#include "hostapi/plain_facades.h"
#include "motion/motion.h"
#include "native/files/files.h"
#include "native/player/segment_reads.h"
#include "native/preview/frame_service.h"
#include "rovel/app/main_parts.h"
#include "rovel/app/main_root.h"
#include "rovel/app/note_window.h"
#include "rovel/app/side_panels.h"
#include "rovel/app/start.h"
#include "rovel/commands/key_map.h"
#include "rovel/common/desktop.h"
#include "rovel/common/image_keys.h"
#include "rovel/common/main_timers.h"
#include "rovel/common/reveal.h"
#include "rovel/model/app_state.h"
#include "rovel/model/clip_folder.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/consent.h"
#include "rovel/model/library_data.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/recorder_status.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/segments.h"
#include "rovel/model/settings_state.h"
#include "rovel/model/strip.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/windows_data.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/settings.h"
#include "rovel/views/app_filter_panel.h"
#include "rovel/views/library_view.h"
#include "rovel/views/main_chrome.h"
#include "runtime/input.h"
#include "runtime/system.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

namespace {

void install_chrome_hooks() {
  ChromeHooks& h = chrome_hooks();
  h.run_command = [](const String& name) {
    for (const auto& [n, action] : app_command_table()) {
      if (n == name && action) {
        action();
        return;
      }
    }
  };
  h.fullscreen = [] { return fullscreen_on().get(); };
  h.shortcut = [](const String& name) { return command_shortcut_label(name); };
  h.open_save_panel = [] { open_save_panel(); };
  h.open_settings = [] {
    load_settings();
    settings_open().set(true);
  };
  h.open_library = [] { load_library(); };
  // Reading the version ties the caller to it, so a shown count is worked out again when the
  // library changes.
  h.library_count = [] {
    (void)library_version().get();
    return std::int32_t(library_clips().size());
  };
  h.app_filter_button = app_filter_button;
  h.open_clip_folder = [] {
    std::string folder = to_utf8(clips_dir());
    auto failed = [] { set_library_notice(u"文件夹未能打开"); };
    // A missing folder is made before it is opened. An empty path, a failed make and a failed open
    // all end in the same notice.
    if (folder.empty() || !native::make_dirs(folder))
      failed();
    else
      open_folder(from_utf8(folder), failed);
  };
  recording_location_opener() = [] { open_settings(2); };
}

// Pointer activity: true from a poke until 2,000 ms pass without another.
struct PointerActivity {
  // Only a poke makes it true: full screen entered by a key, the pointer still, shows the
  // whole picture.
  ulra::Signal<bool> active{false};
  // Number of the latest poke. Each poke's timer remembers its own: with pokes at 0 and 1500 ms,
  // the timer at 2000 holds 1 while this is 2 and does nothing, and the one at 3500 ends the
  // activity.
  std::int32_t generation{0};
};
PointerActivity& activity() {
  static PointerActivity a;
  return a;
}

bool chrome_shown() {
  // Outside full screen the bars are shown whatever else holds. In full screen an open menu, sheet
  // or page, or a drag on the strip, keeps them there, so they don't fade while the user is
  // working with it.
  if (!fullscreen_on().get()) return true;
  return activity().active.get() || clip_mode().get() || overlay_menu_open().get() ||
         strip_drag().get() != 0 || settings_open().get() || save_sheet_open().get() ||
         library_open().get();
}

}  // namespace

void title_bar(ulra::View bar) {
  install_chrome_hooks();
  title_bar_view(bar);
  // The hairline under the bar.
  bar.parent()->child([](ulra::View line) {
    ulra::set_fills_across(line, true);
    ulra::set_height(line, std::optional<double>(1.0));
    ulra::set_ground(
        line, ulra::Live<std::uint32_t>::by([] { return theme_color(0x00000080u, 0x00000014u); }));
    ulra::set_nowhere(line, ulra::Live<bool>::by([] { return fullscreen_on().get(); }));
  });
}

void empty_state(ulra::View view) {
  empty_state_view(view, [] { return hidden_start_pending().get(); });
}

void timeline_page(ulra::View view) { picture_area_view(view); }

void bottom_area(ulra::View area) { bottom_area_view(area); }

void chrome_autohide(ulra::View bar, std::function<bool()> covered) {
  // 1 is fully shown, 0 faded out. It is shared because the lambdas below go on using it after
  // this function has returned.
  auto value = std::make_shared<ulra::Motion>(1.0);
  ulra::watch<bool>(
      bar, [] { return chrome_shown(); },
      [bar, value](const bool& shown) {
        double now = bar.tree_now();
        if (shown) {
          value->go(1, ulra::Way::curve(reduced_motion() ? 1 : 120, 1, 0), now);
        } else {
          value->go(0, ulra::Way::curve(reduced_motion() ? 1 : 200, 1, 0), now);
          // chrome_shown is false in full screen alone, so this does not hide the cursor over a
          // windowed viewer.
          hide_cursor();
        }
      });
  bar.on_pointer_move([] { pointer_activity_poke()(); });
  ulra::set_alpha(bar, ulra::Live<double>::by([bar, value] { return value->value_on(bar).first; }));
  ulra::set_over_all(bar, ulra::Live<bool>::by([] { return fullscreen_on().get(); }));
  // True once the fade has ended, not when it begins, so the fade-out can be seen. Testing full
  // screen as well brings the bar back at once on leaving it, even while the value is still 0.
  ulra::Live<bool> hidden = ulra::Live<bool>::by(
      [bar, value] { return fullscreen_on().get() && value->value_on(bar).first <= 0; });
  ulra::set_nowhere(bar, hidden);
  ulra::set_hides(bar, ulra::Live<bool>::by([bar, value, covered] {
                    return (fullscreen_on().get() && value->value_on(bar).first <= 0) ||
                           (covered && covered());
                  }));
}

void pointer_activity_setup(ulra::View root) {
  pointer_activity_poke() = [root] {
    PointerActivity& a = activity();
    std::int32_t g = ++a.generation;
    if (!a.active.untracked()) a.active.set(true);
    view_after(root, 2000, [g] {
      if (activity().generation == g) activity().active.set(false);
    });
  };
  root.on_pointer_move([] { pointer_activity_poke()(); });
}

void dev_pointer_setup(ulra::View root) {
  if (env_get("ROVEL_DEV_POINTER") != u"1") return;
  // The step schedules itself through a weak pointer, and the one lasting strong pointer is held
  // by the root's on_gone handler, so the loop ends with the root. A strong capture would make the
  // function own itself.
  auto step = std::make_shared<std::function<void()>>();
  std::weak_ptr<std::function<void()>> weak = step;
  *step = [root, weak] {
    std::string text = to_utf8(read_text_file(data_file(u"pointer.txt"))) + " ";
    std::vector<std::int32_t> n = pointer_numbers(text);
    if (n.size() >= 2) {
      root.tree->fire_pending_hook();
      root.tree->set_hover_target(ulra::NodeId{});
      root.tree->hover_at(n[0], n[1]);
    }
    (void)root.at(root.tree_now() + 16, [weak] {
      if (auto s = weak.lock()) (*s)();
    });
  };
  root.on_gone([step] {});
  (*step)();
}

bool status_recording() { return status_shown_recording(); }

namespace {

struct ResidentState {
  bool hook_done{false};
  std::int32_t last_counters{0};
};
ResidentState& resident_state() {
  static ResidentState s;
  return s;
}

void resident_put_away() {
  set_playing(false);
  close_overlay_menu();
  // A running save keeps its sheet here and its preview images further down, as it goes on while
  // the window is put away.
  if (!save_running()) save_sheet_open().set(false);
  settings_open().set(false);
  consent_open().set(0);
  library_open().set(false);
  clip_mode().set(false);
  clear_windows_log();
  save_notice_text().set(String());
  // The signal takes what the toggle reports rather than a plain false, so it does not claim a
  // change that was not made.
  if (fullscreen_on().untracked()) fullscreen_on().set(toggle_fullscreen(0) == 1);
  log_line(u"put away: what it holds let go of");
  if (NativePlayer* player = main_player()) player->put_away();
  // Frames are decoded in software here: resetting the frame service lets its decoders go.
  native::free_segment_files();
  native::reset_frame_service();
  forget_media_tracks();
  clear_clip_history();
  image_cache_clear(clip_frame_keys());
  forget_all_segment_images();
  forget_clip_thumbs();
  drop_sidecar_caches();
  if (!save_running()) image_cache_clear(save_preview_keys());
  clear_app_display_names();
  end_put_away();
}

void resident_wake() {
  if (std::optional<ulra::View> root = pending_poll_root()) {
    // A hidden start leaves its root here. Taking it out makes this block run once for that root:
    // polling begins and the library is loaded at the first wake, not while the window is still
    // hidden.
    pending_poll_root().reset();
    hidden_start_pending().set(false);
    ulra::View r = *root;
    view_after(r, 3000, [r] { main_poll(r, false); });
    view_after(r, 80, [] { load_library(); });
  }
  request_flush();
  clear_app_display_names();
  refresh_segments();
  bump_status_tick();
  std::string request = to_utf8(join_path(data_root(), u"settings.request"));
  // Deleting the file is both the test and the taking: it succeeds if a request was there, and the
  // same request can't open the settings again at the next wake.
  if (native::try_delete_file(request)) {
    load_settings();
    settings_open().set(true);
  }
  check_consent();
  follow_live().set(true);
  clamp_view_offset_now();
  // Comes after refresh_segments, so the span counts what was recorded while the viewer was away:
  // a span of 600000 seeks to 570000. Without segments there is nothing to seek in.
  if (has_segments()) seek_to(recorded_span() - 30000);
  log_line(u"wake: near the live end");
}

struct TrayWindow {
  std::int32_t requests_seen{0};
  // 0 while no tray window is open. The close handler set in resident_hook puts it back to 0, so
  // the next request opens a new window instead of moving one that is gone.
  std::int32_t id{0};
  std::int32_t x{0}, y{0};
  std::int32_t note_requests_seen{0};
};
TrayWindow& tray_window() {
  static TrayWindow t;
  return t;
}

// The recorder's tray request opens the tray panel as a window of this process, or moves the
// one already open; the panel's height follows the recorder's state.
void resident_popups() {
  TrayWindow& t = tray_window();
  std::int32_t requests = native::tray_request_count();
  // Requests are noticed as a changed count, so several between two polls lead to one panel, at
  // the position read now.
  if (requests != t.requests_seen) {
    t.requests_seen = requests;
    t.x = native::tray_request_x();
    t.y = native::tray_request_y();
    load_settings();
    bump_status_tick();
    String code = ulra::untracked([] { return recorder_status_code(); });
    double height = code == u"paused" ? 336 : code == u"disabled" ? 304 : 368;
    if (t.id > 0) {
      place_panel_window(t.id, 280, height, t.x, t.y);
    } else if (ulra::windows_can_open()) {
      // The mark covers just this one open_window call and is taken off even when the call fails,
      // so that a later window does not pick it up.
      hook_next_popup(1);
      std::int32_t id = ulra::open_window(
          ulra::WindowSpec(u"tray", u"Glintrove Tray", 280, height, 280, 304, 1, u"tray"));
      hook_next_popup(0);
      if (id > 0) {
        t.id = id;
        place_panel_window(id, 280, height, t.x, t.y);
      }
    }
  }
  resident_note_requests();
}

void resident_poll() {
  ResidentState& s = resident_state();
  std::int32_t c = native::resident_counters();
  if (c != s.last_counters) {
    std::int32_t before = s.last_counters;
    // Stored before the handlers run, so the same change is not handled again. The upper 16 bits
    // tell of put-aways, the lower 16 of wakes: going from 0x00010002 to 0x00010003 is a wake
    // alone. When both have changed the put-away goes first, so the viewer ends awake.
    s.last_counters = c;
    if ((c >> 16) != (before >> 16)) resident_put_away();
    if ((c & 0xFFFF) != (before & 0xFFFF)) resident_wake();
  }
  resident_popups();
}

void resident_loop(ulra::View root) {
  resident_poll();
  view_after(root, 200, [root] { resident_loop(root); });
}

}  // namespace

std::int32_t tray_window_id() { return tray_window().id; }

void resident_hook(ulra::View root) {
  if (env_get("ROVEL_RESIDENT") != u"1") return;
  ResidentState& s = resident_state();
  // A hidden start's first show is that start's wake: the native side counts it from here.
  // It runs at once too: a map that came before this first tick would otherwise be lost.
  ulra::watch<std::int32_t>(
      root, [] { return ulra::app_shown().get(); },
      [](const std::int32_t& shown) {
        if (shown == 0 || !hidden_start_pending().untracked()) return;
        ulra::host().reveal_window();
        native::count_wake();
        log_line(u"wake after a hidden start");
      });
  // The opener and the close handler belong to the process, not to a root, so a root mounted later
  // does not register them again.
  if (!s.hook_done) {
    s.hook_done = true;
    ulra::set_window_opener(
        [](std::int32_t id, const String& what) { return window_role_root(id, what); },
        [](ulra::WindowTree&) {
          // The shift drops the colour's low byte and leaves 24 bits: 0x2A2B2CFF becomes 0x2A2B2C.
          set_window_background((ulra::untracked([] { return color_raised(); }) >> 8) & 0xFFFFFFu);
        });
    ulra::on_window_closed([](std::int32_t id) {
      if (id == tray_window().id) tray_window().id = 0;
    });
  }
  s.last_counters = native::resident_counters();
  // Posted by the post_wake hook: it polls at once instead of waiting up to 200 ms for the loop.
  ulra::on_message_note(u"rv.wake", [](const String&, const ulra::Bytes&) {
    resident_poll();
    return true;
  });
  resident_loop(root);
}

}  // namespace rovel
