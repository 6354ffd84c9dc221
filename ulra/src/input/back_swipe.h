#pragma once
// The back swipe: the phases of a horizontal gesture that pulls the page back, delivered to
// the window's or a node's back handler; the wheel route that follows when the swipe does
// not take a wheel event; the cancel of a whole pointer gesture and the early end of a press.
#include <cstdint>

namespace ulra {

namespace back_phase {
constexpr int32_t begin = 0, update = 1, end = 2, cancel = 3, peek = 4;
}

// Wheel flag bits the tree's wheel routing gets for the wheel phases 3 and 4, above the
// phase flags shifted right by 4.
namespace wheel_flag {
constexpr int32_t phase_3 = 1 << 24, phase_4 = 1 << 25;
}

bool wheel_back(int32_t phase, double x, double time, double velocity);
// A wheel event from the host: the wheel back swipe sees it first, then the wheel route.
// True when something used it.
bool wheel_entry(double x, double y, double dx, double dy, int32_t flags);
// The view tree's routing first, offering the window tree's targets of each layer it hosts;
// what it leaves goes to the window tree's targets over all regions and to the wheel-taking
// nodes under the point. On the back swipe's behalf (`from_back_swipe`) nothing scrolls
// unless a target would take the step. Leaves `wheel_state`.
bool wheel_route(double x, double y, double dx, double dy, int32_t flags, bool from_back_swipe);
// Whether the back gesture may start where the pointer is (a back target exists there now),
// and telling the host when that answer changed.
bool back_allowed_at_pointer();
void update_back_enabled();
void pointer_cancel(double x, double y, double time);
void end_press();

// The press gesture, once per frame before the build (read without tracking): a press held
// for 400 ms within 8 px of where it began is reported once as a long press; until then a
// frame is asked for when it would be due.
void press_state_step(double now);
constexpr double long_press_hold_ms = 399.999, long_press_ms_total = 400, long_press_reach = 8;

}  // namespace ulra
