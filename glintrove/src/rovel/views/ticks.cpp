#include "rovel/views/ticks.h"

#include "rovel/store/text_format.h"

#include <algorithm>
#include <cmath>

namespace rovel {

double tick_bucket(double span) {
  // Multiplying up keeps exact powers exact, where floor(log) lands one short.
  double limit = std::max(20000.0, std::isfinite(span) ? span : 20000.0);
  double bucket = 20000;
  while (bucket * 1.5 <= limit) bucket *= 1.5;
  return bucket;
}

double tick_step(double span, double width) {
  double need = 200 / std::max(1.0, width) * span;
  for (double step : kZoomSteps) {
    if (step >= need) return step;
  }
  return kZoomSteps.back();
}

TickWindow tick_window(double offset, double span, double width) {
  double bucket = tick_bucket(span);
  double n = std::floor(offset / bucket);
  if (!std::isfinite(n)) n = 0;
  return {n * bucket - bucket, n * bucket + 3 * bucket, tick_step(span, width)};
}

namespace {

constexpr double kDay = 86400000;

bool whole_multiple(double u, double unit) { return std::fmod(u, unit) == 0; }

// The UTC instant of local clock time `local`, with the offset in force then.
double utc_of_local(double local, double near_utc) {
  double utc = local - 60000.0 * local_offset_minutes_at(near_utc);
  return local - 60000.0 * local_offset_minutes_at(utc);
}

}  // namespace

std::vector<Tick> tick_marks(const TickSource& src, double start, double end, double step) {
  std::vector<Tick> ticks;
  if (!src.has_segments || !(step > 0)) return ticks;
  double t0 = std::max(0.0, axis_pos_to_time(src.axis, std::max(0.0, start), src.view_span));
  double t1 = std::min(axis_pos_to_time(src.axis, end, src.view_span), src.recorded_span);
  if (!(t0 < t1)) return ticks;
  const double b = src.buffer_start;
  double major_unit = step < 60000 ? 60000 : step < 3600000 ? 3600000 : kDay;
  double first_local = b + t0 + 60000.0 * local_offset_minutes_at(b + t0);
  double u = std::ceil(first_local / step) * step;
  double near = b + t0, last_v = -INFINITY;
  for (int made = 0; made < kMaxTicks; u += step) {
    double utc = utc_of_local(u, near);
    double v = utc - b;
    if (v > t1) break;
    near = utc;
    // A local time that repeats when the clocks go back is listed once.
    if (v <= last_v || v < t0) continue;
    last_v = v;
    if (!is_recorded_time(src.axis, v)) {
      // Jump over the folded gap rather than stepping through hours of it.
      auto next = static_cast<std::size_t>(piece_index_at(*src.axis, v) + 1);
      if (next >= src.axis->pieces.size()) break;
      double at = b + src.axis->pieces[next].first;
      double local = at + 60000.0 * local_offset_minutes_at(at);
      u = std::max(u, std::ceil(local / step) * step - step);
      continue;
    }
    Tick tick;
    tick.time = v;
    if (whole_multiple(u, kDay)) {
      CivilDate d = civil_from_days(static_cast<std::int64_t>(std::floor(u / kDay)));
      tick.label = month_day_text(d.month, d.day);
    } else {
      tick.label = clock_text(v + b, step >= 60000);
    }
    tick.major = whole_multiple(u, major_unit);
    ticks.push_back(std::move(tick));
    ++made;
  }
  return ticks;
}

std::optional<double> tick_label_x(double x, double w, double width,
                                   const std::vector<BadgeBox>& badges,
                                   const std::vector<GapBox>& gaps, double gap_label_width) {
  if (!(x >= 0 && x <= width)) return std::nullopt;
  double c = x - w / 2;
  auto clear = [&](double f) {
    if (f < 2 || f + w > width - 2) return false;
    double lo = f - 2, hi = f + w + 2;
    for (const BadgeBox& b : badges) {
      double left = std::clamp(b.x0, 0.0, width);
      double d = std::clamp(b.x1, 0.0, width) - left - 1;
      if (d < 30 || hi < left) continue;
      double taken = std::min(left + 9 + 14 + 4 + (d >= 52 ? b.label_width + 7 : 0), left + d);
      if (lo < taken) return false;
    }
    for (const GapBox& g : gaps) {
      double i = std::clamp(g.x0, 0.0, width), j = std::clamp(g.x1, 0.0, width);
      if (j - i - 1 < 72) continue;
      double m = (i + j) / 2;
      if (lo < m + gap_label_width / 2 + 4 && hi > m - gap_label_width / 2 - 4) return false;
    }
    return true;
  };
  for (int k = 0; k <= 6; ++k) {
    if (clear(c + k * 6)) return c + k * 6;
    if (k > 0 && clear(c - k * 6)) return c - k * 6;
  }
  return std::nullopt;
}

}  // namespace rovel
