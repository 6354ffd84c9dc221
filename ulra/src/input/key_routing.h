#pragma once
// Key routing: whether the view tree takes a key before the window's own key handling. Tab
// moves the focus, keys a focused stop or device takes itself stay with it, layers may keep a
// key from the page, and everything else goes to the focused node's activation, the raw key
// handlers (the focused node, then its ancestors) and the key maps, in that order.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/tree_focus.h"
#include "view/node.h"

namespace ulra {

struct Tree;
struct WindowTree;

bool tab_leaves_field(int32_t modifiers);
std::vector<std::string> context_keys(int32_t id);
// Whether the control that has the keyboard focus ring takes the key: as its activation
// (Enter or Space, no modifiers), or a slider its arrows, Home, End and pages. The app's own
// shortcuts yield to it then, and only then.
bool focused_control_takes_key(int32_t code, int32_t modifiers);
// The entry the app's key entry calls for every key press; false hands the key on to the
// window's own key handling.
bool route_key(int32_t code, int32_t modifiers);
// Whether keys for the id are sent on to another record: the window tree keeps no key
// redirects, so it never is.
bool has_key_redirect(const WindowTree& window, int32_t id);

}  // namespace ulra
