#pragma once
// Timers on the main window's clock. The main root installs a scheduler over its view's timer
// list; without one there is no main view, and what would wait for a timer does not.

#include <functional>
#include <optional>

namespace ulra {
struct View;
}

namespace rovel {

using TimerCancel = std::function<void()>;
using MainScheduler = std::function<TimerCancel(double at, std::function<void()> action)>;

void set_main_scheduler(MainScheduler scheduler);
bool has_main_view();
// Runs `action` when the main view's clock reaches `at`; the answer cancels it. Without a main
// view nothing is scheduled and the answer does nothing.
TimerCancel main_view_at(double at, std::function<void()> action);
// Puts the main view's clock and timer list behind the two above; a dead view takes them off.
void use_main_view(const ulra::View& view);
// The root view this process shows, none until a root mounts (or after a dead one was handed in).
const std::optional<ulra::View>& main_view();

// Calls and drops a held cancel closure.
void cancel_timer(TimerCancel& cancel);

}  // namespace rovel
