#pragma once
// Back swipes handed to a node of the view tree with a swipe handler: the deepest such node
// under the pointer. While a swipe lasts the node holds its tree's swipe grab, so later
// phases reach it wherever the pointer goes; moving or removing it, or a newer press
// elsewhere, ends the grab with a cancel or lost event.
#include <cstdint>
#include <functional>
#include <optional>

#include "view/tree.h"

namespace ulra {

struct InputHooks;

struct SwipeEvent {
  enum Kind { Press = 0, Move = 1, Release = 2, Cancel = 3, Lost = 4 } kind{Press};
  double x{0};  // from the node's left edge
  double time{0};
};

// Gives the node its swipe handlers (either may be empty); replacing them makes a held grab
// stale. The entry goes with the node, which receives a cancel when it held the grab.
View on_swipe(View v, std::function<void(const SwipeEvent&)> handler,
              std::function<void()> done_handler);
// The deepest unblocked node with a swipe handler whose box holds the point; a later sibling
// wins over an earlier one.
std::optional<NodeId> swipe_node_at(Tree& tree, double x, double y);
// Delivers one event to the node as an event of the tree; true when the node took it. A press
// takes the grab; moves, releases and cancels reach only the node holding it.
bool deliver_swipe(Tree& tree, NodeId node, SwipeEvent event);
// The node loses a grab it holds (it hears Lost); false when it held none.
bool cancel_swipe_grab_of(Tree& tree, NodeId node, double time);

// Fills the back-target hooks when they are empty: the swipe node under the pointer takes
// the window's back swipes.
void install_swipe_target_hooks(InputHooks& hooks);

}  // namespace ulra
