/*
 * Keeps one scheduler and one view for the process and passes timer requests to them.
 * use_main_view sets or clears the view, its clock and the scheduler together; before that,
 * main_view_at drops the action.
 */
#include "rovel/common/main_timers.h"

#include "rovel/common/app_shell.h"
#include "view/tree.h"

namespace rovel {

namespace {
MainScheduler& scheduler() {
  static MainScheduler s;
  return s;
}
std::optional<ulra::View>& main_view_cell() {
  static std::optional<ulra::View> v;
  return v;
}
}  // namespace

const std::optional<ulra::View>& main_view() { return main_view_cell(); }

void set_main_scheduler(MainScheduler s) { scheduler() = std::move(s); }
bool has_main_view() { return static_cast<bool>(scheduler()); }

TimerCancel main_view_at(double at, std::function<void()> action) {
  if (!scheduler()) return [] {};
  return scheduler()(at, std::move(action));
}

void use_main_view(const ulra::View& view) {
  if (view.slot < 0) {
    main_view_cell().reset();
    set_main_scheduler({});
    set_main_view_clock({});
    return;
  }
  // The closures below hold their own copy, as the caller's reference may not outlive them.
  ulra::View v = view;
  main_view_cell() = v;
  set_main_view_clock([v] { return v.tree_now(); });
  set_main_scheduler([v](double at, std::function<void()> action) {
    return TimerCancel(v.at(at, std::move(action), 0, "main_view_at"));
  });
}

void cancel_timer(TimerCancel& cancel) {
  if (!cancel) return;
  // Emptied before the call, so a cancel that comes back here finds nothing to run twice.
  TimerCancel c = std::move(cancel);
  cancel = nullptr;
  c();
}

}  // namespace rovel
