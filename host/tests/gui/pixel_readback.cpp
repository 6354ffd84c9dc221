/*
 * Grabs rectangles of the root window as RGBA pictures, then compares, crops, stores and loads
 * such pictures. Reads on a Screen narrow step by step: read_settled repeats read_window, which
 * asks window_rect for a position and hands it to read, which fills the picture from a cached
 * shared-memory image or, failing that, from a plain XGetImage. The public Screen calls go through
 * connected(), so the display opens lazily and the private helpers can rely on it. The picture
 * functions need no display, and the filler connections are separate from any Screen.
 */
#include "pixel_readback.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <png.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace pixel_readback {

namespace {

Display* dpy(void* d) { return static_cast<Display*>(d); }

// Gives 0 when the property is missing or malformed. Passing True to XInternAtom only looks the
// atom up, so None means that no client has ever named it.
long window_pid(Display* d, Window w) {
  Atom prop = XInternAtom(d, "_NET_WM_PID", True);
  if (prop == None) return 0;
  Atom type = None;
  int format = 0;
  unsigned long n = 0, left = 0;
  unsigned char* data = nullptr;
  long pid = 0;
  // Xlib hands back format 32 items as longs, eight bytes each on 64-bit Linux, hence the unsigned
  // long in the cast.
  if (XGetWindowProperty(d, w, prop, 0, 1, False, AnyPropertyType, &type, &format, &n, &left,
                         &data) == Success &&
      data && format == 32 && n == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data) XFree(data);
  return pid;
}

// Counts the zero bits below a channel's mask: 0xff0000 gives 16. The test for a zero mask keeps
// the loop from running forever.
int shift_of(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

}  // namespace

// A server busy with other clients can refuse a new one for a moment: asked for a few seconds
// before the screen counts as not there.
Screen::Screen() {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // Without DISPLAY there is one attempt and no waiting.
  while (!connected() && std::getenv("DISPLAY") && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// A loaded server can reset a new connection: it is asked again at the next read instead of
// failing every read after it.
bool Screen::connected() {
  if (!display_) display_ = XOpenDisplay(nullptr);
  return display_ != nullptr;
}

Screen::~Screen() {
  drop_image();
  if (display_) XCloseDisplay(dpy(display_));
}

// Detaches in order: the XSync makes the server let go of the segment before it is unmapped here.
// The image's data pointer led into that segment, so it is cleared before the image is destroyed.
void Screen::drop_image() {
  if (!image_) return;
  auto* img = static_cast<XImage*>(image_);
  auto* shm = static_cast<XShmSegmentInfo*>(shm_);
  XShmDetach(dpy(display_), shm);
  XSync(dpy(display_), False);
  shmdt(shm->shmaddr);
  img->data = nullptr;
  XDestroyImage(img);
  delete shm;
  image_ = shm_ = nullptr;
  image_w_ = image_h_ = 0;
}

// Makes sure the cached image is exactly w by h; reads of one size reuse it. The display must be
// open already. False leaves nothing cached and sends read() to its slower path, and a later read
// tries again.
bool Screen::image_for(int32_t w, int32_t h) {
  if (image_ && image_w_ == w && image_h_ == h) return true;
  drop_image();
  Display* d = dpy(display_);
  if (!XShmQueryExtension(d)) return false;
  auto* shm = new XShmSegmentInfo{};
  int screen = DefaultScreen(d);
  XImage* img = XShmCreateImage(d, DefaultVisual(d, screen), DefaultDepth(d, screen), ZPixmap,
                                nullptr, shm, w, h);
  if (!img || img->bits_per_pixel != 32) {
    if (img) XDestroyImage(img);
    delete shm;
    return false;
  }
  shm->shmid = shmget(IPC_PRIVATE, static_cast<size_t>(img->bytes_per_line) * h, IPC_CREAT | 0600);
  if (shm->shmid < 0) {
    XDestroyImage(img);
    delete shm;
    return false;
  }
  shm->shmaddr = img->data = static_cast<char*>(shmat(shm->shmid, nullptr, 0));
  shm->readOnly = False;
  const bool attached = shm->shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(d, shm);
  // The server has to have handled the attach before the segment is marked for removal. Once
  // marked, the kernel frees it when the last user detaches, so a crashed process leaves none
  // behind.
  XSync(d, False);
  shmctl(shm->shmid, IPC_RMID, nullptr);
  if (!attached) {
    if (shm->shmaddr != reinterpret_cast<char*>(-1)) shmdt(shm->shmaddr);
    img->data = nullptr;
    XDestroyImage(img);
    delete shm;
    return false;
  }
  image_ = img;
  shm_ = shm;
  image_w_ = w;
  image_h_ = h;
  return true;
}

unsigned long Screen::find_window(const std::string& title, long pid) {
  if (!connected()) return 0;
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  unsigned long found = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    // XQueryTree lists children from bottom to top, so counting down meets the topmost first. Only
    // direct children of the root are examined.
    for (unsigned i = n; i-- > 0 && !found;) {  // the topmost first
      char* name = nullptr;
      XWindowAttributes wa;
      if (XFetchName(d, children[i], &name) && name && title == name &&
          XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable &&
          (pid == 0 || window_pid(d, children[i]) == pid))
        found = children[i];
      if (name) XFree(name);
    }
    if (children) XFree(children);
  }
  return found;
}

bool Screen::window_rect(unsigned long window, Rect& out) {
  if (!window || !connected()) return false;
  Display* d = dpy(display_);
  XWindowAttributes wa{};
  if (!XGetWindowAttributes(d, window, &wa) || wa.map_state != IsViewable) return false;
  Window child = None;
  int x = 0, y = 0;
  // A window's own x and y are relative to its parent, so its corner is translated to root
  // coordinates.
  if (!XTranslateCoordinates(d, window, wa.root, 0, 0, &x, &y, &child)) return false;
  out = Rect{x, y, wa.width, wa.height};
  return wa.width > 0 && wa.height > 0;
}

// Reads from the root, so whatever covers a window is in the picture too. A rectangle wholly off
// the screen still succeeds, all black. If the grab itself fails, `out` has already been
// overwritten with black.
bool Screen::read(const Rect& r, Picture& out) {
  if (r.w <= 0 || r.h <= 0 || !connected()) return false;
  Display* d = dpy(display_);
  Window root = DefaultRootWindow(d);
  XWindowAttributes ra{};
  if (!XGetWindowAttributes(d, root, &ra)) return false;
  out.width = r.w;
  out.height = r.h;
  out.rgba.assign(static_cast<size_t>(r.w) * r.h * 4, 0);
  for (size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  // Only the part on the screen may be requested, as X rejects an area reaching past it. With r.x
  // = -10 and r.w = 50, x0 is 0 and x1 is 40; each row then starts 10 pixels into the output and
  // the left 10 columns stay black.
  const int x0 = std::max(r.x, 0), y0 = std::max(r.y, 0);
  const int x1 = std::min(r.x + r.w, ra.width), y1 = std::min(r.y + r.h, ra.height);
  if (x1 <= x0 || y1 <= y0) return true;
  const int w = x1 - x0, h = y1 - y0;
  XImage* img = nullptr;
  bool shared = image_for(w, h);
  if (shared) {
    img = static_cast<XImage*>(image_);
    if (!XShmGetImage(d, root, img, x0, y0, AllPlanes)) return false;
  } else {
    img = XGetImage(d, root, x0, y0, static_cast<unsigned>(w), static_cast<unsigned>(h), AllPlanes,
                    ZPixmap);
    if (!img) return false;
  }
  const int rs = shift_of(img->red_mask), gs = shift_of(img->green_mask),
            bs = shift_of(img->blue_mask);
  for (int y = 0; y < h; ++y) {
    uint8_t* o = out.rgba.data() + (static_cast<size_t>(y + y0 - r.y) * r.w + (x0 - r.x)) * 4;
    if (img->bits_per_pixel == 32) {
      const uint32_t* p = reinterpret_cast<const uint32_t*>(img->data + static_cast<size_t>(y) *
                                                                            img->bytes_per_line);
      for (int x = 0; x < w; ++x, o += 4) {
        // The cast keeps the low eight bits after the shift: with shifts 16, 8 and 0, 0x336699
        // becomes 0x33, 0x66, 0x99.
        o[0] = static_cast<uint8_t>(p[x] >> rs);
        o[1] = static_cast<uint8_t>(p[x] >> gs);
        o[2] = static_cast<uint8_t>(p[x] >> bs);
      }
    } else {
      for (int x = 0; x < w; ++x, o += 4) {
        const unsigned long p = XGetPixel(img, x, y);
        o[0] = static_cast<uint8_t>(p >> rs);
        o[1] = static_cast<uint8_t>(p >> gs);
        o[2] = static_cast<uint8_t>(p >> bs);
      }
    }
  }
  // The shared image stays cached for the next read; the one from XGetImage belongs to this call.
  if (!shared) XDestroyImage(img);
  return true;
}

bool Screen::read_window(unsigned long window, Picture& out) {
  Rect r;
  return window_rect(window, r) && read(r, out);
}

// Success takes at least two reads: for pictures A, B, B it returns at the third. A failed read
// ends the wait at once. The deadline is tested after the comparison, so a matching read that
// finishes late still counts.
bool Screen::read_settled(unsigned long window, Picture& out, int apart_ms, int limit_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  Picture last;
  bool have_last = false;
  for (;;) {
    if (!read_window(window, out)) return false;
    if (have_last && out.width == last.width && out.height == last.height && out.rgba == last.rgba)
      return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    last = out;
    have_last = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(apart_ms));
  }
}

std::string Difference::text() const {
  // Tested first because compare() leaves `pixels` at 0 when sizes differ, which would otherwise
  // read as "alike".
  if (sizes_differ) return "the pictures differ in size";
  if (pixels == 0) return "alike";
  return std::to_string(pixels) + " pixels differ, by up to " + std::to_string(most) +
         ", within (" + std::to_string(x0) + ", " + std::to_string(y0) + ") to (" +
         std::to_string(x1) + ", " + std::to_string(y1) + ")";
}

Difference compare(const Picture& a, const Picture& b, int tolerance,
                   const std::vector<Rect>& ignore) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
    d.sizes_differ = true;
    return d;
  }
  // The box starts inside out, its low corner past the picture and its high corner at -1, so the
  // first differing pixel sets all four sides. Alpha is not compared, and a difference equal to
  // the tolerance passes.
  d.x0 = a.width;
  d.y0 = a.height;
  for (int32_t y = 0; y < a.height; ++y)
    for (int32_t x = 0; x < a.width; ++x) {
      bool skipped = false;
      for (const Rect& r : ignore)
        skipped = skipped || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
      if (skipped) continue;
      const uint8_t *p = a.at(x, y), *q = b.at(x, y);
      const int most =
          std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
      if (most <= tolerance) continue;
      ++d.pixels;
      d.most = std::max(d.most, most);
      d.x0 = std::min(d.x0, x), d.y0 = std::min(d.y0, y);
      d.x1 = std::max(d.x1, x), d.y1 = std::max(d.y1, y);
    }
  // Leaves x0 = 0 and x1 = -1, the empty box.
  if (d.pixels == 0) d.x0 = d.y0 = 0;
  return d;
}

