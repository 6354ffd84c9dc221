// A plain X window that takes the input focus, so a hot key is pressed while another program
// is in front (kept apart: Xlib's names clash with the test's).
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

unsigned long focus_other_window() {
  static Display* d = XOpenDisplay(nullptr);
  if (!d) return 0;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 600, 400, 200, 100, 0, 0, 0xffffff);
  XMapRaised(d, w);
  XSync(d, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  XSetInputFocus(d, w, RevertToParent, CurrentTime);
  XSync(d, False);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(d, &focus, &revert);
  return focus == w ? w : 0;
}
