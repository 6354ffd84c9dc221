/*
 * Callers take a corner from viewer_window_at, open a ScreenRegion at an offset from it, and have
 * the X server copy those pixels into shared memory on each grab. A picture change is two
 * successive hashes that differ, neither of them 0. The search closes its own X connection; a
 * region keeps one until destroyed.
 */
#pragma once
// The screen as the driven viewer tests see it from outside: a region of the root window
// grabbed through shared memory and hashed, and where the viewer's main window lies.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdint>
#include <string>

namespace drive_test {

// Open once and check the result before grabbing; image->data then holds the last grab's raw rows
// until the next overwrites them.
struct ScreenRegion {
  Display* display = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo shm{};
  int x = 0, y = 0, w = 0, h = 0;
  ~ScreenRegion() {
    if (image) {
      XShmDetach(display, &shm);
      shmdt(shm.shmaddr);
      image->data = nullptr;
      XDestroyImage(image);
    }
    if (display) XCloseDisplay(display);
  }
  bool open(int rx, int ry, int rw, int rh) {
    display = XOpenDisplay(nullptr);
    if (!display || !XShmQueryExtension(display)) return false;
    x = rx, y = ry, w = rw, h = rh;
    int screen = DefaultScreen(display);
    image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen),
                            ZPixmap, nullptr, &shm, w, h);
    if (!image || image->bits_per_pixel != 32) return false;
    shm.shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * h, IPC_CREAT | 0600);
    if (shm.shmid < 0) return false;
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    bool ok = XShmAttach(display, &shm);
    // The server must have attached before the segment is marked for removal below; once marked,
    // it goes when both sides let go, even if the test is killed.
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    return ok;
  }
  // The region's pixels hashed; 0 when the grab failed.
  uint64_t grab() {
    if (!XShmGetImage(display, DefaultRootWindow(display), image, x, y, AllPlanes)) return 0;
    uint64_t hash = 0xcbf29ce484222325ull;
    for (int row = 0; row < h; ++row) {
      const uint32_t* p = reinterpret_cast<const uint32_t*>(
          image->data + static_cast<size_t>(row) * image->bytes_per_line);
      // The top byte holds no colour, so it is masked out lest it pass for a change.
      for (int col = 0; col < w; ++col) hash = (hash ^ (p[col] & 0xffffffu)) * 0x100000001b3ull;
    }
    // Keeps 0 for failure: a hash ending in binary 10 becomes 11.
    return hash | 1;
  }
};

// The viewer's main window on the screen: its top-left corner.
inline bool viewer_window_at(int& x, int& y) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  ::Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned n = 0;
  bool found = false;
  if (XQueryTree(d, root, &root, &parent, &children, &n)) {
    // Only the root's direct children are searched, and a hidden window with the same title is
    // passed over.
    for (unsigned i = 0; i < n && !found; ++i) {
      char* name = nullptr;
      XWindowAttributes wa;
      if (XFetchName(d, children[i], &name) && name && std::string(name) == "Glintrove" &&
          XGetWindowAttributes(d, children[i], &wa) && wa.map_state == IsViewable) {
        ::Window child = 0;
        found = XTranslateCoordinates(d, children[i], root, 0, 0, &x, &y, &child);
      }
      if (name) XFree(name);
    }
    if (children) XFree(children);
  }
  XCloseDisplay(d);
  return found;
}

}  // namespace drive_test
