// Reads a window's theme variant over a connection of its own.
#include <X11/Xlib.h>

#include <string>

std::string theme_variant(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return "no display";
  Atom type;
  int format;
  unsigned long count, after;
  unsigned char* data = nullptr;
  std::string value;
  if (XGetWindowProperty(d, window, XInternAtom(d, "_GTK_THEME_VARIANT", False), 0, 64, False,
                         AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
      data) {
    value.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  XCloseDisplay(d);
  return value;
}

// Whether window `upper` is stacked above window `lower` among the top-level windows.
bool stacked_above(unsigned long upper, unsigned long lower) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  Window root, parent, *children = nullptr;
  unsigned n = 0;
  int up = -1, low = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n) && children) {
    for (unsigned i = 0; i < n; ++i) {  // bottom first
      if (children[i] == upper) up = static_cast<int>(i);
      if (children[i] == lower) low = static_cast<int>(i);
    }
    XFree(children);
  }
  XCloseDisplay(d);
  return up >= 0 && low >= 0 && up > low;
}

// Puts the window on top of the others.
void raise_window(unsigned long window) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return;
  XRaiseWindow(d, window);
  XSync(d, False);
  XCloseDisplay(d);
}
