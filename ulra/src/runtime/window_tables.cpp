#include "runtime/window_tables.h"

#include <cstdint>
#include <memory>

#include "motion/drives.h"
#include "paint/kept_part.h"
#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

struct Remembered {
  const WindowTree* window{nullptr};
  uint64_t serial{0};
  // Set when the window tree was a window's own: then whether it still lives is known.
  std::weak_ptr<WindowTree> life;
  bool owned{false};
} g_last;

// An open window keeps its tables: input reaching it between its frames finds them. A window
// tree that is gone, or whose life is not known, loses them.
bool previous_gone(const WindowTree& now) {
  if (g_last.window == &now) return true;  // another tree at the same address
  return !g_last.owned || g_last.life.expired();
}

}  // namespace

WindowTableHooks& window_table_hooks() {
  static WindowTableHooks h;
  return h;
}

void prune_window_tables(WindowTree& window) {
  kept_clock_prune(window);
  prune_drives(window);
  WindowTableHooks& h = window_table_hooks();
  if (h.drop_stale_key_handlers) h.drop_stale_key_handlers(window);
  if (h.prune_filed_lists) h.prune_filed_lists(window);
}

void forget_previous_window_tables(WindowTree& window) {
  if (g_last.window == &window && g_last.serial == window.serial) return;
  // A new window tree at the address of a gone one is another window: its tables are the old
  // one's until they are emptied here.
  if (g_last.window != nullptr && previous_gone(window)) {
    WindowTableHooks& h = window_table_hooks();
    if (h.forget_key_handlers) h.forget_key_handlers(g_last.window);
    if (h.forget_filed_lists) h.forget_filed_lists(g_last.window);
  }
  g_last = {&window, window.serial, {}, false};
  if (current_window_tree.get() == &window) {
    g_last.life = current_window_tree;
    g_last.owned = true;
  }
}

void window_tables_reset() { g_last = Remembered{}; }

}  // namespace ulra
