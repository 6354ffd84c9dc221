// A window's frame: damage, the persistent canvas with partial redraws, the present with its
// dirty rectangles, and frame pacing.
#include <algorithm>
#include <chrono>
#include <cmath>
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

// A frame given as wholly damaged (the framework gives the whole window once its change covers
// more than half of it, as a playing picture does) often changed only a few instances: the
// picture, a playhead, a clock's words. Their old and new boxes, drawn into the canvas that
// holds the last frame, give the same pixels as drawing everything, and spare a software
// rasteriser every unchanged path and word elsewhere. Instances with a texture count as
// changed (a stream's or an image's pixels change under the same instance); glass, changed
// path pieces or another count draw whole. False: draw the whole window.
bool own_damage(const RenderSlot& s, int32_t count, std::vector<PixelRect>& rects,
                bool textured_change = true) {
  rects.clear();
  if (!s.canvas_exact || s.drawn_count != count || count <= 0 || s.drawn_scale != s.scale)
    return false;
  if (std::memcmp(s.drawn_ground, s.ground, sizeof s.ground) != 0) return false;
  const float* now = s.instance_copy.data();
  const float* was = s.drawn_instances.data();
  int64_t area = 0;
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
    PixelRect p;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, p)) return false;
    add_rect(p);
    return true;
  };
  // Only the clip's straight sides moved (a played part cut at a moving playhead): what
  // changed lies between each side's old and new place, across the instance's box.
  auto add_clip_moves = [&](const float* n, const float* o) {
    for (int k = 0; k < kInstanceFloats; ++k)
      if (n[k] != o[k] && (k < 16 || k > 19)) return false;
    PixelRect box;
    if (!instance_pixel_rect(n, s.scale, s.pixel_w, s.pixel_h, box)) return false;
    auto px = [&](double v, int32_t hi) {
      return static_cast<int32_t>(std::clamp(v * s.scale, 0.0, static_cast<double>(hi)));
    };
    for (int k = 16; k < 20; ++k) {
      if (n[k] == o[k]) continue;
      double a = std::min(n[k], o[k]), b = std::max(n[k], o[k]);
      bool across = k == 16 || k == 18;  // left or right: a column band
      int32_t lo = px(std::floor(a) - 2, across ? s.pixel_w : s.pixel_h);
      int32_t hi = px(std::ceil(b) + 2, across ? s.pixel_w : s.pixel_h);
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
  for (int32_t i = 0; i < count; ++i) {
    const float* n = now + static_cast<size_t>(i) * kInstanceFloats;
    const float* o = was + static_cast<size_t>(i) * kInstanceFloats;
    float key = n[20];
    if (!std::isfinite(key) || key < 0) return false;  // glass samples what lies under it
    bool same = std::memcmp(n, o, kInstanceBytes) == 0;
    if (same && (key < 1 || !textured_change)) continue;
    if (kind_at(n) == 12 || kind_at(o) == 12) {
      if (!same) return false;  // path pieces have no box of their own
      continue;
    }
    if (!same && key < 1 && add_clip_moves(n, o)) continue;
    if (!add(n) || (!same && !add(o))) return false;
  }
  for (const PixelRect& p : rects) area += int64_t{p.right - p.left} * (p.bottom - p.top);
  return area < whole * 9 / 10;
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
    // The canvas keeps matching its instances only while the given damage holds every change.
    std::vector<PixelRect> changed;
    bool held = own_damage(s, count, changed, false);
    for (const PixelRect& c : changed) {
      bool in = false;
      for (int32_t i = 0; i < s.damage_count && !in; ++i) {
        const DamageRect& d = s.damage[i];
        in = c.left >= std::floor(d.x * s.scale) - 3 && c.top >= std::floor(d.y * s.scale) - 3 &&
             c.right <= std::ceil((d.x + d.w) * s.scale) + 3 &&
             c.bottom <= std::ceil((d.y + d.h) * s.scale) + 3;
      }
      held = held && in;
    }
    s.canvas_exact = held;
  }
  if (whole) {
    draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
    s.texture_missed = r.pass.texture_missed;
    s.canvas_exact = true;
  } else {
    kept = 0;
    bool missed = false;
    for (const PixelRect& px : own) {
      draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, &px);
      missed = missed || r.pass.texture_missed;
      if (drawn) drawn->push_back(px);
      ++kept;
    }
    for (int32_t i = 0; i < s.damage_count; ++i) {
      const DamageRect& d = s.damage[i];
      PixelRect px;
      px.left = std::max(static_cast<int32_t>(std::floor(d.x * s.scale)) - 1, 0);
      px.top = std::max(static_cast<int32_t>(std::floor(d.y * s.scale)) - 1, 0);
      px.right =
          std::min<int64_t>(static_cast<int64_t>(std::ceil((d.x + d.w) * s.scale)) + 1, s.pixel_w);
      px.bottom =
          std::min<int64_t>(static_cast<int64_t>(std::ceil((d.y + d.h) * s.scale)) + 1, s.pixel_h);
      if (px.right <= px.left || px.bottom <= px.top) continue;
      draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, &px);
      missed = missed || r.pass.texture_missed;
      if (drawn) drawn->push_back(px);
      ++kept;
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
  bool ok = draw_instances(instances, count, red, green, blue, &damage, &rects);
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
