// A program on the Linux host that draws through the renderer into a real window and reports
// what the screen shows: the first frame as the window is shown, the colour under the window's
// centre, its size after a resize and the pace of its frames.
//
// With "warm", a first start (empty caches, given by the caller): how many entries the first
// frame and then a hover card's draws add to the GL driver's cache of built draw code, once
// the early thread's warming draws for each are done.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/render/renderer.h"
#include "host/shell/linux_host.h"
#include "host/window/shell.h"

using namespace ulra;
using namespace ulra::os;

namespace {

int g_frame = 0;
double g_paced_from = 0;
int g_resize_at = -1;

void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::vector<double> box(double w, double h, double r, double g, double b) {
  std::vector<double> n(60, 0.0);
  n[0] = 10;
  n[1] = 10;
  n[2] = w - 20;
  n[3] = h - 20;
  n[8] = r;
  n[9] = g;
  n[10] = b;
  n[11] = 1;
  n[16] = n[17] = -1e9;
  n[18] = n[19] = 1e9;
  n[36] = n[37] = n[38] = n[39] = 8;
  return n;
}

std::string screen_pixel(int x, int y) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(shell().slot(0).window, &info)) return "none";
  Display* d = info.info.x11.display;
  XSync(d, False);
  XImage* img = XGetImage(d, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (!img) return "none";
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%lu %lu %lu", (p >> 16) & 255, (p >> 8) & 255, p & 255);
  return buf;
}

// ---- warm ----

std::vector<double> inst(int kind, double x, double y, double w, double h) {
  std::vector<double> n(60, 0.0);
  n[0] = x;
  n[1] = y;
  n[2] = w;
  n[3] = h;
  n[5] = kind;
  n[8] = n[9] = n[10] = 0.5;
  n[11] = 1;
  n[16] = n[17] = -1e9;
  n[18] = n[19] = 1e9;
  return n;
}

void add(std::vector<double>& to, const std::vector<double>& n) {
  to.insert(to.end(), n.begin(), n.end());
}

// Entries of the GL driver's cache (it follows XDG_CACHE_HOME) of at least 4 KB: built draw
// code (10-20 KB a program and state); the small ones are its other records.
int driver_cache_entries() {
  namespace fs = std::filesystem;
  const char* base = std::getenv("XDG_CACHE_HOME");
  if (!base) return -1;
  std::error_code e;
  int n = 0;
  for (fs::recursive_directory_iterator it(fs::path(base) / "mesa_shader_cache", e), end;
       !e && it != end; it.increment(e))
    n += it->is_regular_file(e) && it->file_size(e) >= 4096 ? 1 : 0;
  return n;
}

struct Warm {
  int step = 0;
  double since = 0;  // when the count last changed
  int count = -1, before = -1;
  std::vector<int> added;
} g_warm;

// The count has stood for half a second (the driver writes its cache from a thread of its
// own).
bool settled(double now) {
  int n = driver_cache_entries();
  if (n != g_warm.count) {
    g_warm.count = n;
    g_warm.since = now;
  }
  return now - g_warm.since >= 500;
}

