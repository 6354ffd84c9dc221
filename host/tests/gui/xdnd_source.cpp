/*
 * Plays the source side of an XDND drag over an X connection of its own. The constructor makes a
 * small window, publishes the offered types on it and takes the XdndSelection; from then on each
 * drag step is a client message sent by Impl::send. position and drop also run Impl::pump, which
 * waits for the target's reply and answers its requests for the data, so data is served only while
 * one of these two is waiting. A drag runs enter, position, then drop or leave. ok() must be true
 * before any of them, as they use the connection without testing it.
 */
#include "xdnd_source.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <functional>

struct DragSource::Impl {
  Display* d = nullptr;
  Window self = 0;
  std::vector<Atom> types;
  std::string data;
  Atom enter, position, status, leave, drop, finished, selection, type_list, copy;

  Atom atom(const char* name) { return XInternAtom(d, name, False); }

  // Every XDND message carries the source window in l[0]; l1 to l4 go to l[1] to l[4], and their
  // meaning depends on the type.
  void send(Window window, Atom type, long l1, long l2, long l3, long l4) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;  // the real target, whoever takes the message
    e.xclient.message_type = type;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(self);
    e.xclient.data.l[1] = l1;
    e.xclient.data.l[2] = l2;
    e.xclient.data.l[3] = l3;
    e.xclient.data.l[4] = l4;
    Window to = proxy_of(window);
    XSendEvent(d, to, False, NoEventMask, &e);
    XFlush(d);
  }

  Window proxy_of(Window w) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* p = nullptr;
    Window out = w;
    // Asks for a single item of type WINDOW. A property that is absent or of another type gives no
    // items, so the window itself remains the answer.
    if (XGetWindowProperty(d, w, atom("XdndProxy"), 0, 1, False, XA_WINDOW, &type, &format, &n,
                           &after, &p) == Success &&
        p) {
      // Xlib hands over 32-bit items as unsigned longs, even where a long has 64 bits, so the cast
      // must stay at that width.
      if (n == 1) out = *reinterpret_cast<unsigned long*>(p);
      XFree(p);
    }
    return out;
  }

  // Serves conversions and hands every other event to `take` until it answers true or 3 s pass.
  bool pump(const std::function<bool(const XEvent&)>& take) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      // XPending comes first because events Xlib has already queued would not wake poll. The 20 ms
      // limit lets the loop look at its deadline again when nothing arrives.
      if (!XPending(d)) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 20);
        continue;
      }
      XEvent e;
      XNextEvent(d, &e);
      if (e.type == SelectionRequest) {
        const XSelectionRequestEvent& r = e.xselectionrequest;
        XEvent n{};
        n.xselection.type = SelectionNotify;
        n.xselection.requestor = r.requestor;
        n.xselection.selection = r.selection;
        n.xselection.target = r.target;
        n.xselection.time = r.time;
        n.xselection.property = r.property;
        // The property is written before the SelectionNotify goes out, since the requestor reads
        // it as soon as it is notified. The same bytes are given for whatever target was asked.
        XChangeProperty(d, r.requestor, r.property, r.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size()));
        XSendEvent(d, r.requestor, False, NoEventMask, &n);
        XFlush(d);
        continue;
      }
      // An event that `take` declines is dropped, not kept for a later pump.
      if (take(e)) return true;
    }
    return false;
  }
};

