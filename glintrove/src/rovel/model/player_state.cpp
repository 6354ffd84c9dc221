/*
 * Holds the player's signals and passes its actions on. Playing, scrubbing, seeking and toasts go
 * to an installed hook if there is one, and otherwise to the built-in function. The hooks are
 * replaced as a whole set, and a member left empty falls back by itself.
 */
#include "rovel/model/player_state.h"

#include <algorithm>

#include "rovel/model/controller.h"
#include "rovel/model/overlay_state.h"
#include "rovel/model/timeline.h"
#include "rovel/store/data_folder.h"

namespace rovel {

ulra::Signal<PlayAnchor>& play_anchor() {
  static ulra::Signal<PlayAnchor> s(PlayAnchor{});
  return s;
}
ulra::Signal<std::int32_t>& playing() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
// test_speed is asked once, at the first call; later changes come through the signal.
ulra::Signal<double>& playback_speed() {
  // A test run may start at another speed.
  static ulra::Signal<double> s(test_speed());
  return s;
}
ulra::Signal<std::vector<std::string>>& unreadable_segments() {
  static ulra::Signal<std::vector<std::string>> s{std::vector<std::string>{}};
  return s;
}
ulra::Signal<bool>& picture_unreadable() {
  static ulra::Signal<bool> s{false};
  return s;
}
// The flag follows the latest call, while the list changes only when this path's state does. A
// path found unreadable again is therefore not logged again until it has been readable in between.
void note_segment_read(const std::string& path, bool readable) {
  picture_unreadable().set(!readable);
  // Edited as a copy and published at the end, so followers see one finished change.
  std::vector<std::string> list = unreadable_segments().untracked();
  auto at = std::find(list.begin(), list.end(), path);
  // A segment still being written may read later; one that reads is taken off the list.
  if (readable == (at == list.end())) return;
  if (readable) {
    list.erase(at);
  } else {
    list.push_back(path);
    // The log masks a long path whole: the file's own name is said as a word of its own.
    note_unreadable(from_utf8(path), path.substr(path.rfind('/') + 1) +
                                         " has no picture track that can be read; playing "
                                         "passes over it");
  }
  unreadable_segments().set(std::move(list));
}

ulra::Signal<double>& picture_aspect() {
  static ulra::Signal<double> s(16.0 / 9.0);
  return s;
}

namespace {
// Held without ownership: nothing here deletes it, and it is null until set.
NativePlayer* the_player = nullptr;
PlayerHooks& hooks() {
  static PlayerHooks h;
  return h;
}
std::u16string toast_text, toast_icon;
}  // namespace

NativePlayer* main_player() { return the_player; }
void set_main_player(NativePlayer* player) { the_player = player; }
void set_player_hooks(PlayerHooks h) { hooks() = std::move(h); }

void set_playing(bool play) {
  if (!hooks().play_or_pause) {
    set_main_playing(play);
    return;
  }
  // The signal is written before the hook runs, so a hook that reads it sees the new state.
  // Without a hook, set_main_playing is left to do the whole change.
  playing().set(play ? 1 : 0);
  hooks().play_or_pause(play);
}
void scrub_to(double t) {
  if (hooks().scrub_to) {
    hooks().scrub_to(t);
  } else {
    scrub_to_time(t);
  }
}
void seek_to(double t) {
  if (hooks().seek_to) {
    hooks().seek_to(t);
  } else {
    seek_player(t, false);
  }
}
void show_toast(const std::u16string& text, const std::u16string& icon) {
  // Remembered before showing, whichever way the toast goes, and kept after it has gone.
  toast_text = text;
  toast_icon = icon;
  if (hooks().show_toast) {
    hooks().show_toast(text, icon);
  } else {
    show_overlay_toast(text, icon);
  }
}
void clear_windows_log() {
  // This action has no fallback: without a hook nothing happens.
  if (hooks().clear_windows_log) hooks().clear_windows_log();
}
const std::u16string& last_toast_text() { return toast_text; }
const std::u16string& last_toast_icon() { return toast_icon; }

}  // namespace rovel
