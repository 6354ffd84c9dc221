// Beside placement of popups and the beside-aware box origins app code reads.
#include "view/beside.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "view/node_queries.h"
#include "view/node_state.h"

namespace ulra {

// Works in window units, with sides 0 above, 1 right, 2 below and 3 left. An anchor at y 500 with
// height 20 in a window 600 high, with gap 4, margin 8 and no insets, leaves 68 below and 488
// above, so a popup 100 high asked for side 2 flips to side 0 and gets y 500 - 4 - 100 = 396.
PlaceAnswer beside_place(const Rect& a, double w, double h, double W, double H, int32_t side,
                         int32_t align, double gap, double offset, double margin, bool flip,
                         std::optional<int32_t> kept_side, bool mirror,
                         const std::array<double, 4>& insets) {
  double t = insets[0], r = insets[1], b = insets[2], l = insets[3];
  auto room = [&](int32_t s) {
    switch (s) {
      case 0:
        return a.y - t - gap - margin;
      case 2:
        return H - b - (a.y + a.height) - gap - margin;
      case 3:
        return a.x - l - gap - margin;
      default:
        return W - r - (a.x + a.width) - gap - margin;
    }
  };
  auto need = [&](int32_t s) { return s == 1 || s == 3 ? w : h; };
  int32_t chosen = side;
  // A kept side that still fits wins even over a preferred side with room, so the popup does not
  // jump back and forth.
  if (kept_side && room(*kept_side) >= need(*kept_side)) {
    chosen = *kept_side;
  } else if (flip) {
    int32_t opposite = (side + 2) % 4;
    // Flipping needs strictly more room opposite: when neither side fits, the roomier one is
    // taken, and a tie stays with the preferred side.
    if (room(side) < need(side) && room(opposite) > room(side)) chosen = opposite;
  }
  if (mirror && (chosen == 0 || chosen == 2)) {
    if (align == 0) {
      align = 2;
    } else if (align != 1) {
      align = 0;
    }
    offset = -offset;
  }
  double x = 0, y = 0;
  if (chosen == 0 || chosen == 2) {
    y = chosen == 0 ? a.y - gap - h : a.y + a.height + gap;
    // For an anchor at x 100, 80 wide, and a popup 200 wide, align 0 gives 100, align 1 gives 40
    // and align 2 gives -20, before the offset and the bounds.
    x = (align == 0 ? a.x : (align == 1 ? a.x + (a.width - w) / 2 : a.x + a.width - w)) + offset;
  } else {
    x = chosen == 3 ? a.x - gap - w : a.x + a.width + gap;
    y = (align == 0 ? a.y : (align == 1 ? a.y + (a.height - h) / 2 : a.y + a.height - h)) + offset;
  }
  // The lower bound wins when the popup is larger than the room between the bounds.
  x = std::max(std::min(x, W - r - margin - w), l + margin);
  y = std::max(std::min(y, H - b - margin - h), t + margin);
  return {x, y, chosen};
}

const BesideState* beside_state(const Tree& t, int32_t slot) {
  if (slot < 0 || slot >= t.size()) return nullptr;
  const Node& n = t.node(slot);
  if (!n.alive || !n.extra) return nullptr;
  return n.extra->beside.get();
}

namespace {

BesideState* state_of(Tree& t, int32_t slot) {
  return const_cast<BesideState*>(beside_state(t, slot));
}

bool in_list_row(const Tree& t, int32_t slot) {
  for (int32_t s = slot; s >= 0; s = t.node(s).parent) {
    if (t.node(s).retained_row != 0) return true;
  }
  return false;
}

bool in_marked(const Tree& t, int32_t slot) {
  for (int32_t s = slot; s >= 0; s = t.node(s).parent) {
    if (t.node(s).parked_mark) return true;
  }
  return false;
}

// The popup and its anchor both hang under the root, outside list rows and marked nodes.
bool anchor_usable(const Tree& t, int32_t slot, NodeId anchor) {
  if (!t.is_live(anchor)) return false;
  if (!t.is_root_path(slot) || !t.is_root_path(anchor.slot)) return false;
  if (in_list_row(t, slot) || in_list_row(t, anchor.slot)) return false;
  return !in_marked(t, anchor.slot);
}

// width_memory holds the width last written from the anchor. The style is reset only when such an
// entry existed, so a width set by other code is left alone.
void forget_width(Tree& t, int32_t slot, bool reset_width) {
  auto& memory = tree_extra(t).width_memory;
  bool had = memory.erase(slot) > 0;
  if (had && reset_width) t.node(slot).layout.style.width = StyleLength{NAN, 0};
}

std::array<double, 4> insets_of(const Tree& t) { return t.bar_insets.untracked(); }

// Applies the anchor's laid width to a popup that matches it; true when it changed.
bool apply_match_width(Tree& t, int32_t slot, const BesideOf& r) {
  double w = t.node(r.anchor.slot).layout.width;
  auto& memory = tree_extra(t).width_memory;
  auto it = memory.find(slot);
  // An unchanged width returns before anything is marked dirty, so a settled popup does not ask
  // for layout again on each call.
  if (it != memory.end() && it->second == w) return false;
  memory[slot] = w;
  Node& n = t.node(slot);
  n.layout.style.width = StyleLength{w, 1};
  n.layout.mark_dirty();
  t.relayout.push_back(Tree::Relaid{slot, n.generation});
  return true;
}

// Places each popup at most once in a pass, recursing into the popups it depends on. Meeting state
// 1 again means a cycle: if A is anchored inside B and B inside A, placing A reaches B, B finds A
// still placing and is unplaced, and then A is unplaced too.
struct Placer {
  Tree& t;
  std::unordered_map<int32_t, int32_t> states;  // 1 placing, 2 placed, 3 unplaced

