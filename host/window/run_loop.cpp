// The one run loop, the frame tick of each window, the private messages and the main window's
// life (close, put away, bring back, the application-state report).
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>

#include "host/json/host_json.h"
#include "host/log/hang_watchdog.h"
#include "host/window/config.h"
#include "host/window/frame_grid.h"
#include "host/window/quiet_show.h"
#include "host/window/shell.h"
#include "host/window/single_instance.h"
#include "host/window/xdnd.h"
#include "hostapi/host_text.h"

namespace ulra::os {

namespace {

double now_ms() {
  // The monotonic clock does not jump when the wall clock is set, so deadlines and frame times
  // built on it stay comparable.
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

uint32_t window_id_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_TEXTEDITING:
      return e.edit.windowID;
    case SDL_TEXTEDITING_EXT:
      return e.editExt.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    case SDL_FINGERDOWN:
    case SDL_FINGERUP:
    case SDL_FINGERMOTION:
      return e.tfinger.windowID;
    case SDL_DROPBEGIN:
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPCOMPLETE:
      return e.drop.windowID;
    // 0 stands for an event without a window here; slot_of_sdl turns it into -1.
    default:
      return 0;
  }
}

// The refresh interval frame passes keep to: the main window's display's, 60 Hz when it does
// not say; "ULRA_FRAMES_MOST" frames a second instead when set (0: no grid).
double pass_period_ms(SDL_Window* window) {
  // Read once, at the first call. "30" gives 33.3 ms and "0" gives 0; "30x", "-5" or an empty
  // value leaves -1, which means the display decides.
  static const double most = [] {
    std::optional<std::string> v = config_value("ULRA_FRAMES_MOST");
    long n = -1;
    if (v && !v->empty()) {
      char* end = nullptr;
      long got = std::strtol(v->c_str(), &end, 10);
      if (end && *end == '\0' && got >= 0) n = got;
    }
    return n < 0 ? -1.0 : n > 0 ? 1000.0 / static_cast<double>(n) : 0.0;
  }();
  if (most >= 0) return most;
  SDL_DisplayMode mode{};
  const int display = window ? SDL_GetWindowDisplayIndex(window) : 0;
  // SDL gives a refresh rate of 0 when it does not know it, and dividing by that must not happen.
  // A rate of 144 gives 6.94 ms; one outside 24 to 1000 falls through to 60 Hz.
  if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate >= 24 &&
      mode.refresh_rate <= 1000)
    return 1000.0 / mode.refresh_rate;
  return 1000.0 / 60;
}

// The passes of the window's thread.
FrameGrid g_grid;

}  // namespace

uint64_t tick_ms64() { return static_cast<uint64_t>(now_ms()); }

Shell& shell() {
  static Shell* s = new Shell();  // lives until the process ends; exit handlers still use it
  return *s;
}

// ---- any thread ----

void Shell::post_private(PrivateMessage message) {
  // Before the window system is up there is no window to post to: the message is lost.
  if (!sdl_ready_.load()) return;
  {
    // The message goes into the queue before wake_pending_ is tested. The other way round, the
    // loop could empty the queue in between and leave this message with no event to wake for it.
    std::lock_guard<std::mutex> held(private_lock_);
    private_.push_back(std::move(message));
  }
  // One SDL event wakes the loop for a whole run of messages.
  if (!wake_pending_.exchange(true)) {
    SDL_Event e{};
    e.type = user_event_;
    // If the push fails the flag is taken back, so the next post tries again; the message stays
    // queued and is handled with that one.
    if (SDL_PushEvent(&e) != 1) wake_pending_ = false;
  }
}

void Shell::post_completion(int32_t channel, int32_t id) {
  PrivateMessage m{kWmApp + 0xC};
  m.a = channel;
  m.b = id;
  post_private(std::move(m));
}

void Shell::post_on_window_thread(std::function<void()> call) {
  // The call is run by handle_private from the loop, in its turn among the other messages. It does
  // not run inside this function, even when the caller is on the window's thread.
  PrivateMessage m{kWmApp + 9};
  m.call = std::move(call);
  post_private(std::move(m));
}

void Shell::post_host_event(std::string tag, std::string text, Bytes bytes) {
  if (tag.empty()) return;
  // The event itself waits in events_. The message carries no data and is posted only when push
  // returns true; handle_private then signals channel 11.
  if (events_.push(std::move(tag), std::move(text), std::move(bytes))) post_private({kWmApp + 7});
}

// ---- frames ----

