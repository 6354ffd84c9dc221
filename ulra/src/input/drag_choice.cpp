#include "input/drag_choice.h"

#include <algorithm>
#include <cmath>

#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/input_window.h"
#include "scroll/bar_hover.h"
#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "scroll/sideways.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

namespace {

const MoveState* move_state_of(int32_t id) {
  const auto& m = input().move_states;
  auto it = m.find(id);
  return it == m.end() ? nullptr : &it->second;
}

SidewaysBox* sideways_of(WindowTree& w, int32_t id) {
  auto it = w.sideways_boxes.find(id);
  return it == w.sideways_boxes.end() ? nullptr : it->second.get();
}

bool holds(const std::array<double, 4>& r, double x, double y) {
  return r[0] <= x && x < r[2] && r[1] <= y && y < r[3];
}

// A draggable node is found again among this frame's hit regions: the point must lie inside
// its rectangle and its rounded corners. A node not drawn there passes.
bool region_test(const WindowTree& w, int32_t id, double x, double y) {
  if (move_state_of(id) == nullptr) return true;
  for (size_t i = w.hit_ids.size(); i-- > 0;) {
    if (w.hit_ids[i] != id) continue;
    const size_t k = i * hit_rect_size;
    if (k + 4 > w.hit_rects.size()) return true;
    if (!(w.hit_rects[k] <= x && x < w.hit_rects[k + 2] && w.hit_rects[k + 1] <= y &&
          y < w.hit_rects[k + 3]))
      return false;
    return hit_corners_contain(w.hit_clips, i, x, y);
  }
  return true;
}

// Along g (the box's axis) the box can move: content pulled toward its end needs room before
// the reach, pulled back needs an offset above 0; a NaN offset blocks.
bool box_can_move(const SidewaysBox& b, double g) {
  if (g < 0) return b.offset < b.max_offset;
  return b.offset > 0;
}

}  // namespace

bool no_drag_target(WindowTree& w, int32_t id) {
  if (move_state_of(id) != nullptr || sideways_of(w, id) != nullptr) return false;
  if (input().drag_handlers.count(id) != 0) return false;
  return list_by_id(w, id) == nullptr;
}

std::vector<int32_t> drag_candidates_at(WindowTree& w, double x, double y) {
  std::vector<int32_t> out;
  for (size_t i = w.drag_regions.size(); i-- > 0;) {
    const WindowTree::DragRegion& r = w.drag_regions[i];
    if (!holds(r.rect, x, y)) continue;
    if (std::find(out.begin(), out.end(), r.id) != out.end()) continue;
    if (!region_test(w, r.id, x, y)) continue;
    if (!hook_or(input().hooks.reachable, true, r.id)) continue;
    out.push_back(r.id);
    if (no_drag_target(w, r.id)) break;
  }
  // The press target refined from the hit at the point, when it is a draggable node of its own.
  const int32_t index = hit_test_point(w, x, y);
  const int32_t refined = hit_test_press(w, index, x, y);
  if (refined != index && refined >= 0 && size_t(refined) < w.hit_ids.size()) {
    const int32_t id = w.hit_ids[size_t(refined)];
    if (move_state_of(id) != nullptr && std::find(out.begin(), out.end(), id) == out.end())
      out.insert(out.begin(), id);
  }
  return out;
}

bool candidate_draggable(WindowTree& w, int32_t id) {
  if (const MoveState* m = move_state_of(id)) return m->axis != 0;
  return list_by_id(w, id) != nullptr || sideways_of(w, id) != nullptr;
}

