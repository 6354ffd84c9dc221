// Change marks: stamping a change up the tree, the repaint and placing lists, placing a
// node from its laid box, the look record, and the interactivity counts.
#include <cmath>
#include <cstring>
#include <functional>
#include <string_view>

#include "view/binding.h"
#include "view/leave_in_place.h"
#include "view/node_queries.h"
#include "view/node_state.h"
#include "view/shared.h"
#include "view/tree.h"

namespace ulra {

namespace {

// Rounds to the nearest device pixel, halves upward: 10.3 at scale 2 is 20.6, rounded to 21, so
// 10.5. The scale must be above zero, which both callers check.
double snap_px(double v, double s) { return std::floor(v * s + 0.5) / s; }
// NaN differs from everything, itself included, so an undefined number always counts as a change.
bool differs(double a, double b) { return !(a == b); }

// -0 folds into +0 and every NaN into one, so that equal boxes give equal words.
uint64_t number_bits(double v) {
  if (v == 0) return 0;
  if (std::isnan(v)) return 0x7ff8000000000000ull;
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

}  // namespace

// The tree's fingerprint is the wrapping sum of its nodes' words. Taking the old word out and
// adding the new one keeps it right without a walk. A dead or unpainted node counts 0, so this
// must run again whenever the painted box or the words change.
void Tree::refresh_fingerprint_word(int32_t slot) {
  Node& n = node(slot);
  uint64_t w = 0;
  if (n.alive && n.painted) {
    // Independent products, so that a node's numbers cost one word and its place in the sum
    // stands for its slot.
    w = (static_cast<uint64_t>(static_cast<uint32_t>(slot)) + 1) * 0x9e3779b97f4a7c15ull;
    // Width and height have different multipliers, so 100 by 50 and 50 by 100 give different
    // words.
    w += number_bits(n.painted->width) * 0xff51afd7ed558ccdull +
         number_bits(n.painted->height) * 0xc4ceb9fe1a85ec53ull;
    if (!n.paint.words.empty())
      w += std::hash<std::u16string_view>{}(n.paint.words) * 0x94d049bb133111ebull;
    w ^= w >> 29;
    w *= 0xbf58476d1ce4e5b9ull;
    w ^= w >> 32;
  }
  painted_fingerprint += w - n.fingerprint_word;
  n.fingerprint_word = w;
}

// Lays b over a; alpha is the lowest byte and the three colour bytes stand above it. With a =
// 0xFFFFFFFF and b = 0x00000080 the top covers 128/255, each colour byte becomes 127 and the
// result is 0x7F7F7FFF.
uint32_t blend_ground(uint32_t a, uint32_t b) {
  double ab = static_cast<double>(b & 0xFF) / 255.0;
  double aa = static_cast<double>(a & 0xFF) / 255.0;
  // A clear top returns early, so alpha is above zero at the division below.
  if (ab <= 0) return a;
  if (aa <= 0 || ab >= 1) return b;
  double alpha = (1 - ab) * aa + ab;
  uint32_t out = 0;
  for (int shift : {24, 16, 8}) {
    double ca = static_cast<double>((a >> shift) & 0xFF);
    double cb = static_cast<double>((b >> shift) & 0xFF);
    // Each colour is weighted by its own alpha and then divided by the joint alpha, because the
    // result is stored unmultiplied.
    uint32_t c = static_cast<uint32_t>((ca * aa * (1 - ab) + cb * ab) / alpha + 0.5) & 0xFF;
    out |= c << shift;
  }
  out |= static_cast<uint32_t>(alpha * 255 + 0.5) & 0xFF;
  return out;
}

void Tree::apply_change(int32_t slot, int32_t kind) {
  switch (static_cast<ChangeKind>(kind)) {
    case ChangeKind::Layout:
      mark_layout(slot);
      break;
    case ChangeKind::Repaint:
      mark_repaint(slot);
      break;
    case ChangeKind::Placing:
      mark_placing(slot);
      break;
    case ChangeKind::LayoutAndRepaint:
      mark_layout(slot);
      mark_repaint(slot);
      break;
    default:
      // Any other kind queues neither layout, repaint nor placing: the node and its build boundary
      // are stamped and a frame is asked for.
      note_change(slot, false, true, true, true, false);
      schedule_frame();
      break;
  }
}

// Stamps the node and its ancestors with the current change stamp, so that a reader can skip a
// subtree whose stamp is old. paint_mark and count_mark choose which further stamps go up. With
// boundary or at_node the nearest build boundary, or else the root, is stamped as well; at_node
// lets the slot itself be that boundary, otherwise the search starts at its parent.
void Tree::note_change(int32_t slot, bool count_mark, bool paint_mark, bool own_mark, bool boundary,
                       bool at_node) {
  if (slot < 0 || slot >= size()) return;
  int32_t n = change_stamp, c = structure_count;
  Node& x = node(slot);
  // A held node drops the mark altogether: neither it nor its ancestors are stamped.
  if (marks_held_count > 0 && x.marks_held) [[unlikely]]
    return;
  x.changed_at = n;
  if (own_mark) x.own_changed_at = n;
  int32_t s = slot;
  if (boundary && !at_node) {
    x.subtree_changed_at = n;
    if (paint_mark) x.subtree_paint_changed_at = n;
    if (count_mark) x.subtree_count_at = c;
    s = x.parent;
  }
  bool looking = boundary || at_node;
  for (; s >= 0;) {
    Node& a = node(s);
    if (looking) {
      if (s == 0 || a.build_boundary) {
        // The boundary is stamped once, then the same node goes on through the ordinary walk
        // below.
        a.boundary_changed_at = n;
        looking = false;
      } else {
        a.subtree_changed_at = n;
        if (paint_mark) a.subtree_paint_changed_at = n;
        if (count_mark) a.subtree_count_at = c;
        s = a.parent;
        continue;
      }
    }
    // An ancestor that already has every stamp asked for ends the walk, as the walk that set them
    // went on upward. Two siblings changed under one stamp thus climb only once past their parent.
    // The test waits until the boundary is found, or that stamp could be missed.
    if (a.subtree_changed_at == n && (!paint_mark || a.subtree_paint_changed_at == n) &&
        (!count_mark || a.subtree_count_at == c))
      break;
    a.subtree_changed_at = n;
    if (paint_mark) a.subtree_paint_changed_at = n;
    if (count_mark) a.subtree_count_at = c;
    s = a.parent;
  }
}

// The note that only the ground was written serves one call and is cleared whichever slot is
// marked, so it cannot reach a later repaint of another kind.
void Tree::mark_repaint(int32_t slot) {
  const bool ground_only = ground_write_slot == slot;
  ground_write_slot = -1;
  mark_repaint_as(slot, ground_only);
}

[[gnu::flatten]] void Tree::mark_repaint_as(int32_t slot, bool ground_only) {
  Node& n = node(slot);
  if (marks_held_count > 0 && n.marks_held) [[unlikely]]
    return;
  ++repaint_count;
  // The two records are cleared at different times: repaint_change by take_repaint_change,
  // look_ground_only by repaint_node. Both let a wider change win. Marks for ground, words, ground
  // in one frame give repaint_change 1, 2, 2 and look_ground_only true, false, false.
  n.repaint_change = ground_only && n.repaint_change != 2 ? 1 : 2;
  n.look_ground_only = ground_only && (!n.repaint_queued || n.look_ground_only);
  note_change(slot, true, true, false, false, false);
  // The flag keeps a node in the list once, however often it is marked before it is repainted.
  if (!n.repaint_queued) {
    n.repaint_queued = true;
    repaint_list.push_back(slot);
    schedule_frame();
  }
  Node& m = node(slot);
  int32_t d = node_draws(m) ? 1 : 0;
  // Any repaint may change what the node's content covers, not only a flip of draws.
  m.draws = d;
  mark_text_ancestors(slot);
}

void Tree::mark_placing(int32_t slot) {
  if (marks_held_count > 0 && node(slot).marks_held) [[unlikely]]
    return;
  if (!catch_up_running && !laying_out) frame_mark = false;
  ++placement_count;
  note_change(slot, true, false, false, false, false);
  Node& n = node(slot);
  if (!n.placing_queued) {
    n.placing_queued = true;
    placing_list.push_back(slot);
    note_dirty_time();
    schedule_frame();
  }
  Node& m = node(slot);
  // The hook point is the one place_node last stored; the hook is not run here. Text ancestors are
  // told only if one of the four numbers moved, so a mark made for alpha alone does not reach
  // them.
  double q[4] = {m.paint.offset_x + m.hook_point.x, m.paint.offset_y + m.hook_point.y,
                 m.paint.offset_fraction_x, m.paint.offset_fraction_y};
  bool same = true;
  for (int i = 0; i < 4; ++i) same = same && q[i] == m.quick_offset[i];
  if (!same) {
    for (int i = 0; i < 4; ++i) m.quick_offset[i] = q[i];
    if (m.parent >= 0) mark_text_ancestors(m.parent);
  }
}

// Answers from the paint record at the time of the mark, before a look is made. It reads the
// node's own ring, while look_draws is given the ring really shown.
bool Tree::node_draws(const Node& n) const {
  const PaintRecord& p = n.paint;
  if ((p.ground && *p.ground != 0) || (p.ground_over && *p.ground_over != 0)) return true;
  if (p.edge.width > 0 && p.edge.colour != 0) return true;
  if (p.ring.size > 0 && p.ring.colour) return true;
  if (p.image) return true;
  if (n.extra && n.extra->record_extras) return true;
  if (p.words.empty() && p.words_runs.empty() && p.rects.empty() && p.lines.empty() &&
      p.shapes.empty() && !p.picture)
    return n.self_drawn;
  return true;
}

// The ring comes as an argument because repaint_node may have put the focus ring in place of the
// node's own. A negative ring size counts as drawing even without a colour.
int32_t Tree::look_draws(const PaintRecord& p, bool self_drawn, const Ring& ring) {
  if ((p.ground && (*p.ground & 0xFF) != 0) || (p.ground_over && (*p.ground_over & 0xFF) != 0))
    return 1;
  if (p.edge.width > 0 && p.edge.colour != 0) return 1;
  if (ring.size < 0 || (ring.size > 0 && ring.colour)) return 1;
  if (p.image || !p.words.empty() || !p.rects.empty() || !p.shapes.empty() || !p.lines.empty())
    return 1;
  if (p.picture || p.gradient || p.shadow.size > 0 || self_drawn) return 1;
  return (!p.words_runs.empty() || p.words_fitted.has_value()) ? 1 : 0;
}

// The pointer leads into the node itself, and the next repaint rewrites the look in place. A slot
// that is out of range, dead or never painted gives null.
const Look* Tree::node_look(int32_t slot) const {
  if (slot < 0 || slot >= size()) return nullptr;
  const Node& n = node(slot);
  return n.alive && n.has_look ? &n.look : nullptr;
}

// Reading clears the record, so a second call before the next mark gives 0. A slot out of range
// gives 2, the answer that assumes the most has changed.
uint8_t Tree::take_repaint_change(int32_t slot) {
  if (slot < 0 || slot >= size()) return 2;
  Node& n = node(slot);
  const uint8_t c = n.repaint_change;
  n.repaint_change = 0;
  return c;
}

// Flattened: it runs for every repainted node of a frame, and its calls are small.
[[gnu::flatten]] void Tree::repaint_node(int32_t slot) {
  // Makes the look from the paint record and the placed size, so place_node has to store a new
  // size before it calls this. Every path ends by adding the id to the frame's repainted list and
  // to the capped log.
  note_change(slot, true, true, false, false, false);
  Node& n = node(slot);
  // Repainted without a mark (a size or a focus ring): anything may have changed.
  if (!n.repaint_queued) n.repaint_change = 2, n.look_ground_only = false;
  n.repaint_queued = false;
  ++stats.repaints;
  ++repaints;
  // -1 matches neither draws value, so a node's first look always counts as a look change.
  int32_t old_draws = n.has_look ? n.look.draws : -1;
  const PaintRecord& p = n.paint;
  Look& l = n.look;
  const bool ground_only = n.look_ground_only;
  n.look_ground_only = false;
  // A new ground alone that still shows: the look keeps the rest of what it was made from, and
  // a shown ground draws whatever else the node has.
  if (ground_only && n.has_look && n.painted && active_handovers == 0 &&
      l.id == NodeId{slot, n.generation} && l.width == n.placed_width &&
      l.height == n.placed_height && l.draws == 1 &&
      ((p.ground && (*p.ground & 0xFF) != 0) || (p.ground_over && (*p.ground_over & 0xFF) != 0))) {
    // The id and size tests above refuse a look made for an earlier node of this slot or for
    // another box. The fingerprint is left alone here, since it is made of size and words and not
    // of the ground.
    l.ground = blend_ground(p.ground.value_or(0), p.ground_over.value_or(0));
    const bool ring_shown = focus_shown && focused == l.id && focus_ring_colour.has_value();
    l.ring = ring_shown ? Ring{focus_ring_width, focus_ring_colour} : p.ring;
    l.self_drawn = n.self_drawn;
    l.transition = n.transition_state != 0;
    repainted.push_back(l.id);
    repaint_log.push_back(l.id);
    cap_log(repaint_log);
    return;
  }
  l.id = NodeId{slot, n.generation};
  l.width = n.placed_width;
  l.height = n.placed_height;
  l.ground = blend_ground(p.ground.value_or(0), p.ground_over.value_or(0));
  l.ink = p.ink;
  l.words = p.words;
  l.words_fitted = p.words_fitted;
  l.words_size = p.words_look.size;
  l.words_weight = p.words_look.weight;
  l.edge = p.edge;
  // The focus ring replaces the node's own ring instead of joining it, and only while focus is
  // shown and a ring colour is set.
  bool focused_ring = focus_shown && focused == l.id && focus_ring_colour.has_value();
  l.ring = focused_ring ? Ring{focus_ring_width, focus_ring_colour} : p.ring;
  l.shadow = p.shadow;
  l.tint = p.tint;
  l.radius = p.radius;
  l.alpha = p.alpha;
  l.turn = p.turn;
  l.self_drawn = n.self_drawn;
  l.transition = n.transition_state != 0;
  l.clip_mode = p.clips ? 1 : 1;
  l.draws = look_draws(p, n.self_drawn, l.ring);
  // A handover on the direct parent counts as well as one on the node. The counter spares both
  // lookups while no handover is active.
  if (active_handovers > 0 &&
      (n.shared_handover || (n.parent >= 0 && node(n.parent).shared_handover)))
    apply_handover_look(*this, slot, l);
  n.has_look = true;
  // Set before the fingerprint is refreshed, which reads this box and would count the node as 0
  // without it.
  n.painted = PaintedRecord{0, 0, l.width, l.height, 0};
  refresh_fingerprint_word(slot);
  if (old_draws != l.draws) ++look_changes;
  repainted.push_back(l.id);
  repaint_log.push_back(l.id);
  cap_log(repaint_log);
}

// Shifts y so that the node's edge lands on a device pixel when measured from where its list row
// is placed from, not from its direct parent. Outside a row y comes back unchanged. The placed_y
// of the ancestors up to the row is used, so they should be placed first.
double Tree::snap_y(int32_t slot, double y) const {
  const Node& n = node(slot);
  if (!n.pixel_snapped || !(snap_scale > 0)) return y;
  // The list row the node lies in: its nearest ancestor that carries a retained row.
  int32_t r = -1;
  double off = 0;
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (node(s).retained_row != 0) {
      r = s;
      break;
    }
    if (s != slot) off += node(s).placed_y;
  }
  if (r < 0) return y;
  // With the row at 10.3, y 4 and nothing between, g is 14.3. At scale 2 that snaps to 14.5, so y
  // becomes 4.2.
  double g = off + y + node(r).placed_y;
  return snap_px(g, snap_scale) + y - g;
}

// Turns the laid box into the placed one: layout position plus offset, a fraction of the node's
// own size and the hook's point. It then records what changed and repaints if the size changed or
// a repaint is waiting.
void Tree::place_node(int32_t slot) {
  Node& n = node(slot);
  n.placing_queued = false;
  double W = n.layout.width, H = n.layout.height;
  // Only a node with a cold record can have a hook or a moved-by closure.
  if (n.cold_record && n.cold_record->place_hook) {
    // Untracked, so signals read by the hook do not tie the running computation to them. The point
    // is stored because mark_placing compares against it.
    n.hook_point = untracked([&] { return n.cold_record->place_hook(); });
  } else if (n.hook_point.x != 0 || n.hook_point.y != 0) {
    // The hook has gone: its last point must not go on shifting the node.
    n.hook_point = Point{};
  }
  const PaintRecord& p = n.paint;
  double sx = W * p.offset_fraction_x, sy = H * p.offset_fraction_y;
  // Only the share taken from the size is rounded here. A width of 100 with fraction 0.333 gives
  // 33.3, which at scale 2 becomes 33.5.
  if (pixel_scale > 0 && (sx != 0 || sy != 0)) {
    sx = snap_px(sx, pixel_scale);
    sy = snap_px(sy, pixel_scale);
  }
  double x = p.offset_x + n.layout.x + sx + n.hook_point.x;
  double y = p.offset_y + n.layout.y + sy + n.hook_point.y;
  if (n.pixel_snapped) y = snap_y(slot, y);
  double opacity = p.alpha;
  // Fractions of the box need no words of the node: only a content origin asks for them.
  const ScaleOrigin& so = p.scale_origin;
  Point origin =
      so.kind == 2 || so.kind == 3 ? scale_anchor(slot, W, H) : Point{so.fx * W, so.fy * H};
  Node& m = node(slot);
  // Held back so that no edge moves farther than the node's scale limit.
  double k = placed_scale(m, W, H, origin.x, origin.y);
  int32_t v = m.layout.style.display == 1 ? 1 : 0;
  // A first placement counts as changed, flipped and sized whatever its numbers are, since the
  // stored ones describe no earlier placing.
  bool never = m.placed_once == 0;
  bool changed = never || differs(x, m.placed_x) || differs(y, m.placed_y) ||
                 differs(opacity, m.placed_alpha) || differs(k, m.laid_scale) ||
                 differs(origin.x, m.laid_origin_x) || differs(origin.y, m.laid_origin_y) ||
                 v != m.visibility_mark;
  bool flipped = never || v != m.visibility_mark;
  // A node laid nowhere is walked by no paint, hit or geometry pass, nor are its children:
  // laid at no size, its words would stand one letter a line.
  m.not_shown = v == 1 && !m.transparent;
  if (v != m.visibility_mark) {
    m.visibility_mark = v;
    visibility_flips.push_back(slot);
    visibility_changed = true;
    layout_ran = true;
  }
  // The parent follows this child, so the move is recorded under the parent's id, once per parent.
  // A first placement is no move, and a node with a moved_by closure is left out.
  if (!never && (differs(x, m.placed_x) || differs(y, m.placed_y)) &&
      !(m.cold_record && m.cold_record->moved_by) && m.parent >= 0 &&
      node(m.parent).follow_slot == slot) {
    follow_moved = true;
    NodeId pid{m.parent, node(m.parent).generation};
    bool have = false;
    for (const NodeId& f : follow_moved_nodes) have = have || f == pid;
    if (!have) follow_moved_nodes.push_back(pid);
  }
  // Compared before the fields below are overwritten; afterwards no size change could be seen.
  bool sized = never || differs(W, m.placed_width) || differs(H, m.placed_height);
  m.placed_x = x;
  m.placed_y = y;
  m.placed_alpha = opacity;
  m.placed_width = W;
  m.placed_height = H;
  m.laid_scale = k;
  m.laid_origin_x = origin.x;
  m.laid_origin_y = origin.y;
  m.placed_once = 1;
  if (changed || sized) {
    ++placement_changes;
    note_change_flagged(slot, flipped, flipped, flipped);
    if (changed) {
      ++stats.placements_changed;
      placed.push_back(NodeId{slot, m.generation});
    }
    // A new size repaints at once, even when no mark was queued. The return avoids a second
    // repaint, as repaint_node has already cleared the queued flag.
    if (sized) {
      node(slot).repaint_change = 2;  // its recording and look were made at the old size
      node(slot).look_ground_only = false;
      repaint_node(slot);
      return;
    }
  }
  // A node that only moved keeps its look; it is made again only when a repaint mark is waiting.
  if (node(slot).repaint_queued) repaint_node(slot);
}

void Tree::set_pixel_scale(double s) {
  if (differs(s, pixel_scale)) ++placement_changes;
  pixel_scale = s;
}

// -- Restyle --

namespace {

// Padding and borders across the node's width, in points.
double across_spacing(const LayoutStyle& s) {
  // Lengths in another unit add nothing. Paddings of 12 and 12 with borders of 1 and 1 give 26.
  double sum = 0;
  for (const StyleLength* l : {&s.padding_left, &s.padding_right, &s.border_left, &s.border_right})
    if (l->unit == 1) sum += l->value;
  return sum;
}

bool takes_presses(const Node& n) {
  return n.cold_record && n.cold_record->press_handler && !n.refuses_presses;
}

bool has_text(const Node& n) { return !n.paint.words.empty() || !n.paint.words_runs.empty(); }

// A min width that follows a getter, or the box of a scroll view: the width may change
// under the text, so the text cannot count on giving way.
bool min_width_marked(const Node& n) {
  if (n.scroll_content >= 0) return true;
  if (n.bindings.empty()) return false;
  int32_t b = property_change_class(static_cast<int32_t>(PropertyKind::MinWidth));
  for (const BindingEntry& e : n.bindings)
    if (e.slot == b && e.run != nullptr) return true;
  return false;
}

}  // namespace

// The answer has three forms: kUndefined for a box whose text must not give way, -1 where no
// single text decides, and otherwise a width in points. restyle_now stores it and asks for layout
// when it differs.
double Tree::text_allowance_of(int32_t slot) const {
  const Node& n = node(slot);
  const LayoutStyle& s = n.layout.style;
  // Anything that pins the box, takes input or clips keeps its text from giving way. The
  // node's own numbers are asked first: most boxes with a set width answer there.
  bool free = !n.transparent && s.position != 1 && s.drop_to_fit == 0 && !n.focusable &&
              !n.self_drawn && !n.clips && n.follow_slot < 0 && s.first_that_fits == 0 &&
              (s.width.unit == 0 || (s.width.value > 0 && s.content_box != 0)) &&
              !min_width_marked(n) && !takes_presses(n);
  if (!free) return kUndefined;
  int32_t ps = parent_skipping(slot);
  // Input is also asked of the nearest parent that is not transparent: text inside a pressable,
  // focusable or scrolling box does not give way either.
  const Node* p = ps >= 0 ? &node(ps) : nullptr;
  if (p != nullptr && (takes_presses(*p) || p->focusable || p->scroll_content >= 0))
    return kUndefined;
  // The node's own text decides here, and the larger of spacing and min width wins: spacing 26
  // with min width 80 gives 80, with min width 20 it gives 26.
  if (has_text(n) && !n.no_variants && n.layout.children.empty()) {
    double spacing = across_spacing(s);
    if (n.min_width_value && *n.min_width_value > spacing) return *n.min_width_value;
    return spacing;
  }
  if (n.layout.measure) return kUndefined;
  if (!n.sized_by_text) return -1;
  std::vector<int32_t> affected;
  collect_affected(slot, affected);
  // The box can speak for its text only when exactly one node is affected, and that node must have
  // variants, no runs and no min width of its own.
  if (affected.size() != 1) return -1;
  const Node& c = node(affected[0]);
  if (!c.shrinks && !c.words_variants.empty() && c.paint.words_runs.empty() && !c.no_variants &&
      !c.min_width_value)
    return across_spacing(s);
  return -1;
}

// Outside a build, or while by_room_slot is set, the allowance is worked out at once. During a
// build the slot waits for run_pending_restyles, and the flag keeps it in the list only once.
void Tree::restyle_node(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive) return;
  // A build adds children one by one: the allowance is worked out once its last is in.
  if (build_depth > 0 && by_room_slot < 0) {
    if (!n.restyle_queued) {
      n.restyle_queued = true;
      pending_restyles.push_back(slot);
    }
    return;
  }
  restyle_now(slot);
}

