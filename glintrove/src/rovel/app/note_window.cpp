/*
 * Runs the note card in two hosts, a process of its own with its state in process() and a window
 * of the resident viewer with its state in resident(), which share the request signal, the hooks
 * and the card content. In both, a poll re-reads the request, note_take decides whether it changes
 * what is shown, and the changed signal rebuilds the card. Closing rests on generation counters:
 * scheduling a close raises the counter, and a timer that wakes with an older number does nothing.
 * The process needs its root set first, since after() drops callbacks without a live one.
 */
#include "rovel/app/note_window.h"

#include <memory>
#include <optional>

#include "app/windows.h"
#include "hostapi/host.h"
#include "native/files/files.h"
#include "native/window/window_glue.h"
#include "rovel/common/desktop.h"
#include "rovel/common/reveal.h"
#include "rovel/model/app_state.h"
#include "rovel/model/library_data.h"
#include "rovel/model/note_request.h"
#include "rovel/model/save_flow.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/store/data_folder.h"
#include "rovel/store/native_calls.h"
#include "rovel/store/settings.h"
#include "rovel/views/note_card.h"
#include "view/binding.h"
#include "view/builders.h"

namespace rovel {

NoteProcessHooks& note_process_hooks() {
  static NoteProcessHooks hooks;
  return hooks;
}

namespace {

constexpr double kPlaceDelayMs = 1;
constexpr double kUncloakMs = 60;
constexpr double kWarmHideMs = 2500;

NoteProcessHooks& hooks() { return note_process_hooks(); }

double now_ms() {
  auto& f = hooks().now;
  return f ? f() : native::boot_clock_ms();
}

// The path comes from "note.json": only a file of this machine is handed to the opener, never a
// link or anything it would run.
bool open_with_default(const String& path) {
  // The empty test comes first because path[0] is read next. A link such as "https:..." or a
  // relative path fails on its first character, and a size below 0 refuses the path as well.
  if (path.empty() || path[0] != u'/' || native::file_size(to_utf8(path)) < 0) return false;
  auto& f = hooks().open_file;
  return f ? f(path) : native::shell_open(to_utf8(path));
}

// Rebuilds the content whenever the request changes; an equal request keeps it.
void request_content(ulra::View parent, std::function<NoteActions()> actions) {
  // The key is a change counter, not the request's id, so a change of any compared field rebuilds
  // the card. Requests A, A, B, A give the keys 1, 1, 2, 3.
  auto seen = std::make_shared<std::pair<std::optional<NoteRequest>, std::int32_t>>();
  ulra::pick_keyed(
      parent,
      [seen] {
        std::optional<NoteRequest> r = current_note_request().get();
        if (r != seen->first) *seen = {r, seen->second + 1};
        return seen->second;
      },
      [actions](ulra::View content, std::int32_t) {
        ulra::set_grow(content, 1.0);
        ulra::set_fills_across(content, true);
        // The window's own clear colour was chosen before the appearance was read.
        ulra::set_ground(content, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
        std::optional<NoteRequest> r = current_note_request().untracked();
        if (r) note_cards(content, *r, actions());
      });
}

void copy_clip(const String& path) {
  // Setting the copied path is what shortens the note's life: both roots watch it and schedule the
  // close after a copy.
  if (copy_file_to_clipboard(path) == 1) copied_clip_path().set(path);
}

// ---- The note process ----

struct NoteProcess {
  std::optional<ulra::View> root;
  // Below 0 until a card was shown, which keeps the saving time limit from running before that.
  double shown_at{-1};
  std::int32_t generation{0};
  // Set while the process is ending or lingering for the clipboard; show_request clears it, so a
  // new note brings a lingering process back.
  bool ending{false};
  double linger_from{0};
};
NoteProcess& process() {
  static NoteProcess p;
  return p;
}

void place_card(double w, double h, bool cloaked) {
  auto& f = hooks().place;
  if (f) {
    f(w, h, cloaked);
  } else {
    style_note_card(w, h, cloaked);
  }
}

void resize_card(double w, double h) {
  if (auto& f = hooks().resize) {
    f(w, h);
    return;
  }
  // The card's sizes are logical while the desktop hook takes pixels, hence the scale, 1.0 when
  // nobody supplies one. Without a resize hook the window keeps its size.
  DesktopHooks& d = desktop_hooks();
  double scale = d.scale ? d.scale(0) : 1.0;
  if (d.resize)
    d.resize(0, native::logical_to_pixels(w, scale), native::logical_to_pixels(h, scale));
}

void uncloak_card() {
  auto& f = hooks().uncloak;
  f ? f() : uncloak_main_window();
}

void hide_card() {
  auto& f = hooks().hide;
  f ? f() : hide_main_window();
}

void exit_process(std::int32_t code) {
  auto& f = hooks().exit;
  f ? f(code) : ulra::host().exit(code);
}

// Whether the pointer lies anywhere on the note. A node's hover names only the innermost
// node that takes hover, which over the card's words or buttons is never the root.
bool pointer_on(ulra::View root) {
  return ulra::untracked([&] { return root.pointer_over(); });
}

// The desktop's own pointer inside the window: the tree knows the pointer only from the moves
// it was told of, and a pointer that rests where the note appears tells it none.
bool pointer_in_window(std::int32_t window) {
  auto& f = desktop_hooks().pointer_inside;
  return f && f(window);
}

bool pointer_over_card() {
  auto& f = hooks().pointer_over;
  if (f) return f();
  std::optional<ulra::View>& root = process().root;
  // Either source is enough: the tree's own hover, or the desktop's answer for window 0, the main
  // window.
  return (root && ulra::node_alive(*root) && pointer_on(*root)) || pointer_in_window(0);
}

void after(double ms, std::function<void()> fn) {
  std::optional<ulra::View>& root = process().root;
  // Without a live root the callback is dropped, not kept for later, so a chain that re-arms
  // itself here ends with the view.
  if (root && ulra::node_alive(*root)) view_after(*root, ms, std::move(fn));
}

void close_check(std::int32_t generation) {
  if (process().generation != generation) return;
  if (pointer_over_card()) {
    // The retry carries the same generation, so a later schedule_close or a folder click cancels
    // the hover wait too.
    after(kNoteHoverRetryMs, [generation] { close_check(generation); });
    return;
  }
  end_note_process();
}

void schedule_close(double delay) {
  // Each call replaces the close before it: with the counter at 4, two calls make timers 5 and 6,
  // and timer 5 finds 6 and returns.
  std::int32_t generation = ++process().generation;
  after(delay, [generation] { close_check(generation); });
}

void show_request(const NoteRequest& r) {
  NoteProcess& p = process();
  p.ending = false;
  unopened_folder_path().set(String{});
  // Placed cloaked and uncloaked kUncloakMs later, so the card is not seen before it has its size
  // and place.
  place_card(kNoteWidth, r.height(), true);
  after(kUncloakMs, [] { uncloak_card(); });
  p.shown_at = now_ms();
  if (std::optional<double> delay = note_close_delay(r)) {
    schedule_close(*delay);
  } else {
    // A request without a close delay still raises the counter, or the timer of the note it
    // replaced would close it.
    ++p.generation;
  }
}

void process_poll_once() {
  std::optional<NoteRequest> file = note_request();
  std::optional<NoteRequest> current = current_note_request().untracked();
  // The grow and replace cases dereference the file's request, so note_take must answer none when
  // nothing was read.
  switch (note_take(current, file)) {
    case NoteTake::grow:
      current_note_request().set(file);
      // A growing note is resized where it stands, without cloaking, and keeps shown_at, so the
      // saving time limit still counts from its first showing.
      resize_card(kNoteWidth, file->height());
      schedule_close(8000);
      break;
    case NoteTake::replace:
      current_note_request().set(file);
      show_request(*file);
      break;
    case NoteTake::none:
      break;
  }
  // Read again because the switch may have just replaced it; a note that is no longer saving must
  // not be ended by the limit below.
  current = current_note_request().untracked();
  NoteProcess& p = process();
  if (current && current->saving() && p.shown_at >= 0 &&
      now_ms() - p.shown_at > kNoteSavingGiveUpMs && !p.ending)
    end_note_process();
}

void process_poll() {
  // Re-arming lives here and not in process_poll_once, so a recorder message can run an extra pass
  // without starting a second chain of polls.
  process_poll_once();
  after(kNotePollMs, process_poll);
}

void linger_check() {
  NoteProcess& p = process();
  // A note shown during the linger cleared the flag, and the process must then live on.
  if (!p.ending) return;
  auto& held = hooks().clipboard_held;
  if (!held || !held() || now_ms() - p.linger_from >= kClipboardLingerMs) {
    exit_process(0);
    return;
  }
  after(kClipboardCheckMs, linger_check);
}

NoteActions process_actions() {
  NoteActions a;
  a.play = [](const String& path) {
    (void)open_with_default(path);
    end_note_process();
  };
  a.copy = copy_clip;
  // The note waits for the opener's answer: one that fails keeps the note up, saying so, until
  // the user closes it.
  a.folder = [](const String& path) {
    // Cancels the pending close, so the card is still there to report a failed opening.
    ++process().generation;
    reveal_in_folder(
        path, [path] { unopened_folder_path().set(path); },
        [path] {
          std::optional<NoteRequest> r = current_note_request().untracked();
          // The answer may come after another request took the card; that newer note must not be
          // closed by it.
          if (r && r->path == path) end_note_process();
        });
  };
  a.close = [] { end_note_process(); };
  return a;
}

}  // namespace

void end_note_process() {
  NoteProcess& p = process();
  if (p.ending) return;
  p.ending = true;
  // Cancels waiting close checks. A missing clipboard_held hook below counts as no copy, so the
  // process exits at once.
  ++p.generation;
  auto& held = hooks().clipboard_held;
  if (!held || !held()) {
    exit_process(0);
    return;
  }
  // On X11 the copy lives only as long as its owner: a clipboard manager may keep it;
  // without one the process stays, hidden, until the clipboard changes hands.
  hide_card();
  auto& hand_over = hooks().hand_clipboard_over;
  if (hand_over && hand_over()) {
    log_line(u"note: the clipboard manager keeps the copy");
    exit_process(0);
    return;
  }
  log_line(u"note: no clipboard manager; serving the copy until the clipboard changes hands");
  p.linger_from = now_ms();
  after(kClipboardCheckMs, linger_check);
}

void note_message_arrived() {
  // Before the root is mounted there is nothing to update, and mounting polls the file itself.
  if (process().root) process_poll_once();
}

void note_card_root(ulra::View root) {
  NoteProcess& p = process();
  // Starts from fresh state; the root must be stored before the timers and the poll below, which
  // all go through after().
  p = NoteProcess{};
  p.root = root;
  // Followed from the start, so the first close check already knows where the pointer is.
  (void)pointer_on(root);
  load_viewer_prefs();
  watch_viewer_prefs(root);
  theme_fade_setup(root);
  load_settings();
  ulra::set_ground(root, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
  // Until its picture is drawn the window shows the card's colour.
  ulra::watch<std::uint32_t>(
      root, [] { return color_raised(); },
      [](const std::uint32_t& rgba) { set_window_background((rgba >> 8) & 0xFFFFFFu); }, true);
  // The clip's picture is asked again until it is made; this process has no main view to
  // time that.
  if (!library_hooks().later)
    library_hooks().later = [](std::function<void()> fn, double ms) { after(ms, std::move(fn)); };

  std::optional<NoteRequest> standing = note_request();
  NoteRequest first;
  bool warm = note_card_mode() == u"warm";
  if (warm) {
    // The first request takes over the id of the one already in the file, so note_take compares
    // from there. A warm start leaves the mode empty, which here means that there is no note to
    // show.
    first.id = standing ? standing->id : -1;
  } else {
    first.id = standing ? standing->id : 0;
    first.mode = note_card_mode();
    first.path = env_get("ROVEL_NOTE_PATH");
    first.text = env_get("ROVEL_NOTE_TEXT");
    first.warn = env_get("ROVEL_NOTE_WARN") == u"1";
  }
  current_note_request().set(first);
  if (first.mode.empty()) {
    // With no note to show the window is placed but stays cloaked, then is hidden after
    // kWarmHideMs unless a request with a mode has arrived by then.
    after(kPlaceDelayMs, [] { place_card(kNoteWidth, kNoteShortHeight, true); });
    after(kWarmHideMs, [] {
      std::optional<NoteRequest> r = current_note_request().untracked();
      if (!r || r->mode.empty()) hide_card();
    });
  } else {
    after(kPlaceDelayMs, [first] { show_request(first); });
  }
  process_poll();
  ulra::watch<String>(
      root, [] { return copied_clip_path().get(); },
      [](const String& path) {
        if (!path.empty()) schedule_close(kNoteCopiedCloseMs);
      },
      false);
  request_content(root, process_actions);
}

// ---- The resident viewer's note window ----

namespace {

// Lives as long as the viewer and is not reset for a new window, so generations keep rising from
// one window to the next.
struct ResidentNote {
  double shown_at{-1};
  std::int32_t generation{0};
  std::int32_t messages_seen{0};
  bool listening{false};
};
ResidentNote& resident() {
  static ResidentNote r;
  return r;
}

void window_close_check(std::int32_t window, std::int32_t generation,
                        std::optional<ulra::View> root) {
  ResidentNote& n = resident();
  // A timer may outlast its window, so the window's id is checked along with the generation.
  if (n.generation != generation || note_window_id() != window) return;
  bool over = hooks().pointer_over ? hooks().pointer_over()
                                   : (root && ulra::node_alive(*root) && pointer_on(*root)) ||
                                         pointer_in_window(window);
  if (over) {
    if (root && ulra::node_alive(*root))
      view_after(*root, kNoteHoverRetryMs,
                 [window, generation, root] { window_close_check(window, generation, root); });
    return;
  }
  note_window_close();
}

void window_schedule_close(std::int32_t window, ulra::View root, double delay) {
  std::int32_t generation = ++resident().generation;
  view_after(root, delay,
             [window, generation, root] { window_close_check(window, generation, root); });
}

void window_apply(std::int32_t window, ulra::View root, const NoteRequest& r) {
  unopened_folder_path().set(String{});
  style_note_window(window, kNoteWidth, r.height());
  // Runs on each changed request, so here a growing note restarts the saving time limit, unlike in
  // the note process.
  resident().shown_at = now_ms();
  if (std::optional<double> delay = note_close_delay(r)) {
    window_schedule_close(window, root, *delay);
  } else {
    ++resident().generation;
  }
}

void window_poll(std::int32_t window, ulra::View root) {
  // Ends the chain once the window is gone or another one has become the note.
  if (note_window_id() != window || !ulra::node_alive(root)) return;
  std::optional<NoteRequest> file = note_request();
  std::optional<NoteRequest> current = current_note_request().untracked();
  // Grow and replace need no separate handling: setting the signal runs the watch in
  // note_window_root, which sizes the window and its timer.
  if (current && note_take(current, file) != NoteTake::none) current_note_request().set(file);
  current = current_note_request().untracked();
  if (current && current->saving() && resident().shown_at >= 0 &&
      now_ms() - resident().shown_at > kNoteSavingGiveUpMs) {
    note_window_close();
    return;
  }
  view_after(root, kNotePollMs, [window, root] { window_poll(window, root); });
}

NoteActions window_actions() {
  NoteActions a;
  a.play = [](const String& path) {
    (void)open_with_default(path);
    note_window_close();
  };
  a.copy = copy_clip;
  a.folder = [](const String& path) {
    ++resident().generation;
    reveal_in_folder(
        path, [path] { unopened_folder_path().set(path); },
        [path] {
          std::optional<NoteRequest> r = current_note_request().untracked();
          // The window may be closed before the answer comes; closing again would overwrite the
          // dismissed id for nothing.
          if (note_window_id() > 0 && r && r->path == path) note_window_close();
        });
  };
  a.close = note_window_close;
  return a;
}

}  // namespace

void note_window_close() {
  std::optional<NoteRequest> current = current_note_request().untracked();
  // Remembered so that a further message for the same request does not reopen it: after note 7 is
  // closed, a message with id 7 opens no window, one with id 8 does.
  if (current) dismissed_note_id() = current->id;
  std::int32_t window = note_window_id();
  ++resident().generation;
  // The window id is not cleared here; the listener set in resident_note_requests does that when
  // the window has closed.
  if (window > 0) ulra::close_window(window);
}

void note_window_root(std::int32_t window, ulra::View root) {
  (void)pointer_on(root);
  ulra::set_ground(root, ulra::Live<std::uint32_t>::by([] { return color_raised(); }));
  ulra::watch<std::optional<NoteRequest>>(
      root, [] { return current_note_request().get(); },
      [window, root](const std::optional<NoteRequest>& r) {
        if (r) window_apply(window, root, *r);
      },
      true);
  ulra::watch<String>(
      root, [] { return copied_clip_path().get(); },
      [window, root](const String& path) {
        if (!path.empty() && note_window_id() == window)
          window_schedule_close(window, root, kNoteCopiedCloseMs);
      },
      false);
  window_poll(window, root);
  request_content(root, window_actions);
}

void resident_note_requests() {
  ResidentNote& n = resident();
  if (!n.listening) {
    n.listening = true;
    // Starts from the present count, so messages that came before the first call are not acted on.
    n.messages_seen = native::note_request_count();
    ulra::on_window_closed([](std::int32_t id) {
      if (id == note_window_id()) note_window_id() = 0;
    });
  }
  std::int32_t messages = native::note_request_count();
  if (messages == n.messages_seen) return;
  // Stored before the checks below, so each new count is handled once even when its request is
  // skipped.
  n.messages_seen = messages;
  std::optional<NoteRequest> r = note_request();
  if (!r || r->mode.empty()) return;
  if (note_window_id() == 0 && r->id == dismissed_note_id()) return;
  load_settings();
  // Set before the window opens, so its root finds the request to size and fill itself with.
  current_note_request().set(r);
  double h = r->height();
  if (note_window_id() == 0 && ulra::windows_can_open()) {
    hook_next_popup(2);
    std::int32_t id = ulra::open_window(ulra::WindowSpec(u"note", u"Glintrove Note", kNoteWidth, h,
                                                         kNoteWidth, kNoteShortHeight, 1, u"note"));
    hook_next_popup(0);
    // A failed opening leaves the id at 0, and the next message tries again.
    if (id > 0) note_window_id() = id;
  }
  if (note_window_id() > 0) style_note_window(note_window_id(), kNoteWidth, h);
}

}  // namespace rovel
