// Presents of a software rasteriser: the canvas already lives in main memory, and its swap puts
// the whole window to the X server whatever changed. Here only the drawn rectangles are read
// from the canvas and put into the window (through shared memory when the server offers it).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/render/render_state.h"

namespace ulra::os::render {

namespace {

struct XTarget {
  ::Window window = 0;
  Visual* visual = nullptr;
  int depth = 0;
  bool checked = false, usable = false;
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  bool shared = false;
  int32_t w = 0, h = 0;
};

Display* g_display = nullptr;
bool g_software = false;
XTarget g_targets[kRenderSlots];
bool g_attach_failed = false;

int note_attach_error(Display*, XErrorEvent*) {
  g_attach_failed = true;
  return 0;
}

void drop_image(XTarget& t) {
  if (!t.image) return;
  if (t.shared) {
    XShmDetach(g_display, &t.shm);
    XSync(g_display, False);
    shmdt(t.shm.shmaddr);
    t.image->data = nullptr;
  }
  XDestroyImage(t.image);  // frees the data of a plain image
  t.image = nullptr;
  t.shared = false;
  t.w = t.h = 0;
}

// The window takes 32-bit pixels laid out as B, G, R, X in memory.
bool check_window(XTarget& t) {
  t.checked = true;
  XWindowAttributes wa;
  if (!XGetWindowAttributes(g_display, t.window, &wa) || !wa.visual) return false;
  Visual* v = wa.visual;
  if ((wa.depth != 24 && wa.depth != 32) || v->red_mask != 0xff0000 || v->green_mask != 0xff00 ||
      v->blue_mask != 0xff || ImageByteOrder(g_display) != LSBFirst)
    return false;
  t.visual = v;
  t.depth = wa.depth;
  t.gc = XCreateGC(g_display, t.window, 0, nullptr);
  return t.gc != nullptr;
}

bool make_shared_image(XTarget& t, int32_t w, int32_t h) {
  if (!XShmQueryExtension(g_display)) return false;
  t.image = XShmCreateImage(g_display, t.visual, t.depth, ZPixmap, nullptr, &t.shm, w, h);
  if (!t.image) return false;
  size_t bytes = static_cast<size_t>(t.image->bytes_per_line) * h;
  t.shm.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (t.shm.shmid < 0) {
    XDestroyImage(t.image);
    t.image = nullptr;
    return false;
  }
  t.shm.shmaddr = t.image->data = static_cast<char*>(shmat(t.shm.shmid, nullptr, 0));
  t.shm.readOnly = False;
  bool ok = t.shm.shmaddr != reinterpret_cast<char*>(-1);
  if (ok) {
    // A server on another machine refuses the segment with an error, not an answer.
    g_attach_failed = false;
    XSync(g_display, False);
    auto was = XSetErrorHandler(note_attach_error);
    XShmAttach(g_display, &t.shm);
    XSync(g_display, False);
    XSetErrorHandler(was);
    ok = !g_attach_failed;
    if (!ok) shmdt(t.shm.shmaddr);
  }
  shmctl(t.shm.shmid, IPC_RMID, nullptr);  // goes when both sides let go
  if (!ok) {
    t.image->data = nullptr;
    XDestroyImage(t.image);
    t.image = nullptr;
    return false;
  }
  t.shared = true;
  return true;
}

bool make_plain_image(XTarget& t, int32_t w, int32_t h) {
  char* data = static_cast<char*>(std::malloc(static_cast<size_t>(w) * h * 4));
  if (!data) return false;
  t.image = XCreateImage(g_display, t.visual, t.depth, ZPixmap, 0, data, w, h, 32, w * 4);
  if (!t.image) {
    std::free(data);
    return false;
  }
  return true;
}

bool ensure_image(XTarget& t, int32_t w, int32_t h) {
  if (t.image && t.w == w && t.h == h) return true;
  drop_image(t);
  if (!make_shared_image(t, w, h) && !make_plain_image(t, w, h)) return false;
  if (t.image->bits_per_pixel != 32) {
    drop_image(t);
    return false;
  }
  t.w = w;
  t.h = h;
  return true;
}

}  // namespace

void direct_present_start(void* x_display) {
  g_display = static_cast<Display*>(x_display);
  const std::string& name = R().renderer;
  g_software =
      name.find("llvmpipe") != std::string::npos || name.find("softpipe") != std::string::npos;
}

void direct_present_window(int slot, unsigned long x_window) {
  if (slot < 0 || slot >= kRenderSlots) return;
  direct_present_release(slot);
  g_targets[slot].window = x_window;
}

void direct_present_release(int slot) {
  if (slot < 0 || slot >= kRenderSlots || !g_display) return;
  // The layer's thread puts into the window until it has ended.
  layer_release(slot);
  XTarget& t = g_targets[slot];
  drop_image(t);
  if (t.gc) XFreeGC(g_display, t.gc);
  t = XTarget{};
}

bool direct_present_ready(int slot) {
  if (!g_software || !g_display || slot < 0 || slot >= kRenderSlots) return false;
  XTarget& t = g_targets[slot];
  if (!t.window) return false;
  if (!t.checked) t.usable = check_window(t);
  return t.usable;
}

bool direct_present_shared(int slot, int32_t pixel_w, int32_t pixel_h) {
  if (!direct_present_ready(slot)) return false;
  XTarget& t = g_targets[slot];
  // Made ahead of a window's first present, so that its first frame may already show a layer.
  if (!t.image && (pixel_w <= 0 || pixel_h <= 0 || !ensure_image(t, pixel_w, pixel_h)))
    return false;
  return t.shared;
}

unsigned long direct_present_window_of(int slot) {
  return slot >= 0 && slot < kRenderSlots ? g_targets[slot].window : 0;
}

std::string direct_present_display_name() {
  return g_display ? std::string(DisplayString(g_display)) : std::string();
}

namespace {

// `p` less `hole`: at most four bands around it.
void cut_out(const PixelRect& p, const PixelRect& hole, std::vector<PixelRect>& out) {
  const PixelRect m{std::max(p.left, hole.left), std::max(p.top, hole.top),
                    std::min(p.right, hole.right), std::min(p.bottom, hole.bottom)};
  if (m.right <= m.left || m.bottom <= m.top) {
    out.push_back(p);
    return;
  }
  const PixelRect bands[4] = {{p.left, p.top, p.right, m.top},
                              {p.left, m.bottom, p.right, p.bottom},
                              {p.left, m.top, m.left, m.bottom},
                              {m.right, m.top, p.right, m.bottom}};
  for (const PixelRect& b : bands)
    if (b.right > b.left && b.bottom > b.top) out.push_back(b);
}

bool meets(const PixelRect& a, const PixelRect& b) {
  return std::max(a.left, b.left) < std::min(a.right, b.right) &&
         std::max(a.top, b.top) < std::min(a.bottom, b.bottom);
}

}  // namespace

bool direct_present(int slot, GLuint canvas_fbo, int32_t pixel_w, int32_t pixel_h,
                    const std::vector<PixelRect>& rects, const WindowShift* shift) {
  if (!direct_present_ready(slot)) return false;
  XTarget& t = g_targets[slot];
  if (!ensure_image(t, pixel_w, pixel_h)) return false;
  std::vector<PixelRect> puts = rects;
  PixelRect hole;
  const bool layered = layer_rect(slot, hole);
  if (shift && layered &&
      (meets(shift->shifted, hole) ||
       meets(PixelRect{shift->shifted.left + shift->by, shift->shifted.top,
                       shift->shifted.right + shift->by, shift->shifted.bottom},
             hole))) {
    // The window's pixels under the layer are the layer's: the band is put from the canvas.
    puts.push_back(shift->shifted);
    shift = nullptr;
  }
  if (shift) {
    // The window already shows the band's pixels where they were: the server moves them, and
    // what it could not copy (a part of the window covered or off screen) is put from the
    // canvas, which holds the moved band.
    const PixelRect& b = shift->shifted;
    XCopyArea(g_display, t.window, t.window, t.gc, b.left + shift->by, b.top,
              static_cast<unsigned>(b.right - b.left), static_cast<unsigned>(b.bottom - b.top),
              b.left, b.top);
    XSync(g_display, False);
    XEvent ev;
    while (XCheckTypedWindowEvent(g_display, t.window, GraphicsExpose, &ev)) {
      const XGraphicsExposeEvent& g = ev.xgraphicsexpose;
      PixelRect p{std::max(g.x, 0), std::max(g.y, 0), std::min(g.x + g.width, pixel_w),
                  std::min(g.y + g.height, pixel_h)};
      if (p.right > p.left && p.bottom > p.top) puts.push_back(p);
    }
    while (XCheckTypedWindowEvent(g_display, t.window, NoExpose, &ev)) {
    }
  }
  std::vector<PixelRect> outside;
  if (layered) {
    // What lies over the hole goes to the layer, which lays it over its picture.
    layer_take_ui(slot, canvas_fbo, puts);
    for (const PixelRect& p : puts) cut_out(p, hole, outside);
  }
  const std::vector<PixelRect>& rects_out = layered ? outside : puts;
  // Canvas rows run from the top, as the image's do: no turn.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, canvas_fbo);
  glPixelStorei(GL_PACK_ROW_LENGTH, t.image->bytes_per_line / 4);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  for (const PixelRect& p : rects_out) {
    char* at = t.image->data + static_cast<size_t>(p.top) * t.image->bytes_per_line +
               static_cast<size_t>(p.left) * 4;
    glReadPixels(p.left, p.top, p.right - p.left, p.bottom - p.top, GL_BGRA, GL_UNSIGNED_BYTE, at);
  }
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  for (const PixelRect& p : rects_out) {
    unsigned w = static_cast<unsigned>(p.right - p.left),
             h = static_cast<unsigned>(p.bottom - p.top);
    if (t.shared)
      XShmPutImage(g_display, t.window, t.gc, t.image, p.left, p.top, p.left, p.top, w, h, False);
    else
      XPutImage(g_display, t.window, t.gc, t.image, p.left, p.top, p.left, p.top, w, h);
  }
  // The server has read the shared pixels once it has answered: the next frame may write them.
  XSync(g_display, False);
  return true;
}

}  // namespace ulra::os::render