DragSource::DragSource(std::vector<std::string> types, std::string data) : impl_(new Impl) {
  Impl& m = *impl_;
  m.d = XOpenDisplay(nullptr);
  if (!m.d) return;
  m.self = XCreateSimpleWindow(m.d, DefaultRootWindow(m.d), 0, 0, 1, 1, 0, 0, 0);
  for (const std::string& t : types) m.types.push_back(m.atom(t.c_str()));
  m.data = std::move(data);
  m.enter = m.atom("XdndEnter");
  m.position = m.atom("XdndPosition");
  m.status = m.atom("XdndStatus");
  m.leave = m.atom("XdndLeave");
  m.drop = m.atom("XdndDrop");
  m.finished = m.atom("XdndFinished");
  m.selection = m.atom("XdndSelection");
  m.type_list = m.atom("XdndTypeList");
  m.copy = m.atom("XdndActionCopy");
  XChangeProperty(m.d, m.self, m.type_list, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(m.types.data()),
                  static_cast<int>(m.types.size()));
  XSetSelectionOwner(m.d, m.selection, m.self, CurrentTime);
  // Waits until the server has handled the type list and the ownership, so both are in place
  // before the first drag message.
  XSync(m.d, False);
}

DragSource::~DragSource() {
  if (impl_->d) XCloseDisplay(impl_->d);
}

bool DragSource::ok() const { return impl_->d != nullptr; }

unsigned long DragSource::proxy_of(unsigned long window) { return impl_->proxy_of(window); }

void DragSource::origin_of(unsigned long window, int& x, int& y) {
  Window child = 0;
  XTranslateCoordinates(impl_->d, window, DefaultRootWindow(impl_->d), 0, 0, &x, &y, &child);
}

void DragSource::enter(unsigned long window) {
  Impl& m = *impl_;
  // More than three types go in the list on the source window.
  bool list = m.types.size() > 3;
  long t[3] = {0, 0, 0};
  for (size_t i = 0; i < m.types.size() && i < 3 && !list; ++i)
    t[i] = static_cast<long>(m.types[i]);
  // The top byte of l1 is the protocol version, 5, and bit 0 says to read the list. Four types
  // give 0x05000001 and three zeros; one type gives 0x05000000 and its atom in t[0].
  m.send(window, m.enter, (5L << 24) | (list ? 1 : 0), t[0], t[1], t[2]);
}

DragStatus DragSource::position(unsigned long window, int root_x, int root_y) {
  Impl& m = *impl_;
  // Both coordinates share one value: 300, 201 becomes 0x012C00C9. root_y must lie in 0 to 65535,
  // or it would spill into the half that holds x.
  m.send(window, m.position, 0, (static_cast<long>(root_x) << 16) | root_y, CurrentTime,
         static_cast<long>(m.copy));
  DragStatus s;
  m.pump([&](const XEvent& e) {
    if (e.type != ClientMessage || e.xclient.message_type != m.status) return false;
    const long* l = e.xclient.data.l;
    // Any XdndStatus ends the wait, but `got` is set only if it names the window asked about. On a
    // timeout the status keeps its defaults, all false and zero.
    s.got = static_cast<Window>(l[0]) == window;
    s.accept = l[1] & 1;
    s.wants_positions = l[1] & 2;
    s.x = static_cast<int>((l[2] >> 16) & 0xFFFF);
    s.y = static_cast<int>(l[2] & 0xFFFF);
    s.w = static_cast<int>((l[3] >> 16) & 0xFFFF);
    s.h = static_cast<int>(l[3] & 0xFFFF);
    s.copy = static_cast<Atom>(l[4]) == m.copy;
    return true;
  });
  return s;
}

void DragSource::leave(unsigned long window) { impl_->send(window, impl_->leave, 0, 0, 0, 0); }

// `finished` tells a refusal from silence: a target that declines gives false with *finished true,
// a timeout gives false for both.
bool DragSource::drop(unsigned long window, bool* finished) {
  Impl& m = *impl_;
  m.send(window, m.drop, 0, CurrentTime, 0, 0);
  bool taken = false;
  bool got = m.pump([&](const XEvent& e) {
    if (e.type != ClientMessage || e.xclient.message_type != m.finished) return false;
    taken = (e.xclient.data.l[1] & 1) && static_cast<Atom>(e.xclient.data.l[2]) == m.copy;
    return true;
  });
  if (finished) *finished = got;
  return got && taken;
}