void Shell::request_frame() {
  slots_[0].dirty = true;
  for (HostWindow& w : slots_)
    if (w.window) w.dirty = true;
}

void Shell::wake_after(double ms) {
  // Keeps the earliest wish: with a deadline at 500, a wish for 900 changes nothing and one for
  // 300 replaces it. A negative deadline_ means none is set, and a negative delay counts as now.
  if (!std::isfinite(ms)) return;
  double at = now_ms() + (ms > 0 ? ms : 0);
  if (deadline_ < 0 || at < deadline_) deadline_ = at;
}

// The framework's timer-wake channel: it runs the timers that were all the window waited on
// and asks for a frame only when what they did needs one.
constexpr int32_t kTimerWakeChannel = 18;

void Shell::wake_due() {
  // Only for the main window alone, shown, with no frame wanted already; else a frame as ever.
  bool alone = slots_[0].window != nullptr && slot_visible(0);
  for (int i = 1; i < kSlots && alone; ++i)
    if (slots_[i].window) alone = false;
  // A frame for every window is the general answer, since a frame can run the due timers too. The
  // channel below is the cheaper way for when a frame may prove needless.
  if (!completion_ || !alone || any_window_dirty()) {
    request_frame();
    return;
  }
  with_slot(*this, 0, [&] { completion_(kTimerWakeChannel, 0, 0); });
}

bool Shell::any_window_dirty() const {
  // A mark on a slot without a window does not count. request_frame marks slot 0 even when it is
  // empty, and draw_dirty_windows would skip it, so counting it would keep the loop turning
  // without drawing.
  for (const HostWindow& w : slots_)
    if (w.window && w.dirty) return true;
  return false;
}

int Shell::slot_of_sdl(uint32_t id) const {
  if (id == 0) return -1;
  for (int i = 0; i < kSlots; ++i)
    if (slots_[i].window && slots_[i].sdl_id == id) return i;
  return -1;
}

bool Shell::slot_visible(int i) const {
  // Minimised is tested before cloak, so a minimised window is not drawn even while it waits for
  // its first frame.
  const HostWindow& w = slots_[i];
  if (!w.window) return false;
  uint32_t flags = SDL_GetWindowFlags(w.window);
  if (flags & SDL_WINDOW_MINIMIZED) return false;
  // A window waiting for its first frame draws as if shown.
  return w.cloak != 0 || (flags & SDL_WINDOW_SHOWN);
}

bool Shell::draw_dirty_windows() {
  bool drew = false;
  for (int i = 0; i < kSlots; ++i) {
    if (!slots_[i].window || !slots_[i].dirty) continue;
    // The tick works on the current slot, so each window is made current for its own frame.
    with_slot(*this, i, [&] { window_frame_tick(); });
    drew = true;
  }
  // Windows are revealed after the whole pass, when each dirty one has had its tick, and not in
  // the middle of another window's frame.
  if (drew) present_pass();
  if (drew && renderer_.after_pass) renderer_.after_pass();
  return drew;
}

void Shell::note_presented(int slot) {
  // cloak is 0 for a window that is not held back, 1 for one hidden until its first frame, and 2
  // once that frame was presented. Only a held window moves on to 2; present_pass or
  // show_when_drawn takes it back to 0.
  if (slot >= 0 && slot < kSlots && slots_[slot].cloak != 0) slots_[slot].cloak = 2;
}

namespace {

void paint_background(HostWindow& w) {
  if (!w.window || !w.background) return;
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(w.window, &info) || info.subsystem != SDL_SYSWM_X11) return;
  // This sets the colour X fills with from now on; it repaints nothing by itself. It therefore has
  // to come before the window is mapped to be of use in a show.
  XSetWindowBackground(info.info.x11.display, info.info.x11.window, *w.background);
}

// What X shows of a window it has just mapped is lost until the window draws again: it shows
// its background colour until the frame right after the show redraws it whole.
void show_drawn(HostWindow& w) {
  paint_background(w);
  if (w.quiet_reveal) {
    show_keeping_focus(w.window);
  } else {
    SDL_ShowWindow(w.window);
  }
  // The wishes for this show are used up here, so a later show does not inherit them. The two
  // marks after them ask for the whole redraw.
  w.quiet_reveal = false;
  w.show_on_present = false;
  w.dirty = true;
  w.exposed = true;
}

}  // namespace

