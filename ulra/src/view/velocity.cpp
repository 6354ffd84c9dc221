// The velocity tracker of pointer drags.
#include "view/velocity.h"

#include <algorithm>
#include <cmath>

namespace ulra {

namespace {

constexpr double kHorizon = 100;  // ms of samples that take part in the fit
constexpr double kGap = 40;       // ms between samples (or since the newest) that break a run

// The ring index one sample older; 0 wraps to 19.
int32_t before(int32_t i) { return i == 0 ? VelocityTracker::kRing - 1 : i - 1; }

// Modified Gram-Schmidt least squares of degree min(m, 3) - 1; the slope at x = 0.
double fit(const double* x, const double* y, int32_t m) {
  m = std::min(m, VelocityTracker::kRing);
  int32_t n = std::min(m, 3);
  double a[3][VelocityTracker::kRing], q[3][VelocityTracker::kRing], r[3][3] = {}, b[3] = {};
  for (int32_t h = 0; h < m; ++h) {
    double p = 1;
    for (int32_t j = 0; j < n; ++j) {
      a[j][h] = p;
      p *= x[h];
    }
  }
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t h = 0; h < m; ++h) q[j][h] = a[j][h];
    for (int32_t i = 0; i < j; ++i) {
      // Projects what is left of the column, not the original one, which keeps rounding errors
      // smaller when sample times lie close together.
      double d = dot_product(q[j], 0, q[i], 0, m);
      for (int32_t h = 0; h < m; ++h) q[j][h] -= d * q[i][h];
    }
    // The floor avoids dividing by zero when a column vanishes. Two samples with equal times still
    // end in 0 / 0 further down, and `fitted_velocity` turns that NaN into 0.
    double norm = std::max(std::sqrt(dot_product(q[j], 0, q[j], 0, m)), 1e-6);
    for (int32_t h = 0; h < m; ++h) q[j][h] /= norm;
    for (int32_t i = 0; i < n; ++i) r[j][i] = i < j ? 0 : dot_product(q[j], 0, a[i], 0, m);
  }
  // Back substitution: the highest coefficient comes first, since each lower one subtracts those
  // already known.
  for (int32_t i = n - 1; i >= 0; --i) {
    double s = dot_product(q[i], 0, y, 0, m);
    for (int32_t j = i + 1; j < n; ++j) s -= r[i][j] * b[j];
    b[i] = s / r[i][i];
  }
  return n > 1 ? b[1] : 0;
}

}  // namespace

double dot_product(const double* a, int32_t i, const double* b, int32_t j, int32_t n) {
  double s = 0;
  for (int32_t k = 0; k < n; ++k) s += a[i + k] * b[j + k];
  return s;
}

// Advances before writing, so the first sample after `clear` lands at index 1. Readers must
// therefore walk back from `newest` for `count` steps, never up from index 0. A full ring
// overwrites its oldest sample.
void VelocityTracker::add(double time, double position) {
  newest = (newest + 1) % kRing;
  times[static_cast<size_t>(newest)] = time;
  positions[static_cast<size_t>(newest)] = position;
  count = std::min(count + 1, kRing);
}

// An empty tracker ignores the call, so a drag's first sample has to come through `add`.
void VelocityTracker::add_moved(double time, double position) {
  if (count == 0 || positions[static_cast<size_t>(newest)] == position) return;
  add(time, position);
}

VelocitySnapshot VelocityTracker::snapshot(double time) const {
  return VelocitySnapshot{times, positions, newest, count, time};
}

// Runs the tracker's own calculation on the copied samples with the stored time, so the answer
// stays the same however late it is asked for.
double VelocitySnapshot::velocity() const {
  VelocityTracker t;
  t.times = times;
  t.positions = positions;
  t.newest = newest;
  t.count = count;
  return t.velocity(taken_at);
}

double VelocityTracker::fitted_velocity() const {
  if (count == 0) return 0;
  double x[kRing], y[kRing];
  double t0 = times[static_cast<size_t>(newest)], prev = t0;
  int32_t m = 0;
  for (int32_t k = 0, i = newest; k < count; ++k, i = before(i)) {
    double t = times[static_cast<size_t>(i)];
    // Stops at the first break instead of skipping it: with samples at 0, 50 and 60 ms only the
    // last two are fitted, as 50 ms lie between the older pair.
    if (t0 - t > kHorizon || std::fabs(t - prev) > kGap) break;
    // Times are relative to the newest sample, so the slope the fit gives at 0 is the velocity
    // there.
    x[m] = t - t0;
    y[m] = positions[static_cast<size_t>(i)];
    ++m;
    prev = t;
  }
  if (m < 2) return 0;
  double v = fit(x, y, m);
  return std::isnan(v) ? 0 : v;
}

// Asks whether the travel since sample `j`, in the direction of `v`, is at least half of what `v`
// would cover in that time: 2 units per ms over 10 ms needs 10 units. The newest sample itself
// always fails.
bool VelocityTracker::moved_enough(double v, int32_t j) const {
  double pn = positions[static_cast<size_t>(newest)], pj = positions[static_cast<size_t>(j)];
  double d = v > 0 ? pn - pj : pj - pn;
  if (!(d > 0)) return false;
  double age = times[static_cast<size_t>(newest)] - times[static_cast<size_t>(j)];
  return d >= std::fabs(v) * age * 0.5;
}

double VelocityTracker::velocity(double now) const {
  if (count == 0) return 0;
  double t0 = times[static_cast<size_t>(newest)];
  if (now > t0 + kGap) return 0;
  double v = fitted_velocity();
  if (v == 0) return 0;
  double s = v > 0 ? 1 : -1;
  // `near` becomes the oldest sample reached that is at most 40 ms older than the newest. `along`
  // and `against` become the far ends of the latest unbroken run with `v` and opposite to it;
  // resting steps count for both.
  int32_t near = newest, along = newest, against = newest;
  bool up = true, down = true;
  int32_t c = newest;
  for (int32_t k = 0; k < count - 1; ++k) {
    int32_t p = before(c);
    double tp = times[static_cast<size_t>(p)], tc = times[static_cast<size_t>(c)];
    if (t0 > tp + kHorizon || tc > tp + kGap) break;
    if (!(tp + kGap < t0)) near = p;
    double step = (positions[static_cast<size_t>(c)] - positions[static_cast<size_t>(p)]) * s;
    up = up && step >= 0;
    down = down && step <= 0;
    if (up) along = p;
    if (down) against = p;
    c = p;
  }
  if (!moved_enough(v, near) && !moved_enough(v, along)) return 0;
  // A final reversal cancels the velocity when it outpaces the fit: at 1 unit per ms, going back
  // 15 units in the last 10 ms gives 0, going back 5 keeps `v`.
  double back =
      (positions[static_cast<size_t>(against)] - positions[static_cast<size_t>(newest)]) * s;
  return back <= std::fabs(v) * (t0 - times[static_cast<size_t>(against)]) ? v : 0;
}

}  // namespace ulra