void Tree::run_pending_restyles() {
  // By index with the size read anew each time, so a slot queued during the run is still reached
  // and the growing list cannot break the walk.
  for (size_t i = 0; i < pending_restyles.size(); ++i) {
    settle_restyle(pending_restyles[i]);
  }
  pending_restyles.clear();
}

void Tree::settle_restyle(int32_t slot) {
  Node& n = node(slot);
  // A slot settled earlier is still in the list, but its flag is down and it is passed over.
  if (!n.restyle_queued) return;
  n.restyle_queued = false;
  if (n.alive) restyle_now(slot);
}

void Tree::restyle_now(int32_t slot) {
  Node& n = node(slot);
  double a = text_allowance_of(slot);
  // An undefined allowance is NaN and never equals itself. Without the second test a pinned box
  // would be marked for layout at every restyle.
  bool same = a == n.text_allowance || (std::isnan(a) && std::isnan(n.text_allowance));
  if (same) return;
  n.text_allowance = a;
  mark_layout(slot);
}

void Tree::restyle_subtree(int32_t slot) {
  // The nodes are gathered before the first is restyled, so the restyling does not disturb the
  // walk.
  std::vector<int32_t> affected;
  collect_affected(slot, affected);
  for (int32_t s : affected) restyle_node(s);
}

