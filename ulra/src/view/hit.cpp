// Hit testing and point queries: which node lies under a window point. Every query walks
// the placed nodes in paint order (later lies above) and tests each with one box test that
// honours modal layers, input bounds and hit shapes.
#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

// Finds the node under a window point by walking the placed nodes in paint order and letting later
// ones win. hit_box decides whether a node is hit, going from the plain box to the node's own hit
// shape. hit_test and route_pointer also gather small nodes that were narrowly missed, and
// refine_touch_target may then prefer one of these. An opaque node painted later drops earlier
// finds only where crosses_boundary says so. Tracked queries subscribe the current observer to the
// hit shapes they read.
bool inside(const BoundsBox& b, double x, double y) {
  // Left and top belong to the box, right and bottom do not, so a point on the edge shared by two
  // adjoining boxes lies in one of them only.
  return b.left <= x && x < b.right && b.top <= y && y < b.bottom;
}

BoundsBox box_at(double x, double y, double w, double h, double scale) {
  return BoundsBox{x, y, x + scale * w, y + scale * h};
}

// Zero inside the box, otherwise the straight distance to the nearest edge or corner: for a box
// from 10 to 20 both ways, the point (23, 6) gives dx 3, dy 4 and so 5.
double distance_to(const BoundsBox& b, double x, double y) {
  double dx = x < b.left ? b.left - x : (x >= b.right ? x - b.right : 0);
  double dy = y < b.top ? b.top - y : (y >= b.bottom ? y - b.bottom : 0);
  return std::sqrt(dx * dx + dy * dy);
}

// The kind of input a node takes of its own, None when it takes none.
int32_t input_kind(const Node& n) {
  // The order is the precedence when a node has several kinds. A drag handler does not count while
  // drag_accepts is set, so such a node falls through to the tests below.
  if (n.cold_read().drag_handler && !n.cold_read().drag_accepts) return HitTarget::Drag;
  if (n.cold_read().press_handler) return HitTarget::Press;
  if (n.self_drawn) return HitTarget::SelfDrawn;
  if (n.moves_window) return HitTarget::MovesWindow;
  return HitTarget::None;
}

}  // namespace

// Nonzero points settle it at once. A node whose points are bound but now 0 does not want hover,
// even with a hover state; for others the hover state counts only when the node takes no input of
// its own.
bool wants_hover(const Node& n) {
  if (n.points != 0) return true;
  if (n.points_bound) return false;
  return n.hover_state.has_value() && !n.cold_read().press_handler && !n.cold_read().drag_handler &&
         !n.self_drawn && !n.moves_window && !n.cold_read().drag_accepts;
}

bool blocks_below(const Node& n, double alpha) {
  if (n.paint.covers) return true;
  // Both the placed opacity and the low byte of ground must be full: 0x112233ff at alpha 1 blocks,
  // while 0x11223380, or any ground at alpha 0.9, does not.
  return alpha >= 1 && n.paint.ground && (*n.paint.ground & 0xffu) == 0xffu;
}

void Tree::each_placed(const EachPlaced& visitor, bool interactive_only) {
  walk_placed(
      [&](int32_t pos, const PaintedRecord& rec, double x, double y, double alpha, double scale,
          double, double) {
        visitor(order[static_cast<size_t>(pos)], rec, x, y, alpha, scale);
        return false;
      },
      nullptr, nullptr, -1, interactive_only);
}

bool Tree::hit_box(int32_t slot, double w, double h, double x, double y, double scale, double px,
                   double py, double time, bool tracked) {
  // This also turns away a scale of 0, whose box has no inside, before the division below.
  if (px < x || py < y || px >= x + scale * w || py >= y + scale * h) return false;
  if (is_blocked(slot)) return false;
  if (!inside(input_bounds(NodeId{slot, node(slot).generation}), px, py)) return false;
  // Hit shapes are given in the node's own unscaled units: a point at 30 in a node at 10 with
  // scale 2 becomes 10.
  double u = (px - x) / scale, v = (py - y) / scale;
  if (tracked) return hit_node(slot, u, v, w, h, time);
  // Only the hit shape is read untracked; the blocked and bounds checks above run the same way in
  // both modes.
  return untracked([&] { return hit_node(slot, u, v, w, h, time); });
}

