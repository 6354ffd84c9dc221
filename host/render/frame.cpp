// A window's frame: damage, the persistent canvas with partial redraws, the present with its
// dirty rectangles, and frame pacing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

constexpr int kNoGlassFrames = 180;

enum class PaceState { none, presented, occluded };
PaceState g_pace = PaceState::none;

}  // namespace

void window_lost() {
  RenderSlot& s = current_slot();
  s.damage_given = true;
  s.whole_damaged = true;
  s.canvas_exact = false;
}

void add_damage(double x, double y, double w, double h) {
  RenderSlot& s = current_slot();
  s.damage_given = true;
  if (w < 0 || h < 0 || std::isnan(w) || std::isnan(h)) {
    s.whole_damaged = true;
    return;
  }
  if (!(w > 0) || !(h > 0)) return;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) {
    s.whole_damaged = true;
    return;
  }
  if (s.damage_count < 8) {
    s.damage[s.damage_count++] = DamageRect{x, y, w, h};
    return;
  }
  DamageRect& last = s.damage[7];
  double l = std::min(last.x, x), t = std::min(last.y, y);
  double r = std::max(last.x + last.w, x + w), b = std::max(last.y + last.h, y + h);
  last = DamageRect{l, t, r - l, b - t};
}

namespace {

int kind_at(const float* n) { return static_cast<int>(std::floor(n[5] + 0.5f)); }

bool same_instance(const float* a, const float* b) {
  return std::memcmp(a, b, kInstanceBytes) == 0;
}

// The start of the trailing run of path pieces, which paths address by their place in it.
int32_t pieces_start(const float* inst, int32_t count) {
  int32_t first = count;
  while (first > 0 && kind_at(inst + static_cast<size_t>(first - 1) * kInstanceFloats) == 12)
    --first;
  return first;
}

uint64_t instance_hash(const float* n) {
  uint64_t h = 1469598103934665603ull;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(n);
  for (int i = 0; i < kInstanceBytes; i += 4) {
    uint32_t w;
    std::memcpy(&w, b + i, 4);
    h = (h ^ w) * 1099511628211ull;
  }
  return h;
}

// A frame given as wholly damaged (the framework gives the whole window once its change covers
// more than half of it, as a playing picture does) often changed only a few instances: the
// picture, a playhead, a clock's words. Their old and new boxes, drawn into the canvas that
// holds the last frame, give the same pixels as drawing everything, and spare a software
// rasteriser every unchanged path and word elsewhere. The two lists are matched in order, so
// an instance put in or taken out (a clock's "9" becoming "10") changes only its own box and
// not every instance after it. Instances with a texture count as changed when
// `textured_change` is set (a stream's or an image's pixels change under the same instance);
// glass or changed path pieces draw whole. False: draw the whole window.
bool own_damage(const RenderSlot& s, int32_t count, std::vector<PixelRect>& rects,
                bool textured_change = true) {
  rects.clear();
  const int32_t old_count = s.drawn_count;
  if (!s.canvas_exact || old_count < 0 || count <= 0 || s.drawn_scale != s.scale) return false;
  if (std::memcmp(s.drawn_ground, s.ground, sizeof s.ground) != 0) return false;
  const float* now = s.instance_copy.data();
  const float* was = s.drawn_instances.data();
  auto at = [](const float* list, int32_t i) {
    return list + static_cast<size_t>(i) * kInstanceFloats;
  };
  for (int32_t i = 0; i < count; ++i) {
    float key = at(now, i)[20];
    if (!std::isfinite(key) || key < 0) return false;  // glass samples what lies under it
  }
  // Paths address their pieces by place: the pieces must stand as they were.
  const int32_t now_body = pieces_start(now, count), was_body = pieces_start(was, old_count);
  if (count - now_body != old_count - was_body) return false;
  if (count > now_body && std::memcmp(at(now, now_body), at(was, was_body),
                                      static_cast<size_t>(count - now_body) * kInstanceBytes) != 0)
    return false;
  const int64_t whole = int64_t{s.pixel_w} * s.pixel_h;
  auto size_of = [](const PixelRect& p) { return int64_t{p.right - p.left} * (p.bottom - p.top); };
  auto join = [](const PixelRect& a, const PixelRect& b) {
    return PixelRect{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                     std::max(a.bottom, b.bottom)};
  };
  auto add_rect = [&](PixelRect p) {
    if (p.right <= p.left || p.bottom <= p.top) return;
    // Joined to a rectangle when the join covers nothing the two did not (the picture and a
    // strip below it stay two), else kept apart while fewer than 8, else joined where the
    // join grows least.
    for (PixelRect& q : rects) {
      if (size_of(join(p, q)) <= size_of(p) + size_of(q)) {
        q = join(p, q);
        return;
      }
    }
    if (rects.size() < 8) {
      rects.push_back(p);
      return;
    }
    PixelRect* best = &rects[0];
    for (PixelRect& q : rects)
      if (size_of(join(p, q)) - size_of(q) < size_of(join(p, *best)) - size_of(*best)) best = &q;
    *best = join(p, *best);
  };
  auto add = [&](const float* n) {
    if (kind_at(n) == 12) return false;  // path pieces have no box of their own
    PixelRect p;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, p)) return false;
    add_rect(p);
    return true;
  };
  // Only the clip's straight sides moved (a played part cut at a moving playhead): what
  // changed lies between each side's old and new place, across the instance's box.
  auto add_clip_moves = [&](const float* n, const float* o) {
    if (n[20] >= 1 || kind_at(n) == 12) return false;
    for (int k = 0; k < kInstanceFloats; ++k)
      if (n[k] != o[k] && (k < 16 || k > 19)) return false;
    PixelRect box;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box)) return false;
    // A rounded clip's corners move with its side.
    double round = std::max({0.0f, n[24], n[25], n[26], n[27]});
    if (!std::isfinite(round)) return false;
    auto px = [&](double v, int32_t hi) {
      return static_cast<int32_t>(std::clamp(v * s.scale, 0.0, static_cast<double>(hi)));
    };
    for (int k = 16; k < 20; ++k) {
      if (n[k] == o[k]) continue;
      double a = std::min(n[k], o[k]), b = std::max(n[k], o[k]);
      bool across = k == 16 || k == 18;  // left or right: a column band
      int32_t lo = px(std::floor(a - round) - 2, across ? s.pixel_w : s.pixel_h);
      int32_t hi = px(std::ceil(b + round) + 2, across ? s.pixel_w : s.pixel_h);
      PixelRect band = box;
      if (across) {
        band.left = std::max(band.left, lo);
        band.right = std::min(band.right, hi);
      } else {
        band.top = std::max(band.top, lo);
        band.bottom = std::min(band.bottom, hi);
      }
      add_rect(band);
    }
    return true;
  };
  static thread_local std::vector<uint64_t> now_hash, was_hash;
  now_hash.resize(static_cast<size_t>(now_body));
  was_hash.resize(static_cast<size_t>(was_body));
  for (int32_t i = 0; i < now_body; ++i) now_hash[i] = instance_hash(at(now, i));
  for (int32_t i = 0; i < was_body; ++i) was_hash[i] = instance_hash(at(was, i));
  auto matches = [&](int32_t o, int32_t n) {
    return was_hash[o] == now_hash[n] && same_instance(at(was, o), at(now, n));
  };
  // Walks both lists; where they part, the nearest place they meet again (fewest instances
  // passed over on the farther side, the same number on both first) ends the changed run.
  constexpr int32_t kLookAhead = 48;
  int32_t o = 0, n = 0;
  auto area_now = [&] {
    int64_t a = 0;
    for (const PixelRect& p : rects) a += size_of(p);
    return a;
  };
  while (o < was_body || n < now_body) {
    if (o < was_body && n < now_body && matches(o, n)) {
      if (textured_change && at(now, n)[20] >= 1 && !add(at(now, n))) return false;
      ++o;
      ++n;
      continue;
    }
    int32_t skip_o = was_body - o, skip_n = now_body - n;
    bool met = false;
    for (int32_t k = 1; k <= kLookAhead && !met; ++k) {
      if (o + k < was_body && n + k < now_body && matches(o + k, n + k)) {
        skip_o = skip_n = k;
        met = true;
        break;
      }
      for (int32_t j = 0; j < k && !met; ++j) {
        if (o + j < was_body && n + k < now_body && matches(o + j, n + k)) {
          skip_o = j, skip_n = k, met = true;
        } else if (o + k < was_body && n + j < now_body && matches(o + k, n + j)) {
          skip_o = k, skip_n = j, met = true;
        }
      }
    }
    if (!met && skip_o > 0 && skip_n > 0) skip_o = skip_n = 1;  // changed in place; look again
    for (int32_t k = 0; k < std::max(skip_o, skip_n); ++k) {
      const float* nn = k < skip_n ? at(now, n + k) : nullptr;
      const float* oo = k < skip_o ? at(was, o + k) : nullptr;
      if (nn && oo && add_clip_moves(nn, oo)) continue;
      if (nn && !add(nn)) return false;
      if (oo && !add(oo)) return false;
    }
    o += skip_o;
    n += skip_n;
    if (area_now() >= whole * 9 / 10) return false;
  }
  return area_now() < whole * 9 / 10;
}

