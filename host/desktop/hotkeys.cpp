#include "host/desktop/hotkeys.h"

#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cctype>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/json/host_json.h"

namespace ulra::os {

namespace {

bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

int parse_accelerator(std::string_view w, bool command_key) {
  if (same_word(w, "CmdOrCtrl") || same_word(w, "CommandOrControl")) return command_key ? 1 : 2;
  if (same_word(w, "Cmd") || same_word(w, "Command")) return 1;
  if (same_word(w, "Ctrl") || same_word(w, "Control")) return 2;
  if (same_word(w, "Alt") || same_word(w, "Option")) return 4;
  if (same_word(w, "Shift")) return 8;
  if (same_word(w, "Super") || same_word(w, "Meta") || same_word(w, "Win")) return 16;
  return 0;
}

int parse_key_name(std::string_view t) {
  if (t.size() == 1) {
    unsigned char c = static_cast<unsigned char>(t[0]);
    if (std::isalpha(c)) return std::toupper(c);
    if (std::isdigit(c)) return c;
  }
  if ((t.size() == 2 || t.size() == 3) && (t[0] == 'F' || t[0] == 'f')) {
    int n = 0;
    for (size_t i = 1; i < t.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(t[i]))) return 0;
      n = n * 10 + (t[i] - '0');
    }
    return n >= 1 && n <= 12 ? 0x70 + n - 1 : 0;
  }
  struct Named {
    const char* name;
    int key;
  };
  static const Named names[] = {{"Space", 0x20},  {"Enter", 0x0D}, {"Return", 0x0D}, {"Tab", 0x09},
                                {"Escape", 0x1B}, {"Esc", 0x1B},   {"Up", 0x26},     {"Down", 0x28},
                                {"Left", 0x25},   {"Right", 0x27}};
  for (const Named& n : names)
    if (same_word(t, n.name)) return n.key;
  return 0;
}

