// Pointer events and targets: presses, moves, releases and cancels delivered to one node's
// drag handler, the press and hover targets with their signals, per-pointer velocity
// trackers, pointer tracking and activation on behalf of accessibility.
#include <algorithm>

#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

namespace {

// A composed scale that is not above 0 counts as 1: a node whose scale animates to 0 still
// gets finite local coordinates.
double pointer_scale_or_one(double s) { return s > 0 ? s : 1.0; }

// Sent with cancels. Its snapshots are null, which the velocity readers turn into 0.
const VelocityPair& empty_velocity() {
  static const VelocityPair v{};
  return v;
}

bool has_pointer(const std::vector<int32_t>& list, int32_t p) {
  return std::find(list.begin(), list.end(), p) != list.end();
}

// Carries both results of one hit test pass from the compute step of track_pointer to its apply
// step.
struct PointerHits {
  HitTarget target;
  NodeId hover;
};

}  // namespace

namespace {
// Gives the velocity and the time it holds for, or two zeros for a null or empty snapshot.
std::pair<double, double> axis_velocity(const std::shared_ptr<const VelocitySnapshot>& s) {
  if (!s || s->count <= 0) return {0.0, 0.0};
  // Read at the newest sample's time, not at the time the snapshot was taken.
  VelocitySnapshot at = *s;
  // The snapshot is shared and const, so the reading time is changed on a copy.
  at.taken_at = s->times[static_cast<size_t>(s->newest)];
  return {at.velocity(), at.taken_at};
}
}  // namespace

std::pair<double, double> DragEvent::velocity_x() const { return axis_velocity(velocity.x); }
std::pair<double, double> DragEvent::velocity_y() const { return axis_velocity(velocity.y); }

// Reads at the time the snapshot was taken, which is the event's time, unlike velocity_x and
// velocity_y, which go back to the newest sample.
std::pair<double, double> drag_release_velocity(const DragEvent& e) {
  return {e.velocity.x ? e.velocity.x->velocity() : 0.0,
          e.velocity.y ? e.velocity.y->velocity() : 0.0};
}

// -- Press target --

void Tree::set_press_target(NodeId id) {
  // The new target is stored before any signal is set, so code that runs in response already sees
  // it. Setting the same target again changes no signal.
  NodeId old = press_target;
  press_target = id;
  if (old == id) return;
  pressed_node = id;
  if (is_live(old) && node(old.slot).pressed_state) node(old.slot).pressed_state->set(false);
  if (is_live(id) && node(id.slot).pressed_state) node(id.slot).pressed_state->set(true);
  set_state_signal(old, &Node::pressed_signal, false);
  set_state_signal(id, &Node::pressed_signal, true);
  note_dirty_time();
}

// Returns true only if this node held the press. No cancel is delivered here.
bool Tree::release_press(NodeId id) {
  if (press_target.slot < 0 || !(press_target == id)) return false;
  set_press_target(NodeId{});
  return true;
}

// Empties the list, and stands in pointer 0 when it was empty, so a caller looping over the result
// delivers at least one cancel.
std::vector<int32_t> Tree::take_pressed_pointers() {
  std::vector<int32_t> out;
  out.swap(pressed_pointers);
  if (out.empty()) out.push_back(0);
  return out;
}

void Tree::drop_press_target_in(int32_t slot) {
  if (press_target.slot < 0) return;
  bool met = false;
  // Climbs from the press target, so a press on the slot itself or on a descendant of it counts.
  for (int32_t s = press_target.slot; s >= 0 && s < size(); s = node(s).parent) {
    if (s == slot) {
      met = true;
      break;
    }
  }
  if (!met) return;
  NodeId target = press_target;
  // Cleared before the cancels go out: a handler that looks at the press target finds none.
  set_press_target(NodeId{});
  if (!is_live(target) || !node(target.slot).cold_read().drag_handler) return;
  double T = now();
  std::vector<int32_t> pointers = take_pressed_pointers();
  // A cancel handler may remove the node or install another handler. The version taken here lets
  // the loop stop before a new handler gets a cancel for a press it never saw.
  int32_t version = node(target.slot).cold_read().drag_version;
  untracked([&] {
    for (int32_t p : pointers) {
      if (!is_live(target) || !handler_unchanged(node(target.slot), target, version)) break;
      // Called through a copy, since the handler may replace itself while it runs.
      auto handler = node(target.slot).cold_read().drag_handler;
      handler(DragEvent{DragEvent::Cancel, 0, 0, T, 0, 0, 0, 0, p, T, 0, 0, empty_velocity()});
    }
  });
}

