#pragma once
// The window's input record: the pointer, press, focus, layer and device state that the window
// tree's input code keeps beside `WindowTree`, and the hooks through which it reaches the
// neighbours it does not own (lists and scrolling, text fields, the view tree, the host's
// frame requests). Every hook has a neutral default, so a window without lists or fields
// routes input all the same. One record per window, swapped with the window's state.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "input/wheel_back.h"
#include "view/node.h"
#include "view/node_state.h"
#include "view/velocity.h"
#include "window/window_tree.h"

namespace ulra {

struct Tree;
struct PressState;

// Pointer event kinds of `tree_pointer_event`.
namespace pointer_kind {
constexpr int32_t press = 0, move = 1, release = 2, cancel = 3, second_down = 4, second_move = 5,
                  second_up = 6, leave = 7, first_up = 8;
}

// Framework key codes the input code tests by name.
namespace key_code {
constexpr int32_t backspace = 1, del = 2, left = 3, right = 4, up = 5, down = 6, enter = 7,
                  home = 8, end = 9, page_up = 15, page_down = 16, escape = 17, tab = 18,
                  space = 1032;
}
// Framework modifier bits.
namespace modifier {
constexpr int32_t shift = 1, ctrl = 2, alt = 4, meta = 8;
}

struct ClickRecord {
  int32_t id{0};
  double time{-1e18}, x{0}, y{0};
};

// A node that follows a drag along an axis.
struct MoveState {
  int32_t axis{0};  // 0 never drags, 1 vertical, 2 horizontal, 3 or more free
  bool touch_delay{false};
  bool delayed{false};
  bool pressed{false};
  bool dragging{false};
  double start_x{0}, start_y{0};
  double last_x{0}, last_y{0};
  double total_x{0}, total_y{0};
  double release_vx{0}, release_vy{0};
  bool flung{false};
  bool tapped{false};
};

// What a drag-hook handler receives.
struct DragHookEvent {
  enum Kind { start, move, end, cancel } kind{start};
  double x{0}, y{0};
  std::optional<std::array<double, 4>> rect;  // start: where the last frame drew the node
};
using DragHandler = std::function<void(const DragHookEvent&)>;

// The handler side of a back swipe in progress.
struct BackTarget {
  std::function<void(int32_t phase, double dx, double width, double time, double velocity)> handler;
  double origin{0}, width{0};
  std::optional<NodeId> node;
  int32_t level{0};  // 0 window-level, 1 node-level
  std::function<void(double dx, double time, double velocity)> peek;
};

// One focusable node of the window tree in one frame.
struct FocusStop {
  int32_t id{0};
  int32_t group{0};
  int32_t owner_entry{0};
  int32_t record_index{-1};
  uint8_t keys{0};  // 1 Enter activates, 2 Space activates, 4 takes the navigation keys
  bool focus_on_press{false};
  std::optional<NodeId> handle;
};

struct FocusGroup {
  int32_t axis{0};  // 0 Left/Right, 1 Up/Down, 2 both
  bool wraps{false};
  int32_t last_member{0};
  int32_t preferred_member{0};
  int32_t seen_frame{0};
};

struct KeyPress {
  int32_t code{0};
  int32_t modifiers{0};
  bool handled{false};
};

struct LayerEntry {
  int32_t id{0};
  int32_t record_index{-1};
  int32_t parent{0};
  bool modal{false};
  bool holds_focus{false};
  bool closes_on_escape{false};
  std::function<bool()> escape_guard;
  std::function<bool()> on_dismiss;
  bool closes_on_outside_press{false};
  bool disabled{false};
  int32_t anchor_id{0};
  std::optional<NodeId> safe_node;
  int32_t focus_on_open{0};
  // The layer number the record paints in (the window host's `layer_root_of`).
  int32_t layer{0};
  // The laid rectangles (x, y, width, height) of the layer record's direct children that
  // count for "inside"; children with the exclusion flag are left out by the frame build.
  std::vector<std::array<double, 4>> child_boxes;
};

struct LayerStackItem {
  int32_t index{-1};
  std::optional<NodeId> return_focus;
  int32_t token{0};
  int32_t layer{0};
  std::optional<NodeId> node;
  int32_t outer_token{0};
};

// What the input code asks of its neighbours. Defaults answer "nothing there".
struct InputHooks {
  // The node behind a window id still lives in the current tree, is not inert.
  std::function<bool(int32_t id)> reachable;
  // Ids that take wheel and drag input themselves (touch targeting keeps them).
  std::function<bool(int32_t id)> takes_wheel_and_drag;
  bool desktop_form{true};
  std::optional<double> target_width_floor;  // min target size: a width at which 36 applies
  // Text fields and devices by window id.
  std::function<bool(int32_t id)> is_text_field;
  std::function<bool(int32_t id)> field_text_empty;
  std::function<bool(int32_t id)> field_keeps_tab;
  // Drag candidates under a point, top-most first (lists, sideways boxes, move states), and
  // whether the choice among them is made at the press (empty: it is left to the moves).
  std::function<std::vector<int32_t>(double x, double y)> drag_candidates;
  std::function<bool(const std::vector<int32_t>& candidates)> drag_decided_at_press;
  // A list drag: scroll by dy; release with a velocity.
  std::function<void(int32_t id, double dy)> scroll_list;
  std::function<void(int32_t id, double vy)> release_list;
  // The window-level and node-level back targets at this moment.
  std::function<std::optional<BackTarget>()> back_target_now;
  // A node back target is still live and the tree can take input.
  std::function<bool(const BackTarget&)> back_target_live;
  std::optional<std::array<double, 4>> back_swipe_area;  // x, y, w, h
  // Frames and the host.
  std::function<void()> request_frame;
  std::function<void()> request_frame_if_idle;
  std::function<void()> begin_window_drag;
  // Click handlers of a node (both tables run), and its double-click handler (false: none).
  std::function<void(int32_t id)> run_click;
  std::function<bool(int32_t id)> run_double_click;
  // Focus: whether a stop's view node can take the focus; the id map's view node.
  std::function<bool(const std::optional<NodeId>&)> node_takes_focus;
  // Notifications of the focus change step.
  std::function<void(int32_t old_id)> node_lost_focus;
  std::function<void(int32_t old_id, int32_t new_id)> focus_changed;
  std::function<void(int32_t id)> bring_into_view;
  // Text selection: a press with its count, a move while selecting (true: it took the move),
  // the end of a selection drag, and the secondary press.
  std::function<void(double x, double y, int32_t count)> selection_press;
  std::function<bool(double x, double y)> selection_move;
  std::function<void()> selection_release;
  std::function<void(double x, double y)> secondary_press;
  // A press into a text field: place the caret or extend (shift) and select by count.
  std::function<void(int32_t id, double x, double y, int32_t count, bool shift)> field_press;
  std::function<void(int32_t id, double x, double y, int32_t count, bool shift)> field_drag;
  // The scripted driver's held press.
  std::function<void()> drop_held_press;
  // The view tree being built (for key routing); none when no view tree is built.
  std::function<Tree*()> view_tree;
  // The current tree's fixed clock (scripted runs), negative when none.
  std::function<double()> fixed_clock;
  // Where the pointer events of the touch state machine go (the app's pointer path).
  std::function<void(int32_t kind, double x, double y, int32_t modifiers, bool coalesced)>
      touch_pointer;
  // The host's current modifiers.
  std::function<int32_t()> host_modifiers;
  // The touch latency mark: set when a tracked finger lifts, let go when the touch is cancelled.
  std::function<void()> touch_submit_mark;
  std::function<void()> touch_cancel;
  // The window host's focus check: may clear the focused id when its node cannot take it.
  std::function<void()> refresh_focus;
  // The view layer of a window id's node (-3 when unknown) and the top modal layer of the
  // view tree being built (-2 when none is built).
  std::function<int32_t(int32_t id)> view_layer_of;
  std::function<int32_t()> top_modal_layer;
  // The window's stops in focus order (the view tree's candidates merged with the last
  // stops); empty hook: the last stops as they stand.
  std::function<std::vector<FocusStop>()> focus_order;
  // Once a frame after the paint: the view tree's layers that opened or closed since the last
  // frame take or give back the focus.
  std::function<void()> follow_view_layers;
  // Activation by Enter or Space counts as a tap: the hovered target and motions follow.
  std::function<void(int32_t id)> hover_by_id;
  // The window's id for a view node, 0 when none; the view node of an id.
  std::function<std::optional<NodeId>(int32_t id)> view_node_of;
  // A focused text field or device whose node is gone this frame.
  std::function<bool(int32_t id)> focus_node_gone;
  // The keys a text field keeps for itself (Tab among them when it keeps Tab).
  std::function<std::vector<int32_t>(int32_t id)> field_kept_keys;
  // The tree's default Enter action for the focused node's layer (true when one ran).
  std::function<bool(std::optional<NodeId> focus)> default_enter;
  // The tree's current time for key dispatch.
  std::function<double()> tree_now;
  // Where the last frame drew a node (x, y, width, height): its topmost region with that id,
  // widened by the regions of that id right below it.
  std::function<std::optional<std::array<double, 4>>(int32_t id)> drawn_rect;