std::optional<Accelerator> parse_hotkey(std::string_view text) {
  Accelerator a;
  size_t start = 0;
  for (;;) {
    size_t plus = text.find('+', start);
    std::string_view part = trimmed(
        text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
    if (part.empty()) return std::nullopt;
    int bits = parse_accelerator(part, false);
    if (plus != std::string_view::npos) {
      if (bits == 0) return std::nullopt;
      a.modifiers |= bits;
      start = plus + 1;
      continue;
    }
    if (bits != 0) return std::nullopt;
    a.key = parse_key_name(part);
    if (a.key == 0 || a.modifiers == 0) return std::nullopt;
    return a;
  }
}

std::string hotkey_event_text(std::u16string_view id) {
  char buf[600];
  size_t pos = 0;
  static const char head[] = "{\"id\":\"";
  for (const char* p = head; *p; ++p) buf[pos++] = *p;
  pos = to_narrow_escaped(buf, pos, sizeof buf - 3, id.substr(0, std::min<size_t>(id.size(), 256)));
  buf[pos++] = '"';
  buf[pos++] = '}';
  return std::string(buf, pos);
}

bool HotkeyTable::add(const std::string& id, std::string_view accelerator) {
  if (id.empty() || accelerator.empty()) return false;
  std::optional<Accelerator> a = parse_hotkey(accelerator);
  if (!a) return false;
  Slot* chosen = nullptr;
  for (Slot& s : slots_) {
    if (s.used && s.id == id) {
      grabber_.ungrab(s.system_id);
      s = Slot{};
      chosen = &s;
      break;
    }
  }
  for (Slot& s : slots_) {
    if (chosen) break;
    if (!s.used) chosen = &s;
  }
  if (!chosen) return false;
  int system_id = next_;
  next_ = next_ + 1 >= 0xBFFF ? 0x4D00 : next_ + 1;
  if (!grabber_.grab(system_id, *a)) return false;
  chosen->used = true;
  chosen->system_id = system_id;
  chosen->id = id;
  return true;
}

void HotkeyTable::remove(const std::string& id) {
  if (id.empty()) return;
  for (Slot& s : slots_) {
    if (!s.used || s.id != id) continue;
    grabber_.ungrab(s.system_id);
    s = Slot{};
    return;
  }
}

void HotkeyTable::clear() {
  for (Slot& s : slots_) {
    if (s.used) grabber_.ungrab(s.system_id);
    s = Slot{};
  }
}

std::optional<std::string> HotkeyTable::id_of(int system_id) const {
  for (const Slot& s : slots_)
    if (s.used && s.system_id == system_id) return s.id;
  return std::nullopt;
}

int HotkeyTable::slot_of(const std::string& id) const {
  for (int i = 0; i < kSlots; ++i)
    if (slots_[i].used && slots_[i].id == id) return i;
  return -1;
}

// ---- the X grabs ----

namespace {

uint32_t keysym_of(int key) {
  if (key >= 'A' && key <= 'Z') return static_cast<uint32_t>(key - 'A' + 'a');
  if (key >= '0' && key <= '9') return static_cast<uint32_t>(key);
  if (key >= 0x70 && key <= 0x7B) return 0xFFBEu + static_cast<uint32_t>(key - 0x70);
  switch (key) {
    case 0x20:
      return 0x20;
    case 0x0D:
      return 0xFF0D;
    case 0x09:
      return 0xFF09;
    case 0x1B:
      return 0xFF1B;
    case 0x25:
      return 0xFF51;
    case 0x26:
      return 0xFF52;
    case 0x27:
      return 0xFF53;
    case 0x28:
      return 0xFF54;
    default:
      return 0;
  }
}

uint16_t x_modifiers(int bits) {
  uint16_t m = 0;
  if (bits & 2) m |= XCB_MOD_MASK_CONTROL;
  if (bits & 4) m |= XCB_MOD_MASK_1;
  if (bits & 8) m |= XCB_MOD_MASK_SHIFT;
  if (bits & (1 | 16)) m |= XCB_MOD_MASK_4;
  return m;
}

// Caps Lock and Num Lock must not stop a hot key: each grab is made with them too.
constexpr uint16_t kLockVariants[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2,
                                      XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

class XGrabber : public HotkeyGrabber {
 public:
  explicit XGrabber(std::function<void(int)> pressed) : pressed_(std::move(pressed)) {}

  bool open() {
    conn_ = xcb_connect(nullptr, nullptr);
    if (!conn_ || xcb_connection_has_error(conn_)) return false;
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    if (::pipe(wake_) != 0) return false;
    std::thread([this] { serve(); }).detach();
    return true;
  }

  bool grab(int system_id, Accelerator a) override {
    return call([this, system_id, a] { return do_grab(system_id, a); });
  }
  void ungrab(int system_id) override {
    call([this, system_id] {
      do_ungrab(system_id);
      return true;
    });
  }

 private:
  struct Grab {
    std::vector<xcb_keycode_t> codes;
    uint16_t mods = 0;
  };

  bool call(std::function<bool()> fn) {
    std::unique_lock<std::mutex> g(lock_);
    uint64_t mine = ++asked_;
    work_.push_back({mine, std::move(fn)});
    char one = 1;
    (void)!::write(wake_[1], &one, 1);
    bool answered = done_.wait_for(g, std::chrono::seconds(2), [&] { return answered_ >= mine; });
    return answered && answers_[mine];
  }

  std::vector<xcb_keycode_t> codes_of(uint32_t sym) {
    std::vector<xcb_keycode_t> out;
    const xcb_setup_t* setup = xcb_get_setup(conn_);
    xcb_keycode_t lo = setup->min_keycode, hi = setup->max_keycode;
    auto cookie = xcb_get_keyboard_mapping(conn_, lo, static_cast<uint8_t>(hi - lo + 1));
    xcb_get_keyboard_mapping_reply_t* r = xcb_get_keyboard_mapping_reply(conn_, cookie, nullptr);
    if (!r) return out;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    int per = r->keysyms_per_keycode;
    for (int code = lo; code <= hi; ++code)
      for (int k = 0; k < per && k < 2; ++k)
        if (syms[(code - lo) * per + k] == sym) {
          out.push_back(static_cast<xcb_keycode_t>(code));
          break;
        }
    free(r);
    return out;
  }

  bool do_grab(int system_id, Accelerator a) {
    uint32_t sym = keysym_of(a.key);
    Grab g{codes_of(sym), x_modifiers(a.modifiers)};
    if (sym == 0 || g.codes.empty()) return false;
    std::vector<xcb_void_cookie_t> cookies;
    for (xcb_keycode_t code : g.codes)
      for (uint16_t lock : kLockVariants)
        cookies.push_back(xcb_grab_key_checked(conn_, 1, root_, g.mods | lock, code,
                                               XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool ok = true;
    for (xcb_void_cookie_t c : cookies) {
      // Another program holding the combination answers with an access error.
      if (xcb_generic_error_t* e = xcb_request_check(conn_, c)) {
        ok = false;
        free(e);
      }
    }
    if (!ok) {
      release(g);
      return false;
    }
    grabs_[system_id] = g;
    return true;
  }

  void release(const Grab& g) {
    for (xcb_keycode_t code : g.codes)
      for (uint16_t lock : kLockVariants) xcb_ungrab_key(conn_, code, root_, g.mods | lock);
    xcb_flush(conn_);
  }

  void do_ungrab(int system_id) {
    auto it = grabs_.find(system_id);
    if (it == grabs_.end()) return;
    release(it->second);
    grabs_.erase(it);
  }

  void pressed(const xcb_key_press_event_t* e) {
    uint16_t mods = e->state & ~(XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    for (const auto& [id, g] : grabs_) {
      if (g.mods != mods) continue;
      for (xcb_keycode_t code : g.codes)
        if (code == e->detail) {
          pressed_(id);
          return;
        }
    }
  }

  void serve() {
    int fd = xcb_get_file_descriptor(conn_);
    for (;;) {
      for (;;) {
        std::pair<uint64_t, std::function<bool()>> job;
        {
          std::lock_guard<std::mutex> g(lock_);
          if (work_.empty()) break;
          job = std::move(work_.front());
          work_.pop_front();
        }
        bool answer = job.second();
        {
          std::lock_guard<std::mutex> g(lock_);
          answers_[job.first] = answer;
          answered_ = job.first;
          if (answers_.size() > 64) answers_.erase(answers_.begin());
        }
        done_.notify_all();
      }
      while (xcb_generic_event_t* e = xcb_poll_for_event(conn_)) {
        if ((e->response_type & 0x7f) == XCB_KEY_PRESS)
          pressed(reinterpret_cast<xcb_key_press_event_t*>(e));
        free(e);
      }
      if (xcb_connection_has_error(conn_)) return;
      pollfd p[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
      ::poll(p, 2, -1);
      if (p[1].revents & POLLIN) {
        char buf[32];
        (void)!::read(wake_[0], buf, sizeof buf);
      }
    }
  }

  std::function<void(int)> pressed_;
  xcb_connection_t* conn_ = nullptr;
  xcb_window_t root_ = 0;
  int wake_[2]{-1, -1};
  std::mutex lock_;
  std::condition_variable done_;
  std::deque<std::pair<uint64_t, std::function<bool()>>> work_;
  uint64_t asked_ = 0, answered_ = 0;
  std::map<uint64_t, bool> answers_;
  std::map<int, Grab> grabs_;  // the grabber's thread only
};

}  // namespace

HotkeyGrabber* x_hotkey_grabber(std::function<void(int)> pressed) {
  static XGrabber* g = [&]() -> XGrabber* {
    auto* x = new XGrabber(std::move(pressed));  // serves until the process ends
    if (x->open()) return x;
    delete x;
    return nullptr;
  }();
  return g;
}

}  // namespace ulra::os
