// The passes after a frame's placing: a visibility flip, events delivered once boxes are
// known, the pointer-over, pointer-value and edge-zone signals, the moved-by offsets, and
// the catch-up of the pointer signals outside frames.
#include <algorithm>

#include "view/tree.h"

namespace ulra {

namespace {
// The result is used as a divisor, so 0 and negative scales must not get through.
double scale_or_one(double s) { return s > 0 ? s : 1.0; }
}  // namespace

void Tree::after_structure_change() {
  visibility_changed = false;
  // Taken out of the member first, so flips noted while this runs wait for the next pass.
  std::vector<int32_t> flips;
  flips.swap(visibility_flips);
  note_dirty_time();
  batch([&] {
    // Presses are dropped in a pass of their own. Cancel handlers can change the tree, which is
    // why the second loop checks every slot again.
    for (int32_t s : flips) {
      if (s >= 0 && s < size() && node(s).alive && node(s).visibility_mark == 1)
        drop_press_target_in(s);
    }
    for (int32_t s : flips) {
      if (s < 0 || s >= size() || !node(s).alive) continue;
      // Without modal roots and with an unchanged layer stamp, noting the single slots is enough,
      // each at most once. In any other case the whole layer state is marked as changed.
      if (modal_roots.empty() && layers_stamp() == layer_stamp) {
        if (!whole_layer_change && std::find(layer_changed_slots.begin(), layer_changed_slots.end(),
                                             s) == layer_changed_slots.end())
          layer_changed_slots.push_back(s);
      } else {
        whole_layer_change = true;
      }
    }
    after_visibility_change();
    structure_version.set(structure_version.untracked() + 1);
  });
}

void Tree::after_visibility_change() {
  // Nodes can appear or vanish under a pointer at rest, so edge zones are looked at again as if it
  // had moved.
  if (!edge_zone_watchers.empty()) pointer_moved = true;
  if (step_depth <= 0 && build_depth <= 0) {
    fix_targets_after_structure();
  } else {
    // During a step or a build the fix waits; note_frame_done does it once no step is running.
    fix_targets_due = true;
  }
}

// -- Placed events --

void Tree::queue_after_frame_event(
    NodeId target, std::function<std::optional<std::pair<double, double>>()> handler,
    std::optional<NodeId> other) {
  // An empty range makes run_placed_events use the node's full height.
  if (!handler) handler = [] { return std::optional<std::pair<double, double>>{}; };
  placed_events.push_back(PlacedEvent{target, std::move(handler), other});
  schedule_frame();
}

void Tree::run_placed_events() {
  std::vector<PlacedEvent> events;
  // Events queued by a handler land in the emptied list and are left for a later run.
  events.swap(placed_events);
  batch([&] {
    for (PlacedEvent& e : events) {
      if (!is_live(e.target)) continue;
      PlacedBox r = rect_of(e.target.slot, false);
      double s = scale_or_one(r.scale);
      std::optional<std::pair<double, double>> range = untracked(e.handler);
      double start = range ? range->first : 0;
      double end = range ? range->second : node(e.target.slot).layout.height;
      // The range is in the node's own units: 10 to 30 in a box at y = 100 with scale 2 becomes
      // 120 to 160.
      double top = start * s + r.y, bottom = end * s + r.y;
      int32_t from = e.target.slot;
      // Here from is the child the climb came through. An ancestor that follows a particular child
      // scrolls only if that child is the one on the path.
      for (int32_t a = node(from).parent; a >= 0; from = a, a = node(a).parent) {
        auto hooks = reveal_hooks.find(a);
        if (hooks == reveal_hooks.end() || !hooks->second.scroll_to_range) continue;
        int32_t follows = node(a).follow_slot;
        if (follows >= 0 && follows != from) continue;
        PlacedBox ar = rect_of(a, false);
        double as = scale_or_one(ar.scale);
        // Copied, so the call does not depend on the map entry if the hook changes reveal_hooks.
        auto scroll = hooks->second.scroll_to_range;
        double d = untracked([&] { return scroll((top - ar.y) / as, (bottom - ar.y) / as); }).first;
        // The hook's distance is in the ancestor's units. Taking it off moves the range to where
        // it now lies, so the next ancestor out scrolls by what is left: a distance of 40 at scale
        // 2 turns a top of 160 into 80.
        top -= d * as;
        bottom -= d * as;
      }
    }
  });
}

// -- Pointer signals --

bool Tree::pointer_over_node(int32_t slot) const {
  // The far edges are excluded, so two boxes that share an edge are never both under the pointer.
  if (!pointer_present() || nodes.empty() || !(width > 0)) return false;
  const Node& n = node(slot);
  PlacedBox r = window_rect(slot, false);
  return r.x <= pointer_x && pointer_x < r.x + r.scale * n.placed_width && r.y <= pointer_y &&
         pointer_y < r.y + r.scale * n.placed_height;
}

bool Tree::update_pointer_signals() {
  bool changed = update_edge_zone_signals();
  std::vector<NodeId> keep;
  keep.reserve(hover_watchers.size());
  // Iterates over a copy, because setting signals, readers and the hook can add watchers to the
  // member meanwhile.
  std::vector<NodeId> watchers = hover_watchers;
  for (const NodeId& id : watchers) {
    if (!is_live(id)) continue;
    Node& n = node(id.slot);
    bool node_changed = false;
    if (n.pointer_over) {
      bool now = pointer_over_node(id.slot);
      if (n.pointer_over->untracked() != now) {
        n.pointer_over->set(now);
        node_changed = true;
      }
    }
    if (n.cold_read().pointer_value) {
      double px = -1, py = -1;
      if (pointer_present() && width > 0) {
        PlacedBox r = window_rect(id.slot, false);
        double s = scale_or_one(r.scale);
        px = (pointer_x - r.x) / s;
        py = (pointer_y - r.y) / s;
      }
      // Holding the shared pointer keeps the reader and its signal alive even if the reader drops
      // them from the node.
      std::shared_ptr<PointerValue> pv = n.cold_read().pointer_value;
      // Without a pointer position the reading is -1 whatever the reader says.
      bool known = pointer_present() && width > 0;
      int32_t v = known ? untracked([&] { return pv->of ? pv->of(px, py) : -1; }) : -1;
      if (pv->signal.untracked() != v) {
        pv->signal.set(v);
        node_changed = true;
      }
    }
    if (node_changed) {
      changed = true;
      if (pointer_hook) untracked([&] { pointer_hook(id); });
      // The hook may have removed the node, so it is checked and fetched again before the entry is
      // kept.
      if (!is_live(id)) continue;
    }
    const Node& m = node(id.slot);
    if (m.pointer_over || m.cold_read().pointer_value) keep.push_back(id);
  }
  // Watchers added while the pass ran stay, after the kept ones.
  for (size_t i = watchers.size(); i < hover_watchers.size(); ++i)
    keep.push_back(hover_watchers[i]);
  hover_watchers.swap(keep);
  return changed;
}

// Finds the last matching node in placing order, then tests the zone on that one alone. If the
// pointer is over its box but outside its zone, nothing is returned, even if an earlier node's
// zone would match.
std::optional<int32_t> Tree::edge_zone_under_pointer() {
  if (!pointer_present() || nodes.empty()) return std::nullopt;
  double px = pointer_x, py = pointer_y;
  int32_t found = -1;
  each_placed(
      [&](int32_t slot, const PaintedRecord& box, double x, double y, double, double s) {
        const Node& n = node(slot);
        if (!(n.edge_zone_width > 0) || !n.edge_zone || is_blocked(slot)) return;
        if (!(x <= px && px < x + s * box.width && y <= py && py < y + s * box.height)) return;
        // The input bounds are tested as well as the box, so a part of the node outside them does
        // not count.
        BoundsBox b = input_bounds(NodeId{slot, n.generation});
        if (!(b.left <= px && px < b.right && b.top <= py && py < b.bottom)) return;
        found = slot;
      },
      false);
  if (found < 0) return std::nullopt;
  const Node& n = node(found);
  PlacedBox r = window_rect(found, false);
  double z = n.edge_zone_width;
  // The zone lies along the bottom or right edge: with the edge at 200 and a width of 20,
  // positions from 180 up to but not including 200 match.
  double e =
      n.edge_zone_vertical ? r.scale * n.layout.height + r.y : r.scale * n.layout.width + r.x;
  double p = n.edge_zone_vertical ? py : px;
  if (e - z <= p && p < e) return found;
  return std::nullopt;
}

bool Tree::update_edge_zone_signals() {
  // Cleared before the work, so a move noted while signals are being set is still pending
  // afterwards.
  pointer_moved = false;
  if (edge_zone_watchers.empty()) return false;
  std::optional<int32_t> found = edge_zone_under_pointer();
  bool changed = false;
  std::vector<NodeId> keep;
  for (const NodeId& id : edge_zone_watchers) {
    if (!is_live(id) || !node(id.slot).edge_zone) continue;
    Signal<int32_t> sig = *node(id.slot).edge_zone;
    int32_t v = found && *found == id.slot ? 1 : 0;
    if (sig.untracked() != v) {
      sig.set(v);
      changed = true;
    }
    keep.push_back(id);
  }
  edge_zone_watchers.swap(keep);
  return changed;
}

void Tree::publish_moved_offsets() {
  // Nothing is published inside a step or an event. Outside them, the offset goes to the followed
  // node, not to the follower.
  if (step_depth > 0 || event_time >= 0) return;
  for (int32_t s : moved_by_followers) {
    if (s < 0 || s >= size() || !node(s).alive) continue;
    int32_t f = node(s).follow_slot;
    if (f < 0 || f >= size() || !node(f).alive || !node(f).cold_read().moved_by) continue;
    node(f).moved_offset = moved_by_offset(node(f));
  }
}

// -- Catch-up outside frames --

bool Tree::pointer_work_waiting() const {
  // Pending layout, placing, bindings or deferred work matters here only if some node watches the
  // pointer.
  bool watchers = !hover_watchers.empty() || !edge_zone_watchers.empty();
  return watchers &&
         (full_layout || !placing_list.empty() || !pending_bindings.empty() || !deferred.empty());
}

void Tree::after_change() {
  if (pointer_check_due) {
    // Cleared before refreshing, so changes made by the refresh do not start it again through this
    // flag.
    pointer_check_due = false;
    if (step_depth == 0 && !catch_up_running && !pointer_pass_running && pointer_work_waiting())
      refresh_pointer_state();
  }
  notify_change_listener();
}

void Tree::note_frame_done(bool check) {
  if (step_depth == 0 && fix_targets_due) {
    fix_targets_due = false;
    fix_targets_after_structure();
  }
  if (check) check_pointer_signals();
}

void Tree::check_pointer_signals() {
  bool free = step_depth == 0 && !catch_up_running && !pointer_pass_running;
  if (free && pointer_work_waiting()) {
    // Inside an event or a timer run the catch-up happens at once; elsewhere it is left for
    // after_change.
    if (event_time >= 0 || timers_running) {
      refresh_pointer_state();
    } else {
      pointer_check_due = true;
    }
  }
  // The conditions are read again, since the refresh above may already have handled the move.
  if (step_depth == 0 && !catch_up_running && !pointer_pass_running && pointer_moved) {
    SetFor<bool> guard(pointer_pass_running, true);
    update_edge_zone_signals();
  }
}

void Tree::refresh_pointer_state() {
  if (need_frame(timers_running ? 6 : 5)) catch_up_pointer_signals();
}

void Tree::catch_up_pointer_signals() {
  if (step_depth != 0 || pointer_pass_running || !(width > 0)) return;
  if (pointer_work_waiting()) {
    // The flag keeps after_change and check_pointer_signals from starting a second catch-up inside
    // this frame.
    SetFor<bool> guard(catch_up_running, true);
    untracked([&] {
      drain_deferred();
      frame_cause = 4;
      // Runs at the current clock value, so catching up does not advance time.
      frame(clock.untracked());
    });
  }
  // Covers a pointer move that the frame did not deal with, or one with no other work waiting.
  if (!pointer_pass_running && pointer_moved) {
    SetFor<bool> guard(pointer_pass_running, true);
    update_edge_zone_signals();
  }
}

}  // namespace ulra
