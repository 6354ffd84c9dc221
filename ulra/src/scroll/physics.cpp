// Scroll physics.
#include "scroll/physics.h"

#include <array>
#include <cmath>
#include <limits>

#include "view/tree.h"

namespace ulra {

namespace {

// Evaluates scroll motions in closed form: each formula takes start values and an elapsed time, so
// nothing is stepped or kept between frames. OverscrollReturn is the part with state: a plan
// method reads its start time, position and velocity and uses first_time_when to find when the
// motion reaches its cap or settles. sample_stretch then chooses a phase by those times, so it
// needs plan_stretch to have run. The spring counts in seconds and the plan in ms, hence the
// factors of 1000.
constexpr double kPhysicsInf = std::numeric_limits<double>::infinity();
constexpr double kDefaultTau = 42;
constexpr double kZetaW0 = 0.98 * 24.657;
const double kWd = 24.657 * std::sqrt(1 - 0.98 * 0.98);
const double kDecelRate = std::log(0.78) / std::log(0.9);

// Halves round up: 1.01 becomes 65/64 = 1.015625. A small negative that rounds to zero keeps its
// sign as -0.0.
double round_to_64th(double x) {
  double v = std::floor(x * 64 + 0.5);
  if (v == 0 && x < 0) v = -0.0;
  return v / 64;
}

bool stretch_settled(double length, double x, double v, double t) {
  auto [p, w] = overscroll_spring(x, v, length, t);
  // Settled means past zero, almost still next to it, or close and slow enough for the straight
  // tail that plan_stretch adds.
  return p < 0 || (std::fabs(w) < 0.01 && p < 0.001) ||
         (std::fabs(w) <= 200 && std::fabs(p) < 8 && w < 0 && p > 0);
}

}  // namespace

double fling_decel_rate() { return kDecelRate; }
double ease_settle_time(double d, double v, double tau) {
  double k = std::fabs(d / tau - v) * 4 * tau;
  // q is 128 times a bound on the remaining distance, which shrinks at least as fast as exp(-3t /
  // 4tau). The time returned is when that bound reaches 1/128, half a rounding step of
  // ease_toward. For d = 100, v = 0, tau = 42, q is about 31635 and the time about 580 ms.
  double q = (k / M_E + std::fabs(d)) * 128;
  return q <= 1 ? 0 : std::log(q) * tau * 4 / 3;
}

double ease_settle_time_opt(double d, double v, const double* tau) {
  return ease_settle_time(d, v, tau ? *tau : kDefaultTau);
}

double ease_toward(double d, double v, double t, double tau) {
  if (t >= ease_settle_time(d, v, tau)) return d;
  double remaining = std::exp(-t / tau) * ((d / tau - v) * t + d);
  return round_to_64th(d - remaining);
}

std::pair<double, double> ease_state_at(double d, double v, double t, double tau) {
  if (t < 0) t = 0;
  if (ease_settle_time(d, v, tau) <= t) return {d, 0};
  // The velocity is the derivative of the unrounded ease, so it is v at t = 0 and free of the 1/64
  // px steps.
  return {ease_toward(d, v, t, tau), std::exp(-t / tau) * ((d / tau - v) * t / tau + v)};
}

std::pair<double, double> ease_state_at_opt(double d, double v, double t, const double* tau) {
  return ease_state_at(d, v, t, tau ? *tau : kDefaultTau);
}

std::pair<double, double> overscroll_spring(double fraction, double v, double length, double t) {
  double x0 = fraction * length;
  // Chosen so that the velocity at t = 0 comes out as exactly v.
  double b = (kZetaW0 * x0 + v) / kWd;
  double e = std::exp(-kZetaW0 * t);
  double p = e * (x0 * std::cos(kWd * t) + b * std::sin(kWd * t));
  double w = e * (b * kWd * std::cos(kWd * t) - x0 * kWd * std::sin(kWd * t)) - kZetaW0 * p;
  return {p, w};
}

// Walks in steps until the condition holds, then halves the last step to find the change. A
// condition that holds only between two steps can be passed over. The upper bound is returned, so
// the condition was seen to hold at the result; infinity means it was not met within the limit.
double first_time_when(const std::function<bool(double)>& holds, double step, double limit) {
  if (holds(0)) return 0;
  double lo = 0, t = step;
  while (t <= limit && !holds(t)) {
    lo = t;
    t += step;
  }
  if (t > limit) return kPhysicsInf;
  double hi = t;
  for (int i = 0; i < 64; ++i) {
    double mid = (lo + hi) * 0.5;
    if (!(mid > lo) || !(mid < hi)) break;
    if (holds(mid))
      hi = mid;
    else
      lo = mid;
  }
  return hi;
}

double rubber_band(double d, double length) {
  double l = length < 1 ? 1 : length;
  // Approaches l but does not reach it: a drag of 100 over a length of 200 shows about 43.
  return (1 - 1 / (d * 0.55 / l + 1)) * l;
}

double rubber_band_inverse(double y, double length) {
  double l = length < 1 ? 1 : length;
  // The inverse divides by l - y, so y is kept below the length.
  if (y > 0.999 * l) y = 0.999 * l;
  return y * l / ((l - y) * 0.55);
}

std::pair<double, double> damped_return(double x, double u, double t) {
  constexpr double r = 0.0157;
  double c = x * r + u, e = std::exp(-r * t);
  return {(c * t + x) * e, (u - c * r * t) * e};
}

double friction_glide(double x, double u, double t) {
  // Speed falls by the factor 0.996 each ms; the total travel tends to about 249.5 * u, or 499 px
  // for u = 2.
  return x + u * (std::pow(0.996, t) - 1) / std::log(0.996);
}

std::pair<double, double> spline_at(double elapsed, double duration) {
  double f = duration > 0 ? elapsed / duration : 1;
  f = f < 0 ? 0 : f > 1 ? 1 : f;
  int index = int(f * 100);
  // Returning here keeps index + 1 inside the 101 entries.
  if (index >= 100) return {1, 0};
  const std::array<double, 101>& table = fling_curve_table();
  double slope = (table[index + 1] - table[index]) / 0.01;
  return {table[index] + (f - index / 100.0) * slope, slope};
}

std::pair<double, double> fling_spline(double velocity, double scale) {
  if (std::fabs(velocity) == 0) return {0, 0};
  double c = scale * 61774.048 * 0.84 * 0.015;
  double l = std::log(std::fabs(velocity) * 0.35 / c);
  double duration = std::floor(1000 * std::exp(l / (kDecelRate - 1)));
  if (!(duration > 0)) duration = 0;
  // The distance has no sign, since only the size of the velocity enters; the direction is left to
  // the caller.
  double distance = c * std::exp(kDecelRate / (kDecelRate - 1) * l);
  return {distance, duration};
}

double stretch_amount(double x) {
  double a = std::fabs(x);
  return 0.016 * (1 - std::exp(-a * 8.237217661997105)) + 0.016 * a;
}

double stretch_map(double a, double b) {
  if (!(a == a) || a == 0) return b;
  if (a > 0) {
    if (b < 0) return b;
    if (b > 1) return stretch_map(a, 1) + (b - 1);
    // For a > 0 the edge at 0 stays and the one at 1 moves out: a = 0.1 maps 1 to about 1.093. For
    // a < 0 the edge at 1 stays, and a = -0.1 maps 0 to about -0.093. Beyond the moved edge,
    // points shift by the same amount as the edge.
    return b * (1 + a) * (1 + a) / (1 + 0.3 * a + 0.7 * a * b * (1 + a));
  }
  if (b > 1) return b;
  if (b < 0) return stretch_map(a, 0) + b;
  return (0.3 * a * a - 0.3 * a * a * b + 1.3 * a * b - a - b) /
         (0.7 * a * a * b - 0.7 * a * b - 0.7 * a * a + a - 1);
}

double stretch_settle_time(double length, double x, double v) {
  return first_time_when([&](double t) { return stretch_settled(length, x, v, t); }, 0.001, 60);
}

OverscrollReturn::OverscrollReturn()
    : cap_time(kPhysicsInf), tail_time(kPhysicsInf), end_time(kPhysicsInf) {}

void OverscrollReturn::plan_stretch(double length) {
  double x = position, v = velocity;
  double T = stretch_settle_time(length, x, v), shift = 0;
  if (x < 1) {
    double C = first_time_when(
        [&](double t) { return overscroll_spring(x, v, length, t).first / length > 1; }, 0.001,
        std::min(T + 0.001, 60.0));
    // The spring would pass the full length before settling, so the plan splits: up to cap_time
    // the first spring runs, then a second starts at the full length at rest. shift adds the first
    // part back to the end time.
    if (T > C) {
      cap_time = C * 1000 + start_time;
      T = stretch_settle_time(length, 1, 0);
      x = 1;
      v = 0;
      shift = C;
    }
  }
  if (T == kPhysicsInf) {
    end_time = kPhysicsInf;
    return;
  }
  auto [p, w] = overscroll_spring(x, v, length, T);
  double end = (T + shift) * 1000 + start_time;
  if (std::fabs(w) <= 200 && std::fabs(p) < 8 && w < 0 && p > 0 &&
      !(std::fabs(w) < 0.01 && p < 0.001)) {
    tail_time = end;
    tail_from = p / length;
    // The tail covers the remaining px at 200 px/s: 6 px add 30 ms.
    end += p / 200 * 1000;
  }
  end_time = end;
}

void OverscrollReturn::plan_damped() {
  double x = position, u = velocity;
  end_time =
      start_time + first_time_when(
                       [&](double t) {
                         auto [p, w] = damped_return(x, u, t);
                         // A return that starts at 0 moving outward has not ended, so p <= 0
                         // counts at t = 0 only when u <= 0.
                         return (p <= 0 && (t > 0 || u <= 0)) || (p < 0.1 && std::fabs(w) < 0.01);
                       },
                       1, 60000);
}

std::pair<double, double> OverscrollReturn::sample_stretch(double length, double t) const {
  // The phases are tested from last to first, because a later time also passes the earlier tests;
  // phases that were not planned stay at infinity.
  if (t >= end_time) return {0, 0};
  if (t >= tail_time)
    return {std::max(0.0, tail_from - (t - tail_time) * 200 / 1000 / length), -200};
  if (t >= cap_time) {
    auto [p, w] = overscroll_spring(1, 0, length, (t - cap_time) / 1000);
    return {p / length, w};
  }
  auto [p, w] = overscroll_spring(position, velocity, length, (t - start_time) / 1000);
  return {std::min(p / length, 1.0), w};
}

}  // namespace ulra