Picture cut(const Picture& p, const Rect& r) {
  Picture out;
  // Clamping trims the rectangle to the picture: x = -10, w = 30 gives columns 0 to 19, so the
  // result can be smaller than asked, or empty.
  const int32_t x0 = std::clamp(r.x, 0, p.width), y0 = std::clamp(r.y, 0, p.height);
  const int32_t x1 = std::clamp(r.x + r.w, x0, p.width), y1 = std::clamp(r.y + r.h, y0, p.height);
  out.width = x1 - x0;
  out.height = y1 - y0;
  out.rgba.reserve(static_cast<size_t>(out.width) * out.height * 4);
  for (int32_t y = y0; y < y1; ++y) out.rgba.insert(out.rgba.end(), p.at(x0, y), p.at(x1, y));
  return out;
}

bool write_png(const std::string& path, const Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(p.width);
  image.height = static_cast<png_uint_32>(p.height);
  image.format = PNG_FORMAT_RGBA;
  return png_image_write_to_file(&image, path.c_str(), 0, p.rgba.data(), 0, nullptr) != 0;
}

bool read_png(const std::string& path, Picture& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // Set after the header is read, which fills in the file's own format. This asks libpng to
  // convert to RGBA, and PNG_IMAGE_SIZE below depends on it.
  image.format = PNG_FORMAT_RGBA;
  p.width = static_cast<int32_t>(image.width);
  p.height = static_cast<int32_t>(image.height);
  p.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, p.rgba.data(), 0, nullptr) != 0;
}

