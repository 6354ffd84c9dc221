// The XDND target of the app's windows. Each window names our unmapped proxy window in
// XdndProxy, so a drag source sends every message there, on a connection of our own: SDL never
// sees them and never answers for us. The thread answers XdndStatus and reads the dropped data;
// what the app hears is posted to the window's thread, where slots and scales live.
#include "host/window/xdnd.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <charconv>
#include <thread>

#include "host/window/shell.h"

namespace ulra::os {

namespace {

// The highest protocol version spoken here: it is advertised on the proxy and on adopted windows,
// and on_enter ignores a drag that announces a higher one.
constexpr long kVersion = 5;
// A dropped list larger than this is not read (a uri-list of thousands of files fits).
constexpr long kMostBytes = 16 << 20;

// xdnd_start fills this by position, so an atom added here must take the same place in the list
// there.
struct Atoms {
  Atom aware, proxy, enter, position, status, leave, drop, finished, selection, type_list, copy,
      uri_list, utf8_text, incr, property;
};

// This and the next four are set in xdnd_start before the proxy's thread exists and stay
// unchanged, so that thread reads them without a lock. A null g_display means not started.
Display* g_display = nullptr;
Window g_proxy = 0;
Atoms g_atoms{};
Shell* g_shell = nullptr;
XErrorHandler g_previous_errors = nullptr;
// The window's thread only: the X window of each slot, as last adopted.
std::array<unsigned long, kSlots> g_windows{};

// What the current drag offers. Only one drag runs on a display at a time.
struct Drag {
  // The source is 0 while no drag is followed; later messages must carry the same source in l[0]
  // or they are ignored.
  Window source = 0, target = 0;
  int kind = 0;  // 0 refused, 1 files, 2 words
  Atom type = None;
  int x = 0, y = 0;  // the last position, in the target's pixels
  bool dropping = false;
};
// Touched on the proxy's thread only, hence no lock; the post functions get copies of what the
// window's thread needs.
Drag g_drag;

// A source that vanished mid-drag must not end the app: errors on our connection are let go;
// everyone else's go where they went before.
int on_x_error(Display* display, XErrorEvent* error) {
  // The handler is process-wide, so errors of other connections arrive here too. With ours
  // ignored, a query on a vanished window just returns zero, which on_position tests through
  // known.
  if (display == g_display) return 0;
  return g_previous_errors ? g_previous_errors(display, error) : 0;
}

Atom atom(const char* name) { return XInternAtom(g_display, name, False); }

std::string one_decimal(double v) {
  char buf[48];
  // to_chars ignores the locale, so the decimal mark is a point and the JSON stays valid: 66.666
  // becomes 66.7.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

// ---- on the window's thread ----

int slot_of(unsigned long xid) {
  // Ids are not cleared from g_windows when a window goes, so an entry counts only while its slot
  // still has a window. On -1 the callers drop the event.
  for (int i = 0; i < kSlots; ++i)
    if (xid != 0 && g_windows[i] == xid && g_shell->slot(i).window) return i;
  return -1;
}

double logical(int slot, int px) {
  // Pixel 301 at scale 2 is 150.5; a scale of zero or less counts as 1.
  double s = g_shell->slot(slot).scale;
  return px / (s > 0 ? s : 1.0);
}

void post_over(unsigned long target, int x, int y) {
  // The slot is looked up when the lambda runs, not here: g_windows belongs to the window's
  // thread, and the window may be gone by then.
  g_shell->post_on_window_thread([target, x, y] {
    int s = slot_of(target);
    if (s < 0) return;
    g_shell->post_host_event("ulra.drop", "{\"type\":\"over\",\"x\":" + one_decimal(logical(s, x)) +
                                              ",\"y\":" + one_decimal(logical(s, y)) +
                                              ",\"wid\":" + std::to_string(s) + "}");
  });
}

void post_left(unsigned long target) {
  g_shell->post_on_window_thread([target] {
    int s = slot_of(target);
    if (s < 0) return;
    g_shell->post_host_event("ulra.drop", "{\"type\":\"left\",\"wid\":" + std::to_string(s) + "}");
  });
}

void post_drop(unsigned long target, int x, int y, std::vector<std::string> files,
               std::string text) {
  g_shell->post_on_window_thread(
      [target, x, y, files = std::move(files), text = std::move(text)]() mutable {
        int s = slot_of(target);
        if (s < 0) return;
        Shell::DroppedItems items;
        items.files = std::move(files);
        items.text = std::move(text);
        items.x = logical(s, x);
        items.y = logical(s, y);
        g_shell->deliver_drop(s, items);
      });
}

// ---- on the proxy's thread ----

void send_to_source(Atom type, long l1, long l2, long l3, long l4) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.display = g_display;
  e.xclient.window = g_drag.source;
  e.xclient.message_type = type;
  e.xclient.format = 32;
  // The first long names the app's window, not the proxy, because that is the window the source is
  // dealing with.
  e.xclient.data.l[0] = static_cast<long>(g_drag.target);
  e.xclient.data.l[1] = l1;
  e.xclient.data.l[2] = l2;
  e.xclient.data.l[3] = l3;
  e.xclient.data.l[4] = l4;
  XSendEvent(g_display, g_drag.source, False, NoEventMask, &e);
  XFlush(g_display);
}

std::vector<Atom> offered_types(const XClientMessageEvent& m) {
  std::vector<Atom> out;
  // Bit 0 says that the source lists its types in a property of its own window; otherwise up to
  // three stand in the message itself, with zero for an unused place.
  if (m.data.l[1] & 1) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(g_display, static_cast<Window>(m.data.l[0]), g_atoms.type_list, 0, 1024,
                           False, XA_ATOM, &type, &format, &n, &after, &data) == Success &&
        data) {
      if (type == XA_ATOM && format == 32) {
        // Xlib returns format 32 items as longs, which are eight bytes on 64-bit Linux, so they
        // must not be walked as 32-bit integers.
        const long* atoms = reinterpret_cast<const long*>(data);
        for (unsigned long i = 0; i < n; ++i) out.push_back(static_cast<Atom>(atoms[i]));
      }
      XFree(data);
    }
  } else {
    for (int i = 2; i < 5; ++i)
      if (m.data.l[i] != 0) out.push_back(static_cast<Atom>(m.data.l[i]));
  }
  return out;
}