  // -- Scrolling's side of a pointer gesture (scroll bars, lists, sideways boxes) --
  // Scroll-bar hover at a point ((-1, -1): the pointer left), a thumb drag following the
  // point, and the end of a thumb drag.
  std::function<void(double x, double y)> bar_hover;
  std::function<void(int32_t bar, double x, double y)> bar_drag_move;
  std::function<void(int32_t bar)> release_bar_drag;
  // A press on a target: the bar whose thumb it grabbed (the drag has begun), or 0.
  std::function<int32_t(int32_t target)> grab_bar_thumb;
  // The window tree's hover at a point, and the pointer cursor chosen again.
  std::function<void(double x, double y)> hover_at;
  std::function<void()> choose_cursor;
  // The chosen cursor handed to the host (only when it changed); empty: the host's own call.
  std::function<void(int32_t cursor)> hand_cursor;
  // A list still moves (its velocity is not 0 or its motion runs); catching it stops its
  // motion and, for the drag owner, marks it caught; a press clears the owner's drag offset.
  std::function<bool(int32_t id)> list_moving;
  std::function<void(int32_t id, bool owner)> catch_list;
  std::function<void(int32_t id)> clear_drag_offset;
  // The drag owner once the pointer moved (dx, dy) from the press: a candidate that can move
  // that way beyond the slop; 0 while none is decided. Empty: the first candidate owns it.
  std::function<int32_t(const std::vector<int32_t>& candidates, double dx, double dy)>
      decide_drag_owner;
  // Sideways boxes: reset at a press, scrolled by a move (false: it refused), flung or
  // stopped (velocities 0) at the end, and their focus-driven scrolling stopped when the
  // focus left them.
  std::function<bool(int32_t id)> is_sideways;
  std::function<void(int32_t id)> sideways_reset;
  std::function<bool(int32_t id, double dx, double dy)> sideways_drag;
  std::function<void(int32_t id, double vx, double vy)> sideways_fling;
  std::function<void()> sideways_focus_left;