void Shell::present_pass() {
  for (int i = 1; i < kSlots; ++i) {
    // Windows beside the main one are shown as soon as their first frame is presented; no reveal
    // wish is looked at for them.
    HostWindow& w = slots_[i];
    if (w.window && w.cloak == 2) {
      w.cloak = 0;
      show_drawn(w);
    }
  }
  HostWindow& m = slots_[0];
  // Once revealed, the main window is shown again only when asked to be.
  bool wanted = revealed_ ? m.show_on_present : !reveal_held_ || reveal_requested_;
  if (m.window && m.cloak == 2 && wanted) {
    m.cloak = 0;
    revealed_ = true;
    show_drawn(m);
    if (m.show_maximized) SDL_MaximizeWindow(m.window);
    report_window_state();
  }
}

void Shell::reveal_window() {
  // Only records the wish. The show itself happens in present_pass, once the window's frame has
  // been presented, and a wish made after the reveal is ignored.
  if (reveal_held_ && !revealed_) reveal_requested_ = true;
}

void Shell::set_window_background(uint32_t rgb) {
  // The top byte is dropped: 0xFF112233 becomes 0x112233. The colour is kept for the shell and put
  // on the current window at once.
  background_ = rgb & 0xFFFFFF;
  HostWindow& w = current();
  w.background = background_;
  paint_background(w);
}

void Shell::show_when_drawn(int slot, bool quiet) {
  if (slot < 0 || slot >= kSlots) return;
  HostWindow& w = slots_[slot];
  if (!w.window) return;
  // Both wishes are stored before the cases below, because the show may happen here or in a later
  // present_pass, and show_drawn reads quiet_reveal in either case.
  w.quiet_reveal = quiet;
  w.show_on_present = true;
  // For the main window this also ends a held reveal; without it, present_pass would keep waiting
  // for reveal_window.
  if (slot == 0) reveal_requested_ = true;
  if (w.cloak == 2) {
    // Presented while hidden: its picture is ready, and the show's own redraw paints it.
    w.cloak = 0;
    if (slot == 0) revealed_ = true;
    show_drawn(w);
    if (slot == 0) report_window_state();
    return;
  }
  if (w.cloak == 1) {
    // Not presented yet: shown once it is.
    w.dirty = true;
    return;
  }
  if (SDL_GetWindowFlags(w.window) & SDL_WINDOW_SHOWN) return;
  // Hidden and not held: it is put in the waiting state, draws as if shown, and appears when that
  // frame is presented.
  w.cloak = 1;
  w.dirty = true;
}

void Shell::draw_hidden(int slot) {
  if (slot < 0 || slot >= kSlots) return;
  HostWindow& w = slots_[slot];
  // A window already shown or already waiting is left as it is. Setting cloak back to 1 on one
  // that has its picture would make it wait for a second frame.
  if (!w.window || w.cloak != 0 || (SDL_GetWindowFlags(w.window) & SDL_WINDOW_SHOWN)) return;
  w.cloak = 1;
  w.dirty = true;
}

void Shell::window_frame_tick() {
  HostWindow& w = current();
  int px_w = 0, px_h = 0;
  SDL_GetWindowSizeInPixels(w.window, &px_w, &px_h);
  // Both marks are cleared before any callback runs, so a frame asked for from inside the frame is
  // kept for the next pass instead of being wiped out at the end of this one.
  bool hidden_frame = run_hidden_frame_;
  run_hidden_frame_ = false;
  w.dirty = false;
  // Completions collected per frame belong to the image, web-view, paste and update areas.
  if (loop_.frame_tick) loop_.frame_tick(current_);
  if (px_w <= 0 || px_h <= 0 || !slot_visible(current_)) {
    // A window that cannot be seen runs a frame only when a message asked for it, so that its
    // completions are still handled. It uses the last known size, and may_present_ is off for just
    // that call.
    if (hidden_frame && w.logical_w > 0 && frame_) {
      may_present_ = false;
      frame_(w.logical_w, w.logical_h, w.scale, now_ms());
      may_present_ = true;
    }
    return;
  }
  if (current_ == 0 && main_frames_ == 0 && renderer_.first_frame) renderer_.first_frame();
  double scale = window_scale(current_);
  if (scale != w.scale) {
    // The new scale is stored first, so that the caret update and the listener already find it in
    // the window.
    w.scale = scale;
    ime_caret();
    if (loop_.scale_changed) loop_.scale_changed(current_);
  }
  w.logical_w = px_w / scale;
  w.logical_h = px_h / scale;
  double now = now_ms();
  if (last_frame_ >= 0 && !script_set_) {
    const int budget = renderer_.frame_budget ? std::max(1, renderer_.frame_budget()) : 1;
    // Time beyond the frame budget: 40 ms since the last frame with a budget of 1 is 23.3 ms late,
    // with a budget of 2 it is 6.7. The first frame after a rest and scripted runs count as on
    // time.
    lateness_ = std::max(0.0, now - last_frame_ - 16.666666666666668 * budget);
  } else
    lateness_ = 0.0;
  last_frame_ = now;
  if (renderer_.frame_params)
    renderer_.frame_params(current_, px_w, px_h, w.logical_w, w.logical_h, scale);
  // Cleared before the frame and tested after it, to tell whether this frame gave the renderer
  // anything to draw.
  frame_drawn_ = false;
  if (frame_) frame_(w.logical_w, w.logical_h, scale, now);
  // Without a renderer, or without a frame for it, a finished frame counts as presented.
  if (!renderer_attached_ || !frame_drawn_) note_presented(current_);
  if (current_ == 0) {
    ++main_frames_;
    if (frame_hook_) frame_hook_(main_frames_);
  }
}

