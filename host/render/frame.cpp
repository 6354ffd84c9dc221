// A window's frame: damage, the persistent canvas with partial redraws, the present with its
// dirty rectangles, and frame pacing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

constexpr int kNoGlassFrames = 180;

enum class PaceState { none, presented, occluded };
PaceState g_pace = PaceState::none;

}  // namespace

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
  if (whole) {
    draw_pass(s.canvas.fbo, s.pixel_w, s.pixel_h, count, s.ground, inst, nullptr);
    s.texture_missed = r.pass.texture_missed;
  } else {
    kept = 0;
    bool missed = false;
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
