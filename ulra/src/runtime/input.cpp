/*
 * Receives the host's pointer, wheel, key, text, back and app-state events and hands them to the
 * routes that other layers install in input_routes(). Most handlers run their work inside
 * log_event(), leave a note of the event in input_notes and request a frame where one is needed.
 * Routes and hooks may be empty, so they are tested before the call. Press times, touch moves, the
 * back gesture and the last app flags are kept between events, because later events are judged by
 * them.
 */
#include "runtime/input.h"

#include <algorithm>

#include "frame_watch/frame_watch.h"
#include "hostapi/facades.h"
#include "hostapi/host_text.h"
#include "hostapi/plain_facades.h"
#include "runtime/event_scope.h"
#include "runtime/field_entry.h"
#include "runtime/key_remap.h"
#include "signals/graph.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/pointer_kind.h"
#include "window/window_state.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {

std::vector<InputNote> input_notes;
// Set by any note that is not continuous, and cleared in this code only by input_reset().
bool discrete_input = false;
double last_press_time = -1;
int32_t press_count = 0;
bool wheel_used_flag = false;
bool touch_move_flag = false;
// The value 3 is shown plus in front, matching the signals below that start at 1, so a first
// report of 3 changes nothing.
int32_t last_app_flags = 3;
bool hidden_since = false;

namespace {

// Whether a running scripted drive placed the pointer since the last real press.
bool drive_placed_pointer = false;

// The back gesture in progress in the live window: whether one began and whether its start
// was taken, and whether a press took it. A gesture belongs to the window it began in.
struct BackGesture {
  // began_taken means something only while began is true. taken alone, with began false, marks a
  // gesture whose start was spent on clearing a selection.
  bool began = false;
  bool began_taken = false;
  bool taken = false;
};
BackGesture g_back;
constexpr size_t kInputNotesKept = 256;

void edit_key(int32_t code, int32_t modifiers) {
  field_edit_keys(input_routes().fields, code, modifiers, event_time_ms());
}

}  // namespace

InputRoutes& input_routes() {
  static InputRoutes r;
  return r;
}

// The signals here are allocated once and not destroyed, so a late reader at program exit still
// finds them.
Signal<int32_t>& modifiers_signal() {
  static auto* s = new Signal<int32_t>(0);
  return *s;
}
Signal<int32_t>& app_shown() {
  static auto* s = new Signal<int32_t>(1);
  return *s;
}
Signal<int32_t>& app_in_front() {
  static auto* s = new Signal<int32_t>(1);
  return *s;
}
Signal<int32_t>& app_active() {
  static auto* s = new Signal<int32_t>(1);
  return *s;
}
std::function<void(bool, bool)>& app_state_listener() {
  static std::function<void(bool, bool)> l;
  return l;
}
std::function<bool(int32_t, int32_t)>& app_key_hook() {
  static std::function<bool(int32_t, int32_t)> h;
  return h;
}
std::function<void(double)>& frame_now_hook() {
  static std::function<void(double)> h;
  return h;
}
std::function<void(int32_t flags)>& drive_app_state_hook() {
  static std::function<void(int32_t)> h;
  return h;
}

std::function<bool()>& drive_keeps_front() {
  static std::function<bool()> h;
  return h;
}

void note_input(const std::string& kind, std::vector<double> values, const String& text) {
  // Pointer kinds 1 and 7, the wheel and back kind 1 arrive in streams and do not count as
  // discrete input.
  bool continuous = (kind == "pointer" && !values.empty() && (values[0] == 1 || values[0] == 7)) ||
                    kind == "wheel" || (kind == "back" && !values.empty() && values[0] == 1);
  if (!continuous) discrete_input = true;
  // The list is capped at 256: note 257 pushes out the oldest.
  if (input_notes.size() >= kInputNotesKept) input_notes.erase(input_notes.begin());
  input_notes.push_back(InputNote{kind, std::move(values), text});
}

// The host's own event time wins when it is not negative. Otherwise the clock is read, except
// while a frame is built or a drive steps, when the frame's start time is used so the time does
// not move within that work.
double event_time_ms() {
  double e = host_event_time_ms();
  if (e >= 0) return e;
  if (!frame_building && !drive_stepping) return host_now_ms();
  return frame_start_ms;
}