// ---- the loop ----

namespace {

std::thread::id g_window_thread;
XIOErrorHandler g_io_error_default = nullptr;

// The server went. Xlib's own handler says so and ends the process with status 1; it runs on
// the window thread only. Another thread's connection (drag and drop, the clipboard's) breaks
// at the same time, and two threads in exit at once fault in its handlers, so such a thread
// waits here for the window thread's end.
int on_lost_display(Display* d) {
  if (std::this_thread::get_id() == g_window_thread)
    return g_io_error_default ? g_io_error_default(d) : 0;
  for (;;) pause();
}

}  // namespace

void Shell::run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel, KeyFn key,
                TextFn text) {
  // The callbacks are stored before any window exists, because events and frames use them from the
  // first turn on. The function does not return: the process ends through std::exit.
  frame_ = frame;
  pointer_ = pointer;
  wheel_ = wheel;
  key_ = key;
  text_ = text;
  script_set_ = std::getenv("ULRA_SCRIPT") != nullptr;
  // Closing the last window must not raise SDL_QUIT, since on_close_request may hide or minimise
  // it instead.
  SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
  // Neither kind of input is turned into the other. Otherwise one tap would reach both touch_event
  // and mouse_event.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_IME_SHOW_UI, "0");
  SDL_SetHint(SDL_HINT_IME_SUPPORT_EXTENDED_TEXT, "1");
  SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
  // The click that gives the window the focus is delivered as a click too, instead of being
  // swallowed.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  std::string wm_class = window_class_name();
  SDL_SetHint(SDL_HINT_APP_NAME, wm_class.c_str());
  // A display named but not there would leave SDL to fall back on drawing offscreen: a window
  // program with no window and no word. It ends as one whose display went away does.
  const char* display = std::getenv("DISPLAY");
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  // The probe is made only where SDL may choose X11. With another driver named in SDL_VIDEODRIVER,
  // a dead DISPLAY does not matter.
  if (display && *display && (!driver || std::strcmp(driver, "x11") == 0)) {
    Display* probe = XOpenDisplay(display);
    if (!probe) {
      std::fprintf(stderr, "win: cannot open display %s: no X server answers\n", display);
      if (renderer_.ending_unstarted) renderer_.ending_unstarted();
      std::exit(1);
    }
    XCloseDisplay(probe);
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::printf("win: no window system (%s)\n", SDL_GetError());
    std::fflush(stdout);
    if (renderer_.ending_unstarted) renderer_.ending_unstarted();
    std::exit(1);
  }
  // The thread id is stored before the handler goes in. Without it, on_lost_display would take the
  // window's thread for another one and pause it for good.
  g_window_thread = std::this_thread::get_id();
  g_io_error_default = XSetIOErrorHandler(on_lost_display);
  // The event type has to exist before sdl_ready_ is set below, because post_private pushes events
  // of this type from any thread as soon as it sees that flag.
  user_event_ = SDL_RegisterEvents(1);
  if (message_watch_) SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  if (drop_watch_) {
    // Off by default in SDL; on, every window made from here on takes drags.
    for (uint32_t type : {SDL_DROPBEGIN, SDL_DROPFILE, SDL_DROPTEXT, SDL_DROPCOMPLETE})
      SDL_EventState(type, SDL_ENABLE);
    xdnd_start(*this);
  }
  SDL_StopTextInput();  // no input method until a text field asks for one
  sdl_ready_ = true;
  std::string title8 = host_text::to_utf8(title);
  create_main_window(app_name(title8));
  // Before its first frame, so a drag right after the window shows is heard.
  if (drop_watch_) xdnd_adopt(0, slots_[0].window);
  if (!slots_[0].window) {
    std::printf("win: no main window (%s)\n", SDL_GetError());
    std::fflush(stdout);
    std::exit(1);
  }
  window_beat_begin(window_beat(), now_ms());
  // Start-up work once the main window exists.
  watch_parent_process();
  main_title_ = app_name(title8);
  serve_hand_overs([this](std::optional<std::u16string> link) {
    // The callback just queues the link; bringing the window back and opening the link happen in
    // handle_private, on the loop.
    PrivateMessage m{kHandOverMessage};
    m.link = std::move(link);
    post_private(std::move(m));
  });
  start_route_watch();
  register_url_schemes();
  if (desktop_start_) desktop_start_();
  if (std::optional<std::string> link = command_line_link())
    handle_link(host_text::from_utf8(*link));
  if (dark_wish_ >= 0) set_dark_title_bar(dark_wish_ == 1);
  report_window_state();
  slots_[0].dirty = true;
  WindowBeat& beat = window_beat();
  for (;;) {
    // The beat is stamped at the start of each turn, and its waiting flag is raised around the
    // sleeps, so a sleep can be told from a turn that takes too long.
    beat.turn_ms = now_ms();
    pump();
    if (loop_.pump) loop_.pump();
    double now = now_ms();
    if (deadline_ >= 0 && now >= deadline_) {
      // Cleared before the wake, so that timers run by it can set a new deadline through
      // wake_after without it being lost.
      deadline_ = -1;
      wake_due();
    }
    if (any_window_dirty()) {
      // A pass already ran in this refresh interval: input is handled while the next one
      // waits for the next interval.
      g_grid.period_ms = pass_period_ms(slots_[0].window);
      if (renderer_.frame_phase) {
        const double phase = renderer_.frame_phase();
        // A phase that is not finite is ignored and the grid keeps the one it had.
        if (std::isfinite(phase)) g_grid.phase_ms = phase;
      }
      const double wait = g_grid.wait_ms(now_ms());
      if (wait > 0) {
        beat.waiting = true;
        // With a null event SDL leaves what arrived in the queue, and the next turn's pump takes
        // it. The wait is rounded up and at least 1 ms: 0.4 becomes 1, since 0 would spin.
        SDL_WaitEventTimeout(nullptr, std::max(1, static_cast<int>(std::ceil(wait))));
        beat.waiting = false;
        continue;
      }
      g_grid.note_pass(now_ms());
    }
    // After drawing, the loop goes round again before it may sleep, as the frame may have asked
    // for another or set a deadline.
    if (draw_dirty_windows()) continue;
    int timeout = -1;
    // Rounded up, so that the loop does not wake just short of the deadline and spin: 2.3 ms left
    // waits 3.
    if (deadline_ >= 0) timeout = static_cast<int>(std::ceil(deadline_ - now_ms()));
    // A deadline that passed during this turn gives a negative number, which below would mean
    // waiting without end; 0 returns at once.
    if (deadline_ >= 0 && timeout < 0) timeout = 0;
    // The rest that follows is not lateness: the next frame starts counting afresh.
    last_frame_ = -1;
    beat.waiting = true;
    if (renderer_.resting) renderer_.resting();
    if (loop_.before_wait) loop_.before_wait();
    if (timeout < 0)
      SDL_WaitEvent(nullptr);
    else
      SDL_WaitEventTimeout(nullptr, timeout);
    if (loop_.after_wait) loop_.after_wait();
    beat.waiting = false;
  }
}