bool Tree::hit_node(int32_t slot, double u, double v, double w, double h, double time) {
  Node& n = node(slot);
  if (current_observer() != nullptr) {
    // The version signal is made on first observation, so nodes nobody observes carry none. It is
    // read before the hit_area check, so the observer depends on it even when the node has no
    // shape.
    if (!n.hit_version) n.hit_version.emplace(0);
    n.hit_version->get();
  }
  if (!n.cold_read().hit_area) return true;
  for (const Rect& r : hit_rects(slot, w, h, time)) {
    if (r.x <= u && u < r.x + r.width && r.y <= v && v < r.y + r.height) return true;
  }
  return false;
}

// Without an observer the shape is simply called. With one, the result comes from a computed value
// kept in hit_memo, so that the observer depends on what the shape reads. An empty result means
// either no shape or a shape without rectangles; hit_node tells these apart by checking hit_area
// first.
std::vector<Rect> Tree::hit_rects(int32_t slot, double w, double h, double time) {
  Node& n = node(slot);
  if (!n.cold_read().hit_area) return {};
  if (current_observer() == nullptr) return n.cold_read().hit_area(w, h, time);
  // Observed: one computed per size and time, dropped once nothing observes it.
  std::vector<HitMemo> memo;
  memo.reserve(n.cold_read().hit_memo.size() + 1);
  int32_t found = -1;
  // The list is rebuilt on each observed call: the matching entry stays, others stay only while
  // something subscribes to them, and the rest are disposed. As time is part of the match, a
  // running clock would otherwise add an entry for each new time.
  for (HitMemo& e : n.cold().hit_memo) {
    if (e.width == w && e.height == h && e.time == time) {
      found = static_cast<int32_t>(memo.size());
      memo.push_back(std::move(e));
    } else if (e.rects && e.rects.node()->subs != nullptr) {
      memo.push_back(std::move(e));
    } else if (e.rects) {
      e.rects.dispose();
    }
  }
  n.cold().hit_memo = std::move(memo);
  if (found >= 0) {
    // The handle is copied out first, so get() does not work through an element of hit_memo while
    // it may run the shape.
    Computed<std::vector<Rect>> c = n.cold().hit_memo[static_cast<size_t>(found)].rects;
    return c.get();
  }
  auto shape = n.cold_read().hit_area;
  Computed<std::vector<Rect>> c([shape, w, h, time] { return shape(w, h, time); });
  // The node is looked up afresh, and the entry is stored before get() first evaluates it.
  node(slot).cold().hit_memo.push_back(HitMemo{c, w, h, time});
  return c.get();
}

// No value means a self-drawn node without a shape, whose area is not known here. An empty list
// means that a shape exists but nothing of it lies within the node.
std::optional<std::vector<BoundsBox>> Tree::hit_rects_in_window(int32_t slot, double x, double y,
                                                                double w, double h, double scale) {
  Node& n = node(slot);
  if (current_observer() != nullptr) {
    if (!n.hit_version) n.hit_version.emplace(0);
    n.hit_version->get();
  }
  if (!n.cold_read().hit_area) {
    if (n.self_drawn) return std::nullopt;
    return std::vector<BoundsBox>{box_at(x, y, w, h, scale)};
  }
  std::vector<BoundsBox> out;
  // Each rectangle is clipped to the node before it is scaled: x -5 and width 20 in a node 10
  // wide, at x 100 and scale 2, become 100 to 120.
  for (const Rect& r : hit_rects(slot, w, h, now())) {
    BoundsBox b{std::max(r.x, 0.0) * scale + x, std::max(r.y, 0.0) * scale + y,
                std::min(r.x + r.width, w) * scale + x, std::min(r.y + r.height, h) * scale + y};
    if (b.right <= b.left || b.bottom <= b.top) continue;
    out.push_back(b);
  }
  return out;
}

