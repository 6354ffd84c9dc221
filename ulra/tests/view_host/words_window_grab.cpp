// The screen read-back of the words window probe.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

// Inside the bounding box of the blue ground: near-white pixels, and the most separate
// white runs on one row (letters, not one block).
void check_screen() {
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::printf("words no display\n");
    return;
  }
  Window root = DefaultRootWindow(d);
  XWindowAttributes at;
  XGetWindowAttributes(d, root, &at);
  XImage* img = XGetImage(d, root, 0, 0, at.width, at.height, AllPlanes, ZPixmap);
  if (!img) {
    std::printf("words no image\n");
    XCloseDisplay(d);
    return;
  }
  auto rgb = [&](int x, int y, int& r, int& g, int& b) {
    unsigned long p = XGetPixel(img, x, y);
    r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
  };
  int x0 = at.width, y0 = at.height, x1 = -1, y1 = -1, blue = 0;
  for (int y = 0; y < at.height; ++y)
    for (int x = 0; x < at.width; ++x) {
      int r, g, b;
      rgb(x, y, r, g, b);
      if (std::abs(r - 0x20) < 8 && std::abs(g - 0x50) < 8 && std::abs(b - 0xc0) < 8) {
        ++blue;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
    }
  int white = 0, runs = 0;
  for (int y = y0; y <= y1; ++y) {
    int here = 0;
    bool in = false;
    for (int x = x0; x <= x1; ++x) {
      int r, g, b;
      rgb(x, y, r, g, b);
      bool w = r > 200 && g > 200 && b > 200;
      white += w;
      if (w && !in) ++here;
      in = w;
    }
    runs = std::max(runs, here);
  }
  std::printf("words white %d runs %d blue %d\n", white, runs, blue);
  XDestroyImage(img);
  XCloseDisplay(d);
}