  // -- Handles and the selection across nodes --
  // The focused field's handle under a point: kind 1 caret, 2 selection end, 3 selection
  // start, with the anchor y the grab is measured from (the caret's bottom for kind 1).
  struct HandleHit {
    int32_t kind{0};
    double anchor_y{0};
  };
  std::function<std::optional<HandleHit>(int32_t field, double x, double y)> field_handle_at;
  // The grabbed handle follows (x, y) (the grab offset already taken off), at time.
  std::function<void(int32_t field, int32_t kind, double x, double y, double time)>
      field_handle_drag;
  // The field's edit menu: 0 hide, 1 show, 2 toggle.
  std::function<void(int32_t field, int32_t how)> edit_menu;
  // A touch press on one of the selection's two handles (true: the handle took it).
  std::function<bool(double x, double y)> touch_handle_press;
  // A selection across nodes is active; its drag runs; its touch handles show; clearing it.
  std::function<bool()> selection_active;
  std::function<bool()> selection_dragging;
  std::function<bool()> selection_handles_shown;
  std::function<void()> clear_selection;
  // The live focused field collapses its own selection onto the caret.
  std::function<void(int32_t field)> collapse_field_selection;
  // The field's caret is told to the host again (the last reported caret key becomes "tap").
  std::function<void(int32_t field)> report_caret_again;
  // Settles the current view tree to its clock after an unclaimed release.
  std::function<void()> settle_tree;

