// Small press targets, press and hold, drag start and double press.
#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "view/node_state.h"

namespace ulra {

// -- Small press targets --

bool is_small_target(double left, double top, double right, double bottom, double minimum) {
  // A box with no area is never small, and one short side is enough: with a minimum of 48, a box
  // 200 by 30 is small and one 48 by 48 is not.
  double w = right - left, h = bottom - top;
  return w > 0 && h > 0 && (w < minimum || h < minimum);
}

// Widens the span about its middle to the minimum, slides it back inside the own bounds, then cuts
// it to both bounds. With 100 to 110, a minimum of 48 and own bounds 90 to 300, the centred span
// 81 to 129 becomes 90 to 138.
std::pair<double, double> grow_span(double low, double high, double outer_low, double outer_high,
                                    double own_low, double own_high, double minimum) {
  double l = low, h = high;
  if (minimum > h - l) {
    double mid = (l + h) / 2;
    l = mid - minimum / 2;
    h = mid + minimum / 2;
    if (own_low > l) {
      h += own_low - l;
      l = own_low;
    }
    if (own_high < h) {
      // When the own bounds are narrower than the minimum, this slide pushes l below own_low
      // again, so the final clamp is still needed and the result ends up shorter than the minimum.
      l -= h - own_high;
      h = own_high;
    }
  }
  return {std::max(l, std::max(outer_low, own_low)), std::min(h, std::min(outer_high, own_high))};
}

std::optional<double> grow_small_target(double left, double top, double right, double bottom,
                                        const BoundsBox& outer, const BoundsBox& own,
                                        double minimum, double x, double y) {
  if (!is_small_target(left, top, right, bottom, minimum)) return std::nullopt;
  auto [gl, gr] = grow_span(left, right, outer.left, outer.right, own.left, own.right, minimum);
  auto [gt, gb] = grow_span(top, bottom, outer.top, outer.bottom, own.top, own.bottom, minimum);
  if (x < gl || x >= gr || y < gt || y >= gb) return std::nullopt;
  // The distance is taken to the box as it was before growing, so it is 0 inside it and candidates
  // can be ranked by it. It stays squared: 3 to the right and 4 below gives 25.
  double dx = std::max({left - x, x - right, 0.0});
  double dy = std::max({top - y, y - bottom, 0.0});
  return dx * dx + dy * dy;
}

// -- Press and hold --

View set_hold(View v, std::optional<HoldSetting> hold) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  // An empty hold clears the setting, and hold_fire looks for it again, so clearing it also stops
  // a hold that is already waiting.
  node_extra(*n).hold = hold;
  return v;
}

namespace {

std::optional<HoldSetting> hold_of(const Node& n) {
  if (!n.extra) return std::nullopt;
  return n.extra->hold;
}

// The node stops the hold search at the point: a drag area of its own, hosted content or a
// window-drag area.
bool blocks_hold(const Node& n) {
  bool pointy = n.points != 0;
  // A drag handler on a node that has scroll content does not block, so holds under a scrolling
  // area can still be found.
  if (!pointy && n.cold_read().drag_handler && n.scroll_content < 0) return true;
  return n.self_drawn || n.moves_window;
}

struct NearCandidate {
  int32_t visit;
  NodeId id;
  BoundsBox box;
  HoldSetting hold;
};

}  // namespace

