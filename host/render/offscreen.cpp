// Offscreen pictures of any instance list, read-back of a window's last frame and its shots.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>

#include "host/render/render_state.h"
#include "host/text/png_writer.h"

namespace ulra::os::render {

namespace {

// Draws the instances already in the instance buffer into a new target and reads it back as
// RGBA rows from the top.
bool offscreen_render(int32_t w, int32_t h, int32_t count, const float ground[3],
                      const float* instances, std::vector<uint8_t>& rgba) {
  // The answer is this drawing's own: an error left by an earlier call must not fail it.
  while (glGetError() != GL_NO_ERROR) {
  }
  // Stays local to the call: a target that cannot be made ends it before anything is drawn, and
  // the pixels are copied out before the target is released.
  RenderTarget t;
  if (!t.make(w, h, GL_RGBA8)) return false;
  draw_pass(t.fbo, w, h, count, ground, instances, nullptr);
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  // Four-byte pixels fill each row to a multiple of 4, so rows land in `rgba` without padding; row
  // length 0 makes them exactly `w` pixels long.
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  t.release();
  return glGetError() == GL_NO_ERROR;
}

// Draws the current slot's last frame anew at its pixel size instead of reading the window.
// Nothing is uploaded here, so the instance buffer must still hold that frame's records;
// draw_offscreen puts them back for this reason too.
bool render_last_frame(std::vector<uint8_t>& rgba) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  if (!has_device() || s.pixel_w <= 0 || s.pixel_h <= 0) return false;
  return offscreen_render(s.pixel_w, s.pixel_h, s.instance_count, s.ground, s.instance_copy.data(),
                          rgba);
}

ViewUnderlay& underlay() {
  static ViewUnderlay hook;
  return hook;
}

}  // namespace

void set_view_underlay(ViewUnderlay hook) { underlay() = std::move(hook); }

// `rgba` is the upper picture and takes the result; `bgra` lies under it. Only whole pixels that
// both spans hold are touched: 10 and 8 bytes give 8.
void lay_over_views(std::span<uint8_t> rgba, std::span<const uint8_t> bgra) {
  size_t n = std::min(rgba.size(), bgra.size()) / 4 * 4;
  for (size_t i = 0; i < n; i += 4) {
    uint8_t* o = rgba.data() + i;
    const uint8_t* u = bgra.data() + i;
    // Taken before the pixel is overwritten, so all four channels use the top's own alpha. With
    // alpha 128, 127 is kept: 200 under 100 gives (200 * 127 + 127) / 255 = 100, plus 100, so 200.
    int keep = 255 - o[3];
    // Premultiplied over; clamped, as a frame's colour may exceed its alpha.
    auto over = [keep](int under, int top) {
      return static_cast<uint8_t>(std::min(255, (under * keep + 127) / 255 + top));
    };
    // The lower picture has blue first, so its red is at index 2.
    o[0] = over(u[2], o[0]);
    o[1] = over(u[1], o[1]);
    o[2] = over(u[0], o[2]);
    o[3] = over(u[3], o[3]);
  }
}

bool last_frame_pixels(std::vector<uint8_t>& rgba, int32_t& w, int32_t& h) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  if (!render_last_frame(rgba)) return false;
  w = s.pixel_w;
  h = s.pixel_h;
  std::vector<uint8_t> under;
  // The underlay is optional: without a hook, or when it answers false or gives another size, the
  // frame is returned as drawn.
  if (underlay() && underlay()(r.current, w, h, s.scale, under) && under.size() == rgba.size())
    lay_over_views(rgba, under);
  return true;
}