void on_enter(const XClientMessageEvent& m) {
  // Reset before the version check: a refused version leaves source at 0, and the rest of that
  // drag is ignored. The version is the top byte, so 0x05000001 means version 5 with a type list.
  g_drag = Drag{};
  if ((m.data.l[1] >> 24) > kVersion) return;
  g_drag.source = static_cast<Window>(m.data.l[0]);
  g_drag.target = m.window;
  bool files = false, words = false;
  for (Atom a : offered_types(m)) {
    files = files || a == g_atoms.uri_list;
    words = words || a == g_atoms.utf8_text;
  }
  // Files win: a file manager offers its paths as text as well.
  if (files) {
    g_drag.kind = 1;
    g_drag.type = g_atoms.uri_list;
  } else if (words) {
    g_drag.kind = 2;
    g_drag.type = g_atoms.utf8_text;
  }
}

void on_position(const XClientMessageEvent& m) {
  if (g_drag.source == 0 || static_cast<Window>(m.data.l[0]) != g_drag.source) return;
  // Root coordinates are packed with x in the high half: 0x012C00C8 is 300, 200.
  int rx = static_cast<int>((m.data.l[2] >> 16) & 0xFFFF);
  int ry = static_cast<int>(m.data.l[2] & 0xFFFF);
  Window root = DefaultRootWindow(g_display), child = 0, r = 0;
  int cx = 0, cy = 0, ox = 0, oy = 0, gx = 0, gy = 0;
  unsigned int w = 0, h = 0, border = 0, depth = 0;
  // Finds the pointer within the target, the target's origin on the root, and its size. If one of
  // these fails, the drag is refused and the rectangle goes out as zeros.
  bool known = XTranslateCoordinates(g_display, root, g_drag.target, rx, ry, &cx, &cy, &child) &&
               XTranslateCoordinates(g_display, g_drag.target, root, 0, 0, &ox, &oy, &child) &&
               XGetGeometry(g_display, g_drag.target, &r, &gx, &gy, &w, &h, &border, &depth);
  bool accept = known && g_drag.kind != 0;
  // The window's rectangle, with bit 1 asking for positions inside it all the same: the drop
  // targets of the page follow the pointer.
  long place = (static_cast<long>(ox & 0xFFFF) << 16) | (oy & 0xFFFF);
  // Packed like the position: a window at 100, 50 of 800 by 600 gives place 0x00640032 and size
  // 0x03200258.
  long size = (static_cast<long>(w & 0xFFFF) << 16) | (h & 0xFFFF);
  // A refusal is answered too, since the source waits for a status before it sends its next
  // position. The flags are 3 when accepting and 2 when refusing.
  send_to_source(g_atoms.status, (accept ? 1 : 0) | 2, known ? place : 0, known ? size : 0,
                 accept ? static_cast<long>(g_atoms.copy) : None);
  if (!accept) return;
  g_drag.x = cx;
  g_drag.y = cy;
  // Words are not announced while they move, so on_leave and on_selection post "left" for files
  // alone.
  if (g_drag.kind == 1) post_over(g_drag.target, cx, cy);
}

