// The app-drawn title bar: without the desktop's caption the host gives back what the caption did,
// the resize band along the edges, moving by the app's title bar, double press to maximise, the
// maximise button's hover and press, and the window commands.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <cmath>
#include <cstdlib>
#include <optional>

#include "host/window/shell.h"

namespace ulra::os {

namespace {

// Double presses: no desktop setting is read here, so the usual 500 ms and 4 pixels.
constexpr uint32_t kDoublePressMs = 500;
// This is the full width of the allowed box, and begin_window_drag compares with half of it: a
// second press may lie at most 2 pixels from the first in x and in y.
constexpr int kDoublePressPx = 4;

// Tells SDL which part of a borderless window the pointer is on. The slot index travels in the
// data pointer, as apply_title_bar packed it. The point comes in window units while
// frame_thickness gives pixels, so the band is divided by pixels per point: 16 pixels at 2 pixels
// per point is a band of 8 units.
SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void* data) {
  Shell& s = shell();
  int i = static_cast<int>(reinterpret_cast<intptr_t>(data));
  HostWindow& w = s.slot(i);
  // The slot is looked up by number, so the window pointer is compared too: a slot can hold a
  // different window later.
  if (w.window != window || !w.drawn_title_bar || w.fullscreen) return SDL_HITTEST_NORMAL;
  uint32_t flags = SDL_GetWindowFlags(window);
  // A maximised window gets no resize band, so its edge pixels go to the app.
  if (flags & SDL_WINDOW_MAXIMIZED) return SDL_HITTEST_NORMAL;
  int ww = 0, wh = 0;
  SDL_GetWindowSize(window, &ww, &wh);
  double ppp = s.pixels_per_point(i);
  int t = static_cast<int>(std::lround(s.frame_thickness(i) / ppp));
  bool top = p->y < t, bottom = p->y >= wh - t, left = p->x < t, right = p->x >= ww - t;
  // Corners come before edges, because a corner point lies in two bands and an edge test would
  // claim it first.
  if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
  if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
  if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
  if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
  if (top) return SDL_HITTEST_RESIZE_TOP;
  if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
  if (left) return SDL_HITTEST_RESIZE_LEFT;
  if (right) return SDL_HITTEST_RESIZE_RIGHT;
  return SDL_HITTEST_NORMAL;
}

// The desktop's maximised state of the window: none where it keeps none (no window manager,
// or not X11).
std::optional<bool> desktop_maximised(SDL_Window* window) {
  void* display = nullptr;
  unsigned long xid = 0;
  if (!x11_of(window, display, xid)) return std::nullopt;
  Display* d = static_cast<Display*>(display);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads up to 64 atoms. A window without the property yields type None, which ends here as "not
  // known" and sends window_maximised to SDL's flag; a property that exists but is empty passes
  // and gives false.
  if (XGetWindowProperty(d, xid, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                         &type, &format, &count, &after, &data) != Success ||
      type != XA_ATOM || format != 32) {
    if (data) XFree(data);
    return std::nullopt;
  }
  Atom vert = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False),
       horz = XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False);
  bool v = false, h = false;
  // Xlib returns format 32 items as longs, whatever their size in memory, so the data can be read
  // as an array of Atom.
  const Atom* atoms = reinterpret_cast<const Atom*>(data);
  for (unsigned long i = 0; i < count; ++i) {
    v |= atoms[i] == vert;
    h |= atoms[i] == horz;
  }
  if (data) XFree(data);
  // Both directions are needed: a window stretched only vertically does not count as maximised.
  return v && h;
}

// Asks the desktop to add (1) or remove (0) both maximised states, as a caption button would.
void ask_desktop_maximised(SDL_Window* window, long action) {
  void* display = nullptr;
  unsigned long xid = 0;
  if (!x11_of(window, display, xid)) return;
  Display* d = static_cast<Display*>(display);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  // The message carries the action, then the two states it applies to, then the kind of sender. It
  // goes to the root window, where the window manager listens for such requests.
  ev.xclient.data.l[0] = action;
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_VERT", False));
  ev.xclient.data.l[2] = static_cast<long>(XInternAtom(d, "_NET_WM_STATE_MAXIMIZED_HORZ", False));
  ev.xclient.data.l[3] = 1;  // a normal application
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(d);
}

}  // namespace

