#pragma once
// A window's text fields: the records by node id, the press record of each field node, the
// fields version that every field's painting reads, the host text-input reports, and the hooks
// through which the window host, focus and pointer dispatch are reached. Code that calls out
// (handlers, pointer work) holds node ids and looks the field up again afterwards: a handler
// may remove the field.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "field/text_field.h"
#include "signals/signal.h"

namespace ulra {

struct InstanceArray;

struct FieldPress {
  int32_t node = 0;
  std::optional<std::pair<double, double>> press_at;
  bool engaged = false, moved = false;
  std::function<void()> cancel_timer = [] {};
  int32_t tap_count = 0;
  bool shift_held = false;
  struct Tap {
    int32_t count = 0;
    double time = -1e18, x = 0, y = 0;
  } tap;
  bool menu_after_release = false;
  bool sideways = false;
  bool bar_drag = false;
  std::pair<double, double> bar_last{0, 0};
  std::vector<std::pair<double, double>> velocity;  // (time, y) samples
  int32_t handle = 0;                               // 0 none, 1 caret, 2 start, 3 end
};

struct HandleDrag {
  int32_t id = 0;
  double offset = 0;
  int32_t handle = 0;
};

struct PendingPaste {
  int32_t node = 0;
  int32_t read = 0;
};

// The placed scroll bar of a field (rectangle in window coordinates).
struct FieldBar {
  double x = 0, y = 0, w = 0, h = 0;
  double content_per_pixel = 1;
  double clip_left = -1e9, clip_top = -1e9, clip_right = 1e9, clip_bottom = 1e9;
  bool showing = false;
  // Within 4 px of the showing bar and inside its clip.
  bool near(double px, double py) const {
    return showing && px >= x - 4 && px <= x + w + 4 && py >= y - 4 && py <= y + h + 4 &&
           px >= clip_left && px <= clip_right && py >= clip_top && py <= clip_bottom;
  }
};

// A field's scroll record as the scrolling code keeps it.
struct FieldScroll {
  double offset = 0, maximum = 0;
  bool hovered = false;
};

struct FieldWindow {
  std::map<int32_t, TextFieldPtr> fields;
  std::map<int32_t, FieldPress> presses;
  int32_t focused_id = 0;
  int32_t platform_kind = 3;
  double scale = 1;  // device scale, for caret snapping
  Signal<int32_t> fields_version{0};
  std::optional<PendingPaste> pending_paste;
  std::optional<HandleDrag> handle_drag;
  int32_t hovered_field = 0;
  std::map<int32_t, FieldBar> bars;
  std::map<int32_t, FieldScroll> scrolls;
  // Placement entries of fields painted inside a moved or scaled group, by node id.
  std::map<int32_t, Placement> placements;
  double press_slop() const { return platform_kind == 2 ? 8 : 6; }

