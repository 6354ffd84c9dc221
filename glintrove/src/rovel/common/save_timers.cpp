/*
 * Hands a delayed callback to the root view's timer when one is installed, otherwise to the effect
 * runtime. The choice is made per call, so installing or clearing the timer does not move
 * callbacks already scheduled.
 */
#include "rovel/common/save_timers.h"

#include "effect/runtime.h"
#include "window/frame_glue.h"

#include <cmath>
#include <utility>

namespace rovel {

namespace {
std::function<void(double, std::function<void()>)>& root_timer() {
  static std::function<void(double, std::function<void()>)> f;
  return f;
}
}  // namespace

void set_root_view_timer(std::function<void(double, std::function<void()>)> after) {
  root_timer() = std::move(after);
}
bool has_root_view_timer() { return static_cast<bool>(root_timer()); }

void save_after(double delay_ms, std::function<void()> fn) {
  if (root_timer()) {
    root_timer()(delay_ms, std::move(fn));
    return;
  }
  ulra::EffectRuntime& rt = ulra::effect_runtime();
  // Rounded up so a fractional delay does not come due early: 0.2 ms becomes 1.
  auto due = ulra::runtime_now(rt, nullptr, nullptr) + static_cast<int64_t>(std::ceil(delay_ms));
  ulra::timer_add(rt, due, std::move(fn), "save poll");
}

}  // namespace rovel
