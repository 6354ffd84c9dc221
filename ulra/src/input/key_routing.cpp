/*
 * Routes a key through ordered steps: select-all, Tab as a focus move, early refusals, the layer
 * floor, a field's editing keys, activation of the focused node, key handlers, general dispatch
 * and last the default Enter action. A true result means the key was used; false leaves it to the
 * caller. Neighbours are asked through the window's hooks with neutral fallbacks, so without a
 * view tree only select-all can use a key.
 */
#include "input/key_routing.h"

#include <algorithm>

#include "input/finger_words.h"
#include "input/focus.h"
#include "input/input_window.h"
#include "input/keymap.h"
#include "input/layers.h"
#include "input/window_queries.h"
#include "runtime/input.h"
#include "view/tree.h"

namespace ulra {

// A device keeps Tab whatever the modifiers. A text field keeps only plain Tab, and only when its
// kept keys list it, so Shift+Tab still leaves.
bool tab_leaves_field(int32_t modifiers) {
  int32_t id = focus_id_live();
  if (is_device(id)) return false;
  if (!is_text_field(id)) return true;
  if (modifiers != 0) return true;
  std::vector<int32_t> kept = hook_or(input().hooks.field_kept_keys, std::vector<int32_t>{}, id);
  return std::find(kept.begin(), kept.end(), key_code::tab) == kept.end();
}

std::vector<std::string> context_keys(int32_t id) {
  if (!is_text_field(id)) return {};
  if (hook_or(input().hooks.field_text_empty, false, id)) return {"Field", "FieldEmpty"};
  return {"Field"};
}

bool has_key_redirect(const WindowTree&, int32_t) { return false; }

bool focused_control_takes_key(int32_t code, int32_t modifiers) {
  if (modifiers != 0 || (code != key_code::enter && code != key_code::space)) return false;
  const WindowTree& w = window_tree();
  if (w.focused_id == 0 || w.focus_visible == 0 || is_text_field(w.focused_id)) return false;
  if (stop_takes_key(code, modifiers)) return true;
  InputWindow& in = input();
  Tree* tree = hook_or(in.hooks.view_tree, static_cast<Tree*>(nullptr));
  if (tree == nullptr) return false;
  std::optional<NodeId> n = hook_or(in.hooks.view_node_of, std::optional<NodeId>{}, w.focused_id);
  if (!n || !tree->live_and_reachable(*n) || !can_take_focus(*tree, *n)) return false;
  int32_t bit = code == key_code::enter ? activation_key::enter : activation_key::space;
  return (activation_keys_of(*tree, *n) & bit) != 0 && key_activation_of(*tree, *n) != nullptr;
}

bool route_key(int32_t code, int32_t modifiers) {
  InputWindow& in = input();
  // Select all (the host's code 12) widens the window's selection unless the focused field
  // has a selection of its own; without a window selection the key goes on as any other.
  if (code == 12 && !focused_field_has_selection(input_routes().fields) && select_all_words()) {
    input_request_frame();
    return true;
  }
  Tree* tree = hook_or(in.hooks.view_tree, static_cast<Tree*>(nullptr));
  if (tree == nullptr) return false;
  double now = hook_or(in.hooks.tree_now, tree->now());
  int32_t live = key_target();
  std::optional<NodeId> focus_node_id =
      hook_or(in.hooks.view_node_of, std::optional<NodeId>{}, window_tree().focused_id);
  // The node's layer and activation keys are read further down, so a dead node must count as no
  // focus.
  if (focus_node_id && !tree->is_live(*focus_node_id)) focus_node_id.reset();
  if (code == key_code::tab && (modifiers == 0 || modifiers == modifier::shift) &&
      tab_leaves_field(modifiers)) {
    if (dispatch_key(*tree, key_code::tab, modifiers, now, focus_node_id, context_keys(live)))
      return true;
    tree->run_event(now, [&] { focus_step(modifiers == modifier::shift); });
    input_request_frame();
    return true;
  }
  if (is_device(live) || stop_takes_key(code, modifiers) || has_key_redirect(window_tree(), live))
    return false;
  bool is_field = is_text_field(live);
  // The floor ends as the highest layer among enabled entries that are modal, hold the focus or
  // close on this Escape; at -3 no entry set one and the check is skipped.
  int32_t floor = -3;
  for (const LayerEntry& e : in.layer_entries) {
    if (!node_enabled(e)) continue;
    if (e.modal || focus_in_layer(e.id) || (code == key_code::escape && e.closes_on_escape))
      floor = std::max(floor, e.layer);
  }
  int32_t top_modal = tree->top_modal_layer();
  if (floor >= -2) {
    int32_t focus_layer = focus_node_id ? tree->layer_of(focus_node_id->slot) : -3;
    // With floor 2, a focus in layer 3 enters at once; a focus in layer 2 enters when the top
    // modal layer is 4, but not when it is 1.
    bool enters =
        focus_layer > floor || ((!focus_node_id || focus_layer < top_modal) && floor < top_modal);
    if (!enters) return false;
  }
  std::vector<std::string> extra = context_keys(live);
  auto dispatch = [&] { return dispatch_key(*tree, code, modifiers, now, focus_node_id, extra); };
  // Plain Space (1032) is no editing key, so in a field with a live view node it goes on to the
  // later steps; with Ctrl it is dispatched right here.
  bool editing_key = code <= 16 || (code >= 20 && code <= 35) ||
                     (modifiers & (modifier::ctrl | modifier::meta)) != 0;
  if (is_field && (editing_key || !focus_node_id)) return dispatch();
  int32_t key_bit = code == key_code::enter ? activation_key::enter
                                            : (code == key_code::space ? activation_key::space : 0);
  if (key_bit != 0 && modifiers == 0 && focus_node_id &&
      (activation_keys_of(*tree, *focus_node_id) & key_bit) != 0 &&
      key_activation_of(*tree, *focus_node_id)) {
    // The key counts as used even when the activation returns false; only the frame request
    // depends on it.
    if (activate_by_key(*tree, *focus_node_id, now)) input_request_frame();
    return true;
  }
  if (run_key_handlers(*tree, code, modifiers, now, floor,
                       is_field ? focus_node_id : std::optional<NodeId>{}))
    return true;
  if (dispatch()) return true;
  if (code == key_code::enter && modifiers == 0 && !is_field)
    return hook_or(in.hooks.default_enter, false, focus_node_id);
  return false;
}

}  // namespace ulra
