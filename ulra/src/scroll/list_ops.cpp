#include "scroll/list_ops.h"

#include <algorithm>
#include <unordered_set>

#include "scroll/list.h"
#include "scroll/list_host.h"
#include "scroll/list_motion.h"
#include "window/window_tree.h"

namespace ulra {

void list_wheel_add(WindowTree& w, int32_t list_id, double distance, double time) {
  ListState* list = list_by_id(w, list_id);
  if (list == nullptr) return;
  // The wheel ease adds to the distance still to go and keeps its velocity; a pending
  // bring-to-row gives way, as any scroll does.
  list_wheel_ease(w, *list, distance, time);
}

void list_autoscroll_of(WindowTree& w, int32_t list_id, double speed) {
  if (ListState* list = list_by_id(w, list_id)) list_autoscroll(w, *list, speed);
}

namespace {

// The record with the id inside the subtree of `root`, depth first; -1 when none.
int32_t find_in_subtree(WindowTree& w, int32_t root, int32_t id) {
  std::vector<int32_t> stack{root};
  int32_t steps = 0;
  while (!stack.empty() && ++steps < 1000000) {
    const int32_t at = stack.back();
    stack.pop_back();
    const UiNode& n = w.node(at);
    if (n.key_id == id) return at;
    std::vector<int32_t> kids;
    for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) kids.push_back(c);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  return -1;
}

}  // namespace

void note_focused_field(WindowTree& w, FocusedFieldNote& note, const std::vector<int32_t>& rows,
                        double position, bool pointer_is_mouse) {
  const int32_t id = w.focused_id;
  if (id != 0 && !pointer_is_mouse) {
    for (int32_t r : rows) {
      const int32_t at = find_in_subtree(w, r, id);
      if (at < 0) continue;
      const UiNode& f = w.node(at);
      if (f.kind != 3) break;  // the focus is not on a text field
      const UiNode& row = w.node(r);
      note.focused_id = id;
      note.row_key = row.key;
      note.row_offset = row.y - position;
      note.field_offset = f.y - row.y;
      note.field_height = f.laid_height;
      return;
    }
    // Scrolled out of the rows laid now: what was noted for this field stays.
    bool held = false;
    for (int32_t r : rows) held = held || find_in_subtree(w, r, id) >= 0;
    if (!held && note.focused_id == id && note.row_key >= 0) return;
  }
  note.row_key = -1;
}

std::vector<int32_t> list_row_entries(WindowTree& w, int32_t list_entry,
                                      const std::function<bool(int32_t)>& is_row) {
  std::vector<int32_t> out;
  const UiNode& e = w.node(list_entry);
  std::vector<int32_t> stack;
  for (int32_t c = e.first_child; c >= 0; c = w.node(c).next_sibling) stack.push_back(c);
  std::reverse(stack.begin(), stack.end());
  while (!stack.empty()) {
    const int32_t at = stack.back();
    stack.pop_back();
    if (is_row && is_row(at)) {
      out.push_back(at);
      continue;
    }
    std::vector<int32_t> kids;
    for (int32_t c = w.node(at).first_child; c >= 0; c = w.node(c).next_sibling) kids.push_back(c);
    stack.insert(stack.end(), kids.rbegin(), kids.rend());
  }
  if (!out.empty()) return out;
  for (int32_t c = e.first_child; c >= 0; c = w.node(c).next_sibling) out.push_back(c);
  return out;
}

std::vector<int32_t> list_row_entries(WindowTree& w, int32_t list_entry) {
  std::unordered_set<int32_t> laid;
  if (const ListState* list = list_of_record(w, list_entry))
    laid.insert(list->laid_nodes.begin(), list->laid_nodes.end());
  return list_row_entries(w, list_entry, [&](int32_t at) { return laid.count(at) != 0; });
}

}  // namespace ulra