// A given damaged rectangle in pixels: grown to whole pixels and one more, cut to the window.
PixelRect damage_pixels(const RenderSlot& s, const DamageRect& d) {
  PixelRect px;
  px.left = std::max(static_cast<int32_t>(std::floor(d.x * s.scale)) - 1, 0);
  px.top = std::max(static_cast<int32_t>(std::floor(d.y * s.scale)) - 1, 0);
  px.right =
      std::min<int64_t>(static_cast<int64_t>(std::ceil((d.x + d.w) * s.scale)) + 1, s.pixel_w);
  px.bottom =
      std::min<int64_t>(static_cast<int64_t>(std::ceil((d.y + d.h) * s.scale)) + 1, s.pixel_h);
  return px;
}

// A rectangle mostly inside a picture's core is drawn as that core, where what lies under the
// picture is left out, and the bands around it, where everything is drawn.
std::vector<PixelRect> split_at_pictures(const PixelRect& p, const std::vector<PixelRect>& cores) {
  auto size = [](const PixelRect& q) { return int64_t{q.right - q.left} * (q.bottom - q.top); };
  for (const PixelRect& core : cores) {
    PixelRect c{std::max(p.left, core.left), std::max(p.top, core.top),
                std::min(p.right, core.right), std::min(p.bottom, core.bottom)};
    if (c.right <= c.left || c.bottom <= c.top || size(c) < 1024 || size(c) * 2 < size(p)) continue;
    std::vector<PixelRect> out{c};
    PixelRect bands[4] = {{p.left, p.top, p.right, c.top},
                          {p.left, c.bottom, p.right, p.bottom},
                          {p.left, c.top, c.left, c.bottom},
                          {c.right, c.top, p.right, c.bottom}};
    for (const PixelRect& b : bands)
      if (b.right > b.left && b.bottom > b.top) out.push_back(b);
    return out;
  }
  return {p};
}

}  // namespace