// Multiplies the painted opacities up the tree but leaves out those that follow the clock, so a
// node that such an opacity alone has faded to 0 can still be hit. The climb ends with a node in a
// shared handover, and after 256 nodes at the latest.
bool Tree::see_through(int32_t slot) const {
  double a = 1;
  int32_t steps = 0;
  for (int32_t s = slot; s >= 0 && steps < 256; s = node(s).parent, ++steps) {
    const Node& n = node(s);
    if (!n.alpha_follows_clock) a *= n.paint.alpha;
    if (n.shared_handover) break;
  }
  return a <= 0.001;
}

// The order of the arguments matters: callers pass the earlier find as a and the opaque node as b.
// On the climb from b, a position of 1 or over_all counts as a boundary; on the climb from a, it
// is a node with moved_by. Without either, an opaque node leaves the earlier find in place.
bool Tree::crosses_boundary(NodeId a, NodeId b) const {
  if (a.slot < 0 || b.slot < 0 || is_inside(a.slot, b.slot)) return false;
  for (int32_t s = b.slot; s >= 0 && !is_inside(s, a.slot); s = node(s).parent) {
    const Node& n = node(s);
    if (n.layout.style.position == 1 || n.over_all) return true;
  }
  for (int32_t s = a.slot; s >= 0 && !is_inside(s, b.slot); s = node(s).parent) {
    if (node(s).cold_read().moved_by) return true;
  }
  return false;
}

int32_t Tree::over_all_root(NodeId id) const {
  if (!is_live(id)) return -1;
  for (int32_t s = id.slot; s >= 0; s = node(s).parent) {
    if (node(s).over_all) return s;
  }
  return -1;
}

// Called for nodes the point did not hit. Only press and drag nodes with a plain box qualify, and
// only if at least one side is smaller than the tolerance. With tolerance 24, a node 20 wide and
// 60 high at x 100 qualifies by its width and is reached from x 76 to just under 144. The stored
// rectangle is the real box, not the widened one.
void Tree::collect_touch_candidate(int32_t slot, double w, double h, double x, double y,
                                   double scale, double px, double py, double tolerance,
                                   int32_t ordinal, std::vector<TouchCandidate>& out) {
  // No box is narrower than a tolerance of 0: without one nothing is collected.
  if (!(tolerance > 0)) return;
  const Node& n = node(slot);
  int32_t kind = n.cold_read().drag_handler && !n.cold_read().drag_accepts ? HitTarget::Drag
                 : n.cold_read().press_handler                             ? HitTarget::Press
                                                                           : HitTarget::None;
  if (kind == HitTarget::None || n.points != 0 || n.self_drawn || n.cold_read().hit_area) return;
  double sw = scale * w, sh = scale * h;
  if (!(sw > 0 && sh > 0) || !(sw < tolerance || sh < tolerance)) return;
  BoundsBox wide{x - tolerance, y - tolerance, x + sw + tolerance, y + sh + tolerance};
  if (!inside(wide, px, py) || is_blocked(slot)) return;
  out.push_back(TouchCandidate{ordinal, HitTarget{kind, NodeId{slot, n.generation}},
                               box_at(x, y, w, h, scale)});
  ++stats.touch_candidates;
}

