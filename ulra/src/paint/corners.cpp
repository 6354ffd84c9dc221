/*
 * Measures signed distances to rounded rectangles whose corners run from circular to smoothed,
 * negative inside, and supplies the geometry around them. smooth_corner_distance gives the plain
 * corner; smooth_corner_sd and clip_corner_distance add capsule_tail, which eases the join where a
 * corner has no room for smoothing. rounded_rect_distance combines four corners with the straight
 * edges. smooth_pow supplies the powers, and dash_rounded_rect walks an outline to cut it into
 * dashes.
 */
#include "paint/corners.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ulra {

namespace {

constexpr double kLn2 = 0.69314718055994530942;

double round_half_up(double v) { return std::floor(v + 0.5); }

// With poly_b, stands in for the general formula of smooth_corner_distance at smoothing 1, without
// its powers. `t` runs from 0 to 1; at 1 the two give about 1.4142 and 1.1068, as the formula
// does.
double poly_a(double t) {
  return (
      (((((((-0.591224537 * t + 2.11536546) * t - 2.77580972) * t + 1.90947795) * t - 1.49650831) *
             t +
         1.21491043) *
            t +
        0.0390446602) *
           t -
       0.00106380035) *
          t +
      1.0000098);
}

double poly_b(double t) {
  return ((((((((-0.403984265 * t + 1.13728689) * t - 0.914717465) * t + 0.327888394) * t -
              0.725922772) *
                 t +
             0.648050719) *
                t +
            0.039570688) *
               t -
           0.00136262193) *
              t +
          1.00001404);
}

}  // namespace

// The smoothing that fits in `room`: a corner takes (1 + 0.25 * s) * r along the edge. Radius 16
// with room 18 gives 0.5, which fills the 18 exactly.
double corner_smoothness(double r, double room) {
  if (r <= 0) return 0;
  return std::clamp((room - r) / (0.25 * r), 0.0, 1.0);
}

// Share of the easing that fits along the side: half length 12 with radius 10 gives 0.5, and no
// straight part gives 0. `r` must be positive.
double capsule_room(double ha, double r) { return std::min((ha - r) / (0.4 * r), 1.0); }

// The offset, in radii, between an eased end and a circular one at distance `u` from the tip. It
// is 0 outside u0 to u1, which is 0.325 to 1.4 for k = 1. `k` must not exceed 1, so that u0 stays
// above 0 and sigma can be divided by.
double capsule_ease(double u, double k) {
  if (!(k > 0)) return 0;
  double u0 = 1 - 0.675 * k;
  double u1 = 1 + 0.4 * k;
  if (u <= u0 || u >= u1) return 0;
  double h = u1 - u0;
  double t = (u - u0) / h;
  double m = 1 - t;
  double sigma = std::sqrt(u0 * (2 - u0));
  double v = 1 - u0;
  // Height and first three derivatives of the circle at u0, scaled to the length h. The weights
  // below blend them into a straight line at u1, so the curve joins both sides without a jump in
  // curvature.
  double c0 = 1 - sigma;
  double c1 = -v / sigma * h;
  double s3 = sigma * sigma * sigma;
  double c2 = h * h / s3;
  double c3 = -3 * v * h * h * h / (s3 * sigma * sigma);
  double t2 = t * t, t3 = t2 * t, t4 = t2 * t2;
  double w0 = 1 - t4 * (35 - 84 * t + 70 * t2 - 20 * t3);
  double w1 = t - t4 * (20 - 45 * t + 36 * t2 - 10 * t3);
  double w2 = (t2 - t4 * (10 - 20 * t + 15 * t2 - 4 * t3)) / 2;
  double w3 = (t3 - t4 * (4 - 6 * t + 4 * t2 - t3)) / 6;
  double m4 = m * m * m * m;
  // The last term bulges the middle; it and its first three derivatives vanish at both ends,
  // leaving the joins alone.
  double eased = c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3 + k * k * std::sqrt(k) * t4 * m4;
  double circle = u < 1 ? 1 - std::sqrt(u * (2 - u)) : 0;
  return eased - circle;
}

double capsule_tail(double along, double across, double ha, double hc, double r) {
  double k = capsule_room(ha, r);
  // The tail fades as the other direction gains room for smoothing: full at hc = r, gone from hc =
  // 1.25 * r.
  double tight = 1 - corner_smoothness(r, hc);
  if (!(k > 0) || tight <= 0) return 0;
  double e = capsule_ease((ha - along) / r, k);
  if (e == 0) return 0;
  double qa = along - ha + r, qc = across - hc + r;
  double ma = std::max(qa, 0.0), mc = std::max(qc, 0.0);
  double l = std::sqrt(ma * ma + mc * mc);
  // The offset is measured across the shape, so it counts by how far the outline faces that way:
  // fully on the straight side, not at all at the tip.
  double nrm = l > 0 ? mc / l : (qa <= qc ? 1.0 : 0.0);
  return tight * e * r * nrm;
}