// One walk collects the last node hit directly that has a hold, the last blocker and the small
// nodes near the point. A direct hit visited after the blocker wins; otherwise the nearest small
// candidate whose grown box holds the point is taken.
std::optional<HoldTarget> hold_target_at(Tree& t, double x, double y) {
  double e = t.touch_tolerance();
  double time = t.now();
  int32_t visit = 0;
  std::optional<std::pair<int32_t, HoldTarget>> direct;
  int32_t blocker = -1;
  BoundsBox clip;
  std::vector<NearCandidate> near;
  t.each_placed(
      [&](int32_t slot, const PaintedRecord&, double ox, double oy, double alpha, double s) {
        int32_t self = visit++;
        Node& n = t.node(slot);
        NodeId id{slot, n.generation};
        double w = n.placed_width, h = n.placed_height;
        BoundsBox box{ox, oy, ox + s * w, oy + s * h};
        if (t.hit_box(slot, w, h, ox, oy, s, x, y, time, false)) {
          std::optional<HoldSetting> hold = hold_of(n);
          if (hold) {
            // Later visits overwrite earlier ones, so of several nodes under the point the last
            // visited keeps the hold.
            direct = std::make_pair(self, HoldTarget{id, hold->delay, hold->slop});
          } else if (blocks_hold(n)) {
            blocker = self;
            clip = box;
          } else if (n.points == 0 && blocks_below(n, alpha)) {
            // A node that blocks what is below it discards only the finds that lie across a
            // boundary from it; those on its own side stay.
            if (direct && t.crosses_boundary(direct->second.id, id)) direct.reset();
            std::erase_if(near,
                          [&](const NearCandidate& c) { return t.crosses_boundary(c.id, id); });
          }
          return;
        }
        std::optional<HoldSetting> hold = hold_of(n);
        if (!hold) return;
        // A coarse filter that allows the full tolerance on each side. The exact test waits for
        // grow_small_target, because the clip is known only after the whole walk.
        bool close = x >= ox - e && x < box.right + e && y >= oy - e && y < box.bottom + e;
        double bw = box.right - box.left, bh = box.bottom - box.top;
        bool small = bw > 0 && bh > 0 && (e > bw || e > bh);
        if (close && small && !t.is_blocked(slot)) near.push_back({self, id, box, *hold});
      },
      false);
  if (!direct && near.empty()) return std::nullopt;
  int32_t kind = t.hit_test(x, y, false).target.kind;
  // The ordinary hit test has the last word: self-drawn content or a window-moving area at the
  // point rules out a direct find as well as a near one.
  if (kind == HitTarget::SelfDrawn || kind == HitTarget::MovesWindow) return std::nullopt;
  if (direct && direct->first > blocker) return direct->second;
  if (blocker < 0) {
    auto [ww, wh] = t.window_size();
    clip = BoundsBox{0, 0, ww, wh};
  }
  auto [ww, wh] = t.window_size();
  double best = 1e18;
  std::optional<HoldTarget> chosen;
  for (const NearCandidate& c : near) {
    // Anything visited before the last blocker lies behind it in the walk. With no blocker the
    // value is -1, so no candidate is skipped here.
    if (c.visit <= blocker) continue;
    // A candidate must lie wholly inside the blocker's box, or inside the window when there is
    // none; one that sticks out is not grown at all.
    if (c.box.left < clip.left || c.box.top < clip.top || c.box.right > clip.right ||
        c.box.bottom > clip.bottom)
      continue;
    // The area the candidate may show in: its clip bounds, clamped to the window.
    BoundsBox vis = t.clip_bounds(c.id);
    BoundsBox own{std::max(vis.left, 0.0), std::max(vis.top, 0.0), std::min(vis.right, ww),
                  std::min(vis.bottom, wh)};
    std::optional<double> d =
        grow_small_target(c.box.left, c.box.top, c.box.right, c.box.bottom, clip, own, e, x, y);
    // The strict comparison keeps the earlier visited candidate when two are equally near.
    if (d && *d < best) {
      best = *d;
      chosen = HoldTarget{c.id, c.hold.delay, c.hold.slop};
    }
  }
  return chosen;
}

std::optional<NodeId> hold_target_id_at(Tree& t, double x, double y) {
  std::optional<HoldTarget> h = hold_target_at(t, x, y);
  if (!h) return std::nullopt;
  return h->id;
}

void hold_cancel(Tree& t) {
  TreeExtra& x = tree_extra(t);
  // The callback is moved out and both fields are cleared before it runs, so a call that comes
  // back into hold_cancel finds nothing left to cancel.
  std::function<void()> cancel = std::move(x.hold_cancel);
  x.hold_cancel = nullptr;
  x.hold.reset();
  if (cancel) cancel();
}

// A tree has one hold at a time, so the previous one is cancelled even when the new point has no
// target.
void hold_begin(Tree& t, double x, double y, double time) {
  hold_cancel(t);
  std::optional<HoldTarget> target = hold_target_at(t, x, y);
  if (!target) return;
  TreeExtra& ex = tree_extra(t);
  ex.hold = HoldRecord{target->id, 0, time, x, y, x, y, target->slop};
  Tree* tp = &t;
  // The delay counts from the press time passed in, not from now: time 2000 with a delay of 500
  // asks for 2500. The callback keeps a bare Tree pointer, so the tree must outlive it or cancel
  // it first.
  ex.hold_cancel = t.root_view().at(time + target->delay, [tp] { hold_fire(*tp); });
}

void hold_move(Tree& t, double x, double y) {
  TreeExtra& ex = tree_extra(t);
  if (!ex.hold) return;
  HoldRecord& h = *ex.hold;
  // Slop is tested for each axis on its own, against the start point. With a slop of 10, a move of
  // 8 by 8 keeps the hold, exactly 10 keeps it too, and 11 along one axis cancels it.
  if (h.slop < std::fabs(x - h.start_x) || h.slop < std::fabs(y - h.start_y)) {
    hold_cancel(t);
    return;
  }
  h.x = x;
  h.y = y;
}

