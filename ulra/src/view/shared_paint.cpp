// Shared keyed nodes at a moment: where a flying node is, how it looks, what clips it, and
// what the placing, paint-order and paint passes read of it.
#include <algorithm>
#include <cmath>

#include "style/color.h"
#include "view/shared.h"

namespace ulra {

namespace {

// The range test comes first, so a slot number that was kept too long or is -1 is turned down
// before the node table is indexed.
bool paint_live_slot(const Tree& t, int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(t.nodes.size()) && t.node(slot).alive;
}

const HandoverState* state_of(const Node& n) {
  return static_cast<const HandoverState*>(n.shared_handover.get());
}

// Mixes one 8-bit channel, picked by shift. Opaque black to opaque white at t 0.5 gives v = 0.5,
// and sqrt(0.5) * 255 rounds to 180, not the 128 of a plain average.
uint32_t blend_channel(uint32_t a, uint32_t b, double t, double alpha, double aa, double ab,
                       int shift) {
  // With no alpha left the division below would be by zero, and the hue would not be seen anyway.
  if (alpha <= 0) return 0;
  double ca = ((a >> shift) & 0xff) / 255.0, cb = ((b >> shift) & 0xff) / 255.0;
  // Squares weighted by alpha: near linear light, and a fading end does not tint the other.
  double v = ((cb * cb * ab - ca * ca * aa) * t + ca * ca * aa) / alpha;
  // Rounding may put v a hair outside 0 to 1; a negative v would make the square root NaN.
  v = std::clamp(v, 0.0, 1.0);
  return static_cast<uint32_t>(std::floor(std::sqrt(v) * 255 + 0.5));
}

BoundsBox edges_of(const Rect& r) { return BoundsBox{r.x, r.y, r.x + r.width, r.y + r.height}; }

// Boxes that do not meet give right < left or bottom < top. The result is not normalised, so a
// reader has to take such a box as empty.
BoundsBox intersect(const BoundsBox& a, const BoundsBox& b) {
  return BoundsBox{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                   std::min(a.bottom, b.bottom)};
}

// The weight by which a route's clip has opened from its own box to the layer's.
double route_weight(const HandoverState& s) {
  // Needs a state with a route. A path's own weight is asked with the elapsed share, 1 -
  // remaining; the fallback runs backwards for a route that is not forward.
  const HandoverRoute& r = *s.route;
  if (r.path && r.path->clip_weight) return r.path->clip_weight(r.request, 1 - s.remaining);
  return handover_progress(s);
}

}  // namespace

double clamp_fraction(double f) {
  // A fraction of 1 or more would leave no time for the rest: keep it below 1.
  if (!(f > 0)) return 0;
  // The cap keeps 1 - f at 0.001 or more, which outgoing_fade divides by. NaN has already become 0
  // in the negated test above.
  return std::min(f, 0.999);
}

// The largest single change counts, not a sum: a box moved by (3, 4) and made 10 wider is max(5,
// 10, 0) = 10 away. A given function replaces the measure entirely.
double box_distance(const Rect& a, const Rect& b, const BoxDistance& d) {
  if (d) return d(a, b);
  double dx = a.x - b.x, dy = a.y - b.y;
  return std::max(
      {std::sqrt(dx * dx + dy * dy), std::abs(a.width - b.width), std::abs(a.height - b.height)});
}

std::array<double, 4> lerp4(const std::array<double, 4>& a, const std::array<double, 4>& b,
                            double t) {
  std::array<double, 4> out{};
  for (size_t i = 0; i < 4; ++i) out[i] = a[i] + (b[i] - a[i]) * t;
  return out;
}

// Corner order is top left, top right, bottom right, bottom left; shared_corner_radii relies on it
// when it matches corners to sides.
std::array<double, 4> corner_radii(const PaintRecord& p) {
  return {p.radius, p.radius, p.radius, p.radius};
}

// Colours carry alpha in the lowest byte. From 0x00000000 to 0xff0000ff at 0.5, the clear end
// first takes the red hue, so the result is 0xff000080: full red at half alpha, with no darkening.
uint32_t blend_colour_at(uint32_t a, uint32_t b, double t) {
  if (a == b) return a;
  // The ends are returned as they are, so a finished or unstarted blend gives the exact colour
  // without a trip through rounding.
  if (t >= 1) return b;
  if (t <= 0) return a;
  double aa = (a & 0xff) / 255.0, ab = (b & 0xff) / 255.0;
  double alpha = aa + (ab - aa) * t;
  // A transparent end takes the other end's hue.
  uint32_t A = (a & 0xff) == 0 ? (b & 0xffffff00u) : a;
  // Reads A, not a: when both ends are transparent, A already holds b's hue and B keeps it.
  uint32_t B = (b & 0xff) == 0 ? (A & 0xffffff00u) : b;
  uint32_t r = blend_channel(A, B, t, alpha, aa, ab, 24);
  uint32_t g = blend_channel(A, B, t, alpha, aa, ab, 16);
  uint32_t bl = blend_channel(A, B, t, alpha, aa, ab, 8);
  uint32_t al = static_cast<uint32_t>(std::floor(alpha * 255 + 0.5));
  return r << 24 | g << 16 | bl << 8 | al;
}

// Sums layout offsets and own offsets from the node up to the root. Transparent nodes add nothing,
// and no scale is applied, so the size is the plain layout size.
Rect placed_box(const Tree& tree, int32_t slot) {
  double x = 0, y = 0;
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent) {
    const Node& a = tree.node(s);
    if (a.transparent) continue;
    Point o = tree.own_offset(a);
    x += a.layout.x + o.x;
    y += a.layout.y + o.y;
  }
  const Node& n = tree.node(slot);
  return Rect{x, y, n.layout.width, n.layout.height};
}

