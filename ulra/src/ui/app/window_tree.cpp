/*
 * Holds the live window's record and notes its wishes for frames. An untimed wish can ask for a
 * frame at once; a timed one is only written down.
 */
#include "ui/app/window_tree.h"

#include "ui/app/frame_state.h"

namespace ulra {

std::shared_ptr<WindowTree> current_window_tree = WindowTree::make();

WindowTree& window_tree() { return *current_window_tree; }

void want_frame(const std::string& reason) {
  WindowTree& w = window_tree();
  w.frame_wanted = true;
  if (!w.building) request_frame_if_idle();
  if (w.next_frame_reason.empty()) w.next_frame_reason = reason;
}

// An idle wish for 500 and then a non-idle one for 800 leave 500 and 800 in the two fields.
void want_frame_at(double time_ms, bool idle, const std::string& /*reason*/) {
  WindowTree& w = window_tree();
  if (w.next_timed_frame < 0 || time_ms < w.next_timed_frame) w.next_timed_frame = time_ms;
  if (!idle && (w.next_timed_frame_nonidle < 0 || time_ms < w.next_timed_frame_nonidle)) {
    w.next_timed_frame_nonidle = time_ms;
  }
}

}  // namespace ulra
