#pragma once
// A virtualised list of the window tree: only the rows that meet its visible area have
// records. The scroll position is an anchor row and how far the list's top lies below that
// row's top; scrolling adds to a pending distance that the next layout applies, so rows
// above the anchor that change height never move what shows.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "scroll/bars.h"
#include "scroll/fling_path.h"
#include "scroll/physics.h"
#include "scroll/row_motion.h"
#include "signals/signal.h"

namespace ulra {

struct WindowTree;
struct MotionTrace;
struct Theme;
struct MadeItem;

// Where a list was declared: the record its rows are made under and the key scope there.
struct ListBuilderContext {
  bool captured{false};
  int32_t parent{-1};
  uint32_t key_seed{17};
  std::shared_ptr<const Theme> look;  // the theme there; the bar takes its text colour
};

// What the list knows of a row the paint side keeps as a recording: the shift, height and
// motion it was recorded with, and how to let go of what the recording watches.
struct ListRetainedRow {
  double shift{0}, height{0};
  bool moving{false};
  std::function<void()> release;
};

// While a keyed list makes a row: its rows and the row's index.
struct KeyedRowContext {
  std::shared_ptr<KeyedRows> rows;
  int32_t row{-1};
};
KeyedRowContext& current_keyed_row();

struct ListState {
  static constexpr double kLeastFling = 0.02;  // px per ms: slower releases start nothing

  int32_t anchor_row{0};
  double anchor_offset{0};
  std::vector<double> heights;      // per row; negative: not measured yet
  std::vector<double> height_tree;  // Fenwick tree over the heights, entry 0 unused
  double estimate{20};
  int32_t row_count{0};
  int32_t height_changes{0};
  Signal<int32_t> heights_version{0};  // `height_changes`, for readers of the rows' heights
  double viewport_height{0};
  bool at_end{false};
  bool follow_end{false};
  bool start_at_bottom{false};
  double pending_delta{0};
  int32_t first_visible{-1}, last_visible{-1};
  double distance_to_end{1e9};
  double end_gap{0};
  double last_scroll_time{0};
  // Builds the record of one row under the list and answers its index; release hands back a
  // record the list no longer shows.
  std::function<int32_t(WindowTree&, int32_t row)> make_row;
  std::function<void(WindowTree&, int32_t node)> release_row;
  // Fills one row under the current parent; with it and no `make_row`, rows are made by
  // `list_make_row` in the context the list was declared in.
  std::function<void(WindowTree&, int32_t row)> row_builder;
  ListBuilderContext builder_context;
  // Rows the paint side retains, by row.
  std::unordered_map<int32_t, ListRetainedRow> retained_rows;
  // When set, rows are made through the window's made rows and put back unchanged while the
  // row's item (and what the made rows compare) stays the same.
  std::function<MadeItem(int32_t row)> row_item;
  // Rows laid at the last layout, top to bottom, and their records.
  std::vector<int32_t> laid_rows, laid_nodes;
  // Row -> record kept from the last layout, sorted by row; a taken entry's record is -1. Two
  // flat tables swap each layout, so a steady layout allocates nothing for them.
  std::vector<std::pair<int32_t, int32_t>> row_node, row_node_next;
  double laid_width{-1};
  int64_t rows_built{0};  // rows made by make_row, over the list's life

  // Motions. The feel is the platform's: 0 coasts, 1 decays and bounces on a rubber band,
  // 2 follows the spline and stretches.
  ScrollFeel feel;
  int32_t scroll_version{0};  // pointer steps that scrolled the list
  int32_t moving{0};          // 1 while the list moves by itself or is dragged
  double velocity{0};         // px per ms while a fling runs
  double last_motion_time{-1e9};
  bool dragging{false};
  double drag_delta{0};  // drag distance since the last layout
  // Glide to the end (row -1) or to a row.
  bool gliding{false};
  double glide_start{std::numeric_limits<double>::infinity()};
  double glide_distance0{0}, glide_end{0}, glide_remaining{0}, glide_model{-1};
  int32_t glide_row{-1};
  double glide_row_offset{0};
  bool glide_shows_bar{false};
  // Wheel ease and edge autoscroll.
  double ease_distance{0}, ease_velocity{0}, ease_start{0}, ease_done{0};
  double autoscroll_speed{0}, autoscroll_time{0};
  // Fling: 0 none, 1 spline, 2 decay at 0.998 per ms, 3 coast at 0.997 per ms.
  struct Origin {
    int32_t row{0};
    double offset{0}, pending{0};
    bool operator==(const Origin&) const = default;
  };
  int32_t fling_kind{0};
  double fling_velocity0{0}, fling_start{-1}, fling_distance{0}, fling_duration{0};
  double fling_done{0};
  std::optional<Origin> fling_origin;
  // Overscroll: side +1 past the start, -1 past the end; state 0 none, 1 held, 2 returning.
  double overscroll{0};
  int32_t overscroll_side{0}, overscroll_state{0};
  double return_velocity{0};
  OverscrollReturn return_spring;
  // Frames: stepped (motions), laid, and made or reused by the window (keeps the drive).
  int32_t stepped_frame{-1}, laid_frame{-1}, made_frame{-1};
  // What a second layout in one frame must start from.
  struct LayoutKey {
    int32_t row{0};
    double offset{0}, pending{0};
    bool at_end{false}, gliding{false};
    bool operator==(const LayoutKey&) const = default;
  };
  LayoutKey pre_layout_key, post_layout_key;
  std::array<double, 5> pre_layout_glide{};
  BarFade scroll_bar;
  std::shared_ptr<MotionTrace> motion_trace;
  double pixel_shift{0};  // what the last layout moved the rows by to sit on device pixels
  // How far from the list's top and bottom edges a field kept in view must stay.
  double top_margin{0}, bottom_margin{0};
  // The focused text field the list keeps in view while the keyboard is up: its row, the
  // row's top from the list's top, and the field's top in the row and height.
  int32_t focus_id{0}, focus_row{-1};
  double focus_row_top{0}, focus_node_top{0}, focus_node_height{0};
  // Row transitions of a keyed list: its rows, each key's motion, the heights and slides
  // rows were laid with by key, and the end of the transitions running.
  std::shared_ptr<KeyedRows> keyed_rows;
  std::unordered_map<int64_t, RowMotion> row_motions;
  std::unordered_map<int64_t, double> row_heights_by_key, row_slides_by_key;
  double transitions_end{-1};
  // Keys the drive that keeps frames coming while row heights move.
  std::shared_ptr<MotionTrace> rows_trace;

