// Window geometry of nodes and the placed walk over the pre-order tables.
#include <algorithm>
#include <cmath>

#include "view/geometry.h"
#include "view/node_queries.h"
#include "view/shared.h"
#include "view/tree.h"
#include "view/walk_resume.h"

namespace ulra {

namespace {

double round_px(double v, double c) { return std::floor(v * c + 0.5) / c; }

}  // namespace

double text_anchor_x(double left, double right, double width, int32_t alignment) {
  if (left < width - right - 1) return left;
  if (width - right < left - 1) return right;
  if (alignment == 1) return left;
  if (alignment == 3) return right;
  return (left + right) / 2;
}

std::optional<Point> Tree::origin_of(NodeId id) const {
  if (!is_live(id)) return std::nullopt;
  Point p;
  for (int32_t s = id.slot; s >= 0; s = node(s).parent) {
    const Node& n = node(s);
    if (n.transparent) continue;
    p.x += n.layout.x;
    p.y += n.layout.y;
  }
  return p;
}

PlacedBox Tree::window_rect(int32_t slot, bool with_drawn_off) const {
  // The path from the node up, transparent nodes left out, walked from the root down.
  int32_t path[64];
  std::vector<int32_t> long_path;
  int32_t count = 0;
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (node(s).transparent) continue;
    if (count < 64) {
      path[count] = s;
    } else {
      if (long_path.empty()) long_path.assign(path, path + 64);
      long_path.push_back(s);
    }
    ++count;
  }
  auto at = [&](int32_t i) {
    return long_path.empty() ? path[i] : long_path[static_cast<size_t>(i)];
  };
  PlacedBox b;
  // For sticky rows: where the scrolling container starts, and the section height.
  double cy = 0, cs = 1, section_h = 0;
  double py = 0, ps = 1, ph = 0;
  for (int32_t i = count - 1; i >= 0; --i) {
    int32_t slot_i = at(i);
    const Node& n = node(slot_i);
    py = b.y;
    ps = b.scale;
    double ox = n.placed_x, oy = n.placed_y;
    if (n.cold_read().moved_by) {
      cy = b.y;
      cs = b.scale;
      section_h = 0;
      Point m = n.cold_read().moved_by();
      ox += m.x;
      oy += m.y;
    }
    if (with_drawn_off) {
      ox += n.paint.drawn_off.x;
      oy += n.paint.drawn_off.y;
    }
    double s = n.laid_scale;
    double alpha_above = b.alpha;
    b.x += (ox + (1 - s) * n.laid_origin_x) * b.scale;
    b.y += (oy + (1 - s) * n.laid_origin_y) * b.scale;
    b.alpha *= n.placed_alpha;
    b.scale *= s;
    if (n.shared_handover) {
      SharedTransform f =
          shared_transform(*this, n, *static_cast<const HandoverState*>(n.shared_handover.get()));
      b = PlacedBox{f.x, f.y, alpha_above * f.alpha * shared_fade(*this, slot_i), f.scale};
    }
    if (!sticky_map.empty() && slot_i != 0) {
      auto sec = section_map.find(slot_i);
      auto st = sticky_map.find(slot_i);
      if (st != sticky_map.end() && st->second.generation == n.generation) {
        // Moves down with the scroll, never up, and stops at the bottom of its section.
        double hi = std::max(0.0, (section_h + ph) * ps + py - n.placed_height * b.scale - b.y);
        b.y += sticky_offset(st->second.value * cs + cy, b.y, hi, pixel_scale);
      } else if (sec != section_map.end() && sec->second.generation == n.generation) {
        section_h = sec->second.value;
      }
    }
    ph = n.placed_height;
  }
  return b;
}

