#pragma once
// The merged tab order of a window: the view tree's focus candidates and the window tree's
// own stops in one list. A stop owned by a layer record of the window tree comes in just
// before the first candidate whose layer is above the stop's layer; stops inside an old
// view come in where the old view's host node stands.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "input/input_window.h"
#include "view/node.h"

namespace ulra {

struct Tree;

// One focus candidate of the view tree, depth first: a focus group or a shown focusable node.
struct OrderCandidate {
  NodeId node;
  bool group{false};
  int32_t tab_index{0};
  int32_t layer{-1};  // the node's layer number, -1 when unknown
};

// The candidates of the view tree in tab order; when empty, the view tree's own focus
// candidates (`view_order_candidates`).
extern std::function<std::vector<OrderCandidate>(Tree&)> order_candidates;
// The view tree's tab candidates, each with its layer number.
std::vector<OrderCandidate> view_order_candidates(Tree& tree);
// `order_candidates` when set, else the view tree's own.
std::vector<OrderCandidate> order_candidates_of(Tree& tree);

// The merge itself: `stops` are the window tree's stops of the last frame; a stop's
// `owner_entry` names its layer record (0: none) and `handle` the view node that hosts it.
// `layer_of_owner` gives an owner's layer number (-1 none).
std::vector<FocusStop> merge_focus_stops(
    const std::vector<FocusStop>& stops, const std::vector<OrderCandidate>& candidates,
    const std::function<int32_t(int32_t owner)>& layer_of_owner, bool one_full_window);
// The window's order now; without a view tree the window tree's stops as they stand.
std::vector<FocusStop> focus_stops_in_order();
// Installs the order above as the key routing's focus order.
void install_focus_order();

}  // namespace ulra
