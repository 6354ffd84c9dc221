/*
 * Answers input questions about a tree and settles queued focus requests for fields. The slot and
 * id tests combine liveness, blocking and parking, and `grow_press_target` uses boxes to give a
 * near miss to a small target. Focus requests are gathered by `request_focus` in a record kept per
 * window, and `apply_focus_requests` later resolves them in order through the callbacks it is
 * given.
 */
#include "input/tree_queries.h"

#include <algorithm>
#include <memory>

#include "signals/graph.h"
#include "view/node_state.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// Parent walks are bounded by the table size, so a broken parent link cannot hang the window.
bool path_parked(const Tree& t, int32_t slot) {
  int32_t guard = t.size();
  for (int32_t s = slot; s >= 0 && s < t.size() && guard-- > 0; s = t.node(s).parent)
    if (t.node(s).parked_mark) return true;
  return false;
}

// Strict comparisons: boxes that merely share an edge, such as 0 to 10 and 10 to 20, do not
// overlap.
bool overlaps(const BoundsBox& a, const BoundsBox& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Shared edges are allowed here, so a box lies inside itself.
bool inside(const BoundsBox& a, const BoundsBox& b) {
  return b.left <= a.left && a.right <= b.right && b.top <= a.top && a.bottom <= b.bottom;
}

// `pending` keeps the order of requests and may repeat an id; `wanted` holds each id once and
// decides whether a pending request still counts.
struct FocusRequests {
  std::vector<int32_t> pending;
  std::vector<int32_t> wanted;  // ids whose want-focus flag is set
};
std::shared_ptr<FocusRequests> current_focus_requests = std::make_shared<FocusRequests>();

// Each window keeps its own requests; registered at first use, after the registry exists.
FocusRequests& focus_requests_of() {
  // The static initializer runs once, so the state entry is registered a single time however often
  // this is called.
  static const bool registered = [] {
    register_window_state(state_entry_new<std::shared_ptr<FocusRequests>>(
        current_focus_requests, [] { return std::make_shared<FocusRequests>(); }));
    return true;
  }();
  (void)registered;
  return *current_focus_requests;
}

bool wanted(const FocusRequests& r, int32_t id) {
  return std::find(r.wanted.begin(), r.wanted.end(), id) != r.wanted.end();
}

}  // namespace

bool live_not_parked(const Tree& t, NodeId id) {
  if (!t.is_live(id)) return false;
  // With nothing parked in the tree, the climb to the root is skipped.
  return t.parked_count <= 0 || !path_parked(t, id.slot);
}

bool slot_not_parked(const Tree& t, int32_t slot) {
  // A negative slot counts as not parked, whereas `slot_open_for_input` refuses it.
  if (slot < 0 || t.parked_count <= 0) return true;
  return !path_parked(t, slot);
}

bool slot_open_for_input(const Tree& t, int32_t slot) {
  if (slot < 0 || slot >= t.size()) return false;
  return !t.is_blocked(slot) && slot_not_parked(t, slot);
}

bool id_open_for_input(const Tree& t, NodeId id) {
  return id.slot >= 0 && t.is_live(id) && slot_open_for_input(t, id.slot);
}