// -- Delivery --

bool Tree::pointer_event_at(NodeId id, int32_t phase, double x, double y, double t, int32_t pointer,
                            const std::vector<std::array<double, 3>>& samples) {
  // Inside an event already under way, that event's time replaces the caller's. Otherwise the tree
  // is settled up to t first, unless a pointer event is in progress.
  if (event_time >= 0) {
    t = event_time;
  } else if (!in_pointer_event) {
    settle(t);
  }
  bool taken = false;
  run_event(t, [&] {
    if (!pointer_batch) need_frame(9);
    bool is_target = press_target.slot >= 0 && press_target == id;
    // Only a down may reach a node that is not the press target; other phases return untaken.
    if (phase != DragEvent::Down && !is_target) return;
    // A pointer that is not part of the press is reported as taken but not delivered, so the
    // caller does not treat it as unclaimed.
    if ((phase == DragEvent::Move || phase == DragEvent::Up) &&
        !has_pointer(pressed_pointers, pointer)) {
      taken = true;
      return;
    }
    // With no handler left there is nobody to tell, so the press just ends.
    if (!is_live(id) || !node(id.slot).cold_read().drag_handler) {
      set_press_target(NodeId{});
      return;
    }
    PlacedBox at = rect_of(id.slot, false);
    double k = pointer_scale_or_one(at.scale);
    int32_t version = node(id.slot).cold_read().drag_version;
    // Checked before each cancel, because the one before it may have removed the node or changed
    // its handler.
    auto valid = [&] {
      if (!is_live(id)) return false;
      const Node& n = node(id.slot);
      return static_cast<bool>(n.cold_read().drag_handler) && n.cold_read().drag_version == version;
    };
    // Local coordinates are the distance from the box origin divided by its scale: x = 150 in a
    // box at 100 with scale 2 gives 25. The box is measured once, before any handler runs, and
    // serves all deliveries of this event.
    auto deliver = [&](int32_t ph, int32_t p, const VelocityPair& velocity) {
      Node& n = node(id.slot);
      DragEvent e{
          ph, (x - at.x) / k, (y - at.y) / k,  t,       x, y, (x - at.x) / k, (y - at.y) / k, p,
          t,  n.layout.width, n.layout.height, velocity};
      auto handler = n.cold_read().drag_handler;
      handler(e);
    };
    // Ends the press for all its pointers, clearing the target first. It leaves taken as it was,
    // so the event that caused it is reported as not taken.
    auto cancel = [&] {
      set_press_target(NodeId{});
      for (int32_t p : take_pressed_pointers()) {
        if (!valid()) break;
        deliver(DragEvent::Cancel, p, empty_velocity());
      }
    };
    // A node that became blocked during a press gets its cancels; a down on a blocked node is
    // ignored.
    if (is_blocked(id.slot)) {
      if (is_target) cancel();
      return;
    }
    switch (phase) {
      case DragEvent::Down: {
        if (is_target) {
          if (has_pointer(pressed_pointers, pointer)) {
            taken = true;
            return;
          }
          // One pointer too many cancels the whole press instead of being ignored: with a limit of
          // 1, a second pointer going down ends the first one's drag.
          if (static_cast<int32_t>(pressed_pointers.size()) >=
              node(id.slot).cold_read().drag_pointers) {
            cancel();
            return;
          }
          pressed_pointers.push_back(pointer);
        } else {
          // A press on a new target starts with an empty pointer list and fresh trackers, so no
          // motion from an earlier press enters its velocity.
          set_press_target(id);
          pressed_pointers.clear();
          pressed_pointers.push_back(pointer);
          velocity_trackers.clear();
        }
        taken = true;
        deliver(DragEvent::Down, pointer, track_velocity(pointer, true, samples, t, x, y, false));
        return;
      }
      case DragEvent::Move:
        taken = true;
        deliver(DragEvent::Move, pointer, track_velocity(pointer, false, samples, t, x, y, false));
        return;
      case DragEvent::Up: {
        // Velocity is taken before the tracker is erased. When the last pointer lifts, the target
        // is cleared before the handler hears of it; while others remain down, the press goes on.
        VelocityPair v = track_velocity(pointer, false, samples, t, x, y, true);
        velocity_trackers.erase(pointer);
        std::erase(pressed_pointers, pointer);
        if (pressed_pointers.empty()) set_press_target(NodeId{});
        taken = true;
        deliver(DragEvent::Up, pointer, v);
        return;
      }
      // A cancel for one pointer ends the press for all of them.
      default:
        cancel();
        return;
    }
  });
  return taken;
}

