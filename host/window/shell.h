#pragma once
// The host shell's process-wide state: the sixteen window slots (0 the main window, 1 to 15
// further windows), the one run loop, the private messages between threads and the window's
// thread, the host event queue and the completion callback. Everything here runs on the window's
// thread except where a function says "any thread".
#include <atomic>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/event_queue.h"
#include "hostapi/host.h"

struct SDL_Window;
union SDL_Event;
struct SDL_Cursor;
struct _SDL_GameController;

namespace ulra::os {

inline constexpr int kSlots = 16;
inline constexpr int kTouchMost = 10;

struct HostWindow {
  SDL_Window* window = nullptr;
  uint32_t sdl_id = 0;
  bool dirty = false;
  bool exposed = true;  // what the window showed was lost: its next present draws it whole
  double scale = 1.0;   // physical pixels per logical unit
  double zoom = 1.0;
  double logical_w = 0.0, logical_h = 0.0;
  // Keyboard and input method.
  bool text_input = false;
  double caret_x = 0, caret_y = 0, caret_w = 0, caret_h = 0;
  int composition_length = 0;
  int ime_mode = 0;
  bool ime_enabled = false;
  // Pointer.
  int cursor = 0;
  bool right_down = false;
  int touch_ids[kTouchMost] = {};
  int64_t touch_fingers[kTouchMost] = {};
  int primary_touch = 0;
  int last_touch_x = 0, last_touch_y = 0;  // screen pixels of the primary touch
  bool touch_dragging = false;
  int drag_start_x = 0, drag_start_y = 0;
  int rect_at_drag_x = 0, rect_at_drag_y = 0;
  // App-drawn title bar: the maximise button in client pixels (left, top, right, bottom).
  int max_rect[4] = {0, 0, 0, 0};
  int max_state = 0;  // 0 none, 1 hover, 2 pressed
  bool max_pressed = false;
  uint32_t last_press = 0;
  int press_x = 0, press_y = 0;
  // 0 shown or put away, 1 hidden until its first frame is presented, 2 presented while hidden.
  int cloak = 0;
  // Shown, once presented, without taking the keyboard focus.
  bool quiet_reveal = false;
  // Shown again once presented; a window drawn while hidden without it stays hidden.
  bool show_on_present = false;
  // What X paints the window with until its picture is drawn (0xRRGGBB); none: what lay under.
  std::optional<uint32_t> background;
  std::string role;
  int serial = 0;
  double min_w = 0.0, min_h = 0.0;
  bool drawn_title_bar = false;
  bool fullscreen = false;
  bool maximized_before_fullscreen = false;
  // Full screen made by sizing the window to its screen: no window manager took the request.
  bool sized_fullscreen = false;
  int before_fullscreen[4] = {0, 0, 0, 0};  // position and size in window units
  // The last normal (not maximised, not fullscreen) rectangle in screen pixels.
  int normal_x = 0, normal_y = 0, normal_w = 0, normal_h = 0;
  bool show_maximized = false;
};

// Private window messages keep their numbers: WM_APP + n.
inline constexpr uint32_t kWmApp = 0x8000;
// The single-instance hand-over, as the copy-data message.
inline constexpr uint32_t kHandOverMessage = 0x004A;

struct PrivateMessage {
  PrivateMessage() = default;
  PrivateMessage(uint32_t m) : message(m) {}  // NOLINT: a message is its number
  uint32_t message = 0;
  int slot = 0;  // the window it was posted to
  intptr_t a = 0, b = 0;
  std::function<void()> call;          // WM_APP+9
  std::optional<std::u16string> link;  // the hand-over
};

struct RememberedGeometry {
  std::string role;
  int x = 0, y = 0, w = 0, h = 0;
  uint64_t stamp = 0;  // 0: free
};

// What the renderer is told of windows and frames (installed by the Linux host).
struct RendererHooks {
  std::function<bool(int slot, SDL_Window* window)> window_made;  // false: not drawable
  std::function<void(int slot)> window_closing;
  std::function<void(int slot, int pixel_w, int pixel_h, double logical_w, double logical_h,
                     double scale)>
      frame_params;
  std::function<void()> after_pass;   // frame pacing once the due windows are drawn
  std::function<int()> frame_budget;  // refresh periods a frame may take (1 or more)
  std::function<void()> put_away;     // a window was minimised or hidden
  std::function<void()> resting;      // the loop is about to sleep
  std::function<void()> first_frame;  // the main window's first frame is about to be built
  // A moment the refresh intervals of the passes start at (monotonic ms; NaN: as they were).
  std::function<double()> frame_phase;
  // The process ends before any window: threads the renderer began must be out of Xlib first,
  // since its exit handler frees the locks they would take.
  std::function<void()> ending_unstarted;
  // The process ends in order: the renderer's own threads stop first, while the libraries they
  // build with still stand (exit handlers tear down the software driver's code builder).
  std::function<void()> ending;
};

// Work of another event loop that shares the window's thread (the web views' engine).
struct LoopHooks {
  std::function<void()> pump;                   // each turn, after the window events; never waits
  std::function<void()> before_wait;            // the loop is about to sleep
  std::function<void()> after_wait;             // the loop woke
  std::function<void(int slot)> frame_tick;     // a window's frame tick begins
  std::function<void(int slot)> scale_changed;  // before the frame that draws at the new scale
  std::function<void(int slot)> window_closing;
};

class Shell {
 public:
  // ---- any thread ----
  void post_private(PrivateMessage message);
  void post_ui_wake() { post_private({kWmApp + 0}); }
  void post_completion(int32_t channel, int32_t id);
  void post_on_window_thread(std::function<void()> call);
  // Ends the process with `code` once the renderer's threads have stopped.
  [[noreturn]] void end_process(int code);
  // Appends a host event and tells the window's thread when the queue was empty.
  void post_host_event(std::string tag, std::string text, Bytes bytes = {});
  void post_system_event(std::string text) { post_host_event("system", std::move(text)); }
  HostEventQueue& events() { return events_; }

