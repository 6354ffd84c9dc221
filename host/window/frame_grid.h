#pragma once
// Frame passes on the display's refresh grid. A present that puts pixels straight into the
// window waits for no display, so nothing else paces the passes: at most one runs in each
// refresh interval. A pass asked for in an interval that had none runs at once (input is
// answered without waiting); one asked for after a pass in the same interval waits for the
// next interval's start.
#include <cstdint>
#include <limits>

namespace ulra::os {

struct FrameGrid {
  double period_ms = 1000.0 / 60;  // 0: no grid, every pass at once
  // A moment the intervals start at. A layer that puts a playing stream's pictures on its own
  // thread moves it to its puts, so that the window's passes, and the playhead they draw, come
  // just after each picture and not just before it.
  double phase_ms = 0;
  // The end of the last pass's interval, on the phase it ran on.
  double last_end_ms = -std::numeric_limits<double>::infinity();

  // How long a pass asked for at `now_ms` (monotonic) waits; 0: at once.
  double wait_ms(double now_ms) const;
  // A pass began at `now_ms`.
  void note_pass(double now_ms);
};

}  // namespace ulra::os
