#pragma once
// Undo and redo of the clip selection. The history does not watch the selection: every
// operation about to change it calls `clip_undo_snapshot` first, so a finished step is one
// entry and a drag that changes the selection on every move is still one.

#include "rovel/model/timeline_state.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rovel {

struct ClipSnapshot {
  double in_ms{0};
  double out_ms{0};
  std::int32_t scope{0};  // 0 whole screen, 1 one window, 2 a region
  std::optional<Rect> region;
  std::int32_t aspect{0};
  std::int64_t window_id{0};
  std::u16string window_label;
  std::u16string window_icon;

  // The selection now, read tracked from its eight signals.
  static ClipSnapshot current();
  bool equal(const ClipSnapshot& other) const;
};

// At most this many undo entries are kept.
inline constexpr std::size_t kClipUndoLimit = 100;

void clip_undo_snapshot();
// Outside clip mode both answer false so the key can go to other handlers; inside they
// consume it even with nothing to take back.
bool clip_undo();
bool clip_redo();
void apply_clip_snapshot(const ClipSnapshot& s);
bool can_undo_clip();
bool can_redo_clip();
// A fresh history with the current selection as its base.
void reset_clip_history();
void clear_clip_history();

const std::vector<ClipSnapshot>& clip_undo_stack();
const std::vector<ClipSnapshot>& clip_redo_stack();
// The selection as the history last recorded it; none before the first record and after a clear.
const std::optional<ClipSnapshot>& clip_last_snapshot();
ulra::Signal<std::int32_t>& clip_history_version();

}  // namespace rovel