bool draw_instances(std::span<const double> instances, int32_t count, double red, double green,
                    double blue, int32_t* damage_count, std::vector<PixelRect>* drawn) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  auto clear_damage = [&] {
    s.damage_count = 0;
    s.whole_damaged = false;
    s.damage_given = false;
  };
  if (!s.back_buffer || !has_device() || count < 0) return false;
  if (!upload_frame(instances, count, static_cast<float>(red), static_cast<float>(green),
                    static_cast<float>(blue)))
    return false;
  ++r.stats.frames;
  count = s.instance_count;
  const float* inst = s.instance_copy.data();
  if (drawn) drawn->clear();
  if (!s.canvas.fbo || s.canvas.width != s.pixel_w || s.canvas.height != s.pixel_h) {
    s.canvas_filled = false;
    if (!s.canvas.make(s.pixel_w, s.pixel_h, GL_RGBA8)) {
      if (r.windowed && s.surface != EGL_NO_SURFACE) {
        draw_pass(0, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
        s.texture_missed = r.pass.texture_missed;
        s.straight = true;
      }
      if (damage_count) *damage_count = -1;
      clear_damage();
      return true;
    }
  }
  s.straight = false;
  int32_t kept = -1;
  bool whole = !s.damage_given || s.whole_damaged || !s.canvas_filled || s.texture_missed;
  std::vector<PixelRect> own;
  if (whole && s.damage_given && s.whole_damaged && s.canvas_filled && !s.texture_missed &&
      own_damage(s, count, own)) {
    whole = false;
    s.damage_count = 0;
  } else if (!whole && s.canvas_exact) {
    // The canvas keeps matching its instances only while what is drawn holds every change.
    // What changed is often far less than the damage given (a played part cut at a moving
    // playhead damages its whole box where only a band of it changed): then the changed
    // boxes are drawn, and of the given damage only where it meets a picture, whose pixels
    // change under the same instance.
    std::vector<PixelRect> changed;
    if (own_damage(s, count, changed, false)) {
      auto size = [](const PixelRect& p) { return int64_t{p.right - p.left} * (p.bottom - p.top); };
      std::vector<PixelRect> given;
      int64_t given_area = 0;
      for (int32_t i = 0; i < s.damage_count; ++i) {
        PixelRect g = damage_pixels(s, s.damage[i]);
        given.push_back(g);
        given_area += size(g);
      }
      std::vector<PixelRect> mine = changed;
      for (int32_t i = 0; i < count; ++i) {
        const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
        PixelRect box;
        if (!(n[20] >= 1) || !instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box)) continue;
        for (const PixelRect& g : given) {
          PixelRect c{std::max(box.left, g.left), std::max(box.top, g.top),
                      std::min(box.right, g.right), std::min(box.bottom, g.bottom)};
          if (c.right > c.left && c.bottom > c.top) mine.push_back(c);
        }
      }
      int64_t mine_area = 0;
      for (const PixelRect& p : mine) mine_area += size(p);
      if (mine.size() <= 16 && mine_area < given_area) {
        own = std::move(mine);
        s.damage_count = 0;
      } else {
        for (const PixelRect& c : changed) {
          bool in = false;
          for (const PixelRect& g : given)
            in = in || (c.left >= g.left - 2 && c.top >= g.top - 2 && c.right <= g.right + 2 &&
                        c.bottom <= g.bottom + 2);
          if (!in) s.canvas_exact = false;
        }
      }
    } else {
      s.canvas_exact = false;
    }
  }
  if (whole) {
    draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
    s.texture_missed = r.pass.texture_missed;
    s.canvas_exact = true;
  } else {
    kept = 0;
    bool missed = false;
    std::vector<PixelRect> cores;
    for (int32_t i = 0; i < count; ++i) {
      PixelRect c;
      if (picture_core(inst + static_cast<size_t>(i) * kInstanceFloats, s.scale, c))
        cores.push_back(c);
    }
    auto draw_rect = [&](const PixelRect& px) {
      for (const PixelRect& part : split_at_pictures(px, cores)) {
        draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, &part);
        missed = missed || r.pass.texture_missed;
      }
      if (drawn) drawn->push_back(px);
      ++kept;
    };
    for (const PixelRect& px : own) draw_rect(px);
    for (int32_t i = 0; i < s.damage_count; ++i) {
      PixelRect px = damage_pixels(s, s.damage[i]);
      if (px.right <= px.left || px.bottom <= px.top) continue;
      draw_rect(px);
    }
    s.texture_missed = missed;
  }
  clear_damage();
  s.canvas_filled = true;
  s.drawn_instances.assign(inst, inst + static_cast<size_t>(count) * kInstanceFloats);
  s.drawn_count = count;
  s.drawn_scale = s.scale;
  std::memcpy(s.drawn_ground, s.ground, sizeof s.ground);
  if (damage_count) *damage_count = kept;
  if (whole && drawn) drawn->push_back(PixelRect{0, 0, s.pixel_w, s.pixel_h});
  return true;
}

