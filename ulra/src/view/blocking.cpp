// Modal layers, inert parts of the tree, and the small input steps the window's routing runs
// on a tree: pointer moves, key events, gesture claims, activations and state signals.
#include <algorithm>
#include <climits>
#include <cmath>

#include "signals/graph.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

// -- Layers and blocking --

bool Tree::focus_ready(NodeId id) {
  return is_presented(id) && live_and_reachable(id) && !is_leaving(id.slot);
}

void apply_modal(View v, bool on) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return;
  Tree& t = *v.tree;
  n->modal_root = on;
  t.note_dirty_time();
  auto& roots = t.modal_roots;
  auto it = std::find(roots.begin(), roots.end(), v.slot);
  if (on && it == roots.end()) roots.push_back(v.slot);
  if (!on && it != roots.end()) roots.erase(it);
  t.note_structure_change(-1);
  t.fix_targets_after_structure();
  refresh_input_signals(t);
}

// -- Input steps --

namespace {
// A move over a still tree lays nothing out, so the frame's pointer pass would not run: the
// pointer-over and pointer-value signals and the scroll bars' edge zones are brought up to
// date here, from the last layout.
void pointer_signals_follow(Tree& t) {
  if (t.pointer_pass_running || !(t.width > 0)) return;
  if (t.hover_watchers.empty() && t.edge_zone_watchers.empty()) return;
  t.pointer_pass_running = true;
  t.update_pointer_signals();
  t.pointer_pass_running = false;
}
}  // namespace

void Tree::hover_at(double x, double y) {
  const int32_t before = pointer_updates;
  if (x < 0 || y < 0) {
    clear_pointer();
  } else {
    set_pointer(x, y);
  }
  if (pointer_updates != before) pointer_signals_follow(*this);
}

void Tree::move_pointer(double x, double y, const std::function<void(bool changed)>& reader) {
  bool changed = x >= 0 && y >= 0 && (!pointer_known || pointer_x != x || pointer_y != y);
  hover_at(x, y);
  if (x < 0 || y < 0) return;
  int32_t generation = pointer_updates;
  std::function<void()> step = [reader, changed] {
    if (reader) reader(changed);
  };
  if (pointer_step_force || pointer_updates != generation) {
    step();
    return;
  }
  pending_pointer_step = std::move(step);
}

int32_t Tree::run_key_event(int32_t kind, int32_t key, double t, int32_t top_layer,
                            std::optional<NodeId> target) {
  (void)kind;  // presses alone reach the tree; the kind is kept for the routing's callers
  if (nodes.empty() || !node(0).alive) return 0;
  double at = event_time >= 0 ? event_time : t;
  if (event_time < 0) settle(t);
  int32_t taken = 0;
  run_event(at, [&] { taken = offer_key_to_handlers(key, top_layer, target) ? 1 : 0; });
  return taken;
}

bool Tree::offer_key_to_handlers(int32_t key, int32_t layer_floor, std::optional<NodeId> target) {
  std::vector<int32_t> post;
  if (target) {
    // Only the target and its ancestors may take the key; upwards from the target is their
    // order in the tree's post-order, so the rest of the tree need not be walked.
    if (!is_live(*target)) return false;
    for (int32_t f = target->slot; f >= 0 && node(f).alive; f = node(f).parent)
      if (node(f).cold_read().key_handler) post.push_back(f);
  } else {
    // Every key without a target walks the whole tree, so the walk keeps its stack.
    static std::vector<int32_t> stack;
    stack.clear();
    stack.push_back(0);
    while (!stack.empty()) {
      int32_t s = stack.back();
      if (s < 0) {
        stack.pop_back();
        if (node(~s).cold_read().key_handler) post.push_back(~s);
        continue;
      }
      stack.back() = ~s;
      for (int32_t c : node(s).children) stack.push_back(c);
    }
  }
  struct Kept {
    NodeId id;
    std::function<bool(int32_t)> handler;
    int32_t version;
  };
  std::vector<Kept> kept;
  for (int32_t s : post) {
    if (layer_floor >= -2 && !(layer_of(s) > layer_floor)) continue;
    const Node& n = node(s);
    kept.push_back({NodeId{s, n.generation}, n.cold_read().key_handler, n.cold_read().key_version});
  }
  for (const Kept& k : kept) {
    if (nodes.empty() || !node(0).alive) return false;
    if (!is_live(k.id) || node(k.id.slot).cold_read().key_version != k.version ||
        is_blocked(k.id.slot))
      continue;
    if (untracked([&] { return k.handler(key); })) return true;
  }
  return false;
}

std::optional<NodeId> Tree::claimant_of(const std::vector<ClaimCandidate>& candidates, double x,
                                        double y) {
  for (const ClaimCandidate& c : candidates) {
    if (nodes.empty() || !node(0).alive) break;
    if (!is_live(c.id) || is_blocked(c.id.slot)) continue;
    Node& n = node(c.id.slot);
    if (!n.cold_read().claim_handler || n.claim_version != c.version) continue;
    std::function<bool(double, double)> h = n.cold_read().claim_handler;
    if (untracked([&] { return h(x, y); })) return c.id;
  }
  return std::nullopt;
}

int32_t Tree::activation_kind(NodeId id, double time, double x, double y) {
  // The one double test of the tree, for presses and activations alike: the window host's
  // double-press hook (mouse or touch at this point) when installed, else the defaults.
  double interval = 500, distance = 4;
  if (extra && extra->double_press_hook)
    std::tie(interval, distance) = extra->double_press_hook(id, x, y);
  if (last_activation && last_activation->id == id && time < last_activation->time + interval &&
      std::fabs(x - last_activation->x) <= distance &&
      std::fabs(y - last_activation->y) <= distance) {
    // A double uses the record up: a third press right after starts a new pair.
    last_activation.reset();
    return 1;
  }
  last_activation = ActivationRecord{id, time, x, y};
  return 0;
}

bool Tree::activate(NodeId id, std::optional<Point> at, double time) {
  if (!is_live(id) || is_leaving(id.slot) || !live_and_reachable(id) ||
      !in_top_layer(id.slot, true))
    return false;
  int32_t kind = at ? activation_kind(id, time, at->x, at->y) : 0;
  Node& n = node(id.slot);
  std::function<void()> handler =
      kind == 1 && n.cold_read().activate_alt ? n.cold_read().activate_alt : n.cold_read().activate;
  if (!handler) return false;
  handler();
  return true;
}

void Tree::set_state_signal(NodeId id, std::optional<Signal<int32_t>> Node::*accessor,
                            bool entering) {
  if (!is_live(id)) return;
  std::optional<Signal<int32_t>>& s = node(id.slot).*accessor;
  if (s) s->set(entering ? 1 : press_flag);
}

Point pointer_velocity(double x1, double y1, double x2, double y2, double span) {
  double dt = std::max(span, 0.000001);
  return Point{(x2 - x1) / dt, (y2 - y1) / dt};
}

}  // namespace ulra