  // ---- hooks of the window host, focus and dispatch; empty ones answer the neutral value ----
  std::function<bool(int32_t id)> focus_blocked;  // the node's layer may not hold the focus now
  std::function<void(int32_t id)> focus_node;
  std::function<std::optional<int32_t>(double x, double y)> node_at;  // hit test
  std::function<bool(int32_t id)> is_pressed;
  // A node timer: runs work at a time, answers its cancel closure.
  std::function<std::function<void()>(int32_t id, double at_ms, std::function<void()> work)>
      schedule;
  std::function<void(int32_t id)> capture_pointer;
  std::function<void()> request_frame;
  std::function<void(double at_ms)> request_frame_at;
  // Ink of a styled span of a field's text; none keeps the text colour.
  std::function<std::optional<uint32_t>(const TextSpan& span)> span_ink;
  // Placement through a node that shows a field's text run: window origin and scale.
  std::function<std::optional<Placement>(int32_t node)> placed_run;
  // Keys: a focused device node that takes raw keys answers true.
  std::function<bool(int32_t code, int32_t modifiers)> device_key;
  // The window's handling of keys no field takes.
  std::function<void(int32_t code, int32_t modifiers)> window_keys;
  std::function<void(int32_t code, bool for_field)> note_key;
  std::function<void(int32_t id)> focus_lost;  // the old node and the focus-change handlers
  std::function<void(const std::string& reason)> mark_layout_dirty;
  // The sideways scrolling of a field, by press: told a press began on the field; the drag
  // of a press the field did not take (true: the press became a scroll of the field); the
  // fling at the press's end.
  std::function<void(int32_t id, double x, double y, double t)> press_began;
  std::function<bool(int32_t id, double x, double y, double t)> scroll_drag;
  std::function<void(int32_t id, double velocity)> sideways_fling;
  // Text and geometry of a device node that has the keys: {id, x, y, h}.
  std::function<std::optional<std::array<double, 4>>()> device_caret;
  // The window's cross-node text selection: whether it holds text, and its edit-menu request
  // {x, y, w, h, actions} with the selected words when the actions carry bit 64.
  std::function<bool()> cross_selection_has_text;
  std::function<std::optional<std::array<double, 5>>()> cross_menu_request;
  std::function<String()> cross_selected_words;
  // Resets every per-node focus state and the ids the layers remember.
  std::function<void()> forget_focus_states;
  // Reads the window's focused-node set tracked, so a field's paint runs again when the focus
  // moves.
  std::function<void()> read_focus;
  // The colours {text, placeholder, caret} a view's colour provider gives the node's field.
  std::function<std::optional<std::array<uint32_t, 3>>(int32_t node)> colours_of;
  // Registers a field of more than one row as a scroll area of the window for this frame.
  std::function<void(int32_t node, const FieldBox& box)> scroll_area;
  // The scrolling's field layout (laid at the inner width, scrolled so the caret shows);
  // without it the field is laid out plainly.
  std::function<void(TextField& field, const FieldBox& box)> field_layout;
  // The scrolling's bar placing and painting: a bar at (x, y, w, h) over content of a height
  // at an offset; and its paint at a time with its hover state.
  std::function<std::optional<FieldBar>(int32_t node, double x, double y, double w, double h,
                                        double content, double offset)>
      place_bar;
  std::function<void(InstanceArray& instances, const FieldBar& bar, double time_ms, bool hovered)>
      paint_bar;
  // The last pointer point and whether the pointer hovers like a mouse.
  std::function<std::optional<std::pair<double, double>>()> pointer_point;
  std::function<bool()> pointer_is_mouse;
  // The paint instance array of the window, for field painting.
  InstanceArray* instances = nullptr;

  // ---- report state ----
  std::string last_caret_report;
  bool last_caret_was_device = false;
  int32_t last_ime_mode = std::numeric_limits<int32_t>::min();
  std::string last_menu_report;
  int32_t last_traits = 0;
  std::vector<std::pair<int32_t, int32_t>> overlay_ranges;

