// The renderer's shader texts: the shape library shared by the main and corner texts, the main
// program (vmain, fmain, fflat) and the backdrop programs (vpost, fpost, fedge). GLSL 3.30.
#include "host/render/shader_texts.h"

namespace ulra::os::render {

namespace {

// Distances here are negative inside a shape. Radii come in the order top left, top right, bottom
// right, bottom left, with y running down. ul_smoothness turns the room beside a corner into 0 to
// 1, and the corner then reaches r * (1 + 0.25 * s): with r 10 and room 12, s is 0.8 and the reach
// 12, exactly the room. Farther than band from the edge the plain circular distance is returned,
// so band must cover every distance a caller relies on; 1e9 turns that shortcut off. UL_CONTAINED
// calls functions of UL_CORNERS, so it needs both defined.
constexpr const char* kLibrary = R"GLSL(
#ifndef UL_CONTAINED_LOOP
#define UL_CONTAINED_LOOP
#endif
#ifndef UL_CORNER_SCALARS
float ul_corner_of(vec2 p, vec4 r) {
  if (p.x < 0.0) return p.y < 0.0 ? r.x : r.w;
  return p.y < 0.0 ? r.y : r.z;
}
#ifdef UL_CORNERS
float ul_smoothness(float r, float room) {
  if (r <= 0.0) return 0.0;
  return clamp((room - r) / (0.25 * r), 0.0, 1.0);
}
float ul_capsule_room(float ha, float rr) { return min((ha - rr) / (0.4 * rr), 1.0); }
float ul_capsule_ease(float u, float k) {
  float u0 = 1.0 - 0.675 * k, u1 = 1.0 + 0.4 * k;
  if (k <= 0.0 || u <= u0 || u >= u1) return 0.0;
  float h = u1 - u0, t = (u - u0) / h, s = sqrt(u0 * (2.0 - u0)), v = 1.0 - u0;
  float c0 = 1.0 - s, c1 = -(v / s) * h, c2 = h * h / (s * s * s);
  float c3 = -3.0 * v * h * h * h / (s * s * s * s * s);
  float t2 = t * t, t3 = t2 * t, t4 = t2 * t2;
  float w0 = 1.0 - t4 * (35.0 - 84.0 * t + 70.0 * t2 - 20.0 * t3);
  float w1 = t - t4 * (20.0 - 45.0 * t + 36.0 * t2 - 10.0 * t3);
  float w2 = (t2 - t4 * (10.0 - 20.0 * t + 15.0 * t2 - 4.0 * t3)) / 2.0;
  float w3 = (t3 - t4 * (4.0 - 6.0 * t + 4.0 * t2 - t3)) / 6.0;
  float omt = 1.0 - t, omt4 = omt * omt * omt * omt;
  float eased = c0 * w0 + c1 * w1 + c2 * w2 + c3 * w3 + pow(k, 2.5) * t4 * omt4;
  return eased - (u < 1.0 ? 1.0 - sqrt(u * (2.0 - u)) : 0.0);
}
float ul_poly8(float t, float a0, float a1, float a2, float a3, float a4, float a5, float a6,
               float a7, float a8) {
  return a0 + t * (a1 + t * (a2 + t * (a3 + t * (a4 + t * (a5 + t * (a6 + t * (a7 + t * a8)))))));
}
float ul_corner_shape(vec2 p, vec2 hs, float r, float s, float band) {
  float R = min(r * (1.0 + 0.25 * s), min(hs.x, hs.y));
  vec2 q = abs(p) - hs + R;
  vec2 m = max(q, 0.0);
  float l = length(m);
  if (s <= 0.0 || min(m.x, m.y) <= 0.0 || l <= R - band || l >= 1.107 * R + band)
    return l + min(max(q.x, q.y), 0.0) - R;
  float hi = max(m.x, m.y), t = min(m.x, m.y) / hi;
  if (s >= 1.0) {
    float A = ul_poly8(t, 1.0000098, -0.00106380035, 0.0390446602, 1.21491043, -1.49650831,
                       1.90947795, -2.77580972, 2.11536546, -0.591224537);
    float B = ul_poly8(t, 1.00001404, -0.00136262193, 0.039570688, 0.648050719, -0.725922772,
                       0.327888394, -0.914717465, 1.13728689, -0.403984265);
    return hi * A - R * B;
  }
  float n = 2.0 + 0.8284271247461903 * s;
  float a = pow(t, n - 1.0), b = a * t, u = pow(1.0 + b, 1.0 / n);
  return (hi * u - R) * (1.0 + b) / (u * sqrt(1.0 + a * a));
}
float ul_capsule_tail(float along, float across, float ha, float hc, float rr) {
  float k = ul_capsule_room(ha, rr);
  float tight = 1.0 - ul_smoothness(rr, hc);
  if (k <= 0.0 || tight <= 0.0) return 0.0;
  float e = ul_capsule_ease((ha - along) / rr, k);
  if (e == 0.0) return 0.0;
  float qa = along - ha + rr, qc = across - hc + rr;
  float ma = max(qa, 0.0), mc = max(qc, 0.0), l = sqrt(ma * ma + mc * mc);
  float n = l > 0.0 ? mc / l : (qc >= qa ? 1.0 : 0.0);
  return tight * e * rr * n;
}
float ul_sd_corner(vec2 p, vec2 hs, float r, float s, float band) {
  float rr = min(r * (1.0 + 0.25 * s), min(hs.x, hs.y));
  float d = ul_corner_shape(p, hs, r, s, band);
  if (s >= 1.0 || rr <= 0.0) return d;
  vec2 a = abs(p);
  return d + (1.0 - s) * (ul_capsule_tail(a.x, a.y, hs.x, hs.y, rr) +
                          ul_capsule_tail(a.y, a.x, hs.y, hs.x, rr));
}
float ul_sd_box(vec2 p, vec2 hs, float r, float band) {
  float room = min(hs.x, hs.y);
  float rr = min(r, room);
  return ul_sd_corner(p, hs, rr, ul_smoothness(rr, room), band);
}
float sd_rr(vec2 p, vec4 rect, vec4 radii) {
  vec2 hs = rect.zw * 0.5, q = p - (rect.xy + hs);
  return ul_sd_box(q, hs, ul_corner_of(q, radii), 1e9);
}
float ul_clip_corner(vec2 p, vec2 k, vec2 inward, vec2 hs, float r, float s, float band) {
  float R = r * (1.0 + 0.25 * s);
  vec2 hv = max(hs, vec2(R, R));
  return ul_sd_corner(max(hv - (p - k) * inward, 0.0), hv, r, s, band);
}
#endif
float ul_max4(vec4 v) { return max(max(v.x, v.y), max(v.z, v.w)); }
#ifdef UL_CONTAINED
float ul_contained_rect_dist(vec2 p, vec4 c) {
  vec2 hs = max((c.zw - c.xy) / 2.0, 0.0);
  vec2 q = abs(p - (c.xy + hs)) - hs;
  return length(max(q, 0.0)) + min(max(q.x, q.y), 0.0);
}
float ul_contained_clip_dist(vec2 p, vec4 c, vec4 r, vec4 s) {
  vec2 hs = max((c.zw - c.xy) / 2.0, 0.0);
  float d = ul_contained_rect_dist(p, c);
  vec2 ks[4] = vec2[4](c.xy, c.zy, c.zw, c.xw);
  vec2 ins[4] = vec2[4](vec2(1.0, 1.0), vec2(-1.0, 1.0), vec2(-1.0, -1.0), vec2(1.0, -1.0));
  UL_CONTAINED_LOOP for (int i = 0; i < 4; ++i) {
    float ri = r[i];
    if (ri > 0.0) d = max(d, ul_clip_corner(p, ks[i], ins[i], hs, ri, s[i], 1e9));
  }
  return d;
}
float ul_contained_dist(vec2 p, vec4 box, vec4 radii, vec4 clip, vec4 cr, vec4 cs, vec4 outer,
                        vec4 orr, vec4 os) {
  vec2 hs = (box.zw - box.xy) * 0.5, q = p - (box.xy + hs);
  float d = max(ul_sd_box(q, hs, ul_corner_of(q, radii), 1e9), ul_contained_clip_dist(p, clip, cr, cs));
  if (ul_max4(orr) > 0.0) d = max(d, ul_contained_clip_dist(p, outer, orr, os));
  return d;
}
bool ul_contained_corner(vec2 p, vec4 c, vec4 r, float pad) {
  vec4 R = 2.5 * r + pad;
  if (r.x > 0.0 && p.x < c.x + R.x && p.y < c.y + R.x) return true;
  if (r.y > 0.0 && p.x > c.z - R.y && p.y < c.y + R.y) return true;
  if (r.z > 0.0 && p.x > c.z - R.z && p.y > c.w - R.z) return true;
  if (r.w > 0.0 && p.x < c.x + R.w && p.y > c.w - R.w) return true;
  return false;
}
vec2 ul_contained_point(vec2 p, vec4 box, vec4 radii, vec4 clip, vec4 cr, vec4 cs, vec4 outer,
                        vec4 orr, vec4 os, float pixel) {
  float pad = 1.5 * pixel;
  bool rounded_outer = ul_max4(orr) > 0.0;
  if (!ul_contained_corner(p, box, radii, pad) && !ul_contained_corner(p, clip, cr, pad) &&
      !(rounded_outer && ul_contained_corner(p, outer, orr, pad)))
    return p;
  vec2 lo = max(box.xy, clip.xy), hi = min(box.zw, clip.zw);
  if (rounded_outer) {
    lo = max(lo, outer.xy);
    hi = min(hi, outer.zw);
  }
  vec2 inside = (lo + hi) * 0.5, outside = p;
  float best = 0.0, inset = 0.0;
  UL_CONTAINED_LOOP for (int i = 0; i <= 16; ++i) {
    vec2 probe;
    if (i == 0) probe = p;
    else if (i == 1) probe = (lo + hi) * 0.5;
    else if (i == 2) probe = clamp((clip.xy + clip.zw) * 0.5, lo, hi);
    else if (i == 3) probe = clamp((box.xy + box.zw) * 0.5, lo, hi);
    else if (i == 4) probe = rounded_outer ? clamp((outer.xy + outer.zw) * 0.5, lo, hi) : inside;
    else probe = (outside + inside) * 0.5;
    float d = ul_contained_dist(probe, box, radii, clip, cr, cs, outer, orr, os);
    if (i == 0) {
      float plain = max(ul_contained_rect_dist(p, box), ul_contained_rect_dist(p, clip));
      if (rounded_outer) plain = max(plain, ul_contained_rect_dist(p, outer));
      if (d <= -pad || d <= plain + 0.001 * pixel) return p;
    } else if (i <= 4) {
      if (i == 1 || d < best) {
        inside = probe;
        best = d;
      }
      if (i == 4) {
        if (best >= 0.0) return p;
        inset = min(pad, -best / 2.0);
      }
    } else if (d > -inset) {
      outside = probe;
    } else {
      inside = probe;
    }
  }
  return inside;
}
#endif
#ifdef UL_SHADOWS
float ul_erf(float x) {
  float s = sign(x), a = abs(x);
  float t = 1.0 + (0.278393 + (0.230389 + 0.078108 * a * a) * a) * a;
  t = t * t;
  return s - s / (t * t);
}
float ul_shadow_row(float x, float y, float sigma, float r, vec2 hs) {
  float delta = min(hs.y - r - abs(y), 0.0);
  float w = hs.x - r + sqrt(max(0.0, r * r - delta * delta));
  float k = 0.7071067811865476 / sigma;
  return 0.5 * (ul_erf((x + w) * k) - ul_erf((x - w) * k));
}
float ul_shadow(vec2 p, vec2 hs, float r, float sigma) {
  float rr = min(r, min(hs.x, hs.y));
  float lo = clamp(-3.0 * sigma, p.y - hs.y, p.y + hs.y);
  float hi = clamp(3.0 * sigma, p.y - hs.y, p.y + hs.y);
  float step = (hi - lo) / 4.0, sum = 0.0;
  for (int i = 0; i < 4; ++i) {
    float y = lo + step / 2.0 + float(i) * step;
    sum += ul_shadow_row(p.x, p.y - y, sigma, rr, hs) * exp(-y * y / (2.0 * sigma * sigma)) /
           (2.5066282746310002 * sigma) * step;
  }
  return sum;
}
#endif
vec4 ul4(float v) { return vec4(v, v, v, v); }
#ifdef UL_PIECES
vec4 ul_path_rows(vec4 piece, vec4 r, vec2 p, float scale) {
  vec2 a = r.xy + piece.xy * r.zw, b = r.xy + piece.zw * r.zw;
  if (a.y == b.y) return vec4(0.0);
  float dir = b.y > a.y ? 1.0 : -1.0;
  vec4 rows = p.y + vec4(-0.375, -0.125, 0.125, 0.375) / scale;
  vec4 w = vec4(0.0);
  float lo = min(a.y, b.y), hi = max(a.y, b.y);
  for (int i = 0; i < 4; ++i) {
    float row = rows[i];
    if (lo <= row && row < hi) {
      float x = a.x + (b.x - a.x) * (row - a.y) / (b.y - a.y);
      w[i] = dir * clamp((x - p.x) * scale + 0.5, 0.0, 1.0);
    }
  }
  return w;
}
float ul_path_cover(vec4 w, float even_odd) {
  vec4 a = abs(w);
  vec4 c = even_odd > 0.5 ? 1.0 - abs(1.0 - (a - 2.0 * floor(a / 2.0))) : min(a, 1.0);
  return (c.x + c.y + c.z + c.w) / 4.0;
}
float ul_seg_dist(vec4 piece, vec4 r, vec2 p) {
  vec2 a = r.xy + piece.xy * r.zw, b = r.xy + piece.zw * r.zw;
  vec2 ab = b - a;
  float t = clamp(dot(p - a, ab) / max(dot(ab, ab), 1e-8), 0.0, 1.0);
  return length(p - a - ab * t);
}
int ul_seg_slot(int i) {
  int s = i - 6 * (i / 6);
  return s + (s >= 1 ? 1 : 0) + (s >= 4 ? 1 : 0);
}
#endif
#ifdef UL_DITHER
float ul_dither(vec2 px) {
  int x = int(floor(px.x)) & 7;
  int y = (int(floor(px.y)) & 7) ^ x;
  int m = ((y & 1) << 5) | ((x & 1) << 4) | ((y & 2) << 2) | ((x & 2) << 1) | ((y & 4) >> 1) |
          ((x & 4) >> 2);
  return float(m) / 64.0 - 63.0 / 128.0;
}
#endif
#endif
)GLSL";

// UL_HAS(k) tests one bit of UL_KINDS: with ONE_KIND 4 the mask is 16, so UL_HAS(4) holds and
// UL_HAS(5) does not, while the default -1 sets bits 0 to 13. A kind that starts to use a library
// section has to join that section's condition here, or its single-kind program fails to compile
// on an undefined function. The std140 blocks fix the byte offsets a buffer must follow: in U, vp
// 0, scale 8, pad 12; in G, gshape 48, grad 176, gmisc 304. The eight entries of gshape and grad
// are why the group loops stop at 8.
constexpr const char* kMainHead = R"GLSL(#version 330 core
#ifndef ONE_KIND
#define ONE_KIND -1
#endif
#ifndef PLAIN_CLIPS
#define PLAIN_CLIPS 0
#endif
// A single-kind program's text holds only what its kind draws with, so it compiles quickly.
#if ONE_KIND >= 0
#define UL_KINDS (1 << ONE_KIND)
#else
#define UL_KINDS 0x3FFF
#endif
#define UL_HAS(k) ((UL_KINDS & (1 << (k))) != 0)
#if !PLAIN_CLIPS || UL_HAS(0) || UL_HAS(2) || UL_HAS(4) || UL_HAS(5) || UL_HAS(6)
#define UL_CORNERS
#endif
#if UL_HAS(2)
#define UL_SHADOWS
#endif
#if UL_HAS(10) || UL_HAS(11)
#define UL_PIECES
#endif
#if UL_HAS(5) || UL_HAS(6)
#define UL_DITHER
#endif
layout(std140) uniform U { vec2 vp; float scale; float pad; };
layout(std140) uniform G {
  vec4 gmap; vec4 guvc; vec4 ggb; vec4 gshape[8]; vec4 grad[8]; vec4 gmisc;
};
)GLSL";

