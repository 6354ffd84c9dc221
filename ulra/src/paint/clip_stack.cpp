/*
 * Keeps the stack of clips as flat numbers and decides, on a push, which enclosing rounded shape
 * must go on cutting the content. Apart from push_clip_none, the push variants work out a
 * rectangle and its corners and hand them to push_clip_rounded. That measures how far the new
 * shape pokes past the two groups of the enclosing entry and copies the group that still matters
 * into the new group B. Positions are offsets into the numbers, not entry counts, and a flag must
 * be set after its entry is pushed, since it goes to the top one.
 */
#include "paint/clip_stack.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace ulra {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kNear = 1e-6;

bool near(double a, double b) { return std::fabs(a - b) <= kNear; }

// Nine points of a quarter curve, at angles from 0 to 90 degrees. The fixed tables hold the
// circle; the work tables hold the same points for the exponent last asked for, starting at -1 so
// that the first use fills them.
struct CornerTables {
  std::array<double, 9> cos_fixed{}, sin_fixed{};
  std::array<double, 9> cos_work{}, sin_work{};
  double exponent{-1};
  CornerTables() {
    for (int i = 0; i <= 8; ++i) {
      cos_fixed[i] = std::cos(i * kPi / 16);
      sin_fixed[i] = std::sin(i * kPi / 16);
    }
  }
  void use(double n) {
    if (n == exponent) return;
    exponent = n;
    for (int i = 0; i <= 8; ++i) {
      // Raising to 2/n puts the points on x^n + y^n = 1; n = 2 leaves the circle as it is.
      cos_work[i] = smooth_pow(cos_fixed[i], 2 / n);
      sin_work[i] = smooth_pow(sin_fixed[i], 2 / n);
    }
  }
};

CornerTables& corner_tables() {
  static CornerTables tables;
  return tables;
}

// Corner points of a rectangle and the signs pointing into it, in corner order.
void corner_point(int32_t i, double left, double top, double right, double bottom, double& x,
                  double& y, double& ix, double& iy) {
  // The order is top left, top right, bottom right, bottom left, the same as in the radii and
  // smoothing arrays.
  x = (i == 0 || i == 3) ? left : right;
  y = (i <= 1) ? top : bottom;
  ix = (i == 0 || i == 3) ? 1 : -1;
  iy = (i <= 1) ? 1 : -1;
}

int32_t entry_count() { return static_cast<int32_t>(clip_stack().numbers.size() / kClipEntry); }

void set_flag(std::vector<uint8_t>& list, bool flag) {
  size_t entries = static_cast<size_t>(entry_count());
  // Entries pushed without a flag are filled with 0 on the way up to the top one.
  list.resize(entries, 0);
  if (entries) list[entries - 1] = flag ? 1 : 0;
}

bool flag_at(const std::vector<uint8_t>& list, int32_t position) {
  if (position < 0) return false;
  // A position inside either group finds its entry: 24 and 36 both give entry 1.
  size_t e = static_cast<size_t>(position / kClipEntry);
  return e < list.size() && list[e] != 0;
}

}  // namespace

// constinit makes the build fail if a member ever needs construction at run time, so start-up code
// elsewhere can already use the stack.
constinit ClipStack clip_stack_storage;

// Reads 12 numbers, so a position may name group A or, 12 further on, group B. A position outside
// the stack gives a group of zeros.
ClipGroup clip_at(int32_t position) {
  ClipGroup g;
  const auto& n = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + 12 > n.size()) return g;
  const double* p = n.data() + position;
  g.left = p[0];
  g.top = p[1];
  g.right = p[2];
  g.bottom = p[3];
  for (int i = 0; i < 4; ++i) {
    g.radii[i] = p[4 + i];
    g.smoothing[i] = p[8 + i];
  }
  return g;
}

// A corner is inherited when the new rectangle's corner lies on the enclosing one's; a corner that
// moved along an edge gets radius 0, because the enclosing curve does not pass there.
InheritedCorner inherited_corner(int32_t position, int32_t corner, double px, double py) {
  const auto& n = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + 12 > n.size() || corner < 0 || corner > 3)
    return {};
  const double* p = n.data() + position;
  double x, y, ix, iy;
  corner_point(corner, p[0], p[1], p[2], p[3], x, y, ix, iy);
  if (!near(x, px) || !near(y, py)) return {};
  return {p[4 + corner], p[8 + corner]};
}

// Tests the radii of group B (16 = 12 + 4), not the entry's own: it tells whether the entry
// already carries an enclosing rounded clip.
bool clip_is_rounded(int32_t position) {
  const auto& n = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + kClipEntry > n.size()) return false;
  for (int i = 0; i < 4; ++i)
    if (n[position + 16 + i] > 0) return true;
  return false;
}

