#pragma once
// Whether an action on a window-tree record can reach it now: the old view that holds the
// record must take input, and a record in a layer of its own must not lie under a modal or
// disabled layer.
#include <cstdint>

#include "window/window_tree.h"

namespace ulra {

// The slot of the old-view node whose record holds the record at index: -1 for none (or
// index -1), -2 when the record is detached or starts a layer under the root.
int32_t old_view_slot_of(const WindowTree& w, int32_t index);
// True without a view tree, for an id no record carries and for a node that cannot be found.
bool action_reachable(const WindowTree& w, int32_t id);

}  // namespace ulra
