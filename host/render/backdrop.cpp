// Backdrop capture for glass: the region under a glass run is copied into a chain of blur
// targets, halved up to three times and finished by a separable Gaussian.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

// The kind is stored as a float, so it is rounded to the nearest whole number: 5.9999 counts as 6.
int kind_of(const float* n) { return static_cast<int>(std::floor(n[5] + 0.5f)); }

bool ensure_targets(int32_t w, int32_t h) {
  Renderer& r = R();
  if (r.levels[0].target.fbo && r.blur_w >= w && r.blur_h >= h) return true;
  free_blur_targets();
  r.blur_w = std::max(r.blur_w, w);
  r.blur_h = std::max(r.blur_h, h);
  int32_t W = r.blur_w, H = r.blur_h;
  bool ok = r.levels[0].target.make(W, H, GL_RGBA8);
  // Sizes round up, as the halving in backdrop_capture does, so content fits at each level: a
  // width of 101 gives 51, 26 and 13.
  for (int i = 1; i < 4 && ok; ++i)
    ok = r.levels[i].target.make(std::max((W + (1 << i) - 1) >> i, 1),
                                 std::max((H + (1 << i) - 1) >> i, 1), GL_RGB10_A2);
  ok = ok && r.extra.target.make(W, H, GL_RGB10_A2);
  if (!ok) {
    free_blur_targets();
    return false;
  }
  r.blur_w = W;
  r.blur_h = H;
  return true;
}

// Targets are kept between captures and may be larger than the picture in them, so each pass needs
// the content size too.
struct Sized {
  RenderTarget* t;
  int32_t w, h;  // content size
};

// Filled by the contained, rounded case in backdrop_capture; post_pass sends it with each pass,
// whatever the mode.
float g_pc[36];

// Draws src's content into the corner of dst, which must be another texture, as a pass cannot read
// what it is writing. The uniform block is 8 floats and the 36 of g_pc, 176 bytes, the size
// make_fixed_objects gives the buffer.
void post_pass(const Sized& src, const Sized& dst, float mode, float sigma, float dx, float dy,
               GLuint program) {
  Renderer& r = R();
  glBindFramebuffer(GL_FRAMEBUFFER, dst.t->fbo);
  glViewport(0, 0, dst.w, dst.h);
  float pu[44];
  pu[0] = 1.0f / src.t->width;
  pu[1] = 1.0f / src.t->height;
  pu[2] = mode;
  pu[3] = sigma;
  // Centre of the last content texel, the limit for sampling: with 100 texels of content in a
  // target 128 wide it is 99.5 / 128, so linear filtering mixes in no stale texels beyond.
  pu[4] = (src.w - 0.5f) / src.t->width;
  pu[5] = (src.h - 0.5f) / src.t->height;
  pu[6] = dx;
  pu[7] = dy;
  std::memcpy(pu + 8, g_pc, sizeof g_pc);
  glBindBuffer(GL_UNIFORM_BUFFER, r.ubo_pu);
  glBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof pu, pu);
  glBindBufferBase(GL_UNIFORM_BUFFER, 2, r.ubo_pu);
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, src.t->texture);
  // A sampler left on unit 0 would override the filtering set on the target's own texture.
  glBindSampler(0, 0);
  glBindVertexArray(r.post_vao);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  ++r.stats.draw_calls;
}

}  // namespace

void free_blur_targets() {
  Renderer& r = R();
  for (BackdropLevel& l : r.levels) l.target.release();
  r.extra.target.release();
  // The pass may still name a texture just deleted, so it is cleared too.
  r.pass.backdrop = 0;
  r.blur_w = r.blur_h = 0;
}