namespace {

// The window's own framebuffer gets the whole canvas, turned to run from the bottom.
void blit_canvas(const RenderSlot& s) {
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.canvas.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, s.pixel_w, s.pixel_h, 0, s.pixel_h, s.pixel_w, 0, GL_COLOR_BUFFER_BIT,
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  R().stats.pixels_presented += int64_t{s.pixel_w} * s.pixel_h;
}

int64_t area(const std::vector<PixelRect>& rects) {
  int64_t a = 0;
  for (const PixelRect& p : rects) a += int64_t{p.right - p.left} * (p.bottom - p.top);
  return a;
}

}  // namespace

bool present_window(std::span<const double> instances, int32_t count, double red, double green,
                    double blue) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  r.glass_drawn = false;
  int32_t damage = -1;
  std::vector<PixelRect> rects;
  // "ULRA_RENDER_TRACE=1": a line a frame of what was drawn and how long it took (finished).
  static const bool trace = [] {
    const char* v = std::getenv("ULRA_RENDER_TRACE");
    return v && std::strcmp(v, "1") == 0;
  }();
  int32_t was_count = s.drawn_count;
  auto start = std::chrono::steady_clock::now();
  bool ok = draw_instances(instances, count, red, green, blue, &damage, &rects);
  if (trace) {
    finish();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::fprintf(stderr, "RENDER_TRACE count=%d was=%d rects=%d area=%lld draw=%.1fms", count,
                 was_count, damage, static_cast<long long>(area(rects)), ms);
    for (const PixelRect& p : rects)
      std::fprintf(stderr, " [%d,%d %dx%d]", p.left, p.top, p.right - p.left, p.bottom - p.top);
    std::fprintf(stderr, "\n");
  }
  if (r.glass_drawn) {
    r.no_glass_frames = 0;
  } else if (r.no_glass_frames < kNoGlassFrames && ++r.no_glass_frames == kNoGlassFrames) {
    if (r.levels[0].target.fbo) free_blur_targets();
  }
  if (!ok || !r.windowed || s.surface == EGL_NO_SURFACE) return false;
  if (damage == 0) return true;
  bool presented = false, put = false;
  if (!s.straight && direct_present_ready(r.current)) {
    put = direct_present(r.current, s.canvas.fbo, s.pixel_w, s.pixel_h, rects);
    if (put) {
      r.stats.pixels_presented += area(rects);
      presented = true;
    }
  }
  if (!put) {
    if (!s.straight) blit_canvas(s);
    if (r.damage_present && damage >= 0) {
      std::vector<EGLint> boxes;
      if (rects.empty()) rects.push_back(PixelRect{0, 0, 1, 1});
      for (const PixelRect& p : rects) {
        // EGL counts rows from the bottom.
        boxes.insert(boxes.end(),
                     {p.left, s.pixel_h - p.bottom, p.right - p.left, p.bottom - p.top});
      }
      presented = eglSwapBuffersWithDamageKHR(r.display, s.surface, boxes.data(),
                                              static_cast<EGLint>(rects.size()));
    } else {
      presented = eglSwapBuffers(r.display, s.surface);
    }
  }
  if (g_pace == PaceState::none || presented) g_pace = PaceState::presented;
  if (presented) start_variants();
  return presented;
}

int32_t frame_budget() {
  // Without a compositor clock the present's swap interval paces every frame.
  return 1;
}

void frame_pacing() {
  PaceState state = g_pace;
  g_pace = PaceState::none;
  if (state == PaceState::occluded) std::this_thread::sleep_for(std::chrono::milliseconds(16));
}

}  // namespace ulra::os::render
