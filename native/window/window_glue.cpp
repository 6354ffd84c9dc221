/*
 * Connects the viewer to the recorder process in both directions and answers small window
 * questions. Outgoing commands go as X client messages over a connection opened for each call, to
 * the window named in the environment. Incoming messages only raise counters and store a point,
 * which the getters report later. The remaining functions work out sizes, panel placement and the
 * interface language.
 */
#include "native/window/window_glue.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace rovel::native {
namespace {

std::atomic<int32_t> g_put_aways{0}, g_wakes{0}, g_note_requests{0}, g_tray_requests{0};
std::atomic<int32_t> g_tray_x{0}, g_tray_y{0};
// Stays -1 until a flag is first set.
int32_t g_capture_flag = -1;

struct XcbClose {
  void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

}  // namespace

uint32_t recorder_window_id(const char* text) {
  if (!text) return 0;
  size_t n = std::strlen(text);
  if (n < 1 || n > 31) return 0;
  const char* p = text;
  // A bare "0x" keeps its prefix and then fails at the "x", so it gives 0 like other invalid text.
  if (n > 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  uint64_t id = 0;
  for (; *p; ++p) {
    char c = *p;
    int v = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (v < 0) return 0;
    id = id * 16 + uint64_t(v);
    // Tested after each digit, so the 64-bit value cannot overflow even with 31 digits; leading
    // zeros are accepted.
    if (id > 0xFFFFFFFFu) return 0;
  }
  return uint32_t(id);
}

bool post_to_recorder(int32_t command) {
  uint32_t window = recorder_window_id(std::getenv("ROVEL_RECORDER_HWND"));
  if (window == 0) return false;
  std::unique_ptr<xcb_connection_t, XcbClose> c(xcb_connect(nullptr, nullptr));
  // xcb_connect returns an object even when it fails, and that too must be disconnected, which the
  // unique_ptr does on every return.
  if (xcb_connection_has_error(c.get())) return false;
  // Every request is checked: a stale id must answer false, never reach a default error
  // handler that ends the process.
  xcb_generic_error_t* error = nullptr;
  auto* attributes =
      xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), &error);
  std::free(attributes);
  if (!attributes || error) {
    std::free(error);
    return false;
  }
  auto* atom = xcb_intern_atom_reply(
      c.get(),
      xcb_intern_atom(c.get(), 0, uint16_t(std::strlen(kWindowMessageAtom)), kWindowMessageAtom),
      nullptr);
  if (!atom) return false;
  xcb_client_message_event_t ev{};
  ev.response_type = XCB_CLIENT_MESSAGE;
  ev.format = 32;
  ev.window = window;
  ev.type = atom->atom;
  ev.data.data32[0] = uint32_t(kRecorderCommandMessage);
  ev.data.data32[1] = uint32_t(command);
  std::free(atom);
  // With an empty event mask the X server delivers the event to the client that created the
  // window.
  xcb_void_cookie_t sent = xcb_send_event_checked(c.get(), 0, window, XCB_EVENT_MASK_NO_EVENT,
                                                  reinterpret_cast<const char*>(&ev));
  // Waits for the server's answer, so the send has been processed before the connection closes on
  // return.
  error = xcb_request_check(c.get(), sent);
  if (error) {
    std::free(error);
    return false;
  }
  return true;
}

bool launch_recorder() {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0 || n >= 4000) return false;
  // readlink adds no terminator; the length limit above leaves room for it.
  self[n] = 0;
  std::string path(self);
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  path.replace(slash + 1, std::string::npos, "Glintrove");
  char arg0[] = "Glintrove";
  char arg1[] = "--background";
  char* argv[] = {arg0, arg1, nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, environ) != 0) return false;
  // The recorder lives on after the viewer; its exit status is not ours to collect later.
  waitpid(pid, nullptr, WNOHANG);
  return true;
}

void note_window_message(long message, long a, long b) {
  if (message == kNoteRequestMessage) {
    g_note_requests.fetch_add(1);
  } else if (message == kTrayRequestMessage) {
    // Only the latest point is kept: two requests before a read raise the count by two but leave
    // the second point.
    g_tray_x.store(int32_t(a));
    g_tray_y.store(int32_t(b));
    g_tray_requests.fetch_add(1);
  }
}

int32_t note_request_count() { return g_note_requests.load(std::memory_order_relaxed); }
int32_t tray_request_count() { return g_tray_requests.load(std::memory_order_relaxed); }
int32_t tray_request_x() { return g_tray_x.load(std::memory_order_relaxed); }
int32_t tray_request_y() { return g_tray_y.load(std::memory_order_relaxed); }
void count_put_away() { g_put_aways.fetch_add(1); }
void count_wake() { g_wakes.fetch_add(1); }

int32_t resident_counters() {
  uint32_t put_aways = uint32_t(g_put_aways.load(std::memory_order_relaxed));
  uint32_t wakes = uint32_t(g_wakes.load(std::memory_order_relaxed));
  // Put-aways take 15 bits so the sign bit stays clear, and wakes take the low 16. 3 put-aways and
  // 5 wakes give 196613; the fields wrap at 32768 and 65536.
  return int32_t(((put_aways << 16) & 0x7FFFFFFFu) | (wakes & 0xFFFFu));
}

int32_t logical_to_pixels(double size, double scale) {
  // A zero, negative or non-finite scale counts as 1. Size 101 at scale 1.5 is 151.5, rounded to
  // 152.
  double px = std::round(size * (scale > 0 && std::isfinite(scale) ? scale : 1.0));
  // Clamped first, since converting a double outside the int32_t range is undefined.
  return int32_t(std::clamp(px, -1e9, 1e9));
}

PanelPlace place_panel(int32_t cx, int32_t cy, int32_t x, int32_t y, const WorkArea& area) {
  // In 64 bits: the point comes from the recorder's message and may be any 32-bit value.
  int64_t left = int64_t{x} - cx < area.left ? x : int64_t{x} - cx;
  // Each axis flips by itself: with a 300 wide panel and an area starting at 0, x = 1900 gives
  // left 1600, while x = 100 would give -200, so the panel starts at 100 instead.
  int64_t top = int64_t{y} - cy < area.top ? y : int64_t{y} - cy;
  // The left edge is applied last, so a panel wider than the area keeps its left side visible.
  left = std::max<int64_t>(area.left, std::min<int64_t>(left, int64_t{area.right} - cx));
  top = std::max<int64_t>(area.top, std::min<int64_t>(top, int64_t{area.bottom} - cy));
  return {int32_t(left), int32_t(top), cx, cy};
}

void set_capture_exclusion(int32_t flag) { g_capture_flag = flag; }
int32_t last_capture_flag() { return g_capture_flag; }

bool ui_language_is_chinese() {
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset; the first non-empty one decides alone, so LANGUAGE "en"
    // wins over LANG "zh_CN".
    if (v && *v) return std::strncmp(v, "zh", 2) == 0;
  }
  return false;
}

}  // namespace rovel::native