  TextField* field(int32_t id) const;
  TextFieldPtr make_field(int32_t id);
  void remove_field(int32_t id);
};

void fields_changed(FieldWindow& w);
// Runs work, then reports selection changes it made with origin 3.
void run_reporting_selection(FieldWindow& w, const std::function<void()>& work);
void edit_keys(FieldWindow& w, int32_t code, int32_t modifiers, double now_ms);
// An accessibility "set_text" request: the field's whole text becomes the given text in one
// edit, its handlers told. False, changing nothing, for any other request or node.
bool set_field_text(FieldWindow& w, int32_t node, std::string_view request,
                    const std::optional<String>& text, double now_ms);

// Pointer input on field nodes.
std::optional<int32_t> field_node_at(FieldWindow& w, double x, double y);
bool field_handle_press(FieldWindow& w, double x, double y, double t);
bool field_bar_press(FieldWindow& w, int32_t node, double x, double y, double t);
bool field_press_start(FieldWindow& w, int32_t node, double x, double y, double t);
bool field_press_move(FieldWindow& w, int32_t node, double x, double y, double t);
void field_press_end(FieldWindow& w, int32_t node, double x, double y, bool released);
void field_long_press(FieldWindow& w, int32_t node, double now_ms);
void set_hovered_field(FieldWindow& w, int32_t node);
void nudge_field_at(FieldWindow& w, int32_t node, double x, double y, double t);

// Painting.
// Whether the node has the focus; reads the window's focused set, so the caller's paint
// follows the focus.
bool is_focused_node(FieldWindow& w, int32_t id);
// Places the field's scroll bar when its scroll record can move more than 1 point, and keeps
// its window rectangle for the bar's hit tests; none otherwise (the kept one is dropped).
std::optional<FieldBar> field_bar_placed(FieldWindow& w, int32_t node, const FieldBox& box);
// The pointer is over the field node, hovers like a mouse, and lies within 4 px of the showing
// bar and inside its clip.
bool field_bar_hovered(FieldWindow& w, int32_t node, const FieldBar& bar);
// One field node painted by the window: laid at the offset point, painted with the unbounded
// clip, then moved and scaled onto the node's paint position and cut by the clip in force.
struct FieldFrame {
  int32_t node = 0;
  FieldBox box;      // at the offset point
  int32_t rows = 1;  // the rows the field shows; more than one scroll
  double time_ms = 0;
  double paint_x = 0, paint_y = 0, scale = 1;
  double offset_x = 0, offset_y = 0;
  double opacity = 1;
  bool focused_elsewhere_keeps_selection = false;
  bool caret_hidden = false;  // an open layer covers the focused field
};
void field_frame(FieldWindow& w, InstanceArray& instances, const FieldFrame& frame,
                 const std::function<void(double at_ms)>& ask_frame);
struct FieldPaintFlags {
  bool focused_elsewhere_keeps_selection = false;  // the focus test accepts the node
  double time_ms = 0;
  bool caret_hidden = false;  // an open layer covers the focused field
};
// The caret's blink: which phase `now` lies in since `start` and when that phase ends.
struct BlinkPhase {
  int32_t index{0};
  double ends_ms{0};
};
BlinkPhase blink_phase(double now, double start, double period);
void paint_field(FieldWindow& w, TextField& field, const FieldBox& box,
                 const FieldPaintFlags& flags);
// Gives the field its box and, when it has a layout, paints it (false without one).
bool paint_field(FieldWindow& w, InstanceArray& instances, TextField& field, const FieldBox& box,
                 const FieldPaintFlags& flags, double a,
                 const std::function<void(double at_ms)>& ask_frame);
// The body of paint_field: paints a field that already has its box and layout into `instances`
// at opacity `a` under the clip in force; `ask_frame` wakes a frame for the caret's blink.
void paint_field_into(FieldWindow& w, InstanceArray& instances, TextField& field,
                      const FieldBox& box, const FieldPaintFlags& flags, double a,
                      const std::function<void(double at_ms)>& ask_frame);
TextLayoutPtr placeholder_layout(const FieldBox& box);
// Lays the field's display text out at the box's inner width (the scroll area's field layout
// calls this; a field without a layout paints nothing).
void lay_out_field(TextField& field, const FieldBox& box);

struct FocusLayer {
  int32_t remembered_id = 0;
  int32_t node = 0;
};
// The focus a window's layers remember for a node; h = 0 asks for the top layer's.
std::optional<int32_t> layer_remembered_id(
    std::vector<FocusLayer> layers, int32_t h,
    const std::function<std::optional<int32_t>(int32_t id)>& node_of_id,
    const std::function<bool(int32_t layer_node, int32_t node)>& holds,
    const std::function<bool(int32_t id)>& focus_allowed);

// Host text-input reports, once per frame after painting.
void push_text_caret(FieldWindow& w);
void push_edit_menu(FieldWindow& w);
void push_text_traits(FieldWindow& w);
void release_focus(FieldWindow& w);  // WindowTree::release_focus

}  // namespace ulra
