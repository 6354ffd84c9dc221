// The X clipboard owner: one thread, its own display connection and an unmapped window. The
// thread sleeps in poll() on the display and a wake pipe; offers arrive through the pipe.
#include "host/window/clip_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ulra::os {

namespace {

struct Form {
  std::string name;
  Atom atom{0};
  std::function<std::vector<uint8_t>()> make;
  std::optional<std::vector<uint8_t>> bytes;  // made on the first request
};

// An answer too large for one property, handed out piece by piece while the requestor
// deletes the property after each.
struct Transfer {
  Window requestor{0};
  Atom property{0};
  Atom type{0};
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  size_t sent{0};
  bool done{false};
};

class Owner {
 public:
  bool start() {
    if (started_) return display_ != nullptr;
    started_ = true;
    if (!XInitThreads()) return false;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    clipboard_ = XInternAtom(display_, "CLIPBOARD", False);
    targets_ = XInternAtom(display_, "TARGETS", False);
    timestamp_ = XInternAtom(display_, "TIMESTAMP", False);
    incr_ = XInternAtom(display_, "INCR", False);
    stamp_prop_ = XInternAtom(display_, "ROVEL_CLIP_STAMP", False);
    XFlush(display_);
    thread_ = std::thread([this] { run(); });
    thread_.detach();
    return true;
  }

  bool offer(std::vector<ClipTarget> targets) {
    std::unique_lock lock(mutex_);
    if (!start()) return false;
    pending_ = std::move(targets);
    has_pending_ = true;
    ++asked_;
    std::uint64_t mine = asked_;
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    // The owner answers once it has tried to take the selection.
    done_.wait_for(lock, std::chrono::milliseconds(2000), [&] { return answered_ >= mine; });
    return answered_ >= mine && taken_;
  }

  bool holds() {
    std::lock_guard lock(mutex_);
    return holding_;
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      if (!XPending(display_)) poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
        take_pending();
      }
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        handle(e);
      }
    }
  }

  // A server time for the selection: the stamp of a property change on our own window.
  Time server_time() {
    unsigned char zero = 0;
    XChangeProperty(display_, window_, stamp_prop_, XA_INTEGER, 8, PropModeAppend, &zero, 0);
    XEvent e;
    XWindowEvent(display_, window_, PropertyChangeMask, &e);
    return e.xproperty.time;
  }

  void take_pending() {
    std::vector<ClipTarget> targets;
    {
      std::lock_guard lock(mutex_);
      if (!has_pending_) return;
      targets = std::move(pending_);
      has_pending_ = false;
    }
    std::vector<Form> forms;
    for (ClipTarget& t : targets)
      forms.push_back(
          {t.name, XInternAtom(display_, t.name.c_str(), False), std::move(t.make), {}});
    Time at = server_time();
    XSetSelectionOwner(display_, clipboard_, window_, at);
    bool taken = XGetSelectionOwner(display_, clipboard_) == window_;
    XFlush(display_);
    {
      std::lock_guard lock(mutex_);
      forms_ = std::move(forms);
      owned_at_ = at;
      holding_ = taken;
      taken_ = taken;
      answered_ = asked_;
    }
    done_.notify_all();
  }

  void handle(XEvent& e) {
    switch (e.type) {
      case SelectionRequest:
        answer(e.xselectionrequest);
        break;
      case SelectionClear: {
        std::lock_guard lock(mutex_);
        holding_ = false;
        forms_.clear();
        break;
      }
      case PropertyNotify:
        if (e.xproperty.state == PropertyDelete) next_piece(e.xproperty.window, e.xproperty.atom);
        break;
      default:
        break;
    }
  }

  void answer(const XSelectionRequestEvent& r) {
    XSelectionEvent reply{};
    reply.type = SelectionNotify;
    reply.display = r.display;
    reply.requestor = r.requestor;
    reply.selection = r.selection;
    reply.target = r.target;
    reply.time = r.time;
    // Old clients leave the property empty and mean the target's name.
    Atom property = r.property != None ? r.property : r.target;
    reply.property = None;
    std::unique_lock lock(mutex_);
    bool ours = holding_ && r.selection == clipboard_;
    if (ours && r.target == targets_) {
      std::vector<Atom> list{targets_, timestamp_};
      for (const Form& f : forms_) list.push_back(f.atom);
      XChangeProperty(display_, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(list.data()), static_cast<int>(list.size()));
      reply.property = property;
    } else if (ours && r.target == timestamp_) {
      long stamp = static_cast<long>(owned_at_);
      XChangeProperty(display_, r.requestor, property, XA_INTEGER, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(&stamp), 1);
      reply.property = property;
    } else if (ours) {
      auto it = std::find_if(forms_.begin(), forms_.end(),
                             [&](const Form& f) { return f.atom == r.target; });
      if (it != forms_.end()) {
        if (!it->bytes) {
          auto make = it->make;
          lock.unlock();
          std::vector<uint8_t> made = make ? make() : std::vector<uint8_t>{};
          lock.lock();
          it = std::find_if(forms_.begin(), forms_.end(),
                            [&](const Form& f) { return f.atom == r.target; });
          if (it != forms_.end()) it->bytes = std::move(made);
        }
        if (it != forms_.end() && it->bytes && !it->bytes->empty()) {
          auto bytes = std::make_shared<const std::vector<uint8_t>>(*it->bytes);
          send(r.requestor, property, it->atom, std::move(bytes));
          reply.property = property;
        }
      }
    }
    lock.unlock();
    XSendEvent(display_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void send(Window requestor, Atom property, Atom type,
            std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (bytes->size() <= kClipPieceBytes) {
      XChangeProperty(display_, requestor, property, type, 8, PropModeReplace, bytes->data(),
                      static_cast<int>(bytes->size()));
      return;
    }
    // INCR: announce the size, then each deletion of the property asks for the next piece.
    XSelectInput(display_, requestor, PropertyChangeMask);
    long size = static_cast<long>(bytes->size());
    XChangeProperty(display_, requestor, property, incr_, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    transfers_[{requestor, property}] = Transfer{requestor, property, type, std::move(bytes), 0};
  }

  void next_piece(Window w, Atom property) {
    auto it = transfers_.find({w, property});
    if (it == transfers_.end()) return;
    Transfer& t = it->second;
    size_t n = std::min(kClipPieceBytes, t.bytes->size() - t.sent);
    XChangeProperty(display_, w, property, t.type, 8, PropModeReplace, t.bytes->data() + t.sent,
                    static_cast<int>(n));
    t.sent += n;
    // The empty piece after the last one ends the transfer.
    if (n == 0) {
      XSelectInput(display_, w, NoEventMask);
      transfers_.erase(it);
    }
    XFlush(display_);
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool started_{false};
  Display* display_{nullptr};
  Window window_{0};
  int wake_[2]{-1, -1};
  std::thread thread_;
  Atom clipboard_{0}, targets_{0}, timestamp_{0}, incr_{0}, stamp_prop_{0};
  std::vector<ClipTarget> pending_;
  bool has_pending_{false};
  std::uint64_t asked_{0}, answered_{0};
  bool taken_{false}, holding_{false};
  Time owned_at_{0};
  std::vector<Form> forms_;
  std::map<std::pair<Window, Atom>, Transfer> transfers_;
};

Owner& owner() {
  static Owner* o = new Owner();  // lives with the process; its thread never ends
  return *o;
}

}  // namespace

bool clip_owner_offer(std::vector<ClipTarget> targets) { return owner().offer(std::move(targets)); }
bool clip_owner_holds() { return owner().holds(); }

}  // namespace ulra::os
