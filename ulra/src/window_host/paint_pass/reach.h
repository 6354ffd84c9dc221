#pragma once
// The reach update: how far each subtree's boxes reach around its node, so that the walk
// passes over a subtree wholly outside the clip without visiting its nodes. Inline: the facts
// refresh takes these in for every node it brings up to date.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "view/tree.h"

// Read through the shared record (pass_state.h), which includes this after what it reads.

namespace ulra::paint_pass_parts {

// How far a subtree's boxes reach around its node's origin, in the node's own units, by
// pre-order position. A subtree whose reach lies wholly outside the clip paints nothing, so
// the walk skips it without visiting its nodes. A node that moves, scales, turns, carries a
// live offset or never culls makes its ancestors' reach unknown.
struct Reach {
  float l{0}, t{0}, r{0}, b{0};
};
extern std::vector<Reach> reach;       // the subtree's reach
extern std::vector<Reach> own_box;     // the node's own box, offset in its parent (l, t) and size
extern std::vector<uint8_t> reach_ok;  // 1: the subtree's reach is known
extern std::vector<uint8_t> self_ok;   // 1: the node itself places plainly inside its parent
// 1: from this position to its parent's end, the siblings' reaches are all known and their
// tops never go up, so once one starts below the clip every later one does too.
extern std::vector<uint8_t> tail_sorted;
extern std::vector<int32_t> tail_len;  // siblings from this position to its parent's end

// The change classes of the two bound values that move a node's paint off its laid box.
inline const int32_t kDrawnOffClass =
    property_change_class(static_cast<int32_t>(PropertyKind::DrawnOff));
inline const int32_t kScaleClass = property_change_class(static_cast<int32_t>(PropertyKind::Scale));

inline void note_node_reach(Tree& t, int32_t pos) {
  ++stats.nodes_reached;
  size_t up = static_cast<size_t>(pos);
  const Node& n = t.node(t.order[up]);
  double w = n.painted ? n.painted->width : n.placed_width;
  double h = n.painted ? n.painted->height : n.placed_height;
  const PaintRecord& p = n.paint;
  bool plain = !n.cold_read().moved_by && n.laid_scale == 1 && p.turn == 0 && p.ring.size == 0 &&
               (p.shadow.colour & 0xffu) == 0 && std::isfinite(w) && std::isfinite(h);
  // Neither value bound (has_binding of each, in one look through the node's bindings).
  if (plain)
    for (const BindingEntry& e : n.bindings)
      if (e.slot == kDrawnOffClass || e.slot == kScaleClass) {
        plain = false;
        break;
      }
  if (plain)
    if (const NodePaintExtras* ex = entry_in(paint_extras, NodeId{t.order[up], n.generation}))
      plain = !(ex->halo_radius > 0) && !(ex->paint_extra > 0) && !ex->clip_adjust &&
              ex->stretch == 0 && !ex->raised && !ex->old_view_host && !ex->handover_clip;
  self_ok[up] = plain ? 1 : 0;
  own_box[up] = {static_cast<float>(n.placed_x + p.drawn_off.x),
                 static_cast<float>(n.placed_y + p.drawn_off.y), static_cast<float>(w),
                 static_cast<float>(h)};
}

// The reach of one position from its own box and its children's reach.
inline void gather_reach(const Tree& t, int32_t pos) {
  size_t up = static_cast<size_t>(pos);
  const Reach& o = own_box[up];
  // One unit of slack covers the pixel rounding of offsets.
  Reach e{-1, -1, o.r + 1, o.b + 1};
  bool ok = true;
  const int32_t end = t.subtree_end[up];
  for (int32_t c = pos + 1; c < end && ok; c = t.subtree_end[static_cast<size_t>(c)]) {
    size_t uc = static_cast<size_t>(c);
    if (!self_ok[uc] || !reach_ok[uc]) {
      ok = false;
      break;
    }
    const Reach& ce = reach[uc];
    const Reach& co = own_box[uc];
    e.l = std::min(e.l, co.l + ce.l);
    e.t = std::min(e.t, co.t + ce.t);
    e.r = std::max(e.r, co.l + ce.r);
    e.b = std::max(e.b, co.t + ce.b);
  }
  reach[up] = e;
  reach_ok[up] = ok ? 1 : 0;
}

inline float reach_top(size_t pos) { return own_box[pos].t + reach[pos].t; }

// The sorted tails of one parent's children, from the last child back.
inline void sort_tails_of(const Tree& t, int32_t parent) {
  static std::vector<int32_t> kids;
  kids.clear();
  const int32_t end = t.subtree_end[static_cast<size_t>(parent)];
  for (int32_t c = parent + 1; c < end; c = t.subtree_end[static_cast<size_t>(c)])
    kids.push_back(c);
  bool next_ok = true;
  size_t next = 0;
  for (size_t k = kids.size(); k-- > 0;) {
    const size_t c = static_cast<size_t>(kids[k]);
    bool ok = self_ok[c] && reach_ok[c];
    if (ok && k + 1 < kids.size()) ok = next_ok && reach_top(c) <= reach_top(next);
    tail_sorted[c] = ok ? 1 : 0;
    tail_len[c] = static_cast<int32_t>(kids.size() - k);
    next_ok = ok;
    next = c;
  }
}

}  // namespace ulra::paint_pass_parts
