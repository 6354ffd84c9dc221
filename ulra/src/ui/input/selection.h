#pragma once
// The window's one text selection, which may run across many text nodes of the window tree
// and of view trees: its points and their order, the words boxes through which text takes
// part, beginning, widening and clearing it, the selected text and its rectangles, and the
// long press that starts a touch selection.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "signals/signal.h"
#include "view/node.h"

namespace ulra {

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
};

struct SelectionWindow {
  TextSelection selection;
  SelectionSources sources;
  std::vector<std::pair<WordsKey, Signal<std::optional<std::pair<int32_t, int32_t>>>>>
      range_signals;
  Signal<bool> touch_mode_signal{false};
  std::function<void()> pending_long_press;
  int32_t press_counter{0};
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

// The long press: 400 ms after a touch press, a word pick at the point.
constexpr double long_press_ms = 400;
void start_long_press(double x, double y, double press_ms);
void cancel_long_press();
// The host pointer entry raises the counter after every press it dispatches.
void note_press_dispatched();

}  // namespace ulra