// Keeps one tracker per axis for each pointer and returns snapshots taken at t, which stay
// unchanged as later samples arrive.
VelocityPair Tree::track_velocity(int32_t pointer, bool reset,
                                  const std::vector<std::array<double, 3>>& samples, double t,
                                  double x, double y, bool release) {
  auto it = velocity_trackers.find(pointer);
  if (it == velocity_trackers.end() || reset) {
    auto& pair = velocity_trackers[pointer];
    pair = {VelocityTracker{}, VelocityTracker{}};
    // Each sample is time, x, y. They are used only to fill a new or reset tracker; for a running
    // one they are ignored.
    for (const auto& s : samples) {
      pair.first.add(s[0], s[1]);
      pair.second.add(s[0], s[2]);
    }
    it = velocity_trackers.find(pointer);
  }
  auto& [tx, ty] = it->second;
  if (release) {
    tx.add_moved(t, x);
    // A reset that came with samples skips the current point, while a tracker created without a
    // reset gets both the samples and the point.
    ty.add_moved(t, y);
  } else if (!(reset && !samples.empty())) {
    tx.add(t, x);
    ty.add(t, y);
  }
  return VelocityPair{std::make_shared<VelocitySnapshot>(tx.snapshot(t)),
                      std::make_shared<VelocitySnapshot>(ty.snapshot(t))};
}

// -- Hover --

void Tree::set_hover_target(NodeId id) {
  NodeId old = hover_target;
  if (old == id) return;
  hover_target = id;
  if (is_live(old) && node(old.slot).hover_state) node(old.slot).hover_state->set(0);
  if (is_live(id) && node(id.slot).hover_state) node(id.slot).hover_state->set(1);
  set_state_signal(old, &Node::hovered_signal, false);
  set_state_signal(id, &Node::hovered_signal, true);
  // Ancestors of both the old and the new target are refreshed. A common ancestor is set twice to
  // the same value, because hover_inside reads the target already stored above.
  for (NodeId e : {old, id}) {
    if (!is_live(e)) continue;
    for (int32_t s = e.slot; s >= 0; s = node(s).parent) {
      if (node(s).hover_within) node(s).hover_within->set(hover_inside(s));
    }
  }
}

bool Tree::hover_inside(int32_t slot) const {
  if (!is_live(hover_target)) return false;
  return is_inside(slot, hover_target.slot);
}

// Finds the nearest ancestor under the pointer that takes hover or a press, stopping before slot
// 0. As a side effect it resets hover_candidate and fills it only if the ancestor found wants
// hover.
NodeId Tree::pointer_ancestor_of(int32_t slot) {
  hover_candidate = NodeId{};
  if (cleared || !pointer_present()) return NodeId{};
  double time = now();
  for (int32_t s = node(slot).parent; s > 0; s = node(s).parent) {
    const Node& n = node(s);
    if (!n.alive || n.transparent || has_pointer(removal_stack, s)) continue;
    bool wants = wants_hover(n);
    if (!(wants || (n.cold_read().drag_handler && !n.cold_read().drag_accepts) ||
          n.cold_read().press_handler) ||
        !n.painted)
      continue;
    PlacedBox r = window_rect(s, false);
    double w = n.painted->width, h = n.painted->height;
    if (hit_box(s, w, h, r.x, r.y, r.scale, pointer_x, pointer_y, time, false)) {
      NodeId id{s, n.generation};
      hover_candidate = wants ? id : NodeId{};
      return id;
    }
  }
  return NodeId{};
}

// While a live press keeps the pointer, only the pressed node can receive hover, and only when it
// is also the node hit. Otherwise the hover candidate goes before the node hit.
NodeId Tree::hover_receiver(const HitTarget& candidate) const {
  if (is_live(press_target) && node(press_target.slot).cold_read().drag_keeps_pointer)
    return candidate.takes_press() && candidate.id == press_target ? candidate.id : NodeId{};
  if (hover_candidate.slot >= 0) return hover_candidate;
  return candidate.takes_press() ? candidate.id : NodeId{};
}

