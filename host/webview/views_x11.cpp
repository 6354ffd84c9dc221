// The X side of native views: the two holder windows of each view, their place, shape and order.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "host/webview/views.h"

namespace ulra::webview {

namespace {

Display* display_of(const ViewWindows& w, int slot, ::Window& parent) {
  void* d = nullptr;
  unsigned long xid = 0;
  if (slot < 0 || !w.x_window || !w.x_window(slot, d, xid)) return nullptr;
  parent = xid;
  return static_cast<Display*>(d);
}

// The rows of a rectangle with round corners as spans, offset by (ox, oy).
void round_rect_spans(std::vector<XRectangle>& out, int ox, int oy, int w, int h,
                      const std::array<double, 4>& r) {
  for (int row = 0; row < h; ++row) {
    double y = row + 0.5;
    double left = 0, right = w;
    auto inset = [&](double radius, double dy) {
      if (radius <= 0 || dy >= radius) return 0.0;
      double d = radius - dy;
      return radius - std::sqrt(std::max(0.0, radius * radius - d * d));
    };
    left = std::max(inset(r[0], y), inset(r[3], h - y));
    right = w - std::max(inset(r[1], y), inset(r[2], h - y));
    int l = static_cast<int>(std::lround(left)), rr = static_cast<int>(std::lround(right));
    if (rr > l)
      out.push_back({static_cast<short>(ox + l), static_cast<short>(oy + row),
                     static_cast<unsigned short>(rr - l), 1});
  }
}

}  // namespace

void Views::make_holders(WebView& v) {
  ::Window parent = 0;
  Display* d = display_of(w_, v.window, parent);
  if (!d || v.outer) return;
  XSetWindowAttributes a{};
  a.background_pixel = v.kind == kPlayer || v.kind == kStreamLayer
                           ? BlackPixel(d, DefaultScreen(d))
                           : WhitePixel(d, DefaultScreen(d));
  a.bit_gravity = NorthWestGravity;
  unsigned long mask = CWBackPixel | CWBitGravity;
  v.outer = XCreateWindow(d, parent, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                          mask, &a);
  v.inner = XCreateWindow(d, v.outer, 0, 0, 1, 1, 0, CopyFromParent, InputOutput, CopyFromParent,
                          mask, &a);
  XMapWindow(d, v.inner);
  v.last_place.clear();
  XFlush(d);
}

void Views::drop_holders(WebView& v) {
  ::Window parent = 0;
  Display* d = display_of(w_, v.window, parent);
  if (d && v.outer) {
    XDestroyWindow(d, v.outer);
    XFlush(d);
  }
  v.outer = v.inner = 0;
  v.last_place.clear();
}

void Views::transform(WebView& v) {
  int slot = w_.current ? w_.current() : 0;
  if (v.window != slot || !v.placed || (!v.made && v.kind != kStreamLayer)) return;
  double s = w_.scale ? w_.scale(slot) : 1.0;
  PixelPlace p = pixel_place(v, s);
  // The engine draws a page at one pixel a unit: the window's scale joins the page's zoom so the
  // page is laid out in the window's logical units and drawn sharp at its pixels.
  if (v.made && engine_ && s > 0 && s != v.raster_scale) {
    v.raster_scale = s;
    engine_->set_zoom(v.id, v.zoom * s);
  }
  bool visible = v.shown && p.cw > 0 && p.ch > 0;
  if (v.made && engine_)
    engine_->size(v.id, std::max(1, p.pw), std::max(1, p.ph), v.shown || v.kind == kPlayer);
  ::Window parent = 0;
  Display* d = display_of(w_, v.window, parent);
  char key[256];
  std::snprintf(key, sizeof key, "%d %d %d %d %d %d %d %d %g %g %g %g %d %s %zu", p.vx, p.vy, p.pw,
                p.ph, p.cx, p.cy, p.cw, p.ch, p.radii[0], p.radii[1], p.radii[2], p.radii[3],
                visible ? 1 : 0, v.mode.c_str(), v.holes.size());
  // Holes change the shape; their numbers are part of the key through a cheap sum.
  double hole_sum = 0;
  for (double h : v.holes) hole_sum = hole_sum * 1.000001 + h;
  std::string place = std::string(key) + " " + std::to_string(hole_sum);
  if (d && v.outer && place != v.last_place) {
    v.last_place = place;
    if (!visible) {
      XUnmapWindow(d, v.outer);
    } else {
      XMoveResizeWindow(d, v.outer, p.cx, p.cy, p.cw, p.ch);
      XMoveResizeWindow(d, v.inner, p.vx - p.cx, p.vy - p.cy, std::max(1, p.pw), std::max(1, p.ph));
      // The shape: the page's rectangle with its round corners, less the framework's holes.
      std::vector<XRectangle> spans;
      round_rect_spans(spans, p.vx - p.cx, p.vy - p.cy, p.pw, p.ph, p.radii);
      Region shape = XCreateRegion();
      for (XRectangle& r : spans) XUnionRectWithRegion(&r, shape, shape);
      for (size_t i = 0; i + 3 < v.holes.size(); i += 4) {
        int l = static_cast<int>(std::lround(s * v.holes[i])) - p.cx;
        int t = static_cast<int>(std::lround(s * v.holes[i + 1])) - p.cy;
        int r = static_cast<int>(std::lround(s * v.holes[i + 2])) - p.cx;
        int b = static_cast<int>(std::lround(s * v.holes[i + 3])) - p.cy;
        if (r <= l || b <= t) continue;
        Region hole = XCreateRegion();
        XRectangle hr{static_cast<short>(l), static_cast<short>(t),
                      static_cast<unsigned short>(r - l), static_cast<unsigned short>(b - t)};
        XUnionRectWithRegion(&hr, hole, hole);
        XSubtractRegion(shape, hole, shape);
        XDestroyRegion(hole);
      }
      XShapeCombineRegion(d, v.outer, ShapeBounding, 0, 0, shape, ShapeSet);
      // Views that let the pointer through take no input at all.
      if (v.mode == "through") {
        XShapeCombineRectangles(d, v.outer, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
      } else {
        XShapeCombineRegion(d, v.outer, ShapeInput, 0, 0, shape, ShapeSet);
      }
      XDestroyRegion(shape);
      XMapWindow(d, v.outer);
    }
    XFlush(d);
  }
  if (v.shown) {
    double most = std::max({p.radii[0], p.radii[1], p.radii[2], p.radii[3]});
    char line[400];
    std::snprintf(line, sizeof line,
                  "VIEWAT %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.4f",
                  v.id, double(p.vx), double(p.vy), double(p.pw), double(p.ph), double(p.cx),
                  double(p.cy), double(p.cx + p.cw), double(p.cy + p.ch), most, p.radii[0],
                  p.radii[1], p.radii[2], p.radii[3]);
    log(line);
  }
}

void Views::move_window_pointer(const WebView& v, int x, int y) {
  ::Window window = 0;
  Display* d = display_of(w_, v.window, window);
  if (!d) return;
  XWindowAttributes a{};
  if (!XGetWindowAttributes(d, window, &a) || x < 0 || y < 0 || x >= a.width || y >= a.height)
    return;  // gone from the window: that is the window's own leave
  // The window takes a move to the place it already holds for no move at all, so the place
  // comes as a step beside it and a step back.
  for (int dx : {x + 1 < a.width ? 1 : -1, 0}) {
    XEvent e{};
    e.xmotion.type = MotionNotify;
    e.xmotion.display = d;
    e.xmotion.window = window;
    e.xmotion.root = a.root;
    e.xmotion.time = CurrentTime;
    e.xmotion.x = x + dx;
    e.xmotion.y = y;
    ::Window child = 0;
    XTranslateCoordinates(d, window, a.root, x + dx, y, &e.xmotion.x_root, &e.xmotion.y_root,
                          &child);
    e.xmotion.same_screen = True;
    // To the window's maker, whatever it selected.
    XSendEvent(d, window, False, 0, &e);
  }
  XFlush(d);
}

void Views::restack(int slot) {
  ::Window parent = 0;
  Display* d = display_of(w_, slot, parent);
  if (!d) return;
  std::vector<WebView*> order;
  for (auto& [id, v] : table_)
    if (v->window == slot && v->outer) order.push_back(v.get());
  std::sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->stack < b->stack; });
  for (WebView* v : order) XRaiseWindow(d, v->outer);
  XFlush(d);
}

}  // namespace ulra::webview