// A record is 15 vec4s, hence the stride of 15 in both buffers. With place_run 3, instance 7 is
// place 2 and record 1, so it reads from record_first + 15 and place_first + 30; place_run must
// not be 0 when placed is set. The quad grows past its box so that soft edges and a shadow's tail
// have pixels to land on. The turn about a8.yz moves gl_Position but not p, so shapes are measured
// unturned, while cp follows the turn only when a8.w is above 0.5. Kind 12 collapses to a point
// and draws nothing.
constexpr const char* kVertex = R"GLSL(
layout(location = 0) in vec4 i0;
layout(location = 1) in vec4 i1;
layout(location = 2) in vec4 i2;
layout(location = 3) in vec4 i3;
layout(location = 4) in vec4 i4;
layout(location = 5) in vec4 i5;
layout(location = 6) in vec4 i6;
layout(location = 7) in vec4 i7;
layout(location = 8) in vec4 i8;
layout(location = 9) in vec4 i9;
layout(location = 10) in vec4 i10;
layout(location = 11) in vec4 i11;
layout(location = 12) in vec4 i12;
layout(location = 13) in vec4 i13;
layout(location = 14) in vec4 i14;
out vec2 p;
out vec2 cp;
flat out vec4 v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14;
// Placed pictures: each instance one of a group's records (from `records`) at one of the
// places (records of the frame's list, from `places`), `place_run` records a place. Moved by
// the place's corner, its opacity times the place's, a shape band's pieces shifted, under the
// place's clips, texture, turn and fades.
uniform int placed;
uniform int place_first;
uniform int place_run;
uniform int record_first;
uniform samplerBuffer records;
uniform samplerBuffer places;
void main() {
  int vi = gl_VertexID % 6;
  vec2 corner = vec2((vi == 1 || vi == 4 || vi == 5) ? 1.0 : 0.0,
                     (vi == 2 || vi == 3 || vi == 5) ? 1.0 : 0.0);
  vec4 a0 = i0, a1 = i1, a2 = i2, a3 = i3, a4 = i4, a5 = i5, a6 = i6, a7 = i7, a8 = i8;
  vec4 a9 = i9, a10 = i10, a11 = i11, a12 = i12, a13 = i13, a14 = i14;
  if (placed != 0) {
    int k = gl_InstanceID / place_run;
    int r = record_first + (gl_InstanceID - k * place_run) * 15, q = place_first + k * 15;
    a0 = texelFetch(records, r); a1 = texelFetch(records, r + 1);
    a2 = texelFetch(records, r + 2); a3 = texelFetch(records, r + 3);
    a5 = texelFetch(records, r + 5); a9 = texelFetch(records, r + 9);
    vec4 at0 = texelFetch(places, q), at2 = texelFetch(places, q + 2);
    vec4 at3 = texelFetch(places, q + 3), at5 = texelFetch(places, q + 5);
    a0.xy += at0.xy;
    a2.w *= at2.w;
    if (int(floor(a1.y + 0.5)) == 11) a3.x += at3.x;
    a4 = texelFetch(places, q + 4);
    a5.x = at5.x;
    a6 = texelFetch(places, q + 6); a7 = texelFetch(places, q + 7);
    a8 = texelFetch(places, q + 8); a10 = texelFetch(places, q + 10);
    a11 = texelFetch(places, q + 11); a12 = texelFetch(places, q + 12);
    a13 = texelFetch(places, q + 13); a14 = texelFetch(places, q + 14);
  }
  int kind = int(floor(a1.y + 0.5));
  float grow = 0.0;
  if (kind == 2) grow = 3.0 * a1.w + 2.0;
  else if (kind == 6 && a5.w <= 0.0) grow = 2.0;
  else if (kind == 0 || kind == 4 || kind == 5) grow = 1.0;
  vec2 lo = a0.xy - grow, hi = a0.xy + a0.zw + grow;
  if (kind == 6 && a5.w > 0.0) {
    lo = ggb.xy;
    hi = ggb.zw;
  }
  vec2 pos = mix(lo, hi, corner);
  if (kind == 12) pos = vec2(0.0);
  vec2 at = pos;
  if (a8.x != 0.0) {
    vec2 d = pos - a8.yz;
    float c = cos(a8.x), s = sin(a8.x);
    at = a8.yz + vec2(c * d.x - s * d.y, s * d.x + c * d.y);
  }
  // Rows of every target run from the top: logical y 0 is the first row in memory.
  // A window's own framebuffer runs from the bottom (pad 1: drawn there straight).
  float ny = at.y / vp.y * 2.0 - 1.0;
  gl_Position = vec4(at.x / vp.x * 2.0 - 1.0, pad > 0.5 ? -ny : ny, 0.0, 1.0);
  p = pos;
  cp = a8.w > 0.5 ? at : pos;
  v0 = a0; v1 = a1; v2 = a2; v3 = a3; v4 = a4; v5 = a5; v6 = a6; v7 = a7; v8 = a8; v9 = a9;
  v10 = a10; v11 = a11; v12 = a12; v13 = a13; v14 = a14;
  if (kind == 1) v1.x = a8.x;
  if (kind == 4 && a5.z > 0.5) v5.x = a8.w;
}
)GLSL";