void hold_fire(Tree& t) {
  TreeExtra& ex = tree_extra(t);
  if (!ex.hold) return;
  // Copied because the record is cleared on the next line while its target and points are still
  // needed below.
  HoldRecord h = *ex.hold;
  ex.hold.reset();
  ex.hold_cancel = nullptr;
  t.need_frame(10);
  if (!t.is_live(h.target) || !hold_of(t.node(h.target.slot))) return;
  // The search runs again at the last point hold_move stored, since the tree may have changed
  // during the wait; the drag starts only if the same node is found.
  std::optional<NodeId> again = hold_target_id_at(t, h.x, h.y);
  if (!again || *again != h.target) return;
  // begin_drag returns at once while a press target is live, so the ordinary press has to be
  // dropped first.
  if (t.is_live(t.press_target)) t.drop_press_target_in(t.press_target.slot);
  Node& n = t.node(h.target.slot);
  PressRecord press{h.target,
                    HitTarget{HitTarget::Drag, h.target},
                    std::nullopt,
                    n.cold_read().drag_version,
                    0,
                    h.start_time,
                    h.start_x,
                    h.start_y};
  // Forced, because the target was searched for just above. Without a start point the handler gets
  // a Down event and no Move.
  begin_drag(t, press, std::nullopt, h.x, h.y, t.now(), true);
}

// -- Drag start --

namespace {

// A scale that is not above 0 (a node scaled away) counts as 1, so the local points of a
// drag stay finite.
double usable_scale(double s) { return s > 0 && std::isfinite(s) ? s : 1.0; }

}  // namespace

// Makes the node the press target and sends Down, at the start point if there is one. In that case
// a Move to the current point follows, so the distance already covered is not lost.
void begin_drag(Tree& t, const PressRecord& press, std::optional<Point> start, double x, double y,
                double time, bool forced) {
  t.need_frame(13);
  if (t.is_live(t.press_target)) return;
  if (!forced) {
    // The start point is the one tested, as the pointer may have left the node by the time the
    // drag is recognised.
    Point check = start ? *start : Point{x, y};
    if (!press_still_hits(t, press, check.x, check.y)) return;
  }
  TreeExtra& ex = tree_extra(t);
  if (press.target.kind == HitTarget::Drag) {
    NodeId id = press.target.id;
    if (!t.is_live(id) || !t.node(id.slot).cold_read().drag_handler) return;
    t.set_press_target(id);
    t.pressed_pointers.clear();
    t.pressed_pointers.push_back(press.pointer);
    PlacedBox r = t.window_rect(id.slot, false);
    double s = usable_scale(r.scale);
    if (ex.drag_start_hook) ex.drag_start_hook(press.target, x, y, press.start_time, start);
    Point sp = start ? *start : Point{x, y};
    // The hook just called can run code that removes the node or its handler, so both are checked
    // again before the node is read.
    if (!t.is_live(id) || !t.node(id.slot).cold_read().drag_handler) return;
    int32_t serial = t.node(id.slot).cold_read().drag_version;
    VelocityPair velocity;
    auto it = t.velocity_trackers.find(press.pointer);
    if (it != t.velocity_trackers.end()) {
      velocity.x = std::make_shared<VelocitySnapshot>(it->second.first.snapshot(time));
      velocity.y = std::make_shared<VelocitySnapshot>(it->second.second.snapshot(time));
    } else {
      velocity = t.track_velocity(press.pointer, true, {}, press.start_time, sp.x, sp.y, false);
    }
    Node& n = t.node(id.slot);
    DragEvent e;
    e.phase = DragEvent::Down;
    // Window points become local by taking off the node's origin and dividing by its scale: 130
    // with an origin of 100 and a scale of 2 gives 15.
    e.x = e.own_x = (sp.x - r.x) / s;
    e.y = e.own_y = (sp.y - r.y) / s;
    e.time = time;
    e.window_x = sp.x;
    e.window_y = sp.y;
    e.pointer = press.pointer;
    e.own_time = press.start_time;
    e.width = n.placed_width;
    e.height = n.placed_height;
    e.velocity = velocity;
    // The handler is copied so that it stays whole while it runs, even if it replaces the one
    // stored on the node.
    std::function<void(const DragEvent&)> handler = n.cold_read().drag_handler;
    untracked([&] { handler(e); });
    if (!start) return;
    // The Down handler may have ended the press, removed the node or swapped the handler. The Move
    // goes out only if target and version are unchanged.
    if (t.press_target != id || !t.is_live(id)) return;
    Node& m = t.node(id.slot);
    if (!m.cold_read().drag_handler || m.cold_read().drag_version != serial) return;
    // Starting from the Down event keeps own_x, own_y and own_time at the start of the press,
    // while x and y move on. The rectangle and scale are also those of Down, so both events share
    // one coordinate frame.
    DragEvent mv = e;
    mv.phase = DragEvent::Move;
    mv.x = (x - r.x) / s;
    mv.y = (y - r.y) / s;
    mv.window_x = x;
    mv.window_y = y;
    mv.width = m.placed_width;
    mv.height = m.placed_height;
    // Looked up afresh, since the handler may have changed the map and left the old iterator
    // invalid.
    it = t.velocity_trackers.find(press.pointer);
    mv.velocity = VelocityPair{};
    if (it != t.velocity_trackers.end()) {
      mv.velocity.x = std::make_shared<VelocitySnapshot>(it->second.first.snapshot(time));
      mv.velocity.y = std::make_shared<VelocitySnapshot>(it->second.second.snapshot(time));
    }
    std::function<void(const DragEvent&)> h2 = m.cold_read().drag_handler;
    untracked([&] { h2(mv); });
    return;
  }
  if (press.target.kind == HitTarget::SelfDrawn) {
    if (ex.drag_start_hook) ex.drag_start_hook(press.target, x, y, press.start_time, start);
  }
}

