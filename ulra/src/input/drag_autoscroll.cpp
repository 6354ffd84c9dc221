/*
 * Turns the distance of the pointer past a scroll box's visible edge into an autoscroll speed for
 * that box. The window's drag_scrollers record holds the ids of the vertical and horizontal box
 * and the speed last given to each. Each step looks the ids up again among the tree's live scroll
 * states, works out a new speed and passes it on when it differs from the recorded one. Stopping
 * zeroes the speeds and drops the record, after which a step does nothing.
 */
#include "input/drag_autoscroll.h"

#include <algorithm>

#include "input/selection.h"
#include "scroll/box_input.h"
#include "view/describe.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

std::optional<double> drag_autoscroll_speed(const ScrollState& box, bool vertical, double p,
                                            bool active) {
  const std::optional<View> followed = if_alive(box.view);
  if (!followed || out_of_reach(*followed)) return std::nullopt;
  const View& v = *followed;
  std::optional<Rect> r = v.visible_rect();
  if (!r) return std::nullopt;
  BoundsBox c = v.tree->clip_bounds(v.id());
  // The edges are those of the part that shows: a box from 0 to 500 clipped at 300 ends at 300, so
  // a pointer at 320 gives (20 + 10) * 0.02 = 0.6.
  const double b = vertical ? std::max(r->y, c.top) : std::max(r->x, c.left);
  const double a =
      vertical ? std::min(r->y + r->height, c.bottom) : std::min(r->x + r->width, c.right);
  if (!active || b >= a) return 0.0;
  if (p < b) return (b - p + 10) * -0.02;
  if (p > a) return (p - a + 10) * 0.02;
  return 0.0;
}

std::pair<int32_t, int32_t> enclosing_drag_scrollers(Tree& tree, NodeId node) {
  if (!tree.is_live(node)) return {0, 0};
  View v = View::ref_at(tree, node.slot);
  std::shared_ptr<ScrollState> down = enclosing_scroll(v, false);
  std::shared_ptr<ScrollState> across = enclosing_scroll(v, true);
  return {down ? down->id : 0, across ? across->id : 0};
}

std::shared_ptr<ScrollState> drag_scroller_state(Tree& tree, int32_t id) {
  if (id == 0) return nullptr;
  for (const auto& [slot, weak] : scroll_box_hooks(tree).states) {
    // The hooks hold weak references, so a state already released locks to null and is passed
    // over.
    std::shared_ptr<ScrollState> s = weak.lock();
    if (s && s->id == id) return s;
  }
  return nullptr;
}

void drag_autoscroll_step(bool active) {
  SelectionWindow& w = selection_window();
  Tree* tree = current_view_tree.get();
  if (!w.drag_scrollers || tree == nullptr) return;
  // The speeds are measured against rectangles, so layout is brought up to date before they are
  // read.
  tree->lay_out_now();
  const WindowTree& win = window_tree();
  DragScrollers& d = *w.drag_scrollers;
  if (d.vertical != 0) {
    std::shared_ptr<ScrollState> box = drag_scroller_state(*tree, d.vertical);
    std::optional<double> speed =
        box ? drag_autoscroll_speed(*box, true, win.pointer_y, active) : std::nullopt;
    if (!speed) {
      // The stop resets the record that d refers to, so d must not be used after it; hence the
      // immediate return.
      stop_drag_autoscroll();
      return;
    }
    if (*speed != d.vertical_speed) {
      d.vertical_speed = *speed;
      box->set_autoscroll(*speed);
    }
  }
  if (d.horizontal != 0) {
    std::shared_ptr<ScrollState> box = drag_scroller_state(*tree, d.horizontal);
    double speed = 0;
    // Unlike the vertical case, a missing box or speed counts as 0 here, so the vertical scrolling
    // goes on.
    if (box) speed = drag_autoscroll_speed(*box, false, win.pointer_x, active).value_or(0.0);
    if (speed != d.horizontal_speed) {
      d.horizontal_speed = speed;
      if (box) box->set_autoscroll(speed);
    }
  }
}

void stop_drag_autoscroll() {
  SelectionWindow& w = selection_window();
  Tree* tree = current_view_tree.get();
  if (!w.drag_scrollers) return;
  DragScrollers& d = *w.drag_scrollers;
  auto stop = [tree](int32_t id, double& speed) {
    // An axis at speed 0 has nothing to stop; without a tree no box can be found, yet the record
    // is still dropped below.
    if (speed == 0 || tree == nullptr) return;
    speed = 0;
    if (std::shared_ptr<ScrollState> s = drag_scroller_state(*tree, id)) s->set_autoscroll(0);
  };
  stop(d.vertical, d.vertical_speed);
  stop(d.horizontal, d.horizontal_speed);
  w.drag_scrollers.reset();
}

}  // namespace ulra
