#pragma once
// A virtualised list of the window tree: only the rows that meet its visible area have
// records. The scroll position is an anchor row and how far the list's top lies below that
// row's top; scrolling adds to a pending distance that the next layout applies, so rows
// above the anchor that change height never move what shows.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

namespace ulra {

struct WindowTree;

struct ListState {
  int32_t anchor_row{0};
  double anchor_offset{0};
  std::vector<double> heights;      // per row; negative: not measured yet
  std::vector<double> height_tree;  // Fenwick tree over the heights, entry 0 unused
  double estimate{20};
  int32_t row_count{0};
  int32_t height_changes{0};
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
  // Rows laid at the last layout, top to bottom, and their records.
  std::vector<int32_t> laid_rows, laid_nodes;
  std::unordered_map<int32_t, int32_t> row_node;  // row -> record kept from the last layout
  double laid_width{-1};
  int64_t rows_built{0};  // rows made by make_row, over the list's life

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
};

// Lays out the rows of the list record at index over its content box. Rows a pending
// distance passes are skipped through the height tree, so a frame builds only the rows it
// shows.
void list_layout_rows(WindowTree& w, ListState& list, int32_t index, double x, double y,
                      double width, double height);
void list_scroll_by(ListState& list, double distance, double now);
// The list's keys: 5 up, 6 down, 15 page up, 16 page down, 8 home, 9 end.
bool list_key_action(ListState& list, int32_t key, double now);

}  // namespace ulra
