/*
 * Settles the window's focused id against the view tree, and later has a focused record inside an
 * old view scrolled into sight. The first step only notes the record in `focus_reveal_id`; the
 * second needs laid-out records and clears the note once the node and span are found.
 */
#include "window_input/focus_reveal.h"

#include <optional>
#include <utility>

#include "input/tree_focus.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/window_host.h"
#include "window_input/focus_return.h"
#include "window_input/hit_regions.h"

namespace ulra {

void refresh_focus(WindowTree& w) {
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  auto it = w.focused_id != 0 ? node_by_stable_id.find(w.focused_id) : node_by_stable_id.end();
  if (it != node_by_stable_id.end()) {
    if (!try_focus(*tree, it->second, w.focus_visible)) {
      w.focused_id = 0;
      w.focus_flag = false;
      set_tree_focus(*tree, std::nullopt, 0);
    }
  } else {
    // A stable id that no longer names a node: its node went.
    if (w.focused_id != 0 && is_given_stable_id(w.focused_id)) {
      w.focused_id = 0;
      w.focus_flag = false;
    }
    set_tree_focus(*tree, std::nullopt, 0);
    if (w.focused_id != 0 && w.focused_id != w.focus_seen_id) w.focus_reveal_id = w.focused_id;
  }
  // A focus held now outranks a request still waiting for its node to attach.
  if (w.focused_id != 0) focus_request.reset();
  w.focus_seen_id = w.focused_id;
}

void reveal_focused_record(WindowTree& w) {
  if (!w.focus_reveal_id) return;
  Tree* tree = current_view_tree.get();
  if (tree == nullptr) return;
  const int32_t id = *w.focus_reveal_id;
  if (w.focused_id != id) {
    w.focus_reveal_id.reset();
    return;
  }
  std::optional<NodeId> node = node_by_key(w, id);
  // The note survives this return and the next one, so a later call tries again.
  if (!node) return;
  std::optional<std::pair<double, double>> span = record_span_in(w, *node, id);
  if (!span) return;
  w.focus_reveal_id.reset();
  tree->queue_after_frame_event(*node, placed_box_of(*span, *node, id), std::nullopt);
}

}  // namespace ulra