bool candidate_accepts(WindowTree& w, int32_t id, double dx, double dy) {
  const double slop = press_slop();
  if (const MoveState* m = move_state_of(id)) {
    if (m->delayed && m->pressed) return false;  // waits for a hold that has not fired
    switch (m->axis) {
      case 0:
        return false;
      case 1:
        return slop < std::fabs(dy) && std::fabs(dx) < std::fabs(dy);
      case 2:
        return std::fabs(dx) > std::fabs(dy) && slop < std::fabs(dx);
      default:
        return slop < std::hypot(dx, dy);
    }
  }
  if (SidewaysBox* b = sideways_of(w, id)) {
    const double g = b->axis == 0 ? dx : dy, h = b->axis == 0 ? dy : dx;
    return slop < std::fabs(g) && std::fabs(g) > std::fabs(h) && box_can_move(*b, g);
  }
  if (list_by_id(w, id) != nullptr) return slop < std::fabs(dy) && std::fabs(dy) > std::fabs(dx);
  return false;
}

bool drag_decided_at_press(WindowTree& w, const std::vector<int32_t>& candidates) {
  if (candidates.empty()) return true;
  if (candidates.size() == 1) {
    const MoveState* m = move_state_of(candidates.front());
    return !(m != nullptr && m->touch_delay && !pointer_is_mouse());
  }
  return !candidate_draggable(w, candidates.front());
}

int32_t choose_drag_target(WindowTree& w, const std::vector<int32_t>& candidates, double dx,
                           double dy) {
  for (int32_t c : candidates)
    if (candidate_draggable(w, c) && candidate_accepts(w, c, dx, dy)) return c;
  return 0;
}

bool start_sideways_drag(WindowTree& w, int32_t id, double dx, double dy) {
  SidewaysBox* b = sideways_of(w, id);
  if (b == nullptr) return false;
  const double a = b->axis == 0 ? dx : dy, c = b->axis == 0 ? dy : dx;
  const double slop = press_slop();
  // The content follows the pointer: a move up or left makes the offset grow.
  if (!(std::fabs(a) > slop && std::fabs(a) >= std::fabs(c) && box_can_move(*b, a))) return false;
  b->dragging = true;
  b->fling_end = -1;
  b->velocity = 0;
  drop_field_focus_for(w, id);
  const double beyond = a > 0 ? a - slop : a + slop;
  b->offset = std::clamp(b->offset - beyond, 0.0, std::max(b->max_offset, 0.0));
  sideways_bar_motion(w, *b);
  return true;
}

void drop_field_focus_for(WindowTree& w, int32_t id) {
  if (pointer_is_mouse()) return;
  const int32_t focused = w.focused_id;
  if (focused == 0 || focused == id || !is_text_field(focused)) return;
  if (const std::function<void()>& release = window_host_hooks().release_focus) release();
}

void install_drag_choice_hooks(InputHooks& hooks) {
  if (!hooks.drag_candidates)
    hooks.drag_candidates = [](double x, double y) {
      return drag_candidates_at(window_tree(), x, y);
    };
  if (!hooks.drag_decided_at_press)
    hooks.drag_decided_at_press = [](const std::vector<int32_t>& candidates) {
      return drag_decided_at_press(window_tree(), candidates);
    };
  // A list drag past the slop: each step adds to the list's pending distance; the release
  // flings, coasts or returns by the platform's feel.
  if (!hooks.scroll_list)
    hooks.scroll_list = [](int32_t id, double distance) {
      WindowTree& w = window_tree();
      ListState* list = list_by_id(w, id);
      if (list == nullptr) return;
      list->dragging = true;
      list_scroll_step(w, *list, distance, 1);
      list->note_scroll();
    };
  if (!hooks.release_list)
    hooks.release_list = [](int32_t id, double velocity) {
      WindowTree& w = window_tree();
      ListState* list = list_by_id(w, id);
      if (list == nullptr) return;
      list->dragging = false;
      list_release_fling(w, *list, velocity, w.frame_ms);
    };
  if (!hooks.decide_drag_owner)
    hooks.decide_drag_owner = [](const std::vector<int32_t>& candidates, double dx, double dy) {
      return choose_drag_target(window_tree(), candidates, dx, dy);
    };
}

}  // namespace ulra
