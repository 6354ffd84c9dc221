// A window's last frame put into it again, for when the window lost what it showed (its map,
// an expose) but nothing it draws changed: the canvas holds that frame already.
#include "host/render/render_state.h"

namespace ulra::os::render {

bool put_last_frame(int slot) {
  Renderer& r = R();
  if (slot < 0 || slot >= kRenderSlots || !has_device() || !r.windowed) return false;
  RenderSlot& s = r.slots[slot];
  if (!s.used || !s.canvas_filled || s.straight || !s.canvas.fbo || s.surface == EGL_NO_SURFACE ||
      s.canvas.width != s.pixel_w || s.canvas.height != s.pixel_h)
    return false;
  const PixelRect whole{0, 0, s.pixel_w, s.pixel_h};
  if (direct_present_ready(slot)) {
    if (!direct_present(slot, s.canvas.fbo, s.pixel_w, s.pixel_h, {whole})) return false;
  } else {
    int keep = r.current;
    select_render_window(slot);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, s.canvas.fbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    // The window's own framebuffer runs from the bottom.
    glBlitFramebuffer(0, 0, s.pixel_w, s.pixel_h, 0, s.pixel_h, s.pixel_w, 0, GL_COLOR_BUFFER_BIT,
                      GL_NEAREST);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (scissor) glEnable(GL_SCISSOR_TEST);
    bool swapped = eglSwapBuffers(r.display, s.surface);
    select_render_window(keep);
    if (!swapped) return false;
  }
  r.stats.pixels_presented += int64_t{s.pixel_w} * s.pixel_h;
  s.window_lost = false;
  return true;
}

}  // namespace ulra::os::render
