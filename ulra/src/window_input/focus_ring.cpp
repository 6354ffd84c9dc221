/*
 * Relates the window's one focused id to the view tree and to the layer records, and paints the
 * ring around a laid box. Questions about nodes go through `node_by_stable_id` or
 * `current_view_tree` and have a fixed answer when there is no tree. Layer changes are found by
 * comparing the open modal roots with the list kept from the last call, and the difference goes to
 * `on_layers_changed`.
 */
#include "window_input/focus_ring.h"

#include <algorithm>
#include <vector>

#include "input/focus.h"
#include "input/input_window.h"
#include "input/layers.h"
#include "style/theme.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window_host/window_host.h"
#include "window_input/focus_return.h"

namespace ulra {

std::function<std::optional<int32_t>(int32_t c)> layer_return_for;

int32_t paint_focus_ring(InstanceArray& out, const Theme& theme, const FocusRingBox& box, double x,
                         double y, double opacity, double scale) {
  if (box.placeholder) return -1;
  double width = box.ring.width, offset = box.ring.offset;
  ColourWord colour = box.ring.colour;
  // The theme's gap comes in only together with the theme's width: a ring with a width of its own
  // keeps its own offset, even 0.
  if (width < 0) {
    width = theme.ring_width;
    colour = theme.focus;
    if (offset == 0) offset = theme.ring_gap;
  }
  if (!(width > 0) || (colour & 0xff) == 0) return -1;
  // The box grows by the ring and its gap on each side. Width 2, offset 3 and scale 2 give o = 10,
  // so a 100 by 40 box at (50, 50) becomes 220 by 100 at (40, 40).
  double o = (width + offset) * scale;
  push_box(out, x - o, y - o, box.w * scale + 2 * o, box.h * scale + 2 * o, 0, 0, width * scale,
           colour, opacity);
  int32_t index = out.count - 1;
  std::array<double, 4> r = box.corner_radii.value_or(
      std::array<double, 4>{box.radius, box.radius, box.radius, box.radius});
  double half = std::min(box.w, box.h) / 2;
  // The radius is held to half the shorter side before it grows by o, and a square corner stays
  // square. In a 100 by 40 box at scale 2 with o = 10, a radius of 30 becomes 20 * 2 + 10 = 50.
  for (double& c : r) c = c <= 0 ? 0 : std::max(0.0, std::min(c, half) * scale + o);
  set_inst_corners(out, index, r[0], r[1], r[2], r[3]);
  return index;
}

bool focus_chain_reaches(const WindowTree& w, int32_t id) {
  if (id == 0 || id == w.focused_id) return false;
  if (!current_view_tree || input().layer_entries.empty() || !layer_return_for) return false;
  int32_t c = w.focused_id;
  std::vector<int32_t> visited{c};
  for (int step = 0; step < 16; ++step) {
    std::optional<int32_t> next = layer_return_for(c);
    if (!next) return false;
    if (*next == id) return true;
    // Layers that hand the focus back to one another in a circle end the search here, before the
    // step limit.
    if (std::find(visited.begin(), visited.end(), *next) != visited.end()) return false;
    visited.push_back(*next);
    c = *next;
  }
  return false;
}

int32_t stop_owner_of(int32_t id) {
  if (id == 0) return 0;
  const InputWindow& in = input();
  for (const std::vector<FocusStop>* list : {&in.frame_stops, &in.last_stops}) {
    // A stop without an owner is passed over, so an owned stop of the last frame can still answer
    // for an id that this frame lists unowned.
    for (const FocusStop& s : *list)
      if (s.id == id && s.owner_entry != 0) return s.owner_entry;
  }
  return 0;
}

ViewActionHooks& view_action_hooks() {
  static ViewActionHooks hooks;
  return hooks;
}

int32_t top_enabled_layer_number() {
  const LayerEntry* top = top_enabled_layer();
  return top == nullptr ? -2 : top->layer;
}

bool deliver_view_action(int32_t id, int32_t action, const std::u16string& text) {
  Tree* tree = current_view_tree.get();
  auto it = node_by_stable_id.find(id);
  if (tree == nullptr || it == node_by_stable_id.end()) return is_given_stable_id(id);
  NodeId node = it->second;
  // A node under an enabled layer (a dialog's page) refuses the action.
  if (tree->layer_of_id(node) < top_enabled_layer_number()) return false;
  double now = tree_now_ms();
  const ViewActionHooks& hooks = view_action_hooks();
  switch (action) {
    case access_action::activate:
      if (tree->activate_at(node, now)) input_request_frame();
      break;
    case access_action::increment:
    case access_action::decrement: {
      const int32_t delta = action == access_action::increment ? 1 : -1;
      // The hook is asked only when the node's own step did not take the action; a frame is
      // requested if either did.
      if (tree->step_node(node, delta, now) || (hooks.step && hooks.step(*tree, node, delta)))
        input_request_frame();
      break;
    }
    case access_action::focus:
      tree->run_event(now, [&] { focus_node(stable_id_of(node), 1, false); });
      input_request_frame();
      break;
    case access_action::set_text:
      if (hooks.set_text) tree->run_event(now, [&] { hooks.set_text(*tree, node, text); });
      break;
    default:
      break;
  }
  return true;
}

std::function<bool(Tree&)> modal_root_lets_below;

bool node_usable_now(std::optional<NodeId> node) {
  Tree* tree = current_view_tree.get();
  return tree == nullptr || !node || tree->can_use(*node);
}

bool usable_in_current_tree(std::optional<NodeId> node) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr || !node || tree->can_use(*node)) return true;
  if (modal_root_lets_below && modal_root_lets_below(*tree)) return tree->live_and_settled(*node);
  return false;
}

