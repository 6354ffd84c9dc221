#pragma once
// The window's one text selection, which may run across many text nodes of the window tree
// and of view trees: its points and their order, the words boxes through which text takes
// part, beginning, widening and clearing it, the selected text and its rectangles, and the
// long press that starts a touch selection.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/binding.h"
#include "view/node.h"

namespace ulra {

struct View;
struct UiNode;
struct SidewaysBox;
struct FieldWindow;

// One text run across frames: none, a window-tree run id, or a view-tree node keyed by its
// nearest keyed ancestor and the path below it (with the window's reset count).
struct WordsKey {
  enum Kind { none = 0, run = 1, keyed = 2 } kind{none};
  int32_t id{0};
  int32_t reset_count{0};
  NodeId keyed_node;
  std::vector<int32_t> path;
  bool operator==(const WordsKey& o) const {
    return kind == o.kind && id == o.id && reset_count == o.reset_count &&
           keyed_node.slot == o.keyed_node.slot &&
           keyed_node.generation == o.keyed_node.generation && path == o.path;
  }
  bool operator<(const WordsKey& o) const;
};

struct WordsOwner {
  bool view{false};  // false: a window layer id; true: a view layer number
  int32_t number{0};
  bool operator==(const WordsOwner&) const = default;
};

struct SelectionPoint {
  WordsKey key;
  int32_t offset{0};
  std::vector<int32_t> path;
};

struct PickedRun {
  int32_t start{0}, end{0};
  String text;
  std::vector<int32_t> path;
};

// How a run's text lies: the offset under a point and the line rectangles of a range, in the
// text's own units. Laid words answer these; bidirectional text maps visual x to offsets here.
struct WordsLayout {
  virtual ~WordsLayout() = default;
  virtual int32_t offset_at(double x, double y) const = 0;
  virtual std::vector<Rect> range_rects(int32_t start, int32_t end) const = 0;
  virtual double line_width_at(double y) const = 0;
};

// One selectable text run as drawn in a frame (the view tree's `WordsBox` is another record:
// a node's content bounds).
struct SelectionWordsBox {
  WordsKey key;
  WordsOwner owner;
  std::optional<NodeId> node;
  std::vector<int32_t> path;
  std::shared_ptr<const WordsLayout> laid;
  String text;
  double origin_x{0}, origin_y{0};
  double x0{0}, y0{0}, x1{0}, y1{0};
  double scale{1.0};
  double centre_width{-1.0};
  std::optional<NodeId> view_node;
};

struct TextSelection {
  SelectionPoint anchor, focus;
  std::vector<std::pair<WordsKey, PickedRun>> picked;  // insertion order
  bool selecting{false};
  int32_t scroll_id{0};
  int32_t sideways_id{0};
  WordsOwner owner;
  int32_t generation{0};
  bool touch_mode{false};
  std::optional<NodeId> touch_node;
  std::optional<std::pair<SelectionPoint, SelectionPoint>> first_word;
  int32_t handle{0};
  double drag_dx{0}, drag_dy{0};
};

// The pick speed of a sideways box and when it was last applied.
struct SidewaysPick {
  double speed{0};
  double since{0};
};

// The view tree's press target when a long press fires.
struct LongPressTarget {
  enum Kind { other, plain, no_node, handle, finished } kind{other};
  NodeId node;  // plain nodes and node handles
};

// What the selection asks of the window: the box pointer selection uses at a point, the
// candidate boxes for widening, the pointer kind, the scroll boxes under a point, a node's
// liveness, and a timer for the long press.
struct SelectionSources {
  std::function<std::optional<SelectionWordsBox>(double x, double y)> words_at;
  std::function<std::vector<SelectionWordsBox>()> candidates;
  std::function<bool()> mouse_like;
  std::function<std::pair<int32_t, int32_t>(double x, double y)> scroll_at;  // vertical, sideways
  std::function<bool(NodeId)> node_live;
  // Runs work at a time; answers its cancel closure.
  std::function<std::function<void()>(double at_ms, std::function<void()> work)> schedule;
  // The long press: the box the word pick uses (collected by force), and the press it sends.
  std::function<std::optional<SelectionWordsBox>(double x, double y)> box_at_forced;
  std::function<void(double x, double y)> send_press;
  std::function<void()> cancel_gesture;

