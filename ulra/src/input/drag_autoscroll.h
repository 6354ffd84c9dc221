#pragma once
// A text selection dragged past the edge of a view-tree scroll box scrolls that box: the
// boxes around the node where the drag began, their speed from how far the pointer is past
// the visible edge, stepped each frame and stopped with the drag.
#include <cstdint>
#include <optional>
#include <utility>

#include "scroll/scroll_state.h"
#include "view/tree.h"

namespace ulra {

// The speed (px per ms) of a box along one axis for a pointer at p (window terms): 0 when the
// drag is not active or the box shows nothing; past the visible start or end, the distance
// plus 10 times 0.02 toward that end. None when the box has no live, attached view.
std::optional<double> drag_autoscroll_speed(const ScrollState& box, bool vertical, double p,
                                            bool active);
// The scroll boxes around a node, vertical then horizontal, by their state ids (0 none).
std::pair<int32_t, int32_t> enclosing_drag_scrollers(Tree& tree, NodeId node);
// The scroll state of the tree's box with that id, none when no box holds it now.
std::shared_ptr<ScrollState> drag_scroller_state(Tree& tree, int32_t id);
// Per frame: each box of the window's drag scrollers takes the speed the pointer gives it;
// a vertical box that went stops all drag scrolling.
void drag_autoscroll_step(bool active);
// Every box still scrolling stops where it stands, and the record is forgotten.
void stop_drag_autoscroll();

}  // namespace ulra
