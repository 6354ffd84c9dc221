#pragma once
// The animated value that app and component code holds and reads in a view's reactive
// context: a motion that reads the tree's clock only while it runs, and one timer at the
// run's end so its readers are told once more when it stops.
#include <functional>
#include <memory>
#include <optional>
#include <source_location>

#include "motion/motion.h"
#include "signals/signal.h"

namespace ulra {

struct View;

class NodeWay {
 public:
  explicit NodeWay(double x);

  // Tracked: re-runs its reader every frame of a run and once more at its end.
  double value(const View& view) const;
  double target() const;
  double sample_at(double t) const;
  const Motion& motion() const { return state_->motion; }

  void go(const View& view, double target, const Way& way,
          std::optional<double> velocity = std::nullopt,
          std::source_location label = std::source_location::current());
  void from_to(const View& view, double start, double target, const Way& way,
               std::optional<double> at = std::nullopt,
               std::source_location label = std::source_location::current());
  void animate_to(const View& view, double target, double duration,
                  std::optional<int32_t> easing = std::nullopt,
                  std::source_location label = std::source_location::current());
  void animate_to_with(const View& view, double target, double duration, int32_t easing,
                       std::source_location label = std::source_location::current());
  void jump(double x, std::source_location label = std::source_location::current());

  // Whether an end timer is armed.
  bool pending() const { return static_cast<bool>(state_->pending); }
  int32_t version_now() const { return state_->version.untracked(); }

 private:
  struct State {
    Motion motion;
    Signal<int32_t> version{0};
    std::function<void()> pending;
    explicit State(double x) : motion(x) {}
  };
  void cancel_pending();
  void arm_end_timer(const View& view);
  std::shared_ptr<State> state_;
};

inline NodeWay animated(double x) { return NodeWay(x); }

}  // namespace ulra
