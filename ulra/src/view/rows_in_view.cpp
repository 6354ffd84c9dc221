// Rows of a page's list out of view: their paint-only getters wait until the row is seen.
#include "view/rows_in_view.h"

#include "view/binding.h"
#include "view/node_state.h"

namespace ulra {

namespace {

ListRowsState& rows_state(Tree& tree) {
  TreeExtra& x = tree_extra(tree);
  if (!x.list_rows) x.list_rows = std::make_shared<ListRowsState>();
  return *x.list_rows;
}

// The bindings of the row and everything under it, with an explicit stack.
template <class F>
void each_binding_under(Tree& tree, int32_t row, F&& f) {
  std::vector<int32_t> stack{row};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    Node& n = tree.node(s);
    if (!n.alive) continue;
    for (BindingEntry& e : n.bindings) {
      if (e.run != nullptr && e.run->alive) f(e);
    }
    for (int32_t c : n.children) stack.push_back(c);
  }
}

// A nowhere row is read out by no one either: what it says waits with what it paints.
void hold_row(Tree& tree, int32_t row, bool says_too) {
  const int32_t says = says_too ? property_change_class(int32_t(PropertyKind::Says)) : -2;
  each_binding_under(tree, row, [says](BindingEntry& e) {
    BindingRun& r = *e.run;
    if ((r.paint_only || e.slot == says) && !r.held && r.watch.hold()) r.held = true;
  });
}

void release_row(Tree& tree, int32_t row) {
  each_binding_under(tree, row, [](BindingEntry& e) {
    BindingRun& r = *e.run;
    if (!r.held) return;
    r.held = false;
    r.watch.end_hold();
  });
}

// The laid rows of the content, structure nodes looked through.
void rows_of(const Tree& tree, int32_t content, std::vector<int32_t>& out) {
  out.clear();
  std::vector<int32_t> stack(tree.node(content).children.rbegin(),
                             tree.node(content).children.rend());
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    const Node& n = tree.node(s);
    if (!n.alive) continue;
    if (n.transparent) {
      for (auto it = n.children.rbegin(); it != n.children.rend(); ++it) stack.push_back(*it);
      continue;
    }
    out.push_back(s);
  }
}

bool drawn_apart(const Tree& tree, int32_t s) {
  const Node& n = tree.node(s);
  return n.cold_read().moved_by || n.paint.drawn_off.x != 0 || n.paint.drawn_off.y != 0 ||
         n.laid_scale != 1 || n.shared_handover || tree.sticky_map.count(s) != 0;
}

// Whether the row is seen; it starts or ends waiting when that changed.
void look_at_row(Tree& tree, ListRows& list, int32_t s, double y0, double box_h) {
  const Node& n = tree.node(s);
  const double top = y0 + n.placed_y, bottom = top + n.placed_height;
  // A leaving row is not held: what it owes would never be delivered. Nor is a row drawn
  // away from its laid box (moved at paint, drawn off, scaled, sticky or handed over).
  // A row with no height is seen while it stands inside the box.
  // A row laid over is drawn wherever it is drawn off to: only nowhere hides it.
  const bool seen = n.leave_start >= 0 ||
                    (list.while_nowhere ? n.layout.style.display != 1
                                        : drawn_apart(tree, s) ||
                                              (top < box_h - 0.001 &&
                                               (bottom > 0.001 || (bottom >= top && top >= 0))));
  auto it = list.waiting.find(s);
  const bool waits = it != list.waiting.end();
  if (seen && waits) {
    list.waiting.erase(it);
    release_row(tree, s);
  } else if (!seen && !waits) {
    list.waiting.emplace(s, n.generation);
    hold_row(tree, s, list.while_nowhere);
  }
}

// The node whose row the slot is, structure nodes looked through; -1 when none.
int32_t holder_of(const Tree& tree, int32_t s) {
  int32_t p = tree.node(s).parent;
  while (p >= 0 && tree.node(p).transparent) p = tree.node(p).parent;
  return p;
}

void look_at_rows(Tree& tree, int32_t content, ListRows& list) {
  const Node& c = tree.node(content);
  const double box_h = c.parent >= 0 ? tree.node(c.parent).placed_height : tree.height;
  // Rows laid over change only by going nowhere or coming back, which placing notes: with
  // the same rows, only those it noted are looked at again.
  if (list.while_nowhere && list.structure_count == tree.structure_count) {
    for (int32_t s : tree.visibility_flips) {
      if (s < 0 || s >= tree.size() || !tree.node(s).alive || tree.node(s).transparent ||
          holder_of(tree, s) != content)
        continue;
      look_at_row(tree, list, s, 0, 0);
    }
    return;
  }
  const bool moved = list.layout_epoch != tree.layout_epoch ||
                     list.structure_count != tree.structure_count ||
                     list.placing_visits != tree.stats.placing_visits ||
                     list.content_y != c.placed_y || list.box_height != box_h;
  if (!moved) return;
  list.layout_epoch = tree.layout_epoch;
  list.structure_count = tree.structure_count;
  list.placing_visits = tree.stats.placing_visits;
  list.content_y = c.placed_y;
  list.box_height = box_h;

  // Rows that went are forgotten; their bindings went with them.
  for (auto it = list.waiting.begin(); it != list.waiting.end();) {
    const Node& n = tree.node(it->first);
    if (!n.alive || n.generation != it->second) {
      it = list.waiting.erase(it);
    } else {
      ++it;
    }
  }
  static thread_local std::vector<int32_t> rows;
  rows_of(tree, content, rows);
  for (int32_t s : rows) look_at_row(tree, list, s, c.placed_y, box_h);
}

}  // namespace

void follow_list_rows(Tree& tree, int32_t content) {
  if (content < 0 || content >= tree.size()) return;
  ListRows& list = rows_state(tree).lists[content];
  const int32_t g = tree.node(content).generation;
  if (list.generation == g) return;
  list = ListRows();
  list.generation = g;
}

void follow_laid_rows(Tree& tree, int32_t holder) {
  if (holder < 0 || holder >= tree.size()) return;
  ListRows& list = rows_state(tree).lists[holder];
  const int32_t g = tree.node(holder).generation;
  if (list.generation == g && list.while_nowhere) return;
  for (const auto& [row, gen] : list.waiting) {
    if (tree.node(row).alive && tree.node(row).generation == gen) release_row(tree, row);
  }
  list = ListRows();
  list.generation = g;
  list.while_nowhere = true;
}

void update_rows_in_view(Tree& tree) {
  if (!tree.extra || !tree.extra->list_rows) return;
  auto& lists = tree.extra->list_rows->lists;
  for (auto it = lists.begin(); it != lists.end();) {
    const int32_t s = it->first;
    if (s >= tree.size() || !tree.node(s).alive ||
        tree.node(s).generation != it->second.generation) {
      it = lists.erase(it);
      continue;
    }
    look_at_rows(tree, s, it->second);
    ++it;
  }
}

bool row_waits(Tree& tree, NodeId row) {
  if (!tree.is_live(row) || !tree.extra || !tree.extra->list_rows) return false;
  for (const auto& [content, list] : tree.extra->list_rows->lists) {
    auto it = list.waiting.find(row.slot);
    if (it != list.waiting.end() && it->second == row.generation) return true;
  }
  return false;
}

}  // namespace ulra