// Adds up what the ancestors were drawn off by, leaving out the node's own share. Callers add it
// to placed_box to get the position on screen, then subtract the state's origin.
Point parent_origin(const Tree& t, int32_t slot) {
  Point o;
  for (int32_t s = t.node(slot).parent; s >= 0; s = t.node(s).parent) {
    o.x += t.node(s).paint.drawn_off.x;
    o.y += t.node(s).paint.drawn_off.y;
  }
  return o;
}

// Measures how far shown descendants reach past each side of the node's window box. For a box from
// 10 to 110 and a child from 4 to 124, left is 6 and right is 14.
Overhang paint_overhang(const Tree& tree, int32_t slot) {
  Overhang out;
  const Node& n = tree.node(slot);
  PlacedBox b = tree.window_rect(slot, true);
  double right0 = b.x + b.scale * n.placed_width, bottom0 = b.y + b.scale * n.placed_height;
  // A clipping node lets nothing out, so the subtree need not be walked.
  if (n.paint.clips) return out;
  // A work list replaces recursion. Visiting order does not matter, since each side only keeps its
  // maximum.
  std::vector<int32_t> pending(n.children.begin(), n.children.end());
  while (!pending.empty()) {
    int32_t c = pending.back();
    pending.pop_back();
    if (!paint_live_slot(tree, c)) continue;
    const Node& k = tree.node(c);
    // Skips the whole subtree, whereas a transparent or empty node below is only left out of the
    // measure and its children are still visited.
    if (k.not_shown) continue;
    if (!k.transparent && k.placed_width > 0 && k.placed_height > 0) {
      PlacedBox r = tree.window_rect(c, true);
      out.left = std::max(out.left, b.x - r.x);
      out.top = std::max(out.top, b.y - r.y);
      out.right = std::max(out.right, r.x + r.scale * k.placed_width - right0);
      out.bottom = std::max(out.bottom, r.y + r.scale * k.placed_height - bottom0);
    }
    // Children of a clipping node cannot paint beyond it, and its own box has been counted
    // already.
    if (!k.paint.clips) pending.insert(pending.end(), k.children.begin(), k.children.end());
  }
  return out;
}