int32_t shortcut_platform() { return host_shortcut_platform(); }

void on_pointer(int32_t kind, double x, double y, int32_t id) {
  // Touch kinds 10 to 14 become phases 0 to 4, so kind 12 is handed on as phase 2. They return
  // here and never reach the pointer path.
  if (kind >= 10 && kind <= 14) {
    if (input_routes().touch) input_routes().touch(kind - 10, id, x, y);
    return;
  }
  if (!drive_keeps_pointer(kind)) return;
  // The host's modifier keys are asked for only on a press; other kinds are passed on with 0.
  int32_t modifiers = kind == 0 ? host_modifier_keys() : 0;
  int32_t source = host_event_pointer_source();
  run_pointer_event(kind, x, y, id, modifiers, source, false);
}

// Returns false when the event must be dropped, and updates the flag on the way. For example,
// after a scripted hover a real kind 1 is dropped; a real kind 0 then clears the flag, and the
// next kind 1 passes.
bool drive_keeps_pointer(int32_t kind) {
  // A scripted drive places the pointer itself. A window mapped late under a resting real
  // pointer sends that pointer's crossing (its move, a leave) after the script's hover; it
  // would take the hover away. A real press lands and gives the real pointer back.
  if (!drive_keeps_front() || !drive_keeps_front()()) {
    drive_placed_pointer = false;
  } else if (drive_stepping) {
    drive_placed_pointer = true;
  } else if (kind == 0) {
    drive_placed_pointer = false;
  } else if (drive_placed_pointer && (kind == 1 || kind == 7)) {
    return false;
  }
  return true;
}

void run_pointer_event(int32_t kind, double x, double y, int32_t id, int32_t modifiers,
                       int32_t source, bool touch) {
  InputRoutes& routes = input_routes();
  WindowTree& w = window_tree();
  // A press is hit-tested against an up-to-date layout: a frame runs first when the last
  // tree pass is older than the press.
  if (kind == 0 && w.last_frame_ms >= 0 && !in_frame && !frame_building && event_depth == 0 &&
      (!routes.has_hit_regions || routes.has_hit_regions())) {
    double e = event_time_ms();
    // The half millisecond keeps events of practically the same time from forcing another frame.
    // With the last frame at 1000, a press at 1000.3 uses the existing layout, while one at 1016
    // runs a frame first unless another press was just handled.
    if (e > w.last_frame_ms + 0.5 && e > last_press_time + 0.5 && frame_now_hook())
      frame_now_hook()(e);
  }
  // This must follow the check above, which compares with the time of the earlier event.
  if (kind == 0 || kind == 2 || kind == 3) last_press_time = event_time_ms();
  bool move = kind == 1 || kind == 5;
  // The old flag is read before it is overwritten below: a move straight after a touch move is a
  // repeat.
  bool repeat = touch_move_flag && move;
  bool touch_move = touch && move;
  touch_move_flag = touch_move;
  log_event("pointer", !repeat, [&] {
    // Whether the pointer is a mouse follows the source of its latest event.
    host_read_update(source);
    std::vector<double> log{double(kind), x, y, double(id), double(modifiers)};
    // An unknown source is still written for a touch move, so that the touch mark is always the
    // seventh value and the source the sixth.
    if (source >= 0 || touch_move) log.push_back(source);
    if (touch_move) log.push_back(1);
    // A taken extra button ends the event here: no note, no position, no route and no press count.
    // The built-in rule is used only when no route is installed.
    if (routes.extra_button ? routes.extra_button(kind, x, y, id)
                            : extra_button_event(kind, x, y, id))
      return;
    note_pointer_position(kind, x, y);
    note_input("pointer", log);
    if (routes.pointer) routes.pointer(kind, x, y, id, modifiers, event_time_ms());
    if (kind == 0 || kind == 4) ++press_count;
  });
}

// Button 3 is taken on kinds 0 and 2. A kind 1 event is never taken, but it refreshes the window's
// pointer-lock state from the host.
bool extra_button_event(int32_t kind, double x, double y, int32_t button) {
  (void)x;
  (void)y;
  if (kind == 0 || kind == 2) return button == 3;
  if (kind == 1 && current_window_tree) current_window_tree->pointer_locked = host_pointer_locked();
  return false;
}

