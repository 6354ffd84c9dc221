#include "paint/utilities.h"

#include <algorithm>
#include <cmath>

#include "paint/clip_stack.h"

namespace ulra {

namespace {

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6; }

uint32_t mul(uint32_t a, uint32_t b) { return a * b; }

int32_t finish(uint32_t x) {
  int32_t s = static_cast<int32_t>(x);
  s ^= s >> 15;
  uint32_t y = mul(static_cast<uint32_t>(s), 668265261u);
  int32_t t = static_cast<int32_t>(y);
  int32_t h = t ^ (t >> 13);
  return h == 0 ? 1 : h;
}

}  // namespace

double BoxCorners::corner_radius(int32_t corner) const {
  if (corners && corner >= 0 && corner < 4) return (*corners)[corner];
  return radius;
}

void BoxCorners::set_corner_radii(const Corners4& radii) {
  double hi = *std::max_element(radii.begin(), radii.end());
  double lo = *std::min_element(radii.begin(), radii.end());
  radius = hi;
  if (hi - lo >= 1e-6)
    corners = radii;
  else
    corners.reset();
}

int32_t hash_mix(int32_t x) {
  uint32_t v = mul(static_cast<uint32_t>(x) + 1u, 1540483477u) ^ 0x6974656du;
  return finish(v);
}

int32_t hash_combine(int32_t a, int32_t b) {
  uint32_t v = static_cast<uint32_t>(a) ^ mul(static_cast<uint32_t>(b), 1540483477u);
  return finish(v);
}

bool is_resize_cursor(int32_t flags) {
  if (flags < 64) return false;
  int32_t cursor = (flags >> 6) - 1;
  return cursor == 3 || cursor == 4 || cursor == 9 || cursor == 10;
}

bool instances_near(int32_t a, int32_t b, const double* n, double margin) {
  const double* p = n + static_cast<size_t>(a) * 60;
  const double* q = n + static_cast<size_t>(b) * 60;
  return p[0] - margin < q[0] + q[2] + margin && p[0] + p[2] + margin > q[0] - margin &&
         p[1] - margin < q[1] + q[3] + margin && p[1] + p[3] + margin > q[1] - margin;
}

ClipEntry clip_entry_intersect(int32_t position, const ClipEntry& e) {
  const auto& stack = clip_stack().numbers;
  if (position < 0 || static_cast<size_t>(position) + 24 > stack.size()) return e;
  ClipEntry cur;
  std::copy_n(stack.begin() + position, 24, cur.begin());
  bool contains = e[0] <= cur[0] && e[1] <= cur[1] && e[2] >= cur[2] && e[3] >= cur[3];
  bool rounded = false;
  for (int i = 0; i < 4; ++i) rounded |= e[4 + i] > 0 || e[16 + i] > 0;
  if (contains && !rounded) return cur;
  ClipEntry out = e;
  out[0] = std::max(e[0], cur[0]);
  out[1] = std::max(e[1], cur[1]);
  out[2] = std::min(e[2], cur[2]);
  out[3] = std::min(e[3], cur[3]);
  const double xs[4] = {out[0], out[2], out[2], out[0]};
  const double ys[4] = {out[1], out[1], out[3], out[3]};
  const double ex[4] = {e[0], e[2], e[2], e[0]};
  const double ey[4] = {e[1], e[1], e[3], e[3]};
  for (int i = 0; i < 4; ++i) {
    InheritedCorner inherited = inherited_corner(position, i, xs[i], ys[i]);
    bool own =
        near(xs[i], ex[i]) && near(ys[i], ey[i]) && e[4 + i] > 0 && e[4 + i] >= inherited.radius;
    if (!own) {
      out[4 + i] = inherited.radius;
      out[8 + i] = inherited.smoothing;
    }
  }
  Corners4 radii{out[4], out[5], out[6], out[7]}, smoothing{out[8], out[9], out[10], out[11]};
  auto reach = [&](const double* group) {
    return corner_reach_in_array(group, 0, out[0], out[1], out[2], out[3], radii, smoothing);
  };
  bool own_rounded = e[16] > 0 || e[17] > 0 || e[18] > 0 || e[19] > 0;
  double own_reach = own_rounded ? reach(e.data() + 12) : -1e9;
  bool carries = clip_keeps_outer_at(position);
  double threshold = std::max(own_reach, 0.01);
  const double* best = nullptr;
  double best_reach = threshold;
  double a_reach = reach(cur.data());
  if (a_reach > best_reach) {
    best = cur.data();
    best_reach = a_reach;
  }
  if (carries) {
    double b_reach = reach(cur.data() + 12);
    if (b_reach > best_reach) best = cur.data() + 12;
  }
  if (best) {
    std::copy_n(best, 12, out.begin() + 12);
  } else if (own_reach > 0.01) {
    // keeps its own clip B
  } else if (carries) {
    std::copy_n(cur.begin() + 12, 12, out.begin() + 12);
  } else {
    std::fill(out.begin() + 12, out.end(), 0.0);
  }
  return out;
}

ClipRects current_clip_rects() {
  const auto& n = clip_stack().numbers;
  ClipRects r;
  if (n.size() < 24) return r;
  const double* top = n.data() + n.size() - 24;
  std::copy_n(top, 4, r.rect.begin());
  std::copy_n(top + 4, 4, r.radii.begin());
  return r;
}

}  // namespace ulra
