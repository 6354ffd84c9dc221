#pragma once
// Per-window tables that only the frames keep alive: the tree pass drops at its end what this
// frame no longer holds, and at its start forgets what was kept for another window tree.
#include <functional>

namespace ulra {

struct WindowTree;

// The tables of the layers above the runtime, filled by the window parts.
struct WindowTableHooks {
  // Drops the key handlers that this frame's build did not register again.
  std::function<void(WindowTree&)> drop_stale_key_handlers;
  // Drops the filed lists whose list or record is gone or was not made lately.
  std::function<void(WindowTree&)> prune_filed_lists;
  // Empties the key handlers and the filed lists kept for a window tree. Only the address is
  // used: the window tree may be gone.
  std::function<void(const WindowTree*)> forget_key_handlers;
  std::function<void(const WindowTree*)> forget_filed_lists;
};
WindowTableHooks& window_table_hooks();

// The four prunes: clock wakes nothing reads, drives at rest, stale key handlers, filed lists.
void prune_window_tables(WindowTree& window);
// When the pass runs for another window tree than last time, the one before loses its key
// handlers and filed lists once it is gone (a closed window, a tree replaced by a new one);
// a window still open keeps them for the input that reaches it before its next frame.
void forget_previous_window_tables(WindowTree& window);
// Forgets the remembered window tree (tests).
void window_tables_reset();

}  // namespace ulra
