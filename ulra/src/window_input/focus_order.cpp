/*
 * Builds the window's tab order by weaving the window tree's stops of the last frame into the view
 * tree's candidates. merge_focus_stops walks the candidates once, putting owned stops in by layer
 * and hosted stops where their group stands. Once installed as a hook, the order is computed anew
 * at each call.
 */
#include "window_input/focus_order.h"

#include <climits>

#include "input/layers.h"
#include "input/tree_focus.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/window_host.h"

namespace ulra {

std::function<std::vector<OrderCandidate>(Tree&)> order_candidates;

std::vector<OrderCandidate> view_order_candidates(Tree& tree) {
  std::vector<OrderCandidate> out;
  for (const TabCandidate& c : tab_candidates(tree))
    out.push_back({c.node, c.focus_group, 0, tree.layer_of_id(c.node)});
  return out;
}

std::vector<OrderCandidate> order_candidates_of(Tree& tree) {
  return order_candidates ? order_candidates(tree) : view_order_candidates(tree);
}

std::vector<FocusStop> merge_focus_stops(
    const std::vector<FocusStop>& stops, const std::vector<OrderCandidate>& candidates,
    const std::function<int32_t(int32_t owner)>& layer_of_owner, bool one_full_window) {
  // An owned stop of unknown layer keeps -1 and so comes out before the first candidate of layer 0
  // or more.
  std::vector<int32_t> owner_layer(stops.size(), -1);
  for (size_t i = 0; i < stops.size(); ++i)
    if (stops[i].owner_entry != 0 && layer_of_owner)
      owner_layer[i] = layer_of_owner(stops[i].owner_entry);
  std::vector<bool> taken(stops.size(), false);
  std::vector<FocusStop> out;
  // Owned stops whose layer number lies below the limit, in list order.
  auto flush = [&](int32_t limit) {
    for (size_t i = 0; i < stops.size(); ++i) {
      if (stops[i].owner_entry == 0 || taken[i] || !(owner_layer[i] < limit)) continue;
      taken[i] = true;
      out.push_back(stops[i]);
    }
  };
  for (const OrderCandidate& c : candidates) {
    // Owned stops in layers 1 and 3 with candidates in layers 0, 2 and 2 give the first candidate,
    // stop 1, the other two candidates, then stop 3 from the last flush.
    if (c.layer >= 0) flush(c.layer);
    if (c.group) {
      for (const FocusStop& s : stops) {
        if (s.owner_entry != 0) continue;
        // A stop without a handle is placed at a group only when one old view fills the window.
        if ((s.handle && *s.handle == c.node) || (!s.handle && one_full_window)) out.push_back(s);
      }
      continue;
    }
    FocusStop s;
    s.id = stable_id_of(c.node);
    s.handle = std::nullopt;
    out.push_back(s);
  }
  // Brings out the owned stops whose layer no candidate rose above, or all of them when there are
  // no candidates.
  flush(INT32_MAX);
  return out;
}

std::vector<FocusStop> focus_stops_in_order() {
  const InputWindow& in = input();
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return in.last_stops;
  std::vector<OrderCandidate> candidates = order_candidates_of(*tree);
  // Owners are compared by their layer numbers, as the candidates are.
  return merge_focus_stops(in.last_stops, candidates, layer_rank_of, full_window_old_view);
}

void install_focus_order() { input().hooks.focus_order = focus_stops_in_order; }

}  // namespace ulra
