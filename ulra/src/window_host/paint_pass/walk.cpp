// The walk: the placed nodes in pre-order, clips and rides opened and closed around them,
// subtrees outside the clip passed over, kept subtrees put out from their rides.
#include "window_host/paint_pass/pass_state.h"

namespace ulra::paint_pass_parts {
namespace paint_pass_parts {
namespace {

// The top clip taken into the island's own coordinates, for the island's records to cut to.
void note_island_clip(NodeId host, int32_t number) {
  for (const OldViewPlacement& p : old_view_placements) {
    if (!(p.node == host)) continue;
    if (!(p.scale > 0)) return;
    const double* c = top_clip_numbers();
    const TransformBox island{0, p.snapped_x, 0, p.snapped_y, p.scale};
    const auto [x0, y0] = island.to_local(c[0], c[1]);
    const auto [x1, y1] = island.to_local(c[2], c[3]);
    island_clips()[number] = {x0, y0, x1, y1};
    return;
  }
}

bool top_clip_rounded() {
  const double* c = top_clip_numbers();
  for (size_t i = 4; i < 8; ++i)
    if (c[i] != 0 || c[i + 12] != 0) return true;
  return false;
}

int32_t list_row_of(const Tree& t, const Node& n, int32_t slot) {
  if (!n.keyed_row || n.parent < 0) return -1;
  const std::vector<int32_t>& kids = t.node(n.parent).children;
  auto it = std::find(kids.begin(), kids.end(), slot);
  return it == kids.end() ? -1 : static_cast<int32_t>(it - kids.begin());
}

}  // namespace
}  // namespace paint_pass_parts

// What the node step has worked out about one node, handed from one stage to the next. The
// stages are taken into the flattened step, so the record costs no more than the step's own
// locals did.
struct NodeVisit {
  int32_t pos;
  int32_t slot;
  Span span;
  uint8_t f;
  double x, y, alpha, scale, ux, uy;
  bool scopes_empty;
  RideState& rs;
  Node& n;
  NodeId id;
  double width, height;  // at the node's scale
  int32_t stamp;
  const NodePaintExtras* ex_p;
  const NodePaintExtras& ex;
  bool lifted, excluded, has_old_view;
  // Filled in as the stages run.
  bool may_ride_alone{false};
  bool has_picture{false};
  double turn{0};
  int32_t S{0};          // the node's own instances are those from S on
  int32_t deferred{-1};  // the instance paint_view_node left for after the children
  int32_t ring{-1};
  std::optional<std::pair<bool, double>> own_reveal{};
  bool reveal_asked{false};
  bool own_border_held{false};  // its border waits in part_border
  bool painted_own{false};      // its own instances were painted here (not culled or stood in for)
  PaintedAt* at{nullptr};
};

// The walk's step for every node: what it calls in this unit is taken in, its stages too.
[[gnu::flatten]] bool Pass::visit(int32_t pos, double x, double y, double alpha, double scale,
                                  double ux, double uy) {
  using namespace paint_pass_parts;
  Tree& tree = *t;
  const int32_t slot = tree.order[static_cast<size_t>(pos)];
  const uint8_t f = facts[static_cast<size_t>(slot)];
  ++stats.nodes_visited;
  RideState& rs = rides();

  // 1. Close what the node is not inside.
  close_what_node_is_not_inside(pos, slot);
  // 2. The root paints nothing of its own; its ride moves all the rest, which paints again.
  if (slot == 0) {
    if (f & kMoves) note_live_paint();
    return false;
  }
  const bool scopes_empty = fade_scopes.empty() && stretch_scopes.empty() && reveal_spans.empty();
  if (scopes_empty && pass_over_subtree_outside_clip(pos, slot, x, y, scale)) return true;
  Node& n = tree.node(slot);
  const NodeId id{slot, n.generation};
  // While owners are logged, what is painted from here on is this node's.
  if (paint_owners.recording()) paint_owners.current_owner = slot;

  static const NodePaintExtras no_extras;
  const NodePaintExtras* ex_p = entry_in(paint_extras, id);
  const NodePaintExtras& ex = ex_p ? *ex_p : no_extras;
  NodeVisit v{.pos = pos,
              .slot = slot,
              .span = Span{pos, tree.subtree_end[static_cast<size_t>(pos)]},
              .f = f,
              .x = x,
              .y = y,
              .alpha = alpha,
              .scale = scale,
              .ux = ux,
              .uy = uy,
              .scopes_empty = scopes_empty,
              .rs = rs,
              .n = n,
              .id = id,
              .width = n.painted->width * scale,
              .height = n.painted->height * scale,
              .stamp = paint_stamp_of(n, slot),
              .ex_p = ex_p,
              .ex = ex,
              .lifted = !captures.empty() && inside_lifted_node(tree, id),
              .excluded = exclusions && ride_excluded(tree, id, w->frame_ms),
              .has_old_view = ex.old_view_host && old_view_of(id) != nullptr};

  // 3. A node that slides under a moved-by offset: the moving row, or its offset applied.
  if ((f & kMoves) && moving_row_or_offset(v)) return true;
  // 4. Damage watch.
  if (!damage_watched.empty() && !rs.damage_suppressed &&
      std::find(damage_watched.begin(), damage_watched.end(), id) != damage_watched.end())
    note_damage(x, y, v.width, v.height);
  // 5. Rides.
  if (scopes_empty && !v.lifted && !v.excluded && reuse_or_open_ride(v)) return true;
  // 6. The node counts into what is open.
  note_painted_node(id, x, y, scale, n.painted->width, n.painted->height, ex.old_view_host,
                    ex.placeholder != 0 || ex.glass);
  v.has_picture = held_in(picture_steps, id);
  // 7. Too faint to paint: its children still are, each with its own opacity.
  if (alpha <= 0.002) {
    pass_over_faint_node(v);
    return false;
  }
  // 8. Inside an ancestor that draws its placeholder as one box.
  if (ex.placeholder_level == 2) return false;
  // 9. Turn.
  v.turn = (f & kNeverCulled) ? tree.turn_of(id) : 0;
  if (v.turn != 0) spoil_open_ride();
  // 10. A layer root paints the deferred layers below its own first.
  if (tree.layer_of_id(id) >= 0 && tree.is_layer_root(id)) paint_layers_below(v);
  // 11. A raised node's instances move to the end of its layer.
  if (!raise && ex.raised) open_raise_range(v);
  // 12. Own clip.
  push_own_clip(v);
  // 13. A shared-node handover's clip.
  push_handover_clips(v);
  // 14. The node's own instances are those from S on.
  v.S = w->instances.count;
  // 15. An old-view host paints its old view's records; 16. any other node is culled or
  // painted.
  if (ex.old_view_host)
    paint_old_view_host(v);
  else
    cull_or_paint(v);
  // 17. The focus ring.
  if (hooks.paint_focus_ring && ex.placeholder == 0 && n.paint.ring.size != 0)
    v.ring = hooks.paint_focus_ring(*w, tree, id, x, y, v.width, v.height);
  // 18. Children clip.
  if ((f & kClipsChildren) && !(f & kClipsOwn)) push_children_clip(v);
  // 19. Fades of enclosing scopes reach what this node painted.
  if (!fade_scopes.empty()) fade_by_enclosing_scopes(v);
  // 20. Reveals.
  if (hooks.reveal_at && hooks.reveal_paint) apply_reveals(v);
  // 21. Own fades.
  open_own_fades(v);
  // 22. Stretch of enclosing scopes, innermost first.
  if (hooks.stretch_instances) stretch_by_enclosing_scopes(v);
  // 23. Own stretch.
  if (ex.stretch != 0) open_own_stretch(v);
  // 24. The border and ring drawn over the children wait for the end of the subtree.
  defer_after_children(v);
  // 25. A stacking layer settles what was painted below it.
  if (ex.starts_stacking_layer && rs.mode != 1) settle_stacking_layer();
  // 26. Noted once its own instances are final and stay where they are (a border or ring
  // taken out for after the children moves them).
  if (v.may_ride_alone) note_riding_alone(v);
  return false;
}

void Pass::close_what_node_is_not_inside(int32_t pos, int32_t slot) {
  while (!ride_spans.empty() && !ride_spans.back().holds(pos)) close_innermost_ride();
  if (row_span && !row_span->holds(pos)) close_row();
  close_until(pos);
  close_raise_range(pos);
  if (!captures.empty()) paint_capture_step(*w, *t, NodeId{slot, t->node(slot).generation});
  while (!fade_scopes.empty() && !fade_scopes.back().span.holds(pos)) fade_scopes.pop_back();
  while (!stretch_scopes.empty() && !stretch_scopes.back().span.holds(pos))
    stretch_scopes.pop_back();
  while (!reveal_spans.empty() && !reveal_spans.back().holds(pos)) reveal_spans.pop_back();
}

// A subtree that reaches nowhere inside the clip paints nothing: it is not walked. An open
// ride still grows by its reach, so it is never moved over content it did not paint.
bool Pass::pass_over_subtree_outside_clip(int32_t pos, int32_t slot, double x, double y,
                                          double scale) {
  const size_t at = static_cast<size_t>(pos);
  if (!self_ok[at] || !reach_ok[at]) return false;
  const Reach& e = reach[at];
  double l = x + e.l * scale, t0 = y + e.t * scale;
  double rw = (e.r - e.l), rh = (e.b - e.t);
  if (!outside_top_clip(l, t0, rw * scale, rh * scale)) return false;
  // The node record is not read here: it is large, and a long list skips most of its
  // rows. Only an old-view host's id matters to the open ride.
  note_painted_node(NodeId{slot, 0}, l, t0, scale, rw, rh, false, false);
  ++stats.subtrees_skipped;
  if (captures.empty()) skip_siblings_outside(pos, x, y, scale);
  return true;
}

// Answers true when the moving row was put out again from its ride: the subtree is skipped.
bool Pass::moving_row_or_offset(NodeVisit& v) {
  using namespace paint_pass_parts;
  RideState& rs = v.rs;
  const NodePaintExtras& ex = v.ex;
  abandon_steady_rides();
  ride_spans.resize(rs.open_rides.size());
  const bool candidate = !top_clip_rounded() && rs.open_rides.empty() && !rs.moving_row &&
                         v.scopes_empty && !raise && !v.lifted && !v.excluded && rs.mode == 0 &&
                         !rs.damage_suppressed && ride_groups_on() && ex.placeholder == 0 &&
                         !ex.old_view_host;
  // A leaf that is not the moving row and whose instances stay where it paints them (no ride,
  // raise, capture, own clip or layered record around them) rides alone: an idle frame moves
  // its instances, so its ride is not live paint. Anything else paints again.
  v.may_ride_alone = !candidate && v.span.end == v.pos + 1 && rs.open_rides.empty() &&
                     !rs.moving_row && captures.empty() && !raise && rs.mode == 0 &&
                     !(v.f & kClipsOwn) && !v.lifted && !v.excluded && !ex.old_view_host &&
                     ex.placeholder == 0 && !paint_owners.recording();
  // The moving row's reference moves without a paint; a row painted flat paints again.
  if (!v.may_ride_alone && !candidate) note_live_paint();
  int32_t row = list_row_of(*t, v.n, v.slot);
  if (!candidate) {
    note_moved_row(row, v.id);
    return false;
  }
  WindowTree& win = *w;
  const double x = v.x, y = v.y, scale = v.scale;
  Point m = t->moved_by_at(v.id, win.frame_ms).value_or(Point{});
  double parent_scale = v.n.laid_scale != 0 ? scale / v.n.laid_scale : scale;
  double ox = m.x * parent_scale, oy = m.y * parent_scale;
  double rx = x - ox, ry = y - oy;
  if (auto ride =
          find_row_ride(win, v.id, v.stamp, rx, ry, v.alpha, rx + v.width, ry + v.height, scale)) {
    const double* c = top_clip_numbers();
    reuse_row_ride(win, *ride, v.id, rx - ride->x, ry - ride->y, scale, ox, oy,
                   {c[0], c[1], c[2], c[3]});
    ++stats.rows_reused;
    stats.kept_instances += ride->count;
    return true;
  }
  open_moving_row(win, v.id, row, number, rx, ry, v.alpha, rx + v.width, ry + v.height, scale, ox,
                  oy, static_cast<int32_t>(clip_owners.size()),
                  static_cast<int32_t>(after_children.size()));
  clip_owners.push_back(v.span);
  row_span = v.span;
  return false;
}

// A primary ride (a kept row inside a plain clip, or an old view) or a steady one: put out
// again when one fits here, else opened. Answers true when one was put out.
bool Pass::reuse_or_open_ride(NodeVisit& v) {
  RideState& rs = v.rs;
  const NodePaintExtras& ex = v.ex;
  const NodeId id = v.id;
  const double x = v.x, y = v.y;
  bool primary = false, steady = false;
  // Only an old-view host can want one (wants_old_view_ride's first condition).
  bool old_ride =
      ex.old_view_host && wants_old_view_ride(ex.old_view_host, v.has_old_view, ex.placeholder != 0,
                                              full_window_old_view, old_view_rides_held());
  if (rs.open_primary == 0 &&
      (((v.f & kKeyedRow) && box_inside_top_clip_on_an_axis(v.width, v.height, x, y)) ||
       old_ride)) {
    abandon_steady_rides();
    ride_spans.resize(rs.open_rides.size());
    primary = true;
  } else if (!rs.open_rides.empty() || !rs.moving_row) {
    bool enough = v.span.end - v.span.pos - 1 >= 2 || (v.f & kHasWords);
    steady = ride_steady(
        id, v.stamp, number, x, y, v.alpha,
        enough && !(v.f & kKeyedRow) && !ex.old_view_host && ex.placeholder == 0 && !ex.glass);
  }
  if (!primary && !steady) return false;
  if (auto ride = find_ride(*w, id, v.stamp, x, y, v.alpha, v.scale, x + v.width, y + v.height,
                            ex.old_view_host)) {
    put_ride(*ride, id, x - ride->x, y - ride->y);
    ++stats.rides_reused;
    stats.kept_instances += ride->count;
    return true;
  }
  if (steady && ride_table.has(id)) {
    ride_forget(id);
  } else {
    open_ride(*w, id, number, x, y, v.alpha, x + v.width, y + v.height, v.width, v.height,
              ex.old_view_host, steady, static_cast<int32_t>(clip_owners.size()),
              static_cast<int32_t>(after_children.size()));
    ride_spans.push_back(v.span);
    ++stats.rides_opened;
  }
  return false;
}

void Pass::pass_over_faint_node(const NodeVisit& v) {
  if (hooks.reveal_at)
    if (auto r = hooks.reveal_at(v.id, w->frame_ms); r && r->first)
      clock_read_until(r->second, "src/ui/view_host/paint_pass.cpp reveal");
  if (v.has_picture && v.ex.placeholder == 0)
    note_picture(*w, v.id, v.x, v.y, v.scale, v.alpha, false, *picture_steps.get(v.id));
}

void Pass::paint_layers_below(const NodeVisit& v) {
  spoil_open_ride();
  close_until(std::nullopt);
  close_raise_range(std::nullopt);
  paint_lower_layers(*w, root, t->layer_of_id(v.id), painted);
}

// Only while raised content exists: the range is lifted when its layer ends.
void Pass::open_raise_range(const NodeVisit& v) {
  if (layer_paint_state().raise_marks.empty() &&
      !(raised_node_count() && raised_node_count()() > 0))
    return;
  spoil_open_ride();
  spoil_moving_row();
  const double* c = top_clip_numbers();
  raise = RaiseRange{v.span, w->instances.count, {c[0], c[1], c[2], c[3]}};
}

std::array<double, 4> Pass::radii_of(const NodeVisit& v, double s) {
  if (v.ex.radii)
    return {(*v.ex.radii)[0] * s, (*v.ex.radii)[1] * s, (*v.ex.radii)[2] * s, (*v.ex.radii)[3] * s};
  double r = v.n.paint.radius * s;
  return {r, r, r, r};
}

void Pass::push_box_clip(Span span, const std::array<double, 4>& b,
                         const std::array<double, 4>& r) {
  push_clip_box(b[0], b[1], std::max(0.0, b[2]), std::max(0.0, b[3]), r[0], r[1], r[2], r[3]);
  clip_owners.push_back(span);
}

void Pass::push_own_clip(const NodeVisit& v) {
  const NodePaintExtras& ex = v.ex;
  const bool clips_own = v.f & kClipsOwn;
  const double c_off = ex.own_text_offset > 0 ? ex.own_text_offset : 0;
  if (!clips_own && !(c_off > 0)) return;
  push_box_clip(v.span,
                clip_rect_for_axes(clips_own ? ex.clip_axes : 1, v.x, v.y, v.width,
                                   std::max(0.0, v.n.painted->height - c_off) * v.scale),
                radii_of(v, v.scale));
}

void Pass::push_handover_clips(const NodeVisit& v) {
  const NodePaintExtras& ex = v.ex;
  if (ex.handover_clip) {
    const std::array<double, 4>& h = *ex.handover_clip;
    push_box_clip(v.span, {h[0], h[1], std::max(0.0, h[2]), std::max(0.0, h[3])},
                  ex.handover_radii);
  }
  if (v.n.shared_handover)
    if (std::optional<BoundsBox> k = shared_clip(*t, v.id)) {
      std::array<double, 4> r = shared_corner_radii(*t, v.id).value_or(radii_of(v, 1));
      push_box_clip(v.span, {k->left, k->top, k->right - k->left, k->bottom - k->top}, r);
    }
}

// 15. An old view's records paint in the host's place.
void Pass::paint_old_view_host(const NodeVisit& v) {
  using namespace paint_pass_parts;
  WindowTree& win = *w;
  const NodePaintExtras& ex = v.ex;
  const NodeId id = v.id;
  lists.old_view_mark = window_entry_of(id);
  note_live_paint();
  if (ex.placeholder != 0) {
    double r = std::min(v.n.paint.radius * v.scale, std::min(v.width, v.height) / 2);
    push_box(win.instances, v.x, v.y, v.width, v.height, r, ex.placeholder, 0, 0, v.alpha);
  } else if (full_window_old_view) {
    align_blocks(win.instances);
    paint_children_plain(win, root, v.alpha);
  } else if (v.has_old_view) {
    if (!clip_owners.empty()) note_island_clip(id, lists.old_view_mark);
    paint_old_view(win, id, [&] {
      if (hooks.paint_old_view_record) hooks.paint_old_view_record(win, id);
    });
    if (v.rs.moving_row) rest_moving_row(win, v.S);
  }
}

// 16. Culling: a box wholly outside the clip paints nothing (its picture is only sized).
void Pass::cull_or_paint(NodeVisit& v) {
  WindowTree& win = *w;
  const NodePaintExtras& ex = v.ex;
  const NodeId id = v.id;
  const double x = v.x, y = v.y, alpha = v.alpha, scale = v.scale;
  bool culled = !(v.f & kNeverCulled) && stretch_scopes.empty() && !ex.clip_adjust &&
                !(ex.halo_radius > 0) && !(ex.paint_extra > 0) &&
                outside_top_clip(x, y, v.width, v.height);
  if (culled) {
    if (v.has_picture && ex.placeholder == 0)
      note_picture(win, id, x, y, scale, alpha, false, *picture_steps.get(id));
    if (v.n.paint.image && ex.placeholder == 0)
      note_picture(win, id, x, y, scale, alpha, false, node_image_step(id));
  } else if (ex.placeholder_level == 1) {
    double r = std::min(v.n.paint.radius * scale, std::min(v.width, v.height) / 2);
    push_box(win.instances, x, y, v.width, v.height, r, ex.placeholder, 0, 0, alpha);
  } else {
    paint_own_instances(v);
  }
}

// Its recording copied in, with where it landed noted for rewriting in place.
void Pass::paint_own_instances(NodeVisit& v) {
  WindowTree& win = *w;
  Tree& tree = *t;
  const NodePaintExtras& ex = v.ex;
  const NodeId id = v.id;
  const int32_t S = v.S;
  Node& n = v.n;
  if (outermost && !v.ex_p && v.scopes_empty && v.scale == 1 && v.turn == 0 && !raise &&
      !v.rs.moving_row && captures.empty() && !paint_owners.recording() &&
      !(v.f & (kClipsOwn | kClipsChildren | kMoves))) {
    if (painted_at.size() <= static_cast<size_t>(v.slot))
      painted_at.resize(static_cast<size_t>(v.slot) + 1);
    v.at = &painted_at[static_cast<size_t>(v.slot)];
    *v.at = PaintedAt{n.generation,
                      number,
                      S,
                      0,
                      -1,
                      pool_clip(),
                      v.f,
                      0,
                      v.x,
                      v.y,
                      v.alpha,
                      v.ux,
                      v.uy,
                      n.paint.drawn_off.x,
                      n.paint.drawn_off.y};
  }
  // Its reveal, asked before the paint: a node revealing writes its instances after.
  if (v.at != nullptr && keyed_runs && hooks.reveal_at && hooks.reveal_paint) {
    v.own_reveal = hooks.reveal_at(id, win.frame_ms);
    v.reveal_asked = true;
  }
  copy_may_stand = v.at != nullptr && v.at->clip >= 0 && keyed_runs && !v.own_reveal &&
                   !(hooks.paint_focus_ring && n.paint.ring.size != 0);
  if (copy_may_stand) copy_clip_hash = clip_pool_hashes[static_cast<size_t>(v.at->clip)];
  v.deferred = paint_view_node(win, tree, v.slot, v.x, v.y, v.alpha, v.scale, v.ux, v.uy, v.turn,
                               v.ex_p && ex.content_insets ? content_insets(tree, id) : BoxShift{});
  copy_may_stand = false;
  v.own_border_held = part_border_held;
  part_border_held = false;
  v.painted_own = true;
  // A recording copied in is the node's too.
  if (paint_owners.recording())
    for (int32_t i = S; i < win.instances.count; ++i) note_owner(i);
  if (ex.radii && win.instances.count > S) apply_corner_radii(win, radii_of(v, v.scale));
}

// 18. Children clip.
void Pass::push_children_clip(const NodeVisit& v) {
  const NodePaintExtras& ex = v.ex;
  const double x = v.x, y = v.y, scale = v.scale;
  std::array<double, 4> b = clip_rect_for_axes(
      ex.clip_axes, x, y, v.width, std::max(0.0, v.n.painted->height + ex.clip_past) * scale);
  const double widened_h = b[3];
  std::array<double, 4> r = radii_of(v, scale);
  if (ex.clip_adjust && ex.clip_axes == 0) {
    const std::array<double, 4>& a = *ex.clip_adjust;
    b = {b[0] + a[0] * scale, b[1] + a[1] * scale, std::max(0.0, b[2] + a[2] * scale),
         std::max(0.0, b[3] + a[3] * scale)};
    if (ex.clip_adjust_radii)
      r = {(*ex.clip_adjust_radii)[0] * scale, (*ex.clip_adjust_radii)[1] * scale,
           (*ex.clip_adjust_radii)[2] * scale, (*ex.clip_adjust_radii)[3] * scale};
  }
  push_box_clip(v.span, b, r);
  if (ex.horizontal_clip) {
    double W0 = v.n.painted->width;
    double a = std::clamp(ex.horizontal_clip->first, 0.0, std::max(0.0, W0));
    double bb = std::clamp(ex.horizontal_clip->second, 0.0, std::max(0.0, W0));
    push_clip(x + a * scale, y, x + std::max(a, bb) * scale, y + widened_h);
    clip_owners.push_back(v.span);
  }
}

void Pass::fade_by_enclosing_scopes(const NodeVisit& v) {
  WindowTree& win = *w;
  for (const FadeScope& fs : fade_scopes) {
    if (escapes_scope(*t, v.id, fs.node)) continue;
    for (int32_t i = v.S; i < win.instances.count; ++i) {
      size_t q = static_cast<size_t>(i) * kInstanceSize;
      widen_fade_y(win.instances.numbers.data(), q, fs.rect[1], fs.fades[1], fs.rect[3],
                   fs.fades[3]);
      widen_fade_x(win.instances.numbers.data(), q, fs.rect[0], fs.fades[0], fs.rect[2],
                   fs.fades[2]);
    }
  }
}

void Pass::apply_reveals(NodeVisit& v) {
  if (!v.reveal_asked) v.own_reveal = hooks.reveal_at(v.id, w->frame_ms);
  if (v.own_reveal) reveal_spans.push_back(v.span);
  if (!reveal_spans.empty()) hooks.reveal_paint(*w, v.id, v.S, w->instances.count);
}

// Fades that follow how far the content reaches, or the node's own; its descendants get them.
void Pass::open_own_fades(const NodeVisit& v) {
  const NodePaintExtras& ex = v.ex;
  std::array<double, 4> fades{0, 0, 0, 0};
  if (ex.content_reach) {
    const double half = v.n.painted->height / 2;
    fades = {0, fade_length(ex.content_reach->first, half), 0,
             fade_length(ex.content_reach->second, half)};
  } else if (v.f & kHasFades) {
    fades = t->fades_of(v.id);
  }
  if (!(fades[0] > 0 || fades[1] > 0 || fades[2] > 0 || fades[3] > 0)) return;
  spoil_open_ride();
  const bool clips_children = v.f & kClipsChildren, clips_own = v.f & kClipsOwn;
  double past = clips_children && !clips_own ? ex.clip_past : 0;
  const double scale = v.scale;
  fade_scopes.push_back(
      {v.span,
       v.id,
       {v.x, v.y, v.x + v.width, v.y + std::max(0.0, v.n.painted->height + past) * scale},
       {fades[0] * scale, fades[1] * scale, fades[2] * scale, fades[3] * scale}});
}

void Pass::stretch_by_enclosing_scopes(const NodeVisit& v) {
  for (size_t k = stretch_scopes.size(); k-- > 0;) {
    const StretchScope& st = stretch_scopes[k];
    if (escapes_scope(*t, v.id, st.node)) continue;
    hooks.stretch_instances(*w, v.S, w->instances.count, st.stretch, st.top, st.height, st.clip_top,
                            st.clip_bottom);
  }
}

void Pass::open_own_stretch(const NodeVisit& v) {
  const NodePaintExtras& ex = v.ex;
  spoil_open_ride();
  const bool clips_children = v.f & kClipsChildren;
  const double* c = top_clip_numbers();
  stretch_scopes.push_back({v.span, v.id, ex.stretch, v.y, v.height, clips_children ? c[1] : v.y,
                            clips_children ? c[3] : v.y + v.height});
  if (!v.rs.damage_suppressed) note_stretch(v.id, ex.stretch, v.x, v.y, v.width, v.height);
}

void Pass::defer_after_children(const NodeVisit& v) {
  WindowTree& win = *w;
  if (v.own_border_held) {
    borders_after.push_back(std::move(part_border));
    after_children.push_back({v.span, static_cast<int32_t>(borders_after.size() - 1),
                              v.at != nullptr, part_border_key, part_border_stamp});
  }
  if (v.deferred >= 0 || v.ring >= 0) {
    const int32_t taken = take_deferred(win, v.deferred, v.ring, deferred_taken);
    for (int32_t k = 0; k < taken; ++k) {
      taken_after.push_back(deferred_taken[static_cast<size_t>(k)]);
      after_children.push_back(
          {v.span, static_cast<int32_t>(taken_after.size() - 1), v.at != nullptr && v.ring < 0});
    }
  }
  if (v.at != nullptr) {
    v.at->count = win.instances.count - v.S;
    if (v.ring >= 0 || !reveal_spans.empty()) v.at->clip = -1;
  }
}

void Pass::settle_stacking_layer() {
  if (!layer_paint_state().queue3.empty()) paint_layer_queue(*w);
  close_raise_range(std::nullopt);
  settle_raised();
}

void Pass::note_riding_alone(const NodeVisit& v) {
  if (v.painted_own && v.deferred < 0 && v.ring < 0 && !v.ex.starts_stacking_layer) {
    const Point m = t->moved_by_offset(v.n);
    note_riders(w->instances, v.S, w->instances.count, v.id, m.x, m.y, v.scale);
  } else {
    note_live_paint();
  }
}

}  // namespace ulra::paint_pass_parts

