#pragma once
// The application object: run_app wires the framework's callbacks to the host and hands
// control to the host's loop; frame is the whole per-frame sequence of one window, ending
// with the decision how the next frame comes.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "hostapi/types.h"

namespace ulra {

struct View;
struct WindowTree;

struct BenchState {
  int32_t mode{0};  // the host's bench setting, 3 read as 0
  int32_t raw{0};
};
extern BenchState bench_state;

// The window theme hook: given the main window's tree (its clear colour).
extern std::function<void(WindowTree&)> window_theme_hook;

// root builds the main window's root view; content is the theme hook when root is given,
// else the window-tree builder of the root's only child, which fills the window.
void run_app(const String& title, std::function<void(WindowTree&)> content,
             std::function<void(View)> root = {}, std::function<void()> corner = {},
             int32_t wrap_root = -1);
void start_host_loop(const String& title);
// The root of a window given content alone: one old view that fills the window.
void default_root_builder(View root, const std::function<void(WindowTree&)>& content);
// Marks the root as the scope root, then runs the app's builder with it.
void scope_root_builder(View root, const std::function<void(View)>& builder);
// Places every node placed beside an anchor on the main tree again (faces, text scale, zoom).
void refresh_besides();

// The host callbacks.
void frame_callback(double width, double height, double scale, double now);
void pointer_callback(int32_t kind, double x, double y, int32_t id);
void wheel_callback(double x, double y, double dx, double dy, int32_t flags);
void key_callback(int32_t code, int32_t modifiers);
void text_callback(int32_t kind, const String& text, int32_t a, int32_t b);
void back_callback(int32_t kind, double x, double y, int32_t edge);
bool key_filter_callback(int32_t code, int32_t modifiers);
void app_state_callback(int32_t flags);
void completion_callback(int32_t channel, int32_t id, int32_t value);

// Windows the host closed. The close runs once no frame and no event is on the stack; a
// window reopened under the same id in the meantime stays open.
struct WindowCloseHooks {
  std::function<void(int32_t id)> closed_by_host;
  // Makes a window's state current for a callback; answers false for a window not open.
  std::function<bool(int32_t id, const std::function<void()>& body)> run_in_window;
};
WindowCloseHooks& window_close_hooks();
void note_window_opened(int32_t id);
int32_t window_open_serial(int32_t id);

// Per-window frame flags of the frame step.
struct FrameStep {
  bool frame_again{false};
  bool views_moved{false};
  bool views_flag{false};
  bool full_rate{false};
  bool list_relaid{false};
  bool animating{false};
  bool tree_animating{false};
  bool tasks_waiting{false};
  bool repaint_only{false};
  double due_time{0};
  // The wake asked for at `due_time` is the view tree's timers' alone; what else waits, and
  // when (-1: nothing).
  bool timers_only_wake{false};
  double wake_beside_timers{-1};
  double present_ms{0};
  double damage_share{0};
  std::optional<int32_t> seen_atlas_generation;
};
extern FrameStep frame_step;

// The completion channel on which the host tells that the wake the last frame asked for came
// while no window wanted a frame. The view tree's timers run then without one when they are
// all that waited, and a frame runs only when what they did asks for it; otherwise the wake
// asks for the frame as before.
inline constexpr int32_t kTimerWakeChannel = 18;
void timer_wake();
// A stream the app polls itself said something between frames: the same polls run then,
// with the app's stream pollers, and a frame runs only when what they did asks for one.
void stream_wake();

struct FramePace {
  double last{-1};
  int32_t index{-1};
};
extern FramePace frame_pace;
inline constexpr std::array<double, 5> frame_rates = {60, 40, 30, 20, 15};
double pace_frame(double now);
void reset_frame_pace();
// The damage record's change measures of this frame; installed for tests, else read from it.
std::function<std::optional<std::pair<double, double>>()>& change_measures_hook();
// A full-rate deadline after now; installed by the window host.
std::function<bool(double now)>& full_rate_deadline_hook();

// The UI zoom the last frame applied.
double ui_zoom();
// The factor between host pixels and UI units, applied at the next frame.
void set_ui_zoom(double zoom);

// What the frame step runs around the body; each is optional.
struct FrameStepHooks {
  std::function<void(WindowTree&)> after_present;  // node pictures, the draw hash, budgets
  std::function<void(WindowTree&, double tree_ms, double work_ms, double present_ms)> reports;
  std::function<bool(WindowTree&)> run_tickers;
  std::function<void(WindowTree&)> after_frame;
  std::function<void(WindowTree&)> export_accessibility;
  std::function<void(WindowTree&)> drive_frame;
  // The moment the scripted run's step waits for, when it waits for that alone (the frames
  // before it are not its own); -1 when its step reads every frame.
  std::function<double()> drive_waits_until;
  // Starts a scripted run from what drive_env read, as the host loop starts.
  std::function<void()> drive_begin;
  // The window's text dump for the draw hash.
  std::function<String()> tree_text;
  // The native views' reads at the start of a frame, and what the frame tells the host of them
  // once its instances are made.
  std::function<void(double now)> frame_start;
  std::function<void(WindowTree&)> tell_views;
};
FrameStepHooks& frame_step_hooks();
// The last step of each frame's start: the window's input state reaches its `Hand` once the
// events and polls before it have run. The input side installs it; it outlives test resets.
std::function<void()>& hand_publish_step();

void frame(double width, double height, double scale, double now);
// "DRAWHASH " for the frame's instances while draw lines are wanted (and the dump it names).
void draw_hash_line(double width, double height, double scale, double now);
// Native views moved: the next frame runs, and the one after it sees the views flag.
void request_frame_for_views();
// The paint or a list needs frames at the full rate this frame.
void want_full_rate();
// A list laid out its rows; while its motion runs the frame asks for the next one.
void note_list_relayout(bool animating);
int32_t atlas_generation_now();
bool layout_reason_noted();

// Installs the runtime's steps into the frame watch (once).
void runtime_install();
// Back to the starting state (tests).
void runtime_reset();

}  // namespace ulra