  // ---- the run loop ----
  [[noreturn]] void run(const String& title, FrameFn frame, PointerFn pointer, WheelFn wheel,
                        KeyFn key, TextFn text);
  void request_frame();
  void wake_after(double ms);
  // The wake asked for came: a frame, or the window's timers alone when nothing else waits.
  void wake_due();
  double frame_lateness_ms() const { return lateness_; }
  bool any_window_dirty() const;
  bool draw_dirty_windows();
  void window_frame_tick();
  // Handles one event as the loop would (tests and the benchmark feed events this way).
  void dispatch(const SDL_Event& e);
  // The renderer's hooks: whether it draws (then it reports presents itself) and its present.
  bool may_present() const { return may_present_; }
  void set_renderer_attached(bool on) { renderer_attached_ = on; }
  // The frame callback handed the renderer a frame; a frame without one counts as presented.
  void note_drawn() { frame_drawn_ = true; }
  void note_presented(int slot);
  void set_renderer_hooks(RendererHooks hooks) { renderer_ = std::move(hooks); }
  void set_loop_hooks(LoopHooks hooks) { loop_ = std::move(hooks); }

  // ---- windows ----
  HostWindow& slot(int i) { return slots_[i]; }
  HostWindow& current() { return slots_[current_]; }
  int current_index() const { return current_; }
  void select(int index) { current_ = index; }
  int slot_of_sdl(uint32_t sdl_id) const;
  bool main_exists() const { return slots_[0].window != nullptr; }
  void set_window_frame(double min_w, double min_h, double w, double h, bool drawn);
  bool can_open_windows() const;
  int32_t open_window(const String& spec);
  bool focus_window(int32_t window);
  void close_window(int32_t window);
  bool set_window_title(int32_t window, const String& title);
  void set_scale_override(double scale);
  bool draws_title_bar();
  bool is_fullscreen();
  void set_fullscreen(bool on);
  bool is_maximized();
  void hold_reveal() { reveal_held_ = true; }
  // Client messages of one type that other programs send to the app's windows: data.l[0..2].
  void watch_window_messages(std::string type, std::function<void(long, long, long)> fn);
  // The app may take the main window's close (a resident viewer puts its window away).
  void set_close_taker(std::function<bool()> fn) { close_taker_ = std::move(fn); }
  // Desktop services, started once the main window exists; while the notification-area icon
  // is up, closing the main window hides it there instead of minimising it.
  void set_desktop_hooks(std::function<void()> start, std::function<bool()> tray_shown) {
    desktop_start_ = std::move(start);
    tray_shown_ = std::move(tray_shown);
  }
  // What a drag from another program left on a window: the dropped files, or the dropped
  // words, and the pointer's place in the window's logical units.
  struct DroppedItems {
    std::vector<std::string> files;
    std::string text;
    double x = 0, y = 0;
  };
  void set_drop_watch(std::function<void(int slot, const DroppedItems& items)> fn) {
    drop_watch_ = std::move(fn);
  }
  // Hands what a drag left on a slot's window to the drop watch.
  void deliver_drop(int slot, const DroppedItems& items);
  // Each window event (SDL_WINDOWEVENT_*) of a slot, after the shell's own handling.
  void set_window_event_watch(std::function<void(int slot, int event)> fn) {
    window_event_watch_ = std::move(fn);
  }
  // Each further window as it is made, before its first show (the app styles popups there).
  void set_window_made_watch(std::function<void(int slot)> fn) {
    window_made_watch_ = std::move(fn);
  }
  // Sees each key down first, with its host key code; true takes the key.
  void set_key_watch(std::function<bool(int slot, int32_t code)> fn) { key_watch_ = std::move(fn); }
  // Alt with an arrow reaches the app as a key instead of the system-key path (Alt+Left still
  // goes back while back handling is on).
  void let_alt_arrows_through() { alt_arrows_through_ = true; }
  // No pointer until the next move, when the window's cursor comes back.
  void hide_cursor();
  // Asks the desktop for the window's own menu at a point of the window, in pixels.
  bool show_window_menu(int slot, int x, int y);
  // A note or popup window: no frame, above the others, out of the task bar; without
  // takes_focus the desktop is asked never to give it the keyboard.
  bool style_popup_window(int slot, bool takes_focus);
  void reveal_window();
  // A hidden window is shown once its next frame has been presented, so it is never seen
  // before its picture; quiet: without taking the focus. A shown window stays as it is.
  void show_when_drawn(int slot, bool quiet);
  // A hidden window draws its frames (and runs its timers) while it stays hidden.
  void draw_hidden(int slot);
  // The colour the current window shows until its picture is drawn, and windows made after it.
  void set_window_background(uint32_t rgb);
  void set_dark_title_bar(bool on);
  bool open_own_window(const std::string& name);
  bool bring_app_forward(const std::string& name);
  void host_window_closed(int slot);
  void save_window_placement();
  bool placement_allowed() const;
  double window_scale(int slot) const;
  // Pixels per window coordinate unit of SDL (1 on X11).
  double pixels_per_point(int slot) const;

