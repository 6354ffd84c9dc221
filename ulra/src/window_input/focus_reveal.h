#pragma once
// The window's focus checked against the view tree whenever it moves: a view node keeps it
// only while the tree accepts it; a focused window-tree record inside an old view is brought
// into view once the next layout has placed it.
#include "window/window_tree.h"

namespace ulra {

// Hands the focused view node to the view tree (the focus goes when the tree refuses it), or
// clears the tree's focus when a record holds it; a newly focused record waits to be revealed.
void refresh_focus(WindowTree& w);
// After layout: asks the view tree to bring the waiting record's span into view inside the
// old view that holds it.
void reveal_focused_record(WindowTree& w);

}  // namespace ulra