bool clip_keeps_outer_at(int32_t position) { return flag_at(clip_stack().keeps_outer, position); }
bool clip_adds_no_cut_at(int32_t position) { return flag_at(clip_stack().adds_no_cut, position); }
void set_keeps_outer(bool flag) { set_flag(clip_stack().keeps_outer, flag); }
void set_adds_no_cut(bool flag) { set_flag(clip_stack().adds_no_cut, flag); }

// How far the inner shape reaches past the rounded corners of the group at `position`: positive is
// outside the curve, and -1e9 means that no sampled point came near a rounded corner. It works on
// sample points, the inner shape's square corners and nine points along its rounded ones.
double corner_reach_in_array(const double* numbers, int32_t position, double left, double top,
                             double right, double bottom, const Corners4& radii,
                             const Corners4& smoothing) {
  const double* c = numbers + position;
  double reach = -1e9;
  double cw = c[2] - c[0], ch = c[3] - c[1];
  auto poke = [&](int32_t i, double px, double py) {
    // A sample beyond the inner shape itself, say one cut off by another of its corners, carries
    // no content and must not count.
    if (rounded_rect_distance(px, py, left, top, right, bottom, radii, smoothing, 1e30) > 0.01)
      return -1e9;
    double r = c[4 + i], s = c[8 + i];
    double big_r = (1 + 0.25 * s) * r;
    double hx = std::max(big_r, cw / 2), hy = std::max(big_r, ch / 2);
    double kx, ky, ix, iy;
    corner_point(i, c[0], c[1], c[2], c[3], kx, ky, ix, iy);
    // The point is mirrored into a frame centred on the clip, with this corner at (hx, hy). The
    // band of 1e30 has the smooth curve evaluated at any distance instead of falling back to a
    // circle.
    return smooth_corner_sd(hx - (px - kx) * ix, hy - (py - ky) * iy, hx, hy, r, s, 1e30);
  };
  for (int32_t i = 0; i < 4; ++i) {
    double r = c[4 + i];
    if (!(r > 0)) continue;
    // Smoothing lengthens the corner's curve: radius 8 with smoothing 1 takes a square of side 10.
    double side = (1 + 0.25 * c[8 + i]) * r;
    double kx, ky, ix, iy;
    corner_point(i, c[0], c[1], c[2], c[3], kx, ky, ix, iy);
    double sl = ix > 0 ? kx : kx - side, sr = sl + side;
    double st = iy > 0 ? ky : ky - side, sb = st + side;
    if (!(sl < right && sr > left && st < bottom && sb > top)) continue;
    for (int32_t j = 0; j < 4; ++j) {
      double qx, qy, jx, jy;
      corner_point(j, left, top, right, bottom, qx, qy, jx, jy);
      double rho = radii[j];
      if (!(rho > 0)) {
        if (qx >= sl && qx <= sr && qy >= st && qy <= sb) reach = std::max(reach, poke(i, qx, qy));
        continue;
      }
      // A corner at the same point and at least as round stays inside the clip's curve, so it is
      // skipped before rounding errors can make it count.
      bool same = j == i && near(qx, kx) && near(qy, ky) && !(rho < r);
      if (same) continue;
      double big_r = (1 + 0.25 * smoothing[j]) * rho;
      double ql = jx > 0 ? qx : qx - big_r, qr = ql + big_r;
      double qt = jy > 0 ? qy : qy - big_r, qb = qt + big_r;
      if (!(ql <= sr && qr >= sl && qt <= sb && qb >= st)) continue;
      auto& tables = corner_tables();
      // Exponent 2 (a circle) at smoothing 0 up to about 2.83 at 1, the same curve
      // smooth_corner_distance measures.
      tables.use(2 + (2 * std::sqrt(2.0) - 2) * smoothing[j]);
      for (int k = 0; k <= 8; ++k) {
        double px = qx + jx * big_r * (1 - tables.cos_work[k]);
        double py = qy + jy * big_r * (1 - tables.sin_work[k]);
        // When the curve is larger than the rectangle, some of its points fall past the opposite
        // edges.
        if (px < left || px > right || py < top || py > bottom) continue;
        reach = std::max(reach, poke(i, px, py));
      }
    }
  }
  return reach;
}

double corner_reach_in_clip(int32_t position, double left, double top, double right, double bottom,
                            const Corners4& radii, const Corners4& smoothing) {
  const auto& n = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + 12 > n.size()) return -1e9;
  return corner_reach_in_array(n.data(), position, left, top, right, bottom, radii, smoothing);
}

