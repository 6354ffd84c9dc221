/*
 * Holds a window's themes, its narrow flag and its pending press, and offers small helpers around
 * the current tree and window. The themes and the press live in g_services, registered as window
 * state on first use through their accessors. publish_window_theme turns the width into the theme
 * that signal readers see. hold_pending_press and expire_pending_press together give a held press
 * its limited life.
 */
#include "window_host/small_services.h"

#include "layout/layout_node.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "view/beside.h"
#include "window/frame_state.h"
#include "window/window_state.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

struct ServicesState {
  WindowThemes themes;
  bool narrow{false};
  std::optional<PendingPress> pending;
};
ServicesState g_services;

Theme window_context_theme() {
  std::optional<Theme> t = window_theme().get();
  return t ? *t : window_tree().theme;
}

void register_services_state() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  register_window_state(state_entry_new<ServicesState>(g_services, [] { return ServicesState{}; }));
  // A window without a theme of its own reads its tree's theme (light from the start).
  set_context_theme_source(&window_context_theme);
}

}  // namespace

WindowThemes& window_themes() {
  register_services_state();
  return g_services.themes;
}

Signal<std::optional<Theme>>& window_theme() {
  static Signal<std::optional<Theme>> s{std::optional<Theme>{}};
  return s;
}

std::optional<Theme> theme_for_width(double width) {
  const WindowThemes& t = window_themes();
  // The comparison is strict: with a limit of 700, a width of 700 still gets the wide theme, which
  // may be unset.
  if (t.narrow && width < t.narrow_width) return t.narrow;
  return t.wide;
}

bool window_is_narrow() { return g_services.narrow; }

void publish_window_theme(double width) {
  register_services_state();
  std::optional<Theme> t = theme_for_width(width);
  // Must stay the same test as in theme_for_width, or the flag and the published theme would
  // disagree.
  g_services.narrow = g_services.themes.narrow && width < g_services.themes.narrow_width;
  untracked([&] {
    // Sets the signal only when the theme differs, so publishing the same theme in each frame
    // writes nothing.
    if (!(window_theme().untracked() == t)) window_theme().set(t);
  });
}

std::optional<PendingPress>& pending_press() {
  register_services_state();
  return g_services.pending;
}

void hold_pending_press(NodeId node, const WindowTree& window) {
  pending_press() = PendingPress{node, window.frame_serial, -1};
}

void expire_pending_press(WindowTree& window) {
  std::optional<PendingPress>& p = pending_press();
  if (!p) return;
  if (p->stamp < 0) {
    // The first call at or past the noted serial stamps the frame count. Stamped at frame 20, the
    // press survives further calls in frame 20 and is cleared by a call in frame 21.
    if (window.frame_serial >= p->serial) p->stamp = window.frame_count;
  } else if (p->stamp != window.frame_count) {
    p.reset();
  }
}

TreePassHook& tree_pass_hook_slot() {
  static TreePassHook hook;
  return hook;
}

int32_t tree_pass_hook(WindowTree& window, int32_t phase, int32_t value) {
  const TreePassHook& hook = tree_pass_hook_slot();
  return hook ? hook(window, phase, value) : 0;
}

std::function<bool(int32_t)> is_focused_id() {
  // The window tree is looked up at each call, so a stored function follows whichever window is
  // current then.
  return [](int32_t id) { return window_tree().focused_id == id; };
}

void place_beside_now() {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  tree->run_event(tree_now_ms(), [tree] { place_besides(*tree); });
}

bool run_event_now(Tree& tree, WindowTree& window) {
  const int32_t before = tree.change_counter;
  // Settling first runs the deferred bindings and lays out what they changed.
  tree.run_event_at(tree_now_ms(), nullptr, nullptr, true);
  // Compares the counter from before the run, so a run that changed nothing asks for no frame.
  const bool changed = tree.change_counter != before;
  if (changed) {
    window.frame_wanted = true;
    request_frame_if_idle();
  }
  return changed;
}

double measure_record(WindowTree& window, int32_t index) {
  if (index < 0 || index >= window.node_count) return 0;
  UiNode& r = window.node(index);
  return LayoutNode::height_for_width(r.layout, r.laid_width);
}

}  // namespace ulra
