/*
 * Hands timed actions to one scheduler set at run time; while none is set, the action is dropped
 * and the cancel given back does nothing.
 */
#include "rovel/player/main_timers.h"

namespace rovel {

namespace {
MainScheduler& scheduler() {
  static MainScheduler s;
  return s;
}
}  // namespace

void set_main_scheduler(MainScheduler s) { scheduler() = std::move(s); }
bool has_main_view() { return static_cast<bool>(scheduler()); }

TimerCancel main_view_at(double at, std::function<void()> action) {
  if (!scheduler()) return [] {};
  return scheduler()(at, std::move(action));
}

void cancel_timer(TimerCancel& cancel) {
  if (!cancel) return;
  // Emptied before the call, so a callback that cancels the same timer again finds nothing.
  TimerCancel c = std::move(cancel);
  cancel = nullptr;
  c();
}

}  // namespace rovel
