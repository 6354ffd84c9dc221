#pragma once
// What a window's pointer router calls of the view tree's side: the offer of each event, whether
// the view tree holds the sequence, the drag take-over of a move the window tree took, and the
// refresh of what lies under the pointer. Kept apart from the dispatch's own records, so that a
// router that also reaches the text fields can include it.
#include <cstdint>

namespace ulra {

// Offers an event to the current view tree; false without one (the window tree takes it).
bool route_view_pointer(int32_t kind, double x, double y, int32_t button, bool settle);
bool view_holds_pointer();
void offer_drag_take_over(double x, double y);
// Settles the view tree, notes whether selectable words lie under the pointer, and refreshes
// the hover, the pointer's owner and the host cursor.
void refresh_pointer_over_now();
// Fills the empty dispatch hooks with the view tree's own steps (hold, drag claims, window
// drags, cursors) and installs the after-structure fix-up on the current tree.
void install_view_pointer_hooks();

// Whether the view tree is settled before this event: not for a move that follows a move the
// host marked as coalesced (the run comes at once); notes whether this one is such a move.
bool settle_before_pointer(int32_t kind, bool coalesced);

// One host pointer event through both trees: the view tree first (kinds 4 and up only while
// it holds the sequence), the window tree's dispatcher when the view tree leaves it; then the
// refresh of what lies under the pointer. `window_tree` is the window tree's dispatcher and
// `press_taken` what the router does after a press the view tree took.
template <class WindowTreeStep, class PressTaken>
void route_window_pointer(int32_t kind, double x, double y, int32_t button, bool coalesced,
                          WindowTreeStep window_tree, PressTaken press_taken) {
  const bool settle = settle_before_pointer(kind, coalesced);
  if (kind <= 3 || view_holds_pointer()) {
    if (route_view_pointer(kind, x, y, button, settle)) {
      if (kind == 0) press_taken(x, y);
      if (!coalesced) refresh_pointer_over_now();
      return;
    }
  }
  if (!coalesced) refresh_pointer_over_now();
  window_tree();
  if (kind == 1) {
    offer_drag_take_over(x, y);
    if (!coalesced) refresh_pointer_over_now();
  }
}

}  // namespace ulra