void on_leave(const XClientMessageEvent& m) {
  if (g_drag.source == 0 || static_cast<Window>(m.data.l[0]) != g_drag.source) return;
  if (g_drag.kind == 1) post_left(g_drag.target);
  g_drag = Drag{};
}

void finish(bool taken) {
  // Must go out before the reset below, which clears the source and target it is addressed with.
  // Reporting a copy tells the source not to delete its originals.
  send_to_source(g_atoms.finished, taken ? 1 : 0, taken ? static_cast<long>(g_atoms.copy) : None, 0,
                 0);
  g_drag = Drag{};
}

void on_drop(const XClientMessageEvent& m) {
  if (g_drag.source == 0 || static_cast<Window>(m.data.l[0]) != g_drag.source) return;
  // Nothing can be converted, but the source still waits to hear that the drop is over.
  if (g_drag.kind == 0) {
    finish(false);
    return;
  }
  g_drag.dropping = true;
  // Only asks for the data: the source writes it to a property of the proxy, and the
  // SelectionNotify that follows brings run to on_selection. The drop's own timestamp goes along
  // so the source can tell which selection is meant.
  XConvertSelection(g_display, g_atoms.selection, g_drag.type, g_atoms.property, g_proxy,
                    static_cast<Time>(m.data.l[2]));
  XFlush(g_display);
}

void on_selection(const XSelectionEvent& e) {
  if (!g_drag.dropping || e.requestor != g_proxy || e.selection != g_atoms.selection) return;
  std::string bytes;
  bool read = false;
  // None means that the source could not convert the data; read stays false and the drop is
  // reported as not taken.
  if (e.property != None) {
    Atom type = None;
    int format = 0;
    unsigned long n = 0, after = 0;
    unsigned char* data = nullptr;
    // The length is counted in units of four bytes, hence the division: 16 MiB is 4194304 units.
    if (XGetWindowProperty(g_display, g_proxy, e.property, 0, kMostBytes / 4, True, AnyPropertyType,
                           &type, &format, &n, &after, &data) == Success) {
      // Data sent in pieces (INCR) is larger than any list of dropped paths needs to be.
      read = data && format == 8 && type != g_atoms.incr;
      if (read) bytes.assign(reinterpret_cast<const char*>(data), n);
      if (data) XFree(data);
    }
  }
  // Copied out now because finish clears g_drag.
  unsigned long target = g_drag.target;
  int kind = g_drag.kind, x = g_drag.x, y = g_drag.y;
  std::vector<std::string> files;
  // The files are checked before the answer, which has to say whether anything was taken: a drop
  // of folders alone is refused.
  if (read && kind == 1) files = regular_dropped_files(uri_list_paths(bytes));
  bool taken = read && (kind == 2 ? !bytes.empty() : !files.empty());
  finish(taken);
  // The "over" events already posted need an end when no drop follows them.
  if (kind == 1 && !taken) {
    post_left(target);
  } else if (taken) {
    post_drop(target, x, y, std::move(files), kind == 2 ? std::move(bytes) : std::string());
  }
}

