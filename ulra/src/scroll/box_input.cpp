// Drags, wheel steps and reveals of a view-tree scroll box.
#include "scroll/box_input.h"

#include <algorithm>
#include <cmath>

#include "scroll/elastic.h"
#include "scroll/physics.h"
#include "signals/graph.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree_hooks.h"

namespace ulra {

namespace {

// Turns drags, wheel steps and reveal requests into offset changes of a scroll box. Installing a
// box files its state in a per-tree table and hooks up a claim, a drag and a wheel handler; the
// claim decides whether the box takes a drag, and the phases of that drag then settle, move and
// release it. Plain boxes move by scroll_by and start_fling, while elastic ones go through
// drag_by, which also keeps the overscroll, and may ease wheel steps. The last part finds when an
// ease stops changing what is seen on the pixel grid.
struct HookEntry {
  std::weak_ptr<TreeExtra> owner;
  ScrollBoxHooks hooks;
};

ScrollFeel feel_of(Tree& tree) { return scroll_box_hooks(tree).scroll_feel(); }

double now_of(const Tree& t) { return t.now(); }

double usable_scale(double s) { return s > 0 ? s : 1; }

// Rounds halves up, as the device-pixel grid does.
double snap_to(double v, double z) { return std::floor(v * z + 0.5) / z; }

// A vertical wheel step or the start of a drag ends the box's request to keep a part in view.
void leave_keep_in_view(const View& box) {
  if (box.tree != nullptr) scroll_box_hooks(*box.tree).keep_in_view.erase(box.slot);
}

void hold(ScrollState& s, double t) {
  if (s.hold_overscroll) s.hold_overscroll(t);
}
void release(ScrollState& s, const View& box, double t) {
  if (s.release)
    s.release(box, t);
  else
    s.start_fling(box, t);
}
void stop(ScrollState& s, const View& box, double t) {
  if (s.stop_fling)
    s.stop_fling(box, t);
  else
    s.settle(t);
}

}  // namespace

ScrollBoxHooks& scroll_box_hooks(Tree& tree) {
  // Kept past the end of the process: trees that end at exit still run their gone lists.
  static auto* entries = new std::unordered_map<const Tree*, HookEntry>();
  tree_extra(tree);
  HookEntry& e = (*entries)[&tree];
  // The key is a bare address, which a later tree may reuse. An entry whose owner is not this
  // tree's extra belongs to an earlier tree and starts over with default hooks; the weak owner
  // keeps no tree data alive.
  if (e.owner.lock() != tree.extra) {
    e = HookEntry{};
    e.owner = tree.extra;
  }
  return e.hooks;
}

void install_box_input(View box, const std::shared_ptr<ScrollState>& state) {
  // An elastic box's release, hold and stop follow its scroll feel unless a caller chose.
  if (state->elastic && !state->release) install_elastic_motions(*state);
  if (!node_alive(box)) return;
  Tree& tree = *box.tree;
  scroll_box_hooks(tree).states[box.slot] = state;
  state->view = box;
  // The handlers hold the state weakly, so installing them does not extend its life. Once it is
  // gone, drags are ignored and the claim and wheel handlers answer false.
  std::weak_ptr<ScrollState> weak = state;
  Tree* tp = &tree;
  set_claim(
      box,
      [weak, tp](double dx, double dy) {
        std::shared_ptr<ScrollState> s = weak.lock();
        return s && drag_claim(*s, *tp, dx, dy);
      },
      0, nullptr, nullptr);
  box.on_drag([weak, box](const DragEvent& e) {
    if (std::shared_ptr<ScrollState> s = weak.lock()) box_drag(*s, box, e);
  });
  box.on_wheel([weak, box](const WheelEvent& e) {
    std::shared_ptr<ScrollState> s = weak.lock();
    return s && box_wheel(*s, box, e);
  });
}

double drag_slop_of(int32_t kind) { return kind == 2 ? 8 : 6; }

double drag_slop(ScrollState& s, Tree& tree) {
  if (s.slop) return *s.slop;
  if (!s.elastic) return 8;
  return drag_slop_of(feel_of(tree).kind);
}

// A box claims a drag that passes the slop, runs at least as far along its axis as across it, and
// has somewhere to go. For a vertical box with slop 8, (3, -10) is claimed while the offset is
// below its maximum; (12, -10) is not.
bool drag_claim(ScrollState& s, Tree& tree, double dx, double dy) {
  if (!scroll_box_hooks(tree).drag_permission(dx, dy)) {
    s.slop_pending = false;
    return false;
  }
  const double o = s.untracked_offset(now_of(tree));
  const double along = s.horizontal ? dx : dy, across = s.horizontal ? dy : dx;
  bool can = along < 0 ? o < s.max_offset_untracked() : o > 0;
  // An elastic box whose feel has an overscroll takes the drag even at its limit, so that it can
  // be pulled past it.
  if (!can && s.elastic && feel_of(tree).kind != 0) can = true;
  const bool answer =
      std::fabs(along) > drag_slop(s, tree) && std::fabs(along) >= std::fabs(across) && can;
  s.slop_pending = answer;
  return answer;
}

void box_drag(ScrollState& s, const View& box, const DragEvent& e) {
  if (box.tree == nullptr) return;
  Tree& tree = *box.tree;
  const double c = s.horizontal ? e.x : e.y;
  const double m = s.horizontal ? e.x - e.own_x : e.y - e.own_y;
  const double t = e.time;
  switch (e.phase) {
    case DragEvent::Down:
      leave_keep_in_view(box);
      if (s.elastic) hold(s, t);
      s.settle(t);
      s.refresh_pin(t);
      // Each move is measured from the event before it, so both reference points are set here and
      // again at the end of every move.
      s.drag_at = c;
      s.release_velocity = 0;
      s.drag_moved = m;
      s.dragging.set(true);
      return;
    case DragEvent::Move: {
      s.dragging.set(true);
      double d = c - s.drag_at;
      const double k = m - s.drag_moved;
      // Runs for the first real motion after a claim; waiting for a nonzero k also keeps the
      // division below valid. With slop 8 and d = k = -10, d becomes -10 * -2 / -10 = -2, so the
      // content starts without a jump.
      if (s.slop_pending && k != 0) {
        s.slop_pending = false;
        const double slop = drag_slop(s, tree);
        // The slop crossed before the claim does not move the content.
        d = d * (k > 0 ? std::max(k - slop, 0.0) : std::min(k + slop, 0.0)) / k;
      }
      if (s.at_pin && !s.horizontal && d > 0)
        s.unpin();
      else if (d < 0)
        s.at_pin = false;
      // The content follows the pointer: a drag toward smaller coordinates has d < 0 and raises
      // the offset, hence the sign change.
      if (s.elastic)
        drag_by(s, box, t, -d);
      else
        s.scroll_by(t, -d);
      s.drag_at = c;
      s.drag_moved = m;
      return;
    }
    case DragEvent::Up: {
      s.dragging.set(false);
      s.at_pin = false;
      const double scale = node_alive(box) ? usable_scale(tree.rect_of(box.slot, false).scale) : 1;
      // Asked at the release: a finger that rested before it lifts does not fling.
      const auto [vx, vy] = drag_release_velocity(e);
      const double v = s.horizontal ? vx : vy;
      // The limit of 8 applies before the scale is divided out: v = -12 at scale 2 gives 8 / 2 =
      // 4. The sign turns pointer velocity into offset velocity.
      s.release_velocity = std::clamp(-v, -8.0, 8.0) / scale;
      if (s.elastic)
        release(s, box, t);
      else
        s.start_fling(box, t);
      return;
    }
    default:
      s.dragging.set(false);
      s.at_pin = false;
      // A drag that ends in any other way does not fling. An elastic box still goes through its
      // release, with no velocity, while a plain one stops where it is.
      if (s.elastic) {
        s.release_velocity = 0;
        release(s, box, t);
      } else {
        s.settle(t);
      }
  }
}

bool box_wheel(ScrollState& s, const View& box, const WheelEvent& e) {
  if (e.flags & 0x10) return false;
  const double t = e.time;
  if (s.horizontal) {
    // A box answers wheel steps that lean toward its own axis and refuses the rest with false; a
    // step with equal parts is accepted on either axis.
    if (e.dx == 0 || std::fabs(e.dx) < std::fabs(e.dy)) return false;
    return s.scroll_by(t, e.dx);
  }
  if (e.dy == 0 || std::fabs(e.dy) < std::fabs(e.dx)) return false;
  leave_keep_in_view(box);
  // The pin is looked up at the start of a burst. Since last_wheel_at moves with every step
  // handled here, steps at 1000, 1150 and 1300 ms refresh it at most once, at the first.
  if (t - s.last_wheel_at >= 200) s.refresh_pin(t);
  s.last_wheel_at = t;
  if (s.at_pin && e.dy < 0) {
    s.settle(t);
    s.unpin();
  }
  s.at_pin = false;
  bool moved;
  if (s.elastic) {
    stop(s, box, t);
    moved = (e.flags & 0x20) ? wheel_ease_by(s, box, t, e.dy) : s.scroll_by(t, e.dy);
  } else {
    moved = s.scroll_by(t, e.dy);
  }
  if (moved) s.last_wheel_scrolled_at = t;
  return moved;
}

// How much of the box's lower end the keyboard covers, in the box's own units. In a window 800
// high with a keyboard of 300, a box at y 100, 600 high at scale 2, ends at 1300, so (1300 - 500)
// / 2 = 400 is covered.
double keyboard_overlap(const View& box) {
  if (!node_alive(box)) return 0;
  Tree& tree = *box.tree;
  const double k = std::max(0.0, scroll_box_hooks(tree).keyboard_height());
  const double H = tree.window_size().second;
  if (!(k > 0) || !(H > 0)) return 0;
  PlacedBox r = tree.rect_of(box.slot, false);
  const double s = usable_scale(r.scale);
  const double over = (s * tree.node(box.slot).placed_height + r.y - (H - k)) / s;
  return over >= 0 ? over : 0;
}

double box_reveal(ScrollState& s, const View& box, double a, double b) {
  if (!node_alive(box)) return 0;
  Tree& tree = *box.tree;
  const double t = now_of(tree);
  double e, d;
  const Node& n = tree.node(box.slot);
  // The visible band runs from e to d. Vertically it leaves out the insets, and at the end the
  // larger of inset and keyboard counts, not their sum.
  untracked([&] {
    if (s.horizontal) {
      e = 0;
      d = n.placed_width;
    } else {
      e = std::max(0.0, s.start_inset_of());
      d = n.placed_height - std::max(std::max(0.0, s.end_inset_of()), keyboard_overlap(box));
    }
  });
  const double g = s.untracked_offset(t);
  double target;
  // The start of the part wins when it does not fit: with a band of 0 to 400 and a part from 350
  // to 900, the step is min(350, 500) = 350, which puts its start at the top edge.
  if (e > a)
    target = g + a - e;
  else if (b > d)
    target = g + std::min(a - e, b - d);
  else
    return 0;
  s.scroll_to(t, target);
  return s.untracked_offset(t) - g;
}

std::shared_ptr<ScrollState> enclosing_scroll(const View& v, bool horizontal) {
  if (!node_alive(v)) return nullptr;
  Tree& tree = *v.tree;
  const auto& states = scroll_box_hooks(tree).states;
  for (int32_t slot = v.slot; slot >= 0; slot = tree.node(slot).parent) {
    auto it = states.find(slot);
    // Slots with no state, a dead state or one for the other axis are passed over, and the walk
    // goes on to the parent until the slot is negative.
    if (it == states.end()) continue;
    std::shared_ptr<ScrollState> s = it->second.lock();
    if (s && s->horizontal == horizontal && s->view && node_alive(*s->view)) return s;
  }
  return nullptr;
}

void drag_by(ScrollState& s, const View& box, double t, double d) {
  const double x = s.settle(t);
  const ScrollFeel feel = box.tree != nullptr ? feel_of(*box.tree) : ScrollFeel{};
  const double L = std::max(s.viewport_length_of(), 1.0);
  std::optional<Overscroll> o = s.overscroll.untracked();
  // Motion back from an overscroll uses that up before the content scrolls. Side 1 is past the
  // start, -1 past the end. For kind 1 with 30 held at the start, d = 50 clears the overscroll and
  // leaves 20 to scroll.
  if (o && d != 0 && ((d >= 0 && o->side == 1) || (d <= 0 && o->side == -1))) {
    const double B = std::fabs(d);
    const double eaten = feel.kind == 2 ? std::min(B, o->amount * L) : std::min(B, o->amount);
    const double left = feel.kind == 2 ? std::max(0.0, o->amount - B / L) : o->amount - eaten;
    const double toward = d > 0 ? std::max(d - eaten, 0.0) : std::min(d + eaten, 0.0);
    if (left > 0) {
      Overscroll kept = *o;
      kept.amount = left;
      s.overscroll.set(kept);
      d = feel.kind == 2 ? 0 : toward;
    } else {
      s.overscroll.set(std::nullopt);
      d = toward;
    }
  }
  const double target = x + d;
  s.scroll_by(t, d);
  const double y = s.offset.untracked();
  // What scroll_by could not take becomes overscroll, unless the feel has none or the rest is at
  // most half a unit after the density is applied.
  const double excess = std::fabs(target - y);
  if (feel.kind == 0 || target == y || excess * feel.density <= 0.5) return;
  const int32_t side = y > target ? 1 : -1;
  o = s.overscroll.untracked();
  const double prior = o && o->side == side ? o->amount : 0;
  Overscroll held;
  held.kind = feel.kind == 2 ? 2 : 1;
  held.side = side;
  // Kind 2 holds a share of the viewport, capped at 1; otherwise the amount is a length. With L =
  // 500, an excess of 50 on top of 0.1 gives 0.2.
  held.amount = feel.kind == 2 ? std::min(1.0, excess / L + prior) : prior + excess;
  held.length = L;
  held.stretch_length = L * feel.density;
  s.overscroll.set(held);
}

bool wheel_ease_by(ScrollState& s, const View& box, double t, double d) {
  double start, w = 0;
  const double lo = untracked([&] { return s.floor(); }), hi = s.max_offset_untracked();
  // A step during a running ease starts from where that ease has got to, keeps its velocity and
  // adds the distance still to go: 60 of 100 covered and a new step of 50 gives 50 + 100 - 60 =
  // 90.
  if (std::optional<WheelEase> ease = s.wheel_ease.untracked()) {
    const double el = t - ease->start_time;
    double p = ease->distance;
    if (ease->settle_time > el)
      std::tie(p, w) = ease_state_at(ease->distance, ease->velocity, el, ease->time_constant);
    start = std::clamp(ease->base + p, lo, std::max(lo, hi));
    d = d + ease->distance - p;
  } else {
    start = s.settle(t);
    if ((d > 0 && start >= hi) || (d < 0 && start <= lo)) return false;
  }
  // The earlier ease's end must be cancelled before the new one is set, or it would cut the new
  // ease short.
  s.pending_end();
  s.pending_end = [] {};
  s.offset.set(start);
  const double T = snapped_settle_time(s, start, d, w, 42, std::nullopt);
  s.wheel_ease.set(WheelEase{start, d, w, t, 42, T});
  s.notify(t);
  // The ease's end: the offset takes what it reached and the motion is cleared.
  if (node_alive(box)) {
    const double end = t + T;
    box.tree->schedule_at(end);
    ScrollState* self = &s;
    s.pending_end = box.at(end, [self, end] {
      self->pending_end = [] {};
      if (auto cur = self->wheel_ease.untracked()) {
        // The offset is read while the ease is still set; cleared first, there would be no motion
        // left to read it from.
        const double x = untracked([&] { return self->offset_at(end); });
        self->wheel_ease.set(std::nullopt);
        self->offset.set(x);
        self->check_pin(x);
        self->notify(end);
      }
    });
  }
  return true;
}

// Finds the earliest time, to within 0.001 ms, from which the snapped position equals the final
// one, so the ease need not run on with nothing visible changing. Without a live view or a pixel
// grid the plain settle time stands.
double snapped_settle_time(ScrollState& s, double base, double d, double v, double tau,
                           std::optional<double> maximum) {
  const double T = ease_settle_time(d, v, tau);
  if (!s.view || !node_alive(*s.view) || T <= 0) return T;
  Tree& tree = *s.view->tree;
  const int32_t P = s.content_slot;
  const bool paged = P >= 0 && tree.viewport_value > 0 && is_paged_list(tree, P);
  if (P < 0 || !(paged || tree.pixel_scale > 0)) return T;
  const double hi = maximum ? *maximum : s.max_offset_untracked();
  const double lo = untracked([&] { return s.floor(); });
  const std::optional<Overscroll> o = s.overscroll.untracked();
  const double B = o && o->kind == 1 ? o->side * o->amount : 0;
  const std::function<double(double)> S = snap_of(s, tree, P);
  auto shown = [&](double u) {
    return S(B - std::clamp(base + ease_toward(d, v, u, tau), lo, std::max(lo, hi)));
  };
  const double K = shown(T);
  // Steps back by whole milliseconds to the last one that shows something else, then halves that
  // millisecond. If the change falls between 251 and 252, the search keeps b on the final position
  // and a before it.
  double M = std::floor(T);
  while (M > 0 && shown(M) == K) M -= 1;
  if (M <= 0 && shown(0) == K) return 0;
  double a = M, b = M + 1;
  while (b - a > 0.001) {
    const double mid = (a + b) * 0.5;
    if (shown(mid) == K)
      b = mid;
    else
      a = mid;
  }
  return b;
}

std::function<double(double)> snap_of(ScrollState& s, Tree& tree, int32_t content) {
  (void)s;
  const double z = tree.viewport_value;
  if (z > 0 && content >= 0 && is_paged_list(tree, content)) {
    const int32_t r = first_row_of(tree, content);
    if (r < 0) return [](double x) { return x; };
    // Where the first row paints at offset 0, along the axis.
    const double b = tree.rect_of(r, false).y;
    // Snaps the row's painted place, not the bare shift, and x = 0 stays 0. With z = 2 and b =
    // 0.3, a shift of -0.25 gives 0 - 0.5 = -0.5, where snapping it alone would give 0.
    return [b, z](double x) { return snap_to(b + x, z) - snap_to(b, z); };
  }
  const double zp = tree.pixel_scale;
  if (zp > 0) return [zp](double x) { return snap_to(x, zp); };
  return [](double x) { return x; };
}

double snap_shift(ScrollState& s, Tree& tree, int32_t content, double a, double b) {
  return snap_of(s, tree, content)(b - a);
}

double ease_toward_opt(double d, double v, double t, std::optional<double> tau) {
  return ease_toward(d, v, t, tau.value_or(42));
}

}  // namespace ulra
