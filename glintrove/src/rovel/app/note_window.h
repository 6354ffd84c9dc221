#pragma once
// The note in its two hosts: the note process (the viewer started with "ROVEL_NOTE") and the
// resident viewer's note window. Both poll "note.json" every 100 ms, show the newest request's
// card at the work area's bottom-right corner without taking the focus, and close it on a
// timer that waits while the pointer rests on the note.
#include <cstdint>
#include <functional>

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

// What the note process does outside its view tree; the program entry and the tests fill it.
// Missing members fall back to the desktop calls (and `exit` to the host's).
struct NoteProcessHooks {
  std::function<void(double w, double h, bool cloaked)> place;
  std::function<void(double w, double h)> resize;
  std::function<void()> uncloak, hide;
  std::function<void(std::int32_t code)> exit;
  std::function<double()> now;
  std::function<bool()> pointer_over;
  // The clipboard the copy button filled: whether this process still serves it, and the
  // hand-over to a clipboard manager (true once the manager keeps a copy of its own).
  std::function<bool()> clipboard_held;
  std::function<bool()> hand_clipboard_over;
  std::function<bool(const String& path)> open_file;
};
NoteProcessHooks& note_process_hooks();

// With the copy still served and no clipboard manager to take it, the ended note process stays
// hidden until another program takes the clipboard, at most this long.
inline constexpr double kClipboardLingerMs = 10 * 60 * 1000;
inline constexpr double kClipboardCheckMs = 250;

void note_card_root(ulra::View root);
// Ends the note process: at once, or, while its copy is on the clipboard, once the copy is
// handed over or given up.
void end_note_process();
// The recorder's note message reached the note process: the poll runs at once.
void note_message_arrived();

void note_window_root(std::int32_t window, ulra::View root);
void note_window_close();
// The resident viewer's side: a new note message opens or updates its note window.
void resident_note_requests();

}  // namespace rovel