// -- Interactivity --

void Tree::note_interactive(int32_t slot) {
  Node& n = node(slot);
  // Handlers live only in a cold record.
  const NodeCold* c = n.cold_record.get();
  bool now = (c != nullptr && (c->press_handler || c->drag || c->drag_handler || c->drag_accepts ||
                               c->claim_handler)) ||
             n.self_drawn || n.moves_window || n.points != 0 || n.hover_state.has_value();
  // Only a change of state reaches the counts. Calling this again after any edit is harmless, and
  // a node never counts twice.
  if (now == n.interactive) return;
  n.interactive = now;
  add_to_ancestor_counts(slot, now ? 1 : -1);
}

// The count starts at the slot itself, so each node's number covers its whole subtree. When
// View::move takes out a child whose count is 3, it passes -3 from the old parent upward.
void Tree::add_to_ancestor_counts(int32_t slot, int32_t delta) {
  for (int32_t s = slot; s >= 0; s = node(s).parent) node(s).interactive_count += delta;
}

// The counter is a value of change_counter read earlier by the caller. The node is marked settled
// only if nothing was counted since and no child brings a layout node.
bool Tree::settle_built(View v, int32_t counter) {
  if (node_from_handle(v) == nullptr || !children_unchanged(v.slot, counter)) return false;
  node(v.slot).settled_leaf = true;
  return true;
}

