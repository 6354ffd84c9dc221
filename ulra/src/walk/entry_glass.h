#pragma once
// The glass of a window-tree record: its pane numbered into the frame's captures, or while
// glass is off a plain box in the pane's fallback colour, with the record's shadow around it.
#include <array>

#include "paint/glass.h"
#include "window/window_tree.h"

namespace ulra {

void paint_entry_glass(InstanceArray& window, const UiNode& entry, const GlassSpec& spec,
                       double opacity);
// The record's drop shadow; `outside`: it shows only outside the box.
void paint_entry_shadow(InstanceArray& window, const UiNode& entry, double opacity, bool outside);
void paint_entry_pane(InstanceArray& window, const UiNode& entry, const GlassSpec& spec,
                      double opacity);
// The liquid panes of the entry's subtree, in order, ahead of the rest of its paint, so that
// panes that merge stand side by side in the array and share their captures; records at or
// below 0.002 opacity are passed over with their subtrees.
void paint_liquid_panes(WindowTree& tree, InstanceArray& window, int32_t entry, double opacity);

// The glass ink target words inside a liquid pane sample (centre x, centre y, size; size 0:
// none), and setting it.
std::array<double, 3> glass_ink_target(const InstanceArray& window);
void set_glass_ink_target(InstanceArray& window, const std::array<double, 3>& target);

}  // namespace ulra
