// Stands in for the viewer in the stand-in recorder's tests: one window owned by this
// process, every window message it gets written to DATA/probe.log.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

// Makes one window and leaves it unmapped, logs "ready" with the recorder's window id, then logs X
// events until a WM_DELETE_WINDOW message ends the loop with exit code 0. Exit code 2 means
// ROVEL_ROOT is not set, 1 that no display opened.
int main() {
  const char* root = std::getenv("ROVEL_ROOT");
  if (!root) return 2;
  std::string log = std::string(root) + "/probe.log";
  // Opened and closed for each line, so a test polling the log finds a line as soon as it is said.
  auto say = [&](const std::string& line) { std::ofstream(log, std::ios::app) << line << '\n'; };
  Display* d = XOpenDisplay(nullptr);
  if (!d) return 1;
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 100, 0, 0, 0);
  unsigned long pid = static_cast<unsigned long>(::getpid());
  XChangeProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&pid), 1);
  Atom wm_delete = XInternAtom(d, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(d, w, &wm_delete, 1);
  XSelectInput(d, w, StructureNotifyMask);
  Atom message = XInternAtom(d, "ROVEL_WINDOW_MESSAGE", False);
  // The server has handled the window and its properties before "ready" is logged, so whoever
  // reads that line can already find them.
  XSync(d, False);
  const char* hwnd = std::getenv("ROVEL_RECORDER_HWND");
  say(std::string("ready ") + (hwnd ? hwnd : "-"));
  for (;;) {
    XEvent ev;
    XNextEvent(d, &ev);
    if (ev.type == MapNotify) say("mapped");
    if (ev.type != ClientMessage) continue;
    if (ev.xclient.message_type == message) {
      say("message " + std::to_string(ev.xclient.data.l[0]) + " " +
          std::to_string(ev.xclient.data.l[1]) + " " + std::to_string(ev.xclient.data.l[2]));
    } else if (static_cast<Atom>(ev.xclient.data.l[0]) == wm_delete) {
      say("delete");
      break;
    }
  }
  XCloseDisplay(d);
  return 0;
}