  // ---- window life (private messages, close, app state) ----
  void handle_private(PrivateMessage& m);
  void on_close_request();
  void quit_app();
  void bring_back();
  void report_window_state();
  void set_app_state_handler(AppStateHandler h) { app_state_ = h; }
  void handle_link(const std::u16string& link);

  // ---- events and completions ----
  void set_completion_handler(CompletionHandler h) { completion_ = h; }
  void notify_completion(int32_t channel, int32_t id, int32_t value = 0);

  // ---- pointer, wheel, touch ----
  void mouse_event(const SDL_Event& e);
  void touch_event(const SDL_Event& e);
  int32_t event_pointer_source() const { return pointer_source_; }
  double event_time_ms() const { return event_time_; }
  void set_pointer_lock(bool on);
  bool pointer_locked() const { return lock_slot_ >= 0; }
  void take_pointer_delta(std::span<double> out);
  void set_cursor(int32_t shape);
  int32_t gamepads(std::span<double> out);

  // ---- keyboard and input method ----
  void key_event(const SDL_Event& e);
  void text_event(const SDL_Event& e);
  void focus_changed(bool gained);
  int32_t modifier_keys() const;
  void set_back_handler(BackHandler h) { back_ = h; }
  void set_back_enabled(bool on) { back_enabled_ = on; }
  bool back_request();
  void set_key_filter(KeyFilter f) { key_filter_ = f; }
  bool call_key_hook(int32_t key, int32_t mods) { return key_filter_ && key_filter_(key, mods); }
  void capture_chords(bool on);
  void set_text_caret(bool shown, double x, double y, double w, double h);
  void set_ime_mode(int32_t mode);
  void ime_enable();
  void ime_caret();

  // ---- app-drawn title bar ----
  void window_command(int32_t command);
  void begin_window_drag();
  void set_maximize_button_rect(double x, double y, double w, double h);
  bool maximize_button_hovered() { return current().max_state != 0; }
  // True when the maximise button took the mouse event.
  bool maximize_button_mouse(const SDL_Event& e);
  int frame_thickness(int slot) const;
  void apply_title_bar(int slot);

  // ---- test harness hooks ----
  void set_frame_hook(std::function<void(int frame)> hook) { frame_hook_ = std::move(hook); }
  int main_frames() const { return main_frames_; }
  FrameFn frame_fn() const { return frame_; }
  PointerFn pointer_fn() const { return pointer_; }
  WheelFn wheel_fn() const { return wheel_; }
  KeyFn key_fn() const { return key_; }
  TextFn text_fn() const { return text_; }
  void call_text(int32_t kind, const String& text, int32_t cursor);
  void call_key(int32_t code, int32_t mods);
  void call_pointer(int32_t kind, double x, double y, int32_t id);

  // The paste of the clipboard area; until it exists the keys paste plain text.
  std::function<void(int32_t mods)> paste;

  // Run-loop settings a benchmark or test may read.
  std::atomic<uint64_t> pumped_moves{0}, dropped_moves{0};

