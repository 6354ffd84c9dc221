#pragma once
// The back swipe: the phases of a horizontal gesture that pulls the page back, delivered to
// the window's or a node's back handler; the cancel of a whole pointer gesture and the early
// end of a press.
#include <cstdint>

namespace ulra {

namespace back_phase {
constexpr int32_t begin = 0, update = 1, end = 2, cancel = 3, peek = 4;
}

bool wheel_back(int32_t phase, double x, double time, double velocity);
void pointer_cancel(double x, double y, double time);
void end_press();

}  // namespace ulra