bool node_in_current_tree(std::optional<NodeId> node) {
  Tree* tree = current_view_tree.get();
  return tree == nullptr || !node || tree->top_layer_shown(*node);
}

int32_t layer_of_view_id(int32_t id) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return -3;
  auto it = node_by_stable_id.find(id);
  if (it == node_by_stable_id.end() || !tree->is_live(it->second)) return -3;
  return tree->layer_of_id(it->second);
}

std::vector<NodeId> open_view_layers(const Tree& tree) {
  std::vector<NodeId> out;
  for (int32_t s : tree.modal_roots) {
    // An entry of `modal_roots` counts only after its slot is found in range and the node's own
    // state agrees. A root listed twice keeps its first place.
    if (s < 0 || s >= tree.size()) continue;
    const Node& n = tree.node(s);
    if (!n.alive || !n.modal_root || tree.is_leaving(s)) continue;
    NodeId id{s, n.generation};
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  }
  return out;
}

namespace {

// The layers open at the last look, and the tree they were seen in.
struct SeenLayers {
  const Tree* tree{nullptr};
  std::vector<NodeId> open;
};

SeenLayers& seen_layers() {
  static SeenLayers seen;
  // The initialiser of a static runs once, so the state is registered at its first use and not
  // again.
  static const bool registered = [] {
    register_window_state(state_entry_new<SeenLayers>(seen, [] { return SeenLayers{}; }));
    return true;
  }();
  (void)registered;
  return seen;
}

}  // namespace

void follow_view_layers(Tree& tree) {
  SeenLayers& seen = seen_layers();
  // Another tree starts from an empty list: the former tree's layers are not told as closed, and
  // each layer open in the new one is told as opened.
  if (seen.tree != &tree) seen = SeenLayers{&tree, {}};
  std::vector<NodeId> now = open_view_layers(tree);
  // The order counts too, so the same layers in a new order go on to `on_layers_changed` with both
  // lists empty.
  if (now == seen.open) return;
  std::vector<NodeId> closed;
  for (NodeId n : seen.open)
    if (std::find(now.begin(), now.end(), n) == now.end()) closed.push_back(n);
  std::vector<OpenedLayer> opened;
  for (NodeId n : now)
    if (std::find(seen.open.begin(), seen.open.end(), n) == seen.open.end())
      opened.push_back({n, std::nullopt});
  // Stored before the call below, so a look taken from inside it compares with the new list. `now`
  // is not read after the move.
  seen.open = std::move(now);
  return_focus_visible = window_tree().focus_visible;
  on_layers_changed(tree, closed, opened);
}

}  // namespace ulra
