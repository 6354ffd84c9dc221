// Host windows: the main window, further windows from a window spec, their placement, fullscreen,
// hidden-until-presented, titles and processes of their own.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/json/host_json.h"
#include "host/window/config.h"
#include "host/window/screen_grab.h"
#include "host/window/shell.h"
#include "hostapi/host_text.h"

extern char** environ;

namespace ulra::os {

namespace {

// Gives the file that keeps the main window's placement, or an empty string when there is no app
// id or no usable base folder. A relative XDG_STATE_HOME is passed over in favour of HOME.
std::string placement_path() {
  std::string id = app_id();
  if (id.empty()) return {};
  std::string base;
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  if (state && state[0] == '/')
    base = state;
  else if (home && home[0] == '/' && std::string_view(home) != "/")
    base = std::string(home) + "/.local/state";
  else
    return {};
  return base + "/" + id + "/window.json";
}

// Makes each folder that ends before a slash, so the file name itself is not created:
// "/a/b/window.json" makes "/a" and "/a/b". The scan starts at 1 to skip the root's slash, and
// folders that exist already are fine.
bool make_parent_dirs(const std::string& path) {
  for (size_t i = 1; i < path.size(); ++i) {
    if (path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

// One shared pixel with one display is enough.
bool on_some_display(int x, int y, int w, int h) {
  int n = SDL_GetNumVideoDisplays();
  SDL_Rect r{x, y, w, h};
  for (int i = 0; i < n; ++i) {
    SDL_Rect d;
    SDL_Rect both;
    if (SDL_GetDisplayBounds(i, &d) == 0 && SDL_IntersectRect(&r, &d, &both)) return true;
  }
  return false;
}

}  // namespace

// Gives 1.0 when there is no window or a size is zero, so callers can divide by it. A window 1000
// units wide with 2000 pixels gives 2.
double Shell::pixels_per_point(int i) const {
  const HostWindow& w = slots_[i];
  if (!w.window) return 1.0;
  int pw = 0, ph = 0, ww = 0, wh = 0;
  SDL_GetWindowSizeInPixels(w.window, &pw, &ph);
  SDL_GetWindowSize(w.window, &ww, &wh);
  return (ww > 0 && pw > 0) ? static_cast<double>(pw) / ww : 1.0;
}

// A scale from the environment wins over the one measured from the window.
double Shell::window_scale(int i) const {
  double s = scale_override_from_env();
  return s > 0 ? s : pixels_per_point(i);
}

// Keeps the values twice: the main_ fields feed create_main_window and serve open_window as
// defaults, while slot 0 takes them at once. A window that already exists is not resized here.
void Shell::set_window_frame(double min_w, double min_h, double w, double h, bool drawn) {
  main_w_ = w;
  main_h_ = h;
  main_min_w_ = min_w;
  main_min_h_ = min_h;
  main_drawn_ = drawn;
  slots_[0].min_w = min_w;
  slots_[0].min_h = min_h;
  slots_[0].drawn_title_bar = drawn;
}

// Governs both reading and writing the placement. Any of these variables turns both off by being
// set, even to an empty value, so such a run neither starts from the saved placement nor
// overwrites it.
bool Shell::placement_allowed() const {
  if (app_id().empty() || is_window_process()) return false;
  for (const char* name : {"ULRA_SCRIPT", "ULRA_SHOT_DIR", "ULRA_WIN", "ULRA_DRIVE",
                           "ULRA_DRIVE_B64", "ULRA_BENCH", "ULRA_RECORD"})
    if (std::getenv(name)) return false;
  return true;
}

// Makes the hidden window in slot 0, lets the renderer attach, and only then settles the size,
// since the real scale can be measured only on an existing window. The saved placement is applied
// last, over the default size.
void Shell::create_main_window(const std::string& name) {
  double w = main_w_ > 0 ? main_w_ : 900.0;
  double h = main_h_ > 0 ? main_h_ : 720.0;
  if (const char* win = std::getenv("ULRA_WIN")) {
    double a = 0, b = 0;
    // "1200x800" replaces both sizes and "1200" only the width; a value that is not above zero
    // leaves the default.
    int got = std::sscanf(win, "%lfx%lf", &a, &b);
    if (got >= 1 && a > 0) w = a;
    if (got >= 2 && b > 0) h = b;
  }
  HostWindow& m = slots_[0];
  m.drawn_title_bar = main_drawn_;
  m.min_w = main_min_w_;
  m.min_h = main_min_h_;
  double scale = scale_override_from_env();
  if (scale <= 0) scale = 1.0;
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (m.drawn_title_bar) flags |= SDL_WINDOW_BORDERLESS;
  // creating_ names the slot just while SDL_CreateWindow runs. The slot's own window pointer is
  // not set until that call returns, so nothing run inside it could find the slot by window.
  creating_ = 0;
  m.window = SDL_CreateWindow(name.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                              round_px(w * scale), round_px(h * scale), flags);
  creating_ = -1;
  if (!m.window) return;
  m.sdl_id = SDL_GetWindowID(m.window);
  // The process cannot draw without its renderer: the run loop ends with code 1.
  if (renderer_.window_made && !renderer_.window_made(0, m.window)) {
    std::fflush(stdout);
    std::exit(1);
  }
  m.scale = window_scale(0);
  double ppp = pixels_per_point(0);
  // Logical size times scale gives pixels, and dividing by pixels per point gives SDL's units: 900
  // at scale 2 with 2 pixels per point stays 900 units, while a forced scale of 1.5 with 1 pixel
  // per point gives 1350.
  SDL_SetWindowSize(m.window, round_px(w * m.scale / ppp), round_px(h * m.scale / ppp));
  if (m.min_w > 0 || m.min_h > 0)
    SDL_SetWindowMinimumSize(m.window, round_px(m.min_w * m.scale / ppp),
                             round_px(m.min_h * m.scale / ppp));
  m.logical_w = w;
  m.logical_h = h;
  m.cloak = 1;
  m.background = background_;
  m.serial = 0;
  apply_title_bar(0);
  restore_window_placement();
  // Read after the restore, so the normal placement that save_window_placement writes starts from
  // the restored one.
  SDL_GetWindowPosition(m.window, &m.normal_x, &m.normal_y);
  SDL_GetWindowSizeInPixels(m.window, &m.normal_w, &m.normal_h);
}

// Applies the saved placement only if the whole file makes sense; a missing file, broken JSON, an
// absent number or an absurd size leaves the window as create_main_window made it.
void Shell::restore_window_placement() {
  if (!placement_allowed()) return;
  std::string path = placement_path();
  FILE* f = path.empty() ? nullptr : std::fopen(path.c_str(), "rb");
  if (!f) return;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  JsonValue v;
  if (!json_parse_text(std::string_view(buf, n), v) || v.kind != 'o') return;
  auto num = [&](const char* key) { return v.number_member(key); };
  auto x = num("x"), y = num("y"), w = num("w"), h = num("h");
  // The limits also keep the casts to int below in range, as converting a double too large for int
  // is undefined.
  if (!x || !y || !w || !h || *w < 100 || *h < 100 || *w > 100000 || *h > 100000 ||
      std::fabs(*x) > 100000 || std::fabs(*y) > 100000)
    return;
  int ix = static_cast<int>(*x), iy = static_cast<int>(*y), iw = static_cast<int>(*w),
      ih = static_cast<int>(*h);
  // The display the window was on may be gone; without this check it would open out of sight.
  if (!on_some_display(ix, iy, iw, ih)) return;
  HostWindow& m = slots_[0];
  double ppp = pixels_per_point(0);
  SDL_SetWindowPosition(m.window, ix, iy);
  // Sizes were saved in pixels and SDL wants window units, so 1600 pixels at 2 pixels per point
  // becomes 800. The position was read from SDL in its own units and goes back unchanged.
  SDL_SetWindowSize(m.window, round_px(iw / ppp), round_px(ih / ppp));
  // Only noted here, because the window is still hidden.
  m.show_maximized = v.bool_member("maximized").value_or(false);
}

// Writes the normal_ geometry and not the current one, so a window closed while maximised still
// has a size to return to, with the maximised state stored beside it.
void Shell::save_window_placement() {
  HostWindow& m = slots_[0];
  if (!m.window || !placement_allowed()) return;
  std::string path = placement_path();
  if (path.empty() || !make_parent_dirs(path)) return;
  bool maximized = SDL_GetWindowFlags(m.window) & SDL_WINDOW_MAXIMIZED;
  char text[160];
  // Four ints of at most 11 characters and the fixed text come to 84 characters at most, so the
  // text is never cut and n is its true length.
  int n =
      std::snprintf(text, sizeof text, "{\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"maximized\":%s}\n",
                    m.normal_x, m.normal_y, m.normal_w, m.normal_h, maximized ? "true" : "false");
  // The text goes to a temporary file, is flushed to disk and then renamed over the old one, so a
  // reader finds either the old placement or the complete new one. On failure the temporary file
  // is removed and the old placement stays.
  std::string temp = path + ".tmp";
  int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  bool ok = write(fd, text, static_cast<size_t>(n)) == n;
  ok = fsync(fd) == 0 && ok;
  close(fd);
  if (!ok || rename(temp.c_str(), path.c_str()) != 0) unlink(temp.c_str());
}

bool Shell::can_open_windows() const { return !is_window_process(); }

// Opens a further window from a JSON spec and returns its slot, or 0 when there is no main window,
// no free slot, or the window or its renderer cannot be made. The window stays hidden here.
int32_t Shell::open_window(const String& spec) {
  HostWindow& m = slots_[0];
  if (!m.window) return 0;
  int s = -1;
  // A slot whose closing is still unreported is skipped although it is empty; otherwise the
  // pending report from host_window_closed would seem to concern the new window.
  for (int i = 1; i < kSlots; ++i)
    if (!slots_[i].window && !close_unreported_[i]) {
      s = i;
      break;
    }
  if (s < 0) return 0;
  JsonValue v;
  if (!spec.empty() && spec[0] == u'{') {
    // A spec that does not parse to an object is replaced by an empty value, so the window opens
    // with defaults instead of half-read members.
    if (!json_parse_text(host_text::to_utf8(spec), v) || v.kind != 'o') v = JsonValue{};
  }
  HostWindow& w = slots_[s];
  w = HostWindow{};
  w.role = v.string_member("role").value_or("");
  // Cut before any comparison, so roles that agree in their first 63 bytes share one placement.
  if (w.role.size() > 63) w.role.resize(63);
  std::optional<double> min_w = v.number_member("minW"), min_h = v.number_member("minH");
  w.min_w = (min_w && *min_w > 0) ? *min_w : main_min_w_;
  w.min_h = (min_h && *min_h > 0) ? *min_h : main_min_h_;
  w.drawn_title_bar = v.bool_member("inset").value_or(main_drawn_);
  w.serial = ++serial_counter_;
  std::string title = v.string_member("title").value_or("");
  if (title.empty()) title = SDL_GetWindowTitle(m.window);
  // The new window has no scale yet, so the main window's scale and pixels per point stand in for
  // it until it is made.
  double e = m.scale > 0 ? m.scale : 1.0;
  double ppp = pixels_per_point(0);
  int main_px_w = 0, main_px_h = 0;
  SDL_GetWindowSizeInPixels(m.window, &main_px_w, &main_px_h);
  std::optional<double> sw = v.number_member("w"), sh = v.number_member("h");
  int px_w = (sw && *sw > 0) ? round_px(*sw * e) : main_px_w;
  int px_h = (sh && *sh > 0) ? round_px(*sh * e) : main_px_h;
  int mx = 0, my = 0;
  SDL_GetWindowPosition(m.window, &mx, &my);
  // Without a better place the window is offset from the main one by its slot number: at scale 1,
  // slot 1 lies 32 further right and down, slot 2 lies 64.
  int x = mx + round_px(32 * s * e), y = my + round_px(32 * s * e);
  bool placed = false;
  // A role looks for its place in two steps. The newest open window of the same role comes first,
  // and the new one is set 28 logical units off it; failing that, the geometry remembered from the
  // last closed one is used, which also replaces the requested size.
  if (!w.role.empty()) {
    int best = -1;
    for (int i = 1; i < kSlots; ++i)
      if (i != s && slots_[i].window && slots_[i].role == w.role &&
          (best < 0 || slots_[i].serial > slots_[best].serial))
        best = i;
    if (best >= 0) {
      int bx = 0, by = 0;
      SDL_GetWindowPosition(slots_[best].window, &bx, &by);
      int step = round_px(28 * slots_[best].scale);
      x = bx + step;
      y = by + step;
      placed = true;
    }
    for (int i = 0; i < kSlots && !placed; ++i) {
      const RememberedGeometry& g = remembered_[i];
      if (g.stamp != 0 && g.role == w.role) {
        x = g.x;
        y = g.y;
        px_w = g.w;
        px_h = g.h;
        placed = true;
      }
    }
  }
  uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (w.drawn_title_bar) flags |= SDL_WINDOW_BORDERLESS;
  creating_ = s;
  // Pixel sizes are turned into SDL's units and held to at least 1.
  w.window = SDL_CreateWindow(title.c_str(), x, y, std::max(1, round_px(px_w / ppp)),
                              std::max(1, round_px(px_h / ppp)), flags);
  creating_ = -1;
  if (!w.window) {
    w = HostWindow{};
    return 0;
  }
  w.sdl_id = SDL_GetWindowID(w.window);
  // Unlike the main window, a further window without a renderer does not end the process: it is
  // destroyed and its slot emptied for the next call.
  if (renderer_.window_made && !renderer_.window_made(s, w.window)) {
    SDL_DestroyWindow(w.window);
    w = HostWindow{};
    return 0;
  }
  w.scale = window_scale(s);
  if (w.min_w > 0 || w.min_h > 0)
    SDL_SetWindowMinimumSize(w.window, round_px(w.min_w * w.scale / ppp),
                             round_px(w.min_h * w.scale / ppp));
  w.normal_x = x;
  w.normal_y = y;
  w.normal_w = px_w;
  w.normal_h = px_h;
  apply_title_bar(s);
  // set_dark_title_bar reaches only windows open at that time, so a later one picks up the choice
  // here. A negative value means there is none to apply.
  if (dark_wish_ >= 0) set_x11_property(s, "_GTK_THEME_VARIANT", dark_wish_ ? "dark" : "light");
  w.cloak = 1;
  w.dirty = true;
  w.background = background_;
  // Called last, when the slot is fully filled in.
  if (window_made_watch_) window_made_watch_(s);
  return s;
}

// The main window goes through bring_back. A further window is restored first if minimised, then
// raised; an empty slot or a number out of range gives false.
bool Shell::focus_window(int32_t window) {
  if (window == 0) {
    if (!slots_[0].window) return false;
    bring_back();
    return true;
  }
  if (window < 1 || window >= kSlots || !slots_[window].window) return false;
  SDL_Window* w = slots_[window].window;
  if (SDL_GetWindowFlags(w) & SDL_WINDOW_MINIMIZED) SDL_RestoreWindow(w);
  SDL_RaiseWindow(w);
  return true;
}

// Slot 0 is refused, so the main window cannot be closed this way. The window still exists when
// this returns.
void Shell::close_window(int32_t window) {
  if (window < 1 || window >= kSlots || !slots_[window].window) return;
  // Closed from the loop, as a close request from the window system would be.
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = slots_[window].sdl_id;
  SDL_PushEvent(&e);
}

// Takes down a further window in a fixed order: the loop is told while the slot is still whole,
// the geometry is read while the window exists, the renderer lets go before SDL destroys the
// window, and the slot is emptied before its closing is reported.
void Shell::host_window_closed(int s) {
  if (s < 1 || s >= kSlots || !slots_[s].window) return;
  if (loop_.window_closing) with_slot(*this, s, [&] { loop_.window_closing(s); });
  // Falls back to the main window, so that current() does not name a slot about to be emptied.
  if (current_ == s) current_ = 0;
  HostWindow& w = slots_[s];
  if (lock_slot_ == s) set_pointer_lock(false);
  if (!w.role.empty()) {
    int x = w.normal_x, y = w.normal_y, pw = w.normal_w, ph = w.normal_h;
    uint32_t flags = SDL_GetWindowFlags(w.window);
    // A full-screen, maximised or minimised window has no useful geometry of its own now, so the
    // last normal one is kept instead.
    if (!w.fullscreen && !(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED))) {
      SDL_GetWindowPosition(w.window, &x, &y);
      SDL_GetWindowSizeInPixels(w.window, &pw, &ph);
    }
    RememberedGeometry* entry = nullptr;
    for (RememberedGeometry& g : remembered_)
      if (g.stamp != 0 && g.role == w.role) entry = &g;
    // Without an entry for this role the lowest stamp is overwritten. Unused entries have stamp 0
    // and so go before the oldest used one.
    if (!entry) {
      entry = &remembered_[0];
      for (RememberedGeometry& g : remembered_)
        if (g.stamp < entry->stamp) entry = &g;
    }
    // Stamps run 3, 5, 7 and so on: they grow with each closing and cannot be 0, the mark of an
    // unused entry.
    static uint64_t stamps = 0;
    *entry = RememberedGeometry{w.role, x, y, pw, ph, (++stamps << 1) | 1};
  }
  if (renderer_.window_closing) renderer_.window_closing(s);
  SDL_DestroyWindow(w.window);
  w = HostWindow{};
  bool any = false;
  for (int i = 1; i < kSlots; ++i) any = any || slots_[i].window;
  // With the main window hidden for the sake of the others and the last of them gone, nothing
  // would be left on screen, so the process ends.
  if (hidden_for_others_ && !any && slots_[0].window &&
      !(SDL_GetWindowFlags(slots_[0].window) & SDL_WINDOW_SHOWN)) {
    end_process(0);
  }
  report_window_state();
  // Set before the completion is posted, so open_window cannot hand out the slot while the report
  // is on its way.
  close_unreported_[s] = true;
  post_completion(17, s);
}

// A negative number means the current window. The main window's title is also kept in main_title_.
bool Shell::set_window_title(int32_t window, const String& title) {
  int s = window < 0 ? current_ : window;
  if (s >= kSlots || !slots_[s].window) return false;
  SDL_SetWindowTitle(slots_[s].window, host_text::to_utf8(title).c_str());
  if (s == 0) main_title_ = host_text::to_utf8(title);
  return true;
}

// Zero, negative, infinite and NaN values are ignored and the old zoom stays.
void Shell::set_scale_override(double scale) {
  if (scale > 0 && std::isfinite(scale)) current().zoom = scale;
}

bool Shell::draws_title_bar() { return current().drawn_title_bar && !current().fullscreen; }

bool Shell::is_fullscreen() { return current().window && current().fullscreen; }

bool Shell::is_maximized() { return window_maximised(current().window); }

// Whether a window manager runs that takes a full-screen request; without one the request is
// a message nobody reads and the window keeps its size.
static bool manager_takes_fullscreen(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  // Outside X11 there is nothing to ask, so the answer is yes and SDL's own full-screen call is
  // used.
  if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return true;
  Display* d = info.info.x11.display;
  ::Window root = DefaultRootWindow(d);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  ::Window check = 0;
  // A window manager that follows the desktop conventions puts the id of its check window here. If
  // it is absent, no such manager runs and the list of supported states is not consulted.
  if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTING_WM_CHECK", False), 0, 1, False,
                         XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
      data && count == 1 && format == 32)
    check = *reinterpret_cast<::Window*>(data);
  if (data) XFree(data);
  if (check == 0) return false;
  // Cleared after the free, so that a failing second read cannot lead to freeing the first buffer
  // again.
  data = nullptr;
  bool takes = false;
  Atom wanted = XInternAtom(d, "_NET_WM_STATE_FULLSCREEN", False);
  if (XGetWindowProperty(d, root, XInternAtom(d, "_NET_SUPPORTED", False), 0, 4096, False, XA_ATOM,
                         &type, &format, &count, &after, &data) == Success &&
      data && format == 32) {
    const Atom* atoms = reinterpret_cast<const Atom*>(data);
    for (unsigned long i = 0; i < count && !takes; ++i) takes = atoms[i] == wanted;
  }
  if (data) XFree(data);
  return takes;
}

// Goes full screen either through SDL or, where no window manager would act, by giving the window
// the display's bounds. sized_fullscreen records which way was taken, as leaving differs. Asking
// for the state it already has does nothing.
void Shell::set_fullscreen(bool on) {
  HostWindow& w = current();
  if (!w.window || w.fullscreen == on) return;
  if (on) {
    // Saved before anything changes, since afterwards SDL would report the full-screen geometry.
    w.maximized_before_fullscreen = SDL_GetWindowFlags(w.window) & SDL_WINDOW_MAXIMIZED;
    SDL_GetWindowPosition(w.window, &w.before_fullscreen[0], &w.before_fullscreen[1]);
    SDL_GetWindowSize(w.window, &w.before_fullscreen[2], &w.before_fullscreen[3]);
    SDL_Rect screen{};
    int display = SDL_GetWindowDisplayIndex(w.window);
    if (!manager_takes_fullscreen(w.window) && display >= 0 &&
        SDL_GetDisplayBounds(display, &screen) == 0) {
      SDL_SetWindowPosition(w.window, screen.x, screen.y);
      SDL_SetWindowSize(w.window, screen.w, screen.h);
      SDL_RaiseWindow(w.window);
      w.sized_fullscreen = true;
    } else if (SDL_SetWindowFullscreen(w.window, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
      // The fullscreen flag is still false here, so a refused request leaves the title bar and the
      // state as they were.
      return;
    }
    w.fullscreen = true;
  } else {
    // SDL's mode is undone only if it was entered; a window that was merely resized needs just its
    // old geometry back.
    if (!w.sized_fullscreen) SDL_SetWindowFullscreen(w.window, 0);
    w.sized_fullscreen = false;
    w.fullscreen = false;
    // Back to the placement it had, as the desktop may not restore it by itself.
    if (w.maximized_before_fullscreen) {
      SDL_MaximizeWindow(w.window);
    } else {
      SDL_SetWindowSize(w.window, w.before_fullscreen[2], w.before_fullscreen[3]);
      SDL_SetWindowPosition(w.window, w.before_fullscreen[0], w.before_fullscreen[1]);
    }
  }
  // Border and hit test depend on the fullscreen flag, so this has to follow its change.
  apply_title_bar(current_);
  w.dirty = true;
}

// Stores the text as UTF-8 bytes without the closing zero and replaces any earlier value. Without
// a window or outside X11 it does nothing.
void Shell::set_x11_property(int s, const char* name, const char* value) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!slots_[s].window || !SDL_GetWindowWMInfo(slots_[s].window, &info) ||
      info.subsystem != SDL_SYSWM_X11)
    return;
  Display* d = info.info.x11.display;
  Atom prop = XInternAtom(d, name, False);
  Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
  XChangeProperty(d, info.info.x11.window, prop, utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(value),
                  static_cast<int>(std::strlen(value)));
  XFlush(d);
}

// The choice is also kept in dark_wish_, from which open_window styles windows made later.
void Shell::set_dark_title_bar(bool on) {
  dark_wish_ = on ? 1 : 0;
  // The desktop's decorations follow the window's theme variant.
  for (int i = 0; i < kSlots; ++i)
    if (slots_[i].window) set_x11_property(i, "_GTK_THEME_VARIANT", on ? "dark" : "light");
}

// Starts this same executable again as a child, with the window's name and this process's id in
// its environment. True means the child was started, not that its window is up.
bool Shell::open_own_window(const std::string& name) {
  if (name.empty()) return false;
  char exe[1024];
  // readlink adds no closing zero, so one byte is held back for the one written below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return false;
  exe[n] = '\0';
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    // Inherited values are dropped, or the child would have two entries for each name. The
    // compared lengths include the equals sign, which keeps the first test from also matching
    // ULRA_WINDOW_OF.
    if (strncasecmp(*e, "ULRA_WINDOW=", 12) == 0 || strncasecmp(*e, "ULRA_WINDOW_OF=", 15) == 0)
      continue;
    env.emplace_back(*e);
  }
  env.push_back("ULRA_WINDOW=" + name);
  env.push_back("ULRA_WINDOW_OF=" + std::to_string(getpid()));
  // These pointers lead into the strings of env, so env must be complete by now: another push_back
  // could move them.
  std::vector<char*> envp;
  for (std::string& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  char* argv[] = {exe, nullptr};
  pid_t pid = 0;
  int err = posix_spawn(&pid, exe, nullptr, nullptr, argv, envp.data());
  if (err != 0) {
    std::printf("win: no window of its own (posix_spawn: %d)\n", err);
    std::fflush(stdout);
    return false;
  }
  // An older entry of the same name is dropped, so bring_app_forward finds the new process.
  for (auto it = own_windows_.begin(); it != own_windows_.end(); ++it)
    if (it->name == name) {
      own_windows_.erase(it);
      break;
    }
  own_windows_.insert(own_windows_.begin(), OwnWindow{name, pid});
  return true;
}

// Returns true while the named child runs, even if it has no window to raise yet. Once it has
// ended, this call collects its exit status, forgets the entry and returns false.
bool Shell::bring_app_forward(const std::string& name) {
  for (auto it = own_windows_.begin(); it != own_windows_.end(); ++it) {
    if (it->name != name) continue;
    int status = 0;
    if (waitpid(it->pid, &status, WNOHANG) == 0) {
      // Still running: its window comes forward when it shows one (true either way).
      void* display = nullptr;
      unsigned long xid = 0;
      if (x11_of(slots_[0].window, display, xid)) (void)raise_process_window(display, it->pid);
      return true;
    }
    own_windows_.erase(it);
    return false;
  }
  return false;
}

// The outputs are written only on success; callers see false for a null window or one outside X11.
bool x11_of(SDL_Window* window, void*& display, unsigned long& xid) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11)
    return false;
  display = info.info.x11.display;
  xid = info.info.x11.window;
  return true;
}

