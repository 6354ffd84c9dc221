#pragma once
// The one routine that turns a primary pointer event of a window into behaviour: the node
// that takes a press, multi-click counts, the caret of text fields, the owner of a drag, the
// back swipe, list drags and flings, and clicks and double clicks.
#include <cstdint>
#include <string>

namespace ulra {

// kind: `pointer_kind`; button 0 primary, 2 secondary, 3 middle; modifiers at the press.
// Answers 0 always: every effect goes to the window's state. The app's pointer entry calls
// it after noting the event on the "pointer" channel.
int32_t tree_pointer_event(int32_t kind, double x, double y, int32_t button, int32_t modifiers,
                           double time);

// The "TOUCH " line of the scroll log ("ULRA_SCROLL_LOG" is "1"): kind, time, x, y and the
// clock, in the shortest form that reads back.
std::string touch_log_line(int32_t kind, double time, double x, double y, double clock);
// Forgets the cached switch (tests, and a host installed anew).
void scroll_log_reset();
// Tells the host whether the back gesture may start, when the answer changed.
void host_set_back_enabled(bool on);

// Release velocities are clamped to this many px per ms in each axis.
constexpr double release_velocity_limit = 8.0;

}  // namespace ulra
