#include "host/window/file_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace ulra::os {

namespace {

std::string escaped_uri(const std::string& path) {
  static const char* hex = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                 c == '-' || c == '_' || c == '.' || c == '~' || c == '/';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Every Xlib call runs on the file_owner's thread, over its own connection; the app's thread only
// hands over the lists and waits for the answer of a take.
struct FileOwner {
  std::mutex lock;
  std::condition_variable changed;
  Display* display{nullptr};
  Window window{0};
  Atom clipboard{}, targets{}, uri_list{}, gnome{}, utf8{}, text_plain{};
  Atom manager{}, save_targets{}, save_property{};
  int hand_asked{0}, hand_done{0};
  bool hand_ok{false}, hand_waiting{false};
  std::string uri, copied, plain;
  bool owning{false};
  int take_asked{0}, take_done{0};
  bool take_ok{false};
  bool started{false}, failed{false};
  int wake[2]{-1, -1};

  bool start() {
    std::unique_lock<std::mutex> hold(lock);
    if (started) return !failed;
    started = true;
    if (::pipe(wake) != 0) return !(failed = true);
    std::thread([this] { serve(); }).detach();
    changed.wait(hold, [this] { return display != nullptr || failed; });
    return !failed;
  }

  void answer(const XSelectionRequestEvent& req) {
    XSelectionEvent ev{};
    ev.type = SelectionNotify;
    ev.display = req.display;
    ev.requestor = req.requestor;
    ev.selection = req.selection;
    ev.target = req.target;
    ev.time = req.time;
    ev.property = None;
    Atom property = req.property == None ? req.target : req.property;
    std::string data;
    bool own;
    {
      std::lock_guard<std::mutex> hold(lock);
      own = owning;
      data = req.target == uri_list ? uri : req.target == gnome ? copied : plain;
    }
    if (own && req.selection == clipboard) {
      if (req.target == targets) {
        Atom list[] = {targets, uri_list, gnome, utf8, text_plain};
        XChangeProperty(display, req.requestor, property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<unsigned char*>(list), 5);
        ev.property = property;
      } else if (req.target == uri_list || req.target == gnome || req.target == utf8 ||
                 req.target == text_plain || req.target == XA_STRING) {
        XChangeProperty(display, req.requestor, property, req.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
        ev.property = property;
      }
    }
    XSendEvent(display, req.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&ev));
    XFlush(display);
  }

  // The request names the forms to keep in a property of our window, as the manager reads it.
  void ask_manager(Display* d) {
    bool own;
    {
      std::lock_guard<std::mutex> hold(lock);
      own = owning;
    }
    if (!own || XGetSelectionOwner(d, manager) == None) {
      std::lock_guard<std::mutex> hold(lock);
      hand_ok = false;
      hand_done = hand_asked;
      changed.notify_all();
      return;
    }
    Atom list[] = {uri_list, gnome, utf8, text_plain};
    XChangeProperty(d, window, save_property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(list), 4);
    XConvertSelection(d, manager, save_targets, save_property, window, CurrentTime);
    XFlush(d);
    std::lock_guard<std::mutex> hold(lock);
    hand_waiting = true;
  }

  void serve() {
    Display* d = XOpenDisplay(nullptr);
    {
      std::lock_guard<std::mutex> hold(lock);
      if (!d) {
        failed = true;
        changed.notify_all();
        return;
      }
      window = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
      clipboard = XInternAtom(d, "CLIPBOARD", False);
      targets = XInternAtom(d, "TARGETS", False);
      uri_list = XInternAtom(d, "text/uri-list", False);
      gnome = XInternAtom(d, "x-special/gnome-copied-files", False);
      utf8 = XInternAtom(d, "UTF8_STRING", False);
      text_plain = XInternAtom(d, "text/plain;charset=utf-8", False);
      manager = XInternAtom(d, "CLIPBOARD_MANAGER", False);
      save_targets = XInternAtom(d, "SAVE_TARGETS", False);
      save_property = XInternAtom(d, "ROVEL_SAVE_TARGETS", False);
      display = d;
      changed.notify_all();
    }
    int fd = ConnectionNumber(d);
    for (;;) {
      bool take = false;
      {
        std::lock_guard<std::mutex> hold(lock);
        take = take_asked != take_done;
      }
      if (take) {
        XSetSelectionOwner(d, clipboard, window, CurrentTime);
        bool ours = XGetSelectionOwner(d, clipboard) == window;
        XFlush(d);
        std::lock_guard<std::mutex> hold(lock);
        owning = ours;
        take_ok = ours;
        take_done = take_asked;
        changed.notify_all();
      }
      bool hand = false;
      {
        std::lock_guard<std::mutex> hold(lock);
        hand = hand_asked != hand_done && !hand_waiting;
      }
      if (hand) ask_manager(d);
      while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == SelectionRequest) {
          answer(e.xselectionrequest);
        } else if (e.type == SelectionClear) {
          std::lock_guard<std::mutex> hold(lock);
          owning = false;
        } else if (e.type == SelectionNotify && e.xselection.selection == manager) {
          // The manager has read every form it wanted; None means it refused.
          std::lock_guard<std::mutex> hold(lock);
          hand_ok = e.xselection.property != None;
          hand_waiting = false;
          hand_done = hand_asked;
          changed.notify_all();
        }
      }
      pollfd p[2] = {{fd, POLLIN, 0}, {wake[0], POLLIN, 0}};
      ::poll(p, 2, 500);
      if (p[1].revents & POLLIN) {
        char buf[16];
        (void)::read(wake[0], buf, sizeof buf);
      }
    }
  }
};