// Pushes the rectangle as given, without intersecting it with the enclosing clip.
// `adopt_enclosing` puts the enclosing group A into the new group B and wins over `keep_outer`,
// which passes the enclosing group B on; with neither, the measured reach decides.
void push_clip_rounded(double left, double top, double right, double bottom, const Corners4& radii,
                       const Corners4& smoothing, bool keep_outer, bool adopt_enclosing) {
  auto& stack = clip_stack();
  int32_t n = static_cast<int32_t>(stack.numbers.size());
  int32_t t = n - kClipEntry;
  bool has_enclosing = n >= kClipEntry;
  bool outer_rounded = has_enclosing && clip_is_rounded(t);
  bool kept = outer_rounded && clip_keeps_outer_at(t);
  // Offset of the 12 numbers to copy into group B, -1 for none.
  int32_t s = -1;
  if (adopt_enclosing) {
    s = has_enclosing ? t : -1;
  } else if (keep_outer) {
    s = has_enclosing ? n - 12 : -1;
  } else {
    // A kept outer group stays out of the comparison; it is the fallback when the enclosing group
    // A cuts nothing.
    s = (outer_rounded && !kept) ? n - 12 : -1;
    double reach_a =
        has_enclosing ? corner_reach_in_clip(t, left, top, right, bottom, radii, smoothing) : -1e9;
    double reach_b =
        s >= 0 ? corner_reach_in_clip(s, left, top, right, bottom, radii, smoothing) : 0.01;
    // The group poked past further wins, the enclosing group A on a tie: reaches of 0.5 for A and
    // 2 for B keep B, 3 and 2 take A. A reach of 0.01 or less counts as no cut, so 0 and 0.005
    // leave group B empty.
    if (reach_b <= reach_a || reach_b <= 0.01) {
      s = has_enclosing ? t : -1;
      if (reach_a <= 0.01) s = kept ? n - 12 : -1;
    }
  }
  ClipGroup enclosing = has_enclosing ? clip_at(t) : ClipGroup{};
  // Built apart from the stack, because the insert below may move the stack's numbers.
  std::array<double, kClipEntry> entry{};
  entry[0] = left;
  entry[1] = top;
  entry[2] = right;
  entry[3] = bottom;
  for (int i = 0; i < 4; ++i) {
    entry[4 + i] = radii[i];
    entry[8 + i] = smoothing[i];
  }
  if (s >= 0)
    std::copy(stack.numbers.begin() + s, stack.numbers.begin() + s + 12, entry.begin() + 12);
  stack.numbers.insert(stack.numbers.end(), entry.begin(), entry.end());
  // `n` is still the size before the push, so n - 12 names the enclosing group B. The flag passes
  // on while that group is the one carried.
  set_keeps_outer(s == n - 12 && s >= 0 && outer_rounded && (keep_outer || kept));
  bool contains = has_enclosing && left <= enclosing.left && top <= enclosing.top &&
                  right >= enclosing.right && bottom >= enclosing.bottom;
  bool square = radii[0] <= 0 && radii[1] <= 0 && radii[2] <= 0 && radii[3] <= 0;
  // The flag can only be handed down here: it needs a flagged enclosing entry, a square rectangle
  // covering that entry's, and no rounded clip carried by it.
  set_adds_no_cut(has_enclosing && clip_adds_no_cut_at(t) && contains && square && !outer_rounded);
}

void push_clip(double left, double top, double right, double bottom) {
  int32_t t = static_cast<int32_t>(clip_stack().numbers.size()) - kClipEntry;
  Corners4 radii{}, smoothing{};
  const double xs[4] = {left, right, right, left};
  const double ys[4] = {top, top, bottom, bottom};
  // With an empty stack `t` is negative and the corners come out square.
  for (int i = 0; i < 4; ++i) {
    InheritedCorner c = inherited_corner(t, i, xs[i], ys[i]);
    radii[i] = c.radius;
    smoothing[i] = c.smoothing;
  }
  push_clip_rounded(left, top, right, bottom, radii, smoothing, false, false);
}

