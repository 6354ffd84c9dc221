#include "host/window/frame_grid.h"

#include <cmath>

namespace ulra::os {

double FrameGrid::wait_ms(double now_ms) const {
  if (!(period_ms > 0) || !std::isfinite(last_end_ms)) return 0;
  // The next interval opens at the start on the phase now that lies nearest the last one's
  // end, so a phase that moved a little never lets two passes into one refresh nor holds one
  // back a whole refresh.
  const double opens =
      phase_ms + std::ceil((last_end_ms - period_ms / 2 - phase_ms) / period_ms) * period_ms;
  return now_ms >= opens ? 0 : opens - now_ms;
}

void FrameGrid::note_pass(double now_ms) {
  if (!(period_ms > 0)) return;
  // A pass run at an interval's start, as a wait for it ends, lies in that interval, whatever
  // the rounding of the sum.
  const double at = (now_ms - phase_ms) / period_ms;
  last_end_ms = phase_ms + (std::floor(at + 1e-9) + 1) * period_ms;
}

}  // namespace ulra::os