namespace {

bool x11_display_of(SDL_Window* window, Display*& display, ::Window& xid) {
  void* d = nullptr;
  unsigned long w = 0;
  if (!x11_of(window, d, w)) return false;
  display = static_cast<Display*>(d);
  xid = w;
  return true;
}

// Sends a request about window w to the window manager through the root window. The fifth value
// stays 0, and nothing is flushed here, so callers end with XFlush.
void send_to_root(Display* d, ::Window w, const char* type, long l0, long l1, long l2, long l3) {
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(d, type, False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = l0;
  ev.xclient.data.l[1] = l1;
  ev.xclient.data.l[2] = l2;
  ev.xclient.data.l[3] = l3;
  XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &ev);
}

}  // namespace

bool Shell::show_window_menu(int slot, int x, int y) {
  if (slot < 0 || slot >= kSlots) return false;
  Display* d = nullptr;
  ::Window w = 0;
  if (!x11_display_of(slots_[slot].window, d, w)) return false;
  int root_x = 0, root_y = 0;
  ::Window child = 0;
  // The menu message wants root coordinates: a point at 10, 12 in a window whose corner is at 300,
  // 200 becomes 310, 212.
  XTranslateCoordinates(d, w, DefaultRootWindow(d), x, y, &root_x, &root_y, &child);
  // The desktop grabs the pointer for its menu: ours must be let go first.
  XUngrabPointer(d, CurrentTime);
  send_to_root(d, w, "_GTK_SHOW_WINDOW_MENU", 0, root_x, root_y, 0);
  XFlush(d);
  return true;
}