  // -- The wheel --
  // The wheel back-swipe gesture sees a wheel event first (true: it took it).
  std::function<bool(double x, double y, double dx, double dy, int32_t flags)> wheel_back_gesture;
  // The view tree's wheel routing: none when it did not take the event, else its result
  // sign. `scroll` offers the step to the window tree's targets in the layer the view tree
  // hosts at that node (true: they took it).
  std::function<std::optional<int32_t>(double x, double y, double dx, double dy, int32_t flags,
                                       const std::function<bool(NodeId layer)>& scroll)>
      tree_wheel;
  // The window tree's wheel at a point (true: a target used it) and whether it would take it
  // (changing nothing), with the host's flags as they came (the view tree's copy carries marks
  // of its own), for one layer or, with none, over all regions; then the wheel-taking nodes
  // under the point.
  using WheelAt = std::function<bool(double x, double y, double dx, double dy, int32_t flags,
                                     bool from_back_swipe, std::optional<NodeId> layer)>;
  WheelAt wheel_scroll_at, wheel_scroll_possible_at;
  std::function<void(double x, double y, double dx, double dy)> wheel_nodes;

  // -- Layer order --
  // A window-tree record starts a layer; its entry layer (none: not known yet); the view
  // node its record was built for.
  std::function<bool(int32_t record)> starts_layer;
  std::function<std::optional<int32_t>(int32_t record)> entry_layer;
  std::function<std::optional<NodeId>(int32_t record)> record_view_node;

  // -- The press gesture --
  // A frame at a later time (ms from now), and the long press held at a point.
  std::function<void(double after_ms)> wake_after;
  std::function<void(double x, double y, int32_t modifiers)> long_press;
};

// A device: a node that takes raw keys and text instead of the framework's editing.
struct DeviceEvent {
  enum Kind { text, key } kind{text};
  String text_value;
  bool down{false};
  std::string key_name, code_name;
  int32_t mods{0};  // device bits: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift
};
struct Device {
  String composition;
  std::function<void(const String&)> composition_signal;  // told when the composition changes
  std::deque<DeviceEvent> queue;                          // while there is no handler
  std::function<void(const DeviceEvent&)> on_event;
  std::function<void(const String&)> on_replace;
  size_t dropped{0};  // events let go because the queue was full
};

// The press gesture as the frame sees it: where and when the press began, and whether its
// long press was reported.
struct PressGesture {
  bool held{false};
  double start_x{0}, start_y{0}, start_ms{0};
  int32_t modifiers{0};
  bool long_reported{false};
};

struct InputWindow {
  InputHooks hooks;

  // -- Pointer (the window's pointer fields that `WindowTree` does not carry) --
  bool last_input_flag{false};
  int32_t bar_drag{0};
  bool pressed{false};
  int32_t press_target{0};
  std::vector<int32_t> clicked, double_clicked;
  ClickRecord last_click;
  int32_t click_count{0};
  // The last press for multi-click counting: its time and point (`start_time`, `start_x`,
  // `start_y` of the view's press record); its count is `click_count`. None before the first.
  std::optional<PressRecord> last_press;
  int32_t drag_owner{0};
  std::vector<int32_t> drag_candidates;
  bool drag_owner_decided{false};
  bool dragging{false};
  bool drag_scrolling{false};
  double press_x{0}, press_y{0}, press_ms{0};
  bool moved{false};
  bool touch_drag{false};
  int32_t press_modifiers{0};
  std::optional<std::pair<double, double>> release_point;
  double press_claimed_ms{-1};
  double last_x{0}, last_y{0}, last_ms{0};
  bool field_press{false};
  int32_t pending_tap_field{0};
  ClickRecord last_tap;
  int32_t back_swipe{0};
  std::optional<std::pair<double, double>> last_press_point;
  VelocityTracker velocity_x, velocity_y;
  struct Contact {
    double x{0}, y{0};
    bool active{false};
  } second;
  bool input_seen{false};
  int32_t platform_kind{3};
  // The drag-scroll switch the paint pass leaves each frame: off, lists are no drag owners
  // and no back swipe starts.
  bool drag_scroll{true};
  int32_t handle_field{0};
  int32_t handle_kind{0};  // 1 caret, 2 selection end, 3 selection start
  double handle_grab_dy{0};
  // Where the last wheel event went: 1 the tree took it, 2 and scrolled, 3 the window tree.
  int32_t wheel_state{0};
  PressGesture gesture;
  // The per-frame press record and what its computation keeps between frames.
  struct PressSummary {
    int32_t frame_seen{-1};
    bool was_pressed{false};
    double noted_at{0};
  } press_machine;
  std::shared_ptr<const PressState> press_summary;

