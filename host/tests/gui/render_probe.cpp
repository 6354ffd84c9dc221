// A program on the Linux host that draws through the renderer into a real window and reports
// what the screen shows: the first frame as the window is shown, the colour under the window's
// centre, its size after a resize and the pace of its frames.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

int main() {
  auto h = LinuxHost::install();
  h->set_window_frame(200, 150, 400, 300, false);
  h->run(
      u"RenderProbe", on_frame, [](int32_t, double, double, int32_t) {},
      [](double, double, double, double, int32_t) {}, [](int32_t, int32_t) {},
      [](int32_t, const String&, int32_t, int32_t) {});
}
