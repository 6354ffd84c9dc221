#include "frame_watch/list_moves.h"

#include <cmath>

#include "frame_watch/frame_record.h"
#include "made/made.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace ulra {

namespace {

void add_once(std::vector<std::string>& names, const std::string& name) {
  for (const std::string& n : names)
    if (n == name) return;
  names.push_back(name);
}

// What in a row's records cannot be shifted as it is.
void row_problems(WindowTree& w, int32_t index, std::vector<std::string>& names) {
  const UiNode& n = w.node(index);
  if (n.kind != 0 && n.kind != 1 && n.kind != 5 && n.kind != 7)
    add_once(names, "kind " + std::to_string(n.kind));
  // A scroll box inside the row moves its content by its own offset, which the shift does not
  // know to be at rest.
  if (n.scrolls) add_once(names, "scroller");
  if (n.moving_offset_closure) add_once(names, "moved_by");
  if (n.offset_closure) add_once(names, "place");
  if (!std::isnan(n.sticky_top)) add_once(names, "stick");
  for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) row_problems(w, c, names);
}

// What stands in the way of shifting the kept row at `index` as it is: none kept for it, one
// whose fill cannot be repeated, one whose records are not in the tree, one kept at another
// base record, one whose reads changed, or one that read laid boxes or a list's info.
void kept_row_problems(WindowTree& w, int32_t list_key, int32_t index,
                       std::vector<std::string>& names) {
  const MadeRecord* kept = made_record(MadeKey{list_key, w.node(index).row_index});
  if (kept == nullptr) {
    add_once(names, "a row not kept");
    return;
  }
  if (!kept->keepable) add_once(names, "row not ok");
  if (!kept->placed) add_once(names, "row not in pool");
  if (kept->start != index) add_once(names, "row base");
  if (kept->watch.is_stale()) add_once(names, "row stale");
  if (kept->laid_reads) add_once(names, "row laid");
  if (kept->info_reads) add_once(names, "row info");
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

}  // namespace

ListMoveHooks& list_move_hooks() {
  static ListMoveHooks& h = *new ListMoveHooks;
  return h;
}

std::string list_move_gate(WindowTree& w, bool pending_reason,
                           const std::function<double(double)>& snap) {
  ListMoveHooks& hooks = list_move_hooks();
  const std::vector<int32_t> moved =
      hooks.moved_lists ? hooks.moved_lists(w) : std::vector<int32_t>{};
  if (moved.size() != 1) return "lists";
  // Rows are only shifted where their kept paint is put back.
  if (frame_record().kept_rows_on == 0) return "nodes off";
  if (hooks.window_blocker)
    if (std::string b = hooks.window_blocker(w); !b.empty()) return b;
  const int32_t k = moved[0];
  std::optional<ListMoveFacts> f = hooks.facts ? hooks.facts(w, k) : std::nullopt;
  if (!f) return "gate 2";
  if (!f->plain_scroll || f->pending == 0) return "moving";
  if (!f->count_as_expected) return "gate 5";
  int32_t r = -1, found = 0;
  for (int32_t i = 0; i < w.node_count; ++i)
    if (w.node(i).kind == 2 && w.node(i).key_id == k) {
      r = i;
      ++found;
    }
  if (found > 1) return "gate 4";
  if (r < 0) return "gate 5";
  const UiNode& list = w.node(r);
  if (list.first_child < 0 || list.last_child < 0) return "gate 6";
  const UiNode& first = w.node(list.first_child);
  const UiNode& last = w.node(list.last_child);
  if (first.row_index != f->first_row || first.row_index != f->first_laid ||
      last.row_index != f->last_laid)
    return "rows in view";
  std::vector<std::string> names;
  for (int32_t c = list.first_child; c >= 0; c = w.node(c).next_sibling) {
    kept_row_problems(w, k, c, names);
    row_problems(w, c, names);
  }
  if (!names.empty()) return joined_names(names);
  // The rows after the move: the first still starts at or above the view's top and reaches
  // into it, the last reaches its bottom and starts inside it.
  const double top = list.y + f->top_inset, bottom = top + f->view_length;
  const double origin = top - f->offset - f->pending;
  const double snapped = snap ? snap(origin) : origin;
  const double shift = origin - first.y;
  if (!(first.y + shift <= top && top + 0.001 < first.y + first.laid_height + shift &&
        bottom <= last.y + last.laid_height + shift && last.y + shift < bottom - 0.001))
    return "past an edge";
  const bool last_row = last.row_index == f->row_count - 1;
  const double end_gap = last_row ? last.y + last.laid_height + shift - bottom : 1e9;
  const bool at_end = last_row && end_gap <= 0.001;
  if (f->reads_changed || pending_reason) return "what was read of it";
  const double by = snapped - first.y;
  if (by != 0)
    for (int32_t c = list.first_child; c >= 0; c = w.node(c).next_sibling)
      shift_subtree(w, c, 0, by);
  if (hooks.apply) hooks.apply(w, k, end_gap, at_end, snapped - origin);
  return "";
}

}  // namespace ulra