std::optional<PlacedBox> Tree::words_rect(NodeId id) const {
  if (!is_live(id)) return std::nullopt;
  const Node& n = node(id.slot);
  if (!n.painted || !is_root_path(id.slot)) return std::nullopt;
  for (int32_t s = id.slot; s >= 0; s = node(s).parent) {
    if (node(s).not_shown) return std::nullopt;
  }
  return window_rect(id.slot, false);
}

std::optional<Rect> View::visible_rect() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr || !tree->is_root_path(slot)) return std::nullopt;
  PlacedBox b = tree->window_rect(slot, false);
  return Rect{b.x, b.y, n->placed_width * b.scale, n->placed_height * b.scale};
}

Point Tree::scale_anchor(int32_t slot, double width, double height) {
  Node& n = node(slot);
  const ScaleOrigin& o = n.paint.scale_origin;
  if (!origin_from_content(o)) return Point{o.fx * width, o.fy * height};
  if (n.words_stale) {
    int32_t kind = 0;
    WordsBox box = lay_words_bounds(slot, o.kind == 3, kind);
    Node& m = node(slot);
    m.words_box = box;
    m.words_box_kind = kind;
    m.words_stale = false;
  }
  const Node& m = node(slot);
  const WordsBox& wb = m.words_box;
  if (o.kind == 3) {
    double ax;
    if (wb.min_x > wb.max_x) {
      ax = width / 2;
    } else if (std::fabs(wb.min_x - (width - wb.max_x)) <= 1 && m.words_box_kind == 0) {
      ax = lean_side(slot, wb.min_x, wb.max_x);
    } else {
      ax = text_anchor_x(wb.min_x, wb.max_x, width, m.words_box_kind);
    }
    return Point{ax, o.fy * height};
  }
  if (wb.empty()) return Point{width / 2, height / 2};
  return Point{(wb.min_x + wb.max_x) / 2, (wb.min_y + wb.max_y) / 2};
}

int32_t placed_walk_resume = -1;

