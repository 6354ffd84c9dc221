// Box transition channels and the move groups of siblings that start moving together.
#include <cmath>

#include "layout/curves.h"
#include "layout/engine.h"

namespace ulra {

namespace {

// Time passed since start, as round_to_micro gives it. sample, drive and value_for measure from
// here, then test against the duration to tell a running curve from a value at rest.
double elapsed(double t, double start) { return round_to_micro(t, start); }

// An undefined start or end makes d NaN, so d > 0 fails and the channel counts as finished.
bool in_progress(const BoxChannel& c, double e) {
  double d = c.end_time - c.start_time;
  return d > 0 && !has_reached(e, d);
}

double clamp01(double y) {
  if (y != y) return 1;
  return std::max(std::min(y, 1.0), 0.0);
}

bool group_planned(const BoxChannel& c) { return c.group && c.group->planned; }

}  // namespace

// A plan exists only when the value is not already heading for p. With from 100, velocity 0.5 and
// p 40 the product is -30, so it must brake first; with p 160 it is 30 and there is none. The
// stored plan is reused while velocity and distance are unchanged.
std::optional<TurnPlan> BoxChannel::turn_plan_for(double p) {
  if (velocity == 0 || (p - from) * velocity > 0) return std::nullopt;
  if (turn_plan && turn_plan->velocity == velocity && turn_plan->distance == p - from)
    return turn_plan;
  turn_plan = turn_around_plan(velocity, p - from);
  return turn_plan;
}

Sample BoxChannel::timing_sample(const BoxTiming& t, double a, double e) const {
  double d = t.duration;
  if (d <= 0 || e >= d) return Sample{a, 0};
  double x = std::max(e / d, 0.0), y = t.curve(x);
  double x2 = std::min(x + 0.0001, 1.0), y2 = t.curve(x2);
  // The velocity is the curve's slope over a step of 0.0001, divided by d to make it a change per
  // unit of time.
  return Sample{from + (a - from) * y, (y2 - y) / (x2 - x) / d * (a - from)};
}

Sample BoxChannel::source_sample(double a, double e) {
  if (group_planned(*this)) return group->sample(*this, a, e);
  if (timing) return timing_sample(*timing, a, e);
  // The planned target fixes the duration while a is where the curve ends, so a target that shifts
  // midway leaves the timing alone.
  double p = defined(planned_target) ? planned_target : a;
  return handoff_sample(from, velocity, a, p, e, turn_plan_for(p));
}

// Snaps to the pixel grid in the direction that lags behind the target when shrinking is excluded:
// growing rounds up, shrinking rounds down, and neither passes a. At scale 2 a value of 12.3 gives
// 12.5 when growing and 12 when shrinking. The 0.000001 keeps a value already on a pixel from
// jumping to the next.
double BoxChannel::value_at(double a, double e) {
  double v = source_sample(a, e).value;
  v = v > 0 ? v : 0;
  if (pixel_scale <= 0 || !defined(a)) return v;
  double s = pixel_scale;
  if (a < from) return std::max(std::floor(s * v + 0.000001) / s, a);
  double r = std::ceil(s * v - 0.000001) / s;
  bool timed = group_planned(*this) ? bool(group->timing) : bool(timing);
  // With a timing the cap is a rounded up to its pixel, so the result may stand less than one
  // pixel above a.
  if (timed) return std::min(r, std::ceil(s * a - 0.000001) / s);
  return std::min(r, a);
}

std::optional<Sample> BoxChannel::sample(double t) {
  if (!defined(start_time) || !defined(now) || !defined(end_time) || !defined(target))
    return std::nullopt;
  double e = elapsed(t, start_time);
  if (in_progress(*this, e)) {
    Sample s = source_sample(target, e);
    return Sample{std::max(s.value, 0.0), s.velocity};
  }
  return Sample{target, 0};
}

double BoxChannel::planned_duration(double a) {
  if (timing && !group_planned(*this)) return timing->duration;
  if (std::optional<TurnPlan> p = turn_plan_for(a)) return p->brake_time + p->return_duration;
  double d = a - from;
  if (d * velocity > 0) return auto_duration(std::fabs(d));
  if (velocity == 0) return std::fabs(d) < 0.5 ? 0 : auto_duration(std::fabs(d));
  return auto_duration(std::fabs(d));
}

double BoxChannel::drive(double n) {
  target = n * presence;
  natural = n;
  // The end is planned once and then stays, while target follows n on later calls. Channels joined
  // by MoveGroup::plan arrive with their end already set.
  if (!defined(end_time)) {
    double d = planned_duration(target);
    planned_target = target;
    end_time = start_time + d;
  }
  double e = elapsed(now, start_time);
  if (in_progress(*this, e)) {
    double x = value_at(target, e);
    if (n > 0)
      presence_factor = clamp01(x / n);
    else if (presence <= 0 && from > 0)
      presence_factor = clamp01(x / from);
    else
      presence_factor = presence;
    return x;
  }
  presence_factor = clamp01(presence);
  // Undefined means the channel no longer imposes a size; below full presence the scaled target
  // still has to hold.
  return presence >= 1 ? kUndefined : target;
}

double BoxChannel::value_for(double n, double t) {
  if (!defined(start_time) || !defined(presence)) return n;
  double a = n * presence;
  BoxChannel probe = *this;  // planning an end changes nothing here
  double end = end_time;
  if (!defined(end)) end = start_time + probe.planned_duration(a);
  double e = elapsed(t, start_time);
  double d = end - start_time;
  if (d > 0 && !has_reached(e, d)) {
    probe.end_time = end;
    probe.planned_target = defined(planned_target) ? planned_target : a;
    return probe.value_at(a, e);
  }
  return presence >= 1 ? n : a;
}

std::shared_ptr<MoveGroup> MoveGroup::make(double t) {
  auto g = std::make_shared<MoveGroup>();
  g->start_time = t;
  return g;
}

// Distances left after the group has run on by l, which is negative when approach is. A channel
// takes the share velocity / approach: from 100, target 150 and velocity -0.5 in a group of
// approach -0.5 with l -20 starts back from 80 and has 70 to go.
std::pair<double, double> MoveGroup::residual(double l) const {
  double largest = 0, sum = 0;
  for (const BoxChannel* c : channels) {
    double d = approach < 0 ? std::fabs(c->target - (c->from + l * c->velocity / approach))
                            : std::fabs(c->target - c->from);
    largest = std::max(largest, d);
    sum += d;
  }
  return {largest, sum};
}

void MoveGroup::plan() {
  if (channels.size() < 2) {
    for (BoxChannel* c : channels) c->group.reset();
    return;
  }
  double s = 0;
  // Velocity towards the target counts as positive, so a negative sum means the group as a whole
  // moves away and must brake first.
  for (const BoxChannel* c : channels) s += c->target - c->from >= 0 ? c->velocity : -c->velocity;
  approach = s;
  auto join = [&](double end) {
    for (BoxChannel* c : channels) {
      c->group = shared_from_this();
      c->planned_target = c->target;
      c->end_time = end;
    }
  };
  if (timing && timing->duration > 0) {
    duration = timing->duration;
    approach = 0;
    total = 0;
    for (const BoxChannel* c : channels) total += std::fabs(c->target - c->from);
    join(start_time + duration);
    planned = 1;
    return;
  }
  double f = 0, d0 = 0;
  if (s < 0) {
    f = 1 / (1 + std::pow(s / 0.05, 6));
    d0 = s * s / (2 * stopping_distance(s));
  }
  double l = 0, dec = d0, t1 = 0;
  if (s < 0) {
    bool braked = false;
    // Deceleration sets the run-on, the run-on lengthens the way back, and that way sets the
    // deceleration again, so the loop repeats until the value settles or 12 passes are done.
    for (int pass = 0; pass < 12; ++pass) {
      auto [m, c] = residual(l);
      double u = std::fabs(m) < 0.5 ? 0 : auto_duration(std::fabs(m));
      double k = u > 0 ? 7.4 / u : 0;
      double W = k * k * c / (1 - 8.4 * std::exp(-7.4));
      if (W <= 0) break;
      double next = 1 / ((1 - f) / d0 + f / W);
      l = -s * s / (2 * next);
      braked = true;
      bool done = next * 1e-12 >= std::fabs(next - dec);
      dec = next;
      if (done) break;
    }
    // Targets within the settle distance: the group still runs on while braking.
    if (!braked) l = -s * s / (2 * dec);
    t1 = std::fabs(s) / dec;
  }
  auto [m, c] = residual(l);
  double R = std::fabs(m) < 0.5 ? 0 : auto_duration(std::fabs(m));
  overshoot = l;
  decel = dec;
  blend = f;
  brake_time = t1;
  total = c;
  duration = R;
  join(start_time + R + (s < 0 ? t1 : 0));
  planned = 1;
}

Sample MoveGroup::sample(const BoxChannel& ch, double a, double e) const {
  if (timing && timing->duration > 0) return ch.timing_sample(*timing, a, e);
  double from = ch.from, s = approach;
  if (s < 0) {
    // The channel's share of the group's braking. At brake_time the speed is zero and the offset
    // equals q * overshoot, so the return starts without a jump.
    double q = ch.velocity / s;
    if (e <= brake_time) return Sample{from + q * (s * e + decel * e * e / 2), q * (s + decel * e)};
    double g = from + q * overshoot;
    Sample r = total > 0 ? turn_return_curve(1, decel / total, blend, e - brake_time, duration)
                         : Sample{0, 0};
    return Sample{g + (1 - r.value) * (a - g), -(a - g) * r.velocity};
  }
  double F = 1, rate = 0;
  if (!(total <= 0 || duration <= 0 || has_reached(e, duration))) {
    // At the cap of 7.4 * total / duration the curve decays without crossing the target; a faster
    // start would overshoot.
    Sample r = handoff_curve(-total, std::min(s, 7.4 * total / duration), e, duration);
    F = 1 + r.value / total;
    rate = r.velocity / total;
  }
  return Sample{from + (a - from) * F, (a - from) * rate};
}

}  // namespace ulra
