#include "window_input/focus_order.h"

#include <climits>

#include "input/layers.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/window_host.h"

namespace ulra {

std::function<std::vector<TabCandidate>(Tree&)> tab_candidates;

std::vector<FocusStop> merge_focus_stops(
    const std::vector<FocusStop>& stops, const std::vector<TabCandidate>& candidates,
    const std::function<int32_t(int32_t owner)>& layer_of_owner, bool one_full_window) {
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
  for (const TabCandidate& c : candidates) {
    if (c.layer >= 0) flush(c.layer);
    if (c.group) {
      for (const FocusStop& s : stops) {
        if (s.owner_entry != 0) continue;
        if ((s.handle && *s.handle == c.node) || (!s.handle && one_full_window)) out.push_back(s);
      }
      continue;
    }
    FocusStop s;
    s.id = stable_id_of(c.node);
    s.handle = std::nullopt;
    out.push_back(s);
  }
  flush(INT32_MAX);
  return out;
}

std::vector<FocusStop> focus_stops_in_order() {
  const InputWindow& in = input();
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return in.last_stops;
  std::vector<TabCandidate> candidates;
  if (tab_candidates) candidates = tab_candidates(*tree);
  // Owners are compared by their layer numbers, as the candidates are.
  return merge_focus_stops(in.last_stops, candidates, layer_rank_of, full_window_old_view);
}

void install_focus_order() { input().hooks.focus_order = focus_stops_in_order; }

}  // namespace ulra
