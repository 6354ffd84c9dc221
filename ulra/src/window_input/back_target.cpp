/*
 * Picks which tree a back swipe goes to. back_target builds one candidate from each tree and
 * choose_back_target compares them: by layer number when the window handler has no node, by tree
 * order when it has one. Hooks may be unset, which counts as no back node, no span or not after.
 */
#include "window_input/back_target.h"

#include "view/tree.h"
#include "window_host/window_host.h"

namespace ulra {

std::vector<LayerLook> back_handler_layers;

int32_t top_layer_number() {
  // -3 lies below the -1 of an unknown layer, so with nothing noted the view candidate wins even
  // when its own layer is unknown.
  if (back_handler_layers.empty()) return -3;
  const LayerLook& top = back_handler_layers.front();
  if (!top.node) return top.number;
  Tree* tree = current_view_tree.get();
  return tree == nullptr ? -1 : tree->layer_of_id(*top.node);
}

BackTargetHooks& back_target_hooks() {
  static BackTargetHooks hooks;
  return hooks;
}

std::optional<BackCandidate> window_back_candidate(const WindowTree& w) {
  if (!w.back_handler) return std::nullopt;
  BackCandidate c{0, w.width, w.back_handler_node, false};
  int32_t i = w.back_handler_record;
  // Without a usable record the candidate keeps the whole window, from 0 to its width.
  if (i >= 0 && i < w.node_count && static_cast<size_t>(i) < w.nodes.size() && w.nodes[size_t(i)]) {
    c.origin_x = w.nodes[size_t(i)]->x;
    c.width = w.nodes[size_t(i)]->laid_width;
  }
  return c;
}

std::optional<BackCandidate> view_back_candidate(Tree& tree, const WindowTree& w) {
  const BackTargetHooks& h = back_target_hooks();
  std::optional<NodeId> n = h.back_node ? h.back_node(tree) : std::nullopt;
  if (!n) return std::nullopt;
  BackCandidate c{0, w.width, n, true};
  if (h.window_span) {
    if (std::optional<std::pair<double, double>> s = h.window_span(tree, *n)) {
      c.origin_x = s->first;
      c.width = s->second;
    }
  }
  return c;
}

std::optional<BackCandidate> choose_back_target(Tree* tree,
                                                const std::optional<BackCandidate>& window,
                                                const std::optional<BackCandidate>& view) {
  if (!window || !view || tree == nullptr) return window ? window : view;
  if (!window->node) {
    // Equal layers go to the window: a handler in layer 2 beats a view node in layer 2 and loses
    // to one in layer 3.
    return top_layer_number() >= tree->layer_of_id(*view->node) ? window : view;
  }
  const BackTargetHooks& h = back_target_hooks();
  bool after = h.is_after && h.is_after(*tree, *window->node, *view->node);
  // A handler whose node is no longer live and settled loses, even if it comes later.
  return tree->live_and_settled(*window->node) && after ? window : view;
}

std::optional<BackCandidate> back_target(bool settle) {
  Tree* tree = current_view_tree.get();
  WindowTree& w = window_tree();
  std::optional<BackCandidate> view;
  if (tree != nullptr) {
    // Settling comes first so that the back node and its span are read from the settled tree.
    if (settle) tree->settle(tree_now_ms());
    view = view_back_candidate(*tree, w);
  }
  return choose_back_target(tree, window_back_candidate(w), view);
}

}  // namespace ulra
