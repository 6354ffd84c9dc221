#pragma once
// The target of a back swipe when both trees could take it: the window tree's handler of
// the last paint, or the view tree's last usable node with a back handler. The view node
// wins over a window-tree handler painted in a lower layer, or over one whose own node
// comes earlier in the tree.
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "view/node.h"
#include "window/window_tree.h"

namespace ulra {

struct Tree;

struct BackCandidate {
  double origin_x{0}, width{0};
  std::optional<NodeId> node;
  bool from_view_tree{false};
};

// A layer noted by a paint with a back-handler registration: its own number, or a view
// node whose layer counts instead.
struct LayerLook {
  int32_t number{-1};
  std::optional<NodeId> node;
};
// Layers noted by the last paint with back-handler registrations, newest first.
extern std::vector<LayerLook> back_handler_layers;
// The layer of the newest noted layer: -3 when none is noted; a node's layer in the current
// view tree (-1 without one), else the record's own number.
int32_t top_layer_number();

struct BackTargetHooks {
  // The view tree's back node and its box in window terms (x, width), when it has one.
  std::function<std::optional<NodeId>(Tree&)> back_node;
  std::function<std::optional<std::pair<double, double>>(Tree&, NodeId)> window_span;
  // a comes after b in the tree's order.
  std::function<bool(Tree&, NodeId a, NodeId b)> is_after;
};
BackTargetHooks& back_target_hooks();

std::optional<BackCandidate> window_back_candidate(const WindowTree& w);
std::optional<BackCandidate> view_back_candidate(Tree& tree, const WindowTree& w);
std::optional<BackCandidate> choose_back_target(Tree* tree,
                                                const std::optional<BackCandidate>& window,
                                                const std::optional<BackCandidate>& view);
// Both candidates of the current window and tree, chosen; the tree settles first when asked.
std::optional<BackCandidate> back_target(bool settle);

}  // namespace ulra
