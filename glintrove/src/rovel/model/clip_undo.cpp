/*
 * Keeps the clip selection's history as two stacks plus `last`, the state most recently recorded.
 * A snapshot compares the live signals with `last` and files the old state when they differ. Undo
 * and redo take such a snapshot first, then move one entry across and write it back to the
 * signals. The stacks are plain data, so a version signal tells tracked readers that they changed.
 */
#include "rovel/model/clip_undo.h"

#include "rovel/model/windows_data.h"
#include "signals/graph.h"

#include <utility>

namespace rovel {

namespace {

struct History {
  std::vector<ClipSnapshot> undo;
  std::vector<ClipSnapshot> redo;
  std::optional<ClipSnapshot> last;
};

History& history() {
  static History h;
  return h;
}

ClipSnapshot current_untracked() {
  // Untracked, so that recording a step inside a binding does not tie that binding to the
  // selection's signals.
  return ulra::untracked([] { return ClipSnapshot::current(); });
}

void bump_version() { clip_history_version().set(clip_history_version().untracked() + 1); }

}  // namespace

ClipSnapshot ClipSnapshot::current() {
  ClipSnapshot s;
  s.in_ms = clip_in().get();
  s.out_ms = clip_out().get();
  s.scope = export_scope().get();
  s.region = custom_region().get();
  s.aspect = region_aspect_index().get();
  s.window_id = export_window_id().get();
  s.window_label = export_window_label().get();
  s.window_icon = export_window_app().get();
  return s;
}

bool ClipSnapshot::equal(const ClipSnapshot& o) const {
  return in_ms == o.in_ms && out_ms == o.out_ms && scope == o.scope && aspect == o.aspect &&
         window_id == o.window_id && region == o.region && window_label == o.window_label &&
         window_icon == o.window_icon;
}

ulra::Signal<std::int32_t>& clip_history_version() {
  static ulra::Signal<std::int32_t> s(0);
  return s;
}
const std::vector<ClipSnapshot>& clip_undo_stack() { return history().undo; }
const std::vector<ClipSnapshot>& clip_redo_stack() { return history().redo; }
const std::optional<ClipSnapshot>& clip_last_snapshot() { return history().last; }

void clip_undo_snapshot() {
  if (!clip_mode().untracked()) return;
  History& h = history();
  ClipSnapshot now = current_untracked();
  // With `last` A and a live selection B, A goes onto the undo stack, B becomes `last` and redo is
  // emptied. A second call without a change pushes nothing.
  if (h.last && !h.last->equal(now)) {
    h.undo.push_back(std::move(*h.last));
    if (h.undo.size() > kClipUndoLimit) h.undo.erase(h.undo.begin());
    h.redo.clear();
  }
  h.last = std::move(now);
  bump_version();
}

namespace {

// Undo and redo are one walk with the stacks exchanged; only undo's own pushes are trimmed.
bool step(std::vector<ClipSnapshot>& from, std::vector<ClipSnapshot>& to) {
  if (!clip_mode().untracked()) return false;
  // Records an edit nobody has snapshotted yet, so undo takes back that edit first. For redo, such
  // an edit empties the redo stack, and the step then ends without changing the selection.
  clip_undo_snapshot();
  if (from.empty()) return true;
  ClipSnapshot target = std::move(from.back());
  from.pop_back();
  // The snapshot above has made `last` match the live selection, so this entry is exactly what the
  // opposite step returns to.
  to.push_back(current_untracked());
  apply_clip_snapshot(target);
  return true;
}

}  // namespace

bool clip_undo() { return step(history().undo, history().redo); }
bool clip_redo() { return step(history().redo, history().undo); }

void apply_clip_snapshot(const ClipSnapshot& s) {
  clip_in().set(s.in_ms);
  clip_out().set(s.out_ms);
  export_scope().set(s.scope);
  custom_region().set(s.region);
  region_aspect_index().set(s.aspect);
  // Region editing and its drag are not part of a snapshot, so a restore ends both.
  region_mode().set(false);
  region_drag_kind().set(0);
  export_window_id().set(s.window_id);
  export_window_label().set(s.window_label);
  export_window_app().set(s.window_icon);
  // Without this, the next snapshot would take the restored state for a new edit, push an entry
  // and clear redo.
  history().last = s;
  bump_version();
}

bool can_undo_clip() {
  (void)clip_history_version().get();
  const History& h = history();
  // Read before the early returns, so the caller tracks all the selection's signals whichever
  // branch answers.
  ClipSnapshot now = ClipSnapshot::current();
  if (!h.undo.empty()) return true;
  if (!h.last) return false;
  // An unrecorded edit can be undone even with an empty stack, because the step records it first.
  return !h.last->equal(now);
}

bool can_redo_clip() {
  (void)clip_history_version().get();
  const History& h = history();
  ClipSnapshot now = ClipSnapshot::current();
  if (h.redo.empty()) return false;
  // A selection that has moved away from `last` rules redo out, as the step's own snapshot would
  // clear the stack.
  return !h.last || h.last->equal(now);
}

void reset_clip_history() {
  History& h = history();
  h.undo.clear();
  h.redo.clear();
  // With a base in place, the first snapshot after a change has a state to push.
  h.last = current_untracked();
  bump_version();
}

void clear_clip_history() {
  History& h = history();
  // Swapping with an empty vector also releases the storage, which clear() would keep.
  std::vector<ClipSnapshot>().swap(h.undo);
  std::vector<ClipSnapshot>().swap(h.redo);
  h.last.reset();
}

}  // namespace rovel