// Pictures of different sizes get no difference image. There is no ignore list here, so areas that
// compare() was told to skip can still show red.
void save_difference(const std::string& stem, const Picture& shown, const Picture& fresh,
                     int tolerance) {
  const size_t slash = stem.find_last_of('/');
  if (slash != std::string::npos)
    (void)std::system(("mkdir -p '" + stem.substr(0, slash) + "'").c_str());
  write_png(stem + "-shown.png", shown);
  write_png(stem + "-fresh.png", fresh);
  if (shown.width != fresh.width || shown.height != fresh.height) return;
  Picture d = shown;
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) {
      uint8_t* o = d.rgba.data() + (static_cast<size_t>(y) * d.width + x) * 4;
      const uint8_t* q = fresh.at(x, y);
      const int most =
          std::max({std::abs(o[0] - q[0]), std::abs(o[1] - q[1]), std::abs(o[2] - q[2])});
      if (most > tolerance) {
        o[0] = 255, o[1] = 0, o[2] = 0;
      } else {
        // Squeezes 0..255 into 96..159, a pale grey range against which full red stands out.
        for (int c = 0; c < 3; ++c) o[c] = static_cast<uint8_t>(o[c] / 4 + 96);
      }
    }
  write_png(stem + "-difference.png", d);
}

namespace {
std::vector<Display*> g_fillers;
}  // namespace

// Stops at the first refusal, or at 1024 connections if the server never refuses.
void fill_server() {
  while (g_fillers.size() < 1024) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) break;
    g_fillers.push_back(d);
  }
}

void free_server() {
  for (Display* d : g_fillers) XCloseDisplay(d);
  // Emptied so that no connection is closed twice and fill_server() can start over.
  g_fillers.clear();
}

}  // namespace pixel_readback