// Cuts the box to the enclosing clip, then settles each corner: its own radius where both its
// edges survived the cut, else whatever the enclosing clip has at that point. A box 100 wide in a
// clip 60 wide, sharing the left edge, loses its own right-hand corners.
void push_clip_box(double x, double y, double w, double h, double r_top_left, double r_top_right,
                   double r_bottom_right, double r_bottom_left) {
  int32_t t = static_cast<int32_t>(clip_stack().numbers.size()) - kClipEntry;
  double half = std::min(w, h) * 0.5;
  Corners4 own = {r_top_left, r_top_right, r_bottom_right, r_bottom_left};
  // The inner max keeps the clamp's bounds in order for a box of negative size.
  for (double& r : own) r = std::clamp(r, 0.0, std::max(half, 0.0));
  ClipGroup c =
      t >= 0 ? clip_at(t)
             : ClipGroup{-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip, {}, {}};
  double left = std::max(x, c.left), top = std::max(y, c.top);
  double right = std::min(x + w, c.right), bottom = std::min(y + h, c.bottom);
  bool kept_left = near(left, x), kept_top = near(top, y);
  bool kept_right = near(right, x + w), kept_bottom = near(bottom, y + h);
  const bool kept_edges[4] = {kept_left && kept_top, kept_right && kept_top,
                              kept_right && kept_bottom, kept_left && kept_bottom};
  const double xs[4] = {left, right, right, left};
  const double ys[4] = {top, top, bottom, bottom};
  Corners4 radii{}, smoothing{};
  for (int i = 0; i < 4; ++i) {
    InheritedCorner inherited = inherited_corner(t, i, xs[i], ys[i]);
    // Of two curves at one point the larger radius cuts more, so the box's own must be at least
    // the inherited one.
    if (kept_edges[i] && own[i] > 0 && own[i] >= inherited.radius) {
      radii[i] = own[i];
      smoothing[i] = corner_smoothness(own[i], half);
    } else {
      radii[i] = inherited.radius;
      smoothing[i] = inherited.smoothing;
    }
  }
  push_clip_rounded(left, top, right, bottom, radii, smoothing, false, false);
}

void push_clip_circle(double cx, double cy, double r) {
  int32_t t = static_cast<int32_t>(clip_stack().numbers.size()) - kClipEntry;
  Corners4 radii = {r, r, r, r}, smoothing{};
  // With group B free, the whole circle goes in and the enclosing group A moves to B, edges
  // included. Otherwise the square is cut to the enclosing rectangle, since B may be needed for
  // the outer curve.
  if (!clip_is_rounded(t)) {
    push_clip_rounded(cx - r, cy - r, cx + r, cy + r, radii, smoothing, false, true);
    return;
  }
  ClipGroup c = clip_at(t);
  push_clip_rounded(std::max(cx - r, c.left), std::max(cy - r, c.top), std::min(cx + r, c.right),
                    std::min(cy + r, c.bottom), radii, smoothing, false, false);
}

// Four bounds and 20 zeros make one entry with no enclosing cut. No flag bytes are written;
// missing ones read as 0.
void push_clip_none() {
  auto& n = clip_stack().numbers;
  n.insert(n.end(), {-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip});
  n.insert(n.end(), 20, 0.0);
}

void pop_clip() {
  auto& stack = clip_stack();
  if (stack.numbers.size() >= kClipEntry) stack.numbers.resize(stack.numbers.size() - kClipEntry);
  size_t entries = stack.numbers.size() / kClipEntry;
  // A byte left behind would be read as the flag of the next entry from push_clip_none.
  if (stack.keeps_outer.size() > entries) stack.keeps_outer.resize(entries);
  if (stack.adds_no_cut.size() > entries) stack.adds_no_cut.resize(entries);
}

// Numbers 16 to 19 of an instance hold its clip rectangle, 24 to 27 the corner radii and 28 to 31
// their smoothing. The arguments `left` to `bottom` are the rectangle those radii belong to.
void clip_inst_to(double* numbers, int32_t index, double left, double top, double right,
                  double bottom, const ClipRect& clip, const Corners4& radii,
                  const Corners4& smoothing) {
  double* p = numbers + static_cast<size_t>(index) * 60;
  double l = std::max(left, clip.left), t = std::max(top, clip.top);
  double r = std::min(right, clip.right), b = std::min(bottom, clip.bottom);
  p[16] = l;
  p[17] = t;
  p[18] = r;
  p[19] = b;
  for (int32_t i = 0; i < 4; ++i) {
    double x, y, gx, gy, cx, cy, ix, iy;
    corner_point(i, l, t, r, b, x, y, ix, iy);
    corner_point(i, left, top, right, bottom, gx, gy, ix, iy);
    corner_point(i, clip.left, clip.top, clip.right, clip.bottom, cx, cy, ix, iy);
    if (near(x, gx) && near(y, gy)) continue;  // keeps its own corner
    if (near(x, cx) && near(y, cy)) {
      p[24 + i] = radii[i];
      p[28 + i] = smoothing[i];
    } else {
      // The corner is where an edge of one rectangle crosses an edge of the other, so neither
      // curve applies.
      p[24 + i] = 0;
      p[28 + i] = 0;
    }
  }
}

}  // namespace ulra
