#include "host/window/frame_grid.h"

#include <cmath>

namespace ulra::os {

namespace {

int64_t interval_of(double now_ms, double period_ms) {
  return static_cast<int64_t>(std::floor(now_ms / period_ms));
}

}  // namespace

double FrameGrid::wait_ms(double now_ms) const {
  if (!(period_ms > 0)) return 0;
  const int64_t i = interval_of(now_ms, period_ms);
  if (i > last_interval) return 0;
  return static_cast<double>(last_interval + 1) * period_ms - now_ms;
}

void FrameGrid::note_pass(double now_ms) {
  if (period_ms > 0) last_interval = interval_of(now_ms, period_ms);
}

}  // namespace ulra::os
