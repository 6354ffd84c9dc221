// Windows as the screen shows them, under a real X server without a window manager: the
// pixels of a window's area (covered and off-screen parts included), and bringing a process's
// window to the front.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <vector>

#include "host/window/screen_grab.h"

namespace ulra::os {
namespace {

struct ScreenGrab : ::testing::Test {
  Display* d = nullptr;
  std::vector<Window> made;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
    d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
  }
  void TearDown() override {
    if (!d) return;
    for (Window w : made) XDestroyWindow(d, w);
    XCloseDisplay(d);
  }
  // A top-level window at (x, y) filled with one colour, mapped at once (no manager moves it).
  Window window(int x, int y, int w, int h, unsigned long rgb, bool map = true) {
    XSetWindowAttributes a{};
    a.background_pixel = rgb;
    a.override_redirect = True;
    Window win = XCreateWindow(d, DefaultRootWindow(d), x, y, w, h, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
    made.push_back(win);
    if (map) XMapWindow(d, win);
    XSync(d, False);
    return win;
  }
  void owned_by(Window w, long pid) {
    unsigned long v = static_cast<unsigned long>(pid);
    XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&v), 1);
  }
  // Top-level windows bottom first.
  std::vector<Window> stacking() {
    Window r, p, *c = nullptr;
    unsigned n = 0;
    XQueryTree(d, DefaultRootWindow(d), &r, &p, &c, &n);
    std::vector<Window> out(c, c + n);
    if (c) XFree(c);
    return out;
  }
  int place(Window w) {
    std::vector<Window> s = stacking();
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i] == w) return static_cast<int>(i);
    return -1;
  }
};

std::vector<uint8_t> pixel(const std::vector<uint8_t>& rgba, int w, int x, int y) {
  auto at = rgba.begin() + (static_cast<size_t>(y) * w + x) * 4;
  return {at, at + 4};
}

TEST_F(ScreenGrab, AWindowsAreaIsReadAsTheScreenShowsIt) {
  Window red = window(30, 40, 64, 48, 0xff0000);
  Window cover = window(62, 40, 40, 20, 0x0000ff);  // over the red one's top right
  Window edge = window(-20, 300, 50, 10, 0x00ff00);
  std::vector<uint8_t> rgba;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(capture_window_pixels(d, red, rgba, w, h));
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 48);
  ASSERT_EQ(rgba.size(), size_t(64) * 48 * 4);
  using P = std::vector<uint8_t>;
  EXPECT_EQ(pixel(rgba, w, 0, 0), (P{255, 0, 0, 255}));
  EXPECT_EQ(pixel(rgba, w, 63, 47), (P{255, 0, 0, 255}));
  EXPECT_EQ(pixel(rgba, w, 40, 5), (P{0, 0, 255, 255}));  // what covers it is in the shot
  EXPECT_EQ(pixel(rgba, w, 31, 19), (P{255, 0, 0, 255}));

  // Off the screen's left edge: black there, the window's own colour on the screen.
  ASSERT_TRUE(capture_window_pixels(d, edge, rgba, w, h));
  EXPECT_EQ(pixel(rgba, w, 5, 5), (P{0, 0, 0, 255}));
  EXPECT_EQ(pixel(rgba, w, 25, 5), (P{0, 255, 0, 255}));

  Window hidden = window(0, 0, 20, 20, 0xffffff, false);
  EXPECT_FALSE(capture_window_pixels(d, hidden, rgba, w, h));
  EXPECT_FALSE(capture_window_pixels(d, 0, rgba, w, h));
  (void)cover;
}

TEST_F(ScreenGrab, AProcesssOwnTopLevelWindowComesToTheFront) {
  const long pid = 999999;  // no such process: only these windows carry it
  Window hidden = window(0, 0, 30, 30, 0xffffff, false);
  owned_by(hidden, pid);
  Window owned = window(0, 0, 30, 30, 0xffffff);
  owned_by(owned, pid);
  Window main = window(0, 0, 30, 30, 0xffffff);
  XSetTransientForHint(d, owned, main);
  Window mine = window(10, 10, 30, 30, 0xff0000);
  owned_by(mine, pid);
  XSetTransientForHint(d, mine, DefaultRootWindow(d));  // the toolkit's mark: owned by nobody
  Window above = window(20, 20, 30, 30, 0x00ff00);
  XSync(d, False);
  ASSERT_LT(place(mine), place(above));

  EXPECT_EQ(raise_process_window(d, pid), Raised::stacked);
  XSync(d, False);
  EXPECT_GT(place(mine), place(above));
  EXPECT_GT(place(mine), place(owned)) << "the owned window is not the one raised";
  XWindowAttributes a{};
  XGetWindowAttributes(d, hidden, &a);
  EXPECT_EQ(a.map_state, IsUnmapped) << "a hidden window stays hidden";

  EXPECT_EQ(raise_process_window(d, pid + 1), Raised::none);
  EXPECT_EQ(raise_process_window(d, 0), Raised::none);
}

}  // namespace
}  // namespace ulra::os