void Tree::track_pointer(double x, double y,
                         std::function<void(const HitTarget&)> target_callback) {
  hover_candidate = NodeId{};
  set_pointer(x, y);
  pointer_target_callback = std::move(target_callback);
  // Lets the move handler run once per call: the first apply clears it, and later runs of the
  // effect only refresh the candidate and report the target.
  pointer_run_moved = true;
  if (pointer_run_dispose) {
    // Moved out and nulled before the call, so the field is already empty if disposal leads back
    // here.
    auto d = std::move(pointer_run_dispose);
    pointer_run_dispose = nullptr;
    d();
  }
  Tree* t = this;
  std::function<PointerHits()> compute = [t, x, y]() -> PointerHits {
    PointHit hit = t->hit_test(x, y, true);
    NodeId hover = t->hover_candidate_at(x, y);
    // A widened hit that takes the press drops the hover candidate, unless over_all_root ranks the
    // candidate higher.
    if (hit.widened && hover.slot >= 0 && hit.target.takes_press() &&
        t->over_all_root(hit.target.id) >= t->over_all_root(hover))
      hover = NodeId{};
    return PointerHits{hit.target, hover};
  };
  std::function<void(const PointerHits&)> apply = [t](const PointerHits& h) {
    t->hover_candidate = h.hover;
    if (t->pointer_target_callback) t->pointer_target_callback(h.target);
    if (!t->pointer_run_moved) return;
    t->pointer_run_moved = false;
    NodeId r = t->hover_receiver(h.target);
    if (t->is_live(r) && t->node(r.slot).cold_read().pointer_move_handler) {
      auto f = t->node(r.slot).cold_read().pointer_move_handler;
      untracked(f);
    }
  };
  // Created without an owner, so the effect does not end with whatever scope happened to call
  // this; it is disposed through pointer_run_dispose.
  with_owner(nullptr, [&] {
    pointer_run_dispose =
        binding_effect<PointerHits>(*this, std::move(compute), std::move(apply), -1);
  });
}

// -- Activation --

bool Tree::exposed(int32_t slot) const {
  // The node needs something to say, and neither it nor any ancestor may hide.
  if (node(slot).cold_read().says == nullptr) return false;
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (node(s).hides) return false;
  }
  return true;
}

bool Tree::activate_at(NodeId id, double t) {
  bool taken = false;
  run_event(t, [&] {
    // Deferred work runs first, so the checks below see the tree after it.
    drain_deferred();
    if (!live_and_reachable(id) || !top_layer_shown(id)) return;
    if (is_leaving(id.slot) || !exposed(id.slot)) return;
    if (!node(id.slot).cold_read().press_handler) return;
    taken = true;
    // Captured before the handler, which may rebuild or remove the node whose path is followed
    // afterwards.
    std::function<void()> follow = scroll_path_of(id);
    auto handler = node(id.slot).cold_read().press_handler;
    handler();
    follow();
  });
  return taken;
}

// -- View side --

View View::on_drag(std::function<void(const DragEvent&)> handler, int32_t pointers, bool exact,
                   bool keeps_pointer) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return *this;
  Tree& t = *tree;
  mark_built(*this);
  n->cold().drag_exact = exact;
  // A new version stops a cancel loop that is under way for the old handler.
  ++n->cold().drag_version;
  n->cold().drag_pointers = pointers >= 1 ? pointers : 1;
  n->cold().drag_keeps_pointer = keeps_pointer;
  end_drag();
  // Ended before the new handler is stored: with no press target, moves of the old press do not
  // reach it.
  if (t.press_target == id()) t.set_press_target(NodeId{});
  // Looked up again by slot, because ending the press sets signals and may run other code.
  t.node(slot).cold().drag_handler = std::move(handler);
  t.note_interactive(slot);
  t.note_dirty_time();
  return *this;
}

// The state is created at the first read, starting from the current target, so nodes nobody asks
// about carry none.
int32_t View::hovered() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return 0;
  if (!n->hover_state) {
    n->hover_state.emplace(tree->hover_target == id() ? 1 : 0);
    if (!n->interactive) {
      tree->note_interactive(slot);
      tree->note_dirty_time();
    }
  }
  return tree->node(slot).hover_state->get();
}

bool View::pointer_over() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return false;
  if (!n->pointer_over) {
    n->pointer_over.emplace(tree->pointer_over_node(slot));
    // A node with a pointer value is expected to be in the list already; adding it again would
    // update it twice per pass.
    if (!n->cold_read().pointer_value) tree->hover_watchers.push_back(id());
  }
  return tree->node(slot).pointer_over->get();
}

}  // namespace ulra