  void store(int32_t slot, const BesidePlacement& p) {
    BesideState& st = *state_of(t, slot);
    if (st.placement && *st.placement == p) return;
    st.placement = p;
    Node& n = t.node(slot);
    n.placed_x = p.x;
    n.placed_y = p.y;
    ++t.stats.placements_changed;
    t.placed.push_back(NodeId{slot, n.generation});
    ++t.placement_count;
    t.note_change_flagged(slot, false, false, false);
    t.note_dirty_time();
  }

  // Leaves the popup where it last was and renews just its scale for the present size. A popup
  // never placed also answers true, so popups depending on it can still be placed.
  bool keep_last(int32_t slot) {
    BesideState& st = *state_of(t, slot);
    if (!st.placement) return true;
    BesidePlacement p = *st.placement;
    const Node& n = t.node(slot);
    p.scale = placed_scale(n, n.placed_width, n.placed_height, p.origin_x, p.origin_y);
    store(slot, p);
    // The normal placing of a later frame puts the layout place back; keep ours.
    t.node(slot).placed_x = p.x;
    t.node(slot).placed_y = p.y;
    return true;
  }

  bool unplace(int32_t slot) {
    states[slot] = 3;
    BesideState& st = *state_of(t, slot);
    st.chosen_side.reset();
    st.placement.reset();
    t.place_node(slot);
    return false;
  }

