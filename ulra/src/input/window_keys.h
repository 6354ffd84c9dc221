#pragma once
// Key handlers and tap actions of window-tree nodes, and the reads noted for the scope of a
// frame-watched fill. A key handler belongs to the frame that registered it: one not
// registered again is dropped, never called.
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "input/keymap.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

using WindowKeyHandler = std::function<bool(int32_t key, int32_t modifiers)>;

// Registers the node's key handler for the window's current frame.
void set_window_key_handler(WindowTree& window, int32_t id, WindowKeyHandler handler);
// Offers the key to the focused node's handler; true when it took the key.
bool send_key(WindowTree& window, int32_t id, int32_t key, int32_t modifiers);
// Every handler registered before the current frame goes.
void drop_stale_key_handlers(WindowTree& window);
// Empties what is kept for a window tree, which may be gone (only its address is used).
void forget_key_handlers(const WindowTree* window);

void set_tap_action(int32_t id, std::function<void()> action);
// Runs the node's tap action, if it has one; false when it has none.
bool run_tap_action(int32_t id);

// While a frame-watched fill runs, the reads (kind, id) noted for its scope.
void set_current_scope(std::optional<std::pair<int32_t, int32_t>> scope);
void note_scope_read(int32_t kind, int32_t id);
const std::vector<std::pair<int32_t, int32_t>>* scope_reads(std::pair<int32_t, int32_t> scope);
// Binds a chord sequence on the node's key map to a command; without a condition the
// binding applies wherever the node's key map is consulted. A dead view is left alone.
View bind_key(View view, std::vector<Chord> chord, std::string command,
              std::optional<When> when = std::nullopt);

// Everything dropped (the window goes, or a test starts over).
void reset_window_keys();

}  // namespace ulra
