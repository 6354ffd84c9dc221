/*
 * Decides whether an action aimed at a window-tree record can take effect now. The id is turned
 * into a record index, the record into the slot of the old view around it, and the view tree
 * judges that node; a detached record or one in its own layer is judged by layer numbers instead.
 * A missing tree, record or node answers true, so a failed lookup does not block the action.
 */
#include "window_input/action_reach.h"

#include <algorithm>
#include <functional>

#include "input/input_window.h"
#include "signals/graph.h"
#include "view/tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_input/focus_return.h"
#include "window_input/focus_ring.h"
#include "window_input/hit_regions.h"

namespace ulra {

int32_t old_view_slot_of(const WindowTree& w, int32_t index) {
  const int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  if (index < 0) return -1;
  const InputHooks& h = input().hooks;
  // Bounded by the record count: a parent cycle cannot hold the walk.
  for (int32_t i = index, steps = 0; i >= 0 && i < n && steps <= n; ++steps) {
    // Each step up compares the record with all old views, so the nearest enclosing one wins.
    for (const auto& [node, record] : old_view_records)
      if (record == i) return node.slot;
    const int32_t parent = w.nodes[size_t(i)]->parent;
    if (parent < 0) return i == 0 ? -1 : -2;
    if (parent == 0 && hook_or(h.starts_layer, false, i)) return -2;
    i = parent;
  }
  // Reached for an index or parent past the records, and for a parent cycle.
  return -1;
}

bool action_reachable(const WindowTree& w, int32_t id) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return true;
  const int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  const std::function<bool(const UiNode&)> matches = layer_record_matches(id);
  int32_t record = -1;
  for (int32_t i = 0; i < n && record < 0; ++i)
    if (matches(*w.nodes[size_t(i)])) record = i;
  if (record < 0) return true;
  const int32_t slot = old_view_slot_of(w, record);
  if (slot == -2) {
    const int32_t layer = layer_root_of(w, record);
    const int32_t modal = untracked([&] { return tree->top_modal_layer(); });
    return layer >= modal && layer >= top_enabled_layer_number();
  }
  // A record outside the old views is judged by the tree's node in slot 0.
  const int32_t s = slot == -1 ? 0 : slot;
  if (s >= static_cast<int32_t>(tree->nodes.size())) return true;
  const NodeId node{s, tree->node(s).generation};
  if (!tree->is_live(node)) return true;
  return tree->can_use(node);
}

}  // namespace ulra
