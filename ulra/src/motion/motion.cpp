// Motions, ways, easing curves and springs.
#include "motion/motion.h"

#include <cmath>
#include <limits>

#include "hostapi/host_text.h"
#include "layout/curves.h"
#include "signals/graph.h"
#include "view/tree.h"

namespace ulra {

namespace {

// A motion stores where it started, its target, start time, way and duration, and its value is
// worked out from these for whatever time is asked; nothing steps it. go samples the old movement
// before overwriting it, so the new one carries on from the same position and speed, and then asks
// the way how long it takes. Times are in milliseconds and velocities per second, while
// spring_state works in seconds. go and jump both raise the version that value_on reads.
constexpr double kMotionInf = std::numeric_limits<double>::infinity();
// The unscaled curve of easing kind 0 reaches only about 0.9949 at x = 1; dividing by this makes
// it end at exactly 1.
const double kExpNorm = 1 - 8.4 * std::exp(-7.4);
bool g_reduce_motion = false;

// Puts times on a grid of a millionth, so rounding noise does not decide whether a delay or a
// duration has passed.
double snap_micro(double x) { return nearest(x / 0.000001) * 0.000001; }

// A NaN distance glides for the longest time.
double natural_duration(double d) { return d != d ? 500.0 : auto_duration(d); }

double natural_distance(const Way::Natural& n, double from, double to) {
  // A negative distance means it is taken from the travel: from 10 to 60 with factor 2 gives 100.
  return n.distance >= 0 ? n.distance : std::fabs(to - from) * n.factor;
}

// A ratio of 0 (or NaN) would swing for ever; below this the spring is taken at the least.
double usable_ratio(double r) { return r >= kLeastSpringRatio ? r : kLeastSpringRatio; }
// The result is used as a divisor in spring_settle_ms, so 0, negative values and NaN all become
// the least rest.
double usable_rest(double r) { return r > kLeastSpringRest ? r : kLeastSpringRest; }

}  // namespace

namespace {
std::function<bool()>& reduce_motion_source() {
  // Allocated and not freed, so it can still be read while other statics are being destroyed at
  // exit.
  static auto* f = new std::function<bool()>;
  return *f;
}
}  // namespace

bool reduce_motion() {
  const std::function<bool()>& source = reduce_motion_source();
  return g_reduce_motion || (source && source());
}
void set_reduce_motion(bool on) { g_reduce_motion = on; }
void set_reduce_motion_source(std::function<bool()> source) {
  reduce_motion_source() = std::move(source);
}

String place_text(const std::source_location& loc) {
  return host_text::from_utf8(write_label_text(loc));
}

// -- Trace --

std::shared_ptr<MotionTrace> motion_trace_new() { return std::make_shared<MotionTrace>(); }

void MotionTrace::bump() {
  ++changes;
  if (counter) counter->set(changes);
}

void MotionTrace::label(String what_text, std::optional<String> place) {
  what = std::move(what_text);
  told_at = std::move(place);
}

String MotionTrace::describe() const {
  if (!told_at) return what;
  return (what.empty() ? String(u"a motion") : what) + u", told at " + *told_at;
}

// -- Shared ways --

const Way& hold_way() {
  static const Way w = Way::hold(0);
  return w;
}
const Way& default_spring() {
  static const Way w = spring_from_duration(0.28, 0, 0.5, 0);
  return w;
}
const Way& tip_spring() {
  static const Way w = spring_from_duration(0.09, 0, 0.5, 0);
  return w;
}

// -- Easing --

double cubic_bezier_at(double x1, double y1, double x2, double y2, double x) {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  auto bx = [&](double t) {
    double u = 1 - t;
    return 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t;
  };
  auto by = [&](double t) {
    double u = 1 - t;
    return 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t;
  };
  double t = x;
  // Newton steps look for the t whose horizontal position is x; the height at that t is the
  // answer. A nearly flat slope would throw t far off, so it goes on to the halving below.
  for (int i = 0; i < 8; ++i) {
    double err = bx(t) - x;
    if (std::fabs(err) < 1e-7) return by(t);
    double u = 1 - t;
    double d = 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
    if (std::fabs(d) < 1e-6) break;
    t -= err / d;
  }
  // Halving needs no slope: bx rises with t as long as x1 and x2 lie between 0 and 1.
  double lo = 0, hi = 1;
  t = x;
  for (int i = 0; i < 60; ++i) {
    double v = bx(t);
    if (std::fabs(v - x) < 1e-7) break;
    if (v < x)
      lo = t;
    else
      hi = t;
    t = (lo + hi) / 2;
  }
  return by(t);
}

double easing_value(int32_t kind, double x) {
  switch (kind) {
    case 0:
      if (x <= 0) return 0;
      if (x >= 1) return 1;
      return (1 - std::exp(-7.4 * x) * (7.4 * x + 1)) / kExpNorm;
    case 1:
      return cubic_bezier_at(0.2, 0.7, 0.2, 1.0, x);
    case 2:
      return cubic_bezier_at(0.4, 0, 1.0, 1.0, x);
    case 3:
      return cubic_bezier_at(0.42, 0, 0.58, 1.0, x);
    case 4:
      return x < 0 ? 0 : x > 1 ? 1 : x;
    default:
      return cubic_bezier_at(0.6, 0, 0.2, 1.0, x);
  }
}

std::function<double(double)> cubic_bezier_curve(double x1, double y1, double x2, double y2) {
  static const std::function<double(double)> identity = [](double x) { return x; };
  // Control points on the diagonal give a straight line, so no solving is needed; x is answered
  // unclamped.
  if (x1 == y1 && x2 == y2) return identity;
  return [=](double x) {
    auto bx = [&](double t) {
      double u = 1 - t;
      return 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t;
    };
    double t = x, lo = 0, hi = 1;
    for (int step = 0; step < 40; ++step) {
      // A Newton step that leaves the bracket is replaced by its midpoint, so the search cannot
      // run away.
      if (t < lo || t > hi) t = (lo + hi) / 2;
      double err = bx(t) - x;
      if (err * err < 1e-28) break;
      if (err > 0)
        hi = t;
      else
        lo = t;
      // The slope here is a difference over 1e-7 and not divided by it, which is why the step
      // below multiplies by 1e-7.
      double slope = bx(t + 1e-7) - bx(t);
      if (slope == 0) {
        t = (lo + hi) / 2;
        continue;
      }
      t -= err * 1e-7 / slope;
    }
    double u = 1 - t;
    return 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t;
  };
}

double curve_sample(int32_t kind, double from, double delay, double to, double duration, double t) {
  double p = 1;
  if (duration > 0) {
    double e = t - delay;
    // With a delay of 100 and a duration of 200, t = 150 gives 0.25. A duration of 0 or less
    // leaves p at 1 and so answers the target.
    p = (e < 0 ? 0 : e > duration ? duration : e) / duration;
  }
  return from + easing_value(kind, p) * (to - from);
}

// -- Springs --

Way spring_from_duration(double d, double bounce, double rest, double delay) {
  double ratio = 1 - bounce;
  // A bounce of 0.3 gives a ratio of 0.7; a negative bounce stops at 1, so these springs are never
  // overdamped.
  ratio = ratio < 0.05 ? 0.05 : ratio > 1.0 ? 1.0 : ratio;
  // d is in seconds and the undamped period is 1.2 times d: 0.5 gives w of about 10.47 and a
  // stiffness of about 109.7.
  double w = 2 * M_PI / (1.2 * d);
  return Way::spring(ratio, w * w, rest, delay);
}

// Solves the damped spring in closed form, with x as the distance from the target, so any time can
// be asked without stepping. The three damping cases need separate formulas, because the divisors
// of the other two become 0 at z = 1.
std::pair<double, double> spring_state(double z, double k, double x0, double v0, double t) {
  double w = std::sqrt(k);
  if (z > 1) {
    double s = std::sqrt(z * z - 1);
    double r1 = -z * w - s * w, r2 = -z * w + s * w;
    double c2 = (r1 * x0 - v0) / (r1 - r2), c1 = x0 - c2;
    double e1 = std::exp(r1 * t), e2 = std::exp(r2 * t);
    return {c1 * e1 + c2 * e2, c1 * r1 * e1 + c2 * r2 * e2};
  }
  if (z == 1) {
    double h = w * x0 + v0, e = std::exp(-w * t);
    double x = (h * t + x0) * e;
    return {x, -w * x + h * e};
  }
  double wd = w * std::sqrt(1 - z * z);
  // Chosen so that the velocity at t = 0 comes out as v0.
  double b = (z * w * x0 + v0) / wd;
  double e = std::exp(-z * w * t);
  double x = e * (x0 * std::cos(wd * t) + b * std::sin(wd * t));
  double v = e * (b * wd * std::cos(wd * t) - x0 * wd * std::sin(wd * t)) - z * w * x;
  return {x, v};
}

double spring_settle_ms(double z, double k, double x0, double v0, double rest) {
  if (x0 == 0 && v0 == 0) return 0;
  z = usable_ratio(z);
  rest = usable_rest(rest);
  // Scaled by rest and mirrored to a positive start, so "at rest" becomes "below 1": x0 = -100, v0
  // = 50 and rest = 0.5 give g = 200 and f = -100.
  double g = std::fabs(x0 / rest);
  double f = (x0 < 0 ? -v0 : v0) / rest;
  double w = std::sqrt(k);
  if (!(w > 0) || g != g || f != f) return 0;
  if (z < 1) {
    double wd = w * std::sqrt(1 - z * z);
    // A swinging spring crosses the target repeatedly, so its envelope is measured instead: amp
    // shrinks by exp(-z * w * t) and reaches 1 at T. For amp = 200, z = 0.5 and w = 10 that is
    // about 1.0597 s, so 1059 ms.
    double a = (f + z * w * g) / wd;
    double amp = std::sqrt(a * a + g * g);
    double T = std::log(amp) / (z * w);
    double ms = T > 0 ? std::floor(T * 1000) : 0;
    return ms < kLongestSettleMs ? ms : kLongestSettleMs;
  }
  // Without swings the movement is scanned in steps of a millisecond for the last moment outside
  // rest. The first moment inside would not do, since a starting velocity can carry it through the
  // target and out again.
  double last_out = -1;
  for (int i = 0; i < 60000; ++i) {
    double t = i * 0.001;
    auto [x, v] = spring_state(z, k, g, f, t);
    if (std::fabs(x) >= 1) last_out = t;
    if (std::fabs(x) < 0.01 && std::fabs(v) < 0.01 * w) break;
  }
  if (last_out < 0) return 0;
  double lo = last_out, hi = last_out + 0.001;
  for (int i = 0; i < 40; ++i) {
    double mid = (lo + hi) / 2;
    if (std::fabs(spring_state(z, k, g, f, mid).first) >= 1)
      lo = mid;
    else
      hi = mid;
  }
  double ms = std::floor(1000 * lo);
  return ms < kLongestSettleMs ? ms : kLongestSettleMs;
}

// -- Ways --

double Way::duration(double from, double to, double vel) const {
  // The cases are positions in the variant, so its order, this switch and the one in sample must
  // change together.
  switch (v.index()) {
    case 0: {
      const auto& s = std::get<Spring>(v);
      return spring_settle_ms(s.ratio, s.stiffness, from - to, vel, s.rest) + s.delay;
    }
    case 1: {
      const auto& c = std::get<Curve>(v);
      return c.duration + c.delay;
    }
    case 2: {
      const auto& n = std::get<Natural>(v);
      if (from != to || vel != 0) return natural_duration(natural_distance(n, from, to)) + n.delay;
      return n.delay;
    }
    case 3:
      return std::get<Hold>(v).duration;
    default: {
      const auto& c = *std::get<Custom>(v).record;
      Track track = c.maker(from, to, vel);
      double d = 20000;
      if (track.duration) {
        d = *track.duration;
      } else {
        // A track without a duration is probed every 50 ms, so its end is a multiple of 50, or
        // 20000 if it reports no end before that.
        for (double t = 0; t < 20000; t += 50) {
          if (track.sample(t).done) {
            d = t;
            break;
          }
        }
      }
      return d + c.delay;
    }
  }
}

std::pair<double, double> Way::sample(double elapsed, double duration, double from, double to,
                                      double vel) const {
  double e = snap_micro(elapsed);
  if (v.index() == 4) {
    const auto& c = *std::get<Custom>(v).record;
    if (c.delay > e) return {from, vel};
    Track track = c.maker(from, to, vel);
    bool ended = e >= snap_micro(duration);
    // The duration includes the delay, so the track's own time is what remains after it. An ended
    // track is held at its last moment, and its end value may differ from the target.
    double t = (ended ? duration : e) - c.delay;
    double pos = track.sample(t).value;
    if (ended) return {pos, 0};
    if (t <= 0) return {pos, vel};
    if (track.velocity) return {pos, track.velocity(t)};
    // Without a velocity function the speed comes from the last 5 ms, or less near the start: 2
    // units in 5 ms is 400 per second.
    double t0 = t - 5 > 0 ? t - 5 : 0;
    if (t == t0) return {pos, 0};
    return {pos, (pos - track.sample(t0).value) * 1000 / (t - t0)};
  }
  // Lands exactly on the target, since a spring's duration only brings it within its rest
  // distance.
  if (e >= snap_micro(duration)) return {to, 0};
  switch (v.index()) {
    case 0: {
      const auto& s = std::get<Spring>(v);
      if (s.delay > e) return {from, vel};
      auto [x, sv] =
          spring_state(usable_ratio(s.ratio), s.stiffness, from - to, vel, (e - s.delay) / 1000);
      return {to + x, sv};
    }
    case 1: {
      const auto& c = std::get<Curve>(v);
      if (c.delay > e) return {from, vel};
      double y = curve_sample(c.kind, from, c.delay, to, c.duration, e);
      double y1 = curve_sample(c.kind, from, c.delay, to, c.duration, e - 1);
      return {y, (y - y1) * 1000};
    }
    case 2: {
      const auto& n = std::get<Natural>(v);
      if (n.delay > e) return {from, vel};
      double d = natural_distance(n, from, to);
      // The curve works per millisecond and on the distance from the target, hence the conversions
      // on the way in and out.
      Sample s = handoff_curve(from - to, vel / 1000, e - n.delay, natural_duration(d));
      return {to + s.value, s.velocity * 1000};
    }
    default:
      return {from, vel};
  }
}

// -- Motion --

Motion::Motion(double x) : from(x), target(x), way(hold_way()), trace(motion_trace_new()) {}

// Rounded up to a whole millisecond: a start of 1000 and a duration of 120.3 end at 1121.
double Motion::end_time() const { return start + std::ceil(duration); }

bool Motion::running_at(double t) const { return duration > 0 && t < end_time(); }

double Motion::end_value() const {
  if (duration <= 0) return target;
  return way.sample(std::ceil(duration), duration, from, target, velocity).first;
}

void Motion::go(double to, const Way& w, double now, std::optional<double> start_velocity,
                std::source_location label) {
  auto [p, v] = sample(now);
  // A motion already at rest on this target is left alone, so its readers are not told of a change
  // that would show nothing.
  if (!running_at(now) && p == to && v == 0 && (!start_velocity || *start_velocity == 0)) return;
  from = p;
  velocity = start_velocity ? *start_velocity : v;
  target = to;
  start = now;
  way = w;
  // Needs from, target and velocity set just above. With reduced motion the duration is 0, and
  // sample then answers the target at once.
  duration = reduce_motion() ? 0 : way.duration(from, target, velocity);
  trace->bump();
  trace->label(u"a Way", place_text(label));
  version.set(version.untracked() + 1, label);
}

void Motion::jump(double x, std::source_location label) {
  // Already standing still at x, so neither the trace nor the version is raised.
  if (from == x && target == x && duration <= 0) return;
  trace->bump();
  from = target = x;
  velocity = 0;
  way = hold_way();
  start = 0;
  duration = 0;
  version.set(version.untracked() + 1, label);
}

std::pair<double, double> Motion::sample(double t) const {
  if (duration <= 0) return {target, 0};
  if (t >= end_time()) return {end_value(), 0};
  // A time before the start, such as a frame time older than the telling, answers the starting
  // state.
  if (t <= start) return {from, velocity};
  return way.sample(t - start, duration, from, target, velocity);
}

std::pair<double, double> Motion::value_on(const View& view) const {
  (void)version.get();
  double c = view.clock([this](double t) { return running_at(t); });
  // An infinite clock value cannot be sampled as a time, so it gets the end value, and no wake is
  // asked for.
  if (c == kMotionInf) return {end_value(), 0};
  view.wake_at(end_time());
  return sample(c);
}

}  // namespace ulra