// Picks the nearest candidate painted above the target, or keeps the target when none qualifies.
// With no target the ordinal is -1, so candidates at every depth may compete.
HitTarget Tree::refine_touch_target(const HitTarget& target, int32_t ordinal, const BoundsBox& rect,
                                    const std::vector<TouchCandidate>& candidates, double px,
                                    double py, double tolerance, int32_t occluder) {
  (void)tolerance;
  if (candidates.empty()) return target;
  if (target.kind == HitTarget::Drag && is_live(target.id) &&
      node(target.id.slot).cold_read().drag_exact)
    return target;
  // A self-drawn target keeps the point only if it does not lie below the last opaque node and its
  // hook claims the point.
  if (target.kind == HitTarget::SelfDrawn && ordinal >= occluder && self_drawn_hook &&
      self_drawn_hook(target.id, px, py))
    return target;
  bool within = target.kind == HitTarget::Press || target.kind == HitTarget::Drag ||
                target.kind == HitTarget::MovesWindow;
  const TouchCandidate* best = nullptr;
  double best_d = 0;
  for (const TouchCandidate& c : candidates) {
    if (c.ordinal <= ordinal) continue;
    // Over a target that takes input itself, a candidate must lie wholly within the target's box,
    // as a small button on a pressable card does. A small neighbour that merely overlaps the edge
    // cannot take the press away.
    if (within && !(rect.left <= c.rect.left && c.rect.right <= rect.right &&
                    rect.top <= c.rect.top && c.rect.bottom <= rect.bottom))
      continue;
    BoundsBox seen = input_bounds(c.target.id);
    // What remains is the part of the candidate within its input bounds and the window; a window
    // size of 0 sets no limit. A candidate with nothing left to see is passed over.
    seen.left = std::max({seen.left, 0.0, c.rect.left});
    seen.top = std::max({seen.top, 0.0, c.rect.top});
    seen.right = std::min(c.rect.right, width > 0 ? std::min(seen.right, width) : seen.right);
    seen.bottom = std::min(c.rect.bottom, height > 0 ? std::min(seen.bottom, height) : seen.bottom);
    if (seen.right <= seen.left || seen.bottom <= seen.top) continue;
    double d = distance_to(c.rect, px, py);
    // The strict comparison keeps the first of two equally near candidates, which is the one
    // painted lower.
    if (best == nullptr || d < best_d) {
      best = &c;
      best_d = d;
    }
  }
  return best != nullptr ? best->target : target;
}

PointHit Tree::hit_test(double x, double y, bool tracked) {
  double time = now(), tolerance = touch_tolerance();
  std::vector<HitTarget> targets;
  std::vector<int32_t> ordinals;
  std::vector<BoundsBox> rects;
  std::vector<TouchCandidate> touch;
  int32_t ordinal = 0, occluder = -1;
  // The walk's own visitor rather than each_placed: one closure call per node.
  walk_placed(
      [&](int32_t pos, const PaintedRecord& box, double bx, double by, double alpha, double scale,
          double, double) {
        // Counted before any test, so ordinals follow paint order for all visited nodes and can be
        // compared between targets, touch candidates and the occluder.
        int32_t self = ordinal++;
        ++stats.hit_visits;
        int32_t slot = order[static_cast<size_t>(pos)];
        const Node& n = nodes[static_cast<size_t>(slot)];
        // The placed opacity is the cheap test; the climb in see_through runs only for nodes that
        // are nearly invisible.
        if (alpha <= 0.001 && see_through(slot)) return false;
        if (n.points != 0) return false;
        if (!hit_box(slot, box.width, box.height, bx, by, scale, x, y, time, tracked)) {
          collect_touch_candidate(slot, box.width, box.height, bx, by, scale, x, y, tolerance, self,
                                  touch);
          return false;
        }
        NodeId id{slot, n.generation};
        int32_t kind = input_kind(n);
        // A node that takes input is recorded and the visit ends, so its own ground never counts
        // as an occluder.
        if (kind != HitTarget::None) {
          targets.push_back(HitTarget{kind, id});
          ordinals.push_back(self);
          rects.push_back(box_at(bx, by, box.width, box.height, scale));
          return false;
        }
        if (!blocks_below(n, alpha)) return false;
        occluder = self;
        size_t k = 0;
        // The three lists run in parallel and are compacted in step, keeping their order.
        // Self-drawn targets stay even when covered; refine_touch_target weighs them against the
        // occluder later.
        for (size_t i = 0; i < targets.size(); ++i) {
          if (targets[i].kind != HitTarget::SelfDrawn && crosses_boundary(targets[i].id, id))
            continue;
          targets[k] = targets[i];
          ordinals[k] = ordinals[i];
          rects[k] = rects[i];
          ++k;
        }
        targets.resize(k);
        ordinals.resize(k);
        rects.resize(k);
        std::erase_if(touch, [&](const TouchCandidate& c) {
          return !c.target.takes_press() || crosses_boundary(c.target.id, id);
        });
        return false;
      },
      nullptr, nullptr, -1, true);
  HitTarget chosen;
  int32_t chosen_ordinal = -1;
  BoundsBox chosen_rect{0, 0, 0, 0};
  if (!targets.empty()) {
    chosen = targets.back();
    if (hit_chooser) {
      HitTarget c = hit_chooser(chosen, targets, x, y);
      // The chooser may only pick among the collected targets; any other answer is ignored. This
      // also ensures that the index looked up below is valid.
      if (std::find(targets.begin(), targets.end(), c) != targets.end()) chosen = c;
    }
    size_t i =
        static_cast<size_t>(std::find(targets.begin(), targets.end(), chosen) - targets.begin());
    chosen_ordinal = ordinals[i];
    chosen_rect = rects[i];
  }
  // Runs even when nothing was hit, since a near miss alone can supply the target. The flag
  // returned next is true when this step changed the choice.
  HitTarget final_target =
      refine_touch_target(chosen, chosen_ordinal, chosen_rect, touch, x, y, tolerance, occluder);
  return PointHit{final_target, !(final_target == chosen)};
}