// Clips and fades come first, measured at cp, and pixels with no cover are discarded before any
// kind does its costlier work. A distance d becomes cover by 0.5 - d * scale: at scale 2, a point
// 0.1 outside gets 0.3. Fades are ramps: with v13.x 100 and v13.y 20, y 105 keeps a quarter.
// Colours are premultiplied, and o_cover is the second blend source: put() repeats alpha in it,
// while kind 1 writes a cover for each colour channel. PLAIN_CLIPS ignores v6 and v11 and tests v4
// alone, so it suits only records whose clips have no rounded corner.
constexpr const char* kFragment = R"GLSL(
in vec2 p;
in vec2 cp;
flat in vec4 v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11, v12, v13, v14;
uniform sampler2D atlas;
uniform sampler2D img;
uniform sampler2D bd;
uniform samplerBuffer segs;
uniform int piece_count;
uniform int picture;
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_cover;

#if UL_HAS(5) || UL_HAS(6) || UL_HAS(7)
float luma(vec3 c) { return dot(c, vec3(0.2126, 0.7152, 0.0722)); }
vec3 backdrop(vec2 q) {
  return textureLod(bd, clamp(q * gmap.xy + gmap.zw, guvc.xy, guvc.zw), 0.0).rgb;
}
#endif
#if UL_HAS(0) || UL_HAS(5)
float notch_cut(float d, vec2 q) {
  if (v5.z <= 0.0) return d;
  float b = v5.z - length(q - vec2(v0.x + v0.z / 2.0, v0.y + v5.y));
  float f = max(v5.w, 0.0);
  return min(-f, max(d, b)) + length(max(vec2(f + d, f + b), 0.0));
}
#endif
#if UL_HAS(6)
float smin_k(float a, float b, float k) {
  if (k <= 0.0) return min(a, b);
  float h = max(k - abs(a - b), 0.0) / k;
  return min(a, b) - h * h * k / 4.0;
}
float sd_group(vec2 q, float k) {
  float d = 1e9;
  int n = min(int(gmisc.x), 8);
  for (int i = 0; i < n; ++i) d = smin_k(d, sd_rr(q, gshape[i], ul4(grad[i].x)), k);
  return d;
}
float ul_contour_int(float t, float w) {
  float u = clamp(t, 0.0, w);
  return u - u * u / (2.0 * w);
}
#endif
#if !PLAIN_CLIPS
// The cover of the rounded clips among the two (v4/v6/v7 and v10/v11/v12): each clip's distance
// is its rectangle's with each rounded corner's taken in. The corners of both are one loop whose
// bounds come from the record, so the program holds one copy of a corner's formula, not eight
// unrolled ones: the software rasteriser keeps every copy compiled, megabytes a program.
float clips_cover(vec2 q, bool first, bool second) {
  float cover = 1.0, d = 0.0, band = 1.0 + 2.0 / scale;
  for (int i = first ? 0 : 4; i < (second ? 8 : 4); ++i) {
    int j = i & 3;
    vec4 c = i < 4 ? v4 : v10, r = i < 4 ? v6 : v11, s = i < 4 ? v7 : v12;
    vec2 hs = max((c.zw - c.xy) / 2.0, 0.0);
    if (j == 0) {
      vec2 e = abs(q - (c.xy + hs)) - hs;
      d = length(max(e, 0.0)) + min(max(e.x, e.y), 0.0);
    }
    if (r[j] > 0.0) {
      vec2 k = vec2(j == 0 || j == 3 ? c.x : c.z, j < 2 ? c.y : c.w);
      vec2 inward = vec2(j == 0 || j == 3 ? 1.0 : -1.0, j < 2 ? 1.0 : -1.0);
      d = max(d, ul_clip_corner(q, k, inward, hs, r[j], s[j], band));
    }
    if (j == 3) cover *= clamp(0.5 - d * scale, 0.0, 1.0);
  }
  return cover;
}
#endif
#if UL_HAS(11)
vec4 piece(int i) {
  int inst = i / 6;
  return texelFetch(segs, inst * 15 + ul_seg_slot(i));
}
#endif
#if UL_HAS(0) || UL_HAS(2) || UL_HAS(4) || UL_HAS(5)
float box_dist(vec2 q, float band) {
  vec2 hs = v0.zw * 0.5, c = v0.xy + hs;
  vec2 r = q - c;
  return ul_sd_box(r, hs, ul_corner_of(r, v9), band);
}
#endif
void put(vec4 colour) {
  o_colour = colour;
  o_cover = vec4(colour.a);
}

