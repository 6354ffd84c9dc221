// Fling paths by scroll feel, and the plan of a fling that may run into an end.
#include "scroll/fling_path.h"

#include <cmath>
#include <limits>

namespace ulra {

namespace {
constexpr double kFlingInf = std::numeric_limits<double>::infinity();
double decay_of(int32_t kind) { return kind == 1 ? 0.998 : 0.997; }
}  // namespace

FlingPath FlingPath::for_release(const ScrollFeel& feel, double v, double length) {
  FlingPath p;
  p.kind = feel.kind;
  p.length = length < 1 ? 1 : length;
  p.stretch_length = p.length * feel.density;
  if (feel.kind == 2) {
    // The spline takes px per second times the density, and answers device px.
    auto [d, ms] = fling_spline(v * 1000 * feel.density, feel.density);
    p.distance = d / feel.density;
    p.duration = ms;
  }
  return p;
}

// The distance is unsigned, and callers apply the direction. For the decaying kinds it is the
// integral of the speed: at 1 px per ms, kind 0 approaches about 333 px however long it runs.
double FlingPath::distance_at(double v, double t) const {
  if (t < 0) t = 0;
  if (kind == 2) return spline_at(std::floor(t), duration).first * distance;
  double k = decay_of(kind);
  return (std::pow(k, t) - 1) * std::fabs(v) / std::log(k);
}

double FlingPath::speed_at(double v, double t) const {
  if (t < 0) t = 0;
  if (kind == 2)
    return spline_at(std::floor(t), duration).second * distance / (duration > 1 ? duration : 1);
  return std::pow(decay_of(kind), t) * std::fabs(v);
}

double FlingPath::stop_time(double v) const {
  if (kind == 2) return std::ceil(duration);
  // The time at which the speed falls to 0.02 px per ms: from 2 at kind 0 about 1533 ms. A slower
  // release gives a negative time, answered as 0.
  double t = std::log(0.02 / std::fabs(v)) / std::log(decay_of(kind));
  return t > 0 ? t : 0;
}

double PathFling::position_at(double t) const {
  double d = std::max(0.0, curve.distance_at(velocity, t - start_time) - curve.lead);
  return d * (velocity < 0 ? -1 : 1) + start_offset;
}

std::optional<PathFling> plan_fling(double t0, double x0, double v, const FlingPath& path,
                                    double held, double density, double edge) {
  FlingPath copy = path;
  copy.bounce.reset();
  copy.held_amount = held;
  double T = copy.stop_time(v);
  // The lead is spent before the content moves, so the path must cover it on top of the way to the
  // edge.
  double D = std::fabs(edge - x0) + copy.lead;
  double H;
  if (copy.kind != 2) {
    double k = decay_of(copy.kind);
    if (D <= 0) {
      H = 0;
    } else {
      // distance_at solved for the time. At kind 1 with speed 1 and 100 px to go, q is about 0.8
      // and the edge is met after about 112 ms. When q is not positive, the decay ends short of
      // the edge.
      double q = std::log(k) * D / std::fabs(v) + 1;
      H = q <= 0 ? kFlingInf : std::log(q) / std::log(k);
      if (H > T) H = kFlingInf;
    }
  } else if (D > copy.distance_at(v, T)) {
    H = kFlingInf;
  } else if (copy.distance_at(v, 0) >= D) {
    H = 0;
  } else {
    // Bisects to one ms, as the spline is sampled at whole ms. The edge is not yet reached at lo
    // and is reached at hi, so hi is the first ms that meets it.
    double lo = 0, hi = T;
    while (hi - lo > 1) {
      double mid = std::floor((hi + lo) * 0.5);
      if (copy.distance_at(v, mid) >= D)
        hi = mid;
      else
        lo = mid;
    }
    H = hi;
  }
  PathFling f;
  f.start_offset = x0;
  f.velocity = v;
  f.start_time = t0;
  f.edge = edge;
  bool bounce = false;
  if (H != kFlingInf) {
    f.end_time = t0 + H;
    f.end_offset = edge;
    // Kind 0 stops dead at the edge.
    if (copy.kind != 0) {
      Overscroll o;
      o.kind = copy.kind;
      o.side = v > 0 ? -1 : 1;
      o.amount = held;
      o.length = copy.length;
      o.stretch_length = copy.stretch_length;
      OverscrollReturn r;
      r.start_time = t0 + H;
      if (copy.kind == 2) {
        r.position = held;
        r.velocity = std::floor(copy.speed_at(v, H) * 1000 * density + 0.5) * 13;
        r.plan_stretch(copy.stretch_length);
      } else {
        r.velocity = copy.speed_at(v, H);
        r.plan_damped();
      }
      o.ret = r;
      copy.bounce = o;
      bounce = true;
    }
  } else {
    f.end_time = t0 + T;
    f.end_offset = x0 + (v < 0 ? -1 : 1) * std::max(0.0, copy.distance_at(v, T) - copy.lead);
  }
  f.curve = copy;
  // A fling that starts at its edge takes no time, but it is kept when it has a bounce to play.
  if (!(f.end_time > t0) && !bounce) return std::nullopt;
  return f;
}

}  // namespace ulra
