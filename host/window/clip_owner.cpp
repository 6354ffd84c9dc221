// The X clipboard owner: one thread, its own display connection and an unmapped window. The
// thread sleeps in poll() on the display and a wake pipe; offers arrive through the pipe.
#include "host/window/clip_owner.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ulra::os {

namespace {

// One format on offer. The owner thread builds these from the caller's targets in take_pending(),
// and answer() looks them up by atom; a form's bytes, once made, serve later requests until the
// forms are replaced or cleared.
struct Form {
  std::string name;
  Atom atom{0};
  std::function<std::vector<uint8_t>()> make;
  std::optional<std::vector<uint8_t>> bytes;  // made on the first request
};

// An answer too large for one property, handed out piece by piece while the requestor
// deletes the property after each.
struct Transfer {
  // Together with property this is the key in transfers_, so one window can receive several
  // formats at once through different properties.
  Window requestor{0};
  Atom property{0};
  Atom type{0};
  // A shared, immutable copy, so a transfer under way keeps its data when a new offer replaces
  // forms_ or the selection is lost.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  size_t sent{0};
  bool done{false};
};

// Public methods run on the callers' threads: they record a request under mutex_, write a byte to
// the pipe and wait on done_. The private methods run on the owner thread, which makes the X calls
// once start() has finished and reports back through the flags and counters.
class Owner {
 public:
  // Called from offer() with mutex_ held, so two first offers cannot both set up. It tries once:
  // after a failure display_ stays null and later calls return false without another attempt.
  bool start() {
    if (started_) return display_ != nullptr;
    started_ = true;
    if (!XInitThreads()) return false;
    display_ = XOpenDisplay(nullptr);
    if (!display_) return false;
    // Non-blocking matters at both ends: the drain loop in run() stops when the pipe is empty, and
    // a caller writing to a full pipe while holding mutex_ does not hang.
    if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
      XCloseDisplay(display_);
      display_ = nullptr;
      return false;
    }
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    // server_time() waits for a PropertyNotify on this window; without this mask it would block
    // forever.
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

  // Blocks for up to two seconds, with mutex_ released during the wait. There is one pending slot,
  // so an offer made before the thread wakes replaces the one waiting there. The result is false
  // if there is no display, no answer in time, or the selection was not obtained.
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

  // Zero means nothing is held. asked_ is raised before an offer is answered, so a held selection
  // has a number of at least 1.
  uint64_t generation() {
    std::lock_guard lock(mutex_);
    return holding_ ? answered_ : 0;
  }

  // Gives up the selection only if it still belongs to the given generation. If a first offer gave
  // 1 and a second gave 2, release(1) returns false and leaves the second in place.
  bool release(uint64_t generation) {
    std::unique_lock lock(mutex_);
    if (!display_ || !holding_ || answered_ != generation || generation == 0) return false;
    release_asked_ = true;
    char b = 1;
    (void)!write(wake_[1], &b, 1);
    done_.wait_for(lock, std::chrono::milliseconds(500), [&] { return !release_asked_; });
    return !holding_;
  }

 private:
  void run() {
    for (;;) {
      pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {wake_[0], POLLIN, 0}};
      // Xlib may already have read events from the socket into its own queue, where poll() cannot
      // see them, so sleeping without this check could leave a request unanswered. When poll() is
      // skipped, revents stays 0 and a waiting pipe byte is picked up on a later round.
      if (!XPending(display_)) poll(fds, 2, -1);
      if (fds[1].revents & POLLIN) {
        char buf[64];
        while (read(wake_[0], buf, sizeof buf) > 0) {
        }
        take_pending();
        give_up_if_asked();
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
    // Appending zero bytes changes nothing in the property, yet the server still sends a
    // PropertyNotify carrying its current time.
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
      // Moved out under the lock, so the X round trips below run without it and holds() or
      // generation() need not wait for the server.
      targets = std::move(pending_);
      has_pending_ = false;
    }
    std::vector<Form> forms;
    for (ClipTarget& t : targets)
      forms.push_back(
          {t.name, XInternAtom(display_, t.name.c_str(), False), std::move(t.make), {}});
    Time at = server_time();
    XSetSelectionOwner(display_, clipboard_, window_, at);
    // XSetSelectionOwner reports no refusal, so ownership is confirmed by asking the server.
    // Requests that arrive before forms_ is updated stay queued, because this same thread handles
    // them later.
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

  void give_up_if_asked() {
    {
      std::lock_guard lock(mutex_);
      if (!release_asked_) return;
    }
    // The server ignores a change stamped earlier than the selection's last one. With owned_at_,
    // this cannot take the clipboard from a client that acquired it at a later time.
    XSetSelectionOwner(display_, clipboard_, None, owned_at_);
    XFlush(display_);
    {
      std::lock_guard lock(mutex_);
      release_asked_ = false;
      holding_ = false;
      forms_.clear();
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
        // A deletion by a requestor is its signal for more data. Deletions that match no transfer
        // are ignored in next_piece().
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
    // None tells the requestor that the conversion was refused. It stays so unless a branch below
    // has written the data.
    reply.property = None;
    std::unique_lock lock(mutex_);
    bool ours = holding_ && r.selection == clipboard_;
    if (ours && r.target == targets_) {
      // Format 32 properties are passed to Xlib as arrays of long, whatever its size; Atom is an
      // unsigned long, so the vector can be handed over as it is.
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
          // make() is the caller's code and may be slow or call holds() itself, so it must not run
          // under mutex_. It still runs on the owner thread, so no other request is answered until
          // it returns; reading the clipboard from inside it would wait on this very thread.
          lock.unlock();
          std::vector<uint8_t> made = make ? make() : std::vector<uint8_t>{};
          lock.lock();
          // The iterator is looked up again because the lock was dropped; the form is not assumed
          // to be still there.
          it = std::find_if(forms_.begin(), forms_.end(),
                            [&](const Form& f) { return f.atom == r.target; });
          if (it != forms_.end()) it->bytes = std::move(made);
        }
        // An empty result is refused like an unknown target. It is still remembered as made, so
        // make() is not called again for it.
        if (it != forms_.end() && it->bytes && !it->bytes->empty()) {
          auto bytes = std::make_shared<const std::vector<uint8_t>>(*it->bytes);
          send(r.requestor, property, it->atom, std::move(bytes));
          reply.property = property;
        }
      }
    }
    lock.unlock();
    // Sent after the property is written: the server handles one connection's requests in order,
    // so the data is in place when the requestor gets this event.
    XSendEvent(display_, r.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display_);
  }

