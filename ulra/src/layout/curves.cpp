// Hand-off curves and turn-around plans.
#include "layout/curves.h"

#include <cmath>

namespace ulra {

namespace {

// Decay over one whole duration. The 8.4 in kNorm is 1 + kRate, and channel.cpp repeats both
// numbers as literals, so they must change together.
constexpr double kRate = 7.4;
const double kNorm = 1 - 8.4 * std::exp(-kRate);
const double kThird = third_order_rate(kRate);

}  // namespace

// Halves round up, unlike std::round: 2.5 gives 3 and -2.5 gives -2. From 2^52 on a double has no
// fraction, so it is returned as it is, like NaN.
double nearest(double x) {
  if (x == 0 || x != x || std::fabs(x) >= 4503599627370496.0) return x;
  if (x >= -0.5 && x < 0) return -0.0;
  return std::floor(x + 0.5);
}

bool has_reached(double t, double d) { return t >= nearest(d / 0.000001) * 0.000001; }

// Steps of 50 between 200 and 500. A distance of 100 gives 275, which rounds to 300; zero,
// negative and NaN distances give 200.
double auto_duration(double d) {
  double x = d > 0 ? d : 0;
  double r = nearest((std::sqrt(x) * 7.5 + 200) / 50) * 50;
  return r < 200 ? 200 : r > 500 ? 500 : r;
}

// Distance and duration depend on each other, so the loop feeds each distance back into
// auto_duration. For a speed of 1 it goes 200, 40.5, 33.8 and stays there, as the duration has
// settled at 250.
double stopping_distance(double v) {
  double a = std::fabs(v);
  if (a == 0) return 0;
  double s = 200 * a;
  for (int i = 0; i < 8; ++i) s = auto_duration(s) * a / kRate;
  return s;
}

// A critically damped spring of rate k released at x0 with velocity v0, and its derivative.
Sample free_response(double k, double x0, double v0, double t) {
  double e = std::exp(-k * t), c = k * x0 + v0;
  return Sample{(x0 + c * t) * e, (c - k * (x0 + c * t)) * e};
}

// Offset from the target, starting at x0 with velocity v0. The free response still has a remainder
// r at d, so a ramp from 0 to 1 takes it away; the ramp starts with zero slope and leaves the
// initial velocity intact.
Sample handoff_curve(double x0, double v0, double t, double d) {
  if (d <= 0 || has_reached(t, d)) return Sample{0, 0};
  if (t <= 0) return Sample{x0, v0};
  double k = kRate / d;
  Sample p = free_response(k, x0, v0, t);
  double r = free_response(k, x0, v0, d).value;
  double s = kRate * t / d;
  double e = (1 - std::exp(-s) * (s + 1)) / kNorm;
  return Sample{p.value - e * r, p.velocity - (k * s * std::exp(-s) / kNorm) * r};
}

// Bisects for the rate whose third-order tail equals the second-order tail at x. The tail falls as
// the rate grows, so too large a tail raises lo. For 7.4 the result is about 9.24.
double third_order_rate(double x) {
  double target = (1 + x) * std::exp(-x);
  double lo = x, hi = 4 * x;
  for (int i = 0; i < 64; ++i) {
    double mid = (lo + hi) * 0.5;
    if (std::exp(-mid) * (mid * mid * 0.5 + mid + 1) > target)
      lo = mid;
    else
      hi = mid;
  }
  return (lo + hi) * 0.5;
}

// Needs a nonzero v, which its callers check, as v = 0 would divide zero by zero. The run-on u is
// added to the way back. For v 1 and b 0 the first pass finds nothing to return over and stops, so
// the fallback below gives an overshoot of 33.8, a brake time of 67.6 and a return of 250.
TurnPlan turn_around_plan(double v, double b) {
  double m = 1 / (1 + std::pow(v / 0.05, 6));
  double S = stopping_distance(v);
  double d0 = v * v / (2 * S);
  double dec = d0, u = 0;
  bool braked = false;
  for (int pass = 0; pass < 12; ++pass) {
    double w = std::fabs(b) + u;
    double c = w < 0.5 ? 0 : auto_duration(w);
    double f = c > 0 ? kRate / c : 0;
    double A = f * f * w / kNorm;
    if (A <= 0) break;
    // Weighted geometric mean: slow values, with m near 1, brake as hard as the return curve
    // starts, fast ones by their natural stopping distance. At a speed of 0.05 both weigh the
    // same.
    double next = std::exp((1 - m) * std::log(d0) + m * std::log(A));
    u = v * v / (2 * next);
    braked = true;
    bool done = next * 1e-12 >= std::fabs(next - dec);
    dec = next;
    if (done) break;
  }
  // A target closer than the settle distance still sees the value brake past it by
  // v²/2a; that run is the overshoot, and the value comes back along the return curve.
  if (!braked) u = v * v / (2 * dec);
  TurnPlan p;
  p.velocity = v;
  p.distance = b;
  p.brake_time = std::fabs(v) / dec;
  p.overshoot = v > 0 ? u : -u;
  p.decel = dec;
  p.return_duration = std::fabs(b) + u < 0.5 ? 0 : auto_duration(std::fabs(b) + u);
  p.blend = m;
  return p;
}

Sample turn_return_curve(double x0, double B, double m, double t, double R) {
  if (R <= 0 || has_reached(t, R)) return Sample{0, 0};
  if (t <= 0) return Sample{x0, 0};
  double h = m * m * m * m, l = 1 - h;
  double mu = l * kThird + h * kRate;
  double u = mu / R, o = u * t;
  double e3 = 1 - std::exp(-mu) * (1 + mu + mu * mu / 2);
  double e2 = 1 - std::exp(-mu) * (1 + mu);
  double eo = std::exp(-o);
  double F = l * (1 - eo * (1 + o + o * o / 2)) / e3 + h * (1 - eo * (1 + o)) / e2;
  double Gr = (l * (o * o / 2) * eo * mu / e3 + h * o * eo * mu / e2) / R;
  double a0 = x0, a1 = u * x0;
  double H = std::exp(-mu), I = u * u * h / e2, J = x0 >= 0 ? B : -B;
  // Solved so that the curve's initial acceleration equals the braking one, with the end
  // correction gR * F included. Position, velocity and acceleration then continue across the turn.
  double a2 = ((a1 * R + x0) * H * I + u * u * x0 - J) / (2 - R * R * H * I);
  auto g = [&](double tt) { return (a0 + a1 * tt + a2 * tt * tt) * std::exp(-u * tt); };
  double gp = (2 * a2 * t + a1 - u * (a0 + a1 * t + a2 * t * t)) * std::exp(-u * t);
  double gR = g(R);
  return Sample{g(t) - gR * F, gp - gR * Gr};
}

// planned selects the case and the duration, target is where the curve ends. handoff_duration and
// BoxChannel::planned_duration choose between the same cases, so a change here has to be made
// there too.
Sample handoff_sample(double from, double v, double target, double planned, double t,
                      const std::optional<TurnPlan>& plan) {
  double d = planned - from;
  if (d * v > 0) {
    Sample s = handoff_curve(from - target, v, t, auto_duration(std::fabs(d)));
    return Sample{target + s.value, s.velocity};
  }
  if (v != 0) {
    TurnPlan p =
        plan && plan->velocity == v && plan->distance == d ? *plan : turn_around_plan(v, d);
    if (t >= p.brake_time + p.return_duration) return Sample{target, 0};
    if (t <= p.brake_time) {
      double a = v > 0 ? -p.decel : p.decel;
      return Sample{from + v * t + a * t * t / 2, v + a * t};
    }
    Sample s = turn_return_curve(from + p.overshoot - target, p.decel, p.blend, t - p.brake_time,
                                 p.return_duration);
    return Sample{target + s.value, s.velocity};
  }
  if (t <= 0) return Sample{from, 0};
  // Under half a unit at rest there is no motion: the value goes straight to the target.
  double L = std::fabs(d) < 0.5 ? 0 : auto_duration(std::fabs(d));
  if (L > 0 && !has_reached(t, L)) {
    Sample s = handoff_curve(from - target, 0, t, L);
    return Sample{target + s.value, s.velocity};
  }
  return Sample{target, 0};
}

double handoff_duration(double from, double v, double target) {
  double d = target - from;
  if (d * v > 0) return auto_duration(std::fabs(d));
  if (v != 0) {
    TurnPlan p = turn_around_plan(v, d);
    return p.brake_time + p.return_duration;
  }
  return std::fabs(d) < 0.5 ? 0 : auto_duration(std::fabs(d));
}

}  // namespace ulra