FileOwner& file_owner() {
  static FileOwner* o = new FileOwner();  // serves until the process ends
  return *o;
}

}  // namespace

std::string uri_list_of(const std::vector<std::string>& paths) {
  std::string out;
  for (const std::string& p : paths) out += escaped_uri(p) + "\r\n";
  return out;
}

std::string gnome_copied_files_of(const std::vector<std::string>& paths) {
  std::string out = "copy";
  for (const std::string& p : paths) out += "\n" + escaped_uri(p);
  return out;
}

bool copy_files_to_clipboard(const std::vector<std::string>& paths) {
  if (paths.empty()) return false;
  FileOwner& o = file_owner();
  if (!o.start()) return false;
  std::unique_lock<std::mutex> hold(o.lock);
  o.uri = uri_list_of(paths);
  o.copied = gnome_copied_files_of(paths);
  o.plain.clear();
  for (std::size_t i = 0; i < paths.size(); ++i) o.plain += (i ? "\n" : "") + paths[i];
  int asked = ++o.take_asked;
  char one = 1;
  (void)::write(o.wake[1], &one, 1);
  bool answered = o.changed.wait_for(hold, std::chrono::seconds(2),
                                     [&o, asked] { return o.take_done >= asked; });
  return answered && o.take_ok;
}

bool file_clipboard_holds() {
  FileOwner& o = file_owner();
  std::lock_guard<std::mutex> hold(o.lock);
  return o.started && !o.failed && o.owning;
}

bool hand_file_clipboard_over(int wait_ms) {
  FileOwner& o = file_owner();
  {
    std::lock_guard<std::mutex> hold(o.lock);
    if (!o.started || o.failed || !o.owning) return false;
  }
  std::unique_lock<std::mutex> hold(o.lock);
  int asked = ++o.hand_asked;
  o.hand_waiting = false;
  char one = 1;
  (void)::write(o.wake[1], &one, 1);
  bool answered = o.changed.wait_for(hold, std::chrono::milliseconds(wait_ms),
                                     [&o, asked] { return o.hand_done >= asked; });
  if (!answered) {
    // A late answer is taken as a refusal from here on.
    o.hand_done = asked;
    o.hand_waiting = false;
    return false;
  }
  return o.hand_ok;
}

}  // namespace ulra::os