void on_warm_frame(double w, double h, double, double) {
  Host& host = ulra::host();
  Warm& s = g_warm;
  host.request_frame();
  static const auto start = std::chrono::steady_clock::now();
  const double now =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  if (now > 40000) {
    say("warm: gave up at step " + std::to_string(s.step));
    std::exit(1);
  }
  switch (s.step) {
    case 0:
      // Nothing is drawn before the first frame's warming draws are done. That frame is an
      // empty one: what a frame builds whatever it holds (its clear and present) is then
      // built before the counts.
      if (render::warm_draw_sets() >= 1) {
        std::vector<double> f = inst(10, 20, 20, 30, 20);
        host.add_damage(-1, -1, -1, -1);
        host.draw_frame(f, 1, 0, 1, 0);
        s.step = 1;
      }
      return;
    case 1:
      // The card's set comes after the first frame, and the rest of the early thread's work
      // (programs put into the cache) writes the driver's cache too: it is waited for.
      if (render::warm_draw_sets() >= 2) {
        render::wait_for_variants();
        s.step = 2;
      }
      return;
    default: {
      // Then each kind in a frame of its own, the count read after each.
      if (!settled(now)) return;
      if (s.step > 2) s.added.push_back(s.count - s.before);
      s.before = s.count;
      std::vector<std::vector<double>> frames;
      {
        std::vector<double> f = inst(0, 10, 10, w - 20, h - 20);  // large and opaque: strips
        for (int i = 36; i < 40; ++i) f[i] = 8;
        frames.push_back(f);
        frames.push_back(inst(0, 20, 20, 30, 20));
        frames.push_back(inst(1, 110, 20, 24, 16));
        frames.push_back(inst(9, 140, 20, 32, 20));
        f = inst(11, 60, 20, 40, 30);
        f[12] = 0;
        f[13] = 3;
        std::vector<double> pieces = inst(12, 0, 0, 0, 0);
        const double p[12] = {0.5, 0, 1, 1, 1, 1, 0, 1, 0, 1, 0.5, 0};
        for (int i = 0; i < 12; ++i) pieces[i] = p[i];
        add(f, pieces);
        frames.push_back(f);
        f = inst(2, 40, 40, 120, 80);  // a card's shadow
        f[7] = 6;
        for (int i = 36; i < 40; ++i) f[i] = 8;
        frames.push_back(f);
        f = inst(0, 40, 40, 120, 80);  // a card's box, in a rounded clip
        f[16] = 30, f[17] = 30, f[18] = 150, f[19] = 110;
        for (int i = 24; i < 28; ++i) f[i] = 6;
        frames.push_back(f);
      }
      const size_t at = static_cast<size_t>(s.step - 2);
      if (at == frames.size()) {
        std::string line = "added by the kinds' frames:";
        for (int n : s.added) line += " " + std::to_string(n);
        say(line + " to " + std::to_string(s.count));
        std::exit(0);
      }
      host.add_damage(-1, -1, -1, -1);
      host.draw_frame(frames[at], static_cast<int32_t>(frames[at].size() / 60), 0, 1, 0);
      ++s.step;
      return;
    }
  }
}

void on_frame(double w, double h, double scale, double now) {
  ++g_frame;
  Host& host = ulra::host();
  std::vector<double> inst = box(w, h, 1, 0, 0);
  if (g_resize_at >= 0) inst = box(w, h, 0, 0, 1);
  if (g_frame == 1061) {
    // A partial frame: the box turns red, but only a small square of it is damaged, so the
    // window must show red there and the blue of the frames before around it.
    inst = box(w, h, 1, 0, 0);
    host.add_damage(100, 50, 20, 20);
    host.draw_frame(inst, 1, 0, 1, 0);
    say("partial inside " + screen_pixel(110, 60) + " beside " + screen_pixel(130, 60) + " away " +
        screen_pixel(200, 150) + " ground " + screen_pixel(295, 195));
    std::exit(0);
  }
  // The window was shown after the first frame: before anything else is drawn it must show
  // that frame, not the window's ground.
  if (g_frame == 2)
    say("on show centre " +
        screen_pixel(static_cast<int>(w * scale / 2), static_cast<int>(h * scale / 2)));
  host.add_damage(-1, -1, -1, -1);
  host.draw_frame(inst, 1, 0, 1, 0);
  if (g_frame == 3) {
    say("shown " +
        std::to_string((SDL_GetWindowFlags(shell().slot(0).window) & SDL_WINDOW_SHOWN) != 0));
    say("centre " + screen_pixel(static_cast<int>(w * scale / 2), static_cast<int>(h * scale / 2)));
    say("corner " + screen_pixel(2, 2));
    host.test_command(8, u"300x200");
    g_resize_at = g_frame;
  }
  if (g_resize_at >= 0 && w == 300 && h == 200 && g_paced_from == 0) {
    say("resized " + std::to_string(static_cast<int>(w)) + "x" +
        std::to_string(static_cast<int>(h)) + " centre " + screen_pixel(150, 100) + " edge " +
        screen_pixel(295, 195));
    g_paced_from = now;
    g_frame = 1000;
  }
  if (g_frame == 1060) {
    say("paced 60 frames in " + std::to_string(static_cast<int>(now - g_paced_from)) + " ms");
  }
  host.request_frame();
}

}  // namespace

int main(int argc, char** argv) {
  const bool warm = argc > 1 && std::string(argv[1]) == "warm";
  auto h = LinuxHost::install();
  h->set_window_frame(200, 150, 400, 300, false);
  h->run(
      u"RenderProbe", warm ? on_warm_frame : on_frame, [](int32_t, double, double, int32_t) {},
      [](double, double, double, double, int32_t) {}, [](int32_t, int32_t) {},
      [](int32_t, const String&, int32_t, int32_t) {});
}