  // The view trees' boxes (collected by force, or only for a mouse-like pointer and in
  // touch mode); the layer under a point (0 none) and the path of the window tree's scroll
  // box there in that layer (none when there is none).
  std::function<std::vector<SelectionWordsBox>(bool forced)> view_boxes;
  std::function<int32_t(double x, double y)> layer_at;
  std::function<std::optional<std::vector<int32_t>>(double x, double y, int32_t layer)>
      scroll_box_path_at;
  // Scrolling while a drag runs past an edge: the scroll entry's edges (insets taken off;
  // none without an entry or while its flag word is not 0), its drag scroll speed (0 stops),
  // a sideways box's offset and range, its offset set (target and motion reset, bar brought
  // up to date), its last drawn rectangle (left, top, right, bottom), and a motion noted so
  // that frames keep coming.
  std::function<std::optional<std::pair<double, double>>(int32_t id)> scroll_edges;
  std::function<void(int32_t id, double speed)> drag_scroll;
  std::function<std::optional<std::pair<double, double>>(int32_t id)> sideways_offset;
  std::function<void(int32_t id, double offset)> set_sideways_offset;
  std::function<std::optional<std::array<double, 4>>(int32_t id)> sideways_rect;
  // Where a sideways box keeps its pick speed and the time it was set (none: the box is not
  // there; then the selection keeps it).
  std::function<std::optional<SidewaysPick>(int32_t id)> sideways_pick;
  std::function<void(int32_t id, const SidewaysPick& pick)> set_sideways_pick;
  std::function<void(const char* label)> note_motion;
  // The view tree's scrollers around a node (vertical, horizontal; 0 none), their drag speed
  // and their stop.
  std::function<std::pair<int32_t, int32_t>(NodeId node)> enclosing_scrollers;
  std::function<void()> stop_drag_scrollers;
  // The window tree's picked-node set, refreshed after a change.
  std::function<void()> refresh_picked;
  // The view tree's nodes at a point, deepest first.
  std::function<std::vector<NodeId>(double x, double y)> nodes_at;