bool Tree::children_unchanged(int32_t slot, int32_t counter) {
  if (change_counter != counter) return false;
  std::vector<int32_t> laid;
  // The list needs no clearing between children, because the first child that adds to it ends the
  // search.
  for (int32_t c : node(slot).children) {
    collect_layout_nodes(c, laid);
    if (!laid.empty()) return false;
  }
  return true;
}

// A transparent node stands for its children, in their order: a transparent node holding A and B
// yields A, B. The walk stops at each node that is not transparent, so nothing below that one is
// collected.
void Tree::collect_layout_nodes(int32_t slot, std::vector<int32_t>& out) {
  const Node& n = node(slot);
  if (!n.transparent) {
    out.push_back(slot);
    return;
  }
  ++stats.collects;
  for (int32_t c : n.children) collect_layout_nodes(c, out);
}

// A dead id gets a shared row of zeros, so the caller always has something to read. For a live one
// the reference leads into the node's own record.
const std::array<double, 4>& Tree::fades_of(NodeId id) const {
  static const std::array<double, 4> none{0, 0, 0, 0};
  return is_live(id) ? node(id.slot).paint.fades : none;
}

const GroundBox& Tree::ground_drawn(NodeId id) const {
  static const GroundBox zero;
  return is_live(id) ? node(id.slot).paint.ground_drawn : zero;
}

