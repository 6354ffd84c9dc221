#pragma once
// Accessibility actions delivered to window-tree nodes by their id, and the motion-state
// handlers that such an action drives.
#include <cstdint>
#include <functional>

namespace ulra {

// The handler of a node's kept motion state, called with event 5 (on) or 6 (off); an empty
// handler drops it.
void keep_node_motion_handler(int32_t id, std::function<void(int32_t event)> handler);
// Calls the id's handler inside one batch; false when the id keeps none.
bool send_node_motion_event(int32_t id, bool on);

// The delivery itself: nothing when the view tree takes the action or the node takes no
// input now. Otherwise the action is noted for the next build and, by its kind, 0 makes the
// node the hovered target, 1 and 2 turn its motion state on and off.
void act_on_node(int32_t id, int32_t action);
// At once outside a build, else as an outside event of the current tree.
void run_node_action(int32_t id, int32_t action);

// Every kept handler forgotten (a test starts over).
void reset_node_actions();

}  // namespace ulra