void Shell::pump() {
  double start = now_ms();
  SDL_Event e;
  SDL_Event held{};
  bool holding = false;
  while (SDL_PollEvent(&e)) {
    if (e.type == SDL_MOUSEMOTION) {
      // Only the latest move of a run reaches the window.
      if (holding && held.motion.windowID != e.motion.windowID)
        dispatch(held);
      else if (holding)
        dropped_moves.fetch_add(1, std::memory_order_relaxed);
      held = e;
      holding = true;
    } else {
      // The held move goes out before the other event, so a click finds the pointer where it was
      // pressed. A run of 50 moves and a press gives two dispatches.
      if (holding) dispatch(held);
      holding = false;
      dispatch(e);
    }
    // Under steady input the queue may never run empty. With a frame wanted, 4 ms is the limit and
    // the rest stays queued for the next turn; with none wanted, the queue is drained.
    if (any_window_dirty() && now_ms() - start >= 4.0) break;
  }
  if (holding) dispatch(held);
}

void Shell::dispatch(const SDL_Event& e) {
  if (e.type == user_event_) {
    std::deque<PrivateMessage> taken;
    {
      std::lock_guard<std::mutex> held(private_lock_);
      // The flag is cleared under the lock that guards the queue, together with the swap. A
      // message added later then finds it clear and pushes a new event.
      wake_pending_ = false;
      taken.swap(private_);
    }
    // The handlers run without the lock, because they may post messages themselves and would block
    // on it.
    for (PrivateMessage& m : taken) {
      // The slot's window may have closed since the message was posted; the main slot then takes
      // it.
      int target = (m.slot >= 0 && m.slot < kSlots && slots_[m.slot].window) ? m.slot : 0;
      with_slot(*this, target, [&] { handle_private(m); });
    }
    return;
  }
  if (e.type == SDL_QUIT) {
    quit_app();
    return;
  }
  if (e.type == SDL_SYSWMEVENT) {
    window_manager_event(e);
    return;
  }
  int slot = slot_of_sdl(window_id_of(e));
  if (slot < 0) {
    if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
      // Keys without a known window go to the slot that is current, so they are not lost. Other
      // events without one are dropped.
      slot = current_;
    } else {
      // A drop's text is ours to free, whatever window it came for.
      if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file) SDL_free(e.drop.file);
      return;
    }
  }
  with_slot(*this, slot, [&] {
    HostWindow& w = current();
    switch (e.type) {
      case SDL_WINDOWEVENT:
        switch (e.window.event) {
          case SDL_WINDOWEVENT_SIZE_CHANGED:
          case SDL_WINDOWEVENT_RESIZED:
          case SDL_WINDOWEVENT_MOVED: {
            w.dirty = true;
            uint32_t flags = SDL_GetWindowFlags(w.window);
            // The normal place and size are kept from the plain state only. Taking them while
            // maximised, minimised or full screen would lose the rectangle to go back to.
            if (!(flags & (SDL_WINDOW_MAXIMIZED | SDL_WINDOW_MINIMIZED)) && !w.fullscreen) {
              SDL_GetWindowPosition(w.window, &w.normal_x, &w.normal_y);
              SDL_GetWindowSizeInPixels(w.window, &w.normal_w, &w.normal_h);
            }
            if (e.window.event != SDL_WINDOWEVENT_MOVED) report_window_state();
            break;
          }
          case SDL_WINDOWEVENT_EXPOSED:
            w.dirty = true;
            w.exposed = true;
            break;
          case SDL_WINDOWEVENT_HIDDEN:
          case SDL_WINDOWEVENT_MINIMIZED:
            if (renderer_.put_away) renderer_.put_away();
            w.dirty = true;
            report_window_state();
            break;
          case SDL_WINDOWEVENT_SHOWN:
            if (drop_watch_) xdnd_adopt(current_, w.window);
            [[fallthrough]];
          case SDL_WINDOWEVENT_MAXIMIZED:
          case SDL_WINDOWEVENT_RESTORED:
            w.dirty = true;
            report_window_state();
            break;
          case SDL_WINDOWEVENT_FOCUS_GAINED:
            focus_changed(true);
            report_window_state();
            break;
          case SDL_WINDOWEVENT_FOCUS_LOST:
            focus_changed(false);
            report_window_state();
            break;
          case SDL_WINDOWEVENT_LEAVE:
            // The pointer is reported at -1, -1, outside the window, unless maximize_button_mouse
            // has taken the event.
            if (!maximize_button_mouse(e)) deliver_pointer(7, -1.0, -1.0, 0);
            break;
          case SDL_WINDOWEVENT_CLOSE:
            if (current_ == 0) {
              on_close_request();
            } else {
              host_window_closed(current_);
            }
            break;
          default:
            break;
        }
        if (window_event_watch_) window_event_watch_(current_, e.window.event);
        break;
      case SDL_MOUSEMOTION:
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP:
      case SDL_MOUSEWHEEL:
        mouse_event(e);
        break;
      case SDL_FINGERDOWN:
      case SDL_FINGERUP:
      case SDL_FINGERMOTION:
        touch_event(e);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP:
        key_event(e);
        break;
      case SDL_TEXTINPUT:
      case SDL_TEXTEDITING:
      case SDL_TEXTEDITING_EXT:
        text_event(e);
        break;
      case SDL_DROPBEGIN:
      case SDL_DROPFILE:
      case SDL_DROPTEXT:
      case SDL_DROPCOMPLETE:
        drop_event(e);
        break;
      default:
        break;
    }
  });
}

