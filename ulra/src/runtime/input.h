#pragma once
// The entries for input from the host: pointer, wheel, key, text, the back gesture and the
// app-state flags. Each normalises what the host sent, runs it as one event and hands it to
// the routing of the window host and the input layer, installed as routes.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "hostapi/types.h"
#include "signals/signal.h"

namespace ulra {

struct FieldWindow;

// Where each kind of input goes. Empty routes take nothing.
struct InputRoutes {
  std::function<void(int32_t kind, int32_t id, double x, double y)> touch;
  // Buttons 2 and 3: answers whether the event was taken; `extra_button_event` when empty.
  std::function<bool(int32_t kind, double x, double y, int32_t id)> extra_button;
  std::function<void(int32_t kind, double x, double y, int32_t id, int32_t modifiers, double t)>
      pointer;
  // Answers whether something used the wheel.
  std::function<bool(double x, double y, double dx, double dy, int32_t flags)> wheel;
  std::function<bool(int32_t code, int32_t modifiers)> focused_key;
  std::function<bool(int32_t code, int32_t modifiers)> route_key;
  std::function<bool(int32_t kind, const String& text, int32_t a, int32_t b)> device_text;
  // The old view an editing key or typed text belongs to (-1 none): it chooses which input
  // epoch of the hand moves. None installed: every key moves the key epoch.
  std::function<int32_t(int32_t code, int32_t modifiers)> key_press_id;
  std::function<int32_t(int32_t kind)> text_press_id;
  std::function<void(int32_t phase, double x, double t, double y)> wheel_back;
  std::function<bool()> selection_has_text;
  std::function<void()> clear_selection;
  std::function<bool()> press_takes_back;
  std::function<void()> cancel_pointers;
  std::function<void()> settle_layers;
  // Whether the window has hit regions from its last drawn frame.
  std::function<bool()> has_hit_regions;
  // After every key and text event: the focused text field's pending change and commit
  // reach their handlers.
  std::function<void()> notify_focused_field;
  // The window's text fields (focus, edits); none in a window without fields.
  FieldWindow* fields{nullptr};
};
InputRoutes& input_routes();

// One line of the input log: the kind and its numbers.
struct InputNote {
  std::string kind;
  std::vector<double> values;
  String text;
};
extern std::vector<InputNote> input_notes;
// Set by every input but pointer moves and leaves, back-gesture updates and wheel events;
// taken at each frame start.
extern bool discrete_input;
extern double last_press_time;
extern int32_t press_count;
extern bool wheel_used_flag;
extern bool touch_move_flag;
extern int32_t last_app_flags;
extern bool hidden_since;
Signal<int32_t>& modifiers_signal();
Signal<int32_t>& app_shown();
Signal<int32_t>& app_in_front();
Signal<int32_t>& app_active();
std::function<void(bool shown, bool in_front)>& app_state_listener();
std::function<bool(int32_t code, int32_t modifiers)>& app_key_hook();
// Runs a frame of the current window at once (the press rule); installed by the app.
std::function<void(double time)>& frame_now_hook();
// Whether a scripted run keeps the app in front whatever the host says.
std::function<bool()>& drive_keeps_front();
// Hears every visibility word the host gives while a scripted run may count it.
std::function<void(int32_t flags)>& drive_app_state_hook();

void note_input(const std::string& kind, std::vector<double> values, const String& text = {});

double event_time_ms();
int32_t shortcut_platform();

void on_pointer(int32_t kind, double x, double y, int32_t id);
// Whether a pointer event of this kind reaches the window while a scripted drive may hold
// the pointer: a real move or leave after the script placed it does not.
bool drive_keeps_pointer(int32_t kind);
void run_pointer_event(int32_t kind, double x, double y, int32_t id, int32_t modifiers,
                       int32_t source, bool touch);
// The window's own use of the middle button (3) and the pointer lock: presses and releases of
// button 3 are taken, also without a window tree; a move keeps the host's pointer-lock answer
// with the window tree. Nothing else is taken.
bool extra_button_event(int32_t kind, double x, double y, int32_t button);
void on_wheel(double x, double y, double dx, double dy, int32_t flags);
void on_key(int32_t code, int32_t modifiers);
void default_key(int32_t code, int32_t modifiers);
bool app_key_hook_takes(int32_t code, int32_t modifiers);
// The focused text field hears of its pending change and commit (the fields' route).
void notify_focused_field();
void on_text(int32_t kind, const String& text, int32_t a, int32_t b);
void run_text_event(int32_t kind, const String& text, int32_t a, int32_t b);
void on_back(int32_t kind, double x, double y, int32_t edge);
void run_back_gesture(int32_t kind, double x, double y, int32_t edge);
// Enters the back gesture in progress in the per-window records (once).
void register_back_gesture_state();
void on_app_state(int32_t flags);
void set_app_visibility(int32_t flags);
int32_t app_state_value();

void input_reset();

}  // namespace ulra
