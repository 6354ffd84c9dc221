#pragma once
// A motion of the window tree that the window drives with the frame time, keyed by its
// trace. The calls that keep the list are in motion/drives.h.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace ulra {

struct MotionTrace;

struct Drive {
  // When the motion will be at rest: +inf while not started; not after now means ended.
  std::function<double(double now, int32_t frame)> rest_time;
  std::function<void(double t)> tick;
  // Whether the time given to tick must be a recorded clock read.
  std::function<bool()> reads_clock;
};

struct DriveEntry {
  std::shared_ptr<MotionTrace> trace;
  Drive drive;
  std::u16string text;
};

}  // namespace ulra
