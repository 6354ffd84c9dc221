// The window tree's virtualised list: its height tree and the layout of the rows it shows.
#include "scroll/list.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "scroll/scroll_state.h"
#include "ui/app/window_tree.h"
#include "ui/lay/layout_pass.h"

namespace ulra {

void ListState::reset_rows(int32_t n, double est) {
  row_count = n;
  estimate = est;
  heights.assign(size_t(n), -1);
  // Every row counts with the estimate: build the Fenwick tree in linear time.
  height_tree.assign(size_t(n) + 1, 0);
  for (int32_t i = 1; i <= n; ++i) {
    height_tree[size_t(i)] += est;
    int32_t j = i + (i & -i);
    if (j <= n) height_tree[size_t(j)] += height_tree[size_t(i)];
  }
}

double ListState::top_of_row(int32_t row) const {
  int32_t k = std::min(row, int32_t(height_tree.size()) - 1);
  double s = 0;
  for (; k > 0; k -= k & -k) s += height_tree[size_t(k)];
  return s;
}

void ListState::set_row_height(int32_t row, double h) {
  if (row < 0 || row >= row_count) {
    std::fprintf(stderr, "list: row %d outside its %d rows\n", row, row_count);
    std::abort();
  }
  double old = heights[size_t(row)];
  double change = h - (old < 0 ? estimate : old);
  heights[size_t(row)] = h;
  if (change == 0) return;
  ++height_changes;
  for (int32_t i = row + 1; i <= row_count; i += i & -i) height_tree[size_t(i)] += change;
}

int32_t ListState::row_at(double y) const {
  if (row_count <= 0) return 0;
  // Descend the Fenwick tree: the largest k whose prefix sum does not pass y.
  int32_t pos = 0;
  int32_t step = 1;
  while (step * 2 <= row_count) step *= 2;
  double rest = y;
  for (; step > 0; step /= 2) {
    int32_t next = pos + step;
    if (next <= row_count && height_tree[size_t(next)] <= rest) {
      pos = next;
      rest -= height_tree[size_t(next)];
    }
  }
  return std::min(pos, row_count - 1);
}

bool ListState::can_scroll_toward(double x) const {
  if (x == 0) return false;
  if (pending_delta != 0) return true;
  if (x > 0) return !at_end;
  return anchor_row > 0 || anchor_offset > 0.001;
}

void ListState::jump_to_end() {
  anchor_row = 1 << 30;
  anchor_offset = 1e9;
  pending_delta = 0;
  at_end = true;
}

void ListState::scroll_to_top() {
  anchor_row = 0;
  anchor_offset = 0;
  pending_delta = 0;
  at_end = false;
}

void list_scroll_by(ListState& list, double distance, double now) {
  list.pending_delta += distance;
  list.last_scroll_time = now;
}

bool list_key_action(ListState& list, int32_t key, double now) {
  double page = ScrollState::page_step(list.viewport_height);
  switch (key) {
    case 5:
      list_scroll_by(list, -40, now);
      return true;
    case 6:
      list_scroll_by(list, 40, now);
      return true;
    case 15:
      list_scroll_by(list, -page, now);
      return true;
    case 16:
      list_scroll_by(list, page, now);
      return true;
    case 8:
      list.scroll_to_top();
      return true;
    case 9:
      list.jump_to_end();
      return true;
  }
  return false;
}

namespace {

struct Laid {
  int32_t row, node;
  double y, height;
};

// Lays one row at y (its record reused when the list kept it) and measures it.
Laid lay_row(WindowTree& w, ListState& list, int32_t list_index, int32_t row, double x, double y,
             double width, std::unordered_map<int32_t, int32_t>& kept) {
  int32_t node = -1;
  auto it = list.row_node.find(row);
  if (it != list.row_node.end() && list.laid_width == width) {
    node = it->second;
    list.row_node.erase(it);
  } else {
    if (it != list.row_node.end()) {
      if (list.release_row) list.release_row(w, it->second);
      list.row_node.erase(it);
    }
    node = list.make_row(w, row);
    ++list.rows_built;
  }
  kept[row] = node;
  UiNode& n = w.node(node);
  n.parent = list_index;
  double h = lay_out_at(w, node, x, y, width, UiNode::kNaN);
  list.set_row_height(row, h);
  return Laid{row, node, y, h};
}

void move_rows(WindowTree& w, std::vector<Laid>& rows, double dy) {
  if (dy == 0) return;
  for (Laid& r : rows) {
    r.y += dy;
    shift_subtree(w, r.node, 0, dy);
  }
}

}  // namespace

void list_layout_rows(WindowTree& w, ListState& list, int32_t index, double x, double top,
                      double width, double height) {
  const double bottom = top + height;
  list.viewport_height = height;
  UiNode& ln = w.node(index);
  ln.first_child = ln.last_child = -1;
  const int32_t n = list.row_count;
  if (n <= 0 || !list.make_row) {
    list.at_end = true;
    list.anchor_row = 0;
    list.anchor_offset = 0;
    list.pending_delta = 0;
    list.first_visible = list.last_visible = -1;
    return;
  }

  // Where the list's top lies in the content: the anchor plus what is pending. A distance
  // that passes many rows is taken through the height tree instead of laying each row.
  int32_t first = std::clamp(list.anchor_row, 0, n - 1);
  double p = std::max(list.pending_delta, 0.0);
  double pos;
  if (list.follow_end && list.at_end && list.pending_delta >= 0)
    pos = 1e300;
  else
    pos = list.top_of_row(first) + list.anchor_offset + list.pending_delta;
  const double content = list.content_height();
  const double last_top = std::max(content - height, 0.0);
  double beyond = pos > last_top ? pos - last_top : 0;
  if (pos > content) pos = content;
  if (pos < 0) pos = 0;
  list.pending_delta = 0;
  list.end_gap = 0;
  first = list.row_at(pos);
  double y = top - (pos - list.top_of_row(first));

  std::unordered_map<int32_t, int32_t> kept;
  std::vector<Laid> rows;
  rows.push_back(lay_row(w, list, index, first, x, y, width, kept));
  double up = rows.front().y, down = up + rows.front().height;
  bool pulled_down = false;
  for (int pass = 0; pass < 2; ++pass) {
    while (down < bottom && rows.back().row + 1 < n) {
      rows.push_back(lay_row(w, list, index, rows.back().row + 1, x, down, width, kept));
      down += rows.back().height;
    }
    if (pass == 0 && down < bottom) {
      double g = bottom - down;
      move_rows(w, rows, g);
      list.end_gap = std::max(beyond > 0 ? beyond : g - p, 0.0);
      pulled_down = true;
      down = bottom;
      up += g;
    }
    while (up > top && rows.front().row > 0) {
      Laid r = lay_row(w, list, index, rows.front().row - 1, x, 0, width, kept);
      double dy = up - r.height - r.y;
      shift_subtree(w, r.node, 0, dy);
      r.y += dy;
      up = r.y;
      rows.insert(rows.begin(), r);
    }
    if (up > top) {
      if (list.start_at_bottom) {
        while (rows.back().row + 1 < n && bottom - top + 0.001 >= down - up) {
          rows.push_back(lay_row(w, list, index, rows.back().row + 1, x, down, width, kept));
          down += rows.back().height;
        }
        if (rows.back().row + 1 == n && bottom - top + 0.001 >= down - up) {
          move_rows(w, rows, bottom - down);
          up += bottom - down;
          down = bottom;
          pulled_down = true;
          break;
        }
      }
      double d = up - top;
      move_rows(w, rows, -d);
      list.end_gap = std::max(list.end_gap - d, 0.0);
      down -= d;
      up = top;
      pulled_down = false;
      if (pass == 0) continue;
    }
    break;
  }

  // Link the laid rows, find the visible ones and the new anchor.
  list.first_visible = list.last_visible = -1;
  int32_t prev = -1;
  for (const Laid& r : rows) {
    UiNode& rn = w.node(r.node);
    rn.next_sibling = -1;
    if (prev < 0)
      ln.first_child = r.node;
    else
      w.node(prev).next_sibling = r.node;
    prev = r.node;
    if (top + 0.001 < r.y + r.height && bottom - 0.001 > r.y) {
      if (list.first_visible < 0) {
        list.first_visible = r.row;
        list.anchor_row = r.row;
        list.anchor_offset = top - r.y;
      }
      list.last_visible = r.row;
    }
  }
  ln.last_child = prev;
  if (list.first_visible < 0) {
    list.anchor_row = rows.front().row;
    list.anchor_offset = top - rows.front().y;
  }
  if (rows.back().row == n - 1) {
    list.at_end = pulled_down || down <= bottom + 0.001;
    list.distance_to_end = down - bottom;
  } else {
    list.at_end = false;
    list.distance_to_end = 1e9;
  }

  // Records of rows that no longer show go back to their maker.
  for (auto& [row, node] : list.row_node)
    if (list.release_row) list.release_row(w, node);
  list.row_node = std::move(kept);
  list.laid_width = width;
  list.laid_rows.clear();
  list.laid_nodes.clear();
  for (const Laid& r : rows) {
    list.laid_rows.push_back(r.row);
    list.laid_nodes.push_back(r.node);
  }
}

}  // namespace ulra
