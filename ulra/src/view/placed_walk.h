/*
 * Walks tree.order from front to back, composes each node's position, opacity and scale from its
 * parent's, and hands the result to the visitor for nodes with a painted record. Results sit in
 * arrays indexed by position in the order, so a parent has to be reached before its children.
 * Whole subtrees are stepped over by jumping to their end position, either because nothing in them
 * is wanted or because the visitor returned true. Each nesting level has its own arrays, so a
 * visitor may start another walk.
 */
#pragma once
// The placed walk with its visitor known at compile time: the paint pass calls it once a node,
// so the visit is inlined rather than reached through a function object.
#include <algorithm>
#include <cmath>

#include "view/shared.h"
#include "view/tree.h"
#include "view/walk_resume.h"

namespace ulra {

// Nearest multiple of 1/c, halves going up: with c = 2, 10.3 gives floor(21.1) / 2 = 10.5. c must
// not be 0.
inline double placed_round_px(double v, double c) { return std::floor(v * c + 0.5) / c; }

template <class Visit>
void walk_placed_with(Tree& tree, Visit&& visitor, const Tree::PaintFilter* subtree_filter,
                      const Tree::PaintFilter* offset_filter, int32_t cache_tag,
                      bool interactive_only) {
  int32_t n = static_cast<int32_t>(tree.order.size());
  if (static_cast<int32_t>(tree.walk_pool.size()) <= tree.walk_depth)
    tree.walk_pool.push_back(tree.make_walk_state());
  // A deque: slots made by nested walks never move the arrays of outer ones.
  WalkResult& r = tree.walk_pool[static_cast<size_t>(tree.walk_depth)];
  // Only the outermost walk uses the shared table. A nested walk with another filter would
  // overwrite what the outer one is still reading through cut.
  bool outermost = tree.walk_depth == 0;
  ++tree.walk_depth;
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
    Tree::CutKey key{tree.structure_counter_a, tree.repaint_count, tree.placement_count, cache_tag,
                     n};
    bool cached = outermost && cache_tag >= 0;
    std::vector<int32_t>& table = cached ? tree.cut_table : r.cut;
    if (!cached || !tree.cut_valid || !(tree.cut_key == key)) {
      // The cached table grows to twice the need, so a slowly growing tree does not resize it each
      // time. It may be longer than the order, which is why the end mark goes to index un and not
      // to the last element.
      if (table.size() < un + 1) table.resize(cached ? 2 * un + 1 : un + 1);
      table[un] = n;
      // Filled from the back, so entry i is the first position at or after i that passes the
      // filter. With four nodes and only position 2 passing, the table is 2, 2, 2, 4, 4, and a
      // subtree is empty of matches when its entry reaches its end.
      for (int32_t i = n - 1; i >= 0; --i) {
        const Node& nd = tree.node(tree.order[static_cast<size_t>(i)]);
        table[static_cast<size_t>(i)] =
            (nd.painted && (*subtree_filter)(*nd.painted)) ? i : table[static_cast<size_t>(i) + 1];
      }
      if (cached) {
        tree.cut_key = key;
        tree.cut_valid = true;
      }
    }
    cut = table.data();
  }

  int32_t viewport_pos = -1;
  double c = tree.pixel_scale;
  for (int32_t w = 0; w < n;) {
    size_t uw = static_cast<size_t>(w);
    int32_t p = tree.parent_position[uw];
    int32_t end = tree.subtree_end[uw];
    Node& nd = tree.node(tree.order[uw]);
    // The table test needs a parent position of at least 1, so the node at position 0 and its
    // direct children are walked even when nothing below them passes.
    if (nd.not_shown || (interactive_only && nd.interactive_count == 0) ||
        (cut != nullptr && p >= 1 && cut[uw] >= end)) {
      w = end;
      continue;
    }
    double dx = nd.paint.drawn_off.x, dy = nd.paint.drawn_off.y;
    if (c > 0 && nd.paint.drawn_off_mode == 0 && (dx != 0 || dy != 0)) {
      dx = placed_round_px(dx, c);
      dy = placed_round_px(dy, c);
    }
    double s = nd.laid_scale;
    // The origin term keeps the scaling origin in place: at scale 0.5 and origin 100 it adds 50,
    // and 100 maps to 50 + 0.5 * 100 = 100.
    double ox = (1 - s) * nd.laid_origin_x + dx + nd.placed_x;
    double oy = (1 - s) * nd.laid_origin_y + dy + nd.placed_y;
    // ux and uy sum placed positions and moved-by offsets alone, without scale or drawn offset.
    double ux = nd.placed_x, uy = nd.placed_y;
    double alpha = nd.placed_alpha;
    if (nd.cold_read().moved_by) {
      if (tree.viewport_value > 0 && nd.follows_viewport) viewport_pos = w;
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
    // Only direct children of the viewport node snap to its grid. The shift keeps the rounding
    // difference less sticky_base; under any scale but 1 nothing is snapped.
    if (viewport_pos >= 0 && p == viewport_pos) {
      if (scale != 1) {
        nd.sticky_shift = 0;
      } else {
        double ry = std::floor(y * tree.viewport_value + 0.5) / tree.viewport_value;
        uy = std::floor(uy * tree.viewport_value + 0.5) / tree.viewport_value;
        nd.sticky_shift = ry - y - nd.sticky_base;
        y = ry;
      }
    }
    if (nd.shared_handover) {
      // In a handover: drawn at the moment's rectangle.
      SharedTransform f =
          shared_transform(tree, nd, *static_cast<const HandoverState*>(nd.shared_handover.get()));
      x = f.x;
      y = f.y;
      scale = f.scale;
      // Starts again from the parent's opacity, so the node's own placed_alpha drops out during a
      // handover.
      alpha = (p >= 0 ? r.alpha[static_cast<size_t>(p)] : 1) * f.alpha *
              shared_fade(tree, tree.order[uw]);
    } else if (tree.active_handovers > 0 && p >= 0 && rides_handover(tree, tree.order[uw])) {
      auto scale_at = [&r](int32_t pos) { return r.scale[static_cast<size_t>(pos)]; };
      if (std::optional<SharedPlace> sp = shared_place(tree, tree.order[uw], scale_at)) {
        x = sp->x;
        y = sp->y;
        scale = sp->scale;
        alpha *= sp->alpha_factor;
      }
    }
    // Stored for nodes without a painted record too, because their children compose from these
    // entries.
    r.x[uw] = x;
    r.y[uw] = y;
    r.alpha[uw] = alpha;
    r.scale[uw] = scale;
    r.ux[uw] = ux;
    r.uy[uw] = uy;
    if (nd.painted && visitor(w, *nd.painted, x, y, alpha, scale, ux, uy)) {
      // Never past the parent's subtree.
      int32_t limit = p >= 0 ? tree.subtree_end[static_cast<size_t>(p)] : n;
      // With end 8, a resume position of 12 and a parent ending at 10, the walk goes on at 10. The
      // resume value is then reset, so a later true return skips just that node's subtree.
      w = std::max(end, std::min(placed_walk_resume, limit));
      placed_walk_resume = -1;
      continue;
    }
    ++w;
  }
  --tree.walk_depth;
}

}  // namespace ulra
