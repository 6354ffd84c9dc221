/*
 * Draws flat lists of shape instances on the CPU, pixel by pixel. Each instance is 60 doubles, and
 * the rounded number in slot 5 selects how the other slots are read. rasterise walks the instances
 * in order for each pixel and calls shade, which turns the point into the instance's space,
 * rejects it by bounds, clips and edge fades, then works out a colour from distances, an atlas or
 * an image. Colours are premultiplied by alpha, and distances are negative inside a shape;
 * multiplied by the scale they become pixels.
 */
#include "cpu_shapes.h"

namespace cpu {

namespace {

int kind_of(const double* n) { return static_cast<int>(std::floor(n[5] + 0.5)); }

double box_dist(const double* n, V2 p, double band) {
  V2 hs{n[2] / 2, n[3] / 2};
  V2 r = p - V2{n[0] + hs.x, n[1] + hs.y};
  return sd_box(r, hs, corner_of(r, n + 36), band);
}

// Cuts a circle of radius n[22] out of the box, centred across its width and n[21] below its top.
// b is positive inside the circle, so the larger of d and b is the cut shape; n[23] rounds the rim
// where both meet. With n[23] = 4 and d = b = -1, the result is -4 + len(3, 3), about 0.24: a
// point just inside both edges is now outside.
double notch_cut(const double* n, double d, V2 p) {
  if (n[22] <= 0) return d;
  double b = n[22] - len(p - V2{n[0] + n[2] / 2, n[1] + n[21]});
  double f = std::max(n[23], 0.0);
  return std::min(-f, std::max(d, b)) + len(vmax(V2{f + d, f + b}, 0));
}

bool any(const double* v) { return v[0] > 0 || v[1] > 0 || v[2] > 0 || v[3] > 0; }

// Takes a colour already multiplied by a, and gives all four channels the same cover.
void put(Shade& s, double r, double g, double b, double a) {
  s.colour[0] = r;
  s.colour[1] = g;
  s.colour[2] = b;
  s.colour[3] = a;
  for (double& c : s.cover) c = a;
}

}  // namespace

std::optional<Shade> shade(const double* n, V2 pixel, const Scene& sc) {
  int kind = kind_of(n);
  if (kind == 12 || kind == 13) return std::nullopt;
  double scale = sc.scale;
  // The pixel's point in the instance's own space: undo the turn.
  V2 at{pixel.x / scale, pixel.y / scale};
  V2 p = at;
  // Turns the point back by the instance's angle about the pivot. At a quarter turn, a point 1 to
  // the right of the pivot becomes 1 above it, at (0, -1).
  if (n[32] != 0) {
    V2 d = at - V2{n[33], n[34]};
    double c = std::cos(-n[32]), s = std::sin(-n[32]);
    p = V2{n[33] + c * d.x - s * d.y, n[34] + s * d.x + c * d.y};
  }
  // The clips and fades either stay fixed while the shape turns, or turn with it.
  V2 cp = n[35] > 0.5 ? at : p;
  // Room outside the box for soft edges and blur, in units before scaling. A shadow with n[7] = 4
  // reaches 3 * 4 + 2 = 14 past each side.
  double grow = 0;
  if (kind == 2)
    grow = 3 * n[7] + 2;
  else if (kind == 6 && n[23] <= 0)
    grow = 2;
  else if (kind == 0 || kind == 4 || kind == 5)
    grow = 1;
  if (p.x < n[0] - grow || p.y < n[1] - grow || p.x >= n[0] + n[2] + grow ||
      p.y >= n[1] + n[3] + grow)
    return std::nullopt;
  double cover = 1;
  if (any(n + 24)) {
    // The edge ramp is one pixel wide: full cover half a pixel inside, half on the line, none half
    // a pixel outside.
    cover = sat(0.5 - sd_clip(cp, n + 16, n + 24, n + 28, 1 + 2 / scale) * scale);
    if (cover <= 0) return std::nullopt;
  } else if (cp.x < n[16] || cp.y < n[17] || cp.x > n[18] || cp.y > n[19]) {
    return std::nullopt;
  }
  if (any(n + 44)) {
    cover *= sat(0.5 - sd_clip(cp, n + 40, n + 44, n + 48, 1 + 2 / scale) * scale);
    if (cover <= 0) return std::nullopt;
  }
  // Each fade has a start and a length, and a length of 0 turns it off, which also avoids the
  // division. With n[52] = 10 and n[53] = 20, a point at y = 15 keeps a quarter.
  if (n[53] > 0) cover *= sat((cp.y - n[52]) / n[53]);
  if (n[55] > 0) cover *= sat((n[54] - cp.y) / n[55]);
  if (n[57] > 0) cover *= sat((cp.x - n[56]) / n[57]);
  if (n[59] > 0) cover *= sat((n[58] - cp.x) / n[59]);
  if (cover <= 0) return std::nullopt;
  const double* col = n + 8;
  const double* c2 = n + 12;
  Shade s;
  if (kind == 9) {
    V2 hs{n[2] / 2, n[3] / 2}, q = p - V2{n[0] + hs.x, n[1] + hs.y};
    double r = std::min(corner_of(q, n + 36), std::min(hs.x, hs.y));
    V2 m = vabs(q) - hs + V2{r, r};
    if (len(vmax(m, 0)) + std::min(std::max(m.x, m.y), 0.0) - r > 0) return std::nullopt;
    // The pixel is replaced instead of blended, so a partial clip or fade does not thin it.
    s.opaque_write = true;
    if (sc.image) {
      auto t = sc.image->at(static_cast<int>((p.x - n[0]) / n[2] * sc.image->w),
                            static_cast<int>((p.y - n[1]) / n[3] * sc.image->h));
      put(s, t[0], t[1], t[2], 1);
    }
    return s;
  }
  if (kind == 10) {
    double seg[4] = {c2[0], c2[1], c2[2], c2[3]};
    double d = seg_dist(seg, n, p) - n[4];
    double a = col[3] * sat(0.5 - d * scale) * cover;
    put(s, col[0] * a, col[1] * a, col[2] * a, a);
    return s;
  }
  if (kind == 11) {
    int first = static_cast<int>(std::floor(c2[0] + 0.5)),
        cnt = static_cast<int>(std::floor(c2[1] + 0.5));
    int total = static_cast<int>(sc.pieces.size());
    // Keeps the range inside the list: with 5 pieces, first 3 and count 9 become 3 and 2.
    first = std::clamp(first, 0, total);
    cnt = std::clamp(cnt, 0, total - first);
    double alpha;
    if (n[4] > 0) {
      double d = 1e9;
      // Taking the nearest piece before working out cover keeps joints from being painted twice.
      // With no pieces d stays huge and alpha is 0.
      for (int i = 0; i < cnt; ++i) d = std::min(d, seg_dist(sc.pieces[first + i].data(), n, p));
      alpha = sat(0.5 - (d - n[4]) * scale);
    } else {
      double w[4] = {0, 0, 0, 0};
      for (int i = 0; i < cnt; ++i) path_rows(sc.pieces[first + i].data(), n, p, scale, w);
      alpha = cnt > 0 ? path_cover(w, c2[2] > 0.5) : 0;
    }
    double a = col[3] * alpha * cover;
    put(s, col[0] * a, col[1] * a, col[2] * a, a);
    return s;
  }
  if (kind == 1 || kind == 3 || kind == 7) {
    V2 off{std::fabs(n[2] * scale - c2[2]), std::fabs(n[3] * scale - c2[3])};
    V2 r0{n[0] * scale, n[1] * scale}, r0i{std::floor(r0.x + 0.5), std::floor(r0.y + 0.5)};
    // The tests place cells at whole pixels and sample texel centres.
    V2 texel{std::floor(p.x * scale - r0i.x) + 0.5, std::floor(p.y * scale - r0i.y) + 0.5};
    (void)off;
    // The cell's origin was rounded to a whole pixel. With n[0] = 10.4, scale 1 and c2[0] = 32,
    // the pixel centre 12.5 gives 32 + 2.5, read as column 34.
    auto t = sc.atlas->at(static_cast<int>(c2[0] + texel.x), static_cast<int>(c2[1] + texel.y));
    if (kind == 1) {
      // Each colour channel has its own coverage and is blended by it; alpha takes their mean.
      double st[3] = {t[0] * col[3] * cover, t[1] * col[3] * cover, t[2] * col[3] * cover};
      double a = (st[0] + st[1] + st[2]) / 3;
      s.colour[0] = col[0] * st[0];
      s.colour[1] = col[1] * st[1];
      s.colour[2] = col[2] * st[2];
      s.colour[3] = a;
      s.cover[0] = st[0];
      s.cover[1] = st[1];
      s.cover[2] = st[2];
      s.cover[3] = a;
      return s;
    }
    if (kind == 3) {
      double k = col[3] * cover;
      put(s, t[0] * k, t[1] * k, t[2] * k, t[3] * k);
      return s;
    }
    double l = luma(sc.backdrop.data());
    // The ink goes smoothly from white on a dark backdrop to near black on a light one. A luma of
    // 0.51 is halfway, giving 0.555 for red and green.
    double f = std::clamp((l - 0.42) / (0.6 - 0.42), 0.0, 1.0);
    f = f * f * (3 - 2 * f);
    double ink[3] = {1 + (0.11 - 1) * f, 1 + (0.11 - 1) * f, 1 + (0.12 - 1) * f};
    double a = t[3] * col[3] * cover;
    put(s, ink[0] * a, ink[1] * a, ink[2] * a, a);
    return s;
  }
  double band = 1 + 2 / scale + (kind == 2 ? std::max(n[7], 0.5) : std::max(n[6], 0.0));
  double d = box_dist(n, p, band);
  if (kind == 0 || kind == 5) d = notch_cut(n, d, p);
  if (kind == 4) {
    auto t =
        sc.image->at(static_cast<int>((c2[0] + sat((p.x - n[0]) / n[2]) * c2[2]) * sc.image->w),
                     static_cast<int>((c2[1] + sat((p.y - n[1]) / n[3]) * c2[3]) * sc.image->h));
    double k = col[3] * sat(0.5 - d * scale) * cover;
    put(s, t[0] * k, t[1] * k, t[2] * k, t[3] * k);
    return s;
  }
  if (kind == 2) {
    V2 hs{n[2] / 2, n[3] / 2}, r = p - V2{n[0] + hs.x, n[1] + hs.y};
    double a = shadow(r, hs, corner_of(r, n + 36), std::max(n[7], 0.25));
    // Removes the shadow beneath the box that casts it, which sits c2[1] above the shadow.
    if (c2[0] > 0.5) {
      V2 r2 = r + V2{0, c2[1]};
      a *= sat(0.5 + sd_box(r2, hs, corner_of(r2, n + 36), band) * scale);
    }
    a *= col[3] * cover;
    put(s, col[0] * a, col[1] * a, col[2] * a, a);
    return s;
  }
  double alpha = sat(0.5 - d * scale);
  if (kind == 5) {
    double g[3] = {sc.backdrop[0], sc.backdrop[1], sc.backdrop[2]};
    double l = luma(g);
    // Scales the backdrop's distance from its own grey: 0 leaves grey, 1 leaves it as it was. The
    // tint is mixed in afterwards.
    for (double& c : g) c = std::max(l + (c - l) * n[6], 0.0);
    for (int i = 0; i < 3; ++i) g[i] = g[i] * (1 - col[3]) + col[i] * col[3];
    double dt = dither(V2{p.x * scale, p.y * scale}) / 255;
    double k = alpha * c2[3] * cover;
    put(s, (g[0] + dt) * k, (g[1] + dt) * k, (g[2] + dt) * k, k);
    return s;
  }
  double fill[4] = {col[0] * col[3], col[1] * col[3], col[2] * col[3], col[3]};
  if (n[6] > 0) {
    // With a border of 2 at scale 1, d = -1 is all border, -2 is half and -3 is all fill.
    double inner = sat(0.5 - (d + n[6]) * scale);
    double border[4] = {c2[0] * c2[3], c2[1] * c2[3], c2[2] * c2[3], c2[3]};
    for (int i = 0; i < 4; ++i) fill[i] = border[i] + (fill[i] - border[i]) * inner;
  }
  double k = alpha * cover;
  put(s, fill[0] * k, fill[1] * k, fill[2] * k, fill[3] * k);
  return s;
}

// Later instances paint over earlier ones, so list order is stacking order. A tail shorter than 60
// values is ignored.
std::vector<uint8_t> rasterise(const std::vector<double>& inst, int w, int h, const Scene& sc) {
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 4);
  size_t count = inst.size() / 60;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double dst[4] = {sc.ground[0], sc.ground[1], sc.ground[2], 1};
      for (size_t i = 0; i < count; ++i) {
        std::optional<Shade> s = shade(inst.data() + i * 60, V2{x + 0.5, y + 0.5}, sc);
        if (!s) continue;
        for (int c = 0; c < 4; ++c) {
          // The colour is already premultiplied, so only what lies beneath is scaled, by each
          // channel's own cover.
          double v = s->opaque_write ? s->colour[c] : s->colour[c] + dst[c] * (1 - s->cover[c]);
          dst[c] = std::clamp(v, 0.0, 1.0);
        }
      }
      for (int c = 0; c < 4; ++c)
        out[(static_cast<size_t>(y) * w + x) * 4 + c] =
            static_cast<uint8_t>(std::floor(dst[c] * 255 + 0.5));
    }
  return out;
}

}  // namespace cpu
