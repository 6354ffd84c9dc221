// The screen read-back of the shapes window probe, apart from the framework's headers
// (X11's macros clash with them).
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

// Copies the X root window into tightly packed RGBA rows, top row first; if the display does not
// open or no image comes back, it returns false and leaves the outputs untouched.
bool grab_screen(int& width, int& height, std::vector<uint8_t>& rgba) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window root = DefaultRootWindow(d);
  XWindowAttributes at;
  XGetWindowAttributes(d, root, &at);
  XImage* img = XGetImage(d, root, 0, 0, at.width, at.height, AllPlanes, ZPixmap);
  if (!img) {
    XCloseDisplay(d);
    return false;
  }
  width = at.width;
  height = at.height;
  rgba.resize(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      unsigned long p = XGetPixel(img, x, y);
      uint8_t* o = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      // The shifts expect red in bits 16 to 23: 0xd02020 gives 208, 32, 32.
      o[0] = (p >> 16) & 255;
      o[1] = (p >> 8) & 255;
      o[2] = p & 255;
      // Alpha is set opaque, whatever the pixel's top bits hold.
      o[3] = 255;
    }
  XDestroyImage(img);
  XCloseDisplay(d);
  return true;
}