#if UL_HAS(6)
void liquid(float cover) {
  float k = v5.w;
  vec4 radii = ul_max4(v9) > 0.0 ? v9 : ul4(v1.x);
  float d, half_minor;
  if (k <= 0.0) {
    d = sd_rr(p, v0, radii);
    half_minor = min(v0.z, v0.w) / 2.0;
  } else {
    int n = min(int(gmisc.x), 8);
    d = sd_rr(p, gshape[0], ul4(grad[0].x));
    half_minor = min(gshape[0].z, gshape[0].w) / 2.0;
    for (int i = 1; i < n; ++i) {
      float di = sd_rr(p, gshape[i], ul4(grad[i].x));
      float h = max(k - abs(d - di), 0.0) / k;
      float weight = d < di ? h / 2.0 : 1.0 - h / 2.0;
      d = min(d, di) - h * h * k / 4.0;
      half_minor = mix(half_minor, min(gshape[i].z, gshape[i].w) / 2.0, weight);
    }
  }
  half_minor = max(half_minor, 1.0);
  float material = clamp(-d * scale + 0.5, 0.0, 1.0);
  float ew = 0.75 * scale, o = d * scale;
  float ext = ul_contour_int(max(o + 0.5, 0.0), ew) - ul_contour_int(max(o - 0.5, 0.0), ew);
  if (material < 0.01 && ext < 0.01) discard;
  vec2 grad2;
  if (k <= 0.0) {
    grad2 = vec2(sd_rr(p + vec2(0.5, 0.0), v0, radii) - sd_rr(p - vec2(0.5, 0.0), v0, radii),
                 sd_rr(p + vec2(0.0, 0.5), v0, radii) - sd_rr(p - vec2(0.0, 0.5), v0, radii));
  } else {
    grad2 = vec2(sd_group(p + vec2(0.5, 0.0), k) - sd_group(p - vec2(0.5, 0.0), k),
                 sd_group(p + vec2(0.0, 0.5), k) - sd_group(p - vec2(0.0, 0.5), k));
  }
  float gl = length(grad2);
  vec2 normal = gl > 0.0001 ? grad2 / gl : vec2(0.0);
  float shortening = sqrt(clamp(gl, 0.0, 1.0));
  vec4 col = v2, c2 = v3;
  bool clear = v1.w <= 0.1 && col.a < 0.12;
  bool dark = !clear && col.a >= 0.05 && luma(col.rgb) < 0.35;
  vec3 emission;
  float transmittance, lift, chroma_gain, contour_strength, contour_dir, bevel_shadow, glint_lum,
      glint_face, glint_vib;
  if (clear) {
    emission = vec3(0.126); transmittance = 0.954; lift = 0.0; chroma_gain = 1.057;
    contour_strength = 0.36; contour_dir = 1.0; bevel_shadow = 0.0; glint_lum = 2.34;
    glint_face = 3.58; glint_vib = 0.78;
  } else if (dark) {
    emission = vec3(32.0 / 255.0); transmittance = 0.52625; lift = 0.583; chroma_gain = 1.005;
    contour_strength = 0.88; contour_dir = 1.0; bevel_shadow = 0.036; glint_lum = 1.6;
    glint_face = 0.0; glint_vib = 2.85;
  } else {
    emission = vec3(253.0, 252.0, 253.0) / 255.0 * 0.4032; transmittance = 0.5994; lift = 0.216;
    chroma_gain = 1.169; contour_strength = 0.43; contour_dir = 0.77; bevel_shadow = 0.036;
    glint_lum = 1.6; glint_face = 0.0; glint_vib = 2.85;
  }
  float inward = max(-d, 0.0);
  float bevel = max(c2.y, 0.0), amount = max(v5.y, 0.0);
  if (!clear) {
    bevel = min(bevel, half_minor / 2.0);
    amount = min(amount, half_minor);
  } else {
    float f = min(1.0, half_minor / max(bevel, 0.001));
    bevel *= f;
    amount *= f;
  }
  vec2 disp = vec2(0.0);
  if (inward < bevel && bevel > 0.001 && amount > 0.0) {
    float x = 1.0 - clamp(inward / bevel, 0.0, 1.0);
    float mag = amount * (1.0 - sqrt(max(1.0 - x * x, 0.0))) * shortening;
    disp = -normal * mag;
  }
  vec3 refracted;
  if (abs(v5.z) * amount * scale <= 0.25) {
    refracted = backdrop(p + disp);
  } else {
    float s = v5.z / 2.0;
    refracted = vec3(backdrop(p + disp * (1.0 + s)).r, backdrop(p + disp).g,
                     backdrop(p + disp * (1.0 - s)).b);
  }
  float Y = luma(refracted);
  float trans_lum = clamp(Y * (1.0 + lift * (1.0 - Y)), 0.0, 1.0);
  vec3 transmitted = trans_lum * transmittance + (refracted - Y) * chroma_gain * v1.z;
  vec3 base = clamp(emission + transmitted, 0.0, 1.0);
  float chroma = max(max(col.r, col.g), col.b) - min(min(col.r, col.g), col.b);
  if (chroma > 0.08 && col.a > 0.001) base = mix(base, col.rgb, col.a / 2.0);
  float spot = 0.0;
  if (c2.z > 0.5) {
    float q = c2.z - 1.0, qx = floor(q / 4096.0), qy = q - 4096.0 * qx;
    vec2 centre = v0.xy + vec2(qx / 2.0 - 256.0, qy / 2.0 - 256.0);
    float g = max(1.5 * min(v0.z, v0.w), 64.0);
    spot = 1.0 - smoothstep(0.1 * g, g, length(p - centre));
    base = clamp(base + 0.08 * spot, 0.0, 1.0);
  }
  vec3 result = base;
  if (bevel_shadow >= 0.001 && inward < 23.0) {
    float facing = -normal.y, shift = 6.0 * facing, penumbra = 2.0 * shift;
    float leading = penumbra > 0.001 ? smoothstep(0.0, penumbra, inward) : 1.0;
    float falloff = 1.0 - smoothstep(0.0, 16.0, inward - shift);
    float direction = mix(1.0, smoothstep(0.0, 1.0, facing / 2.0 + 0.5), 0.5);
    float shadow = clamp(leading * falloff * direction * bevel_shadow, 0.0, 1.0);
    result = max(base - transmitted * shadow, 0.0);
  }
  if (c2.x > 0.01 && inward < 4.8) {
    float profile = clamp(1.0 - inward / 1.2, 0.0, 1.0) + 0.21 * clamp(1.0 - inward / 4.8, 0.0, 1.0);
    float lobe = max(1.0 - abs(normal.x), 0.0);
    float glint = clamp(c2.x * 0.252 * lobe * profile + spot * 0.08 * profile, 0.0, 1.0);
    vec3 target = glint_lum + result * glint_face + (result - luma(result)) * glint_vib;
    result = clamp(mix(result, target, glint), 0.0, 1.0);
  }
  result = clamp(result + ul_dither(gl_FragCoord.xy) / 255.0, 0.0, 1.0);
  float direction = mix(1.0, abs(normal.x), contour_dir);
  float extA = ext * contour_strength * direction * c2.w;
  float visA = material * c2.w;
  put(vec4(result * visA, clamp(visA + extA, 0.0, 1.0)) * cover);
}
#endif

