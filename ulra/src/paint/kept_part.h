#pragma once
// Kept parts: pieces of the window tree whose recorded instances are reused from frame to frame
// until something they read changes. While one is being built, wishes for a later frame and
// layout marks become reactive reads here, so a reused part still wakes and rebuilds in time.
#include <cstdint>
#include <functional>
#include <vector>

#include "signals/signal.h"

namespace ulra {

// The steps the build of a kept part leaves beside its instances, run at each reuse (a type
// of its own: the old views name their record-keeping part `KeptPart`).
struct KeptPartSteps {
  std::vector<std::function<void()>> reuse_steps;
  void reused() const {
    for (const auto& step : reuse_steps) step();
  }
};

// The kept part whose build is running (none outside builds); the made nodes set it.
KeptPartSteps*& kept_part_being_built();
void kept_part_add_reuse_step(std::function<void()> step);

struct ClockWake {
  double at{0};
  bool idle{true};
  Signal<bool> fired{false};
};

struct KeptClock {
  Signal<int64_t> tick{0};
  std::vector<ClockWake> wakes;  // by `at`, one per time
};
KeptClock& kept_clock();

void kept_clock_wait(double now, double at, bool idle);
void kept_clock_each_frame();
// Answers whether a kept part read what changed (it must be built again this frame).
bool kept_clock_advance(double now);

}  // namespace ulra