// The target box is worked out anew on each call, and the remaining share of the way back to the
// start is added. At remaining 0 the result is the target, so layout changes during the flight are
// followed.
Rect handover_rect(const Tree& tree, const HandoverState& s) {
  Rect p = placed_box(tree, s.slot);
  Point r = parent_origin(tree, s.slot);
  // The target in the coordinates of the flight, whose zero point is s.origin.
  double tx = r.x + p.x - s.origin.x, ty = r.y + p.y - s.origin.y;
  double l = s.remaining, m = s.remaining_lag;
  if (s.route && s.route->path && s.route->path->path) {
    // A custom path gets the target as it is now, not the one stored when the flight began.
    const PathRequest& q = s.route->request;
    PathRequest now{q.from, Rect{tx, ty, p.width, p.height}, q.forward, q.scroll_band};
    return s.route->path->path(now, 1 - l);
  }
  // Horizontal motion uses remaining and vertical motion remaining_lag. Width joins the lagging
  // share only for a staggered flight without swap or route whose width and height both change by
  // more than 1.
  double u = l;
  if (!s.swaps && !s.route && s.stagger > 0 && std::abs(s.delta.width) > 1 &&
      std::abs(s.delta.height) > 1)
    u = m;
  // A fixed start box stays put even if the target moves: with f.x 100, tx 40 and l 0.25, x is 40
  // + 60 * 0.25 = 55. The delta form below lets the start move along with the target.
  if (s.from_box) {
    const Rect& f = *s.from_box;
    return Rect{tx + (f.x - tx) * l, ty + (f.y - ty) * m,
                std::max(0.0, p.width + (f.width - p.width) * u),
                std::max(0.0, p.height + (f.height - p.height) * m)};
  }
  return Rect{tx + s.delta.x * l, ty + s.delta.y * m, std::max(0.0, p.width + s.delta.width * u),
              std::max(0.0, p.height + s.delta.height * m)};
}

// For a route that is not forward this falls from 1 to 0 as the flight goes on, so a clip weighted
// by it closes instead of opening.
double handover_progress(const HandoverState& s) {
  if (!s.route || s.route->forward) return 1 - s.remaining;
  return s.remaining;
}

// The factor x scales edge and radii only for a node without a handover state. With one, the blend
// runs from the stored paint to the paint of s->slot and x is not used.
HandoverPaint shared_blend_paint(const Tree& tree, int32_t slot, double x) {
  const Node& n = tree.node(slot);
  const HandoverState* s = state_of(n);
  HandoverPaint out;
  if (s == nullptr) {
    const PaintRecord& p = n.paint;
    out.ground = p.ground.value_or(0);
    out.line = Edge{p.edge.width * x, p.edge.colour};
    out.radii = corner_radii(p);
    for (double& r : out.radii) r *= x;
    out.ink = p.ink.value_or(0);
    return out;
  }
  const HandoverPaint& c = s->paint;
  double a = outgoing_fade(*s);
  const PaintRecord& own = tree.node(s->slot).paint;
  // The ground and its overlay are merged before blending, so the blend ends on the colour the two
  // give together.
  out.ground = blend_colour_at(
      c.ground, blend_ground(own.ground.value_or(0), own.ground_over.value_or(0)), a);
  out.line = Edge{c.line.width + (own.edge.width - c.line.width) * a,
                  blend_colour_at(c.line.colour, own.edge.colour, a)};
  out.radii = lerp4(c.radii, corner_radii(own), a);
  out.ink = blend_colour_at(c.ink, own.ink.value_or(0), a);
  return out;
}

// The blend waits for the hold and then covers its whole range in what is left. With hold 0.5 and
// remaining 0.25, progress is 0.75 and the result (0.75 - 0.5) / 0.5 = 0.5.
double outgoing_fade(const HandoverState& s) {
  double progress = 1 - s.remaining;
  if (s.paint.hold <= 0) return progress;
  double hold = clamp_fraction(s.paint.hold);
  return std::clamp((progress - hold) / (1 - hold), 0.0, 1.0);
}

// Empty only for a node that is gone. A node wholly outside its clip still gives a box, with its
// edges crossed.
std::optional<BoundsBox> visible_box(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return std::nullopt;
  PlacedBox r = tree.rect_of(id.slot, true);
  const LayoutNode& l = tree.node(id.slot).layout;
  BoundsBox c = tree.clip_bounds(id);
  return BoundsBox{std::max(r.x, c.left), std::max(r.y, c.top),
                   std::min(r.x + r.scale * l.width, c.right),
                   std::min(r.y + r.scale * l.height, c.bottom)};
}