  // -- Touch contacts --
  std::array<bool, 2> contact_active{false, false};
  std::array<int32_t, 2> contact_id{0, 0};
  double touch_last_x{0}, touch_last_y{0};
  bool coalesced_move{false};

  // -- Move states and the drag hook --
  std::unordered_map<int32_t, MoveState> move_states;
  // Nodes that take the wheel themselves (the wheel stops there); true: a step with Ctrl, Meta
  // or unscaled deltas over one is told to the host as used.
  std::unordered_map<int32_t, bool> wheel_targets;
  // What the last wheel step found under the point (0 none), emptied before each step.
  int32_t last_wheel_target{0};
  std::unordered_map<int32_t, DragHandler> drag_handlers;
  std::optional<DragHandler> grab;

  // -- Back swipe --
  // The wheel's back-swipe detector of this window.
  WheelState wheel_back;
  std::optional<BackTarget> back_target;
  bool back_swallow{false};
  std::optional<bool> back_enabled_told;  // what the host was last told

  // -- Focus --
  bool focus_returned{false};
  int32_t last_focused_id{0};
  std::vector<FocusStop> frame_stops, last_stops;
  std::map<int32_t, FocusGroup> focus_groups;
  std::vector<int32_t> tapped_ids;
  // Accessibility actions by node id (6 is "focus"); those of this frame are seen by the
  // first build pass only.
  std::vector<std::pair<int32_t, int32_t>> pending_access_actions, access_actions_now;
  std::vector<KeyPress> frame_keys, pending_keys;
  // Closures told of a press placed into a text field (field id, x, y, edit actions); the
  // framework registers none.
  std::vector<std::function<void(int32_t id, double x, double y, int32_t actions)>> press_listeners;

  // -- Layers --
  std::vector<LayerEntry> layer_entries, new_layer_entries;
  std::unordered_map<int32_t, int32_t> layer_tokens, closed_tokens, closed_openings;
  std::unordered_set<int32_t> hidden_layers;
  std::map<int32_t, int32_t> close_requests;
  std::unordered_map<int32_t, int32_t> return_focus;
  std::unordered_map<int32_t, std::pair<int32_t, std::function<void(int32_t)>>> on_close;
  std::vector<int32_t> layers_focused_into;
  std::unordered_set<int32_t> closed_layer_ids;
  std::optional<std::pair<double, double>> press_point;
  std::optional<int32_t> press_floor;
  std::vector<LayerStackItem> layer_stack;  // top first
  std::vector<LayerStackItem> layer_stack_building;
  int32_t current_layer_index{-1};
  std::optional<NodeId> current_layer_return;

  // -- Devices --
  std::unordered_map<int32_t, Device> devices;
  std::vector<std::array<int32_t, 3>> key_log;  // (code, mods, pressed) of this frame
  double device_measure{0};
  std::function<void(double)> device_measure_signal;  // views read the measure through it
};

extern std::shared_ptr<InputWindow> current_input;
InputWindow& input();

// The press slop: 6 px, 8 px on touch-first devices (platform kind 2); read at every use.
double press_slop();
// A hook call with its neutral answer when the hook is empty.
template <class R, class F, class... A>
R hook_or(const F& f, R fallback, A&&... a) {
  if (!f) return fallback;
  return f(std::forward<A>(a)...);
}
void input_request_frame();
void input_request_frame_if_idle();

}  // namespace ulra