// Copies and blurs what lies under instances [first, end), then leaves the texture in
// pass.backdrop and its mapping in glass. False means an empty or unseen region or no targets.
// After a capture the framebuffer, viewport, scissor and blend state are left changed.
bool backdrop_capture(GLuint target_fbo, int32_t pixel_w, int32_t pixel_h, const float* inst,
                      int32_t first, int32_t end, int32_t count) {
  Renderer& r = R();
  const RenderSlot& s = r.slots[r.current];
  double scale = s.scale;
  const float* f = inst + static_cast<size_t>(first) * kInstanceFloats;
  int fk = kind_of(f);
  double sigma = std::fabs(f[7]);
  // The sign of f[7] is a flag and its size the blur's sigma. A negative one takes no margin, so
  // the capture reaches no further than the joined bounds, apart from pixel rounding.
  bool contained = f[7] < 0;
  bool merged = fk == 6 && f[23] > 0;
  bool single_liquid = fk == 6 && !merged;
  auto margin_of = [&](const float* n) {
    if (contained) return 0.0;
    // Three sigmas hold nearly all of a Gaussian, so a sigma of 10 needs 32 units around the pane.
    // Kind 6 adds its own reach.
    double m = 3 * std::fabs(n[7]) + 2;
    if (kind_of(n) == 6) m += std::max<double>(n[23], 0) + n[21] * (1 + n[22]);
    return m;
  };
  double margin = margin_of(f);
  // The bounds start inside out, so the first join replaces them all.
  double left = 1e30, top = 1e30, right = -1e30, bottom = -1e30;
  int shapes = 0;
  auto join = [&](const float* n) {
    double l, t, rr, b;
    if (kind_of(n) == 6) {
      double k = std::max<double>(merged ? f[23] : n[23], 0);
      l = n[0] - k;
      t = n[1] - k;
      rr = n[0] + n[2] + k;
      b = n[1] + n[3] + k;
    } else {
      l = std::max<double>(n[0], n[16]);
      t = std::max<double>(n[1], n[17]);
      rr = std::min<double>(n[0] + n[2], n[18]);
      b = std::min<double>(n[1] + n[3], n[19]);
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, rr);
    bottom = std::max(bottom, b);
  };
  std::memset(r.glass, 0, sizeof r.glass);
  for (int32_t i = first; i < end; ++i) {
    const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
    join(n);
    if (single_liquid) margin = std::max(margin, margin_of(n));
    // Shape i has its rectangle at glass[12 + 4i] and n[4] at glass[44 + 4i]. Eight fill the slots
    // up to the count at glass[76]; further shapes still widen the bounds.
    if (merged && shapes < 8) {
      float* gs = r.glass + 12 + shapes * 4;
      gs[0] = n[0];
      gs[1] = n[1];
      gs[2] = n[2];
      gs[3] = n[3];
      r.glass[44 + shapes * 4] = n[4];
      ++shapes;
    }
  }
  if (merged) r.glass[76] = static_cast<float>(shapes);
  int64_t key = static_cast<int64_t>(f[20]);
  if (fk == 5 || single_liquid) {
    // One capture serves every later pane with the same key.
    for (int32_t i = end; i < count; ++i) {
      const float* n = inst + static_cast<size_t>(i) * kInstanceFloats;
      if (static_cast<int64_t>(n[20]) != key) continue;
      // Later panes draw from this same texture, so their bounds must be inside it.
      join(n);
      if (single_liquid) margin = std::max(margin, margin_of(n));
    }
  }
  r.glass[8] = static_cast<float>(left - 2);
  r.glass[9] = static_cast<float>(top - 2);
  r.glass[10] = static_cast<float>(right + 2);
  r.glass[11] = static_cast<float>(bottom + 2);
  if (!(right > left) || !(bottom > top)) return false;
  // Edges round outward to whole pixels and stop at the target's sides. At scale 1.5 with margin
  // 32, a pane from 50 to 150 gives columns 27 to 273.
  int32_t cl = static_cast<int32_t>(std::max(0.0, std::floor((left - margin) * scale)));
  int32_t ct = static_cast<int32_t>(std::max(0.0, std::floor((top - margin) * scale)));
  int32_t cr = static_cast<int32_t>(std::min<double>(pixel_w, std::ceil((right + margin) * scale)));
  int32_t cb =
      static_cast<int32_t>(std::min<double>(pixel_h, std::ceil((bottom + margin) * scale)));
  if (cr <= cl || cb <= ct) return false;
  const PassState& p = r.pass;
  if (p.scissor &&
      (cr <= p.rect.left || cl >= p.rect.right || cb <= p.rect.top || ct >= p.rect.bottom))
    return false;
  int32_t w0 = cr - cl, h0 = cb - ct;
  if (!ensure_targets(w0, h0)) return false;
  ++r.stats.captures;
  // Scissor or blending left on would cut the passes or mix them with old target content.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, target_fbo);
  glBindTexture(GL_TEXTURE_2D, r.levels[0].target.texture);
  glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, cl, ct, w0, h0);
  glBindTexture(GL_TEXTURE_2D, 0);

  Sized image{&r.levels[0].target, w0, h0};
  bool from_extra = false;
  bool rounded = f[4] > 0 || f[24] > 0 || f[25] > 0 || f[26] > 0 || f[27] > 0 || f[44] > 0 ||
                 f[45] > 0 || f[46] > 0 || f[47] > 0 || f[36] > 0 || f[37] > 0 || f[38] > 0 ||
                 f[39] > 0;
  if (contained && rounded) {
    // The first four values turn pixels of the copy back into logical units: at scale 2 with cl 40
    // the origin is 20 and the step 0.5.
    float pc[36] = {static_cast<float>(cl / scale),
                    static_cast<float>(ct / scale),
                    static_cast<float>(1 / scale),
                    static_cast<float>(1 / scale),
                    f[0],
                    f[1],
                    f[0] + f[2],
                    f[1] + f[3],
                    f[36],
                    f[37],
                    f[38],
                    f[39],
                    f[16],
                    f[17],
                    f[18],
                    f[19],
                    f[24],
                    f[25],
                    f[26],
                    f[27],
                    f[28],
                    f[29],
                    f[30],
                    f[31],
                    f[40],
                    f[41],
                    f[42],
                    f[43],
                    f[44],
                    f[45],
                    f[46],
                    f[47],
                    f[48],
                    f[49],
                    f[50],
                    f[51]};
    std::memcpy(g_pc, pc, sizeof pc);
    Sized dst{&r.extra.target, w0, h0};
    post_pass(image, dst, 3, 0, 0, 0, edge_program());
    image = dst;
    from_extra = true;
  }
  double E = sigma * scale;
  int halvings = 0;
  // Halves while the sigma, in pixels of the smaller picture, stays at 2 or more: 20 gives 10, 5
  // and 2.5, so three halvings; 6 gives 3 and then 1.5, so one.
  for (int j = 1; j <= 3; ++j) {
    if (E / (1 << j) >= 2)
      halvings = j;
    else
      break;
  }
  for (int j = 1; j <= halvings; ++j) {
    Sized dst{&r.levels[j].target, (image.w + 1) / 2, (image.h + 1) / 2};
    post_pass(image, dst, 1, 0, 0, 0, post_program());
    ++r.stats.halvings;
    image = dst;
  }
  // Variances of successive blurs add, so the share counted for the halvings comes off the
  // Gaussian's. For E = 20, Ep is 2.5, var about 0.413 and sp about 2.42.
  double Ep = E / (1 << halvings);
  double var = halvings >= 1 ? 0.25 * (1 - std::pow(0.25, halvings)) + 1.0 / 6 : 0;
  double sp = std::sqrt(std::max(Ep * Ep - var, 0.0));
  if (sp > 0.3) {
    // The scratch must not be the image itself. When the image is in extra, the raw copy in level
    // 0 is no longer needed and gives its place. The second pass writes back, so image still names
    // the result.
    bool image_is_extra = image.t == &r.extra.target;
    Sized scratch{image_is_extra ? &r.levels[0].target : &r.extra.target, image.w, image.h};
    post_pass(image, scratch, 2, static_cast<float>(sp), 1, 0, post_program());
    post_pass(scratch, image, 2, static_cast<float>(sp), 0, 1, post_program());
    r.stats.gaussians += 2;
  }
  (void)from_extra;
  r.pass.backdrop = image.t->texture;
  double k = static_cast<double>(1 << halvings);
  // Texture position is x * glass[0] + glass[2]. With scale 2, cl 40, k 8 and a width of 64, x =
  // 20 gives 0 and x = 148 gives 0.5.
  r.glass[0] = static_cast<float>(scale / k / image.t->width);
  r.glass[1] = static_cast<float>(scale / k / image.t->height);
  r.glass[2] = static_cast<float>(-cl / k / image.t->width);
  r.glass[3] = static_cast<float>(-ct / k / image.t->height);
  // The range from the first to the last content texel centre, for keeping samples inside the
  // picture.
  r.glass[4] = 0.5f / image.t->width;
  r.glass[5] = 0.5f / image.t->height;
  r.glass[6] = (image.w - 0.5f) / image.t->width;
  r.glass[7] = (image.h - 0.5f) / image.t->height;
  return true;
}

void window_put_away() {
  // A hidden window shows no picture: its layer ends, and starts again with its next frame.
  for (int slot = 0; slot < kRenderSlots; ++slot) layer_release(slot);
  // Without a device there is no context to delete the blur targets in.
  if (!has_device()) return;
  free_blur_targets();
  R().no_glass_frames = 0;
}

}  // namespace ulra::os::render
