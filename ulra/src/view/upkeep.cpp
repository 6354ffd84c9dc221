// Invalidation and structure upkeep: layout marks, content origins, targets after a
// structure change, wake-ups, the pointer, timers and small accessors.
#include <algorithm>

#include "signals/graph.h"
#include "view/by_room.h"
#include "view/tree.h"

namespace ulra {

void Tree::note_removed(int32_t slot, int32_t generation, int32_t parent) {
  structure_changed = true;
  renumber_due = true;
  note_dirty_time();
  schedule_frame();
  pending_removals.push_back(PendingChange{slot, generation, parent});
}

void Tree::relink_layout(int32_t slot) {
  if (slot < 0) return;
  Node& n = node(slot);
  if (n.relink_queued) return;
  n.relink_queued = true;
  pending_relinks.push_back(slot);
  if (build_depth == 0) run_pending_relinks();
}

namespace {

// Makes the node's layout child list the boxes of its children again, structure nodes
// passed through.
void relink_boxes(Tree& tr, int32_t s) {
  {
    Node& n = tr.node(s);
    ++tr.stats.relinks;
    LayoutNode& l = n.layout;
    l.children.clear();
    // Flattened children through transparent nodes, with an explicit stack.
    std::vector<std::pair<int32_t, size_t>>& st = tr.relink_stack;
    st.clear();
    st.push_back({s, 0});
    while (!st.empty()) {
      auto& [x, k] = st.back();
      const Node& m = tr.node(x);
      if (k >= m.children.size()) {
        st.pop_back();
        continue;
      }
      int32_t c = m.children[k++];
      if (tr.node(c).transparent) {
        st.push_back({c, 0});
      } else {
        l.children.push_back(c);
      }
    }
    // The node table keeps addresses, so the engine's child pointers stay valid until the
    // next relink.
    l.link_slots([&tr](int32_t c) { return &tr.node(c).layout; });
  }
  tr.mark_layout(s);
}

}  // namespace

void Tree::run_pending_relinks() {
  // The in-place edit budget is per outermost build, however the build was entered.
  if (build_depth <= 0) layout_edits = 0;
  for (size_t i = 0; i < pending_relinks.size(); ++i) {
    int32_t s = pending_relinks[i];
    Node& n = node(s);
    n.relink_queued = false;
    if (!n.alive) continue;
    relink_boxes(*this, s);
  }
  pending_relinks.clear();
  if (build_depth <= 0) run_pending_restyles();
  // The outermost build has ended: the targets its structure changes left are fixed now.
  if (build_depth <= 0 && step_depth <= 0 && fix_targets_due) {
    fix_targets_due = false;
    fix_targets_after_structure();
  }
}

void Tree::rebuild_layout_children(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive || n.transparent) return;
  relink_boxes(*this, slot);
  restyle_node(slot);
  mount_up(slot);
  note_children_changed(slot);
  if (slot == 0) {
    note_structure_change(-1);
  } else {
    after_visibility_change();
  }
}

void Tree::set_viewport_value(double value, const std::source_location& loc) {
  if (value == viewport_value) return;
  viewport_value = value;
  for (int32_t s : viewport_followers) {
    if (s < 0 || s >= size()) continue;
    Node& n = node(s);
    if (!n.alive || !n.follows_viewport) continue;
    n.layout.style.viewport = value;
    mark_layout(s);
    mark_placing(s);
  }
  viewport_signal.set(value, loc);
}

uint32_t Tree::relayout_child(int32_t parent, int32_t slot) {
  ++stats.relayouts;
  ++relayout_count;
  return LayoutNode::relayout_absolute_child(node(parent).layout, node(slot).layout);
}

void Tree::building(const std::function<void()>& fn) {
  {
    DepthGuard depth(build_depth);
    fn();
  }
  if (build_depth == 0) {
    layout_edits = 0;
    run_pending_relinks();
  }
}

void Tree::run_change(const std::function<int32_t()>& fn) {
  int32_t r = 0;
  {
    DepthGuard run(run_depth);
    DepthGuard build(build_depth);
    r = batch(fn);
  }
  if (build_depth == 0) run_pending_relinks();
  if (r != 0) schedule_frame();
}

void Tree::end_due_leaves(double t) {
  std::vector<NodeId> due;
  size_t w = 0;
  for (size_t i = 0; i < timers.size(); ++i) {
    TimerEntry& e = timers[i];
    if (e.kind == TimerEntry::ForNode) {
      bool live = is_live(e.node);
      bool ends = false, drop = !live;
      if (live) {
        Node& n = node(e.node.slot);
        ends = n.leave_start >= 0 && t >= n.leave_start + n.leave_duration;
        drop = ends || n.leave_start < 0;
        if (drop) n.node_timer = false;
      }
      if (ends) due.push_back(e.node);
      if (drop) continue;
    }
    if (w != i) timers[w] = std::move(timers[i]);
    ++w;
  }
  timers.erase(timers.begin() + static_cast<std::ptrdiff_t>(w), timers.end());
  ++bulk_removal_depth;
  for (const NodeId& id : due) View{this, id.slot, id.generation}.remove();
  end_bulk_removal();
}