void main() {
  float cover = 1.0;
#if PLAIN_CLIPS
  // Neither clip has a rounded corner: the straight test alone.
  if (cp.x < v4.x || cp.y < v4.y || cp.x > v4.z || cp.y > v4.w) discard;
#else
  bool rounded = ul_max4(v6) > 0.0;
  if (!rounded && (cp.x < v4.x || cp.y < v4.y || cp.x > v4.z || cp.y > v4.w)) discard;
  cover = clips_cover(cp, rounded, ul_max4(v11) > 0.0);
  if (cover <= 0.0) discard;
#endif
  if (v13.y > 0.0) cover *= clamp((cp.y - v13.x) / v13.y, 0.0, 1.0);
  if (v13.w > 0.0) cover *= clamp((v13.z - cp.y) / v13.w, 0.0, 1.0);
  if (v14.y > 0.0) cover *= clamp((cp.x - v14.x) / v14.y, 0.0, 1.0);
  if (v14.w > 0.0) cover *= clamp((v14.z - cp.x) / v14.w, 0.0, 1.0);
  if (cover <= 0.0) discard;
  int kind = ONE_KIND >= 0 ? ONE_KIND : int(floor(v1.y + 0.5));
  vec4 col = v2, c2 = v3;
#if UL_HAS(9)
  if (kind == 9) {
    vec2 hs = v0.zw * 0.5, q = p - (v0.xy + hs);
    float r = min(ul_corner_of(q, v9), min(hs.x, hs.y));
    vec2 m = abs(q) - hs + r;
    if (length(max(m, 0.0)) + min(max(m.x, m.y), 0.0) - r > 0.0) discard;
    // No layer shows through here: a stream's picture is drawn into the hole itself.
    // c2 is the part of the picture this box shows (a magnified or cut picture shows less).
    vec2 uv = clamp((p - v0.xy) / v0.zw, 0.0, 1.0);
    if (c2.z > 0.0 && c2.w > 0.0) uv = c2.xy + uv * c2.zw;
    if (picture != 0) put(vec4(textureLod(img, uv, 0.0).rgb, 1.0));
    else
      put(vec4(0.0));
    return;
  }
#endif
#if UL_HAS(11)
  if (kind == 11) {
    int first = int(floor(c2.x + 0.5)), n = int(floor(c2.y + 0.5));
    first = clamp(first, 0, piece_count);
    n = clamp(n, 0, piece_count - first);
    float alpha = 0.0;
    if (v1.x > 0.0) {
      float d = 1e9;
      for (int i = 0; i < n; ++i) d = min(d, ul_seg_dist(piece(first + i), v0, p));
      alpha = clamp(0.5 - (d - v1.x) * scale, 0.0, 1.0);
    } else {
      vec4 w = vec4(0.0);
      for (int i = 0; i < n; ++i) w += ul_path_rows(piece(first + i), v0, p, scale);
      alpha = n > 0 ? ul_path_cover(w, c2.z) : 0.0;
    }
    put(vec4(col.rgb, 1.0) * col.a * alpha * cover);
    return;
  }
#endif
#if UL_HAS(10)
  if (kind == 10) {
    vec4 seg = vec4(c2.xy, c2.zw);
    float d = ul_seg_dist(seg, v0, p) - v1.x;
    put(vec4(col.rgb, 1.0) * col.a * clamp(0.5 - d * scale, 0.0, 1.0) * cover);
    return;
  }
#endif
#if UL_HAS(1) || UL_HAS(3) || UL_HAS(7)
  if (kind == 1 || kind == 3 || kind == 7) {
    vec2 off = abs(v0.zw * scale - c2.zw);
    vec2 r0 = v0.xy * scale, r0i = floor(r0 + 0.5);
    vec2 texel;
    if (kind == 1 && off.x <= 0.5 && off.y <= 0.5 && abs(r0.x - r0i.x) <= 0.05 &&
        abs(r0.y - r0i.y) <= 0.05 && v1.x == 0.0)
      texel = floor(p * scale - r0i) + 0.5;
    else
      texel = (p - v0.xy) / v0.zw * c2.zw;
    // The atlas is 4096 wide and only as tall as its glyphs have reached.
    vec2 uv = clamp(c2.xy + texel, c2.xy + 0.5, c2.xy + c2.zw - 0.5) /
              vec2(4096.0, float(textureSize(atlas, 0).y));
    vec4 t = textureLod(atlas, uv, 0.0);
    if (kind == 1) {
      vec3 cov = (off.x > 0.5 || off.y > 0.5) ? vec3(t.a) : t.rgb;
      vec3 stripes = cov * col.a * cover;
      float a = (stripes.r + stripes.g + stripes.b) / 3.0;
      o_colour = vec4(col.rgb * stripes, a);
      o_cover = vec4(stripes, a);
      return;
    }
    if (kind == 3) {
      put(t * col.a * cover);
      return;
    }
#if UL_HAS(7)
    vec2 c = v5.yz;
    float r = v5.w / 2.0;
    float l = (luma(backdrop(c)) + luma(backdrop(c + vec2(r, 0.0))) +
               luma(backdrop(c - vec2(r, 0.0))) + luma(backdrop(c + vec2(0.0, r))) +
               luma(backdrop(c - vec2(0.0, r)))) / 5.0;
    vec3 ink = mix(vec3(1.0), vec3(0.11, 0.11, 0.12), smoothstep(0.42, 0.6, l));
    put(vec4(ink, 1.0) * t.a * col.a * cover);
#endif
    return;
  }
#endif
#if UL_HAS(6)
  if (kind == 6) {
    liquid(cover);
    return;
  }
#endif
#if UL_HAS(0) || UL_HAS(2) || UL_HAS(4) || UL_HAS(5)
  float band = 1.0 + 2.0 / scale + (kind == 2 ? max(v1.w, 0.5) : max(v1.z, 0.0));
  float d = box_dist(p, band);
#if UL_HAS(0) || UL_HAS(5)
  if (kind == 0 || kind == 5) d = notch_cut(d, p);
#endif
#if UL_HAS(4)
  if (kind == 4) {
    vec2 sz = v0.zw;
    vec2 uv = c2.xy + clamp((p - v0.xy) / sz, 0.0, 1.0) * c2.zw;
    vec2 gs = c2.zw / sz;
    vec4 pic = textureGrad(img, uv, dFdx(p) * gs, dFdy(p) * gs);
    float edge = clamp(0.5 - d * scale, 0.0, 1.0);
    if (v5.z > 0.5) {
      vec2 whole = sz / c2.zw;
      vec2 lo = v0.xy - c2.xy * whole, hi = lo + whole;
      float dist = -1e9;
      if (c2.x < 0.0) dist = max(dist, lo.x - p.x);
      if (c2.y < 0.0) dist = max(dist, lo.y - p.y);
      if (c2.x + c2.z > 1.0) dist = max(dist, p.x - hi.x);
      if (c2.y + c2.w > 1.0) dist = max(dist, p.y - hi.y);
      pic *= v5.w * clamp(0.5 - dist * scale, 0.0, 1.0);
      pic += vec4(col.rgb * v5.y, v5.y) * (1.0 - pic.a);
      if (v5.x < 0.5 && ul_max4(v9) <= 0.0 && ul_max4(v6) > 0.0 && v4.x >= v0.x &&
          v4.y >= v0.y && v4.z <= v0.x + v0.z && v4.w <= v0.y + v0.w)
        edge = 1.0;
    }
    put(pic * col.a * edge * cover);
    return;
  }
#endif
#if UL_HAS(2)
  if (kind == 2) {
    vec2 hs = v0.zw * 0.5, c = v0.xy + hs;
    vec2 r = p - c;
    float alpha = ul_shadow(r, hs, ul_corner_of(r, v9), max(v1.w, 0.25));
    if (c2.x > 0.5) {
      vec2 r2 = r + vec2(0.0, c2.y);
      alpha *= clamp(0.5 + ul_sd_box(r2, hs, ul_corner_of(r2, v9), band) * scale, 0.0, 1.0);
    }
    put(vec4(col.rgb, 1.0) * col.a * alpha * cover);
    return;
  }
#endif
  float alpha = clamp(0.5 - d * scale, 0.0, 1.0);
#if UL_HAS(5)
  if (kind == 5) {
    vec3 g = backdrop(p);
    g = max(mix(vec3(luma(g)), g, v1.z), 0.0);
    g = g * (1.0 - col.a) + col.rgb * col.a;
    if (c2.x + c2.y + c2.z > 0.0) {
      float edge = clamp(0.5 + (d + 0.5) * scale, 0.0, 1.0);
      float dm = notch_cut(sd_rr(p - 0.5, v0, v9), p - 0.5);
      float dp = notch_cut(sd_rr(p + 0.5, v0, v9), p + 0.5);
      float lit = clamp(0.5 + dm * scale, 0.0, 1.0), back = clamp(0.5 + dp * scale, 0.0, 1.0);
      g = mix(g, vec3(1.0), c2.x * edge);
      g = mix(g, vec3(1.0), c2.y * lit);
      g = mix(g, vec3(1.0), c2.z * back);
    }
    g += ul_dither(p * scale) / 255.0;
    put(vec4(g, 1.0) * alpha * c2.w * cover);
    return;
  }
#endif
  vec4 fill = vec4(col.rgb, 1.0) * col.a;
  if (v1.z > 0.0) {
    float inner = clamp(0.5 - (d + v1.z) * scale, 0.0, 1.0);
    fill = mix(vec4(c2.rgb, 1.0) * c2.a, fill, inner);
  }
  put(fill * alpha * cover);
#else
  // A kind with no look of its own draws nothing.
  put(vec4(0.0));
#endif
}
)GLSL";