  // The long press against the view tree's press record: its press target (none: no press
  // recorded), the two excluded-node sets, which nodes accept long presses or list events,
  // delivering the long-press pointer kind, whether the tree finds a press target or a node
  // accepting the hit at the point and its topmost hit node, taking the press (records
  // cleared, target taken), and clearing the press for a word pick (a press without a node).
  std::function<std::optional<LongPressTarget>()> press_target;
  std::function<bool(NodeId)> excluded;
  std::function<bool(NodeId)> accepts_long_press;
  std::function<bool(NodeId)> list_event_accepts;
  std::function<void(NodeId, double x, double y)> deliver_long_press;
  std::function<bool(double x, double y)> tree_press_target_at;
  std::function<std::optional<NodeId>(double x, double y)> topmost_hit;
  std::function<bool(double x, double y)> node_accepts_hit;
  std::function<void()> take_press;
  std::function<void()> clear_press_for_pick;
};

// The words part of the window's frame record: boxes registered by this paint and kept
// from the last, the words-off stack and its top, the cursor chosen, the presses logged.
struct WordsFrame {
  std::vector<SelectionWordsBox> boxes, last_boxes;
  std::vector<bool> words_off_stack;
  bool words_off{false};
  int32_t cursor{0};
  int32_t cursor_handed{-1};  // the cursor the host was last given; -1 none yet
  struct Press {
    std::vector<int32_t> ids;
    double x{0}, y{0};
  };
  std::vector<Press> presses;
};

// The view-tree scrollers a drag selection may scroll (0 none), each with its speed.
struct DragScrollers {
  int32_t vertical{0}, horizontal{0};
  double vertical_speed{0}, horizontal_speed{0};
};

struct SelectionWindow {
  TextSelection selection;
  SelectionSources sources;
  std::vector<std::pair<WordsKey, Signal<std::optional<std::pair<int32_t, int32_t>>>>>
      range_signals;
  Signal<bool> touch_mode_signal{false};
  std::function<void()> pending_long_press;
  int32_t press_counter{0};
  WordsFrame words;
  // Raised at every reset of the window's user interface; keys made before never match.
  int32_t reset_count{0};
  std::map<int32_t, SidewaysPick> sideways_picks;
  std::optional<DragScrollers> drag_scrollers;
  // The press time and the press count of the last finger word pick: the long-press timer and
  // the frame's held-finger check pick for a press once between them.
  double finger_press_time{-1};
  int32_t finger_press_count{-1};
  // The host reports of a window without text fields of its own (its selection's menu).
  std::shared_ptr<FieldWindow> report_fields;
};
extern std::shared_ptr<SelectionWindow> current_selection;
SelectionWindow& selection_window();
TextSelection& text_selection();

int32_t path_compare(const std::vector<int32_t>& a, const std::vector<int32_t>& b);
int32_t selection_point_compare(const SelectionPoint& a, const SelectionPoint& b);
int32_t words_box_offset_at(const SelectionWordsBox& box, double x, double y);

void begin_text_selection(double x, double y, int32_t count);
void collect_picked_runs(double x, double y);
bool selection_extend_to(double x, double y);
// On release: the drag ends, the first word and handle drag are forgotten.
void end_selection_drag();
// The drag record (the first word), the dragged handle and its offsets go; the selection stays.
void clear_selection_drag();
void stop_text_selection();
void clear_text_selection();
String selected_text();
std::optional<std::pair<int32_t, int32_t>> picked_range_of(const WordsKey& key);
std::vector<Rect> picked_rects(const WordsKey& key, const SelectionWordsBox& box);
std::optional<Rect> selection_bounds(const std::vector<SelectionWordsBox>& boxes);

// The automatic scroll speed (units per ms) while a drag runs past an edge of [lo, hi): the
// distance past the edge plus 10, times 0.02; 0 inside or when the box is empty.
double selection_edge_speed(double lo, double hi, double at);

// A tracked read of a key's picked range (its signal is made on first demand).
std::optional<std::pair<int32_t, int32_t>> picked_range(const WordsKey& key);
void publish_selection();

// -- Words boxes of a frame --
void register_words_box(SelectionWordsBox box);
void push_words_off(bool off);
void pop_words_off();
// End of paint: the words-off flag is the stack's top and this paint's boxes are kept.
void end_words_paint();
// The topmost box (searched from the last) whose rectangle holds the point.
std::optional<SelectionWordsBox> word_box_at(const std::vector<SelectionWordsBox>& boxes, double x,
                                             double y);
// The box pointer selection uses at a point: a view-tree box first, then the last frame's
// window-tree boxes of the layer under the point, inside its scroll box.
std::optional<SelectionWordsBox> window_words_at(double x, double y);
// The boxes widening looks at: the last frame's, then the view trees'.
std::vector<SelectionWordsBox> selection_candidates();
bool selection_in_view_tree();

// -- Drag upkeep, each frame --
// Widens the selection at the held pointer and scrolls the boxes it runs past.
void selection_drag_upkeep(double now, double pointer_x, double pointer_y, bool held);
void scroll_sideways_to_pick(int32_t id, double speed, double now);
void note_drag_scrollers(const SelectionWordsBox& box);

// Where the selection's far end is drawn: (box, x, y, height) in window units.
struct SelectionEnd {
  SelectionWordsBox box;
  double x{0}, y{0}, height{0};
};
std::optional<SelectionEnd> selection_end(const std::vector<SelectionWordsBox>& boxes);

// The pointer cursor after a paint: 0 arrow, 1 pointing hand, 2 text beam, or the cursor the
// drawn flags carry.
struct CursorSources {
  std::function<bool(int32_t id)> keeps_text_cursor;
  std::function<bool(int32_t id)> disabled;
  std::function<bool(int32_t id)> is_text_field;
  std::function<std::optional<int32_t>(int32_t id)> view_cursor;  // none: no view tree built
};
int32_t choose_pointer_cursor(const CursorSources& s);
// Chooses the cursor and hands it to the host (the input hooks' `hand_cursor`, else the
// host's own call) only when it differs from the one handed last.
void update_pointer_cursor(const CursorSources& s);
// The pointer's part of the end of a paint: while the pointer is not held and its position
// is known, the hover is refreshed there for a pointer that hovers, or cleared with the
// position forgotten for one that does not; then the cursor is updated.
void end_paint_pointer(const CursorSources& s);

// The edit menu placed in device pixels (the four numbers times the window's scale).
void host_set_edit_menu_scaled(int32_t commands, double x, double y, double w, double h,
                               int32_t extra);

// -- View nodes in the selection --
// A node's key: its nearest keyed ancestor (itself included) and the child positions below
// it, with the window's reset count; and its path from the root, keyed rows by their keys.
WordsKey selection_key(View v);
std::vector<int32_t> selection_path(View v);
std::optional<int32_t> order_value(View v);
// The box's view node is the deepest node at the point.
bool box_node_is_deepest(const SelectionWordsBox& box, double x, double y);

// -- Values read back beside the selection --
// The shift from a text record's content origin (its place plus its left and top padding) to
// the far end's box origin; the record is the one whose run id is the far end's (`run_of`
// answers a record's run id, 0 none); `fallback` when there is no such end or record.
std::pair<double, double> selection_end_shift(const std::vector<SelectionWordsBox>& boxes,
                                              const std::function<int32_t(int32_t record)>& run_of,
                                              std::pair<double, double> fallback);
// The horizontal extent (least left, most right) of what the subtree of `record` draws in
// the band [top, bottom); texts equal to `excluded` and records without opacity (`opacity`
// answers 1 when empty) are skipped; none when nothing was found.
std::optional<std::pair<double, double>> drawn_extent_in_band(
    int32_t record, double top, double bottom, const String& excluded,
    const std::function<double(int32_t record)>& opacity);

// The window-tree record keyed `key` takes index `record`: what was kept for the key before
// the record existed (a sideways box state, drawn flags) moves onto it.
void index_node_key(int32_t record);
void keep_pending_flags(uint32_t key, int32_t flags);
void keep_pending_sideways(uint32_t key, std::shared_ptr<SidewaysBox> box);
int32_t indexed_record(uint32_t key);  // -1 none
// The drawn flags of a record (its low six bits and its cursor bits).
int32_t record_drawn_flags(int32_t record);
void forget_node_keys();

// Whether the focused node is a text field, read so that an effect runs again on a change.
bool focused_is_text_field();
// A press that may land in a text field: the target and the drawn regions above it are
// logged, the point kept, the layers settled; while someone listens for presses the first
// text field among them takes the focus and the press.
void press_into_text_field(double x, double y);

// The long press: 400 ms after a touch press, a word pick at the point.
constexpr double long_press_ms = 400;
void start_long_press(double x, double y, double press_ms);
// The one finger word pick, from the long-press timer and from the frame's held-finger check:
// the word at (x, y) in the box becomes the selection, once per press (`press_ms`). White
// space only picks nothing and leaves the old selection. False when nothing was picked.
bool select_word_at(const SelectionWordsBox& box, double x, double y, double press_ms);
void cancel_long_press();
// The host pointer entry raises the counter after every press it dispatches.
void note_press_dispatched();

}  // namespace ulra