  bool place(int32_t slot) {
    auto found = states.find(slot);
    if (found != states.end()) return found->second == 2;
    states[slot] = 1;
    BesideState& st = *state_of(t, slot);
    const BesideOf r = st.record;
    if (!t.is_live(r.anchor)) {
      st.chosen_side.reset();
      return done(slot, keep_last(slot));
    }
    if (!anchor_usable(t, slot, r.anchor)) return done(slot, keep_last(slot));
    // A popup that holds its own anchor would move the anchor by moving itself.
    if (t.is_inside(slot, r.anchor.slot)) return unplace(slot);
    // Popups the anchor or the popup hang under are placed first.
    auto ancestors_placed = [&](int32_t from) {
      for (int32_t s = from; s >= 0; s = t.node(s).parent) {
        if (s != slot && beside_state(t, s) != nullptr && !place(s)) return false;
      }
      return true;
    };
    if (!ancestors_placed(r.anchor.slot) || !ancestors_placed(t.node(slot).parent))
      return unplace(slot);
    if (r.match_width && apply_match_width(t, slot, r) && t.node(slot).parent >= 0) {
      // The popup is laid out again at once at the anchor's width, then its children.
      LayoutNode::relayout_absolute_child(t.node(t.node(slot).parent).layout, t.node(slot).layout);
      t.place_node(slot);
      for (int32_t c : t.children_of(slot)) t.mark_placing(c);
    }
    // An anchor drawn away from its laid box (it, or a layer it lies in) is met where it is
    // seen: a pin laid at the lane's start and drawn at its marker has its tip at the marker.
    PlacedBox ao = t.window_rect(r.anchor.slot, true);
    // Two scales are in play: o turns the anchor's units into window units, and s does the same
    // for the popup's parent.
    double o = ao.scale;
    PlacedBox po = window_origin_scale(t, t.node(slot).parent).value_or(PlacedBox{});
    double s = po.scale;
    const Node& anchor = t.node(r.anchor.slot);
    double aw = anchor.placed_width, ah = anchor.placed_height;
    Rect rect{ao.x, ao.y, o * aw, o * ah};
    if (st.anchor_part) {
      AnchorPart part = st.anchor_part;
      // The part gets the unscaled anchor size and answers in the anchor's units: with o 2 and
      // ao.x 100, a part at x 10 and 5 wide becomes x 120 and width 10. untracked keeps the
      // signals it reads from being tied to the placing.
      std::optional<Rect> p = untracked([&] { return part(aw, ah); });
      if (!p) return done(slot, keep_last(slot));
      rect = Rect{ao.x + o * p->x, ao.y + o * p->y, o * p->width, o * p->height};
    }
    double px = t.pointer_x, py = t.pointer_y;
    bool over = t.pointer_present() && px >= rect.x && px < rect.x + rect.width && py >= rect.y &&
                py < rect.y + rect.height;
    // In a nonzero mode the pointer itself is the anchor while it is over the rect. Mode 1 then
    // holds the last point, kept relative to the anchor: pointer x 130 over an anchor at 100 with
    // scale 2 is stored as 15, and gives 230 once the anchor is at 200.
    if (r.pointer_mode != 0 && over) {
      st.pointer_point = Point{(px - ao.x) / o, (py - ao.y) / o};
      rect = Rect{px, py, 0, 0};
    } else if (r.pointer_mode == 1 && st.pointer_point) {
      rect = Rect{ao.x + o * st.pointer_point->x, ao.y + o * st.pointer_point->y, 0, 0};
    }
    const Node& n = t.node(slot);
    auto [W, H] = t.window_size();
    std::optional<int32_t> kept = r.keep_side ? st.chosen_side : std::nullopt;
    PlaceAnswer a =
        beside_place(rect, s * n.placed_width, s * n.placed_height, W, H, r.side, r.align, r.gap,
                     s * r.offset, r.margin, true, kept, false, insets_of(t));
    // Set before simple_origin, which reads the side to pick the edge the popup scales from.
    st.chosen_side = a.side;
    Point origin = simple_origin(t, slot, n.placed_width, n.placed_height);
    // Back from window units to the parent's: with po.x 50 and s 2, a.x 90 becomes 20.
    BesidePlacement p{(a.x - po.x) / s, (a.y - po.y) / s, origin.x, origin.y, 1};
    p.scale = placed_scale(n, n.placed_width, n.placed_height, origin.x, origin.y);
    store(slot, p);
    // Written here as well because store returns early on an equal placement, when placed_x and
    // placed_y may hold the layout place.
    t.node(slot).placed_x = p.x;
    t.node(slot).placed_y = p.y;
    return done(slot, true);
  }