// Only the colour counts here: no clip, fade, corner or edge is looked at, so every pixel of the
// quad gets full cover, including any rim the vertex text adds. It therefore fits only areas where
// the main text would come out with cover 1 throughout. The output is premultiplied and pairs with
// o_cover as put() does: red 1, green 0.5, blue 0 at alpha 0.5 gives (0.5, 0.25, 0, 0.5) and a
// cover of 0.5 in all channels.
constexpr const char* kFlat = R"GLSL(
flat in vec4 v2;
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_cover;
void main() {
  vec4 c = vec4(v2.rgb, 1.0) * v2.a;
  o_colour = c;
  o_cover = vec4(c.a);
}
)GLSL";

// The inside of an opaque picture, where no clip, corner or fade reaches: its texel alone, as
// the pixel kinds draw it.
constexpr const char* kPicture = R"GLSL(
in vec2 p;
flat in vec4 v0, v3;
uniform sampler2D img;
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_cover;
void main() {
  vec2 uv = clamp((p - v0.xy) / v0.zw, 0.0, 1.0);
  if (v3.z > 0.0 && v3.w > 0.0) uv = v3.xy + uv * v3.zw;
  o_colour = vec4(textureLod(img, uv, 0.0).rgb, 1.0);
  o_cover = vec4(1.0);
}
)GLSL";

