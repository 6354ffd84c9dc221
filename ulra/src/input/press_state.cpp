/*
 * Derives a read-only summary of the press once per frame: whether it began, ended, moved or was
 * held long. It compares the live input with what press_machine noted the last time, so started
 * and released each last for one update. Callers share the result by pointer.
 */
#include "input/press_state.h"

#include <cmath>

#include "input/input_window.h"
#include "window/window_tree.h"

namespace ulra {

namespace {

constexpr double kMoveReach = 8, kHoldMs = 400, kHoldDue = 399.999;

std::shared_ptr<const PressState> idle() {
  static const auto none = std::make_shared<const PressState>();
  return none;
}

}  // namespace

std::shared_ptr<const PressState> update_press_state(bool wake) {
  InputWindow& in = input();
  const WindowTree& w = window_tree();
  InputWindow::PressSummary& m = in.press_machine;
  if (!in.press_summary) in.press_summary = idle();
  // A second call in the same frame gets the same summary, so a start is not used up by whoever
  // asks first.
  if (w.frame_count == m.frame_seen) return in.press_summary;
  m.frame_seen = w.frame_count;
  const double now = w.frame_ms;
  const bool pressed = in.pressed;
  PressState next = *in.press_summary;
  next.pressed = pressed;
  next.started = pressed && !m.was_pressed;
  next.released = !pressed && m.was_pressed;
  if (next.started) {
    next.x = w.pointer_x;
    next.y = w.pointer_y;
    next.frame = w.frame_count;
    next.moved = next.long_pressed = false;
    next.modifiers = in.press_modifiers;
    m.noted_at = now;
  }
  if (pressed) {
    if (std::fabs(w.pointer_x - next.x) > kMoveReach ||
        std::fabs(w.pointer_y - next.y) > kMoveReach)
      next.moved = true;
    if (!next.moved && !next.long_pressed) {
      const double held = now - (in.press_ms >= 0 ? in.press_ms : m.noted_at);
      // The threshold sits just under 400 so that a wake landing a hair early still counts; after
      // 150 ms held, the next wake is asked for in 250.
      if (held >= kHoldDue)
        next.long_pressed = true;
      else if (wake && in.hooks.wake_after)
        in.hooks.wake_after(kHoldMs - held);
    }
  }
  if (!pressed && !next.released && in.release_point) {
    // A tap that began and ended between two frames.
    next = PressState{};
    next.started = next.released = true;
    next.x = in.release_point->first;
    next.y = in.release_point->second;
    next.frame = w.frame_count;
    next.modifiers = in.press_modifiers;
    m.noted_at = now;
  }
  m.was_pressed = pressed;
  const PressState& old = *in.press_summary;
  const bool same = old.pressed == next.pressed && old.started == next.started &&
                    old.released == next.released && old.x == next.x && old.y == next.y &&
                    old.frame == next.frame && old.moved == next.moved &&
                    old.long_pressed == next.long_pressed && old.modifiers == next.modifiers;
  // The old object stays when nothing changed, so comparing pointers is enough to notice a change.
  if (!same) in.press_summary = std::make_shared<const PressState>(next);
  return in.press_summary;
}

}  // namespace ulra
