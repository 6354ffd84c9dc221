// Animated values of view nodes.
#include "motion/node_way.h"

#include <cmath>

#include "view/tree.h"

namespace ulra {

NodeWay::NodeWay(double x) : state_(std::make_shared<State>(x)) {}

// Reading state_->version first ties the reader to the bump the end timer makes, so it runs once
// more after the last frame of the run.
double NodeWay::value(const View& view) const {
  (void)state_->version.get();
  return state_->motion.value_on(view).first;
}

double NodeWay::target() const {
  (void)state_->motion.version.get();
  return state_->motion.target;
}

double NodeWay::sample_at(double t) const { return state_->motion.sample(t).first; }

void NodeWay::cancel_pending() {
  if (!state_->pending) return;
  // The function is moved out and the slot emptied before the call, so a nested cancel_pending
  // finds nothing left to run.
  std::function<void()> cancel = std::move(state_->pending);
  state_->pending = nullptr;
  cancel();
}

void NodeWay::go(const View& view, double target, const Way& way, std::optional<double> velocity,
                 std::source_location label) {
  // Without a velocity, an unchanged target leaves both the run and its end timer alone; a given
  // velocity restarts the run even toward the same target.
  if (target == state_->motion.target && !velocity) return;
  cancel_pending();
  state_->motion.go(target, way, view.tree_now(), velocity, label);
  arm_end_timer(view);
}

void NodeWay::from_to(const View& view, double start, double target, const Way& way,
                      std::optional<double> at, std::source_location label) {
  cancel_pending();
  double t = at ? *at : view.tree_now();
  // The jump comes first so that the run toward target departs from start.
  state_->motion.jump(start, label);
  state_->motion.go(target, way, t, std::nullopt, label);
  arm_end_timer(view);
}

void NodeWay::animate_to(const View& view, double target, double duration,
                         std::optional<int32_t> easing, std::source_location label) {
  animate_to_with(view, target, duration, easing.value_or(1), label);
}

void NodeWay::animate_to_with(const View& view, double target, double duration, int32_t easing,
                              std::source_location label) {
  // An unchanged target keeps the run as it is, whatever the duration asked.
  if (target == state_->motion.target) return;
  cancel_pending();
  state_->motion.go(target, Way::curve(duration, easing, 0), view.tree_now(), std::nullopt, label);
  arm_end_timer(view);
}

void NodeWay::jump(double x, std::source_location label) {
  cancel_pending();
  state_->motion.jump(x, label);
}

void NodeWay::arm_end_timer(const View& view) {
  const Motion& m = state_->motion;
  // The duration is rounded up so the timer does not fire early: a start of 1000 and a duration of
  // 180.4 give 1181. The negated tests below also turn away NaN.
  const double end = m.start + std::ceil(m.duration);
  if (!(m.duration > 0) || !(end >= 0) || !node_alive(view)) {
    state_->pending = nullptr;
    return;
  }
  // Shared because the timer callback is made before the gone registration it must cancel; the
  // holder is filled in further down. The state is held weakly so a waiting timer does not keep
  // the value alive.
  auto gone_cancel = std::make_shared<std::function<void()>>();
  std::weak_ptr<State> weak = state_;
  std::function<void()> timer_cancel = view.at(end, [weak, gone_cancel] {
    if (*gone_cancel) {
      std::function<void()> c = std::move(*gone_cancel);
      *gone_cancel = nullptr;
      c();
    }
    if (auto s = weak.lock()) {
      s->pending = nullptr;
      s->version.set(s->version.untracked() + 1);
    }
  });
  auto timer = std::make_shared<std::function<void()>>(std::move(timer_cancel));
  *gone_cancel = view.on_gone_cancelable([weak, gone_cancel, timer] {
    *gone_cancel = nullptr;
    if (*timer) (*timer)();
    if (auto s = weak.lock()) s->pending = nullptr;
  });
  // Cancelling by hand has to undo both the gone registration and the timer.
  state_->pending = [gone_cancel, timer] {
    if (*gone_cancel) {
      std::function<void()> c = std::move(*gone_cancel);
      *gone_cancel = nullptr;
      c();
    }
    if (*timer) (*timer)();
  };
}

}  // namespace ulra