// A picture kept as a raster: each place one quad of the texels of its cell, the cell that
// was drawn at the place's phase across a pixel (`cells` a pixel) and down (`phase_y`), under
// the place's straight clip. The raster's texels are the picture's own drawing, blended over
// nothing: put over what lies under them, they give what the picture's records give.
constexpr const char* kRasterVertex = R"GLSL(#version 330 core
layout(std140) uniform U { vec2 vp; float scale; float pad; };
uniform samplerBuffer places;
uniform int place_first;
uniform ivec4 cell;  // the cell's corner from the place's pixel (x, y) and its size
uniform float cells;
uniform float phase_y;
out vec2 p;
flat out vec4 clip;
flat out ivec2 origin;
flat out int column;
void main() {
  int vi = gl_VertexID % 6;
  vec2 corner = vec2((vi == 1 || vi == 4 || vi == 5) ? 1.0 : 0.0,
                     (vi == 2 || vi == 3 || vi == 5) ? 1.0 : 0.0);
  int q = place_first + gl_InstanceID * 15;
  vec2 at = texelFetch(places, q).xy * scale;
  clip = texelFetch(places, q + 4);
  float k = floor((at.x - floor(at.x)) * cells + 0.5);
  if (k >= cells) k = 0.0;
  column = int(k);
  vec2 whole = floor(at - vec2(k / cells, phase_y) + 0.5);
  origin = ivec2(whole) + cell.xy;
  vec2 pos = (vec2(origin) + corner * vec2(cell.zw)) / scale;
  float ny = pos.y / vp.y * 2.0 - 1.0;
  gl_Position = vec4(pos.x / vp.x * 2.0 - 1.0, pad > 0.5 ? -ny : ny, 0.0, 1.0);
  p = pos;
}
)GLSL";

// The pixel's place in the cell is its whole pixel less origin, and the columns lie side by side
// in img: with a cell 20 wide, column 3 and t.x 5 read texel 65. The clamp keeps rounding at the
// quad's border from reaching into the neighbouring column, which holds the same picture at
// another phase. texelFetch reads the exact texel without filtering, so the stored pixels come out
// unchanged. They are passed on as premultiplied colour with alpha as cover, and empty ones are
// discarded. cell and U are declared in the vertex text too and must keep the same types there.
constexpr const char* kRasterFragment = R"GLSL(#version 330 core
uniform sampler2D img;
uniform ivec4 cell;
layout(std140) uniform U { vec2 vp; float scale; float pad; };
in vec2 p;
flat in vec4 clip;
flat in ivec2 origin;
flat in int column;
layout(location = 0, index = 0) out vec4 o_colour;
layout(location = 0, index = 1) out vec4 o_cover;
void main() {
  if (p.x < clip.x || p.y < clip.y || p.x > clip.z || p.y > clip.w) discard;
  ivec2 t = clamp(ivec2(floor(p * scale)) - origin, ivec2(0), cell.zw - 1);
  vec4 c = texelFetch(img, ivec2(column * cell.z + t.x, t.y), 0);
  if (c.a <= 0.0) discard;
  o_colour = c;
  o_cover = vec4(c.a);
}
)GLSL";

// One block serves the blur and the corner pass, eleven vec4s or 176 bytes, with pc starting at
// byte 32. pa.xy is the size of a source texel in texture coordinates and pb.xy the upper limit of
// a read. The blur pass also reads pa.z as its mode, pa.w as its sigma and pb.zw as its step. The
// corner pass reads pc: first the mapping from pixels to logical points, then box, radii, clip
// with its radii and smoothness, and outer clip with its radii and smoothness, in the argument
// order of ul_contained_point.
constexpr const char* kPostHead = R"GLSL(#version 330 core
layout(std140) uniform PU { vec4 pa; vec4 pb; vec4 pc[9]; };
)GLSL";