  // A list of n rows, each counted with the estimate until measured.
  void reset_rows(int32_t n, double estimated_height);
  double top_of_row(int32_t row) const;
  double content_height() const { return top_of_row(row_count); }
  void set_row_height(int32_t row, double height);
  // The row whose span holds content position y (clamped into the rows).
  int32_t row_at(double y) const;
  bool can_scroll_toward(double x) const;
  void jump_to_end();
  void scroll_to_top();
  void note_scroll() { ++scroll_version; }

  // Fling and overscroll.
  void stop_fling();
  void clear_drag() {
    velocity = 0;
    fling_kind = 0;
  }
  void hold_overscroll(int32_t side, double amount, double density);
  double overscroll_shift() const;
  double fling_duration_ms() const;
  double fling_end() const;
  // Until when the bar counts the list as moving, and until when the list's drive runs
  // (-1 when the list was not made in that frame).
  double moving_until() const;
  double motion_end(double now, int32_t frame) const;

  // A token the list's drive holds weakly, so that a drive outliving its list ends.
  std::weak_ptr<const ListState*> life_token();

 private:
  struct Life {
    std::shared_ptr<const ListState*> p;
    Life() = default;
    Life(const Life&) {}
    Life& operator=(const Life&) { return *this; }
  } life_;
};

// Lays out the rows of the list record at index over its content box. Rows a pending
// distance passes are skipped through the height tree, so a frame builds only the rows it
// shows.
void list_layout_rows(WindowTree& w, ListState& list, int32_t index, double x, double y,
                      double width, double height);
// One row through the window's made rows: (its first record, its laid height).
std::pair<int32_t, double> list_made_row(WindowTree& w, int32_t list_index, ListState& list,
                                         int32_t row, double x, double y, double width);
// A laid row's height on whole device pixels (rounded up) when the window snaps.
double list_snap_row_height(WindowTree& w, int32_t node, double height);
// Moves a row record and its subtree down by `distance`.
void list_shift_row(WindowTree& w, int32_t node, double distance);
// Puts the rows of every list in a record's subtree back on whole device pixels after the
// subtree moved by a fraction of a pixel; only when the window snaps.
void list_snap_rows_to_pixels(WindowTree& w, int32_t node);
// Whether the host snaps lengths to device pixels (asked once).
bool host_snaps_pixels();
// x when the host snaps lengths to device pixels, else 0.
double value_if_snapping(double x);
// Records where the window's focused text field lies among the last laid rows, for a touch
// pointer; a field out of the rows keeps its record while it keeps the focus.
void list_note_focused_row(WindowTree& w, ListState& list, double top);
// The record with that id in a record's subtree (children in order), or -1.
int32_t find_in_subtree(const WindowTree& w, int32_t node, int32_t id);
// Keeps nodes with a sticky top that far below the list's top while their parent shows,
// never past the parent's bottom.
void list_stick_nodes(WindowTree& w, int32_t list_index, const std::vector<int32_t>& rows,
                      double top);
// Keeps the window's current build context as the one the list's rows are made in.
void list_capture_builder_context(WindowTree& w, ListState& list);
// Makes one row: a record from the window's pool keyed by the row, filled by the row
// builder under the declared context and a key scope of the row, so the same row gets the
// same keys in every frame. Answers the record.
int32_t list_make_row(WindowTree& w, ListState& list, int32_t row);
// Tells `layout_changed` of every child of each row whose height animated in this frame,
// then empties the window's list of them.
void list_report_resized_rows(WindowTree& w,
                              const std::function<void(int32_t record)>& layout_changed);
// Adds a distance to the list's pending distance, at the frame time; stops a glide.
void list_scroll_by(WindowTree& w, ListState& list, double distance);
// The list's keys: 5 up, 6 down, 15 page up, 16 page down, 8 home, 9 end.
bool list_key_action(WindowTree& w, ListState& list, int32_t key);

}  // namespace ulra
