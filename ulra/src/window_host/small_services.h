#pragma once
// Small window-host services several larger steps call: the theme a window's width picks,
// the pending finger hold's expiry, the optional tree-pass hook, the focused-id question,
// placing nodes beside their anchors now, running a tree's pending event work now, and the
// natural size of a record at its laid width.
#include <cstdint>
#include <functional>
#include <optional>

#include "signals/signal.h"
#include "style/theme.h"
#include "view/tree.h"
#include "window/window_tree.h"

namespace ulra {

// -- The window's themes --

// A window may give a narrow theme; below its narrow width that one is in force.
struct WindowThemes {
  std::optional<Theme> wide;
  std::optional<Theme> narrow;
  double narrow_width{700.0};
};
WindowThemes& window_themes();
// The theme in force for the window; the context theme reader answers it.
Signal<std::optional<Theme>>& window_theme();
// The narrow theme when one is set and the width is below the narrow width, else the wide one.
std::optional<Theme> theme_for_width(double width);
// Whether the window picked its narrow theme at its last publish.
bool window_is_narrow();
// Writes theme_for_width into window_theme (untracked); the frame preparation calls it.
void publish_window_theme(double width);

// -- Presses --

// A touch press that turned into a hold, waiting for the build that saw it to end.
struct PendingPress {
  NodeId node;
  int32_t serial{0};  // the frame serial the press was noted in
  int32_t stamp{-1};  // the frame count it was stamped with; -1 until stamped
};
std::optional<PendingPress>& pending_press();
void hold_pending_press(NodeId node, const WindowTree& window);
// Stamps the pending press once the build has reached its serial; a stamped record goes in
// any later frame.
void expire_pending_press(WindowTree& window);

// -- The tree pass --

// Asked twice in each build attempt (phase 0 after layout, 1 after the post-layout
// passes) whether a further layout step is wanted; none is installed by the system.
using TreePassHook = std::function<int32_t(WindowTree&, int32_t phase, int32_t value)>;
TreePassHook& tree_pass_hook_slot();
int32_t tree_pass_hook(WindowTree& window, int32_t phase, int32_t value);

// -- Focus and placing --

std::function<bool(int32_t)> is_focused_id();
// While a tree is current, places its nodes beside their anchors at tree_now_ms.
void place_beside_now();
// Runs the tree's pending event work at tree_now_ms; asks for a frame when anything changed
// and answers whether it did.
bool run_event_now(Tree& tree, WindowTree& window);

// The height of the record's layout node at its laid width (its content's natural height).
double measure_record(WindowTree& window, int32_t index);

}  // namespace ulra
