#pragma once
// What the note shows: the request the recorder writes to "note.json" (or hands over in the
// environment when it starts the note process), read again only when the file's time or size
// moved, and the state both note hosts share.
#include <cstdint>
#include <optional>

#include "rovel/common/app_shell.h"
#include "signals/signal.h"

namespace rovel {

struct NoteRequest {
  std::int32_t id{-1};
  String mode, path, text;
  bool warn{false};

  friend bool operator==(const NoteRequest&, const NoteRequest&) = default;
  // A saving request: the recorder is still writing the clip.
  bool saving() const { return mode == u"saved" && path.empty(); }
  // 140 for a saved clip with its path, 52 for everything else.
  double height() const;
  // None when the file is missing, empty or not a JSON object.
  static std::optional<NoteRequest> from_file(const String& path);
  static std::optional<NoteRequest> from_text(const String& text);
};

inline constexpr double kNoteWidth = 360;
inline constexpr double kNoteShortHeight = 52;
inline constexpr double kNoteTallHeight = 140;

// The request in "note.json" of the data folder; parsed again only after its last-write time or
// size changed.
std::optional<NoteRequest> note_request();
// Forgets the cached reading (tests).
void reset_note_request_cache();
// How many times "note.json" was parsed (tests of the cache).
std::int32_t note_request_parses();

// "ROVEL_NOTE" (empty when unset) and the start-up height it gives.
String note_card_mode();
double note_card_height();

// The request the note shows; writing an equal request changes nothing.
ulra::Signal<std::optional<NoteRequest>>& current_note_request();
// The clip the note's copy button put on the clipboard.
ulra::Signal<String>& copied_clip_path();
// The clip whose folder the note's "show in folder" could not open.
ulra::Signal<String>& unopened_folder_path();
// The resident viewer's open note window (0 when none) and the request the user last closed.
std::int32_t& note_window_id();
std::int32_t& dismissed_note_id();

// How long a shown request stays: none for a saving request, 8000 ms for a saved clip, 7000 ms
// for a warning, else 4000 ms.
std::optional<double> note_close_delay(const NoteRequest& r);
inline constexpr double kNoteCopiedCloseMs = 4000;
inline constexpr double kNoteHoverRetryMs = 2000;
inline constexpr double kNoteSavingGiveUpMs = 30000;
inline constexpr double kNotePollMs = 100;

// Whether the poll takes the file's request over the current one: a larger id, or the same id
// with another path. A request with an empty mode never replaces anything.
enum class NoteTake { none, grow, replace };
NoteTake note_take(const std::optional<NoteRequest>& current,
                   const std::optional<NoteRequest>& file);

}  // namespace rovel
