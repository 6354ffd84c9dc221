#pragma once
// Rows of a page's list that lie out of view wait: the getters of theirs that only paint reads
// let go of their sources, so a write read by every row reaches only the rows in view. A row
// that comes into view again runs them once against the current values before it is painted.
// Rows laid over one another and drawn off to where they stand (a strip's pins) are out of
// view while they are taken out of layout and paint.
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "view/tree.h"

namespace ulra {

// The rows of one list and which of them wait, by slot (the generation tells a new node).
struct ListRows {
  int32_t generation{-1};
  // Rows laid over: a row waits while it is nowhere rather than while it lies outside the box.
  bool while_nowhere{false};
  std::unordered_map<int32_t, int32_t> waiting;  // slot -> generation
  // What the last look saw; the rows are looked at again only when one of these moved.
  int32_t layout_epoch{-1}, structure_count{-1};
  int64_t placing_visits{-1};
  double content_y{0}, box_height{-1};
};

struct ListRowsState {
  std::unordered_map<int32_t, ListRows> lists;  // content slot -> its rows
};

// The content node of a page's list: its rows (through structure nodes) wait while they lie
// wholly outside its parent's box.
void follow_list_rows(Tree& tree, int32_t content);
// The node whose rows (through structure nodes) are laid over it and drawn off to their places:
// a row waits while it is nowhere, and runs what it owes once it is placed again.
void follow_laid_rows(Tree& tree, int32_t holder);
// Run after placing: rows that left the view start waiting, rows that came back run what
// they owe (a frame again runs those bindings before paint).
void update_rows_in_view(Tree& tree);
// Whether the row's paint-only getters wait (tests and read-outs).
bool row_waits(Tree& tree, NodeId row);

}  // namespace ulra