bool Shell::style_popup_window(int slot, bool takes_focus) {
  if (slot < 0 || slot >= kSlots || !slots_[slot].window) return false;
  SDL_Window* window = slots_[slot].window;
  SDL_SetWindowBordered(window, SDL_FALSE);
  SDL_SetWindowAlwaysOnTop(window, SDL_TRUE);
  Display* d = nullptr;
  ::Window w = 0;
  // Outside X11 the border and stacking set through SDL are all that applies, and that counts as
  // success.
  if (!x11_display_of(window, d, w)) return true;
  Atom state = XInternAtom(d, "_NET_WM_STATE", False);
  Atom skip[2] = {XInternAtom(d, "_NET_WM_STATE_SKIP_TASKBAR", False),
                  XInternAtom(d, "_NET_WM_STATE_SKIP_PAGER", False)};
  // Unmapped windows take the property; mapped ones are asked through the root.
  XChangeProperty(d, w, state, XA_ATOM, 32, PropModeAppend,
                  reinterpret_cast<const unsigned char*>(skip), 2);
  send_to_root(d, w, "_NET_WM_STATE", 1, long(skip[0]), long(skip[1]), 1);
  // The hint tells the window manager not to give the popup keyboard focus, so typing stays with
  // the window that opened it.
  if (!takes_focus) {
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    XSetWMHints(d, w, &hints);
  }
  XFlush(d);
  return true;
}

}  // namespace ulra::os