 private:
  void drop_event(const SDL_Event& e);
  std::function<void(int, const DroppedItems&)> drop_watch_;
  DroppedItems drop_items_;
  std::function<bool()> close_taker_;
  std::function<void()> desktop_start_;
  std::function<bool()> tray_shown_;
  std::function<void(int, int)> window_event_watch_;
  std::function<void(int)> window_made_watch_;
  std::function<bool(int, int32_t)> key_watch_;
  bool alt_arrows_through_ = false;
  bool cursor_hidden_ = false;
  void pump();
  void create_main_window(const std::string& name);
  void restore_window_placement();
  void present_pass();
  bool slot_visible(int i) const;
  void deliver_pointer(int kind, double x, double y, int id);
  void key_down(int32_t sym, int32_t mods);
  void paste_plain(int32_t mods);
  void wheel_event(const SDL_Event& e);
  int32_t virtual_key_to_code(int32_t sym, int32_t mods) const;
  void route_check();
  void begin_window_drag_now();
  void set_x11_property(int slot, const char* name, const char* value);
  void start_route_watch();

  HostWindow slots_[kSlots];
  int current_ = 0;
  int creating_ = -1;
  int serial_counter_ = 0;
  RememberedGeometry remembered_[kSlots];
  // Closed windows whose report has not reached the framework yet: their ids are not given
  // out again until it has, so a late report never names a newer window.
  bool close_unreported_[kSlots] = {};

  FrameFn frame_ = nullptr;
  PointerFn pointer_ = nullptr;
  WheelFn wheel_ = nullptr;
  KeyFn key_ = nullptr;
  TextFn text_ = nullptr;
  AppStateHandler app_state_ = nullptr;
  CompletionHandler completion_ = nullptr;
  BackHandler back_ = nullptr;
  KeyFilter key_filter_ = nullptr;
  bool back_enabled_ = false;

  double main_w_ = 0, main_h_ = 0, main_min_w_ = 0, main_min_h_ = 0;
  bool main_drawn_ = false;
  std::string main_title_;
  bool reveal_held_ = false, reveal_requested_ = false, revealed_ = false;
  std::optional<uint32_t> background_;
  std::string message_type_;
  unsigned long message_atom_ = 0;
  std::function<void(long, long, long)> message_watch_;
  void window_manager_event(const SDL_Event& e);
  int dark_wish_ = -1;

  double deadline_ = -1.0;
  bool run_hidden_frame_ = false;
  bool may_present_ = true;
  bool renderer_attached_ = false;
  bool frame_drawn_ = false;
  RendererHooks renderer_;
  LoopHooks loop_;
  double last_frame_ = -1.0;
  double lateness_ = 0.0;
  int main_frames_ = 0;
  bool script_set_ = false;
  std::function<void(int)> frame_hook_;

  uint64_t hidden_since_ = 0;
  uint64_t suspended_at_ = 0;
  bool hidden_for_others_ = false;
  int last_state_ = -1;

  int32_t pointer_source_ = -1;
  double event_time_ = -1.0;
  int lock_slot_ = -1;
  double lock_x_ = 0, lock_y_ = 0;
  double lock_dx_ = 0, lock_dy_ = 0;
  SDL_Cursor* cursors_[11] = {};
  bool pads_tried_ = false;
  _SDL_GameController* pads_[4] = {};

  bool chord_capture_ = false;

  std::string route_key_;
  bool route_stored_ = false;

  struct OwnWindow {
    std::string name;
    int pid = 0;
  };
  std::vector<OwnWindow> own_windows_;

  uint32_t user_event_ = 0;
  std::mutex private_lock_;
  std::deque<PrivateMessage> private_;
  std::atomic<bool> sdl_ready_{false};
  std::atomic<bool> wake_pending_{false};
  HostEventQueue events_;
};

Shell& shell();

// Runs `call` with `slot` as the current window and restores the one before (slot 0 when that
// one has lost its window meanwhile).
template <class F>
void with_slot(Shell& s, int slot, F&& call) {
  int before = s.current_index();
  s.select(slot);
  call();
  s.select(s.slot(before).window || before == 0 ? before : 0);
}

// Logical to physical pixels: half away from zero.
inline int round_px(double v) {
  return static_cast<int>(v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5));
}

uint64_t tick_ms64();

// The X display and window behind an SDL window; false off X11 (SDL's offscreen driver).
bool x11_of(SDL_Window* window, void*& display, unsigned long& xid);

// Whether the window is maximised, by the desktop's own state of it where it keeps one: SDL's
// flag is lost when a maximised window is minimised and restored (its restore clears the flag
// while the window stays maximised).
bool window_maximised(SDL_Window* window);
// Maximises or restores the window, whichever it is not, also when SDL's flag is stale.
void toggle_maximise(SDL_Window* window);

}  // namespace ulra::os
