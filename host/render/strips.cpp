// Large boxes as scissor strips: the inner part of a filled box with the flat program, and the
// hidden middle of shadows and outlines left out. The picture is the same as one quad's.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

bool strips_off() {
  // The variable is read once, on the first call, and the answer is kept, so a later change to the
  // environment has no effect. Only the first character counts: "0" and "01" both switch splitting
  // off.
  static const bool off = [] {
    const char* v = std::getenv("ULRA_STRIPS");
    return v && v[0] == '0';
  }();
  return off;
}

// The kind is stored as a float, so it is rounded to the nearest integer: 1.9 gives 2.
int kind_of(const float* n) { return static_cast<int>(std::floor(n[5] + 0.5f)); }

// Positions and radii are unscaled. The radii order also holds for reach and hR, so indices 0 and
// 3 bound the left side and 1 and 2 the right.
struct Box {
  double x, y, w, h;
  double radii[4];  // tl, tr, br, bl
};

struct Writer {
  Strip* out;
  int32_t n = 0;
  void add(int32_t l, int32_t t, int32_t r, int32_t b, bool flat) {
    // Empty or inverted rectangles are dropped, so callers can pass collapsed pieces without
    // testing them.
    if (r <= l || b <= t || n >= 64) return;
    out[n++] = Strip{l, t, r, b, flat};
  }
};

// The narrowing of a hole's side at row `d` inside its corner of reach `R`.
double corner_inset(double R, double d) {
  // The hole's edges are already pulled in by 2 pixels, so the radius shrinks by 2 to keep the arc
  // concentric. With R = 12 and d = 2, Rp is 10, k is 8 and the inset is 10 - 6 = 4. A negative d
  // gives the full Rp.
  double Rp = std::max(R - 2, 0.0);
  if (d >= Rp) return 0;
  double k = Rp - d;
  return Rp - std::sqrt(std::max(Rp * Rp - k * k, 0.0));
}

}  // namespace

