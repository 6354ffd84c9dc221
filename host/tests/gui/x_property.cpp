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
