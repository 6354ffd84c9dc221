#pragma once
// One animated number and the ways it may follow: eased curves, closed-form damped springs,
// the natural glide, a hold, and caller-made tracks. A motion never ticks: it is a function
// of time between retargets, sampled by whoever draws it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <string>
#include <utility>
#include <variant>

#include "signals/signal.h"

namespace ulra {

struct View;
using String = std::u16string;

struct MotionTrace {
  int32_t changes{0};
  std::optional<Signal<int32_t>> counter;
  String what;
  std::optional<String> told_at;

  void bump();
  void label(String what_text, std::optional<String> place);
  String describe() const;
};
std::shared_ptr<MotionTrace> motion_trace_new();

struct TrackPoint {
  bool done{false};
  double value{0};
};
// What a caller-made way answers for one run.
struct Track {
  std::function<TrackPoint(double)> sample;
  std::function<double(double)> velocity;  // may be empty
  std::function<void()> started, ended;    // not read by the motion code
  std::optional<double> duration;
};
using TrackMaker = std::function<Track(double from, double to, double velocity)>;

struct Way {
  struct Spring {
    double ratio{1}, stiffness{0}, rest{0.5}, delay{0};
  };
  struct Curve {
    double duration{0};
    int32_t kind{0};
    double delay{0};
  };
  struct Natural {
    double factor{1}, distance{-1}, delay{0};
  };
  struct Hold {
    double duration{0};
  };
  struct CustomRecord {
    double delay{0};
    TrackMaker maker;
  };
  struct Custom {
    std::shared_ptr<const CustomRecord> record;
  };
  // The alternative order is the tag order.
  std::variant<Spring, Curve, Natural, Hold, Custom> v{Hold{}};

  int32_t tag() const { return static_cast<int32_t>(v.index()); }
  double duration(double from, double to, double velocity) const;
  std::pair<double, double> sample(double elapsed, double duration, double from, double to,
                                   double velocity) const;

  static Way spring(double ratio, double stiffness, double rest, double delay) {
    return Way{Spring{ratio, stiffness, rest, delay}};
  }
  static Way curve(double duration, int32_t kind, double delay) {
    return Way{Curve{duration, kind, delay}};
  }
  static Way natural(double factor, double distance, double delay) {
    return Way{Natural{factor, distance, delay}};
  }
  static Way hold(double duration) { return Way{Hold{duration}}; }
  static Way custom(double delay, TrackMaker maker) {
    return Way{Custom{std::make_shared<const CustomRecord>(CustomRecord{delay, std::move(maker)})}};
  }
};

// The resting way, and the two springs made at start-up.
const Way& hold_way();
const Way& default_spring();  // 0.28 s, no bounce
const Way& tip_spring();      // 0.09 s, no bounce

struct Motion {
  double from{0}, velocity{0}, target{0};
  Way way;
  double start{0}, duration{0};
  std::shared_ptr<MotionTrace> trace;
  Signal<int32_t> version{0};

  explicit Motion(double x);

  void go(double to, const Way& w, double now, std::optional<double> start_velocity = std::nullopt,
          std::source_location label = std::source_location::current());
  void jump(double x, std::source_location label = std::source_location::current());
  std::pair<double, double> sample(double t) const;
  std::pair<double, double> value_on(const View& view) const;
  bool running_at(double t) const;
  double end_time() const;
  // Where the run stands once over; a caller-made track may end away from its target.
  double end_value() const;
};

// Easing and springs.
double easing_value(int32_t kind, double x);
std::function<double(double)> cubic_bezier_curve(double x1, double y1, double x2, double y2);
double cubic_bezier_at(double x1, double y1, double x2, double y2, double x);
double curve_sample(int32_t kind, double from, double delay, double to, double duration, double t);
Way spring_from_duration(double seconds, double bounce, double rest, double delay);
std::pair<double, double> spring_state(double ratio, double stiffness, double x, double v,
                                       double t);
double spring_settle_ms(double ratio, double stiffness, double x, double v, double rest);

// Springs that would never settle are kept inside these bounds.
inline constexpr double kLeastSpringRatio = 0.05;
inline constexpr double kLeastSpringRest = 1e-3;
inline constexpr double kLongestSettleMs = 60000;

// Reduced motion: every run takes 0 ms. True when switched on here or when the installed
// source (the host's answer) says so.
bool reduce_motion();
void set_reduce_motion(bool on);
void set_reduce_motion_source(std::function<bool()> source);

String place_text(const std::source_location& loc);

}  // namespace ulra