void View::apply_presses(bool takes) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return;
  Tree& t = *tree;
  // Set before the restyles, which read it through takes_presses. The subtree is restyled as well,
  // because a text's allowance also depends on whether its parent takes presses.
  n->refuses_presses = !takes;
  t.restyle_node(slot);
  t.restyle_subtree(slot);
  t.note_change_quiet(slot, false, true, false, false);
  t.note_dirty_time();
  // Turning presses off also ends what is under way: the press target inside the node is dropped
  // and a grab held there gets its cancel.
  if (!takes) {
    t.drop_press_target_in(slot);
    if (t.presses_off_hook) t.presses_off_hook(t, slot);
    cancel_grab_under(t, slot);
  }
  t.note_structure_change(slot);
}

View View::self_drawn_child(const std::function<void(View)>& build,
                            const std::source_location& loc) const {
  return child(
      [build](View c) {
        Tree& t = *c.tree;
        // Set before the two calls below, since the text allowance and the interactive state both
        // read it, and before the caller's build adds to the node.
        t.node(c.slot).self_drawn = true;
        t.restyle_node(c.slot);
        t.note_interactive(c.slot);
        t.note_change_quiet(c.slot, true, false, true, false);
        t.latest_self_drawn = c.slot;
        if (build) build(c);
      },
      nullptr, false, loc);
}

}  // namespace ulra