double smooth_corner_distance(double px, double py, double hx, double hy, double r, double s,
                              double band) {
  // The curve cannot be longer than half the rectangle.
  double big_r = std::min((1 + 0.25 * s) * r, std::min(hx, hy));
  double qx = std::fabs(px) - hx + big_r, qy = std::fabs(py) - hy + big_r;
  double mx = std::max(qx, 0.0), my = std::max(qy, 0.0);
  double l = std::sqrt(mx * mx + my * my);
  // On straight parts, or further than `band` from the curve, the circular formula is enough.
  // 1.107 * big_r is about how far the curve at smoothing 1 lies from the corner's centre on the
  // diagonal.
  if (s <= 0 || std::min(mx, my) <= 0 || l <= big_r - band || l >= 1.107 * big_r + band)
    return l + std::min(std::max(qx, qy), 0.0) - big_r;
  double hi = std::max(mx, my);
  double t = std::min(mx, my) / hi;
  if (s >= 1) return hi * poly_a(t) - big_r * poly_b(t);
  double n = 2 + 0.8284271247461903 * s;
  double p = smooth_pow(t, n - 1);
  double u = smooth_pow(1 + p * t, 1 / n);
  // hi * u is the n-norm of the point; dividing by the length of its gradient turns the excess
  // over big_r into a distance, accurate near the curve.
  return (hi * u - big_r) * (1 + p * t) / (u * std::sqrt(1 + p * p));
}

double smooth_corner_sd(double px, double py, double hx, double hy, double r, double s,
                        double band) {
  double d = smooth_corner_distance(px, py, hx, hy, r, s, band);
  if (s >= 1) return d;
  double rr = std::min((1 + 0.25 * s) * r, std::min(hx, hy));
  // capsule_room would divide by this radius.
  if (rr <= 0) return d;
  double ax = std::fabs(px), ay = std::fabs(py);
  return d + (1 - s) * (capsule_tail(ay, ax, hy, hx, rr) + capsule_tail(ax, ay, hx, hy, rr));
}

double clip_corner_distance(double kx, double ky, double ix, double iy, double r, double s,
                            double hx, double hy, double px, double py, double band) {
  double big_r = (1 + 0.25 * s) * r;
  // Extents are raised to the corner's size, so that smooth_corner_distance does not shrink it for
  // a small rectangle.
  double hx2 = std::max(hx, big_r), hy2 = std::max(hy, big_r);
  // Depth inward from the corner point becomes distance from the centre: 3 deep with hx2 = 20
  // gives 17. Points past the centre stay at 0.
  double x = std::max(0.0, hx2 - (px - kx) * ix);
  double y = std::max(0.0, hy2 - (py - ky) * iy);
  double d = smooth_corner_distance(x, y, hx2, hy2, r, s, band);
  if (s >= 1) return d;
  double m = std::min({hx2, hy2, big_r});
  if (m > 0)
    d += (1 - s) * (capsule_tail(std::fabs(x), std::fabs(y), hx2, hy2, m) +
                    capsule_tail(std::fabs(y), std::fabs(x), hy2, hx2, m));
  return d;
}

double rounded_rect_distance(double px, double py, double left, double top, double right,
                             double bottom, const Corners4& radii, const Corners4& smoothing,
                             double band) {
  double hx = std::max(0.0, (right - left) / 2), hy = std::max(0.0, (bottom - top) / 2);
  double dx = std::fabs(px - (left + hx)) - hx, dy = std::fabs(py - (top + hy)) - hy;
  double ox = std::max(dx, 0.0), oy = std::max(dy, 0.0);
  double d = std::sqrt(ox * ox + oy * oy) + std::min(std::max(dx, dy), 0.0);
  const double kx[4] = {left, right, right, left};
  const double ky[4] = {top, top, bottom, bottom};
  const double ix[4] = {1, -1, -1, 1};
  const double iy[4] = {1, 1, -1, -1};
  for (int i = 0; i < 4; ++i) {
    if (!(radii[i] > 0)) continue;
    // The larger distance wins, because a point must be inside both. At the tip of a 100 by 100
    // square with radius 20 the edges give 0 and the corner about 8.28.
    d = std::max(d, clip_corner_distance(kx[i], ky[i], ix[i], iy[i], radii[i], smoothing[i], hx, hy,
                                         px, py, band));
  }
  return d;
}