// Returns the nodes with drag_accepts from the start node up to the root, nearest first. The start
// is the forced node if there is one, otherwise the topmost node that takes the point. The search
// reads hit shapes untracked.
std::vector<RouteEntry> Tree::route_pointer(double x, double y, std::optional<NodeId> forced,
                                            const std::function<bool(NodeId)>& takes_self_drawn) {
  NodeId start;
  if (forced) {
    start = *forced;
  } else {
    double time = now(), tolerance = touch_tolerance();
    struct Best {
      NodeId id;
      int32_t ordinal;
      BoundsBox rect;
    };
    std::optional<Best> best;
    std::vector<TouchCandidate> touch;
    int32_t ordinal = 0, occluder = -1;
    each_placed(
        [&](int32_t slot, const PaintedRecord& box, double bx, double by, double alpha,
            double scale) {
          int32_t self = ordinal++;
          if (!hit_box(slot, box.width, box.height, bx, by, scale, x, y, time, false)) {
            collect_touch_candidate(slot, box.width, box.height, bx, by, scale, x, y, tolerance,
                                    self, touch);
            return;
          }
          const Node& n = node(slot);
          NodeId id{slot, n.generation};
          // Wider than input_kind: a node that only accepts drags is taken too, while a self-drawn
          // node needs the callback's consent unless another clause takes it.
          bool take =
              (n.points == 0 && (n.cold_read().drag_handler || n.cold_read().press_handler)) ||
              n.moves_window || n.cold_read().drag_accepts ||
              (n.self_drawn && takes_self_drawn && untracked([&] { return takes_self_drawn(id); }));
          if (take) {
            best = Best{id, self, box_at(bx, by, box.width, box.height, scale)};
            return;
          }
          if (n.points != 0 || !blocks_below(n, alpha)) return;
          occluder = self;
          // Only the latest find is kept, so a reset does not bring back one painted earlier; the
          // search goes on with the nodes above.
          if (best && !node(best->id.slot).self_drawn && crosses_boundary(best->id, id))
            best.reset();
          std::erase_if(touch, [&](const TouchCandidate& c) {
            return !c.target.takes_press() || crosses_boundary(c.target.id, id);
          });
        },
        true);
    if (!best) {
      HitTarget r =
          refine_touch_target(HitTarget{}, -1, BoundsBox{0, 0, 0, 0}, touch, x, y, tolerance, -1);
      // With neither a hit nor a usable near miss there is no start, and the route is empty.
      if (!r.takes_press()) return {};
      start = r.id;
    } else {
      const Node& n = node(best->id.slot);
      int32_t kind = n.self_drawn                 ? HitTarget::SelfDrawn
                     : n.cold_read().drag_handler ? HitTarget::Drag
                                                  : HitTarget::Press;
      HitTarget r = refine_touch_target(HitTarget{kind, best->id}, best->ordinal, best->rect, touch,
                                        x, y, tolerance, occluder);
      // A refined result that takes no press falls back to the node found by the walk.
      start = r.takes_press() ? r.id : best->id;
    }
  }
  // A forced node may have gone since its id was taken, and its slot must not be walked then.
  if (!is_live(start)) return {};
  std::vector<RouteEntry> out;
  for (int32_t s = start.slot; s >= 0; s = node(s).parent) {
    const Node& n = node(s);
    if (n.cold_read().drag_accepts)
      out.push_back(RouteEntry{NodeId{s, n.generation}, n.cold_read().drag_accepts_version});
  }
  return out;
}