// The cases are tried in the order swap, route, hook box, scope; shared_corner_radii tests them in
// the same order, so clip and corners belong to the same case.
std::optional<BoundsBox> shared_clip(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return std::nullopt;
  const HandoverState* s = state_of(tree.node(id.slot));
  if (s == nullptr) return std::nullopt;
  Rect f = handover_rect(tree, *s);
  BoundsBox out;
  // A swap clips at the flying box widened by the overhang, so content that painted outside the
  // node is not cut off.
  if (s->swaps) {
    out = BoundsBox{f.x - s->overhang.left, f.y - s->overhang.top,
                    f.x + f.width + s->overhang.right, f.y + f.height + s->overhang.bottom};
  } else if (s->route) {
    // The clip opens from the route's starting clip, cut to the layer, towards the whole layer,
    // and is held inside the flying box. With i.left 20, L.x 0, w 0.5 and f.x 14, left is max(10,
    // 14) = 14. This case returns at once, without the scope cut at the end.
    const HandoverRoute& r = *s->route;
    Rect L = placed_box(tree, s->layer);
    BoundsBox i = intersect(r.path ? r.clip_bounds : r.clip_box, edges_of(L));
    double w = route_weight(*s);
    return BoundsBox{std::max(i.left + (L.x - i.left) * w, f.x),
                     std::max(i.top + (L.y - i.top) * w, f.y),
                     std::min(i.right + (L.x + L.width - i.right) * w, f.x + f.width),
                     std::min(i.bottom + (L.y + L.height - i.bottom) * w, f.y + f.height)};
  } else if (s->hook_value) {
    // The hook's box opens towards the target box. Left and right follow remaining, top and bottom
    // remaining_lag, the same shares that move the flying box on each axis.
    const BoundsBox& k = *s->hook_value;
    Rect p = placed_box(tree, s->slot);
    Point o = parent_origin(tree, s->slot);
    double cx = o.x + p.x - s->origin.x, cy = o.y + p.y - s->origin.y;
    double pl = 1 - s->remaining, q = 1 - s->remaining_lag;
    out = BoundsBox{std::max(k.left + (cx - k.left) * pl, f.x),
                    std::max(k.top + (cy - k.top) * q, f.y),
                    std::min(k.right + (cx + p.width - k.right) * pl, f.x + f.width),
                    std::min(k.bottom + (cy + p.height - k.bottom) * q, f.y + f.height)};
  } else {
    if (!s->scope) return std::nullopt;
    return visible_box(tree, *s->scope);
  }
  // A scope that is no longer live sets no limit; the clip found so far stands.
  if (s->scope)
    if (auto v = visible_box(tree, *s->scope)) out = intersect(out, *v);
  return out;
}

std::optional<std::array<double, 4>> shared_corner_radii(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return std::nullopt;
  const HandoverState* s = state_of(tree.node(id.slot));
  if (s == nullptr) return std::nullopt;
  if (s->swaps) {
    std::array<double, 4> c = shared_blend_paint(tree, id.slot, 1).radii;
    const Overhang& o = s->overhang;
    // A corner turns square when either of its sides has an overhang, because the widened clip no
    // longer has its corner where the box has its own.
    if (o.left > 0 || o.top > 0) c[0] = 0;
    if (o.top > 0 || o.right > 0) c[1] = 0;
    if (o.right > 0 || o.bottom > 0) c[2] = 0;
    if (o.bottom > 0 || o.left > 0) c[3] = 0;
    return c;
  }
  if (s->route) {
    std::array<double, 4> c = shared_blend_paint(tree, id.slot, 1).radii;
    std::optional<BoundsBox> k = shared_clip(tree, id);
    if (!k) return c;
    const HandoverRoute& r = *s->route;
    Rect L = placed_box(tree, s->layer);
    double Lr = L.x + L.width, Lb = L.y + L.height;
    double w = route_weight(*s);
    // F is the route's from box, or the node's present target when the route is forward. Only the
    // part of F that sticks out of the layer matters below.
    Rect F = r.request.from;
    if (r.forward) {
      Rect p = placed_box(tree, s->slot);
      Point o = parent_origin(tree, s->slot);
      F = Rect{p.x + o.x - s->origin.x, p.y + o.y - s->origin.y, p.width, p.height};
    }
    Rect h = handover_rect(tree, *s);
    // Each distance tells how far the clip cuts into the flying box on one side, less the weighted
    // part by which F lies past the layer there. It is never below 0.
    double dL = std::max(0.0, k->left - (h.x + w * std::max(0.0, L.x - F.x)));
    double dT = std::max(0.0, k->top - (h.y + w * std::max(0.0, L.y - F.y)));
    double dR = std::max(0.0, (h.x + h.width - w * std::max(0.0, F.x + F.width - Lr)) - k->right);
    double dB =
        std::max(0.0, (h.y + h.height - w * std::max(0.0, F.y + F.height - Lb)) - k->bottom);
    // A corner loses the larger cut of its two sides: radius 12 with dL 5 and dT 8 leaves 4.
    return std::array<double, 4>{
        std::max(0.0, c[0] - std::max(dL, dT)), std::max(0.0, c[1] - std::max(dT, dR)),
        std::max(0.0, c[2] - std::max(dR, dB)), std::max(0.0, c[3] - std::max(dB, dL))};
  }
  if (s->hook_value) return shared_blend_paint(tree, id.slot, 1).radii;
  if (s->scope && visible_box(tree, *s->scope)) {
    // The scope's radii are in its own units, so they are brought to its window scale;
    // shared_blend_paint applies it only if the scope is not in flight itself.
    double scale = tree.rect_of(s->scope->slot, true).scale;
    return shared_blend_paint(tree, s->scope->slot, scale).radii;
  }
  return std::nullopt;
}

