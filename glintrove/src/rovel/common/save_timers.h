#pragma once
// Where the save's polls run: timers of the main root view while it exists, else timers
// of the app's task runtime, so a poll chain is never left unscheduled.

#include <functional>

namespace rovel {

// The main root view's "run this at now + delay"; the shell installs it with the root view
// and clears it when the view goes.
void set_root_view_timer(std::function<void(double delay_ms, std::function<void()>)> after);
bool has_root_view_timer();
void save_after(double delay_ms, std::function<void()> fn);

}  // namespace rovel
