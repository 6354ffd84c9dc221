/*
 * Decides whether a blocking layer hides the caret of a field that got the focus back. The focus
 * stops and layer entries recorded in the input state are compared by layer number, and the answer
 * also settles how long the returned-focus flag lasts.
 */
#include "input/caret_cover.h"

#include <optional>

#include "input/input_window.h"
#include "input/layers.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// The layer entry the last frame recorded for a focus stop, 0 when none.
int32_t owner_entry_of(int32_t id) {
  for (const FocusStop& s : input().last_stops)
    if (s.id == id) return s.owner_entry;
  return 0;
}

std::optional<NodeId> node_of_id(int32_t id) {
  const WindowTree& w = window_tree();
  // The window tree's own table wins; the stable id table is the fallback.
  if (auto it = w.id_map.find(id); it != w.id_map.end() && it->second.node) return it->second.node;
  if (auto it = node_by_stable_id.find(id); it != node_by_stable_id.end()) return it->second;
  return std::nullopt;
}

}  // namespace

bool caret_covered(int32_t id) {
  if (id == 0 || !input().focus_returned) return false;
  const int32_t a = owner_entry_of(id);
  std::optional<NodeId> node;
  if (a == 0) node = node_of_id(id);
  Tree* tree = current_view_tree.get();
  for (const LayerEntry& e : input().layer_entries) {
    if (!node_enabled(e) || !e.modal || e.focus_on_open != -3) continue;
    if (id == e.id || (a != 0 && entry_within(a, e.id))) continue;
    const int32_t v = e.layer;
    if (a != 0) {
      // An equal number still covers: for a field at 3, layers 3 and 4 hide the caret and 2 does
      // not. When no layer is known for the field, the remaining candidate counts as covering.
      if (v < layer_rank_of(a)) continue;
    } else if (node && tree != nullptr) {
      const int32_t m = tree->layer_of_id(*node);
      if (m >= 0 && v < m) continue;
    }
    return true;
  }
  return false;
}

bool caret_update() {
  if (caret_covered(window_tree().focused_id)) return true;
  input().focus_returned = false;
  return false;
}

}  // namespace ulra
