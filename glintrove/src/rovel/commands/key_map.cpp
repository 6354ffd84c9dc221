/*
 * Turns a key press into a command of the main window and carries it out. A map gives the names
 * bound to a chord, CommandHandlers runs them in order until one accepts, and the guarded handlers
 * check the buffer, the library and the open sheets before they act. Actions also go into a
 * process-wide table, from which layers that take the focus fetch them at the press. The shell's
 * hooks are shared in the same way and read when a command runs, so they may be installed after
 * the commands are registered.
 */
#include "rovel/commands/key_map.h"

#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/controller.h"
#include "rovel/model/export_options.h"
#include "rovel/model/library_data.h"
#include "rovel/model/logs.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/region.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/timeline.h"
#include "rovel/model/windows_data.h"

namespace rovel {

using namespace keys;

// Left and Right, plain or with Shift, are absent here: main_key_map() binds them to frame and
// five-second steps, whose actions offer the move to the region first.
std::vector<KeyBinding> region_key_map() {
  std::vector<KeyBinding> m = {
      {kUp, u"rgn-up", 0},
      {kDown, u"rgn-down", 0},
      {kUp, u"rgn-up10", kShift},
      {kDown, u"rgn-down10", kShift},
      {kRight, u"rgn-wider", kAlt},
      {kLeft, u"rgn-narrower", kAlt},
      {kDown, u"rgn-taller", kAlt},
      {kUp, u"rgn-shorter", kAlt},
      {kRight, u"rgn-wider10", kAlt | kShift},
      {kLeft, u"rgn-narrower10", kAlt | kShift},
      {kDown, u"rgn-taller10", kAlt | kShift},
      {kUp, u"rgn-shorter10", kAlt | kShift},
      {kDelete, u"rgn-delete", 0},
      {kBackspace, u"rgn-delete", 0},
      {kTab, u"rgn-tab", 0},
      {kTab, u"rgn-tab", kShift},
      {chr(u'z'), u"clip-undo", kCtrl},
      {chr(u'y'), u"clip-redo", kCtrl},
      {chr(u'z'), u"clip-redo", kCtrl | kShift},
  };
  if (is_mac()) {
    m.push_back({chr(u'z'), u"clip-undo", kMeta});
    m.push_back({chr(u'y'), u"clip-redo", kMeta});
    m.push_back({chr(u'z'), u"clip-redo", kMeta | kShift});
  }
  return m;
}

std::vector<KeyBinding> main_key_map() {
  std::vector<KeyBinding> m = {
      {chr(u' '), u"play", 0},
      {chr(u'k'), u"play", 0},
      {chr(u'f'), u"full", 0},
      {kEscape, u"escape", 0},
      {kEnter, u"save", 0},
      {kEnter, u"save-copy", kShift},
      {kLeft, u"frame-back", 0},
      {kRight, u"frame-on", 0},
      {kLeft, u"back5", kShift},
      {kRight, u"on5", kShift},
      {chr(u'j'), u"back15", 0},
      {chr(u'l'), u"on15", 0},
      {chr(u','), u"frame-back", 0},
      {chr(u'.'), u"frame-on", 0},
      {kHome, u"home", 0},
      {kEnd, u"latest", 0},
      {kPageUp, u"page-back", 0},
      {kPageDown, u"page-on", 0},
      {chr(u'='), u"zoom-in", 0},
      {chr(u'='), u"zoom-in", kShift},
      {chr(u'+'), u"zoom-in", 0},
      {chr(u'+'), u"zoom-in", kShift},
      {chr(u'-'), u"zoom-out", 0},
      {chr(u'0'), u"pic-fit", 0},
      {chr(u'['), u"mark-back", 0},
      {chr(u']'), u"mark-on", 0},
      {chr(u'i'), u"clip-start", 0},
      {chr(u'o'), u"clip-end", 0},
      {chr(u'c'), u"clip", 0},
      {kCopy, u"copy-frame", kCtrl},
      {chr(u's'), u"save", kCtrl},
      {chr(u's'), u"save-copy", kCtrl | kShift},
      {chr(u','), u"settings", kCtrl},
      {chr(u'm'), u"mark", 0},
  };
  // The region's bindings come last, so a chord added to both lists would try the main command
  // first.
  for (auto& b : region_key_map()) m.push_back(std::move(b));
  return m;
}

std::vector<String> commands_for_key(const std::vector<KeyBinding>& map, std::int32_t key,
                                     std::int32_t mods) {
  std::vector<String> out;
  // Modifiers are compared whole, not as a subset: Ctrl+Shift+Z is key 1122 with mods 3, which
  // finds clip-redo and not clip-undo, bound with mods 2.
  for (const auto& b : map)
    if (b.key == key && b.mods == mods) out.push_back(b.command);
  return out;
}

void CommandHandlers::on_command(const String& name, CommandHandler handler) {
  for (auto& [n, h] : entries) {
    if (n == name) {
      h = std::move(handler);
      return;
    }
  }
  entries.emplace_back(name, std::move(handler));
}

bool CommandHandlers::run(const String& name) const {
  for (const auto& [n, h] : entries)
    if (n == name) return h && h();
  return false;
}

bool CommandHandlers::press(const std::vector<KeyBinding>& map, std::int32_t key,
                            std::int32_t mods) const {
  for (const auto& name : commands_for_key(map, key, mods))
    if (run(name)) return true;
  return false;
}

std::vector<std::pair<String, std::function<void()>>>& app_command_table() {
  static std::vector<std::pair<String, std::function<void()>>> t;
  return t;
}

namespace {

// One instance lives for the process, and set_shell_surfaces() assigns into it, so references
// taken earlier see the new hooks.
ShellSurfaces& surfaces() {
  static ShellSurfaces s;
  return s;
}
bool ask(const std::function<bool()>& f) { return f && f(); }
void run_hook(const std::function<void()>& f) {
  if (f) f();
}

const std::function<void()>* table_action(const String& name) {
  for (const auto& [n, a] : app_command_table())
    if (n == name) return &a;
  return nullptr;
}

// Without a buffer, or with the library in front, only these two run.
bool blocked() { return !has_segments() || ask(surfaces().library_open); }

// A sheet up is modal: of the app's commands only those it binds reach through it, so that
// keys never play, mark or clip the timeline it covers.
bool sheet_passes(const String& name) {
  // The first sheet found open decides alone, whatever else is open behind it. With the save sheet
  // up, play and settings are both refused.
  ShellSurfaces& s = surfaces();
  if (ask(s.consent_open) || !av1_notice_path().untracked().empty()) return name == u"escape";
  if (save_sheet_open().untracked())
    return name == u"escape" || name == u"save" || name == u"save-copy";
  if (ask(s.settings_open)) return name == u"escape" || name == u"settings";
  return true;
}

bool in_clip() { return clip_mode().untracked(); }

// A horizontal step offered to the region first; its own work runs only when nothing moved.
void region_or(double px, const std::function<void()>& otherwise) {
  if (region_mode().untracked()) clip_undo_snapshot();
  if (!nudge_region(px, 0)) otherwise();
}

}  // namespace

void set_shell_surfaces(ShellSurfaces s) { surfaces() = std::move(s); }

ulra::Signal<bool>& fullscreen_on() {
  static ulra::Signal<bool> s(false);
  return s;
}

void set_fullscreen(bool on) {
  // The signal keeps the hook's answer, not the wish, so a switch that did not happen is not
  // recorded as done. An absent hook counts as not full screen.
  bool now = surfaces().set_fullscreen ? surfaces().set_fullscreen(on) : false;
  fullscreen_on().set(now);
}

// The table holds the bare action, while the handler keeps its own copy behind the guard.
// Registering a name again replaces both.
void register_command(CommandHandlers& on, const String& name, std::function<void()> action) {
  bool found = false;
  for (auto& [n, a] : app_command_table()) {
    if (n == name) {
      a = action;
      found = true;
    }
  }
  if (!found) app_command_table().emplace_back(name, action);
  on.on_command(name, [name, action] {
    // Being exempt here is not enough: settings gets past this check without a buffer, yet
    // sheet_passes() still refuses it while the save sheet is up. Once the action has run, the key
    // counts as taken even if nothing changed.
    if (blocked() && name != u"escape" && name != u"settings") return false;
    if (!sheet_passes(name)) return false;
    action();
    return true;
  });
}

void bind_app_commands(CommandHandlers& on, const std::vector<String>& names) {
  for (const auto& name : names) {
    on.on_command(name, [name] {
      // Looked up at each press, because the table may have grown and moved its entries, or the
      // action been replaced, since the binding. The guard of register_command() is not applied on
      // this path.
      const std::function<void()>* a = table_action(name);
      if (!a || !*a) return false;
      (*a)();
      return true;
    });
  }
}

void settings_command() {
  ShellSurfaces& s = surfaces();
  if (ask(s.consent_open)) return;
  if (save_sheet_open().untracked() || ask(s.library_preview_open)) return;
  // The order matters: settings are loaded and a pending delete-all question is dropped before the
  // toggle, so that a sheet being opened does not start on the old question. The same calls run
  // when the toggle closes it.
  run_hook(s.load_settings);
  if (s.set_settings_subpage) s.set_settings_subpage(0);
  run_hook(s.toggle_settings);
}

void play_command() {
  bool on = playing().untracked() != 0;
  // Outside clip mode this is a plain toggle. In clip mode a start goes through play_selection(),
  // while a stop is the same in both.
  if (!in_clip()) {
    set_playing(!on);
  } else if (on) {
    set_playing(false);
  } else {
    play_selection();
  }
}

// In clip mode the first press opens the sheet and the next, with the sheet open, starts the
// export. Otherwise nothing happens.
void save_command() {
  if (save_sheet_open().untracked()) {
    export_selection(0);
  } else if (in_clip()) {
    open_save_panel();
  }
}

void save_copy_command() {
  if (save_sheet_open().untracked()) {
    export_selection(1);
  } else if (in_clip()) {
    // A cropped export goes through the sheet, which is opened and started at once; an uncropped
    // one goes to save_as_is() without the sheet being opened here.
    if (export_is_cropped()) {
      open_save_panel();
      export_selection(1);
    } else {
      save_as_is(1);
    }
  }
}

// Handles one layer per press: each branch returns, so the order of the checks is the order of
// closing. A new layer belongs above whatever it covers.
void escape_command() {
  ShellSurfaces& s = surfaces();
  if (ask(s.window_picker_open)) {
    run_hook(s.close_window_picker);
    overlay_menu_open().set(false);
    return;
  }
  if (overlay_menu().untracked()) {
    close_overlay_menu();
    return;
  }
  if (ask(s.library_clip_menu_open)) {
    run_hook(s.clear_library_clip_menu);
    return;
  }
  // The notice lies over the library: it goes first, not the page under it.
  if (!av1_notice_path().untracked().empty()) {
    av1_notice_path().set(String{});
    return;
  }
  if (ask(s.consent_open)) {
    if (ask(s.consent_for_review)) {
      run_hook(s.close_consent);
    } else {
      run_hook(s.close_window);
    }
    return;
  }
  if (ask(s.library_preview_open)) {
    if (fullscreen_on().untracked()) {
      set_fullscreen(false);
    } else {
      run_hook(s.release_library_player);
    }
    return;
  }
  if (save_sheet_open().untracked()) {
    if (save_running()) {
      cancel_save();
    } else {
      save_sheet_open().set(false);
    }
    return;
  }
  if (ask(s.settings_open)) {
    // Read before the reset, which turns 1 into 0. With a delete-all question pending, page is 1:
    // this press drops the question and leaves the sheet up, and the next one reads 0 and closes
    // it.
    std::int32_t page = s.settings_subpage ? s.settings_subpage() : 0;
    if (s.set_settings_subpage) s.set_settings_subpage(0);
    if (page != 1) run_hook(s.toggle_settings);
    return;
  }
  if (ask(s.library_open)) {
    if (ask(s.library_marked)) {
      run_hook(s.clear_library_mark);
    } else {
      run_hook(s.close_library);
    }
    return;
  }
  // With no layer open, the first state that applies is undone and the rest wait for later
  // presses. In full screen and clip mode without a custom region, this press leaves full screen
  // and clip mode stays on.
  if (in_clip() && custom_region().untracked()) {
    clear_region();
  } else if (fullscreen_on().untracked()) {
    set_fullscreen(false);
  } else if (export_window_id().untracked() != 0) {
    pick_export_window(std::nullopt);
  } else if (in_clip()) {
    clip_mode().set(false);
  } else {
    save_notice_text().set(String{});
  }
}

void main_commands(CommandHandlers& on) {
  ShellSurfaces& s = surfaces();
  register_command(on, u"settings", [] { settings_command(); });
  register_command(on, u"play", [] { play_command(); });
  register_command(on, u"full", [] { set_fullscreen(!fullscreen_on().untracked()); });
  register_command(on, u"save", [] { save_command(); });
  register_command(on, u"save-copy", [] { save_copy_command(); });
  register_command(on, u"escape", [] { escape_command(); });
  register_command(on, u"back5", [] { region_or(-10, [] { scrub_to(playhead_ms() - 5000); }); });
  register_command(on, u"on5", [] { region_or(10, [] { scrub_to(playhead_ms() + 5000); }); });
  register_command(on, u"back1", [] { region_or(-10, [] { scrub_to(playhead_ms() - 1000); }); });
  register_command(on, u"on1", [] { region_or(10, [] { scrub_to(playhead_ms() + 1000); }); });
  register_command(on, u"back15", [&s] {
    if (s.app_filter_step) s.app_filter_step(-15000);
  });
  register_command(on, u"on15", [&s] {
    if (s.app_filter_step) s.app_filter_step(15000);
  });
  register_command(on, u"frame-back", [] { region_or(-1, [] { step_frame(-1); }); });
  register_command(on, u"frame-on", [] { region_or(1, [] { step_frame(1); }); });
  // In clip mode Home and End go to the clip's own edges instead of to 0 and the latest point.
  register_command(on, u"home", [] { scrub_to(in_clip() ? clip_in().untracked() : 0); });
  register_command(on, u"latest", [] {
    if (in_clip()) {
      scrub_to(clip_out().untracked());
    } else {
      jump_to_latest();
    }
  });
  register_command(on, u"zoom-in", [] { zoom_about_playhead(2); });
  register_command(on, u"zoom-out", [] { zoom_about_playhead(0.5); });
  register_command(on, u"pic-fit", [&s] { run_hook(s.pic_zoom_fit); });
  register_command(on, u"mark-back", [] {
    if (auto t = marker_jump(-1)) scrub_to(*t);
  });
  register_command(on, u"mark-on", [] {
    if (auto t = marker_jump(1)) scrub_to(*t);
  });
  register_command(on, u"clip-start", [] {
    clip_undo_snapshot();
    set_clip_in(playhead_ms());
  });
  register_command(on, u"clip-end", [] {
    clip_undo_snapshot();
    set_clip_out(playhead_ms());
  });
  register_command(on, u"clip", [] {
    if (in_clip()) {
      clip_mode().set(false);
    } else {
      enter_clip_mode();
    }
  });
  register_command(on, u"mark", [] { toggle_marker(playhead_ms()); });
  register_command(on, u"copy-frame", [] { copy_frame_at(playhead_ms(), true); });
}

void bind_region_keys(CommandHandlers& on) {
  struct Entry {
    const char16_t* name;
    std::function<bool()> action;
  };
  const Entry entries[] = {
      {u"rgn-up", [] { return nudge_region(0, -1); }},
      {u"rgn-down", [] { return nudge_region(0, 1); }},
      {u"rgn-wider", [] { return resize_region(1, 0); }},
      {u"rgn-narrower", [] { return resize_region(-1, 0); }},
      {u"rgn-taller", [] { return resize_region(0, 1); }},
      {u"rgn-shorter", [] { return resize_region(0, -1); }},
      {u"rgn-up10", [] { return nudge_region(0, -10); }},
      {u"rgn-down10", [] { return nudge_region(0, 10); }},
      {u"rgn-wider10", [] { return resize_region(10, 0); }},
      {u"rgn-narrower10", [] { return resize_region(-10, 0); }},
      {u"rgn-taller10", [] { return resize_region(0, 10); }},
      {u"rgn-shorter10", [] { return resize_region(0, -10); }},
      {u"rgn-delete", [] { return delete_region(); }},
      {u"clip-undo", [] { return clip_undo(); }},
      {u"clip-redo", [] { return clip_redo(); }},
      {u"rgn-tab",
       [] {
         // Answers false after ending region mode, so that Tab is not used up here and can go on.
         end_region_mode();
         return false;
       }},
  };
  for (const auto& e : entries) {
    // The entry table ends with this call, so each handler keeps its own copy of the action and
    // the name.
    auto action = e.action;
    on.on_command(e.name, [action, name = String(e.name)] {
      // No sheet's list holds a region command, so an open sheet refuses them all. Unlike in
      // register_command(), no name is exempt from the buffer check.
      if (blocked() || !sheet_passes(name)) return false;
      clip_undo_snapshot();
      return action();
    });
  }
}

String command_shortcut_label(const String& command) {
  // These labels are written by hand and not derived from main_key_map(), so a changed chord must
  // be changed here too. A command with several chords shows one: play is also bound to K but
  // reads Space.
  static const std::pair<const char16_t*, const char16_t*> table[] = {
      {u"play", u"Space"},  {u"full", u"F"},          {u"back15", u"J"},     {u"on15", u"L"},
      {u"clip", u"C"},      {u"mark", u"M"},          {u"escape", u"Esc"},   {u"undo", u"Ctrl+Z"},
      {u"redo", u"Ctrl+Y"}, {u"clip-before", u"["},   {u"clip-after", u"]"}, {u"pic-fit", u"0"},
      {u"save", u"Enter"},  {u"settings", u"Ctrl+,"},
  };
  for (const auto& [name, label] : table)
    if (command == name) return label;
  return String{};
}

}  // namespace rovel
