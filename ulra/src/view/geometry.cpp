// Window geometry of nodes and the placed walk over the pre-order tables.
#include <algorithm>
#include <cmath>

#include "view/geometry.h"
#include "view/node_queries.h"
#include "view/placed_walk.h"
#include "view/shared.h"
#include "view/tree.h"
#include "view/walk_resume.h"

namespace ulra {

// Turns node boxes into window positions by folding offset, scale and opacity along the path to
// the root. window_rect does this from the root down, and words_rect and visible_rect call it only
// once their own checks on the node have passed. scale_anchor gives the point a node scales about,
// refilling the node's cached words box first when it is stale, and leaves most lines of text to
// text_anchor_x. The remaining functions hand on the placed walk and copy painted records into
// place.
double text_anchor_x(double left, double right, double width, int32_t alignment) {
  // An edge wins only when it is nearer by more than 1: with width 100, a line from 10 to 60
  // leaves 40 on its right, and 10 < 39 gives 10.
  if (left < width - right - 1) return left;
  if (width - right < left - 1) return right;
  if (alignment == 1) return left;
  if (alignment == 3) return right;
  return (left + right) / 2;
}

// Sums layout offsets alone, without scale, movement or sticky shifts, so the result can differ
// from window_rect.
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
      // The first 64 slots are copied over when the array is full, so at() reads the whole path
      // from one place.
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
    // The parent's position and scale are kept before this node changes b, because the sticky
    // limit below is measured in the parent.
    py = b.y;
    ps = b.scale;
    double ox = n.placed_x, oy = n.placed_y;
    if (n.cold_read().moved_by) {
      // Taken before the container's own offset is added, so cy does not move with the scroll. A
      // section height from outside the container must not reach its rows, hence the reset.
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
    // Scaling about the laid origin shifts the corner: offset 10, origin 50 and scale 0.5 under a
    // parent scale of 1 give 10 + 0.5 * 50 = 35.
    b.x += (ox + (1 - s) * n.laid_origin_x) * b.scale;
    b.y += (oy + (1 - s) * n.laid_origin_y) * b.scale;
    b.alpha *= n.placed_alpha;
    b.scale *= s;
    if (n.shared_handover) {
      SharedTransform f =
          shared_transform(*this, n, *static_cast<const HandoverState*>(n.shared_handover.get()));
      // The shared transform replaces the position and scale gathered so far, and opacity restarts
      // from the parent's, so placed_alpha is not counted here.
      b = PlacedBox{f.x, f.y, alpha_above * f.alpha * shared_fade(*this, slot_i), f.scale};
    }
    if (!sticky_map.empty() && slot_i != 0) {
      auto sec = section_map.find(slot_i);
      auto st = sticky_map.find(slot_i);
      if (st != sticky_map.end() && st->second.generation == n.generation) {
        // Moves down with the scroll, never up, and stops at the bottom of its section.
        double hi = std::max(0.0, (section_h + ph) * ps + py - n.placed_height * b.scale - b.y);
        // hi is the room left below the row: a section bottom at 300 and a row 40 high at 200
        // leave 60.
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
    // The node is looked up again, so nothing rests on a reference taken before the words were
    // laid.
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
  walk_placed_with(*this, visitor, subtree_filter, offset_filter, cache_tag, interactive_only);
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
