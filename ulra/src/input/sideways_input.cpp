/*
 * Connects the pointer, the wheel and the text selection to the sideways boxes that the window
 * tree keeps by id. The installed hooks capture nothing and take the box id at each call, so they
 * can be installed before any box exists. A reset clears the dragging flag, the moves after it
 * start or continue a drag, and the release is passed on as a fling. The two wheel functions are
 * not hooks: they work on the window tree they are given and share one test of whether a box can
 * move.
 */
#include "input/sideways_input.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "input/drag_choice.h"
#include "input/input_window.h"
#include "input/selection.h"
#include "scroll/bar_hover.h"
#include "scroll/sideways.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

// Null when no box has this id. Callers look the box up on each call and do not keep the pointer.
SidewaysBox* box_of(int32_t id) {
  WindowTree& w = window_tree();
  auto it = w.sideways_boxes.find(id);
  return it == w.sideways_boxes.end() ? nullptr : it->second.get();
}

// F is deduced from both arguments, so callers wrap each lambda in the slot's exact std::function
// type; a bare lambda would not compile here.
template <class F>
void fill(F& slot, F value) {
  if (!slot) slot = std::move(value);
}

}  // namespace

void install_sideways_hooks(InputHooks& hooks, SelectionSources& sources) {
  fill(hooks.is_sideways,
       std::function<bool(int32_t)>([](int32_t id) { return box_of(id) != nullptr; }));
  fill(hooks.sideways_reset, std::function<void(int32_t)>([](int32_t id) {
         // A new press ends the box's fling.
         if (SidewaysBox* b = box_of(id)) {
           b->dragging = false;
           b->velocity = 0;
           b->fling_end = -1;
           b->bump();
         }
       }));
  fill(hooks.sideways_drag,
       std::function<bool(int32_t, double, double)>([](int32_t id, double dx, double dy) {
         SidewaysBox* b = box_of(id);
         if (b == nullptr) return false;
         WindowTree& w = window_tree();
         if (!b->dragging) {
           // The first move: measured from the press, past the slop along the box's axis.
           const InputWindow& in = input();
           // The last position does not yet include this move, so the step is added: a press at
           // 100, a last position of 103 and dx 4 give a distance of 7.
           return start_sideways_drag(w, id, in.last_x + dx - in.press_x,
                                      in.last_y + dy - in.press_y);
         }
         // The content follows the pointer: a move right shows what lies to the left.
         const double d = b->axis == 0 ? dx : dy;
         // With offset 30 and a move of 10 to the right the offset becomes 20; with offset 5 it
         // stops at 0. The inner max keeps the upper bound from falling below the lower one, which
         // std::clamp does not allow.
         const double next = std::clamp(b->offset - d, 0.0, std::max(0.0, b->max_offset));
         if (next == b->offset) return false;
         b->offset = next;
         sideways_bar_motion(w, *b);
         return true;
       }));
  fill(hooks.sideways_fling,
       std::function<void(int32_t, double, double)>(
           [](int32_t id, double vx, double vy) { sideways_fling(window_tree(), id, vx, vy); }));
  fill(sources.sideways_offset, std::function<std::optional<std::pair<double, double>>(int32_t)>(
                                    [](int32_t id) -> std::optional<std::pair<double, double>> {
                                      SidewaysBox* b = box_of(id);
                                      if (b == nullptr) return std::nullopt;
                                      return std::make_pair(b->offset, b->max_offset);
                                    }));
  fill(sources.set_sideways_offset, std::function<void(int32_t, double)>([](int32_t id, double v) {
         if (SidewaysBox* b = box_of(id)) {
           // The offset is stored as given, without clamping, so the caller keeps it within the
           // box's range. Clearing the fling keeps an earlier one from moving the box on from
           // here.
           b->offset = v;
           b->fling_end = -1;
           b->velocity = 0;
           b->bump();
         }
       }));
  fill(sources.sideways_rect,
       std::function<std::optional<std::array<double, 4>>(int32_t)>(
           [](int32_t id) -> std::optional<std::array<double, 4>> {
             SidewaysBox* b = box_of(id);
             WindowTree& w = window_tree();
             // The box index must point into the current node list before it is used; a negative
             // or too large one answers none.
             if (b == nullptr || b->box_index < 0 || b->box_index >= int32_t(w.nodes.size()))
               return std::nullopt;
             const UiNode& r = *w.nodes[size_t(b->box_index)];
             return std::array<double, 4>{r.x, r.y, r.x + r.laid_width, r.y + r.laid_height};
           }));
  fill(sources.sideways_pick, std::function<std::optional<SidewaysPick>(int32_t)>(
                                  [](int32_t id) -> std::optional<SidewaysPick> {
                                    SidewaysBox* b = box_of(id);
                                    if (b == nullptr) return std::nullopt;
                                    return SidewaysPick{b->edge_speed, b->edge_since};
                                  }));
  fill(sources.set_sideways_pick,
       std::function<void(int32_t, const SidewaysPick&)>([](int32_t id, const SidewaysPick& p) {
         if (SidewaysBox* b = box_of(id)) {
           b->edge_speed = p.speed;
           b->edge_since = p.since;
         }
       }));
}

namespace {

// The step along the box's axis and the other one.
std::pair<double, double> along_and_other(const SidewaysBox& b, double dx, double dy) {
  return b.axis == 0 ? std::make_pair(dx, dy) : std::make_pair(dy, dx);
}

// A diagonal step with equal parts still counts as along the axis, while a zero step never does.
// At offset 0 with a maximum of 100 a step of -5 is refused and one of 5 is taken.
bool takes(const SidewaysBox& b, double dx, double dy) {
  const auto [a, c] = along_and_other(b, dx, dy);
  if (a == 0 || std::fabs(a) < std::fabs(c)) return false;
  return a > 0 ? b.offset < b.max_offset : b.offset > 0;
}

}  // namespace

bool sideways_takes_wheel(WindowTree& w, int32_t id, double dx, double dy) {
  auto it = w.sideways_boxes.find(id);
  return it != w.sideways_boxes.end() && takes(*it->second, dx, dy);
}

bool sideways_wheel(WindowTree& w, int32_t id, double dx, double dy) {
  auto it = w.sideways_boxes.find(id);
  // The test is repeated here, so a caller need not ask sideways_takes_wheel first; a refused step
  // leaves a running fling alone.
  if (it == w.sideways_boxes.end() || !takes(*it->second, dx, dy)) return false;
  SidewaysBox& b = *it->second;
  b.velocity = 0;
  b.fling_end = -1;
  // A positive step raises the offset, the reverse of a drag. The test above only asks for some
  // room, so the last step may be cut short: offset 90, maximum 100 and step 25 end at 100.
  b.offset =
      std::clamp(b.offset + along_and_other(b, dx, dy).first, 0.0, std::max(0.0, b.max_offset));
  b.bump();
  sideways_bar_motion(w, b);
  return true;
}

}  // namespace ulra