// Tests run from cheap to costly: kind, liveness and reach, window box, the node's own hit test,
// and last whether it is still the thing that was pressed. Right and bottom edges are outside.
bool press_still_hits(Tree& t, const PressRecord& press, double x, double y) {
  int32_t kind = press.target.kind;
  if (kind != HitTarget::Drag && kind != HitTarget::SelfDrawn) return false;
  NodeId id = press.target.id;
  if (!t.is_live(id) || t.is_blocked(id.slot) || !t.is_root_path(id.slot)) return false;
  // Tested against the node's window box: a plain box has no text run to stand on.
  Node& n = t.node(id.slot);
  PlacedBox r = t.window_rect(id.slot, false);
  double s = usable_scale(r.scale);
  double rw = n.placed_width * s, rh = n.placed_height * s;
  if (x < r.x || x >= r.x + rw || y < r.y || y >= r.y + rh) return false;
  bool accepts = untracked([&] {
    return t.hit_node(id.slot, (x - r.x) / s, (y - r.y) / s, n.placed_width, n.placed_height,
                      t.now());
  });
  if (!accepts) return false;
  const Node& m = t.node(id.slot);
  // A drag handler replaced since the press carries another version, and then the old press no
  // longer counts.
  if (kind == HitTarget::Drag)
    return static_cast<bool>(m.cold_read().drag_handler) &&
           m.cold_read().drag_version == press.serial;
  // Self-drawn content must still report the same part under the point; without a recorded element
  // or a part hook the answer is no.
  if (!m.self_drawn || !press.element) return false;
  TreeExtra& ex = tree_extra(t);
  if (!ex.part_hook) return false;
  std::optional<int32_t> part = ex.part_hook(id, x, y);
  return part && *part == *press.element;
}

bool second_press(Tree& t, NodeId id, double time, double x, double y) {
  return t.activation_kind(id, time, x, y) == 1;
}

void set_held_press(Tree& t, NodeId id) {
  TreeExtra& ex = tree_extra(t);
  const NodeId old = ex.held_press;
  // Stored before the signals are set, so whatever reacts to them already sees the new holder
  // through is_held_press.
  ex.held_press = id;
  if (old == id) return;
  // The old node stays pressed if it is also the current press target; otherwise its state goes to
  // false.
  if (t.is_live(old) && t.node(old.slot).pressed_state)
    t.node(old.slot).pressed_state->set(t.press_target == old);
  if (t.is_live(id) && t.node(id.slot).pressed_state) t.node(id.slot).pressed_state->set(true);
  t.note_dirty_time();
}

bool is_held_press(Tree& t, NodeId id) {
  // The slot test keeps an empty id from matching an empty held_press.
  return id.slot >= 0 && t.is_live(id) && tree_extra(t).held_press == id;
}

void set_drag_start_hook(Tree& t, DragStartHook hook) {
  tree_extra(t).drag_start_hook = std::move(hook);
}
void set_part_hook(Tree& t, PartHook hook) { tree_extra(t).part_hook = std::move(hook); }
void set_double_press_hook(Tree& t, DoublePressHook hook) {
  tree_extra(t).double_press_hook = std::move(hook);
}

}  // namespace ulra