// ---- messages from other programs ----

void Shell::watch_window_messages(std::string type, std::function<void(long, long, long)> fn) {
  message_type_ = std::move(type);
  // The atom belongs to the old type name, so it is looked up again for the new one.
  message_atom_ = 0;
  message_watch_ = std::move(fn);
  // Before SDL is up nothing can be switched here; run does it from message_watch_ once it has
  // started SDL. An empty function switches the events off again.
  if (sdl_ready_) SDL_EventState(SDL_SYSWMEVENT, message_watch_ ? SDL_ENABLE : SDL_DISABLE);
}

void Shell::window_manager_event(const SDL_Event& e) {
  const SDL_SysWMmsg* m = e.syswm.msg;
  if (!message_watch_ || m == nullptr || m->subsystem != SDL_SYSWM_X11) return;
  const XEvent& x = m->msg.x11.event;
  // Only format 32 fills the data as longs, which is how the three values are read below.
  if (x.type != ClientMessage || x.xclient.format != 32) return;
  if (message_atom_ == 0)
    message_atom_ = XInternAtom(x.xclient.display, message_type_.c_str(), False);
  if (x.xclient.message_type != message_atom_) return;
  message_watch_(x.xclient.data.l[0], x.xclient.data.l[1], x.xclient.data.l[2]);
}