namespace ulra {

namespace paint_pass_parts {
namespace {
struct PlacingSeen {
  const Tree* tree{nullptr};
  int64_t changes{0};
};
PlacingSeen placing_seen;
bool moved_flag = false;
std::map<int32_t, Rect4> island_clip_map;
}  // namespace
}  // namespace paint_pass_parts

bool take_placing_moved(Tree& t) {
  using namespace paint_pass_parts;
  const int64_t now = t.stats.placements_changed;
  const bool moved = placing_seen.tree == &t && placing_seen.changes != now;
  placing_seen = {&t, now};
  return moved;
}

bool& moved_this_frame() {
  using namespace paint_pass_parts;
  return moved_flag;
}

std::map<int32_t, Rect4>& island_clips() {
  using namespace paint_pass_parts;
  return island_clip_map;
}

void window_paint_pass(WindowTree& window, int32_t root) {
  using namespace paint_pass_parts;
  Tree* tree = current_view_tree.get();
  clear_riders();
  // A pass may lay anything at the places a recolour wrote only the colours of.
  frame_out().colour_only.clear();
  listing.fresh = false;
  keep = PassKeep{};
  laid = PassLaid{};
  if (tree == nullptr) {
    if (record_painter()) record_painter()(window, root, 1.0);
    return;
  }
  live_paint = false;
  const int32_t clock_reads = window.clock_readers.reads;
  window_tree_version->get();
  RideState& rs = rides();
  PaintPassHooks& hooks = paint_pass_hooks();
  PaintPassLists& lists = paint_pass_lists();
  // The last frame's references went with its instances. That frame has been drawn, so the
  // groups let go while it was painted are let go on the host too.
  end_ride_frame();
  let_go_unheld_placed_groups();
  drop_released_groups();
  rs.moved_ids.clear();
  rs.mode = layer_paint_state().mode == 1 ? 1 : 0;
  stats = PaintPassStats{};
  // A pass run inside another leaves the outer one's memory of where nodes painted alone.
  if (running == nullptr) {
    in_place.valid = false;
    clip_pool.clear();
    clip_pool_hashes.clear();
    repaints_since.clear();
  }
  Pass pass;
  const size_t taken_base = taken_after.size(), borders_base = borders_after.size();
  pass.outermost = running == nullptr;
  pass.w = &window;
  pass.t = tree;
  pass.root = root;
  pass.number = ++pass_counter;
  pass.exclusions = has_scrolled_rows(*tree) || hooks.reveal_at;
  // Repaints the window host has not carried over yet (it drops their recordings itself);
  // taken before a sync empties the list.
  for (const NodeId& id : tree->repainted) {
    note_facts_dirty(id);
    repainted_recording(*tree, id);
    stamp_paint_change(*tree, id, pass.number);
  }
  // 2. Handovers queued for this frame start before anything paints.
  tree->start_handovers_now();
  // A sync may change what the placement closures answer: their records move with it.
  auto sync_and_follow = [&] {
    if (!tree_wants_frame(*tree)) return;
    sync_window_tree(*tree, false);
    follow_placements(window);
  };
  sync_and_follow();
  // 3. The pointer-over refresh against the last frame's regions.
  lists.old_view_mark = 0;
  if (hooks.pointer_over_refresh) hooks.pointer_over_refresh(window);
  // 4.
  sync_and_follow();
  moved_flag = take_placing_moved(*tree);
  // 5.
  sweep_stale_paint(window.scale / (rs.zoom > 0 ? rs.zoom : 1));
  island_clip_map.clear();
  refresh_facts(*tree);
  for (const NodeId& id : tree->placed) {
    // A node repainted as it was placed was stamped for this pass already (a dead one is
    // passed over either way).
    const size_t s = static_cast<size_t>(id.slot);
    if (id.slot >= 0 && s < stamps.size() && stamps[s].generation == id.generation &&
        stamps[s].pass >= pass.number)
      continue;
    stamp_paint_change(*tree, id, pass.number);
  }
  // Seen: the next pass hears only of nodes placed after this one.
  tree->placed.clear();
  // 5-6.
  if (hooks.take_damage_watched) pass.damage_watched = hooks.take_damage_watched(*tree);
  LayerPaintState& ls = layer_paint_state();
  const bool held_running = ls.pass_running;
  ls.pass_running = true;
  lists.raise_ranges.clear();
  lists.raise_clips.clear();
  if (hooks.capture_requests && rs.mode != 1) pass.captures = hooks.capture_requests(*tree);
  paint_capture_requests() = pass.captures;
  capture_state().reset();
  Pass* outer = running;
  running = &pass;
  stream_windows().pass_running = true;
  const int32_t start_count = window.instances.count;
  pass.keyed_runs = outer == nullptr && start_count == 0;
  // Recordings write scratch past the count; the count notes where, as it is taken back.
  // The frame output's kept frame stands for the last frame, so the runs keep no copy of it.
  if (pass.keyed_runs)
    kept_runs.begin_frame(window.instances, true, &frame_out());
  else if (outer == nullptr)
    kept_runs.array_rewritten();
  const size_t clip_depth = clip_stack().numbers.size();
  push_clip(0, 0, window.width, window.height);
  // 7. Theme reveal: the old look whole, the new one inside a growing circle.
  bool reveal_clip = false;
  if (hooks.theme_reveal && !full_window_old_view)
    if (std::optional<ThemeReveal> r = hooks.theme_reveal()) {
      note_live_paint();
      pass.painted.insert(r->old_record);
      pass.painted.insert(r->new_record);
      if (record_painter() && r->old_record >= 0) record_painter()(window, r->old_record, 1.0);
      push_clip_circle(r->cx, r->cy, std::max(0.5, r->radius));
      reveal_clip = true;
    }
  // 8. The walk.
  walk_placed_with(
      *tree,
      [&pass](int32_t pos, const PaintedRecord&, double x, double y, double alpha, double scale,
              double ux, double uy) { return pass.visit(pos, x, y, alpha, scale, ux, uy); },
      nullptr, nullptr, -1, false);
  // 9.
  while (!pass.ride_spans.empty()) pass.close_innermost_ride();
  if (pass.row_span) pass.close_row();
  pass.close_until(std::nullopt);
  pass.close_raise_range(std::nullopt);
  // Every entry was put out; a held border must not keep its recording shared past the pass.
  taken_after.resize(taken_base);
  borders_after.resize(borders_base);
  if (!pass.captures.empty()) paint_capture_step(window, *tree, std::nullopt);
  if (reveal_clip) pop_clip();
  if (hooks.record_hit_regions) hooks.record_hit_regions(window, *tree);
  // 10. Every deferred layer record not painted yet.
  paint_lower_layers(window, root, std::numeric_limits<int32_t>::max(), pass.painted);
  // Press overlays above the whole paint, from the memo while their key holds.
  if (outer == nullptr) paint_overlays_memo(window, root, *tree);
  // 11.
  lists.raise_ranges.clear();
  lists.raise_clips.clear();
  while (clip_stack().numbers.size() > clip_depth) pop_clip();
  stream_windows().pass_running = false;
  ls.pass_running = held_running;
  running = outer;
  stats.instances = window.instances.count - start_count;
  if (pass.keyed_runs) {
    last_keyed_pass = pass.number;
    std::optional<std::span<const int32_t>> changed =
        kept_runs.end_frame(window.instances, &frame_out());
    if (pass.moved_instances) {
      kept_runs.forget();
    } else if (changed) {
      listing.fresh = true;
      // Room for every instance: the count listed changes from frame to frame.
      listing.indices.reserve(size_t(window.instances.count));
      listing.indices.assign(changed->begin(), changed->end());
    }
  }
  // Raised ranges taken to the end moved the instances riders were noted at.
  if (pass.moved_instances && riding().count > 0) live_paint = true;
  const bool quiet = !live_paint && window.clock_readers.reads == clock_reads &&
                     pass.captures.empty() && pass.painted.empty() && lists.damage_rects.empty();
  if (outer == nullptr)
    laid = PassLaid{pass.painted.empty(), tree, theme_gen, window.scale, tree->structure_counter_a,
                    tree->layout_count};
  if (quiet && outer == nullptr && !pass.moved_instances && window.instances.pieces.empty())
    in_place = InPlace{true,
                       tree,
                       pass.number,
                       theme_gen,
                       frame_atlas_generation(),
                       window.instances.count,
                       window.scale,
                       tree->structure_counter_a,
                       tree->layout_count};
  if (quiet && outer == nullptr)
    keep = PassKeep{true,
                    tree,
                    theme_gen,
                    frame_atlas_generation(),
                    window.instances.count,
                    window.scale,
                    tree->repaint_count,
                    tree->structure_counter_a,
                    tree->layout_count};
}

// Timers and wake-ups run inside the tree's own frame, which only the whole pass runs: one
// due by the frame's clock means the tree has work although nothing is marked yet.
bool tree_time_due(const Tree& t) {
  const double now = t.clock_value;
  std::optional<double> due = t.next_due_time();
  if (due && *due <= now) return true;
  if (!t.wake_times.empty() && t.wake_times.front() <= now) return true;
  return t.has_time_listeners && t.time_listeners_pending >= 0 && t.time_listeners_pending <= now;
}

bool last_pass_keepable(const WindowTree& window) {
  using namespace paint_pass_parts;
  const Tree* t = current_view_tree.get();
  return keep.keepable && t != nullptr && keep.tree == t && keep.theme == theme_gen &&
         keep.count == window.instances.count && keep.scale == window.scale &&
         keep.atlas == frame_atlas_generation() && keep.repaints == t->repaint_count &&
         keep.structure == t->structure_counter_a && keep.layouts == t->layout_count &&
         t->placed.empty() && !tree_time_due(*t) && overlay_key_holds(window, *t);
}

bool last_pass_paints_again(const WindowTree& window) {
  using namespace paint_pass_parts;
  const Tree* t = current_view_tree.get();
  return laid.valid && t != nullptr && laid.tree == t && laid.theme == theme_gen &&
         laid.scale == window.scale && laid.structure == t->structure_counter_a &&
         laid.layouts == t->layout_count && !tree_time_due(*t) && !old_view_rides_held() &&
         overlay_key_holds(window, *t);
}

std::optional<std::vector<int32_t>> take_pass_listing() {
  using namespace paint_pass_parts;
  if (!listing.fresh) return std::nullopt;
  listing.fresh = false;
  return std::move(listing.indices);
}

bool take_pass_listing(std::vector<int32_t>& into) {
  using namespace paint_pass_parts;
  if (!listing.fresh) return false;
  listing.fresh = false;
  into.swap(listing.indices);
  return true;
}

void install_paint_pass() {
  using namespace paint_pass_parts;
  static bool registered = false;
  if (!registered) {
    registered = true;
    register_ride_state();
    list_motion_end() = [](NodeId row) -> std::optional<double> {
      const Tree* t = current_view_tree.get();
      return t ? t->ride_end_at(t->ride_slot_of(row)) : std::nullopt;
    };
    register_window_state(state_entry_side_table(stream_views));
    register_window_state(state_entry_side_table(field_painters));
    register_window_state(state_entry_side_table(picture_steps));
    register_window_state(state_entry_side_table(paint_extras));
    register_style_move_state();
    register_layer_paint_state();
    register_record_paint_side();
    register_window_state(state_entry_custom(
        [] {
          auto saved = std::make_shared<PassMemo>();
          swap_memo(*saved);
          return std::function<void()>([saved] { swap_memo(*saved); });
        },
        [] {
          PassMemo fresh;
          swap_memo(fresh);
        }));
  }
  install_atlas_glyph_checks();
  install_node_images();
  WindowHostHooks& h = window_host_hooks();
  h.paint_pass = window_paint_pass;
  h.node_let_go = [](NodeId id) {
    keep.keepable = false;
    in_place.valid = false;
    laid.valid = false;
    ride_release(id);
    // A rebuild lets go of every node it made anew: tables that hold nothing are not asked.
    auto drop = [id](auto& table) {
      if (table.count() != 0) table.remove(id);
    };
    drop(recorded_paint_table);
    drop(stream_views);
    drop(field_painters);
    drop(picture_steps);
    drop(paint_extras);
  };
  h.after_build = [](WindowTree& w) {
    begin_row_counts();
    turn_style_moves(w);
  };
  h.frame_end = [](WindowTree& w) {
    // The next build sets its records' marks and layers afresh.
    record_paint_side().turn();
    forget_spare_recordings();
    sweep_row_states(w);
    end_of_frame_requests();
  };
  h.node_repainted = [](NodeId id) {
    keep.keepable = false;
    note_facts_dirty(id);
    if (in_place.valid) repaints_since.push_back(id);
    if (current_view_tree) stamp_paint_change(*current_view_tree, id, pass_counter + 1);
  };
}

}  // namespace ulra