bool window_maximised(SDL_Window* window) {
  if (!window) return false;
  std::optional<bool> desktop = desktop_maximised(window);
  return desktop ? *desktop : (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) != 0;
}

// Compares SDL's flag with the desktop's own state before choosing a way. If the desktop says
// maximised and SDL does not, removal (0) is requested directly; if both agree, SDL's call does
// the work.
void toggle_maximise(SDL_Window* w) {
  bool flag = SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED;
  bool maximised = window_maximised(w);
  if (maximised != flag) {
    // SDL would take its stale flag's word and do nothing: the desktop is asked itself.
    ask_desktop_maximised(w, maximised ? 0 : 1);
  } else if (maximised) {
    SDL_RestoreWindow(w);
  } else {
    SDL_MaximizeWindow(w);
  }
}

// The result is in pixels: a scale of 1.5 gives 12.
int Shell::frame_thickness(int i) const {
  // The band a desktop frame would give: 8 pixels at scale 1.
  return round_px(8.0 * slots_[i].scale);
}

// Sets border and hit test together from the slot's state. It has to run again whenever fullscreen
// or drawn_title_bar changes, as set_fullscreen does, or a full-screen window would keep the wrong
// frame.
void Shell::apply_title_bar(int i) {
  HostWindow& w = slots_[i];
  if (!w.window) return;
  bool drawn = w.drawn_title_bar && !w.fullscreen;
  SDL_SetWindowBordered(w.window, drawn ? SDL_FALSE : SDL_TRUE);
  SDL_SetWindowHitTest(w.window, drawn ? hit_test : nullptr,
                       reinterpret_cast<void*>(static_cast<intptr_t>(i)));
}

// Acts on the current window: 1 minimises, 2 toggles maximise, 3 closes. Other values do nothing.
void Shell::window_command(int32_t command) {
  HostWindow& w = current();
  if (!w.window) return;
  if (command == 1) {
    SDL_MinimizeWindow(w.window);
  } else if (command == 2) {
    toggle_maximise(w.window);
  } else if (command == 3) {
    // Closing is queued as an event instead of destroying the window here, so the caller can still
    // use the slot when this returns.
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = w.sdl_id;
    SDL_PushEvent(&e);
  }
}

// A press on the app's title bar ends in one of three ways: a second press close in time and place
// toggles maximise, a touch records where its drag starts, and a mouse press posts a message for
// the move.
void Shell::begin_window_drag() {
  HostWindow& w = current();
  if (!w.window) return;
  uint32_t now = SDL_GetTicks();
  int x = 0, y = 0;
  bool touch = pointer_source_ == 1;
  if (touch) {
    x = w.last_touch_x;
    y = w.last_touch_y;
  } else {
    SDL_GetGlobalMouseState(&x, &y);
  }
  // A last_press of 0 means no earlier press. The subtraction is unsigned, so it stays right when
  // the tick counter wraps.
  if (w.last_press != 0 && now - w.last_press <= kDoublePressMs &&
      std::abs(x - w.press_x) <= kDoublePressPx / 2 &&
      std::abs(y - w.press_y) <= kDoublePressPx / 2) {
    // Forgetting the press keeps a third one from pairing with the second: presses at 1000, 1200
    // and 1400 ms toggle once, at 1200.
    w.last_press = 0;
    SDL_CaptureMouse(SDL_FALSE);
    toggle_maximise(w.window);
    return;
  }
  // A tick count of 0 is stored as 1, since 0 is taken for no press.
  w.last_press = now ? now : 1;
  w.press_x = x;
  w.press_y = y;
  if (touch) {
    // A maximised window does not follow the finger, but the press is already recorded, so a
    // double press still restores it.
    if (SDL_GetWindowFlags(w.window) & SDL_WINDOW_MAXIMIZED) return;
    w.touch_dragging = true;
    w.drag_start_x = x;
    w.drag_start_y = y;
    SDL_GetWindowPosition(w.window, &w.rect_at_drag_x, &w.rect_at_drag_y);
    return;
  }
  PrivateMessage m{kWmApp + 6};
  m.slot = current_;
  post_private(std::move(m));
}

