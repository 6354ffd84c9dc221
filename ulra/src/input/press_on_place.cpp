/*
 * Ends the current press after copying its target and time into one record shared by all callers.
 */
#include "input/press_on_place.h"

#include "input/back_swipe.h"
#include "input/input_window.h"
#include "window/window_tree.h"

namespace ulra {

EndedPress& last_ended_press() {
  static EndedPress p;
  return p;
}

bool end_press_on_place() {
  InputWindow& in = input();
  // The negated comparison also turns away a NaN time.
  if (!in.pressed || in.press_target == 0 || !(in.press_ms >= 0)) return false;
  last_ended_press() = {in.press_target, in.press_ms, window_tree().frame_count + 1};
  end_press();
  return true;
}

}  // namespace ulra