// Sizes are returned in the node's own units, before the flight scale e. Layout width 200 flying
// at 100 by 80 gives e 0.5 and a look of 200 by 160, and a radius of 10 becomes 20. A swap has e 1
// and takes the flying size directly.
HandoverLook handover_paint(const Tree& tree, int32_t slot, const HandoverState& s) {
  Rect rect = handover_rect(tree, s);
  const Node& n = tree.node(slot);
  double e = !s.swaps && n.layout.width > 0 ? rect.width / n.layout.width : 1;
  double f = outgoing_fade(s);
  const PaintRecord& own = tree.node(s.slot).paint;
  const HandoverPaint& c = s.paint;
  HandoverLook out;
  out.radii = lerp4(c.radii, corner_radii(own), f);
  out.ground = blend_colour_at(
      c.ground, blend_ground(own.ground.value_or(0), own.ground_over.value_or(0)), f);
  out.line.width = c.line.width + (own.edge.width - c.line.width) * f;
  out.line.colour = blend_colour_at(c.line.colour, own.edge.colour, f);
  out.ink = blend_colour_at(c.ink, own.ink.value_or(0), f);
  if (s.swaps && s.outgoing) {
    // Only the alpha byte of the ink fades; the hue stays.
    uint32_t a = static_cast<uint32_t>(std::floor((out.ink & 0xff) * s.fade + 0.5));
    out.ink = (out.ink & 0xffffff00u) | a;
  }
  if (e > 0) {
    out.width = rect.width / e;
    out.height = rect.height / e;
    for (double& r : out.radii) r /= e;
    out.line.width /= e;
  } else {
    // A flight at zero width has no scale to divide by, so the layout size stands in.
    out.width = n.layout.width;
    out.height = n.layout.height;
  }
  return out;
}

// A child that covers its flying parent to within half a unit takes the parent's flying size;
// others keep their own.
std::optional<std::pair<double, double>> filling_child_size(const Tree& tree, int32_t slot) {
  const Node& n = tree.node(slot);
  if (n.parent < 0) return std::nullopt;
  const Node& parent = tree.node(n.parent);
  const HandoverState* p = state_of(parent);
  double a = parent.layout.width, b = parent.layout.height;
  if (p == nullptr || !(a > 0) || !(b > 0)) return std::nullopt;
  if (std::abs(n.layout.x) >= 0.5 || std::abs(n.layout.y) >= 0.5 ||
      std::abs(n.layout.width - a) >= 0.5 || std::abs(n.layout.height - b) >= 0.5)
    return std::nullopt;
  Rect rect = handover_rect(tree, *p);
  double o = 1;
  // Without a swap the width comes out as the parent's layout width and only the height changes:
  // 200 by 100 flying at 100 by 80 gives 200 by 160.
  if (!p->swaps) {
    o = rect.width / a;
    if (!(o > 0)) return std::nullopt;
  }
  return std::make_pair(rect.width / o, rect.height / o);
}

