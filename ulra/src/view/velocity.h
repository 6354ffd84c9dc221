#pragma once
// A pointer's recent positions along one axis, turned into a release velocity: a
// least-squares fit of degree at most 2 through the last 100 ms, kept only when the
// samples bear it out.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

namespace ulra {

struct VelocitySnapshot;

struct VelocityTracker {
  static constexpr int32_t kRing = 20;
  std::array<double, kRing> times{}, positions{};
  int32_t newest{0};
  int32_t count{0};

  void add(double time, double position);
  // Only when the position differs from the newest one (a NaN always differs).
  void add_moved(double time, double position);
  void clear() { newest = count = 0; }
  VelocitySnapshot snapshot(double time) const;
  // Length units per ms; 0 when no usable velocity exists.
  double velocity(double now) const;
  double fitted_velocity() const;
  bool moved_enough(double v, int32_t j) const;
};

struct VelocitySnapshot {
  std::array<double, VelocityTracker::kRing> times{}, positions{};
  int32_t newest{0};
  int32_t count{0};
  double taken_at{0};
  double velocity() const;
};

// The x and y snapshots a drag event carries; absent snapshots read as velocity 0.
struct VelocityPair {
  std::shared_ptr<const VelocitySnapshot> x, y;
};

// The sum of a[i + k] * b[j + k] for k in [0, n), added in index order; 0 when n <= 0.
double dot_product(const double* a, int32_t i, const double* b, int32_t j, int32_t n);

}  // namespace ulra