// The left button is checked again because a move begun after its release would have no release
// left to end it. Windows outside X11 are left alone.
void Shell::begin_window_drag_now() {
  HostWindow& w = current();
  if (!w.window || !(SDL_GetGlobalMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK)) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  // The desktop's move loop, as a caption press would start it.
  SDL_CaptureMouse(SDL_FALSE);
  // The window manager needs the pointer grab for its own move loop, so any grab held here is
  // released before the request is sent.
  XUngrabPointer(d, CurrentTime);
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = info.info.x11.window;
  ev.xclient.message_type = XInternAtom(d, "_NET_WM_MOVERESIZE", False);
  ev.xclient.format = 32;
  // The position is that of the press, not of the pointer now, so the window does not jump by the
  // distance moved since.
  ev.xclient.data.l[0] = w.press_x;
  ev.xclient.data.l[1] = w.press_y;
  ev.xclient.data.l[2] = 8;  // move
  ev.xclient.data.l[3] = Button1;
  ev.xclient.data.l[4] = 1;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
  XFlush(d);
}

// Takes the button's place in logical units and keeps its left, top, right and bottom edges in
// pixels. With scale 1.5, x 100 and w 46 the edges are 150 and 219.
void Shell::set_maximize_button_rect(double x, double y, double w, double h) {
  HostWindow& s = current();
  // Written as a negation so that NaN also counts as no button.
  if (!(w > 0) || !(h > 0)) {
    s.max_rect[0] = s.max_rect[1] = s.max_rect[2] = s.max_rect[3] = 0;
    // While the button is held its state stays, as maximize_button_mouse still has to see the
    // release.
    if (!s.max_pressed && s.max_state != 0) {
      s.max_state = 0;
      s.dirty = true;
    }
    return;
  }
  double k = s.scale;
  s.max_rect[0] = round_px(x * k);
  s.max_rect[1] = round_px(y * k);
  s.max_rect[2] = round_px((x + w) * k);
  s.max_rect[3] = round_px((y + h) * k);
}

// Returns true when the button has used up the event. max_state is 0 for idle, 1 for hover and 2
// for pressed under the pointer.
bool Shell::maximize_button_mouse(const SDL_Event& e) {
  HostWindow& w = current();
  if (!w.drawn_title_bar || w.fullscreen) return false;
  bool empty = w.max_rect[2] <= w.max_rect[0] || w.max_rect[3] <= w.max_rect[1];
  // A button that vanished while held still gets its events, so that the release can clear
  // max_pressed.
  if (empty && !w.max_pressed) return false;
  double ppp = pixels_per_point(current_);
  // Event positions are in window units and the rectangle is in pixels, hence the factor. Right
  // and bottom edges lie outside.
  auto inside = [&](int px, int py) {
    double x = px * ppp, y = py * ppp;
    return !empty && x >= w.max_rect[0] && x < w.max_rect[2] && y >= w.max_rect[1] &&
           y < w.max_rect[3];
  };
  int before = w.max_state;
  bool taken = false;
  if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_LEAVE) {
    if (!w.max_pressed) w.max_state = 0;
  } else if (e.type == SDL_MOUSEMOTION) {
    bool in = inside(e.motion.x, e.motion.y);
    // During a press every motion is taken, even outside the button: leaving it shows idle, and
    // coming back shows pressed again.
    if (w.max_pressed) {
      w.max_state = in ? 2 : 0;
      taken = true;
    } else {
      w.max_state = in ? 1 : 0;
      taken = in;
    }
  } else if ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) &&
             e.button.button == SDL_BUTTON_LEFT) {
    bool in = inside(e.button.x, e.button.y);
    if (e.type == SDL_MOUSEBUTTONDOWN && in) {
      w.max_pressed = true;
      w.max_state = 2;
      taken = true;
    } else if (e.type == SDL_MOUSEBUTTONUP && w.max_pressed) {
      w.max_pressed = false;
      w.max_state = in ? 1 : 0;
      // Only a release over the button acts, so dragging off it cancels the press.
      if (in) toggle_maximise(w.window);
      taken = true;
    }
  }
  if (w.max_state != before) w.dirty = true;
  return taken;
}

}  // namespace ulra::os