// Returns -1 when the box should not be split, 0 when nothing of it is visible, otherwise the
// number of strips written to out. After -1 the contents of out are not to be used, since the
// filled path writes there before its final test.
int32_t split_strips(const float* all, int32_t index, int32_t count, double scale,
                     PixelRect scissor, Strip* out) {
  if (strips_off() || index < 0 || index >= count || !(scale > 0)) return -1;
  const float* n = all + static_cast<size_t>(index) * kInstanceFloats;
  int kind = kind_of(n);
  if (kind != 0 && kind != 2) return -1;
  if (n[32] != 0 || n[20] != 0) return -1;
  double x = n[0], y = n[1], w = n[2], h = n[3];
  if (!(w > 0) || !(h > 0)) return -1;
  double blur = n[7];
  double g = kind == 2 ? 3 * blur + 2 : 1;
  // Rounding goes outward on all four sides, so partly covered pixels stay inside the outer
  // rectangle.
  int32_t ol = static_cast<int32_t>(std::floor((x - g) * scale));
  int32_t ot = static_cast<int32_t>(std::floor((y - g) * scale));
  int32_t orr = static_cast<int32_t>(std::ceil((x + w + g) * scale));
  int32_t ob = static_cast<int32_t>(std::ceil((y + h + g) * scale));
  if (n[35] < 0.5) {
    // The bounds of 1e9 keep a huge or infinite clip edge within what an int32_t can hold.
    ol = std::max(ol, static_cast<int32_t>(std::floor(std::max(n[16] * scale, -1e9))));
    ot = std::max(ot, static_cast<int32_t>(std::floor(std::max(n[17] * scale, -1e9))));
    orr = std::min(orr, static_cast<int32_t>(std::ceil(std::min(n[18] * scale, 1e9))));
    ob = std::min(ob, static_cast<int32_t>(std::ceil(std::min(n[19] * scale, 1e9))));
  }
  ol = std::max(ol, scissor.left);
  ot = std::max(ot, scissor.top);
  orr = std::min(orr, scissor.right);
  ob = std::min(ob, scissor.bottom);
  if (orr <= ol || ob <= ot) return 0;

  double e = std::min(w, h) / 2;
  double reach[4];
  for (int i = 0; i < 4; ++i) {
    double r = std::min<double>(n[36 + i], e);
    // Rejects a corner whose reach of 1.25 r would pass half the short side. With e = 50, r = 40
    // is accepted and r = 41 is not.
    if (r > 0 && r / 4 > e - r) return -1;
    reach[i] = r > 0 ? std::min(1.25 * r, e) * scale : 0;
  }
  bool clip_round = n[24] > 0 || n[25] > 0 || n[26] > 0 || n[27] > 0;
  bool outer_round = n[44] > 0 || n[45] > 0 || n[46] > 0 || n[47] > 0;
  bool fades = n[53] > 0 || n[55] > 0 || n[57] > 0 || n[59] > 0;
  Writer wr{out};

  // Path A: a filled box.
  if (kind == 0 && n[11] > 0 && n[6] <= 0 && n[22] <= 0 && !clip_round && !outer_round && !fades &&
      n[35] <= 0.5) {
    auto ceil_i = [](double v) { return static_cast<int32_t>(std::ceil(v)); };
    auto floor_i = [](double v) { return static_cast<int32_t>(std::floor(v)); };
    // A, B, C and D bound the flat area: at least 2 pixels inside the box and 1 inside the clip,
    // rounded inward. At scale 1.5, x = 10 gives 15 + 2 = 17.
    int32_t A =
        std::max({scissor.left, ceil_i(std::max(n[16] * scale, -1e9)) + 1, ceil_i(x * scale + 2)});
    int32_t B =
        std::max({scissor.top, ceil_i(std::max(n[17] * scale, -1e9)) + 1, ceil_i(y * scale + 2)});
    int32_t C = std::min(
        {floor_i(std::min(n[18] * scale, 1e9)) - 1, scissor.right, floor_i((x + w) * scale - 2)});
    int32_t D = std::min(
        {floor_i(std::min(n[19] * scale, 1e9)) - 1, scissor.bottom, floor_i((y + h) * scale - 2)});
    if (!(A >= ol && B >= ot && C <= orr && D <= ob && A < C && B < D)) return -1;
    int32_t G = ceil_i(std::max(reach[0], reach[3]) + x * scale);
    int32_t J = floor_i((x + w) * scale - std::max(reach[1], reach[2]));
    int32_t K = ceil_i(std::max(reach[0], reach[1]) + y * scale);
    int32_t L = floor_i((y + h) * scale - std::max(reach[3], reach[2]));
    int32_t N = std::max(G, A), M = std::min(C, J), P = std::max(K, B), O = std::min(D, L);
    // When left and right corners overlap there is no clear column, so N and M collapse to one
    // position. The flat strips above and below become empty and are dropped, while the outer
    // strips still meet there.
    if (M < N) {
      int32_t Q = std::clamp((N + M) / 2, A, C);
      N = M = Q;
    }
    if (O < P) {
      int32_t Q = std::clamp((P + O) / 2, B, D);
      P = O = Q;
    }
    // The flat strips form a cross: N to M is clear of the corners sideways, P to O up and down.
    // The eight that follow tile the rest without overlap, so no pixel is drawn twice.
    wr.add(N, B, M, P, true);
    wr.add(A, P, C, O, true);
    wr.add(N, O, M, D, true);
    // The area is summed before the other strips are added, so it counts flat pixels only.
    int64_t flat_area = 0;
    for (int32_t i = 0; i < wr.n; ++i)
      flat_area += int64_t(out[i].right - out[i].left) * (out[i].bottom - out[i].top);
    wr.add(ol, ot, orr, B, false);
    wr.add(ol, B, N, P, false);
    wr.add(M, B, orr, P, false);
    wr.add(ol, P, A, O, false);
    wr.add(C, P, orr, O, false);
    wr.add(ol, O, N, D, false);
    wr.add(M, O, orr, D, false);
    wr.add(ol, D, orr, ob, false);
    // The flat area must average 16384 pixels over all strips; with all 11 present that is 180224.
    if (flat_area < int64_t(16384) * wr.n) return -1;
    return wr.n;
  }

  // Path B: a hollow middle.
  Box hole{};
  double inset = 0;
  if (kind == 2 && n[12] > 0.5) {
    hole = Box{x, y - n[13], w, h, {n[36], n[37], n[38], n[39]}};
  } else if (kind == 2) {
    // Here the hole comes from the next instance, so the two must stay adjacent and in this order.
    if (index + 1 >= count) return -1;
    const float* m = n + kInstanceFloats;
    if (kind_of(m) != 0 || m[20] != 0 || m[11] != 1 || m[22] > 0) return -1;
    if (m[6] > 0 && m[15] != 1) return -1;
    // Slots 16 to 59 must match between both instances, except 20 to 23 and the radii, which may
    // differ because the hole takes its radii from m.
    for (int i = 16; i < 60; ++i) {
      if ((i >= 20 && i <= 23) || (i >= 36 && i <= 39)) continue;
      if (m[i] != n[i]) return -1;
    }
    if (m[24] > 0 || m[25] > 0 || m[26] > 0 || m[27] > 0 || m[44] > 0 || m[45] > 0 || m[46] > 0 ||
        m[47] > 0 || m[53] > 0 || m[55] > 0 || m[57] > 0 || m[59] > 0)
      return -1;
    hole = Box{m[0], m[1], m[2], m[3], {m[36], m[37], m[38], m[39]}};
  } else if (kind == 0 && n[11] == 0 && n[6] > 0) {
    hole = Box{x, y, w, h, {n[36], n[37], n[38], n[39]}};
    inset = n[6];
  } else {
    return -1;
  }
  double he = std::min(hole.w, hole.h) / 2;
  // Borders that meet in the middle leave no hole.
  if (inset >= he) return -1;
  double hl = (hole.x + inset) * scale, ht = (hole.y + inset) * scale;
  double hr = (hole.x + hole.w - inset) * scale, hb = (hole.y + hole.h - inset) * scale;
  if (!(hr > hl) || !(hb > ht)) return -1;
  double hR[4];
  for (int i = 0; i < 4; ++i) {
    double r = std::min<double>(hole.radii[i], he);
    double Rr = r > 0 ? std::min(1.25 * r, he) * scale : 0;
    // The border eats into the corner reach: a reach of 25 pixels with a 5 pixel border leaves 20.
    hR[i] = std::max(Rr - inset * scale, 0.0);
  }
  int64_t outer_area = int64_t(orr - ol) * (ob - ot);
  if (outer_area <= 4096) return -1;
  int32_t il = std::max(static_cast<int32_t>(std::ceil(hl + 2)), ol);
  int32_t ir = std::min(static_cast<int32_t>(std::floor(hr - 2)), orr);
  int32_t t = std::max(static_cast<int32_t>(std::ceil(ht + 2)), ot);
  int32_t u = std::min(static_cast<int32_t>(std::floor(hb - 2)), ob);
  if (ir <= il || u <= t || int64_t(ir - il) * (u - t) <= 8192) return -1;
  int32_t top_h = static_cast<int32_t>(std::ceil(std::max(hR[0], hR[1])));
  int32_t bot_h = static_cast<int32_t>(std::ceil(std::max(hR[3], hR[2])));
  int32_t top_end = t + top_h, bot_start = u - bot_h;
  // If the corner zones overlap they meet halfway: 70 and 50 both become 60, and the straight
  // middle band vanishes.
  if (top_end > bot_start) top_end = bot_start = (top_end + bot_start) / 2;
  top_end = std::clamp(top_end, ot, ob);
  bot_start = std::clamp(bot_start, ot, ob);
  int32_t H1 = top_end - t, H2 = u - bot_start;
  int32_t H = std::max(H1, H2);

  // The hole's extent at a row, in pixels.
  auto extent_at = [&](double row, double& left, double& right) {
    left = hl + 2;
    right = hr - 2;
    double dt = row - (ht + 2), db = (hb - 2) - row;
    left += std::max(corner_inset(hR[0], dt), corner_inset(hR[3], db));
    right -= std::max(corner_inset(hR[1], dt), corner_inset(hR[2], db));
  };
  Strip best[64];
  int32_t best_n = -1;
  // The starting cost is that of one undivided quad, so a split is kept only if it is cheaper.
  int64_t best_cost = outer_area + 4096, last_cost = -1;
  for (int N = 1; N <= 32; N *= 2) {
    // Slices thinner than 8 rows are not tried: H = 40 allows N up to 4, as 40 / 8 is 5.
    if (N > 1 && H / N < 8) break;
    Strip trial[64];
    Writer tw{trial};
    int64_t cost = 0;
    auto band = [&](int32_t a, int32_t b, bool in_hole) {
      if (b <= a) return;
      if (in_hole) {
        double l1, r1, l2, r2;
        // Testing the two end rows is enough, because the inset only shrinks away from the top
        // corners and only grows towards the bottom ones, so its largest value is at an end.
        extent_at(a, l1, r1);
        extent_at(b, l2, r2);
        int32_t L = std::max(static_cast<int32_t>(std::ceil(std::max(l1, l2))), ol);
        int32_t Rr = std::min(static_cast<int32_t>(std::floor(std::min(r1, r2))), orr);
        if (Rr > L) {
          tw.add(ol, a, L, b, false);
          tw.add(Rr, a, orr, b, false);
          return;
        }
      }
      tw.add(ol, a, orr, b, false);
    };
    band(ot, t, false);
    // Multiplying before dividing makes each slice start where the last ended: 10 rows in 4 slices
    // cut at 0, 2, 5, 7 and 10.
    for (int i = 1; i <= N; ++i) band(t + H1 * (i - 1) / N, t + H1 * i / N, true);
    band(top_end, bot_start, true);
    for (int i = 1; i <= N; ++i) band(bot_start + H2 * (i - 1) / N, bot_start + H2 * i / N, true);
    band(u, ob, false);
    for (int32_t i = 0; i < tw.n; ++i)
      cost += int64_t(trial[i].right - trial[i].left) * (trial[i].bottom - trial[i].top) + 4096;
    // More slices follow the curve closer but add strips, so the search ends once doubling stops
    // paying.
    if (last_cost >= 0 && cost >= last_cost) break;
    last_cost = cost;
    if (cost < best_cost) {
      best_cost = cost;
      best_n = tw.n;
      std::copy(trial, trial + tw.n, best);
    }
  }
  if (best_n < 0) return -1;
  std::copy(best, best + best_n, out);
  return best_n;
}

}  // namespace ulra::os::render
