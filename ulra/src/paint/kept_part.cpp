/*
 * Turns a kept part's wish for a later frame into signal reads. A wait reads the tick when its
 * time has come, otherwise a wake shared by waits for the same time; kept_clock_advance sets the
 * tick and the due wakes in one batch. Outside a build, waits and reuse steps are ignored.
 */
#include "paint/kept_part.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"

namespace ulra {

KeptPartSteps*& kept_part_being_built() {
  static KeptPartSteps* building = nullptr;
  return building;
}

void kept_part_add_reuse_step(std::function<void()> step) {
  if (KeptPartSteps* part = kept_part_being_built()) part->reuse_steps.push_back(std::move(step));
}

KeptClock& kept_clock() {
  static KeptClock clock;
  return clock;
}

void kept_clock_wait(double now, double at, bool idle) {
  if (!kept_part_being_built() || at == INFINITY) return;
  KeptClock& c = kept_clock();
  if (now >= at) {
    c.tick.get();  // already due: rebuild next frame
    return;
  }
  auto it = std::lower_bound(c.wakes.begin(), c.wakes.end(), at,
                             [](const ClockWake& w, double t) { return w.at < t; });
  if (it == c.wakes.end() || it->at != at)
    it = c.wakes.insert(it, ClockWake{at, true, Signal<bool>(false)});
  // One waiter that is not idle makes the shared wake not idle for good.
  it->idle = it->idle && idle;
  it->fired.get();
}

void kept_clock_each_frame() {
  if (kept_part_being_built()) kept_clock().tick.get();
}

bool kept_clock_advance(double now) {
  KeptClock& c = kept_clock();
  // Subscribers are checked before each set.
  bool read = c.tick.node()->subs != nullptr;
  batch([&] {
    c.tick.set(c.tick.untracked() + 1);
    size_t due = 0;
    for (; due < c.wakes.size() && c.wakes[due].at <= now; ++due) {
      read = read || c.wakes[due].fired.node()->subs != nullptr;
      c.wakes[due].fired.set(true);
    }
    c.wakes.erase(c.wakes.begin(), c.wakes.begin() + static_cast<std::ptrdiff_t>(due));
  });
  return read;
}

}  // namespace ulra
