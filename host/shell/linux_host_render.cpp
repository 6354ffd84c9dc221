// The Linux host's drawing: the renderer attached to the shell's windows, frames, groups,
// offscreen pictures and shots.
#include <SDL2/SDL.h>

#include <cstdlib>

#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/shell/test_harness.h"
#include "host/stream/streams.h"
#include "host/text/png_writer.h"
#include "host/text/text_host.h"
#include "host/window/screen_grab.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

// Longer than a warm start's decode of its first picture takes; a start without one waits not
// at all, and one whose picture is late shows its window without it, as before.
constexpr double kFirstPictureWaitMs = 60;

bool window_made(int slot, SDL_Window* window) {
  void* display = nullptr;
  unsigned long xid = 0;
  if (!x11_of(window, display, xid)) {
    // Without X (SDL's offscreen driver) frames are drawn offscreen only.
    if (slot == 0 && render::start_offscreen()) {
      text_host().set_atlas_upload(render::atlas_upload);
      shell().set_renderer_attached(false);
    }
    return true;
  }
  if (slot == 0) {
    if (!render::start_for_window(display, xid)) return false;
    text_host().set_atlas_upload(render::atlas_upload);
    shell().set_renderer_attached(true);
    return true;
  }
  return render::init_window_renderer(slot, xid);
}

// A window is shown only once its first frame is drawn, but what was put into it while it was
// not mapped is lost with the map: that frame is put into it again as soon as it is shown,
// rather than the window standing empty until its next frame.
void put_shown_windows() {
  static bool shown_before[kSlots] = {};
  Shell& sh = shell();
  for (int i = 0; i < kSlots; ++i) {
    SDL_Window* w = sh.slot(i).window;
    uint32_t flags = w ? SDL_GetWindowFlags(w) : 0;
    bool shown = (flags & SDL_WINDOW_SHOWN) && !(flags & SDL_WINDOW_MINIMIZED);
    if (shown && !shown_before[i]) render::put_last_frame(i);
    shown_before[i] = shown;
  }
}

}  // namespace

void attach_renderer() {
  RendererHooks hooks;
  hooks.window_made = window_made;
  hooks.window_closing = [](int slot) { render::release_window_renderer(slot); };
  hooks.ending_unstarted = [] { render::settle_window_device(); };
  hooks.frame_params = [](int slot, int pw, int ph, double lw, double lh, double scale) {
    render::select_render_window(slot);
    render::set_frame_params(pw, ph, lw, lh, scale);
    text_host().set_glyph_scale(scale);
  };
  hooks.after_pass = [] {
    put_shown_windows();
    render::frame_pacing();
    render::select_render_window(shell().current_index());
  };
  hooks.put_away = [] { render::window_put_away(); };
  hooks.resting = [] { render::rest_programs(); };
  hooks.frame_phase = [] { return render::layer_put_phase(); };
  hooks.ending = [] { render::stop_background_programs(); };
  // A picture being decoded as the window starts is waited for a little: the first frame shows
  // it, rather than a whole frame without it and another whole frame soon after.
  hooks.first_frame = [] { stream::wait_first_pictures(kFirstPictureWaitMs); };
  hooks.frame_budget = [] { return render::frame_budget(); };
  shell().set_renderer_hooks(std::move(hooks));
}

bool main_window_shot(const std::string& path) {
  int keep = render::current_render_window();
  render::select_render_window(0);
  bool ok = render::offscreen_pixels(path);
  render::select_render_window(keep);
  return ok;
}

bool window_bitblt(int slot, const std::string& path) {
  if (slot < 0 || slot >= kSlots) return false;
  void* display = nullptr;
  unsigned long xid = 0;
  if (!x11_of(shell().slot(slot).window, display, xid)) return false;
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  if (!capture_window_pixels(display, xid, rgba, w, h)) return false;
  return write_png_rgba(path, w, h, rgba.data(), static_cast<size_t>(w) * 4);
}

void LinuxHost::add_damage(double x, double y, double w, double h) {
  render::add_damage(x, y, w, h);
}

void LinuxHost::draw_frame(std::span<const double> instances, int32_t count, double r, double g,
                           double b) {
  Shell& s = shell();
  if (!s.may_present() || !render::has_device()) return;
  render::select_render_window(s.current_index());
  if (s.current().exposed) {
    // The last frame put again restores the window; only without one is it drawn whole.
    if (!render::put_last_frame(s.current_index())) render::window_lost();
    s.current().exposed = false;
  }
  s.note_drawn();
  if (render::present_window(instances, count, r, g, b)) s.note_presented(s.current_index());
}

void LinuxHost::set_instance_group(int32_t id, std::span<const double> instances,
                                   std::span<const double> flags, int32_t count) {
  render::set_instance_group(id, instances, flags, count);
}

void LinuxHost::drop_instance_group(int32_t id) { render::drop_instance_group(id); }

bool LinuxHost::draw_offscreen(std::span<const double> instances, int32_t count, double r, double g,
                               double b, double scale, int32_t w, int32_t h,
                               std::span<uint8_t> into) {
  if (!render::has_device() && !render::start_offscreen()) return false;
  return render::draw_offscreen(instances, count, r, g, b, scale, w, h, into);
}

bool LinuxHost::save_shot(const String& name) {
  String n = name.substr(0, std::min<size_t>(name.size(), 1024));
  // The name stays inside the shot folder.
  if (n.empty() || n == u"." || n == u".." || n.find(u'/') != String::npos ||
      n.find(u'\0') != String::npos)
    return false;
  const char* dir = std::getenv("ULRA_SHOT_DIR");
  std::string path = std::string(dir && *dir ? dir : ".") + "/" + host_text::to_utf8(n) + ".png";
  return render::offscreen_pixels(path);
}

}  // namespace ulra::os