  void send(Window requestor, Atom property, Atom type,
            std::shared_ptr<const std::vector<uint8_t>> bytes) {
    // Called by answer() with mutex_ held. An answer of exactly kClipPieceBytes still goes out
    // whole; one byte more starts a piecewise transfer.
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
    // If a piece were 100 bytes, 250 bytes would go out as 100, 100, 50 and then 0, each after a
    // deletion. The final 0 falls out of this min once sent equals the size.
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
  // Offers are numbered by asked_; answered_ is the number the thread has reached, and while the
  // selection is held it serves as its generation.
  std::uint64_t asked_{0}, answered_{0};
  // taken_ is the outcome of the latest attempt and stays set if the selection is lost afterwards;
  // holding_ follows the current state.
  bool taken_{false}, holding_{false}, release_asked_{false};
  Time owned_at_{0};
  std::vector<Form> forms_;
  // Touched by the owner thread alone, so next_piece() uses it without mutex_.
  std::map<std::pair<Window, Atom>, Transfer> transfers_;
};

Owner& owner() {
  static Owner* o = new Owner();  // lives with the process; its thread never ends
  return *o;
}

}  // namespace

bool clip_owner_offer(std::vector<ClipTarget> targets) { return owner().offer(std::move(targets)); }
bool clip_owner_holds() { return owner().holds(); }
uint64_t clip_owner_generation() { return owner().generation(); }
bool clip_owner_release(uint64_t generation) { return owner().release(generation); }

// ---- reading ----

namespace {

// The next event for our window that the predicate wants, or false after the deadline.
bool wait_event(Display* d, Window w, int type, XEvent& out,
                std::chrono::steady_clock::time_point until) {
  for (;;) {
    while (XPending(d)) {
      // Events that do not match are dropped. For read_on() this discards the PropertyNotify of
      // the owner's first write, which comes before the SelectionNotify, so it is not later
      // mistaken for a piece.
      XNextEvent(d, &out);
      if (out.xany.window == w && out.type == type) return true;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    until - std::chrono::steady_clock::now())
                    .count();
    if (left <= 0) return false;
    pollfd p{ConnectionNumber(d), POLLIN, 0};
    poll(&p, 1, static_cast<int>(std::min<long long>(left, 100)));
  }
}

// Takes the property's bytes and deletes it (which, in an INCR transfer, asks for the next
// piece); piece is the number of bytes it held. Past the cap the bytes are counted, not kept.
bool take_property(Display* d, Window w, Atom property, Atom* type, std::vector<uint8_t>& out,
                   size_t cap, bool* too_large, size_t* piece) {
  long offset = 0;
  *piece = 0;
  for (;;) {
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, offset, 1 << 20, False, AnyPropertyType, &actual,
                           &format, &count, &after, &data) != Success)
      return false;
    *type = actual;
    // Xlib returns format 32 items as longs, so where long has 8 bytes three atoms count as 24
    // bytes here, although they are 12 on the server.
    size_t unit = format == 32 ? sizeof(long) : format == 16 ? sizeof(short) : 1;
    size_t n = count * unit;
    *piece += n;
    // Exactly cap bytes are accepted. Once too_large is set it sticks, and later pieces are still
    // taken and deleted so that the owner can finish its transfer.
    if (*too_large || out.size() + n > cap) {
      *too_large = true;
      out.clear();
    } else if (data) {
      out.insert(out.end(), data, data + n);
    }
    if (data) XFree(data);
    // The offset is in 32-bit units of the server's data, not in bytes of the local copy. A full
    // read of 4194304 items in format 8 advances it by 1048576, the length asked for above.
    offset += static_cast<long>(count * static_cast<unsigned long>(format) / 8 / 4);
    if (after == 0) break;
  }
  XDeleteProperty(d, w, property);
  XFlush(d);
  return true;
}

