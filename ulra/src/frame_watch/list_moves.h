#pragma once
// Lists moved in place: when the one list that moved since the last layout only scrolled, and
// the rows it laid still cover its view after the move, its rows are shifted where they are
// and the frame paints again instead of building and laying out; otherwise the gate names the
// first thing that stood in the way, and the frame is a whole one, "a list moved (<name>)".
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

struct WindowTree;

// What the list side tells of a moved list, keyed by its record's key id.
struct ListMoveFacts {
  bool plain_scroll{false};      // moved by its pending distance alone, no motion running
  bool count_as_expected{true};  // its row count is the one it laid with
  int32_t first_row{-1};         // the row at its top
  int32_t first_laid{-1}, last_laid{-1}, row_count{0};
  // How far the view's top lies below the first laid row's top, and the distance not laid yet.
  double offset{0}, pending{0};
  double view_length{0}, top_inset{0};
  bool reads_changed{false};  // what was read of it would read otherwise after the move
};

struct ListMoveHooks {
  // The keys of the lists that moved since the last layout.
  std::function<std::vector<int32_t>(WindowTree&)> moved_lists;
  // What stands in the way for the whole window (a layer above the page, a selection, a
  // reader of laid boxes): its name, empty when nothing does.
  std::function<std::string(WindowTree&)> window_blocker;
  std::function<std::optional<ListMoveFacts>(WindowTree&, int32_t key)> facts;
  // The move is taken: the list's offset takes its pending distance, with the new end gap
  // and at-end flag, and what is left of device-pixel snapping.
  std::function<void(WindowTree&, int32_t key, double end_gap, bool at_end, double snap_rest)>
      apply;
};
ListMoveHooks& list_move_hooks();

// The gate, asked when the frame has no other reason to build or lay out: empty when the move
// was applied in place, else the name of the first condition that failed. `pending_reason`
// tells whether a reason to build or lay out is waiting; `snap` rounds a length to device
// pixels (identity when lists are not snapped).
std::string list_move_gate(WindowTree& window, bool pending_reason,
                           const std::function<double(double)>& snap);

}  // namespace ulra
