#pragma once
// Live state of single nodes: focus, input and pointer signals made on first ask, build keys
// and scope roots, rules reported at nodes and their boundaries, press and hold, drag start
// and double press, and the geometry of small press targets.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/tree.h"

namespace ulra {

struct BesideState;
struct NodeRecordExtras;
struct PickRegistry;
struct SelectionScopes;

// A press-and-hold setting: the hold starts the drag after `delay` ms while the pointer
// stays within `slop` window units of where it went down.
struct HoldSetting {
  double delay{0};
  double slop{0};
};

// Where a node was made, its diagnostic name and where each property was last set
// (binding slot -> property id and place). Places read "path:line:col-line:col@package".
struct TraceRecord {
  std::string made_at;
  std::optional<std::string> name;
  std::map<int32_t, std::pair<int32_t, std::string>> property_sites;
};

// State kept for a node only once something asks for it; gone with the node's life.
struct NodeExtra {
  std::optional<Signal<int32_t>> focus_signal, is_focused_signal;
  std::optional<Signal<bool>> input_signal;
  std::function<void(const std::string&)> rule_handler;
  std::optional<HoldSetting> hold;
  std::optional<TraceRecord> trace;
  // The child whose text names this node for the accessibility export.
  int32_t labelled_child{-1};
  std::shared_ptr<BesideState> beside;
  // Installed by the scroll views: the step (dx, dy) -> what the area took, the axis
  // (true horizontal) and, for a vertical area, its extent.
  std::function<std::pair<double, double>(double, double)> scroll_step;
  bool scroll_horizontal{false};
  std::function<double()> scroll_extent;
  // Paint values beyond the paint record (rich words, marks, extra boxes, shapes, lines, the
  // look hook); the window side's recorder reads them. Its type belongs to the paint side.
  std::shared_ptr<const NodeRecordExtras> record_extras;
};

// One entry of the tree's transition log: the event, its time and the node's two labels.
struct TransitionTrace {
  std::string event;
  double time{0};
  std::string made_at, named;
};

struct HoldRecord {
  NodeId target;
  int32_t pointer{0};
  double start_time{0};
  double start_x{0}, start_y{0};
  double x{0}, y{0};
  double slop{0};
};

// The press a drag start is asked for. For a SelfDrawn target `element` names the element of
// the hosted content.
struct PressRecord {
  NodeId node;
  HitTarget target;
  std::optional<int32_t> element;
  int32_t serial{0};
  int32_t pointer{0};
  double start_time{0};
  double start_x{0}, start_y{0};
};

using DragStartHook = std::function<void(const HitTarget&, double x, double y, double start_time,
                                         std::optional<Point> start)>;
using PartHook = std::function<std::optional<int32_t>(NodeId, double x, double y)>;
using DoublePressHook = std::function<std::pair<double, double>(NodeId, double x, double y)>;

struct ListRowsState;
struct TreeExtra {
  int32_t focus_kind{0};
  // Slots whose input signal the input refresh writes, each once.
  std::vector<int32_t> input_slots;
  // Raised by one after every handled pointer event.
  Signal<int32_t> pointer_changes{0};
  std::optional<HoldRecord> hold;
  std::function<void()> hold_cancel;
  DragStartHook drag_start_hook;
  PartHook part_hook;
  DoublePressHook double_press_hook;
  // A plain press held on a node: it reads as pressed without being the tree's press target,
  // which would keep a drag from starting under it.
  NodeId held_press;
  // Re-evaluates the window cursor; the window host installs it.
  std::function<void()> cursor_changed;
  // Popups placed beside anchors, each once, and the anchor width last given to each
  // popup that matches its anchor's width.
  std::vector<int32_t> beside_list;
  std::unordered_map<int32_t, double> width_memory;
  // Run after a node's content moved; the window host installs it.
  std::function<void(int32_t)> scroll_hook;
  // Enter and leave transitions of traced nodes, cut back to the newest half when full.
  std::vector<TransitionTrace> transition_log;
  // The one-shot flag `take_flag` answers and clears.
  int32_t one_shot_flag{0};
  // Room builds: layout marks made inside the one running, slots marked outside it.
  int32_t room_marks{0};
  int32_t room_depth{0};
  std::vector<int32_t> room_outside;
  // The accessibility export: the previous export's generation and key, the counters it
  // saw, and the elements described again at every export (slot, generation).
  int32_t access_previous{0};
  bool access_key_set{false};
  NodeId access_modal;
  int32_t access_layer_mark{0}, access_floor{0};
  uint32_t access_structure{0};
  int32_t access_properties{-1};
  std::vector<std::pair<int32_t, int32_t>> island_map, plain_map;
  // Pick scopes, menu providers and marks of the picked words, made on first use.
  std::shared_ptr<PickRegistry> pick_registry;
  // Scopes that say whether the words inside them can be selected, made on first use.
  std::shared_ptr<SelectionScopes> selection_scopes;
  // The page's lists whose rows out of view wait, made on first use.
  std::shared_ptr<ListRowsState> list_rows;
};

NodeExtra& node_extra(Node& n);
TreeExtra& tree_extra(Tree& t);

// -- Per-node state signals (tracked reads; a dead View answers 0, false, -1 or none) --
int32_t focused(View v);
// A getter of how the view a cell holds has the focus, for code that learns the view only
// once it is built; 0 while the cell is empty.
std::function<int32_t()> focused_getter(std::shared_ptr<std::optional<View>> cell);
bool is_focused(View v);
bool takes_input(View v);
int32_t pointer_value(View v, std::function<int32_t(double, double)> reader);
std::optional<Point> pointer_at(View v);
int32_t pointer_change_count(View v);
void note_pointer_change(Tree& t);
std::optional<Signal<int32_t>>* focus_signal_of(Node& n);
// Moves the focus and writes the focus signals of the node that loses it and the one that
// gains it; `kind` is what View::focused answers while the node holds the focus.
void set_focus(Tree& t, NodeId id, int32_t kind);
// Writes every listed input signal again: true exactly when the slot is not blocked.
void refresh_input_signals(Tree& t);
// The pointer in the node's own units; none without a pointer position or window size.
std::optional<Point> pointer_in_node(const Tree& t, int32_t slot);
int32_t pointer_reading(Tree& t, int32_t slot, const std::function<int32_t(double, double)>& f);
// A queued event for the node is still for the handler installed as number `version`.
bool handler_unchanged(const Node& n, NodeId id, int32_t version);

// -- Build keys and scope roots --
void hold_key_and_run(int32_t key, const std::function<void()>& fn);
void run_as_key(std::optional<View> v, const std::function<void()>& fn);
// The keys kept after their closure returned, until their release ran.
const std::vector<int32_t>& held_keys();
View mark_scope_root(View v);
bool under_scope_root(const Tree& t, int32_t slot);
bool on_key_path(const Tree& t, int32_t slot);

// -- Rules reported at nodes --
void report_rule_at(Tree& t, NodeId id, const std::string& message);
void report_rule_at(View v, const std::string& message);
// Makes the node a rule boundary: the handler hears the first message reported inside it,
// from the timer list after the report.
View on_rule(View v, std::function<void(const std::string&)> handler);

// -- Small press targets --
bool is_small_target(double left, double top, double right, double bottom, double minimum);
std::pair<double, double> grow_span(double low, double high, double outer_low, double outer_high,
                                    double own_low, double own_high, double minimum);
std::optional<double> grow_small_target(double left, double top, double right, double bottom,
                                        const BoundsBox& outer, const BoundsBox& own,
                                        double minimum, double x, double y);

// -- Press and hold, drag start, double press --
View set_hold(View v, std::optional<HoldSetting> hold);
struct HoldTarget {
  NodeId id;
  double delay{0}, slop{0};
};
std::optional<HoldTarget> hold_target_at(Tree& t, double x, double y);
std::optional<NodeId> hold_target_id_at(Tree& t, double x, double y);
void hold_begin(Tree& t, double x, double y, double time);
void hold_move(Tree& t, double x, double y);
void hold_cancel(Tree& t);
void hold_fire(Tree& t);
void begin_drag(Tree& t, const PressRecord& press, std::optional<Point> start, double x, double y,
                double time, bool forced);
bool press_still_hits(Tree& t, const PressRecord& press, double x, double y);
// Whether this press completes a double press: the tree's one double test and record
// (`Tree::activation_kind`), so a press and an activation never keep two last presses.
bool second_press(Tree& t, NodeId id, double time, double x, double y);
// The plain press held on a node (none: `NodeId{}`); its pressed reads follow.
void set_held_press(Tree& t, NodeId id);
bool is_held_press(Tree& t, NodeId id);
void set_drag_start_hook(Tree& t, DragStartHook hook);
void set_part_hook(Tree& t, PartHook hook);
void set_double_press_hook(Tree& t, DoublePressHook hook);

// Splits a leave's progress: (the second half stretched to [0, 1], the whole clamped).
std::pair<double, double> split_progress_half(double x);

}  // namespace ulra