// An anchored node, or one without a route, passes at once. Others need the path's predicate to
// hold at this moment and a row holder that has a paint parent.
bool paints_elsewhere(const Tree& tree, int32_t slot, const HandoverState& s) {
  const SharedNodeFields* f = shared_fields(tree, slot);
  if (!s.route || (f != nullptr && f->anchor)) return true;
  const HandoverRoute& r = *s.route;
  if (!r.path || !r.path->predicate || !r.path->predicate(r.request, 1 - s.remaining)) return false;
  return paint_parent_of(tree, r.row_holder).first >= 0;
}

// Finds the nearest ancestor that is a handover scope or holds a running list and contains the
// box's centre. The second number is a row slot or -1; the walk stops before slot 0.
std::pair<int32_t, int32_t> clip_container_at(const Tree& tree, int32_t slot, const Rect& box,
                                              bool row) {
  double cx = box.x + box.width / 2, cy = box.y + box.height / 2;
  const SharedState* s = find_shared_state(tree);
  for (int32_t a = tree.node(slot).parent; a > 0; a = tree.node(a).parent) {
    if (!paint_live_slot(tree, a) || tree.node(a).transparent) continue;
    const SharedNodeFields* f = shared_fields(tree, a);
    const SharedListRecord* list = nullptr;
    if (s != nullptr)
      if (auto it = s->list_records.find(a); it != s->list_records.end()) list = &it->second;
    bool listed = list != nullptr && !list->ended && list->holder >= 0;
    if (!(f != nullptr && f->handover_scope) && !listed) continue;
    if (row && list != nullptr && !list->ended && s != nullptr) {
      // A recorded row is taken without the centre test. The generation must match, as the slot
      // may since have been given to another node.
      auto r = s->list_rows.find(a);
      if (r != s->list_rows.end() && r->second.first == tree.node(a).generation &&
          r->second.second >= 0)
        return {a, r->second.second};
    }
    Rect p = placed_box(tree, a);
    if (cx >= p.x && cx <= p.x + p.width && cy >= p.y && cy <= p.y + p.height) return {a, -1};
  }
  return {-1, -1};
}

SharedTransform shared_transform(const Tree& tree, const Node& node, const HandoverState& s) {
  Rect r = handover_rect(tree, s);
  // A swap changes the box and not the scale, so its content keeps its size.
  double scale = !s.swaps && node.placed_width > 0 ? r.width / node.placed_width : 1;
  return SharedTransform{r.x, r.y, node.paint.alpha * s.alpha, scale};
}

double shared_fade(const Tree& tree, int32_t slot) {
  const HandoverState* s = state_of(tree.node(slot));
  return s != nullptr && s->swaps && s->outgoing ? s->fade : 1;
}

bool rides_handover(const Tree& tree, int32_t slot) {
  const SharedState* s = tree.shared_side.get();
  if (s == nullptr || s->fields.empty()) return false;
  const SharedNodeFields* f = shared_fields(tree, slot);
  return f != nullptr && f->rides;
}