// Gives -2 when no target lies under the point; otherwise the layer of the target, touch
// refinement included.
int32_t Tree::layer_at(double x, double y) {
  PointHit h = hit_test(x, y, false);
  if (h.target.kind == HitTarget::None) return -2;
  return layer_of(h.target.id.slot);
}

bool Tree::can_use(NodeId id) const {
  return is_live(id) && in_top_layer(id.slot, false) && !inside_inert(id.slot);
}

// Later nodes overrule earlier ones: one that wants hover becomes the candidate, and one that
// takes other input clears it. An opaque node clears it only across a boundary, so a plain ground
// painted over the candidate leaves it in place.
NodeId Tree::hover_candidate_at(double x, double y) {
  double time = now();
  NodeId c;
  each_placed(
      [&](int32_t slot, const PaintedRecord& box, double bx, double by, double alpha,
          double scale) {
        if (alpha <= 0.001 && see_through(slot)) return;
        if (!hit_box(slot, box.width, box.height, bx, by, scale, x, y, time, true)) return;
        const Node& n = node(slot);
        NodeId id{slot, n.generation};
        if (wants_hover(n)) {
          c = id;
        } else if (input_kind(n) != HitTarget::None) {
          c = NodeId{};
        } else if (blocks_below(n, alpha) && c.slot >= 0 && crosses_boundary(c, id)) {
          c = NodeId{};
        }
      },
      true);
  return c;
}

// Looks through the node and its whole subtree with its own stack, so deep trees do not deepen the
// call stack.
bool Tree::holds_self_drawn(int32_t slot) const {
  if (slot < 0 || !node(slot).alive) return false;
  std::vector<int32_t> stack{slot};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    const Node& n = node(s);
    if (n.self_drawn) return true;
    // Pushed in reverse so that the first child is looked at first.
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
  return false;
}

std::optional<NodeId> Tree::self_drawn_id() const {
  if (latest_self_drawn < 0) return std::nullopt;
  return NodeId{latest_self_drawn, node(latest_self_drawn).generation};
}

// Looks at the owners of a and its ancestors below b. The climb stops before b itself, so lying
// inside b is not enough, and a node does not own itself.
bool Tree::owned_by(NodeId a, NodeId b) const {
  if (!is_live(a)) return false;
  for (int32_t s = a.slot; s >= 0 && s != b.slot; s = node(s).parent) {
    const Node& n = node(s);
    if (n.owner_id && *n.owner_id == b) return true;
  }
  return false;
}

std::vector<PaintedRecord> Tree::placed_records() {
  std::vector<PaintedRecord> out;
  each_placed(
      [&](int32_t slot, const PaintedRecord& box, double x, double y, double, double scale) {
        // A copy is placed in window units and tagged with its slot, leaving the tree's record
        // unchanged.
        PaintedRecord r = box;
        r.x = x;
        r.y = y;
        r.width *= scale;
        r.height *= scale;
        r.tag = slot;
        out.push_back(r);
      },
      false);
  return out;
}

}  // namespace ulra
