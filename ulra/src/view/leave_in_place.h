#pragma once
// Children that leave in place (frozen at their last box, out of the flow, fading while the
// siblings move into the room), the pick whose alternatives leave with a transition, the
// pointer grab of a tree, and what a removed node lets go of.
#include <cstdint>
#include <functional>
#include <optional>
#include <source_location>

#include "view/builders.h"

namespace ulra {

// pop_leave, which the keyed lists call, is declared with them.
// The slot or one of its ancestors is leaving in place.
bool inside_popping(const Tree& tree, int32_t slot);
// Called with the popping slot when a child under slot starts to leave in place.
void set_pop_hook(Tree& tree, int32_t slot, std::function<void(int32_t)> hook);
// Non-zero: no child of the tree leaves in place, every one leaves at once.
Signal<int32_t>& leave_in_place_switch(Tree& tree);
// While set, what is removed leaves at once.
bool& leave_at_once_scope();
// Appends {slot, now} to the tree's property-change log, cut to its newest half when full.
void log_property_change(Tree& tree, int32_t slot);

// The pick whose alternatives leave with a transition (pick_leave.cpp): a change of key lets
// the shown one leave where it stood while the new one is built beside it, crossfading with
// the holder's box along a row, in turn elsewhere, at once where nothing shows.
void pick_leave(View host, std::function<Choice()> maker, bool at_once, double duration,
                const std::source_location& loc = std::source_location::current());

// The node that holds the pointer grab (a scroll view dragging by hand); none clears it.
void set_pointer_grab(Tree& tree, std::optional<NodeId> holder);
std::optional<NodeId> pointer_grab(const Tree& tree);
// When the grab holder is the slot or lies inside it, the grab goes and the holder gets a
// drag cancel.
void cancel_grab_under(Tree& tree, int32_t slot);

// What a removed node lets go of: its shared-key state, the computeds it holds (their
// version signal raised, so readers look again), and every reference its record keeps.
void release_shared(Tree& tree, int32_t slot);
void drop_node_computeds(Tree& tree, int32_t slot);
void release_references(Node& node);

// The tree goes or is cleared: its popping entries, grab and hooks are forgotten.
void forget_leave_side(const Tree& tree);

}  // namespace ulra