// ---- private messages ----

void Shell::handle_private(PrivateMessage& m) {
  switch (m.message) {
    case kWmApp + 0:
      current().dirty = true;
      // A frame runs even if the window is hidden; without this mark window_frame_tick would
      // return before calling frame_.
      run_hidden_frame_ = true;
      break;
    case kWmApp + 2:
      route_check();
      break;
    case kWmApp + 3:
      report_window_state();
      break;
    case kWmApp + 4:
      bring_back();
      break;
    case kWmApp + 5:
      quit_app();
      break;
    case kWmApp + 6:
      begin_window_drag_now();
      break;
    case kWmApp + 7:
      notify_completion(11, 0);
      break;
    case kWmApp + 8:
      notify_completion(12, static_cast<int32_t>(m.a));
      break;
    case kWmApp + 9:
      if (m.call) m.call();
      break;
    case kWmApp + 0xA:
      // While a composition is open the key belongs to the input method, so it is passed on only
      // with a text field active and nothing being composed.
      if (chord_capture_ && current().text_input && current().composition_length == 0)
        call_key(static_cast<int32_t>(m.a), static_cast<int32_t>(m.b));
      break;
    case kWmApp + 0xC:
      notify_completion(static_cast<int32_t>(m.a), static_cast<int32_t>(m.b));
      if (m.a == 17 && m.b > 0 && m.b < kSlots) close_unreported_[m.b] = false;
      break;
    case kHandOverMessage:
      bring_back();
      if (m.link && m.link->size() > 0) {
        std::string utf8 = host_text::to_utf8(*m.link);
        // The link comes from another program. One with a foreign scheme is dropped, though the
        // window has been brought back all the same.
        if (is_own_scheme_link(utf8)) handle_link(*m.link);
      }
      break;
    default:
      break;
  }
}

void Shell::notify_completion(int32_t channel, int32_t id, int32_t value) {
  HostWindow& w = current();
  if (!completion_) {
    w.dirty = true;
    run_hidden_frame_ = true;
    return;
  }
  bool was = w.dirty;
  // The mark is cleared for the call, to see whether the completion itself asks for a frame. If it
  // does, the frame runs even when hidden; if not, an earlier mark is put back and nothing more is
  // asked.
  w.dirty = false;
  completion_(channel, id, value);
  if (w.dirty) run_hidden_frame_ = true;
  w.dirty = was || w.dirty;
}