  bool done(int32_t slot, bool placed) {
    states[slot] = placed ? 2 : 3;
    return placed;
  }
};

}  // namespace

// May be called again on the same node: the placement and chosen side survive a new record, while
// a pointer point measured against another anchor is dropped.
View beside_of(View v, const BesideOf& record, AnchorPart anchor_part) {
  Node* n = node_from_handle(v);
  if (n == nullptr) return v;
  Tree& t = *v.tree;
  NodeExtra& x = node_extra(*n);
  if (!x.beside) {
    x.beside = std::make_shared<BesideState>();
    // The node was no popup until now, so an entry under its slot is not its own and goes without
    // touching the style.
    forget_width(t, v.slot, false);
  } else {
    bool same = x.beside->record.anchor == record.anchor;
    if (!same) x.beside->pointer_point.reset();
    if (!record.match_width) {
      forget_width(t, v.slot, true);
    } else if (!same) {
      forget_width(t, v.slot, false);
    }
  }
  x.beside->anchor_part = std::move(anchor_part);
  x.beside->record = record;
  auto& list = tree_extra(t).beside_list;
  if (std::find(list.begin(), list.end(), v.slot) == list.end()) list.push_back(v.slot);
  LayoutStyle& st = t.node(v.slot).layout.style;
  st.position = 1;
  set_inset_left(st, points(0));
  set_inset_top(st, points(0));
  t.mark_layout(v.slot);
  return v;
}

void match_widths(Tree& t) {
  if (!t.extra) return;
  for (int32_t slot : t.extra->beside_list) {
    const BesideState* st = beside_state(t, slot);
    if (st == nullptr || !st->record.match_width) continue;
    if (t.node(slot).parent < 0 || !anchor_usable(t, slot, st->record.anchor)) continue;
    apply_match_width(t, slot, st->record);
  }
}

void content_moved(Tree& t, int32_t slot) {
  if (slot < 0 || slot >= t.size() || !t.node(slot).alive) return;
  t.refresh_pointer_state();
  if (t.extra) {
    for (int32_t s : t.extra->beside_list) {
      const BesideState* st = beside_state(t, s);
      if (st == nullptr || !t.is_live(st->record.anchor)) continue;
      if (t.is_inside(slot, st->record.anchor.slot)) t.mark_placing(s);
    }
  }
  if (t.extra && t.extra->scroll_hook) {
    // The hook runs from a copy, so it may replace itself through set_scroll_hook while running.
    std::function<void(int32_t)> hook = t.extra->scroll_hook;
    hook(slot);
  }
}

void set_scroll_hook(Tree& t, std::function<void(int32_t)> hook) {
  tree_extra(t).scroll_hook = std::move(hook);
}

// Drops slots that are no longer popups together with their remembered widths, then places the
// rest. List order does not matter for dependencies, as place recurses into them first.
void place_besides(Tree& t) {
  if (!t.extra || t.extra->beside_list.empty()) return;
  TreeExtra& x = *t.extra;
  std::vector<int32_t> keep;
  for (int32_t s : x.beside_list) {
    if (beside_state(t, s) != nullptr) {
      keep.push_back(s);
    } else {
      x.width_memory.erase(s);
    }
  }
  x.beside_list = keep;
  Placer p{t, {}};
  for (int32_t s : keep) p.place(s);
}

// Kind 0 takes fractions of the size. Otherwise a popup scales from the edge facing its anchor: a
// popup 200 by 100 gives (0, 0) when below with align 0, and (200, 100) when above with align 2. A
// node that is no popup uses its centre.
Point simple_origin(const Tree& t, int32_t slot, double w, double h) {
  const Node& n = t.node(slot);
  const ScaleOrigin& o = n.paint.scale_origin;
  if (o.kind == 0) return {w * o.fx, h * o.fy};
  const BesideState* st = beside_state(t, slot);
  if (st == nullptr) return {w / 2, h / 2};
  int32_t align = st->record.align;
  double e = align == 0 ? 0 : (align == 1 ? 0.5 : 1);
  int32_t side = st->chosen_side ? *st->chosen_side : st->record.side;
  switch (side) {
    case 0:
      return {e * w, h};
    case 1:
      return {0, e * h};
    case 2:
      return {e * w, 0};
    default:
      return {w, e * h};
  }
}

// -- Origins before placing, in tree terms --

Point origin_with_besides(const Tree& t, int32_t slot, std::vector<int32_t>& visited) {
  // A popup on the way up answers with its whole origin, so the climb ends there: with no other
  // offsets, a label at 5 in a box at 20 in a popup at 300 gives 325. A popup without an answer
  // counts as an ordinary laid node.
  Point sum{0, 0};
  for (int32_t s = slot; s >= 0; s = t.node(s).parent) {
    if (std::optional<Point> p = beside_origin(t, s, visited)) {
      return Point{p->x + sum.x, p->y + sum.y};
    }
    const Node& n = t.node(s);
    if (n.transparent) continue;
    Point own = t.own_offset(n);
    sum.x += n.layout.x + own.x;
    sum.y += n.layout.y + own.y;
  }
  return sum;
}

std::optional<Point> kept_beside_origin(const Tree& t, int32_t slot,
                                        std::vector<int32_t>& visited) {
  const BesideState* st = beside_state(t, slot);
  if (st == nullptr || !st->placement) return std::nullopt;
  Point base{0, 0};
  int32_t parent = t.node(slot).parent;
  if (parent >= 0) base = origin_with_besides(t, parent, visited);
  return Point{st->placement->x + base.x, st->placement->y + base.y};
}

double beside_query_width(const Tree& t, int32_t slot) {
  const BesideState* st = beside_state(t, slot);
  if (st != nullptr && st->record.match_width && anchor_usable(t, slot, st->record.anchor))
    return t.node(st->record.anchor.slot).layout.width;
  return t.node(slot).layout.width;
}

// Works out from laid sizes what Placer::place works out from placed ones, and stores nothing, so
// it can answer before the frame's placing.
std::optional<Point> beside_origin(const Tree& t, int32_t slot, std::vector<int32_t>& visited) {
  const BesideState* st = beside_state(t, slot);
  if (st == nullptr) return std::nullopt;
  // A popup already on the path means a cycle; nullopt makes origin_with_besides use its laid
  // position.
  if (std::find(visited.begin(), visited.end(), slot) != visited.end()) return std::nullopt;
  const BesideOf& r = st->record;
  if (!anchor_usable(t, slot, r.anchor)) return kept_beside_origin(t, slot, visited);
  if (t.is_inside(slot, r.anchor.slot)) return std::nullopt;
  visited.push_back(slot);
  Point a = origin_with_besides(t, r.anchor.slot, visited);
  // visited holds the current path, not everything seen, so a popup can be asked for again on
  // another branch.
  visited.pop_back();
  // Met where it is drawn, as the frame's placing does.
  for (int32_t s = r.anchor.slot; s >= 0; s = t.node(s).parent) {
    const Node& n = t.node(s);
    if (n.transparent) continue;
    a.x += n.paint.drawn_off.x;
    a.y += n.paint.drawn_off.y;
  }
  const Node& anchor = t.node(r.anchor.slot);
  double w = anchor.layout.width, h = anchor.layout.height;
  Rect rect{a.x, a.y, w, h};
  if (st->anchor_part) {
    AnchorPart part = st->anchor_part;
    std::optional<Rect> p = untracked([&] { return part(w, h); });
    if (!p) return kept_beside_origin(t, slot, visited);
    rect = Rect{a.x + p->x, a.y + p->y, p->width, p->height};
  }
  double px = t.pointer_x, py = t.pointer_y;
  bool over = t.pointer_present() && px >= rect.x && px < rect.x + rect.width && py >= rect.y &&
              py < rect.y + rect.height;
  if (r.pointer_mode != 0 && over) {
    rect = Rect{px, py, 0, 0};
  } else if (r.pointer_mode == 1 && st->pointer_point) {
    rect = Rect{rect.x + st->pointer_point->x, rect.y + st->pointer_point->y, 0, 0};
  }
  auto [W, H] = t.window_size();
  std::optional<int32_t> kept = r.keep_side ? st->chosen_side : std::nullopt;
  PlaceAnswer p =
      beside_place(rect, beside_query_width(t, slot), t.node(slot).layout.height, W, H, r.side,
                   r.align, r.gap, r.offset, r.margin, true, kept, false, insets_of(t));
  return Point{p.x, p.y};
}

}  // namespace ulra