ClipRead read_on(Display* d, Window w, Atom target, int wait_ms, size_t cap) {
  ClipRead r;
  Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
  Atom property = XInternAtom(d, "ROVEL_CLIP_READ", False);
  Atom incr = XInternAtom(d, "INCR", False);
  // With no owner there is nothing to wait for, so the default result is returned at once.
  if (XGetSelectionOwner(d, clipboard) == None) return r;
  // One deadline covers the whole read, including all the pieces of an INCR transfer.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_ms);
  XConvertSelection(d, clipboard, target, property, w, CurrentTime);
  XFlush(d);
  XEvent e;
  if (!wait_event(d, w, SelectionNotify, e, until) || e.xselection.property == None) return r;
  Atom type = None;
  size_t piece = 0;
  // Kept apart from r.bytes because this may be the INCR announcement, a size rather than content.
  // Taking it also deletes it, which asks the owner for the first piece.
  std::vector<uint8_t> first;
  if (!take_property(d, w, property, &type, first, cap, &r.too_large, &piece)) return r;
  if (type != incr) {
    r.ok = !r.too_large;
    if (r.ok) r.bytes = std::move(first);
    return r;
  }
  // INCR: every new value of the property is a piece; an empty one ends it.
  for (;;) {
    // A timeout midway returns a fresh result, so partial content is not handed to the caller.
    if (!wait_event(d, w, PropertyNotify, e, until)) return ClipRead{};
    // Our own deletions raise PropertyNotify too; reading on those would find no property, count 0
    // bytes and end the transfer early.
    if (e.xproperty.atom != property || e.xproperty.state != PropertyNewValue) continue;
    if (!take_property(d, w, property, &type, r.bytes, cap, &r.too_large, &piece))
      return ClipRead{};
    if (piece == 0) break;
  }
  r.ok = !r.too_large;
  return r;
}

// Each read has its own connection and window, so it shares no event queue with the owner thread.
// If the display cannot be opened, the caller gets an empty value of fn's return type: no names, a
// default ClipRead or 0.
template <typename Fn>
auto with_reader_display(Fn fn) -> decltype(fn(nullptr, Window{})) {
  Display* d = XOpenDisplay(nullptr);
  if (!d) return {};
  Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
  XSelectInput(d, w, PropertyChangeMask);
  auto out = fn(d, w);
  XDestroyWindow(d, w);
  XCloseDisplay(d);
  return out;
}

}  // namespace

std::vector<std::string> clip_read_targets(int wait_ms) {
  return with_reader_display([&](Display* d, Window w) {
    std::vector<std::string> names;
    // The cap counts local bytes, so with 8-byte longs it leaves room for 8192 atoms.
    ClipRead r = read_on(d, w, XInternAtom(d, "TARGETS", False), wait_ms, 64 * 1024);
    if (!r.ok) return names;
    size_t n = r.bytes.size() / sizeof(long);
    for (size_t i = 0; i < n; ++i) {
      long atom;
      // Copied out because a byte buffer gives no typed access to a long; the step is
      // sizeof(long), matching how take_property() stored the items.
      std::memcpy(&atom, r.bytes.data() + i * sizeof(long), sizeof atom);
      if (char* name = XGetAtomName(d, static_cast<Atom>(atom))) {
        names.emplace_back(name);
        XFree(name);
      }
    }
    return names;
  });
}

unsigned long clip_selection_owner() {
  return with_reader_display([](Display* d, Window) -> unsigned long {
    return XGetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False));
  });
}

ClipRead clip_read(const std::string& target, int wait_ms, size_t cap) {
  return with_reader_display([&](Display* d, Window w) {
    return read_on(d, w, XInternAtom(d, target.c_str(), False), wait_ms, cap);
  });
}

bool copy_text_to_clipboard(const std::string& utf8) {
  // The three closures share this one copy of the text, which lives as long as any of them; each
  // call of make returns its own copy of the bytes.
  auto words = std::make_shared<const std::vector<uint8_t>>(utf8.begin(), utf8.end());
  auto make = [words] { return *words; };
  return clip_owner_offer(
      {{"UTF8_STRING", make}, {"text/plain;charset=utf-8", make}, {"TEXT", make}});
}

}  // namespace ulra::os