void Tree::walk_placed(const PlacedVisitor& visitor, const PaintFilter* subtree_filter,
                       const PaintFilter* offset_filter, int32_t cache_tag, bool interactive_only) {
  int32_t n = static_cast<int32_t>(order.size());
  if (static_cast<int32_t>(walk_pool.size()) <= walk_depth) walk_pool.push_back(make_walk_state());
  // A deque: slots made by nested walks never move the arrays of outer ones.
  WalkResult& r = walk_pool[static_cast<size_t>(walk_depth)];
  bool outermost = walk_depth == 0;
  ++walk_depth;
  size_t un = static_cast<size_t>(n);
  r.x.resize(un);
  r.y.resize(un);
  r.alpha.resize(un);
  r.scale.resize(un);
  r.ux.resize(un);
  r.uy.resize(un);

  const int32_t* cut = nullptr;
  if (subtree_filter != nullptr) {
    // The key holds the repaint and placing counts: a newly painted subtree or a changed
    // paint filter makes the table stale even when the structure did not move.
    CutKey key{structure_counter_a, repaint_count, placement_count, cache_tag, n};
    bool cached = outermost && cache_tag >= 0;
    std::vector<int32_t>& table = cached ? cut_table : r.cut;
    if (!cached || !cut_valid || !(cut_key == key)) {
      if (table.size() < un + 1) table.resize(cached ? 2 * un + 1 : un + 1);
      table[un] = n;
      for (int32_t i = n - 1; i >= 0; --i) {
        const Node& nd = node(order[static_cast<size_t>(i)]);
        table[static_cast<size_t>(i)] =
            (nd.painted && (*subtree_filter)(*nd.painted)) ? i : table[static_cast<size_t>(i) + 1];
      }
      if (cached) {
        cut_key = key;
        cut_valid = true;
      }
    }
    cut = table.data();
  }

  int32_t viewport_pos = -1;
  double c = pixel_scale;
  for (int32_t w = 0; w < n;) {
    size_t uw = static_cast<size_t>(w);
    int32_t p = parent_position[uw];
    int32_t end = subtree_end[uw];
    Node& nd = node(order[uw]);
    if (nd.not_shown || (interactive_only && nd.interactive_count == 0) ||
        (cut != nullptr && p >= 1 && cut[uw] >= end)) {
      w = end;
      continue;
    }
    double dx = nd.paint.drawn_off.x, dy = nd.paint.drawn_off.y;
    if (c > 0 && nd.paint.drawn_off_mode == 0 && (dx != 0 || dy != 0)) {
      dx = round_px(dx, c);
      dy = round_px(dy, c);
    }
    double s = nd.laid_scale;
    double ox = (1 - s) * nd.laid_origin_x + dx + nd.placed_x;
    double oy = (1 - s) * nd.laid_origin_y + dy + nd.placed_y;
    double ux = nd.placed_x, uy = nd.placed_y;
    double alpha = nd.placed_alpha;
    if (nd.cold_read().moved_by) {
      if (viewport_value > 0 && nd.follows_viewport) viewport_pos = w;
      if (!(offset_filter != nullptr && nd.painted && !(*offset_filter)(*nd.painted))) {
        Point m = nd.cold_read().moved_by();
        ox += m.x;
        oy += m.y;
        ux += m.x;
        uy += m.y;
      }
    }
    double x = ox, y = oy, scale = s;
    if (p >= 0) {
      size_t up = static_cast<size_t>(p);
      x = ox * r.scale[up] + r.x[up];
      y = oy * r.scale[up] + r.y[up];
      alpha *= r.alpha[up];
      scale = s * r.scale[up];
      ux += r.ux[up];
      uy += r.uy[up];
    }
    if (viewport_pos >= 0 && p == viewport_pos) {
      if (scale != 1) {
        nd.sticky_shift = 0;
      } else {
        double ry = std::floor(y * viewport_value + 0.5) / viewport_value;
        uy = std::floor(uy * viewport_value + 0.5) / viewport_value;
        nd.sticky_shift = ry - y - nd.sticky_base;
        y = ry;
      }
    }
    if (nd.shared_handover) {
      // In a handover: drawn at the moment's rectangle.
      SharedTransform f =
          shared_transform(*this, nd, *static_cast<const HandoverState*>(nd.shared_handover.get()));
      x = f.x;
      y = f.y;
      scale = f.scale;
      alpha =
          (p >= 0 ? r.alpha[static_cast<size_t>(p)] : 1) * f.alpha * shared_fade(*this, order[uw]);
    } else if (active_handovers > 0 && p >= 0 && rides_handover(*this, order[uw])) {
      auto scale_at = [&r](int32_t pos) { return r.scale[static_cast<size_t>(pos)]; };
      if (std::optional<SharedPlace> sp = shared_place(*this, order[uw], scale_at)) {
        x = sp->x;
        y = sp->y;
        scale = sp->scale;
        alpha *= sp->alpha_factor;
      }
    }
    r.x[uw] = x;
    r.y[uw] = y;
    r.alpha[uw] = alpha;
    r.scale[uw] = scale;
    r.ux[uw] = ux;
    r.uy[uw] = uy;
    if (nd.painted && visitor(w, *nd.painted, x, y, alpha, scale, ux, uy)) {
      // Never past the parent's subtree.
      int32_t limit = p >= 0 ? subtree_end[static_cast<size_t>(p)] : n;
      w = std::max(end, std::min(placed_walk_resume, limit));
      placed_walk_resume = -1;
      continue;
    }
    ++w;
  }
  --walk_depth;
}

const WalkResult& walk_result_at(const Tree& tree, int32_t depth) {
  return tree.walk_pool[static_cast<size_t>(depth)];
}

PaintedRecord placed_at(const PaintedRecord& paint, double x, double y, double scale) {
  PaintedRecord r = paint;
  r.x = x;
  r.y = y;
  r.width *= scale;
  r.height *= scale;
  return r;
}

}  // namespace ulra
