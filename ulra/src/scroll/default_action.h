#pragma once
// The default node of a modal layer: when a dialog is open and Enter reaches no handler, the
// one node marked default in the topmost modal layer acts, as a dialog's default button does.
// The action runs inside the scroll anchoring of the box around the node, so what it changes
// above the node does not make the content jump.
#include <functional>
#include <optional>

#include "view/tree.h"

namespace ulra {

// Marks the node as its layer's default with the action Enter runs; the mark goes with the
// node. A gone view is answered unchanged.
View mark_default(View v, std::function<void()> action);
// The number of nodes marked default in the tree.
int32_t default_count(Tree& tree);
// The one live, unblocked default node with an action in the topmost modal layer; none when
// there is no modal layer, no such node or several. A live hint must lie in that layer.
std::optional<NodeId> default_node(Tree& tree, std::optional<NodeId> hint);
// Runs the default node's action as an event of the tree at `time`; true when one ran.
bool run_default_action(Tree& tree, double time, std::optional<NodeId> hint);

}  // namespace ulra