void Tree::mark_layout(int32_t slot) {
  if (marks_held_count > 0 && node(slot).marks_held) [[unlikely]]
    return;
  if (by_room_slot >= 0) {
    note_by_room_change(*this, slot);
    return;
  }
  if (!laying_out && !after_frame_pass) frame_mark = false;
  if (developer_checks && !layout_needed && first_layout_cause < 0) first_layout_cause = slot;
  layout_needed = true;
  full_layout = true;
  // An early layout already ran this frame: the frame lays the tree again for this change.
  partial_layout_gen = -1;
  early_layout_frame = -1;
  note_dirty_time();
  schedule_frame();
  Node& n = node(slot);
  if (n.candidate_round != candidate_round || n.candidate_at < candidate_cursor) {
    n.candidate_round = candidate_round;
    n.candidate_at = static_cast<uint32_t>(layout_candidates.size());
    layout_candidates.push_back(slot);
  }
  n.layout.mark_dirty();
  n.layout_walk = layout_epoch;
  // An ancestor still dirty that an earlier walk of this layout epoch passed has every
  // ancestor above it dirty already, so a deep build costs one step per node.
  for (int32_t s = n.parent; s >= 0;) {
    Node& a = node(s);
    if (a.layout.dirty && a.layout_walk == layout_epoch) break;
    ++stats.layout_mark_steps;
    a.layout.mark_dirty();
    a.layout_walk = layout_epoch;
    s = a.parent;
  }
}

void Tree::mark_text_ancestors(int32_t slot) {
  if (!text_origins_seen) return;
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    Node& n = node(s);
    int32_t k = n.paint.scale_origin.kind;
    if ((k == 2 || k == 3) && !n.words_stale) {
      n.words_stale = true;
      mark_placing(s);
    }
  }
}

void Tree::fix_targets_after_structure() {
  // A press whose node a modal layer or an inert ancestor now blocks ends.
  if (is_live(press_target) && is_blocked(press_target.slot))
    drop_press_target_in(press_target.slot);
  if (structure_done) structure_done();
}

void Tree::set_pointer(double x, double y) {
  if (pointer_known && pointer_x == x && pointer_y == y) return;
  pointer_known = true;
  pointer_x = x;
  pointer_y = y;
  ++pointer_updates;
  for (int32_t s : pointer_followers) {
    if (s >= 0 && s < size() && node(s).alive && node(s).cold_read().beside_follows_pointer)
      mark_placing(s);
  }
}

void Tree::clear_pointer() {
  if (!pointer_known) return;
  pointer_known = false;
  ++pointer_updates;
}

double Tree::trace_now() const { return tracer_now ? tracer_now(nullptr, 0) : -1.0; }

void Tree::trace_end(const char* name, double start) {
  if (start < 0 || !tracer_now || !tracer_record) return;
  double t = tracer_now(name, start);
  tracer_record(name, t - start);
}

bool Tree::in_row_layout(int32_t slot) const {
  const LayoutStyle& st = node(slot).layout.style;
  if (st.position == 1 || st.grow > 0) return false;
  for (int32_t p = node(slot).parent; p >= 0; p = node(p).parent) {
    if (node(p).transparent) continue;
    return node(p).layout.style.direction == 1;
  }
  return false;
}

int32_t Tree::inherited_from_map(int32_t slot) const {
  if (!container_map.empty()) {
    for (int32_t s = slot; s >= 0; s = node(s).parent) {
      auto it = container_map.find(s);
      if (it != container_map.end()) return it->second;
    }
  }
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (std::find(container_set.begin(), container_set.end(), s) != container_set.end()) return s;
  }
  return slot;
}

int32_t Tree::layers_stamp() const { return layer_stamp_fn ? layer_stamp_fn() : layer_stamp; }

String Tree::node_label(int32_t slot) const {
  if (slot < 0 || slot >= size() || !node(slot).alive) return String();
  auto it = labels.find(slot);
  return it == labels.end() ? String() : it->second;
}

void Tree::drop_timer(const std::shared_ptr<int32_t>& cell) {
  timers.erase(std::remove_if(timers.begin(), timers.end(),
                              [&](const TimerEntry& e) { return e.kind != 0 && e.live == cell; }),
               timers.end());
}

void Tree::add_node_timer(NodeId id) {
  // One entry per life of a node: the node's own mark says whether it stands in the list.
  if (!is_live(id) || node(id.slot).node_timer) return;
  node(id.slot).node_timer = true;
  TimerEntry e;
  e.kind = 0;
  e.node = id;
  e.number = next_timer_id++;
  timers.push_back(std::move(e));
}

void Tree::collect_post_order(int32_t slot, const std::function<bool(int32_t)>& pred,
                              std::vector<int32_t>& out) const {
  // Children last to first, then the slot; a slot is pushed as ~slot once expanded.
  std::vector<int32_t> stack{slot};
  while (!stack.empty()) {
    int32_t s = stack.back();
    if (s < 0) {
      stack.pop_back();
      if (pred(~s)) out.push_back(~s);
      continue;
    }
    stack.back() = ~s;
    for (int32_t c : node(s).children) stack.push_back(c);
  }
}

bool Tree::parent_lays_along_row(View v) const {
  if (!is_live(v.id())) return false;
  int32_t p = node(v.slot).parent;
  return p >= 0 && node(p).along_row;
}

}  // namespace ulra