// Three vertices without any attributes make one triangle, (-1, -1), (3, -1) and (-1, 3), whose
// long side passes through (1, 1), so it just covers the whole -1 to 1 square. The draw call has
// to ask for three vertices. Nothing is handed on to the fragment stage, which finds its position
// from gl_FragCoord, so the viewport decides which pixels are filled.
constexpr const char* kPostVertex = R"GLSL(
void main() {
  int i = gl_VertexID;
  gl_Position = vec4(i == 1 ? 3.0 : -1.0, i == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)GLSL";

// Below 1.5, pa.z selects the halving pass: a pixel centre at 0.5 lands on source position 1.0,
// between two texels, and the weights 4 + 1 + 1 + 1 + 1 are divided by 8. Otherwise it blurs,
// taking two texels with one read: at sigma 2 the first pair weighs 0.88 and 0.61, so the read
// sits at 1.41 texels. This needs a linearly filtered source. Reads go out to three sigma, n = 6
// here, but never past texel 64, so a sigma above about 21 loses its tail; dividing by weight
// keeps the brightness even then.
constexpr const char* kPostFragment = R"GLSL(
uniform sampler2D src;
out vec4 o_colour;
vec4 s(vec2 uv) { return textureLod(src, clamp(uv, pa.xy / 2.0, pb.xy), 0.0); }
void main() {
  vec2 ts = pa.xy, px = gl_FragCoord.xy;
  if (pa.z < 1.5) {
    vec2 uv = px * 2.0 * ts;
    o_colour = (4.0 * s(uv) + s(uv - ts) + s(uv + ts) + s(uv + vec2(ts.x, -ts.y)) +
                s(uv + vec2(-ts.x, ts.y))) / 8.0;
    return;
  }
  vec2 uv = px * ts, step = pb.zw * ts;
  float sigma = pa.w, k = -0.5 / (sigma * sigma);
  vec4 sum = s(uv);
  float weight = 1.0;
  int n = int(ceil(3.0 * sigma));
  for (int i = 1; i <= n && i <= 64; i += 2) {
    float fi = float(i);
    float w1 = exp(fi * fi * k), w2 = exp((fi + 1.0) * (fi + 1.0) * k), w = w1 + w2;
    float off = (fi * w1 + (fi + 1.0) * w2) / w;
    sum += (s(uv + step * off) + s(uv - step * off)) * w;
    weight += 2.0 * w;
  }
  o_colour = sum / weight;
}
)GLSL";

constexpr const char* kEdgeFragment = R"GLSL(
uniform sampler2D src;
out vec4 o_colour;
void main() {
  vec2 ts = pa.xy;
  vec2 q = pc[0].xy + gl_FragCoord.xy * pc[0].zw;
  vec2 q2 = ul_contained_point(q, pc[1], pc[2], pc[3], pc[4], pc[5], pc[6], pc[7], pc[8], pc[0].z);
  vec2 uv = clamp((q2 - pc[0].xy) / pc[0].zw * ts, ts / 2.0, pb.xy);
  o_colour = textureLod(src, uv, 0.0);
}
)GLSL";

}  // namespace

// The texts live for the process, never torn down at exit: the background compilation may
// still read them while the exit handlers run, before its join among them.
const std::string& main_vertex_text() {
  // kMainHead goes first because #version has to open a GLSL text, and its literal starts with
  // that directive with no line break before it. The pieces that follow start with a line break,
  // so they can be joined as they are. The string is built on the first call; C++ makes other
  // threads that arrive during that call wait, and later calls get the same object, so the
  // reference may be kept.
  static const std::string& t = *new std::string(std::string(kMainHead) + kVertex);
  return t;
}
// Has to be linked with main_vertex_text, whose p, cp and v0 to v14 it takes by name and type. In
// kind 6, liquid() and sd_group() both merge the shapes of G and have to stay alike, since the
// first gives the distance and the second the slope used for the normal. With k 8 and distances 3
// and 5, h is 0.75 and the merged distance 3 - 0.5625 * 8 / 4 = 1.875, which is what makes near
// shapes flow together. When v5.w is above 0, liquid() starts from gshape[0], so at least one
// shape must be set.
const std::string& main_fragment_text() {
  // The library sits between the two because the head's defines decide which of its sections
  // exist, and the fragment calls them. Kind 11 shows the split: piece() finds a line piece in
  // segs, six to a record, where ul_seg_slot skips vec4s 1 and 5; piece 8 is record 1, slot 3,
  // texel 18. The library then sums windings on four rows per pixel. A row counts from a piece's
  // lower y up to but not including its higher one, so a corner shared by two pieces isn't counted
  // twice.
  static const std::string& t = *new std::string(std::string(kMainHead) + kLibrary + kFragment);
  return t;
}
// Goes with main_vertex_text and takes only v2 from it; a vertex output that the fragment stage
// leaves unread is allowed. For placed records the opacity has already been multiplied by the
// place's in the vertex stage, so it holds here as well.
const std::string& flat_fragment_text() {
  // The library is left out, which keeps this text short to compile, so kFlat can't call any ul_
  // function. The head still brings the #version line and the same blocks as the vertex text.
  static const std::string& t = *new std::string(std::string(kMainHead) + kFlat);
  return t;
}
// Goes with main_vertex_text as well. The uv sum is the one kind 9 uses and has to stay the same,
// or the inside of a picture would shift against parts drawn by the main text. In a box 200 wide
// starting at x 10, a point at 60 gives 0.25; with v3.x 0.5 and v3.z 0.25 it reads the picture at
// 0.5625. A v3 whose z or w is not above 0 means the whole picture. Alpha is forced to 1 whatever
// the texel holds, so this is for opaque pictures only.
const std::string& picture_fragment_text() {
  static const std::string& t = *new std::string(std::string(kMainHead) + kPicture);
  return t;
}
// Splits a place's x into a whole pixel and one of `cells` phases. With cells 4, x 10.3 rounds to
// phase 1 at pixel 10, while 10.9 rounds up to 4, which wraps to phase 0 and moves the quad to
// pixel 11. The wrap has to come before whole is computed, or the quad would land one pixel short.
// Only a place's corner and its first clip rectangle are read, so its opacity, turn, rounded clips
// and fades have no effect on this path.
const std::string& raster_vertex_text() {
  static const std::string& t = *new std::string(kRasterVertex);
  return t;
}
// Pairs with raster_vertex_text alone, since clip, origin and column come from there and
// main_vertex_text has no such outputs. Both raster texts carry their own #version and U block and
// are used without kMainHead, so a change to U in the head has to be repeated in each of them.
const std::string& raster_fragment_text() {
  static const std::string& t = *new std::string(kRasterFragment);
  return t;
}
// One vertex text for both the blur and the corner fragment. Both of those start with the same
// kPostHead, so the PU block matches when either is linked with it.
const std::string& post_vertex_text() {
  static const std::string& t = *new std::string(std::string(kPostHead) + kPostVertex);
  return t;
}
// A blur run spreads along pb.zw only, so blurring in both directions takes two runs, for example
// with (1, 0) and then (0, 1), the second reading the result of the first. Reads are clamped to
// half a texel at the low side and to pb.xy at the high side, so pixels near the border repeat the
// edge colour.
const std::string& post_fragment_text() {
  static const std::string& t = *new std::string(std::string(kPostHead) + kPostFragment);
  return t;
}
// ul_contained_point returns a point unchanged unless it is near a rounded corner and that corner
// cuts it. Otherwise it tries up to four centres, keeps the deepest as `inside`, and halves the
// way between it and the point twelve times, which narrows the gap 4096 times. `inside` stays at
// least inset deep at every step, so the result can be used wherever the loop ends. If no centre
// lies inside, the shapes have no usable overlap and the point comes back as it was. The defines
// must stand before kLibrary, which tests them as it is read.
const std::string& edge_fragment_text() {
  // The corner text keeps its searching loops as loops.
  static const std::string& t =
      *new std::string(std::string(kPostHead) +
                       "#define UL_CONTAINED_LOOP\n#define UL_CORNERS\n#define UL_CONTAINED\n" +
                       kLibrary + kEdgeFragment);
  return t;
}

}  // namespace ulra::os::render
