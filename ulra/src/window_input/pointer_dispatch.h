#pragma once
// Pointer events offered to the view tree before the window tree: which tree owns a pointer
// sequence is decided at the press and kept until the release or cancel. The view tree may
// hand a field its press, let a node capture the pointer (second contacts included), or take
// the press itself, when a release near the press point counts as a tap.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "view/node.h"
#include "view/tree.h"
#include "window_input/view_pointer.h"

namespace ulra {

// Who owns the current pointer sequence. (The cases sit in their own namespace: the field
// layer keeps a press record of the same name.)
namespace capture {
struct FieldPress {
  NodeId node;
};
struct WindowOwned {
  int32_t view{-1};  // the old view noted as the owner of the input, -1 none
  std::optional<NodeId> node;
};
struct NodeCapture {
  NodeId node;
};
struct ViewPress {};
}  // namespace capture
using PointerCapture = std::variant<capture::FieldPress, capture::WindowOwned, capture::NodeCapture,
                                    capture::ViewPress>;

struct PointerSample {
  double time{0}, x{0}, y{0};
};
// The last primary press that no window-tree region covered: where, the press route, and the
// press with the moves that followed (the last 20).
struct TapRecord {
  double x{0}, y{0};
  std::vector<RouteEntry> route;
  std::vector<PointerSample> samples;
};
constexpr size_t tap_samples_kept = 20;

// Hit cases of the view tree at a point.
namespace hit_case {
constexpr int32_t field = 0, raw = 1, old_view = 2, node = 3, nothing = 4;
}

// Per-window state of the dispatch.
struct PointerDispatch {
  std::optional<PointerCapture> capture;
  std::optional<std::pair<double, double>> press_origin;
  // The node that the view press went down on: a release still on it within the slop runs
  // its press action.
  std::optional<NodeId> press_node;
  std::optional<TapRecord> tap_record;
  std::array<int32_t, 3> capture_pointer_ids{0, -1, 1};  // primary, second, next to hand out
  int32_t press_layer{0};
  int32_t input_kind{-1};  // the last noted owner of the input
};
extern PointerDispatch pointer_dispatch;

// The view tree's side that other areas own; every hook may be empty.
struct PointerDispatchHooks {
  std::function<std::pair<int32_t, std::optional<NodeId>>(Tree&, double x, double y)> hit_case;
  std::function<void(Tree&, double t, double x, double y)> note_press;
  std::function<void(Tree&, double t)> note_pointer_up;
  std::function<void(Tree&, double x, double y)> hold_move;
  std::function<void(Tree&)> cancel_hold;
  std::function<void(Tree&, double x, double y, double t)> start_hold;
  std::function<void(Tree&, double x, double y, double t)> start_long_press;
  std::function<void()> cancel_long_press;
  std::function<void(Tree&, double t)> note_tap;
  // Replaces the drag take-over below (tests and a view tree with its own).
  std::function<bool(Tree&, double x, double y, double t)> take_over_drag;
  // The first node of a press route whose drag claim accepts the delta.
  std::function<std::optional<NodeId>(Tree&, const std::vector<RouteEntry>&, double dx, double dy)>
      drag_claimant;
  std::function<bool(Tree&, NodeId)> lets_drag_take_over;
  // Takes (and clears) the flag a captured node's handling leaves when its press was a tap.
  std::function<bool(Tree&)> take_press_result;
  // A raw pointer event to a node that captured the pointer (default: the tree's own).
  std::function<bool(Tree&, NodeId, int32_t phase, double x, double y, double t, int32_t pointer,
                     const std::vector<std::array<double, 3>>& samples)>
      node_pointer_event;
  // Text fields: the field node under a point, the field the pointer now rests over (none
  // when it rests over none), the press start (false: it refused), a move (false: not
  // taken), the end.
  std::function<std::optional<NodeId>(double x, double y)> field_at;
  std::function<void(std::optional<NodeId>)> field_under_pointer;
  std::function<bool(NodeId, double x, double y, double t)> field_press_start;
  std::function<bool(NodeId, double x, double y, double t)> field_press_move;
  std::function<void(NodeId, double x, double y, bool released)> field_press_end;
  // A press on a selection handle of the focused field (true: a handle drag began), and a
  // mouse press on a field's scroll thumb (true: the thumb is dragged).
  std::function<bool(double x, double y, double t)> field_handle_press;
  std::function<bool(NodeId, double x, double y, double t)> field_thumb_press;
  // The shown cross-node selection: whether a point lies on one of its rectangles, and
  // whether the node hit at a point lies in the selection's scope.
  std::function<bool(double x, double y)> inside_text_selection;
  std::function<bool(Tree&, double x, double y)> in_selection_scope;
  std::function<bool(Tree&, double x, double y, double t)> secondary_press;
  std::function<bool(Tree&, NodeId)> is_drag_area;
  std::function<void()> begin_window_drag;
  std::function<void()> request_frame;
  // A words box under the point: a primary mouse press there goes to the window tree, which
  // starts the text selection.
  std::function<bool(double x, double y)> words_at;
  // Selectable words under the pointer (mouse only); the focus request and the fields' own
  // fix-up after a structure change.
  std::function<bool(double x, double y)> selectable_words_at;
  std::function<void()> apply_focus_request;
  std::function<void()> fields_fixup;
};
PointerDispatchHooks& pointer_dispatch_hooks();
// Fills the empty text-field hooks with the window's own text fields.
void fill_field_pointer_hooks(PointerDispatchHooks& h);

// A press in the view tree takes the focus from a view node (a window-tree record or a
// device keeps it); the focus ring is hidden either way.
void blur_on_press();

// The whole dispatch over one event. True when the view tree consumed it.
bool view_pointer_event(Tree& tree, int32_t kind, double x, double y, int32_t button, bool settle);
// What the last pointer-over refresh saw: the tree's structure, whether a window-tree region
// covered the pointer, and the hit-region version.
struct PointerOverStamp {
  int32_t structure{-1}, target{-1}, version{-1};
};
extern PointerOverStamp pointer_over_stamp;
// target: 1 a window-tree region covers the pointer, 0 none, -1 find out.
// Runs the pointer-move handlers a move reaches: the receiver's (else the hit node's, else the
// root's) and its ancestors', innermost first.
void run_pointer_move_handlers(Tree& tree, NodeId receiver, NodeId hit);
void refresh_pointer_over(Tree& tree, int32_t target);
// The tree's per-tick check: a refresh as one outside event when its structure changed.
void recheck_pointer_over(Tree& tree, double time);
// After the tree fixed its targets up: pointer states of nodes that went are cancelled, the
// focus request and the back availability follow.
void after_structure_fixups();

// The press filter of the press route: whether the window point reaches the node.
bool press_hits_node(Tree& tree, NodeId node, double x, double y);

// A node of the press route claims the drag: what held the pointer is ended and the press
// is run again on the claimant with the samples since, so it sees the whole gesture.
bool take_over_drag(Tree& tree, double x, double y, double time);
// Cancels the pointer states whose node the filters drop (a node that went, the app hidden):
// the finger hold, a back swipe not driven by a press, a window-owned press.
extern std::optional<NodeId> finger_hold;
void cancel_pointer_where(double time, const std::function<bool(std::optional<NodeId>)>& drop_node,
                          const std::function<bool(std::optional<NodeId>)>& drop_swipe);

// The cursor the host shows: the window tree's, a captured or hovered node's, or the text
// beam over selectable words; told to the host only when it changes.
extern int32_t window_tree_cursor;
extern int32_t cursor_sent;
extern bool pointer_over_words;
// Who the pointer-over refresh found under the pointer: none, a view node, the window tree.
struct PointerOwner {
  bool window_tree{false};
  std::optional<NodeId> node;
};
extern PointerOwner pointer_owner;
// How the view tree's routing found the pointer, for its owner: on a node (0, or 1 for one
// that holds the pointer), over the window tree (2), over nothing (3). Any other case hands a
// full-window view's pointer to the window tree and leaves it with nobody otherwise.
namespace owner_route {
constexpr int32_t node = 0, held = 1, window_tree = 2, nobody = 3;
}
// Makes the node, the window tree or nobody the pointer's owner. The window tree keeps the
// pointer's position only while it owns the pointer, so its hover follows the pointer there.
void set_pointer_owner(int32_t route, std::optional<NodeId> node, double x, double y);
// The owner refresh for a point the view tree hit: the hit's receiver becomes the hover
// target; a node holding the pointer keeps owning it, else the hit decides; the host's cursor
// follows.
void refresh_pointer_owner(Tree& tree, double x, double y, const PointHit& point);
// A press decided: the sequence goes to a node (which captures the pointer) or to the window
// tree (noted with the old view that owns the input, -1 none). With a press point the window
// tree is handed the sequence mid-gesture: it hears its down there and a move to (x, y).
struct PointerDecision {
  enum Kind { none, to_node, to_window_tree };
  Kind kind{none};
  std::optional<NodeId> node{};
  int32_t view{-1};
};
void apply_pointer_decision(const PointerDecision& decision, double x, double y, double time,
                            std::optional<std::pair<double, double>> press_point = std::nullopt);
// A node's cursor tag goes to the host as its cursor ordinal (tags 0 to 9, any other 10).
extern std::function<int32_t(Tree&, NodeId)> node_cursor;
void update_host_cursor();
// The window tree's choice of cursor, handed on after a paint: it becomes the window tree's
// part of the one cursor the host is told.
void hand_window_tree_cursor(int32_t cursor);

}  // namespace ulra