void on_wheel(double x, double y, double dx, double dy, int32_t flags) {
  // Cleared first, so that with no wheel route the host is told the wheel was not used.
  wheel_used_flag = false;
  log_event("wheel", true, [&] {
    note_input("wheel", {x, y, dx, dy, double(flags)});
    if (input_routes().wheel) wheel_used_flag = input_routes().wheel(x, y, dx, dy, flags);
  });
  host_wheel_used(wheel_used_flag);
}

bool app_key_hook_takes(int32_t code, int32_t modifiers) {
  if (!app_key_hook()) return false;
  if (!app_key_hook()(code, modifiers)) return false;
  // The key is noted here because default_key(), which otherwise does it, is skipped once the hook
  // takes the key.
  note_input("key", {double(code), double(modifiers)});
  return true;
}

void on_key(int32_t code, int32_t modifiers) {
  // Modifiers are published before the key is handled and before the chord is remapped, so the
  // signal holds what the host sent. A code of 0 reports modifiers alone and stops after this
  // step.
  if (modifiers != modifiers_signal().untracked()) {
    log_event("modifiers", false, [&] { modifiers_signal().set(modifiers); });
    request_frame_if_idle();
  }
  if (code == 0) return;
  std::tie(code, modifiers) = remap_cancel_chord(code, modifiers);
  log_event("key", false, [&] {
    if (!app_key_hook_takes(code, modifiers)) default_key(code, modifiers);
    notify_focused_field();
  });
}

// Offers the key in a fixed order: the focused element, then the general route, then field
// editing. The first taker ends it, so a key used by the focused element does not also edit text.
// A key taken by route_key is not noted here.
void default_key(int32_t code, int32_t modifiers) {
  InputRoutes& routes = input_routes();
  if (routes.focused_key && routes.focused_key(code, modifiers)) {
    note_input("key", {double(code), double(modifiers)});
    hand_key_epoch();
    request_frame_if_idle();
    return;
  }
  if (routes.route_key && routes.route_key(code, modifiers)) return;
  const int32_t f = routes.key_press_id ? routes.key_press_id(code, modifiers) : -1;
  note_input("key", {double(code), double(modifiers)});
  bump_input_epoch(f);
  edit_key(code, modifiers);
  if (code == 17 && routes.settle_layers) routes.settle_layers();
}

void on_text(int32_t kind, const String& text, int32_t a, int32_t b) {
  log_event("text", false, [&] {
    run_text_event(kind, text, a, b);
    notify_focused_field();
  });
}

void notify_focused_field() {
  if (input_routes().notify_focused_field) input_routes().notify_focused_field();
}

void run_text_event(int32_t kind, const String& text, int32_t a, int32_t b) {
  InputRoutes& routes = input_routes();
  FieldWindow* fields = routes.fields;
  int32_t field = focused_field_id(fields);
  // Kind 7 has no press id and is noted with field -1, even when a field has the focus.
  const int32_t f = kind == 7 ? -1 : routes.text_press_id ? routes.text_press_id(kind) : -1;
  note_input("text", {double(kind), double(a), double(b), double(kind == 7 ? -1 : field)}, text);
  bump_input_epoch(f);
  double now = event_time_ms();
  // Committing a composition comes before the device route, so that route cannot take it.
  if (kind == 7) {
    field_commit_composition(fields, now);
    request_frame_if_idle();
    return;
  }
  if (routes.device_text && routes.device_text(kind, text, a, b)) return;
  if (kind == 4) {
    // Delete around the caret: a units before it and b after it, as the input method asks.
    field_delete_around(fields, a, b, now);
    request_frame_if_idle();
    return;
  }
  // Without a focused field the text goes no further, though it has been noted and the input epoch
  // bumped.
  if (field < 0) return;
  if (kind == 9 || kind == 10 || kind == 11) {
    // The offsets arrive in 64ths and are divided as doubles to keep the fraction: 96 becomes 1.5.
    field_caret_slide(fields, kind, a / 64.0, b / 64.0, now);
  } else {
    field_text_edit(fields, kind, text, a, b, now);
  }
  request_frame_if_idle();
}

void register_back_gesture_state() {
  static bool registered = false;
  // The static flag makes repeated calls harmless: the gesture state is registered once.
  if (registered) return;
  registered = true;
  register_window_state(state_entry_new<BackGesture>(g_back, [] { return BackGesture{}; }));
}