// x^y as e^(y ln x), with zero, negative and NaN `x` giving 0 whatever `y` is.
double smooth_pow(double x, double y) {
  if (!(x > 0)) return 0;  // NaN too
  if (x == 1 || y == 0) return 1;
  // Infinite or NaN input would never leave the range loop or the scaling below.
  if (!std::isfinite(x) || !std::isfinite(y)) return std::pow(x, y);
  const double lo = 0.70710678118654752440, hi = 1.41421356237309504880;
  int c = 0;
  while (x >= hi) {
    x *= 0.5;
    ++c;
  }
  while (x < lo) {
    x *= 2;
    --c;
  }
  // x is now within a factor of sqrt(2) of 1, so |z| stays below 0.172 and the series for ln x
  // converges fast.
  double z = (x - 1) / (x + 1);
  double z2 = z * z, zi = z, sum = 0;
  for (int i = 1; i < 40; i += 2) {
    sum += zi / i;
    zi *= z2;
  }
  double ln_x = c * kLn2 + 2 * sum;
  double w = y * ln_x;
  // Splits off whole powers of two, leaving |f| at most about half of ln 2. For 8^(1/3), c = 3, k
  // = 1 and f is about 0, giving 2.
  double k = std::floor(w / kLn2 + 0.5);
  double f = w - k * kLn2;
  double term = 1, e = 1;
  for (int i = 1; i <= 23; ++i) {
    term *= f / i;
    e += term;
  }
  // Scaling by 2^k is exact either way; ldexp does it in one step for large k.
  if (k > 4096) return HUGE_VAL;
  if (k < -4096) return 0;
  return std::ldexp(e, static_cast<int>(k));
}

Point2 arc_point(double r, double cx, double cy, double start, double t) {
  double theta = start + t * std::numbers::pi / 2;
  return {cx + r * std::cos(theta), cy + r * std::sin(theta)};
}

// Cuts the outline into equal dashes, 60% of a period each, with the period stretched so that a
// whole number closes the loop. For 100 by 50, radius 10 and unit 2 the perimeter is about 282.8,
// giving 28 dashes of about 6.06 in 9 steps.
std::vector<Polyline> dash_rounded_rect(double w, double h, double radius, double unit) {
  double e = radius < 0 ? 0 : std::min(std::min(w, h) / 2, radius);
  double f = w - 2 * e, g = h - 2 * e;
  double a = e * std::numbers::pi / 2;
  double perimeter = 2 * (f + g) + 4 * a;
  double count_d = round_half_up(perimeter / (5 * unit));
  // Also catches NaN, before the cast to int.
  if (!(count_d >= 1)) count_d = 1;
  int count = static_cast<int>(count_d);
  double period = perimeter / count;
  double dash = 0.6 * period;
  double steps_d = std::max(1.0, std::ceil(dash / 0.75));
  int steps = static_cast<int>(steps_d);
  // Point at length `p` along the outline, from the left end of the top edge, clockwise with y
  // downward. With radius 0 the arcs have no length, and a > 0 prevents 0/0.
  auto at = [&](double p) -> Point2 {
    if (p <= f) return {e + p, 0};
    p -= f;
    if (p <= a && a > 0) return arc_point(e, w - e, e, -std::numbers::pi / 2, p / a);
    p -= a;
    if (p <= g) return {w, e + p};
    p -= g;
    if (p <= a && a > 0) return arc_point(e, w - e, h - e, 0, p / a);
    p -= a;
    if (p <= f) return {w - e - p, h};
    p -= f;
    if (p <= a && a > 0) return arc_point(e, e, h - e, std::numbers::pi / 2, p / a);
    p -= a;
    if (p <= g) return {0, h - e - p};
    p -= g;
    // Rounding may carry `p` slightly past the last arc.
    double frac = a > 0 ? std::min(p / a, 1.0) : 1.0;
    return arc_point(e, e, e, std::numbers::pi, frac);
  };
  std::vector<Polyline> dashes;
  dashes.reserve(count);
  for (int i = 0; i < count; ++i) {
    Polyline line;
    line.reserve(2 * (steps + 1));
    for (int j = 0; j <= steps; ++j) {
      Point2 pt = at(i * period + j * dash / steps);
      line.push_back(pt.x);
      line.push_back(pt.y);
    }
    dashes.push_back(std::move(line));
  }
  return dashes;
}

bool fits_bounds(const std::optional<FitBounds>& bounds, double a, double b, double c) {
  if (!bounds) return a >= 0;
  // The lower bound on `a` is tested on a * c, rounded to six decimals so that noise cannot fail
  // an exact match: a = 10 and c = 0.95 meet a minimum of 10 through the slack of 0.5.
  return round_half_up(a * c * 1e6) / 1e6 >= bounds->min_a - 0.5 && a <= bounds->max_a + 0.5 &&
         b >= bounds->min_b - 0.5 && b <= bounds->max_b + 0.5;
}

// A NaN gap gives 0, since the comparison is false.
double positive_gap(double a, double b) { return a - b > 0 ? a - b : 0; }

// Can be negative: 10, 30 and 20 give -5.
double min_less_half(double a, double b, double c) { return std::min(a, c) - b / 2; }

}  // namespace ulra