void run() {
  for (;;) {
    XEvent e;
    XNextEvent(g_display, &e);
    if (e.type == SelectionNotify) {
      on_selection(e.xselection);
      continue;
    }
    if (e.type != ClientMessage || e.xclient.format != 32) continue;
    Atom t = e.xclient.message_type;
    if (t == g_atoms.enter) {
      on_enter(e.xclient);
    } else if (t == g_atoms.position) {
      on_position(e.xclient);
    } else if (t == g_atoms.leave) {
      on_leave(e.xclient);
    } else if (t == g_atoms.drop) {
      on_drop(e.xclient);
    }
  }
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::string> uri_list_paths(std::string_view text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from < text.size()) {
    size_t end = text.find('\n', from);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(from, end - from);
    // For a last line without a newline this is one past the size, which ends the loop.
    from = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    constexpr std::string_view scheme = "file://";
    if (line.substr(0, scheme.size()) != scheme) continue;  // comments, blanks, other schemes
    line.remove_prefix(scheme.size());
    if (line.substr(0, 9) == "localhost") line.remove_prefix(9);
    if (line.empty() || line[0] != '/') continue;  // another machine's file
    std::string path;
    bool sound = true;
    for (size_t i = 0; i < line.size() && sound; ++i) {
      if (line[i] != '%') {
        path += line[i];
        continue;
      }
      int hi = i + 2 < line.size() ? hex_value(line[i + 1]) : -1;
      int lo = i + 2 < line.size() ? hex_value(line[i + 2]) : -1;
      // A cut or malformed escape discards the whole path, and so does %00, which would end the
      // path early at c_str(). Otherwise %41 gives 4 * 16 + 1 = 65, the letter A.
      sound = hi >= 0 && lo >= 0 && (hi | lo) != 0;
      path += static_cast<char>(hi * 16 + lo);
      i += 2;
    }
    if (sound) out.push_back(std::move(path));
  }
  return out;
}

std::vector<std::string> regular_dropped_files(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    struct stat st {};
    // lstat judges a link itself, so links fail here, and looking first avoids opening a device
    // just to learn what it is.
    if (p.empty() || p[0] != '/' || ::lstat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // The name may have changed since the look: the open itself must find a regular file.
    int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    // fstat asks about the file that was opened, whatever the name points to by now.
    bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (regular) out.push_back(p);
  }
  return out;
}

bool xdnd_start(Shell& shell) {
  if (g_display) return true;
  Display* d = XOpenDisplay(nullptr);
  if (!d) return false;
  // Set before the handler is installed and the atoms are interned, as both rely on it.
  g_display = d;
  g_shell = &shell;
  g_previous_errors = XSetErrorHandler(on_x_error);
  g_atoms = Atoms{atom("XdndAware"),
                  atom("XdndProxy"),
                  atom("XdndEnter"),
                  atom("XdndPosition"),
                  atom("XdndStatus"),
                  atom("XdndLeave"),
                  atom("XdndDrop"),
                  atom("XdndFinished"),
                  atom("XdndSelection"),
                  atom("XdndTypeList"),
                  atom("XdndActionCopy"),
                  atom("text/uri-list"),
                  atom("text/plain;charset=utf-8"),
                  atom("INCR"),
                  atom("ULRA_XDND")};
  XSetWindowAttributes attrs{};
  g_proxy = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, 0, InputOnly, CopyFromParent,
                          0, &attrs);
  long version = kVersion;
  unsigned long self = g_proxy;
  XChangeProperty(d, g_proxy, g_atoms.aware, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  // The proxy names itself, which is how a source tells a live proxy from a stale id left on a
  // window.
  XChangeProperty(d, g_proxy, g_atoms.proxy, XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&self), 1);
  // Waits until the server has the proxy, before xdnd_adopt can name it over SDL's separate
  // connection.
  XSync(d, False);
  std::thread(run).detach();
  return true;
}

void xdnd_adopt(int slot, SDL_Window* window) {
  if (!g_display || slot < 0 || slot >= kSlots || !window) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  Display* d = info.info.x11.display;
  Window w = info.info.x11.window;
  g_windows[slot] = w;
  long version = kVersion;
  unsigned long proxy = g_proxy;
  // Written over SDL's connection; atoms and window ids hold for the whole server, so the proxy's
  // id is valid here too.
  XChangeProperty(d, w, XInternAtom(d, "XdndAware", False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&version), 1);
  XChangeProperty(d, w, XInternAtom(d, "XdndProxy", False), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&proxy), 1);
  XFlush(d);
}

}  // namespace ulra::os