void on_back(int32_t kind, double x, double y, int32_t edge) {
  log_event("back", true, [&] { run_back_gesture(kind, x, y, edge); });
}

// Kind 0 begins a gesture, kind 1 moves it, and kinds 2 and 3 end it. A kind 2 with no beginning
// is a whole back step by itself. Whether a press takes the gesture is decided at its start and
// kept, so the answer cannot change halfway.
void run_back_gesture(int32_t kind, double x, double y, int32_t edge) {
  InputRoutes& routes = input_routes();
  double t = tree_now_ms();
  if ((kind == 0 || (kind == 2 && !g_back.began && !g_back.taken)) && routes.selection_has_text &&
      routes.selection_has_text()) {
    if (routes.clear_selection) routes.clear_selection();
    g_back.began = false;
    // After a kind 0 the rest of the gesture counts as taken, so its end does not also go back. A
    // lone kind 2 has no rest, and leaves nothing set.
    g_back.taken = kind == 0;
    request_frame_if_idle();
    return;
  }
  bool taken;
  if (kind == 0) {
    taken = routes.press_takes_back && routes.press_takes_back();
  } else if (g_back.began) {
    taken = g_back.began_taken;
  } else if (g_back.taken) {
    taken = true;
  } else {
    taken = routes.press_takes_back && routes.press_takes_back();
  }
  if (!taken) note_input("back", {double(kind), x, y, double(edge)});
  // From edge 1 the distance is measured from the right side: in a window 800 wide, x 790 becomes
  // 10. The note above keeps the host's own x.
  if (edge == 1) x = window_tree().width - x;
  auto back = [&](int32_t phase, double bx, double by) {
    if (routes.wheel_back) routes.wheel_back(phase, bx, t, by);
  };
  if (kind == 0) {
    g_back.began = true;
    g_back.began_taken = taken;
    back(0, x, y);
  } else if (kind == 1) {
    back(1, x, y);
    request_frame();
    return;
  } else if (kind == 2) {
    back(4, 0, -1);
    g_back.began = g_back.taken = false;
  } else if (kind == 3) {
    back(3, 0, -1);
    g_back.began = g_back.taken = false;
  }
  if (taken) {
    request_frame();
  } else {
    request_frame_if_idle();
  }
}

void on_app_state(int32_t flags) {
  note_input("app", {double(flags)});
  frame_watch_poke();
  // The drive hook hears the host's flags even when the drive then keeps the app in front and the
  // visibility stays as it was.
  if (drive_app_state_hook()) drive_app_state_hook()(flags);
  if (drive_keeps_front() && drive_keeps_front()()) {
    host_log_line(host_text::from_utf8("DRIVE the host says the app is " + std::to_string(flags) +
                                       " (1 shown, 2 in front): kept in front for the run"));
    return;
  }
  set_app_visibility(flags);
}

void set_app_visibility(int32_t flags) {
  if (flags == last_app_flags) return;
  last_app_flags = flags;
  bool shown = flags & 1, front = flags & 2;
  // The three signals are written in one batch, so dependents see one change instead of a mix of
  // old and new. Bit 1 is shown, bit 2 in front, and active needs bit 1 or bit 4: flags 4 gives
  // not shown, not in front, but active.
  batch([&] {
    app_shown().set(shown ? 1 : 0);
    app_in_front().set(front ? 1 : 0);
    app_active().set((flags & 1) || (flags & 4) ? 1 : 0);
  });
  if (!shown) hidden_since = true;
  // An app that is not in front may not get the end of a press, so pointers in progress are
  // cancelled.
  if (!front && input_routes().cancel_pointers) input_routes().cancel_pointers();
  if (app_state_listener()) app_state_listener()(shown, front);
  request_frame_if_idle();
}

int32_t app_state_value() { return app_shown().get(); }

// Puts the plain variables back to their starting values. The signals, routes and hooks are left
// as they are.
void input_reset() {
  input_notes.clear();
  discrete_input = false;
  last_press_time = -1;
  press_count = 0;
  wheel_used_flag = false;
  touch_move_flag = false;
  last_app_flags = 3;
  hidden_since = false;
  drive_placed_pointer = false;
  g_back = BackGesture{};
}

}  // namespace ulra
