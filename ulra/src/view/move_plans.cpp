// Planning of box animations: the boxes of one container that begin moving at one instant,
// with the siblings still moving from an earlier change, land together on one shared timing.
#include <algorithm>
#include <cmath>

#include "layout/curves.h"
#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

BoxChannel& channel_of(Node& n) { return n.layout.style.channel; }

bool defined_number(double v) { return v == v; }

}  // namespace

void Tree::queue_move_planning(View v, double t) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  channel_of(*n).group.reset();
  int32_t container = parent_skipping(v.slot);
  if (container < 0) return;
  auto it = move_plans.find(container);
  if (it != move_plans.end() && it->second.group->start_time == t && !it->second.group->planned) {
    std::vector<View>& list = *it->second.views;
    if (std::find(list.begin(), list.end(), v) == list.end()) list.push_back(v);
    return;
  }
  PendingMoves entry{MoveGroup::make(t), std::make_shared<std::vector<View>>()};
  entry.views->push_back(v);
  move_plans[container] = entry;
  // Runs once the change that began the transitions is over, so every box of this
  // instant under this container has been filed by then.
  std::weak_ptr<int> life = planner_life;
  run_deferred([this, life, container, entry] {
    if (!life.expired()) plan_moves(container, entry.group, entry.views, false);
  });
}

void Tree::run_deferred(std::function<void()> fn) { run_after_flush(std::move(fn)); }