// Looks among the candidates above `layer` for a small target close enough to take the press, and
// returns `found` unchanged if none scores. `found` also sets how far growth may reach: an
// ordinary target confines it to `box`, an empty hit leaves the whole window.
HitTarget grow_press_target(Tree& t, HitTarget found, int32_t layer, const BoundsBox& box,
                            const std::vector<PressCandidate>& candidates, double x, double y,
                            double minimum, int32_t hook_layer) {
  if (candidates.empty()) return found;
  auto [ww, wh] = t.window_size();
  BoundsBox window{0, 0, ww, wh};
  BoundsBox bounds = window;
  bool limited = true;
  switch (found.kind) {
    case HitTarget::Drag:
      // A live drag node that accepts drags keeps the press, as does a self-drawn node whose hook
      // claims the point.
      if (t.is_live(found.id) && t.node(found.id.slot).cold_read().drag_accepts) return found;
      bounds = box;
      break;
    case HitTarget::SelfDrawn:
      if (layer >= hook_layer && t.self_drawn_hook && t.self_drawn_hook(found.id, x, y))
        return found;
      limited = false;
      break;
    case HitTarget::None:
      limited = false;
      break;
    default:
      bounds = box;
      break;
  }
  double best = 1e18;
  for (const PressCandidate& c : candidates) {
    if (c.layer <= layer) continue;
    // A candidate must lie wholly in the box of the target it would take the press from; this test
    // is dropped for an empty or self-drawn hit.
    if (limited && !inside(c.box, bounds)) continue;
    if (!c.target.takes_press() || !t.is_live(c.target.id)) continue;
    // Where the node may show (its clips), within the window: a grown box stays inside it,
    // as the hold search grows small targets.
    BoundsBox vis = t.clip_bounds(c.target.id);
    BoundsBox own{std::max(vis.left, 0.0), std::max(vis.top, 0.0), std::min(vis.right, ww),
                  std::min(vis.bottom, wh)};
    if (!overlaps(c.box, own)) continue;
    std::optional<double> score = grow_small_target(c.box.left, c.box.top, c.box.right,
                                                    c.box.bottom, bounds, own, minimum, x, y);
    // The lowest score wins, and a tie goes to the earlier candidate: with scores 4, 2, 2 the
    // second is taken.
    if (score && *score < best) {
      best = *score;
      found = c.target;
    }
  }
  return found;
}

void request_focus(int32_t id) {
  FocusRequests& r = focus_requests_of();
  if (!wanted(r, id)) r.wanted.push_back(id);
  r.pending.push_back(id);
}

// The id may stay in `pending`; `apply_focus_requests` skips it there because it is no longer
// wanted.
void withdraw_focus_request(int32_t id) { std::erase(focus_requests_of().wanted, id); }

bool focus_requested(int32_t id) { return wanted(focus_requests_of(), id); }

std::vector<int32_t> pending_focus_requests() { return focus_requests_of().pending; }

void forget_focus_requests() { focus_requests_of() = FocusRequests{}; }

void apply_focus_requests(Tree* tree, const FocusRequestSources& s) {
  FocusRequests& r = focus_requests_of();
  if (r.pending.empty()) return;
  if (tree == nullptr) {
    // Without a tree the queue is emptied, but the wanted flags stay set.
    r.pending.clear();
    return;
  }
  std::vector<int32_t> requests;
  // Swapped out, so requests made by the callbacks gather in an empty queue.
  requests.swap(r.pending);
  std::vector<int32_t> kept;
  std::optional<int32_t> winner;
  for (int32_t id : requests) {
    if (!wanted(r, id)) continue;
    std::optional<NodeId> node = s.node_of ? s.node_of(id) : std::nullopt;
    if (node && s.can_take_focus && s.can_take_focus(*node)) {
      // Clearing the flag makes a repeat of the same id drop out. The last able request wins: if 3
      // and then 7 can take the focus, 7 gets it and both flags are cleared.
      std::erase(r.wanted, id);
      winner = id;
    } else if (node && tree->is_live(*node) && !live_not_parked(*tree, *node)) {
      if (std::find(kept.begin(), kept.end(), id) == kept.end()) kept.push_back(id);
    } else {
      std::erase(r.wanted, id);
    }
  }
  // Requests made while the pass ran come after the kept ones.
  kept.insert(kept.end(), r.pending.begin(), r.pending.end());
  r.pending = std::move(kept);
  if (!winner) return;
  // Called after `pending` is restored, so a request made from within this callback is not
  // overwritten.
  if (s.focus) s.focus(*winner);
  if (s.fields_changed) s.fields_changed();
}

std::optional<int32_t> field_id_at(const std::optional<int32_t>& field, double x, double y) {
  if (!field) return std::nullopt;
  const WindowTree& w = window_tree();
  // Searched from the back, and the last box of the field decides alone: a miss there returns none
  // without trying an earlier one. Right and bottom edges are outside, so a box from 10 to 20
  // holds 10 but not 20.
  for (size_t i = w.scroll_boxes.size(); i-- > 0;) {
    const WindowTree::ScrollBox& e = w.scroll_boxes[i];
    if (e.box_id != *field) continue;
    if (e.rect[0] <= x && x < e.rect[2] && e.rect[1] <= y && y < e.rect[3]) return field;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace ulra
