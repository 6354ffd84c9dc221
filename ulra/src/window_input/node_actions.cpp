/*
 * Delivers an action aimed at a node id: the view tree is asked first, and only an id it does not
 * know goes on to the window tree's records. An action that gets through is queued for the next
 * build and a frame is requested; actions 0 to 2 also act at once, through the hover hook or the
 * table of motion handlers. While a frame is being built, the whole delivery runs as an event of
 * the current tree.
 */
#include "window_input/node_actions.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "input/input_window.h"
#include "made/made_parts.h"
#include "runtime/app.h"
#include "signals/graph.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"
#include "window_input/action_reach.h"
#include "window_input/focus_ring.h"

namespace ulra {

namespace {

std::unordered_map<int32_t, std::function<void(int32_t)>>& motion_handlers() {
  static std::unordered_map<int32_t, std::function<void(int32_t)>> handlers;
  return handlers;
}

// An action for an id that no record of the window carries goes nowhere.
bool carries_id(const WindowTree& w, int32_t id) {
  if (id == 0) return false;
  // The smaller of the two counts bounds the loop, and empty entries are skipped.
  const int32_t n = std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
  for (int32_t i = 0; i < n; ++i)
    if (w.nodes[size_t(i)] && w.nodes[size_t(i)]->key_id == id) return true;
  return false;
}

}  // namespace

void keep_node_motion_handler(int32_t id, std::function<void(int32_t event)> handler) {
  if (handler)
    motion_handlers()[id] = std::move(handler);
  else
    motion_handlers().erase(id);
}

bool send_node_motion_event(int32_t id, bool on) {
  auto it = motion_handlers().find(id);
  if (it == motion_handlers().end()) return false;
  // The call goes through a copy, since a handler may drop or replace its own table entry while it
  // runs.
  std::function<void(int32_t)> handler = it->second;
  batch([&] { untracked([&] { handler(on ? 5 : 6); }); });
  return true;
}

void act_on_node(int32_t id, int32_t action) {
  // A view node answers for itself, and one under an open layer refuses; only the window
  // tree's own ids go on.
  const bool view_node = node_by_stable_id.count(id) != 0;
  if (deliver_view_action(id, action) || view_node) return;
  WindowTree& w = window_tree();
  if (!carries_id(w, id) || !action_reachable(w, id)) return;
  InputWindow& in = input();
  in.pending_access_actions.emplace_back(id, action);
  hand_key_epoch();
  request_frame_for_views();
  switch (action) {
    case 0:
      if (in.hooks.hover_by_id) in.hooks.hover_by_id(id);
      // After this the id has no motion handler, so a later action 1 or 2 calls nothing until one
      // is kept again.
      forget_node_motions(id);
      motion_handlers().erase(id);
      break;
    case 1:
    case 2:
      send_node_motion_event(id, action == 1);
      break;
    default:
      break;
  }
}

void run_node_action(int32_t id, int32_t action) {
  Tree* tree = current_view_tree.get();
  if (!frame_building || tree == nullptr) {
    act_on_node(id, action);
    return;
  }
  tree->run_event(tree_now_ms(), [&] { act_on_node(id, action); });
}

void reset_node_actions() { motion_handlers().clear(); }

}  // namespace ulra
