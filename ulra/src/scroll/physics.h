#pragma once
// Scroll physics shared by the view tree's scroll boxes and the window tree's lists: eases,
// springs, friction, spline flings, rubber band and stretch, and the plan of an overscroll
// coming back. Lengths in px, times in ms, velocities in px per ms unless marked.
#include <functional>
#include <utility>

namespace ulra {

double ease_toward(double d, double v, double t, double tau);
double ease_settle_time(double d, double v, double tau);
double ease_settle_time_opt(double d, double v, const double* tau = nullptr);
std::pair<double, double> ease_state_at(double d, double v, double t, double tau);
// The ease with its default time constant of 42 ms.
std::pair<double, double> ease_state_at_opt(double d, double v, double t,
                                            const double* tau = nullptr);

// Stretch-return spring: fraction of the length, velocity px/s, t in seconds; px and px/s.
std::pair<double, double> overscroll_spring(double fraction, double velocity, double length,
                                            double t);
double first_time_when(const std::function<bool(double)>& holds, double step, double limit);
double rubber_band(double d, double length);
double rubber_band_inverse(double y, double length);
std::pair<double, double> damped_return(double x, double u, double t);
double friction_glide(double x, double u, double t);
std::pair<double, double> spline_at(double elapsed, double duration);
std::pair<double, double> fling_spline(double velocity, double scale);
double stretch_amount(double x);
double stretch_map(double a, double b);
double stretch_settle_time(double length, double x, double v);

double fling_decel_rate();

struct OverscrollReturn {
  double start_time{-1};
  double position{0};
  double velocity{0};
  double cap_time;
  double tail_time;
  double tail_from{0};
  double end_time;
  OverscrollReturn();
  void plan_stretch(double length);
  void plan_damped();
  std::pair<double, double> sample_stretch(double length, double t) const;
  bool operator==(const OverscrollReturn&) const = default;
};

}  // namespace ulra
