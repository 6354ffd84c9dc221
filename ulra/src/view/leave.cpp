// How structure children go and come: dropping a child (at once, as a plain leave, or by
// closing its presence), pairing a dropped child with one made beside it in the same
// instant, enter and close transitions of the presence channel, leaves that stay in the
// tree until they end, and what a leaving subtree owns.
#include <algorithm>
#include <cmath>

#include "layout/curves.h"
#include "signals/graph.h"
#include "view/builders.h"
#include "view/leave_in_place.h"
#include "view/node_queries.h"
#include "view/node_state.h"
#include "view/shared.h"
#include "view/tree.h"
#include "view/way.h"

namespace ulra {

namespace {

void run_copy(const std::vector<std::function<void()>>& list) {
  if (list.empty()) return;
  std::vector<std::function<void()>> copy = list;
  untracked([&] {
    for (auto& f : copy) {
      if (f) f();
    }
  });
}

void bump_leave_version(Node& n) {
  if (n.leave_version) n.leave_version->set(n.leave_version->untracked() + 1);
}

}  // namespace

// -- What a leaving subtree owns --

void dispose_node_tree(Tree& tree, int32_t slot) {
  Node& n = tree.node(slot);
  if (n.alive && !n.disposed) {
    n.disposed = true;
    run_copy(n.cold_read().leave_disposers);
  }
  // By index over the live list: a hook that changes it cannot break the walk, and the
  // disposed mark keeps a node from running twice.
  for (size_t i = 0; i < tree.node(slot).children.size(); ++i)
    dispose_node_tree(tree, tree.node(slot).children[i]);
}

void revive_node_tree(Tree& tree, int32_t slot) {
  Node& n = tree.node(slot);
  if (n.alive && n.disposed) {
    n.disposed = false;
    run_copy(n.cold_read().revive_list);
  }
  for (size_t i = 0; i < tree.node(slot).children.size(); ++i)
    revive_node_tree(tree, tree.node(slot).children[i]);
}

void pause_subtree(Tree& tree, int32_t slot, std::vector<std::function<void()>>& out, bool deep) {
  std::vector<int32_t> stack{slot};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    const Node& n = tree.node(s);
    if (n.owner) out.push_back(pause_watches(n.owner.node(), deep));
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
}

std::function<void()> View::pause_subtree() const {
  if (node_from_handle(*this) == nullptr) return [] {};
  auto resumes = std::make_shared<std::vector<std::function<void()>>>();
  ulra::pause_subtree(*tree, slot, *resumes, true);
  return [resumes] {
    with_tree_batch([&] {
      for (auto& r : *resumes) r();
    });
  };
}

// -- Moves --

std::function<void()> View::move(View child, bool pause) const {
  Node* c = node_from_handle(child);
  if (c == nullptr || node_from_handle(*this) == nullptr || c->parent != slot) return [] {};
  Tree& t = *tree;
  auto resumes = std::make_shared<std::vector<std::function<void()>>>();
  if (pause) ulra::pause_subtree(t, child.slot, *resumes, true);
  if (t.is_live(t.press_target) && t.is_inside(child.slot, t.press_target.slot))
    t.press_target = NodeId{};
  cancel_grab_under(t, child.slot);
  Node& cn = t.node(child.slot);
  auto& kids = t.node(slot).children;
  auto it = std::find(kids.begin(), kids.end(), child.slot);
  if (it != kids.end()) kids.erase(it);
  if (cn.interactive_count != 0) t.add_to_ancestor_counts(slot, -cn.interactive_count);
  cn.parent = -1;
  t.note_change(slot, true, true, false, false, true);
  t.note_children_changed(slot);
  int32_t p = t.node(slot).transparent ? t.parent_skipping(slot) : slot;
  if (cn.transparent || !t.detach_layout_child(p, &cn.layout)) relink_children();
  t.note_removed(child.slot, child.generation, slot);
  t.note_structure_change(child.slot);
  return [resumes] {
    if (resumes->empty()) return;
    with_tree_batch([&] {
      for (auto& r : *resumes) r();
    });
  };
}

void detach_node(View node) {
  Node* n = node_from_handle(node);
  if (n == nullptr || n->parent < 0) return;
  View::ref_at(*node.tree, n->parent).move(node, false);
}

// -- Dropping a structure child --

bool View::drop_child(View child, double duration, bool plain) const {
  return drop_child(child, duration, plain, false);
}

bool View::drop_child(View child, double duration, bool plain, bool pair) const {
  // A stale child's slot may hold another node by now: nothing of it is touched.
  if (node_from_handle(child) == nullptr || node_from_handle(*this) == nullptr) return false;
  Tree& t = *tree;
  dispose_node_tree(t, child.slot);
  // Outside the marked scope a child goes at once, and the log says it went then.
  const bool in_scope = under_scope_root(t, child.slot);
  if (!in_scope || t.hidden_from_layout(slot)) {
    if (!in_scope) log_property_change(t, child.slot);
    start_leave(child, 0);
    return false;
  }
  if (plain) {
    start_leave(child, duration);
    return duration > 0;
  }
  double now = t.now();
  double p = t.presence_at(child.slot, now);
  if (p < 0.5 || !t.presence_moves_layout(child.slot)) {
    start_leave(child, duration);
    return duration > 0;
  }
  if (pair) {
    std::optional<SwapRecord> r = t.take_swap_record(child, 0);
    if (r && node_alive(r->child)) {
      // The child made beside this one in this instant takes over its room.
      t.begin_transition(r->host, r->child, p, 1.0, false, false, true);
      start_leave(child, duration);
      return duration > 0;
    }
  }
  if (t.begin_transition(*this, child, p, 0.0, false, false)) {
    Node& cn = t.node(child.slot);
    double remaining = cn.layout.style.channel.end_time - now;
    if (!(remaining > 0)) remaining = 0;
    if (duration <= 0 && !cn.cold_read().paused_resume)
      cn.cold().paused_resume = child.pause_subtree();
    start_leave(child, std::max(duration, remaining));
    if (pair)
      t.swap_list.push_back(SwapRecord{*this, child, t.parent_skipping(child.slot), now, p, 1});
    return true;
  }
  start_leave(child, duration);
  return duration > 0;
}

std::optional<SwapRecord> Tree::take_swap_record(View v, int32_t kind) {
  double t = now();
  swap_list.erase(
      std::remove_if(swap_list.begin(), swap_list.end(),
                     [&](const SwapRecord& r) { return r.time != t || !node_alive(r.child); }),
      swap_list.end());
  if (!is_live(v.id())) return std::nullopt;
  int32_t parent = parent_skipping(v.slot);
  for (size_t i = 0; i < swap_list.size(); ++i) {
    const SwapRecord& r = swap_list[i];
    if (r.kind != kind || r.parent != parent) continue;
    if (!adjacent_in_parent(parent, r.child.slot, v.slot)) continue;
    SwapRecord out = r;
    swap_list.erase(swap_list.begin() + static_cast<std::ptrdiff_t>(i));
    return out;
  }
  return std::nullopt;
}

bool Tree::adjacent_in_parent(int32_t parent, int32_t a, int32_t b) const {
  if (parent < 0) return false;
  auto under = [&](int32_t s) {
    while (s >= 0 && node(s).parent != parent) s = node(s).parent;
    return s;
  };
  int32_t a2 = under(a), b2 = under(b);
  if (a2 < 0 || b2 < 0) return false;
  const std::vector<int32_t>& kids = node(parent).children;
  auto ia = std::find(kids.begin(), kids.end(), a2), ib = std::find(kids.begin(), kids.end(), b2);
  if (ia == kids.end() || ib == kids.end()) return false;
  if (ia > ib) std::swap(ia, ib);
  for (auto k = ia + 1; k < ib; ++k) {
    if (takes_place(*k)) return false;
  }
  return true;
}

// -- Presence --

bool Tree::presence_moves_layout(int32_t slot) const { return makes_way(*this, slot); }

double Tree::presence_at(int32_t slot, double t) {
  Node& n = node(slot);
  if (!n.alive) return 0;
  BoxChannel& ch = n.layout.style.channel;
  if (!n.transition_state) return 1.0;
  if (std::optional<Sample> s = ch.sample(t)) {
    if (ch.natural > 0) return std::clamp(s->value / ch.natural, 0.0, 1.0);
  }
  if (ch.presence_factor == ch.presence_factor) return std::clamp(ch.presence_factor, 0.0, 1.0);
  return 1.0;
}

// -- Enter and close transitions --

bool Tree::begin_transition(View parent, View child, double from, double to, bool settle, bool snap,
                            bool keep) {
  Node* c = node_from_handle(child);
  if (node_from_handle(parent) == nullptr || c == nullptr || width < 0) return false;
  if (transitions_off && untracked([&] { return transitions_off(); })) return false;
  if (hidden_from_layout(parent.slot) || !presence_moves_layout(child.slot)) return false;
  double t = now();
  BoxChannel& ch = c->layout.style.channel;
  bool was = c->transition_state != 0;
  // A closing child may always come back; otherwise nothing grows inside a node that is
  // leaving in place, nor outside the build's scope root.
  bool comes_back = was && ch.presence <= 0 && to > 0;
  if (!comes_back && (inside_popping(*this, child.slot) || !under_scope_root(*this, child.slot))) {
    log_property_change(*this, child.slot);
    return false;
  }
  bool same_instant = keep && was && ch.start_time == t;
  double start = from, velocity = 0;
  if (was && !same_instant) {
    if (std::optional<Sample> s = ch.sample(t)) start = s->value, velocity = s->velocity;
  }
  bool collapses = to <= 0 || start <= 0 || (was && ch.zero_end != 0 && !same_instant) || snap;
  ch.zero_end = collapses ? 1 : 0;
  ch.along_width = in_column_flow(child.slot) ? 0 : 1;
  ch.timing.reset();
  ch.from = start;
  ch.velocity = velocity;
  ch.presence = to;
  ch.start_time = t;
  ch.now = t;
  ch.target = to > 0 ? kUndefined : 0.0;
  ch.planned_target = ch.target;
  ch.end_time = to > 0 ? kUndefined : t + handoff_duration(start, velocity, 0);
  ch.pixel_scale = 0;
  ch.group.reset();
  c->transition_state = 1;
  c->paint.clips_drawn = c->paint.clips || !c->no_transition_clip;
  note_transition_trace(*this, child.slot, to > 0 ? "comes" : "closes", t);
  if (c->cold_read().end_timer) {
    auto cancel = std::move(c->cold().end_timer);
    c->cold().end_timer = nullptr;
    cancel();
  }
  Node& cn = node(child.slot);
  if (!cn.comes_signal) cn.comes_signal.emplace(0);
  cn.comes_signal->set(cn.comes_signal->untracked() + 1);
  mark_layout(child.slot);
  mark_repaint(child.slot);
  auto arm = [this, child](double end) {
    Node* m = node_from_handle(child);
    if (m == nullptr) return;
    if (m->cold_read().end_timer) {
      auto cancel = std::move(m->cold().end_timer);
      m->cold().end_timer = nullptr;
      cancel();
    }
    m->cold().end_timer = child.at(end, [this, child] { settle_transition(child); });
    schedule_at(end);
  };
  if (to >= 1) {
    // The layout plans an entering child's end; without a plan it ends 500 ms on.
    double end = ch.end_time == ch.end_time ? ch.end_time : t + 500;
    arm(end);
  } else if (settle) {
    arm(ch.end_time);
  }
  // Siblings starting together under one laid-out parent are planned as one group once the
  // change that began them is over; the plan's end timer then replaces the one armed here.
  queue_move_planning(child, t);
  return true;
}

void Tree::settle_transition(View child) {
  Node* c = node_from_handle(child);
  if (c == nullptr) return;
  BoxChannel& ch = c->layout.style.channel;
  double t = now();
  if (c->transition_state && ch.end_time == ch.end_time && ch.end_time > t + 0.001) {
    double end = ch.end_time;
    c->cold().end_timer = child.at(end, [this, child] { settle_transition(child); });
    schedule_at(end);
    return;
  }
  c->transition_state = 0;
  c->no_transition_clip = false;
  ch.pixel_scale = 0;
  if (c->cold_record) c->cold_record->end_timer = nullptr;
  ch.presence_factor = 1.0;
  ch.now = kUndefined;
  c->paint.clips_drawn = c->paint.clips;
  if (c->comes_signal) {
    c->comes_signal->set(c->comes_signal->untracked() + 1);
    c->comes_signal.reset();
  }
  // Width rules taken from a lone text child wait while the box moves; they come back now.
  if (c->mounted) mount_node(child.slot);
  mark_layout(child.slot);
  mark_repaint(child.slot);
}

void View::enter_child(View child) const {
  if (node_from_handle(child) == nullptr) return;
  Tree& t = *tree;
  if (std::optional<SwapRecord> r = t.take_swap_record(child, 1)) {
    r->host.start_leave(r->child, 0);
    t.begin_transition(*this, child, r->presence, 1.0, false, false);
    return;
  }
  if (t.begin_transition(*this, child, 0, 1.0, false, false)) {
    t.swap_list.push_back(SwapRecord{*this, child, t.parent_skipping(child.slot), t.now(), 0, 0});
  }
}

// -- Leaves that stay in the tree --

void View::start_leave(View child, double duration) const {
  // Resolved first: a freed slot is reused first, so it may hold a live sibling now.
  Node* c = node_from_handle(child);
  if (c == nullptr) return;
  Tree& t = *tree;
  dispose_node_tree(t, child.slot);
  if (duration <= 0) {
    remove_child(child);
    return;
  }
  double now = t.now();
  Node& n = t.node(child.slot);
  double p = n.transition_progress(now);
  n.leave_duration = duration;
  n.leave_start = now - p * duration;
  t.note_change_quiet(child.slot, true, false, false, false);
  n.return_start = -1;
  if (t.shared_node_count > 0) let_go_on_leave(t, child);
  bump_leave_version(t.node(child.slot));
  if (t.is_live(t.press_target) && t.is_inside(child.slot, t.press_target.slot))
    t.press_target = NodeId{};
  cancel_grab_under(t, child.slot);
  t.note_structure_change(child.slot);
  t.add_node_timer(child.id());
  t.schedule_frame();
}

void View::cancel_leave(View child) const {
  Node* c = node_from_handle(child);
  if (c == nullptr || c->leave_start < 0) return;
  Tree& t = *tree;
  double now = t.now();
  c->return_from = c->transition_progress(now);
  c->leave_start = -1;
  c->return_start = now;
  revive_node_tree(t, child.slot);
  Node& n = t.node(child.slot);
  t.note_change_quiet(child.slot, true, false, false, false);
  bump_leave_version(n);
  t.note_structure_change(child.slot);
  // The return runs back at the leave's pace; its end clears the return.
  t.add_node_timer(child.id());
  if (n.transition_state) {
    if (n.cold_read().paused_resume) {
      auto resume = std::move(n.cold().paused_resume);
      n.cold().paused_resume = nullptr;
      resume();
    }
    t.begin_transition(*this, child, t.presence_at(child.slot, now), 1.0, false, false);
  }
  t.schedule_frame();
}

void View::cancel_leave() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return;
  View parent = n->parent >= 0 ? ref_at(*tree, n->parent) : dead(tree);
  parent.cancel_leave(*this);
}

double View::leave_progress() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return 1.0;
  if (!n->leave_version) n->leave_version.emplace(0);
  n->leave_version->get();
  if (n->leave_start < 0 && n->return_start < 0) return 0;
  bool leaving = n->leave_start >= 0;
  View self = *this;
  double t = clock([self, leaving](double at) {
    Node* m = node_from_handle(self);
    if (m == nullptr) return false;
    double p = m->transition_progress(at);
    return leaving ? p < 1 : p > 0;
  });
  if (!std::isfinite(t)) t = tree_now();
  return tree->node(slot).transition_progress(t);
}

}  // namespace ulra
