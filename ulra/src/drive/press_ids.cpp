/*
 * Finds the entry number of the old view that a press, key or text belongs to. A press goes from
 * its point through the hit lists to an id and on to a view node; keys and text start from the
 * focused id instead.
 */
#include "drive/press_ids.h"

#include <optional>

#include "field/field_window.h"
#include "input/hit_lists.h"
#include "runtime/input.h"
#include "view/node.h"
#include "window/pointer_kind.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_input/focus_return.h"

namespace ulra {

namespace {

// The view node an id of the window stands for: a record of that id that a view hosts,
// else the id's own look-up.
std::optional<NodeId> node_for_key(const WindowTree& w, int32_t id) {
  if (id == 0) return std::nullopt;
  for (int32_t i = 0; i < w.node_count; ++i) {
    const UiNode& r = *w.nodes[static_cast<size_t>(i)];
    if (r.key_id == id && r.view_node) return r.view_node;
  }
  return find_by_id(w, id);
}

int32_t old_view_number(std::optional<NodeId> node) { return node ? window_entry_of(*node) : -1; }

}  // namespace

int32_t press_id_at(const WindowTree& w, double x, double y, bool routed) {
  int32_t index = -1;
  if (routed) {
    index = hit_test_press(w, hit_test_point(w, x, y), x, y);
  } else {
    HitQuery q;
    q.ids = &w.hit_ids;
    q.rects = &w.hit_rects;
    q.clips = &w.hit_clips;
    index = hit_index_at(q, x, y);
  }
  // A miss and an index beyond the id list both mean that no view was pressed.
  if (index < 0 || static_cast<size_t>(index) >= w.hit_ids.size()) return -1;
  return old_view_number(node_for_key(w, w.hit_ids[static_cast<size_t>(index)]));
}

int32_t key_press_id(int32_t code, int32_t modifiers) {
  // These codes and modifier bits are turned away before the focus is looked at.
  if (code == 17 || code == 18 || code == 19 || code > 35) return -1;
  if ((modifiers & 2) != 0 || (modifiers & 8) != 0) return -1;
  return field_press_id();
}

int32_t field_press_id() {
  if (!current_window_tree) return -1;
  const WindowTree& w = *current_window_tree;
  FieldWindow* fields = input_routes().fields;
  // The window's own focus comes first and the field window's is the fallback. Either way the id
  // must name an existing field.
  int32_t id = w.focused_id != 0 ? w.focused_id : (fields ? fields->focused_id : 0);
  if (id == 0 || !fields || !fields->field(id)) return -1;
  return old_view_number(find_by_id(w, id));
}

int32_t text_press_id(int32_t kind) { return kind == 7 ? -1 : field_press_id(); }

}  // namespace ulra
