#pragma once
// A horizontal two-finger swipe on a touchpad arrives as a burst of wheel events. This
// detector sees every wheel event before the ordinary wheel handling and turns such a burst,
// when nothing else scrolls with it, into the phases of a back swipe; notched wheels and
// vertical bursts pass through untouched. A swipe ends on its own when the burst slows down
// or pauses for 120 ms. Its state is the window's own.
#include <array>
#include <cstdint>
#include <functional>

namespace ulra {

struct WheelState {
  int32_t phase{0};  // 0 idle, 1 passed on, 2 deciding, 3 swiping, 4 done
  double total{0};
  double start_x{0};
  double distance{0};
  double last_time{-1e18};
  int32_t last_kind{0};
  int32_t events{0};
  double peak_speed{0};
  std::array<double, 3> recent_dx{0, 0, 0}, recent_dt{0, 0, 0};
  int32_t filled{0};
  int32_t next{0};
  std::function<void()> cancel_end = [] {};

  // The release test: the last three events show the swipe slowing to 70 % of its peak.
  bool slowing(double dx, double dt);
};

// The window's detector (each window keeps its own).
WheelState& wheel_state();

// True when the detector takes the event; `ordinary` runs the ordinary wheel handling on the
// detector's behalf and answers whether anything took the event. `now` is the event time.
bool back_swipe_wheel(double x, double y, double dx, double dy, int32_t flags, double now,
                      const std::function<bool()>& ordinary);

struct InputHooks;
// Fills the wheel's back-swipe hook when it is empty: the detector with the event's time, the
// ordinary wheel route as what it asks on its own behalf.
void install_wheel_back_hook(InputHooks& hooks);

}  // namespace ulra