bool draw_offscreen(std::span<const double> instances, int32_t count, double red, double green,
                    double blue, double scale, int32_t w, int32_t h, std::span<uint8_t> into) {
  Renderer& r = R();
  // Written as !(scale > 0) so that a NaN scale is refused as well.
  if (!has_device() || count <= 0 || !(scale > 0) || w <= 0 || h <= 0) return false;
  // Keeps the byte count w * h * 4 within int32_t: 16384 by 32768 is one pixel too many.
  if (static_cast<int64_t>(w) * h > std::numeric_limits<int32_t>::max() / 4) return false;
  if (into.size() < static_cast<size_t>(w) * h * 4 || count > kMostInstances + 1) return false;
  if (instances.size() < static_cast<size_t>(count) * kInstanceFloats) return false;
  std::vector<double> listed;
  // -1 means no list was found and the caller's records stand. Otherwise `instances` views
  // `listed`, which has to live until widen_placed_pictures has read the exact numbers from it.
  if (int32_t n = write_out_placed_lists(instances, count, listed); n != -1) {
    if (n < 0 || n > kMostInstances + 1) return false;
    instances = listed;
    count = n;
  }
  std::vector<float> converted(static_cast<size_t>(count) * kInstanceFloats);
  for (size_t i = 0; i < converted.size(); ++i) converted[i] = static_cast<float>(instances[i]);
  // May grow `converted`, so its data pointer is taken only afterwards.
  count = widen_placed_pictures(converted, count, kMostInstances + 1, instances.data());
  if (count < 0) return false;
  RenderSlot& s = r.slots[r.current];
  // draw_pass takes no logical size or scale, so the current slot lends its own for this picture.
  // They are restored before any return, also when the upload or drawing fails.
  double keep_w = s.logical_w, keep_h = s.logical_h, keep_scale = s.scale;
  s.logical_w = w / scale;
  s.logical_h = h / scale;
  s.scale = scale;
  const float ground[3] = {static_cast<float>(red), static_cast<float>(green),
                           static_cast<float>(blue)};
  std::vector<uint8_t> rgba;
  bool ok = plain_upload(converted.data(), count) &&
            offscreen_render(w, h, count, ground, converted.data(), rgba);
  s.logical_w = keep_w;
  s.logical_h = keep_h;
  s.scale = keep_scale;
  // The window's next partial frame finds its own instances in the buffer again.
  if (s.instance_count > 0 || !s.instance_copy.empty()) {
    // One record follows the frame's own: a box in the ground colour reaching 16 units past the
    // window on each side. For 800 by 600 it starts at -16, -16 and measures 832 by 632.
    float g[kInstanceFloats] = {};
    g[0] = -16;
    g[1] = -16;
    g[2] = static_cast<float>(s.logical_w + 32);
    g[3] = static_cast<float>(s.logical_h + 32);
    g[8] = s.ground[0];
    g[9] = s.ground[1];
    g[10] = s.ground[2];
    g[11] = 1;
    g[16] = g[17] = -1e9f;
    g[18] = g[19] = 1e9f;
    std::vector<float> again(
        s.instance_copy.begin(),
        s.instance_copy.begin() + static_cast<size_t>(s.instance_count) * kInstanceFloats);
    again.insert(again.end(), g, g + kInstanceFloats);
    plain_upload(again.data(), s.instance_count + 1);
  }
  if (!ok) return false;
  // Without a window the first picture drawn stands for the first present.
  if (!r.windowed) start_variants();
  // `into` is written only on success; its size was checked against these w * h * 4 bytes at the
  // start.
  std::memcpy(into.data(), rgba.data(), rgba.size());
  return true;
}

// Redraws the whole last frame and cuts the rectangle out, so a small rectangle costs as much
// drawing as a large one. The view underlay is not laid under it.
bool read_back(int32_t x, int32_t y, int32_t w, int32_t h, std::span<uint8_t> into) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  if (!has_device() || s.instance_copy.empty() || s.pixel_w <= 0 || s.pixel_h <= 0) return false;
  // Compares by subtraction, as x + w could overflow. In a window 800 wide, a rectangle 100 wide
  // may start at 700 at most.
  if (w <= 0 || h <= 0 || x < 0 || y < 0 || x > s.pixel_w - w || y > s.pixel_h - h) return false;
  if (into.size() < static_cast<size_t>(w) * h * 4) return false;
  std::vector<uint8_t> rgba;
  if (!render_last_frame(rgba)) return false;
  // Source rows are the window's width apart, while rows in `into` are packed. With a window 800
  // wide, x 10 and y 2, the first copy starts at byte (2 * 800 + 10) * 4 = 6440.
  for (int32_t row = 0; row < h; ++row)
    std::memcpy(into.data() + static_cast<size_t>(row) * w * 4,
                rgba.data() + (static_cast<size_t>(y + row) * s.pixel_w + x) * 4,
                static_cast<size_t>(w) * 4);
  return true;
}

bool offscreen_pixels(const std::string& path) {
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  if (!last_frame_pixels(rgba, w, h)) return false;
  // A script may name a shot folder that no run has made yet.
  std::error_code ec;
  // Empty for a bare file name, which needs no folder. A failure to make the folder is not
  // reported here; the answer is that of the PNG writer.
  std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) std::filesystem::create_directories(folder, ec);
  return write_png_rgba(path, w, h, rgba.data(), static_cast<size_t>(w) * 4);
}

// Reads the canvas as it stands, without redrawing, so it shows what partial drawing left there,
// which a redraw from the instances could hide.
bool read_canvas(std::vector<uint8_t>& rgba, int32_t& w, int32_t& h) {
  Renderer& r = R();
  RenderSlot& s = r.slots[r.current];
  if (!s.canvas.fbo) return false;
  w = s.canvas.width;
  h = s.canvas.height;
  rgba.resize(static_cast<size_t>(w) * h * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, s.canvas.fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return true;
}

}  // namespace ulra::os::render