// Places a node that lies inside a flying ancestor. It gives nothing when there is no such
// ancestor, when that one has no position, or when it has no size.
std::optional<SharedPlace> shared_place(const Tree& tree, int32_t slot,
                                        const std::function<double(int32_t)>& scale_of) {
  const Node& n = tree.node(slot);
  double a = n.placed_x, b = n.placed_y;
  int32_t A = n.parent;
  // The offsets collected on the way up make a and b the node's place inside the flying ancestor.
  while (A >= 0 && state_of(tree.node(A)) == nullptr) {
    a += tree.node(A).placed_x;
    b += tree.node(A).placed_y;
    A = tree.node(A).parent;
  }
  if (A < 0) return std::nullopt;
  const Node& an = tree.node(A);
  const HandoverState& S = *state_of(an);
  int32_t pos =
      A < static_cast<int32_t>(tree.position.size()) ? tree.position[static_cast<size_t>(A)] : -1;
  double F = an.placed_width, G = an.placed_height;
  if (pos < 0 || !(F > 0) || !(G > 0)) return std::nullopt;
  double v = scale_of(pos);
  Rect R = handover_rect(tree, S);
  // Divides the flight's own scale out of v again.
  if (!S.swaps && R.width / F > 0) v = v / (R.width / F);
  // The node keeps its distance to the nearer edge. With F 200, a 150, width 40 and v 1, the
  // centre 170 is in the far half, so in a box from 0 to 300 x is 300 - 50 = 250.
  double x = F / 2 >= a + n.placed_width / 2 ? R.x + a * v : R.x + R.width - (F - a) * v;
  double y = G / 2 >= b + n.placed_height / 2 ? R.y + b * v : R.y + R.height - (G - b) * v;
  // The last value is 1 - 2 * I, cut at 0: it is 0.5 at I 0.25 and 0 from I 0.5 on, so only half
  // of the flight shows the node.
  double I = S.route ? handover_progress(S) : S.remaining;
  return SharedPlace{x, y, n.laid_scale * v, std::max(0.0, 1 - 2 * I)};
}

namespace {

// True when the node is to be painted under the handover's paint parent instead of at its own
// place.
bool skipped_for(const Tree& tree, int32_t slot, const SharedHandover& h) {
  const HandoverState* s = state_of(tree.node(slot));
  if (s == nullptr || h.paint_parent == slot || !paint_live_slot(tree, h.paint_parent) ||
      !tree.is_root_path(h.paint_parent))
    return false;
  // Never under a parent inside its own subtree.
  for (int32_t a = h.paint_parent; a >= 0; a = tree.node(a).parent)
    if (a == slot) return false;
  return paints_elsewhere(tree, slot, *s);
}

}  // namespace

void list_flying_nodes(const Tree& tree,
                       const std::function<void(int32_t, int32_t, int32_t, bool)>& fn) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  for (const auto& h : s->handovers) {
    if (!paint_live_slot(tree, h->paint_parent) || !tree.is_root_path(h->paint_parent)) continue;
    // A partner is listed only once it has no parent, since one still in the tree is reached by
    // the ordinary walk. It comes before the node, with false as its flag.
    if (h->partner && tree.is_live(*h->partner) && tree.node(h->partner->slot).parent < 0)
      fn(h->paint_parent, h->paint_after, h->partner->slot, false);
    if (tree.is_live(h->node) && h->node.slot != h->paint_parent &&
        skipped_for(tree, h->node.slot, *h))
      fn(h->paint_parent, h->paint_after, h->node.slot, true);
  }
}

void apply_handover_look(Tree& tree, int32_t slot, Look& look) {
  Node& n = tree.node(slot);
  auto* s = static_cast<HandoverState*>(n.shared_handover.get());
  if (s == nullptr) {
    if (auto size = filling_child_size(tree, slot)) {
      look.width = size->first;
      look.height = size->second;
    }
    // A node without a state can still have its size changed, when it fills a flying parent.
    return;
  }
  HandoverLook h = handover_paint(tree, slot, *s);
  look.width = h.width;
  look.height = h.height;
  look.ground = h.ground;
  look.ink = h.ink;
  look.radius = h.radii[0];
  look.edge = h.line;
  // The blend goes into a copy, so the node's own record stays the end that later blends aim at.
  PaintRecord d = n.paint;
  d.ground = h.ground;
  // The overlay is already part of h.ground; left in place it would count twice.
  d.ground_over.reset();
  d.ink = h.ink;
  d.radius = h.radii[0];
  d.edge = h.line;
  if (s->route) {
    d.clips = s->route->paint_overrides.clips;
    d.gradient = s->route->paint_overrides.gradient;
    d.covers = s->route->paint_overrides.covers;
  }
  s->drawn = std::move(d);
  s->has_drawn = true;
}

// Before the first apply_handover_look the state has no drawn record, so the node's own paint is
// given. The reference points into the node or its state and must not outlive them.
const PaintRecord& drawn_paint_record(const Node& node) {
  const HandoverState* s = state_of(node);
  return s != nullptr && s->has_drawn ? s->drawn : node.paint;
}

}  // namespace ulra
