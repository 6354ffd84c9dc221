/*
 * Distances are negative inside a shape and positive outside. sd_box takes points relative to the
 * box centre, sd_clip absolute ones, and both end in sd_corner, which adds capsule_tail's
 * correction to corner_shape's distance. Path fills take two stages: path_rows adds each piece's
 * signed crossings into four row sums, then path_cover turns the finished sums into coverage. The
 * helpers keep no state between calls.
 */
#pragma once
// A small CPU rasteriser of the renderer's formulas: the shape distances, the shadow, the path
// coverage and each pixel kind, worked out in double precision per pixel centre. The picture
// tests compare the GPU's pixels with it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cpu {

struct V2 {
  double x = 0, y = 0;
};
inline V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
inline V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
inline V2 operator*(V2 a, double k) { return {a.x * k, a.y * k}; }
inline V2 vabs(V2 a) { return {std::fabs(a.x), std::fabs(a.y)}; }
inline V2 vmax(V2 a, double k) { return {std::max(a.x, k), std::max(a.y, k)}; }
inline double len(V2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
inline double sat(double v) { return std::clamp(v, 0.0, 1.0); }

// Ramps from 0 where the radius fills the room to 1 where the room is 1.25 radii: r = 20 in room
// 22 gives 2 / 5 = 0.4.
inline double smoothness(double r, double room) {
  return r <= 0 ? 0 : std::clamp((room - r) / (0.25 * r), 0.0, 1.0);
}
inline double capsule_room(double ha, double rr) { return std::min((ha - rr) / (0.4 * rr), 1.0); }
// Offset, in radii, between an eased side and the circular end, at u radii from the tip. With
// capsule_room's k the window's end u1 never passes the middle of the side.
inline double capsule_ease(double u, double k) {
  double u0 = 1 - 0.675 * k, u1 = 1 + 0.4 * k;
  if (k <= 0 || u <= u0 || u >= u1) return 0;
  double h = u1 - u0, t = (u - u0) / h, s = std::sqrt(u0 * (2 - u0)), v = 1 - u0;
  // The circle profile's value and first three derivatives at u0, scaled by the window's width.
  // The weights below match them at t = 0 and fade to zero at t = 1, so the join has no kink.
  double c0 = 1 - s, c1 = -(v / s) * h, c2 = h * h / (s * s * s),
         c3 = -3 * v * h * h * h / std::pow(s, 5);
  double t2 = t * t, t3 = t2 * t, t4 = t2 * t2;
  double w0 = 1 - t4 * (35 - 84 * t + 70 * t2 - 20 * t3);
  double w1 = t - t4 * (20 - 45 * t + 36 * t2 - 10 * t3);
  double w2 = (t2 - t4 * (10 - 20 * t + 15 * t2 - 4 * t3)) / 2;
  double w3 = (t3 - t4 * (4 - 6 * t + 4 * t2 - t3)) / 6;
  double eased = c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3 + std::pow(k, 2.5) * t4 * std::pow(1 - t, 4);
  return eased - (u < 1 ? 1 - std::sqrt(u * (2 - u)) : 0);
}
inline double poly(double t, const double (&a)[9]) {
  double v = 0;
  for (int i = 8; i >= 0; --i) v = v * t + a[i];
  return v;
}
inline double corner_shape(V2 p, V2 hs, double r, double s, double band) {
  double R = std::min(r * (1 + 0.25 * s), std::min(hs.x, hs.y));
  V2 q = vabs(p) - hs + V2{R, R};
  V2 m = vmax(q, 0);
  double l = len(m);
  // The plain rounded-box distance serves outside the corner quadrant and away from the curve. For
  // s below 1 the curve stays between R and 1.107 R from the corner's centre, so only that ring,
  // widened by band, needs the costlier forms.
  if (s <= 0 || std::min(m.x, m.y) <= 0 || l <= R - band || l >= 1.107 * R + band)
    return l + std::min(std::max(q.x, q.y), 0.0) - R;
  double hi = std::max(m.x, m.y), t = std::min(m.x, m.y) / hi;
  if (s >= 1) {
    static const double A[9] = {1.0000098,  -0.00106380035, 0.0390446602, 1.21491043,  -1.49650831,
                                1.90947795, -2.77580972,    2.11536546,   -0.591224537};
    static const double B[9] = {1.00001404,  -0.00136262193, 0.039570688, 0.648050719, -0.725922772,
                                0.327888394, -0.914717465,   1.13728689,  -0.403984265};
    return hi * poly(t, A) - R * poly(t, B);
  }
  double n = 2 + 0.8284271247461903 * s;
  double a = std::pow(t, n - 1), b = a * t, u = std::pow(1 + b, 1 / n);
  // The n-norm of m less R, divided by the norm's gradient length, which approximates true
  // distance near the curve. At n = 2 it reduces to the circle's l - R.
  return (hi * u - R) * (1 + b) / (u * std::sqrt(1 + a * a));
}
inline double capsule_tail(double along, double across, double ha, double hc, double rr) {
  double k = capsule_room(ha, rr), tight = 1 - smoothness(rr, hc);
  if (k <= 0 || tight <= 0) return 0;
  double e = capsule_ease((ha - along) / rr, k);
  if (e == 0) return 0;
  double qa = along - ha + rr, qc = across - hc + rr;
  double ma = std::max(qa, 0.0), mc = std::max(qc, 0.0), l = std::sqrt(ma * ma + mc * mc);
  // Share of the normal pointing across the side, since the offset is measured across. Inside both
  // corner axes the nearer side decides.
  double n = l > 0 ? mc / l : (qc >= qa ? 1 : 0);
  return tight * e * rr * n;
}
inline double sd_corner(V2 p, V2 hs, double r, double s, double band) {
  double rr = std::min(r * (1 + 0.25 * s), std::min(hs.x, hs.y));
  double d = corner_shape(p, hs, r, s, band);
  // The return on rr also keeps capsule_tail from dividing by zero.
  if (s >= 1 || rr <= 0) return d;
  V2 a = vabs(p);
  return d + (1 - s) *
                 (capsule_tail(a.x, a.y, hs.x, hs.y, rr) + capsule_tail(a.y, a.x, hs.y, hs.x, rr));
}
// Radii run clockwise from the low-x, low-y corner with y downwards, the order sd_clip uses for
// its corners.
inline double corner_of(V2 p, const double* r) {
  if (p.x < 0) return p.y < 0 ? r[0] : r[3];
  return p.y < 0 ? r[1] : r[2];
}
// An 80 x 24 box with radius 40 is cut to radius 12; smoothness is then 0 and the capsule
// correction applies in full.
inline double sd_box(V2 p, V2 hs, double r, double band) {
  double room = std::min(hs.x, hs.y), rr = std::min(r, room);
  return sd_corner(p, hs, rr, smoothness(rr, room), band);
}
// Measures from one corner inwards in a box widened to hold R, so a radius larger than half the
// clip is not cut down.
inline double clip_corner(V2 p, V2 k, V2 inward, V2 hs, double r, double s, double band) {
  double R = r * (1 + 0.25 * s);
  V2 hv{std::max(hs.x, R), std::max(hs.y, R)};
  V2 q = hv - V2{(p.x - k.x) * inward.x, (p.y - k.y) * inward.y};
  return sd_corner(vmax(q, 0), hv, r, s, band);
}
inline double sd_clip(V2 p, const double* c, const double* r, const double* s, double band) {
  V2 hs = vmax(V2{(c[2] - c[0]) / 2, (c[3] - c[1]) / 2}, 0);
  V2 q = vabs(p - V2{c[0] + hs.x, c[1] + hs.y}) - hs;
  double d = len(vmax(q, 0)) + std::min(std::max(q.x, q.y), 0.0);
  const V2 ks[4] = {{c[0], c[1]}, {c[2], c[1]}, {c[2], c[3]}, {c[0], c[3]}};
  const V2 ins[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  // Taking the maximum intersects the shapes: a corner can only remove area from the straight
  // clip.
  for (int i = 0; i < 4; ++i)
    if (r[i] > 0) d = std::max(d, clip_corner(p, ks[i], ins[i], hs, r[i], s[i], band));
  return d;
}
inline double erf_approx(double x) {
  double s = x > 0 ? 1 : (x < 0 ? -1 : 0), a = std::fabs(x);
  double t = 1 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  t = t * t;
  return s - s / (t * t);
}
// The blur along x is integrated in closed form over the row's half-width w. With hs = (25, 15)
// and r = 8, row y = 13 gives delta = -6 and w = 17 + sqrt(28), about 22.3. Sigma must be above
// zero.
inline double shadow_row(double x, double y, double sigma, double r, V2 hs) {
  double delta = std::min(hs.y - r - std::fabs(y), 0.0);
  double w = hs.x - r + std::sqrt(std::max(0.0, r * r - delta * delta));
  double k = 0.7071067811865476 / sigma;
  return 0.5 * (erf_approx((x + w) * k) - erf_approx((x - w) * k));
}
inline double shadow(V2 p, V2 hs, double r, double sigma) {
  double rr = std::min(r, std::min(hs.x, hs.y));
  // Sampled rows stay within the box and three sigmas of p. Beyond that reach lo equals hi, so the
  // step and the sum are 0.
  double lo = std::clamp(-3 * sigma, p.y - hs.y, p.y + hs.y);
  double hi = std::clamp(3 * sigma, p.y - hs.y, p.y + hs.y);
  double step = (hi - lo) / 4, sum = 0;
  for (int i = 0; i < 4; ++i) {
    double y = lo + step / 2 + i * step;
    sum += shadow_row(p.x, p.y - y, sigma, rr, hs) * std::exp(-y * y / (2 * sigma * sigma)) /
           (2.5066282746310002 * sigma) * step;
  }
  return sum;
}
// Piece ends are fractions of the box r (x, y, width, height). The floor on the squared length
// lets a zero-length piece act as a point.
inline double seg_dist(const double* piece, const double* r, V2 p) {
  V2 a{r[0] + piece[0] * r[2], r[1] + piece[1] * r[3]};
  V2 b{r[0] + piece[2] * r[2], r[1] + piece[3] * r[3]};
  V2 ab = b - a;
  double t = std::clamp(
      ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y) / std::max(ab.x * ab.x + ab.y * ab.y, 1e-8), 0.0,
      1.0);
  return len(p - a - ab * t);
}
// Adds to w, so the caller zeroes it once and passes every piece of the outline before path_cover.
inline void path_rows(const double* piece, const double* r, V2 p, double scale, double* w) {
  V2 a{r[0] + piece[0] * r[2], r[1] + piece[1] * r[3]};
  V2 b{r[0] + piece[2] * r[2], r[1] + piece[3] * r[3]};
  // Horizontal pieces cross no row and would divide by zero below.
  if (a.y == b.y) return;
  double dir = b.y > a.y ? 1 : -1;
  const double offs[4] = {-0.375, -0.125, 0.125, 0.375};
  for (int i = 0; i < 4; ++i) {
    double row = p.y + offs[i] / scale;
    // Half-open, so an end shared by two pieces going the same way counts once.
    if (std::min(a.y, b.y) <= row && row < std::max(a.y, b.y)) {
      double x = a.x + (b.x - a.x) * (row - a.y) / (b.y - a.y);
      // The part of the pixel left of the crossing: one 0.25 pixels right of the centre adds 0.75,
      // signed by direction.
      w[i] += dir * std::clamp((x - p.x) * scale + 0.5, 0.0, 1.0);
    }
  }
}
inline double path_cover(const double* w, bool even_odd) {
  double sum = 0;
  for (int i = 0; i < 4; ++i) {
    double a = std::fabs(w[i]);
    // Even-odd folds the winding into a triangle wave: 1 gives 1, 1.5 gives 0.5, 2 gives 0.
    sum += even_odd ? 1 - std::fabs(1 - (a - 2 * std::floor(a / 2))) : std::min(a, 1.0);
  }
  return sum / 4;
}
// Interleaves the bits of x and x ^ y into an 8 x 8 ordered pattern, centred on zero within
// ±63/128. Pixel (50, 40) gives m = 12, about -0.305.
inline double dither(V2 px) {
  int x = static_cast<int>(std::floor(px.x)) & 7;
  int y = (static_cast<int>(std::floor(px.y)) & 7) ^ x;
  int m = ((y & 1) << 5) | ((x & 1) << 4) | ((y & 2) << 2) | ((x & 2) << 1) | ((y & 4) >> 1) |
          ((x & 4) >> 2);
  return m / 64.0 - 63.0 / 128.0;
}
inline double luma(const double* c) { return c[0] * 0.2126 + c[1] * 0.7152 + c[2] * 0.0722; }

// One pixel's result of one instance: premultiplied colour and the blend's coverage.
struct Shade {
  double colour[4] = {0, 0, 0, 0};
  double cover[4] = {0, 0, 0, 0};
  bool opaque_write = false;  // drawn with blending off (cut-outs)
};

// A picture the reference samples: premultiplied RGBA doubles, nearest texel (the tests only
// sample texel centres).
struct Picture {
  int w = 0, h = 0;
  std::vector<std::array<double, 4>> px;
  // Places outside repeat the edge texel; the picture must have at least one.
  std::array<double, 4> at(int x, int y) const {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return px[static_cast<size_t>(y) * w + x];
  }
};

// The pictures are borrowed and must outlive the scene.
struct Scene {
  double scale = 1;
  double ground[3] = {0, 0, 0};
  const Picture* atlas = nullptr;  // the atlas region from (0, 0)
  const Picture* image = nullptr;
  std::array<double, 3> backdrop{0, 0, 0};  // a uniform backdrop
  std::vector<std::array<double, 4>> pieces;
};

std::optional<Shade> shade(const double* n, V2 pixel, const Scene& sc);

// The whole picture: every instance over the ground, RGBA bytes rounded as the GPU does.
std::vector<uint8_t> rasterise(const std::vector<double>& inst, int w, int h, const Scene& sc);

}  // namespace cpu
