/*
 * Holds the current window's input record and requests frames through its hooks, doing nothing
 * when none is set.
 */
#include "input/input_window.h"

namespace ulra {

std::shared_ptr<InputWindow> current_input = std::make_shared<InputWindow>();
InputWindow& input() { return *current_input; }

double press_slop() { return input().platform_kind == 2 ? 8.0 : 6.0; }

void input_request_frame() {
  if (input().hooks.request_frame) input().hooks.request_frame();
}
void input_request_frame_if_idle() {
  InputHooks& h = input().hooks;
  // Without an idle hook, the plain request stands in.
  if (h.request_frame_if_idle) {
    h.request_frame_if_idle();
  } else if (h.request_frame) {
    h.request_frame();
  }
}

}  // namespace ulra