void Tree::plan_moves(int32_t container, const std::shared_ptr<MoveGroup>& group,
                      const std::shared_ptr<std::vector<View>>& views, bool after_layout) {
  if (group->planned) return;
  const double t = group->start_time;
  auto live = [](const View& v) { return node_from_handle(v); };
  // 2. Members: boxes of this group that still transition and began at t.
  std::vector<View> members;
  for (const View& v : *views) {
    Node* n = live(v);
    if (n != nullptr && n->transition_state != 0 && channel_of(*n).start_time == t)
      members.push_back(v);
  }
  need_frame(2);
  // 4. A coming box whose target the layout has not found yet: plan after the layout.
  if (!after_layout) {
    for (const View& v : members) {
      const BoxChannel& c = channel_of(*live(v));
      if (c.presence > 0 && !defined_number(c.target)) {
        defer(
            [this, container, group, views] { plan_moves_after_layout(container, group, views); });
        return;
      }
    }
  }
  // 5. Keep closing boxes and boxes whose target is known.
  std::erase_if(members, [&](const View& v) {
    Node* n = live(v);
    if (n == nullptr) return true;
    const BoxChannel& c = channel_of(*n);
    return !(!(c.presence > 0) || defined_number(c.target));
  });
  // 6. Boxes held by a leave of their own shift their times themselves.
  if (!held_transitions.empty()) {
    std::erase_if(members, [&](const View& v) {
      Node* n = live(v);
      if (n == nullptr || !held_transitions.count(v.slot)) return false;
      const BoxChannel& c = channel_of(*n);
      return c.velocity == 0 && c.from > c.target;
    });
  }
  // 7. Unfile, unless a newer group took the container's entry.
  auto pending = move_plans.find(container);
  if (pending != move_plans.end() && pending->second.group == group) move_plans.erase(pending);
  // 8. Siblings still moving from an earlier change.
  std::vector<int32_t> moving;
  auto consider = [&](int32_t s) {
    for (const View& m : members) {
      if (m.slot == s) return;
    }
    if (std::find(moving.begin(), moving.end(), s) != moving.end()) return;
    Node& n = node(s);
    if (!n.alive || n.transition_state == 0) return;
    const BoxChannel& c = channel_of(n);
    if (c.start_time < t && t < c.end_time) moving.push_back(s);
  };
  for (int32_t s : children_flat(container)) consider(s);
  // 9. A joined scope lists further boxes; those that ended by t leave its list.
  auto scope = move_scopes.find(container);
  if (scope != move_scopes.end() && scope->second.joined) {
    std::vector<View>& list = scope->second.views;
    std::erase_if(list, [&](const View& v) {
      Node* n = live(v);
      if (n == nullptr || n->transition_state == 0) return true;
      double end = channel_of(*n).end_time;
      return !(!defined_number(end) || end > t);
    });
    for (const View& v : list) consider(v.slot);
  }
  // 10. A curve the app gave for an entrance becomes the group's.
  for (const View& v : members) {
    auto given = entrance_curves.find(v.slot);
    if (given == entrance_curves.end()) continue;
    BoxTiming curve = given->second;
    entrance_curves.erase(given);
    Node* n = live(v);
    if (n != nullptr && channel_of(*n).timing) group->timing = curve;
  }
  // 11. A lone box keeps its own timing.
  if (members.size() + moving.size() < 2) return;
  // 12. The rest of a curve still running on a moving sibling.
  std::optional<BoxTiming> shared;
  if (!group->timing) {
    for (int32_t s : moving) {
      Node& n = node(s);
      const BoxChannel& c = channel_of(n);
      if (!n.entrance_curve_given || !c.timing || !(c.timing->duration > 0)) continue;
      double D = c.timing->duration, start = c.start_time;
      if (!(start + D > t)) continue;
      std::function<double(double)> E = c.timing->curve;
      if (!E) E = [](double x) { return x; };
      double p = std::max((t - start) / D, 0.0);
      double e = E(p);
      if (e < 0.999999) {
        shared = BoxTiming{start + D - t, tail_easing(E, p, e)};
      }
      break;
    }
  }
  // 13. Moving siblings go on from where they are, at the speed they have.
  for (int32_t s : moving) {
    BoxChannel& c = channel_of(node(s));
    std::optional<Sample> at = c.sample(t);
    if (!at) continue;
    c.from = at->value;
    c.velocity = at->velocity;
    c.start_time = t;
    c.now = t;
    c.planned_target = c.target;
    c.end_time = t + handoff_duration(at->value, at->velocity, c.target);
    c.group.reset();
    members.push_back(View::ref_at(*this, s));
  }
  // 14. The shared curve lasts at least as long as the largest move needs.
  if (shared) {
    double largest = 0;
    for (const View& v : members) {
      Node* n = live(v);
      if (n == nullptr) continue;
      const BoxChannel& c = channel_of(*n);
      if (defined_number(c.target)) largest = std::max(largest, std::fabs(c.target - c.from));
    }
    group->timing = BoxTiming{std::max(shared->duration, auto_duration(largest)), shared->curve};
    for (const View& v : members) {
      Node* n = live(v);
      if (n != nullptr && n->entrance_curve_given) channel_of(*n).timing = group->timing;
    }
  }
  // 15. Hand the group over.
  group->channels.clear();
  for (const View& v : members) {
    if (Node* n = live(v)) group->channels.push_back(&channel_of(*n));
  }
  need_frame(2);
  group->plan();
  if (!group->planned) return;
  // 16. End timers for boxes that stay; closing boxes leave with their boxes.
  for (const View& v : members) {
    Node* n = live(v);
    if (n == nullptr) continue;
    BoxChannel& c = channel_of(*n);
    if (c.presence >= 1) {
      // One end timer a node: the plan's replaces the one its transition armed.
      if (n->cold_read().end_timer) {
        auto cancel = std::move(n->cold().end_timer);
        n->cold().end_timer = nullptr;
        cancel();
      }
      double end = c.end_time;
      n->cold().end_timer = v.at(end, [this, v] { settle_transition(v); });
      schedule_at(end);
    } else if (n->leave_start >= 0) {
      n->leave_duration = std::max(c.end_time - n->leave_start, 0.0);
    }
    mark_layout(v.slot);
  }
}

std::function<double(double)> tail_easing(std::function<double(double)> curve, double p, double e) {
  return
      [curve = std::move(curve), p, e](double x) { return (curve(p + (1 - p) * x) - e) / (1 - e); };
}

}  // namespace ulra