void Shell::handle_link(const std::u16string& link) {
  std::string utf8 = host_text::to_utf8(link);
  size_t colon = utf8.find(':');
  std::string shown =
      colon == std::string::npos ? "" : utf8.substr(0, std::min(utf8.size(), colon + 3));
  std::printf("win: opened with a link (%s)\n", shown.c_str());
  std::fflush(stdout);
  // 12 bytes for each UTF-16 unit plus 32 for the rest. The limit passed on is 3 short of the end,
  // which keeps room for the closing quote and brace: 10 units give 152 bytes and a limit of 149.
  std::vector<char> buf(12 * link.size() + 32);
  size_t pos = 0;
  std::string head = "{\"link\":\"";
  std::memcpy(buf.data(), head.data(), head.size());
  pos = to_narrow_escaped(buf.data(), head.size(), buf.size() - 3, link);
  buf[pos++] = '"';
  buf[pos++] = '}';
  post_system_event(std::string(buf.data(), pos));
}

// ---- the main window's life ----

void Shell::on_close_request() {
  // The order decides: a taker may keep the close for itself, a window process ends, a program
  // with an id is put away, and one without an id stays hidden while another window is open. Only
  // after these does the process end.
  if (close_taker_ && close_taker_()) return;
  if (is_window_process()) {
    quit_app();
    return;
  }
  if (!app_id().empty()) {
    save_window_placement();
    if (tray_shown_ && tray_shown_()) {
      std::printf("win: put away, to its icon in the notification area\n");
      std::fflush(stdout);
      SDL_HideWindow(slots_[0].window);
      // The first hiding time is kept, so bring_back reports the whole absence even if a second
      // close request comes while hidden.
      if (hidden_since_ == 0) hidden_since_ = tick_ms64();
      report_window_state();
      return;
    }
    // No notification area: the window is minimised.
    std::printf("win: put away, minimized (no notification area)\n");
    std::fflush(stdout);
    SDL_MinimizeWindow(slots_[0].window);
    report_window_state();
    return;
  }
  for (int i = 1; i < kSlots; ++i) {
    if (!slots_[i].window) continue;
    std::printf("win: closed, hidden while a window beside it is open\n");
    std::fflush(stdout);
    hidden_for_others_ = true;
    SDL_HideWindow(slots_[0].window);
    report_window_state();
    return;
  }
  save_window_placement();
  end_process(0);
}

void Shell::quit_app() {
  save_window_placement();
  end_process(0);
}

void Shell::end_process(int code) {
  // The renderer is told first, while everything still exists; std::exit then runs the exit
  // handlers. Flushing all streams in between saves output before those handlers start.
  if (renderer_.ending) renderer_.ending();
  std::fflush(nullptr);
  std::exit(code);
}

void Shell::bring_back() {
  HostWindow& m = slots_[0];
  if (!m.window) return;
  bool minimised = SDL_GetWindowFlags(m.window) & SDL_WINDOW_MINIMIZED;
  if (hidden_since_ != 0 || minimised) {
    std::printf("win: brought back\n");
    std::fflush(stdout);
  }
  if (minimised)
    SDL_RestoreWindow(m.window);
  else if (m.cloak == 0)
    SDL_ShowWindow(m.window);
  SDL_RaiseWindow(m.window);
  if (hidden_since_ != 0) {
    char text[64];
    // The time away is in milliseconds: hidden at 1000 and back at 6000 gives
    // {"shown":{"away":5000}}. A window that was only minimised has no hiding time and sends no
    // such event.
    std::snprintf(text, sizeof text, "{\"shown\":{\"away\":%llu}}",
                  static_cast<unsigned long long>(tick_ms64() - hidden_since_));
    post_system_event(text);
    hidden_since_ = 0;
  }
  hidden_for_others_ = false;
  m.dirty = true;
  report_window_state();
}

void Shell::report_window_state() {
  if (!app_state_ || !slots_[0].window) return;
  bool shown = false;
  for (int i = 0; i < kSlots && !shown; ++i) {
    if (!slots_[i].window) continue;
    uint32_t f = SDL_GetWindowFlags(slots_[i].window);
    // One window on screen is enough for the program to count as shown, whichever slot it is in.
    shown = (f & SDL_WINDOW_SHOWN) && !(f & SDL_WINDOW_MINIMIZED);
  }
  bool front = false;
  if (shown) {
    SDL_Window* focus = SDL_GetKeyboardFocus();
    for (int i = 0; i < kSlots && !front; ++i) front = focus && slots_[i].window == focus;
  }
  // Hidden gives 4, shown 5, shown with the keyboard focus 7. 6 cannot occur, as focus is looked
  // at only when something is shown.
  int value = 4 + (shown ? 1 : 0) + (front ? 2 : 0);
  // Callers report after anything that might matter; equal values stop here, so the listener hears
  // of changes only.
  if (value == last_state_) return;
  last_state_ = value;
  app_state_(value);
}

}  // namespace ulra::os
