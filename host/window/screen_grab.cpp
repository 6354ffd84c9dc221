/*
 * Copies a window's rectangle out of the root window into an RGBA buffer, and brings a process's
 * window forward by a message to the window manager or, without one, by direct Xlib calls. Both
 * entry points work on the caller's open display and keep no state between calls. The window
 * search and its minimised test read their properties through one helper, whose empty result
 * covers a missing property as well as one of another type or format.
 */
#include "host/window/screen_grab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>

namespace ulra::os {

namespace {

// Counts the zero bits below the mask: 0xFF00 gives 8. A zero mask gives 0, since the loop tests
// it first.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Scales a colour field to 0..255, rounding to nearest: in a 5-bit field (top 31), 16 becomes
// (4080 + 15) / 31 = 132. A zero mask returns early, before it could divide.
uint8_t channel(unsigned long pixel, unsigned long mask, int shift) {
  unsigned long top = mask >> shift;
  if (!top) return 0;
  unsigned long v = (pixel & mask) >> shift;
  return static_cast<uint8_t>((v * 255 + top / 2) / top);
}

// A 32-bit property's values (CARDINAL, WINDOW, ATOM); empty when it is missing.
std::vector<unsigned long> long_property(Display* d, Window w, const char* name, Atom type) {
  std::vector<unsigned long> out;
  Atom prop = XInternAtom(d, name, True);
  if (prop == None) return out;
  Atom actual = None;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(d, w, prop, 0, 4096, False, type, &actual, &format, &n, &left, &data) ==
          Success &&
      data && actual == type && format == 32) {
    // Xlib hands over format 32 items as C longs, even where a long has 64 bits, so a uint32_t
    // pointer would misread them.
    const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
    out.assign(v, v + n);
  }
  if (data) XFree(data);
  return out;
}

bool minimised(Display* d, Window w) {
  Atom wm_state = XInternAtom(d, "WM_STATE", True);
  if (wm_state == None) return false;
  // The property's type is the WM_STATE atom itself, and its first value is the state.
  std::vector<unsigned long> state = long_property(d, w, "WM_STATE", wm_state);
  return !state.empty() && state[0] == IconicState;
}

}  // namespace

bool capture_window_pixels(void* display, unsigned long window, std::vector<uint8_t>& rgba,
                           int32_t& width, int32_t& height) {
  Display* d = static_cast<Display*>(display);
  XWindowAttributes wa{};
  if (!d || !window || !XGetWindowAttributes(d, window, &wa)) return false;
  if (wa.map_state != IsViewable || wa.width <= 0 || wa.height <= 0) return false;
  XWindowAttributes ra{};
  if (!XGetWindowAttributes(d, wa.root, &ra)) return false;
  int rx = 0, ry = 0;
  Window child = None;
  // The attributes give a position relative to the parent, which may be a window manager's frame,
  // so the origin is translated to root coordinates.
  if (!XTranslateCoordinates(d, window, wa.root, 0, 0, &rx, &ry, &child)) return false;
  width = wa.width;
  height = wa.height;
  rgba.assign(static_cast<size_t>(width) * height * 4, 0);
  for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
  // The root is read rather than the window, so that what covers the window is in the shot and
  // a window partly off the screen is no error.
  int x0 = std::max(rx, 0), y0 = std::max(ry, 0);
  int x1 = std::min(rx + width, ra.width), y1 = std::min(ry + height, ra.height);
  // Wholly off the screen: the black picture already filled in is the result.
  if (x1 <= x0 || y1 <= y0) return true;
  XImage* img = XGetImage(d, wa.root, x0, y0, static_cast<unsigned>(x1 - x0),
                          static_cast<unsigned>(y1 - y0), AllPlanes, ZPixmap);
  // The size and the black buffer are already set here, so callers must go by the return value.
  if (!img) return false;
  int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask), bs = shift_of(img->blue_mask);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      unsigned long p = XGetPixel(img, x - x0, y - y0);
      // Indexed from the window's own origin: with rx = -30, screen column 0 lands in picture
      // column 30.
      uint8_t* out = &rgba[(static_cast<size_t>(y - ry) * width + (x - rx)) * 4];
      out[0] = channel(p, img->red_mask, rs);
      out[1] = channel(p, img->green_mask, gs);
      out[2] = channel(p, img->blue_mask, bs);
    }
  XDestroyImage(img);
  return true;
}

Raised raise_process_window(void* display, long pid) {
  Display* d = static_cast<Display*>(display);
  if (!d || pid <= 0) return Raised::none;
  Window root = DefaultRootWindow(d);
  // A window manager lists its clients; without one the top-level windows are the root's
  // children, bottom first.
  std::vector<unsigned long> windows = long_property(d, root, "_NET_CLIENT_LIST", XA_WINDOW);
  bool manager = !long_property(d, root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
  if (windows.empty()) {
    Window r = None, parent = None, *children = nullptr;
    unsigned n = 0;
    if (XQueryTree(d, root, &r, &parent, &children, &n) && children) {
      windows.assign(children, children + n);
      XFree(children);
    }
  }
  for (unsigned long w : windows) {
    std::vector<unsigned long> owner = long_property(d, w, "_NET_WM_PID", XA_CARDINAL);
    if (owner.empty() || static_cast<long>(owner[0]) != pid) continue;
    Window transient_for = None;
    // Transient for the root is no owner (the toolkit marks its windows so).
    if (XGetTransientForHint(d, w, &transient_for) && transient_for != None &&
        transient_for != root)
      continue;
    XWindowAttributes wa{};
    if (!XGetWindowAttributes(d, w, &wa) || wa.c_class != InputOutput) continue;
    bool shown = wa.map_state == IsViewable;
    // Neither viewable nor iconic means hidden, and such a window is passed over.
    if (!shown && !minimised(d, w)) continue;
    if (manager) {
      XEvent e{};
      e.xclient.type = ClientMessage;
      e.xclient.window = w;
      e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
      e.xclient.format = 32;
      e.xclient.data.l[0] = 1;  // asked by an application
      e.xclient.data.l[1] = CurrentTime;
      // Sent to the root with these masks, the event reaches the window manager; success here
      // means asked, not yet activated.
      XSendEvent(d, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
      XSync(d, False);
      return Raised::asked;
    }
    XMapRaised(d, w);
    // X answers a focus request for a window that isn't viewable with a BadMatch error, so one
    // that was unmapped is only mapped.
    if (shown) XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return Raised::stacked;
  }
  return Raised::none;
}

}  // namespace ulra::os
