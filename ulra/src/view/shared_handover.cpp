// Shared keyed nodes in flight: pair and single handovers started, stepped by the clock,
// started by the host step after a frame, retimed with their leader, and finished.
#include <algorithm>
#include <cmath>

#include "view/shared.h"

namespace ulra {

namespace {

// Inside an event its time wins over the running clock, so handovers begun by one event get the
// identical start value. The exact comparisons of starts in run_shared_handovers and
// sync_group_starts rest on that.
double now_of(const Tree& t) { return t.event_time >= 0 ? t.event_time : t.clock_value; }

// Checks the slot alone, not a generation, so it holds for a slot just read from the tree. An id
// kept across changes needs is_live, because the slot may have been given to another node since.
bool live_slot(const Tree& t, int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(t.nodes.size()) && t.node(slot).alive;
}

// Does no liveness test; the slot must be a valid index.
NodeId id_of(const Tree& t, int32_t slot) { return NodeId{slot, t.node(slot).generation}; }

bool same(NodeId a, NodeId b) { return a.slot == b.slot && a.generation == b.generation; }

// An id that has already gone is a quiet no-op, so callers may remove a node that an earlier
// removal took with it.
void remove_node(Tree& t, NodeId id) {
  if (!t.is_live(id)) return;
  View{&t, id.slot, id.generation}.remove();
}

View view_of(Tree& t, NodeId id) { return View{&t, id.slot, id.generation}; }

// Subtracts sizes as well as positions. From {10, 20, 100, 40} to {30, 20, 50, 40} this gives
// {-20, 0, 50, 0}: the flight starts 20 to the left and 50 wider than the node's own box.
Rect minus(const Rect& a, const Rect& b) {
  return Rect{a.x - b.x, a.y - b.y, a.width - b.width, a.height - b.height};
}

// Also serves retiming: the old timer is cancelled first, and the end counts from the original
// start, not from now. The timer holds the handover weakly, so a pending timer does not keep a
// finished one alive.
void arm_end(Tree& tree, const std::shared_ptr<SharedHandover>& h) {
  if (h->end_timer) h->end_timer();
  std::weak_ptr<SharedHandover> weak = h;
  Tree* tp = &tree;
  double end = h->start + h->duration;
  h->end_timer = view_of(tree, h->node).at(end, [tp, weak] {
    if (auto k = weak.lock()) finish_handover(*tp, k);
  });
  tree.schedule_at(end);
}

// The end timer, the gone hook and their undoing; run once by finish_handover.
void arm_handover(Tree& tree, const std::shared_ptr<SharedHandover>& h) {
  arm_end(tree, h);
  std::weak_ptr<SharedHandover> weak = h;
  Tree* tp = &tree;
  // A moving node that is removed in mid-flight ends its handover too; otherwise the detached
  // partner would have nothing left to remove it.
  std::function<void()> off_gone = view_of(tree, h->node).on_gone_cancelable([tp, weak] {
    if (auto k = weak.lock()) finish_handover(*tp, k);
  });
  // This closure is stored in the handover itself, so a strong pointer here would be a cycle that
  // is not freed. The timer is swapped for an empty one before it is cancelled, which makes a
  // repeated cancel harmless.
  h->on_end = [weak, off_gone] {
    if (auto k = weak.lock()) {
      auto cancel = std::move(k->end_timer);
      k->end_timer = [] {};
      if (cancel) cancel();
    }
    if (off_gone) off_gone();
  };
  // Balanced by the decrement in finish_handover, so a handover must be armed once and finished
  // through that function.
  ++tree.active_handovers;
}

}  // namespace

// The pointer is borrowed from the node. It dangles once the node's shared_handover is replaced or
// cleared, as finish_handover does, so don't hold it across calls that may end the handover.
HandoverState* handover_state(const Tree& tree, int32_t slot) {
  if (!live_slot(tree, slot)) return nullptr;
  return static_cast<HandoverState*>(tree.node(slot).shared_handover.get());
}

// Matches the moving node only. Asking with the partner's slot answers null, although the partner
// carries a HandoverState of its own.
std::shared_ptr<SharedHandover> handover_of(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !live_slot(tree, slot)) return nullptr;
  for (const auto& h : s->handovers)
    if (h->node.slot == slot && h->node.generation == tree.node(slot).generation) return h;
  return nullptr;
}

// The nearest scope wins, and the node itself counts as one.
std::optional<NodeId> scope_of(const Tree& tree, int32_t slot) {
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent) {
    const SharedNodeFields* f = shared_fields(tree, s);
    if (f != nullptr && f->handover_scope) return id_of(tree, s);
  }
  return std::nullopt;
}

// Keeps overwriting the result on the way up, so the outermost ancestor below slot 0 that isn't
// transparent wins. For 0 > 3 > 7 > 9 with 3 transparent, slot 9 answers 7. When the whole path is
// transparent the slot itself is the answer.
int32_t layer_root(const Tree& t, int32_t slot) {
  if (slot <= 0) return slot;
  int32_t layer = -1;
  for (int32_t s = slot; s > 0; s = t.node(s).parent)
    if (!t.node(s).transparent) layer = s;
  return layer < 0 ? slot : layer;
}

std::pair<int32_t, int32_t> handover_layer_for(const Tree& tree,
                                               const std::vector<NodeId>& ancestors, int32_t slot) {
  // Climbs from the made node until it meets a live, non-transparent node that is also in the
  // let-go node's old ancestor list. index trails one step behind idx, so it is the child of idx
  // on the made node's side.
  int32_t index = slot, idx = tree.node(slot).parent;
  while (idx > 0) {
    size_t i = 0;
    while (i < ancestors.size() &&
           !(ancestors[i].slot == idx && ancestors[i].generation == tree.node(idx).generation))
      ++i;
    // The list runs from the inside outwards, so entry i - 1 is the child of idx on the let-go
    // side. With i at 0 there is no such child and the climb goes on.
    if (i < ancestors.size() && live_slot(tree, idx) && !tree.node(idx).transparent && i >= 1) {
      const std::vector<int32_t>& g = tree.node(idx).children;
      auto h = std::find(g.begin(), g.end(), index);
      auto l = std::find(g.begin(), g.end(), ancestors[i - 1].slot);
      // The let-go branch may have left the children by now; the parent is then still usable, but
      // without a position among them.
      if (h == g.end() || l == g.end()) return {idx, -1};
      auto later = std::max(h, l);
      if (later + 1 == g.end()) return {idx, -1};
      return {idx, *(later + 1)};
    }
    index = idx;
    idx = tree.node(idx).parent;
  }
  return {-1, -1};
}

void repaint_covering_children(Tree& tree, int32_t slot) {
  const Node& n = tree.node(slot);
  // Works on a copy, so the loop does not depend on the child list staying as it is while nodes
  // are marked.
  std::vector<int32_t> children = n.children;
  for (int32_t c : children) {
    if (!live_slot(tree, c)) continue;
    // A child counts as covering when its offset and its size are each within half a unit of the
    // parent's: at x 0.3 and width 99.7 in a parent of 100 it does, at x 0.5 it doesn't. Such a
    // child takes part in the flying parent's look, so it has to be repainted along with it.
    const LayoutNode& l = tree.node(c).layout;
    if (std::abs(l.x) < 0.5 && std::abs(l.y) < 0.5 &&
        std::abs(l.width - tree.node(slot).layout.width) < 0.5 &&
        std::abs(l.height - tree.node(slot).layout.height) < 0.5)
      tree.mark_repaint(c);
  }
}

// Call this after changing a HandoverState; writing the fields alone marks nothing for repaint.
void note_handover_change(Tree& tree, int32_t slot) {
  tree.mark_repaint(slot);
  repaint_covering_children(tree, slot);
  ++shared_state(tree).handover_paint_changes;
  tree.note_dirty_time();
}

// Needed whenever a node starts or stops flying or gets another paint parent, since its place in
// the paint order then no longer follows from the tree.
void request_placing(Tree& tree) {
  // The paint order is rebuilt with the flying nodes at their paint parents.
  tree.renumber_due = true;
  tree.full_renumber = true;
  ++tree.placement_count;
  tree.note_dirty_time();
  tree.schedule_frame();
}

// Looks outwards for the nearest list that hasn't ended and that has a current row entry of its
// own. A list without such an entry is passed over and the search goes on.
int32_t row_container(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->list_records.empty()) return -1;
  for (int32_t a = tree.node(slot).parent; a >= 0; a = tree.node(a).parent) {
    auto it = s->list_records.find(a);
    if (it == s->list_records.end() || it->second.ended) continue;
    int32_t holder = it->second.holder;
    // A node inside the list's own holder ends the search with no container, even if an outer list
    // would match.
    for (int32_t b = slot; b >= 0; b = tree.node(b).parent)
      if (b == holder) return -1;
    auto r = s->list_rows.find(a);
    if (r != s->list_rows.end() && r->second.first == tree.node(a).generation &&
        r->second.second >= 0)
      return a;
  }
  return -1;
}

std::pair<int32_t, int32_t> paint_parent_of(const Tree& tree, int32_t slot) {
  if (!live_slot(tree, slot)) return {-1, -1};
  const SharedState* s = find_shared_state(tree);
  int32_t after = -1;
  if (s != nullptr) {
    auto r = s->list_rows.find(slot);
    // A row entry left by an earlier user of this slot has another generation and is ignored.
    if (r != s->list_rows.end() && r->second.first == tree.node(slot).generation)
      after = r->second.second;
  }
  if (after < 0 || s == nullptr) return {slot, after};
  auto it = s->list_records.find(slot);
  if (it == s->list_records.end() || !live_slot(tree, it->second.holder)) return {slot, after};
  const SharedListRecord& rec = it->second;
  double slide = 0;
  // The scroll values are read without tracking, so whatever computation is running does not come
  // to depend on scrolling.
  untracked([&] {
    if (rec.scroll_a && rec.scroll_b) slide = std::max(0.0, rec.scroll_a() - rec.scroll_b());
  });
  // A list that has slid by half a unit or less needs no other paint parent. Beyond that the rows
  // have moved, and the holder is used instead.
  if (slide <= 0.5) return {slot, -1};
  int32_t h = rec.holder;
  const std::vector<int32_t>& hc = tree.node(h).children;
  // A holder with a single child is taken as a wrapper, and the child list one level down is used.
  if (hc.size() == 1 && live_slot(tree, hc[0])) h = hc[0];
  const std::vector<int32_t>& g = tree.node(h).children;
  // Takes the last child but one: for children 5, 7, 9 the answer is 7, which leaves 9 painting on
  // top. With fewer than two children there is no such place and the list itself is used.
  if (g.size() > 1) return {h, g[g.size() - 2]};
  return {slot, after};
}

// A snapshot of the anchor at the start of the flight. The request's boxes and band are
// placeholders that start_handover fills in once it has measured both ends, and the path is set by
// the callers, since it comes from the keyed node and not the anchor.
HandoverRoute anchor_options(const Tree& tree, int32_t slot, bool forward) {
  HandoverRoute r;
  const PaintRecord& p = tree.node(slot).paint;
  r.paint_overrides = PaintOverrides{p.clips, p.gradient, p.covers};
  r.clip_box = scroll_clipped_box(tree, slot);
  r.clip_bounds = tree.clip_bounds(id_of(tree, slot));
  r.row_holder = row_container(tree, slot);
  r.forward = forward;
  r.scroll_band = scroll_band_above(tree, slot);
  r.request = PathRequest{Rect{}, Rect{}, forward, std::nullopt};
  return r;
}

// The listener belongs to one node and the times to another: anchor names the node whose listener
// is told, moving the one that flies. Handovers without a route are not reported.
void tell_on_handover(Tree& tree, int32_t anchor, int32_t moving) {
  const SharedNodeFields* f = shared_fields(tree, anchor);
  if (f == nullptr || !f->on_handover) return;
  auto h = handover_of(tree, moving);
  if (!h) return;
  HandoverState* s = handover_state(tree, moving);
  if (s == nullptr || !s->route) return;
  std::weak_ptr<SharedHandover> weak = h;
  // The listener is copied because it may change the node's fields while it runs.
  HandoverListener fn = f->on_handover;
  // The progress function may outlive the handover. It then answers 1, as for a finished flight,
  // and until then it reads the current start and curve.
  fn(h->start, h->start + h->duration, [weak](double x) {
    auto k = weak.lock();
    return k ? handover_curve_at(*k, x - k->start) : 1.0;
  });
}

// -- Pair handover --

std::optional<NodeId> shared_rehome(Tree& tree, const LetGoEntry& entry, NodeId made,
                                    const std::vector<PlannedMotion>& motions) {
  // Nothing has been touched when this first test fails. The later returns of nullopt differ: the
  // let-go node has been taken out of its tree by then, so they remove it.
  if (!tree.is_live(entry.node) || !tree.is_live(entry.root) || !tree.is_live(made))
    return std::nullopt;
  SharedState& s = shared_state(tree);
  int32_t d = entry.node.slot, e = entry.root.slot;
  if (entry.leaving) {
    // The leave stops: the root is now only the partner's old home.
    Node& rn = tree.node(e);
    rn.leave_start = -1;
    rn.return_start = -1;
    // The timers waiting on the root belong to the stopped leave; left in place they would still
    // fire on a node that now serves as the partner.
    std::erase_if(tree.timers, [&](const TimerEntry& t) {
      return t.kind == TimerEntry::ForNode && same(t.node, entry.root);
    });
    if (rn.parent >= 0) (void)View::ref_at(tree, rn.parent).move(View::ref_at(tree, e), true);
  }
  if (d != e) {
    // The let-go node keeps its children; the rest of the let-go subtree goes.
    int32_t p = tree.node(d).parent;
    // The node must be unlinked before the root is removed, or it would go together with the
    // root's subtree. From here on finish_handover, or an early return below, is what removes it.
    if (p >= 0) std::erase(tree.node(p).children, d);
    tree.node(d).parent = -1;
    remove_node(tree, entry.root);
  }
  NodeId partner = id_of(tree, d);
  SharedNodeFields& pf = shared_fields_for(tree, d);
  pf.handover_partner = true;
  pf.taken_out = true;
  tree.note_structure_change(d);
  // The partner is no longer a holder of the key, so it is taken out of the counts while it fades.
  // The key is copied first, and the fields are looked up afresh after the count has changed.
  if (pf.key) {
    std::string key = *pf.key;
    count_shared_key(tree, d, key, -1);
    shared_fields_for(tree, d).key.reset();
  }
  const SharedNodeFields* mf = shared_fields(tree, made.slot);
  SharedWay way = mf != nullptr ? mf->shared_way : nullptr;
  // Without a way there is no flight, and the detached partner has no parent left that would ever
  // clean it up.
  if (!way) {
    remove_node(tree, partner);
    return std::nullopt;
  }
  auto bw = pending_box_way(tree, made.slot);
  double stagger = bw ? clamp_fraction(bw->stagger) : 0;
  bool swaps = bw && bw->swaps;
  BoxDistance dist = bw ? bw->distance : nullptr;
  Rect to = view_of(tree, made).window_box();
  Rect delta = minus(entry.box, to);
  double distance = box_distance(entry.box, to, dist);
  SharedTiming timing;
  bool leads = false;
  // Nodes that share a way take the timing planned for it, so they run equally long though their
  // distances differ. The node the plan was made from leads the others.
  auto pm = std::find_if(motions.begin(), motions.end(),
                         [&](const PlannedMotion& m) { return m.way == way; });
  if (pm != motions.end()) {
    timing = pm->timing;
    leads = same(pm->node, made);
  } else {
    timing = (*way)(distance);
  }
  // A way may switch the motion off with a zero duration, and a move of half a unit or less isn't
  // worth a flight. The made node then simply appears in place.
  if (timing.duration <= 0 || distance <= handover_still) {
    remove_node(tree, partner);
    return std::nullopt;
  }
  int32_t layer = layer_root(tree, made.slot);
  auto [paint_parent, paint_after] = handover_layer_for(tree, entry.ancestors, made.slot);
  // With no common ancestor to paint in, or if that would be the made node itself, it paints in
  // its outermost layer.
  if (paint_parent < 0 || paint_parent == made.slot) {
    paint_parent = layer;
    paint_after = -1;
  }
  std::optional<NodeId> scope;
  // The scope is kept only when both ends lie in the same one; a flight from one scope to another
  // has none.
  if (entry.scope) {
    auto ms = scope_of(tree, made.slot);
    if (ms && same(*ms, *entry.scope)) scope = entry.scope;
  }
  auto h = std::make_shared<SharedHandover>();
  h->node = made;
  h->partner = partner;
  h->stagger = stagger;
  h->fades_in = true;
  h->start = now_of(tree);
  h->duration = timing.duration;
  h->curve = timing.curve;
  h->paint_parent = paint_parent;
  h->paint_after = paint_after;
  // Empty functions rather than null ones, so that finishing and rearming can call them before
  // arm_handover has put the real ones in.
  h->on_end = [] {};
  h->end_timer = [] {};
  h->distance = dist;
  h->leads = leads;
  s.handovers.push_back(h);
  auto ms = std::make_shared<HandoverState>();
  ms->slot = made.slot;
  ms->layer = layer;
  ms->paint_parent = paint_parent;
  ms->swaps = swaps;
  ms->delta = delta;
  ms->stagger = stagger;
  // The made node starts invisible and the partner fully visible; step_handover moves both from
  // there.
  ms->alpha = 0;
  ms->paint = entry.paint;
  ms->origin = parent_origin(tree, made.slot);
  ms->scope = scope;
  if (swaps) ms->overhang = paint_overhang(tree, made.slot);
  // The partner gets a separate copy, so later steps must write to both states. The copy keeps the
  // made node's slot: in both, slot names the node that flies.
  auto ps = std::make_shared<HandoverState>(*ms);
  ps->outgoing = true;
  ps->alpha = 1.0;
  ps->overhang = swaps ? entry.overhang : Overhang{};
  tree.node(made.slot).shared_handover = ms;
  tree.node(d).shared_handover = ps;
  // The states are attached and the handover is listed before this point, because the placing
  // reads the first and finish_handover, once armed, does nothing for a handover that isn't in the
  // list.
  request_placing(tree);
  arm_handover(tree, h);
  bump_handover_version(tree, made.slot);
  note_handover_change(tree, made.slot);
  note_handover_change(tree, d);
  return partner;
}

// Being in the list is what marks a handover as unfinished, so the end timer, the gone hook and a
// replacement may all call this and just the first has an effect. Pass a shared_ptr of your own,
// not a reference into the list: the erase would destroy or shift that element.
void finish_handover(Tree& tree, const std::shared_ptr<SharedHandover>& h) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  auto it = std::find(s->handovers.begin(), s->handovers.end(), h);
  if (it == s->handovers.end()) return;
  s->handovers.erase(it);
  // Moved out before the call, so running it again through the handover does nothing.
  std::function<void()> end = std::move(h->on_end);
  h->on_end = [] {};
  if (end) end();
  if (tree.active_handovers > 0) --tree.active_handovers;
  // The node may be what has just gone; its state then needs no clearing, but the partner and the
  // paint order below still do.
  if (tree.is_live(h->node)) {
    bump_handover_version(tree, h->node.slot);
    tree.node(h->node.slot).shared_handover = nullptr;
    ++s->handover_paint_changes;
    tree.mark_repaint(h->node.slot);
    repaint_covering_children(tree, h->node.slot);
    tree.mark_placing(h->node.slot);
  }
  // The partner is forgotten before it is removed, so nothing that runs during the removal can
  // find it here again.
  if (h->partner) {
    NodeId p = *h->partner;
    h->partner.reset();
    if (tree.is_live(p)) remove_node(tree, p);
  }
  request_placing(tree);
}

// -- Single handovers --

bool start_handover(Tree& tree, NodeId node, const Rect& from, const HandoverPaint& paint,
                    HandoverOptions o) {
  // False means that no new handover was started, and that one already running on the node was
  // left alone.
  if (!tree.is_live(node)) return false;
  const SharedNodeFields* f = shared_fields(tree, node.slot);
  SharedWay way;
  // A start that has a from_box closure, as box watches do, prefers the move way and falls back to
  // the shared way. Other starts use the shared way alone.
  if (o.from_box && f != nullptr && f->move_way)
    way = f->move_way;
  else if (f != nullptr)
    way = f->shared_way;
  if (!way) return false;
  Rect cur = view_of(tree, node).window_box();
  Rect delta = minus(from, cur);
  double distance;
  if (o.route) {
    // Must come before the path's closures are asked: distance here, and predicate below, read
    // both boxes from this request.
    o.route->request = PathRequest{from, cur, o.route->forward, o.route->scroll_band};
    if (o.route->path && o.route->path->distance) {
      distance = o.route->path->distance(o.route->request);
    } else {
      // The farthest travel of the four edges. From {0, 0, 100, 50} to {30, 10, 100, 80} the left
      // and right edges move 30, the top 10 and the bottom 40, so the distance is 40.
      distance =
          std::max({std::abs(delta.x), std::abs((from.x + from.width) - (cur.x + cur.width)),
                    std::abs(delta.y), std::abs((from.y + from.height) - (cur.y + cur.height))});
    }
  } else {
    distance = box_distance(from, cur, o.distance);
  }
  SharedTiming timing = o.timing ? *o.timing : (*way)(distance);
  const SharedState* side = find_shared_state(tree);
  // While the tree holds island nodes the boxes aren't final yet, so the distance test is put off
  // to run_shared_handovers. A routed handover does not wait.
  bool waiting = !o.route && o.from_box && side != nullptr && side->island_nodes > 0;
  if (timing.duration <= 0 || (!waiting && distance <= handover_still)) return false;
  // The old handover is ended only now that the new one is certain to start.
  if (auto old = handover_of(tree, node.slot)) finish_handover(tree, old);
  SharedState& s = shared_state(tree);
  double start = now_of(tree);
  int32_t layer = layer_root(tree, node.slot);
  int32_t pp = layer, pa = -1;
  // A node cannot be its own paint parent; such a request falls back to the layer.
  if (o.paint_parent >= 0 && o.paint_parent != node.slot) {
    pp = o.paint_parent;
    pa = o.paint_after;
  }
  // The path may ask to paint within the list from the very start. This overrides the caller's
  // paint parent, and step_handover asks again at each step.
  if (o.route && o.route->path && o.route->path->predicate &&
      o.route->path->predicate(o.route->request, 0)) {
    auto [rs, ra] = paint_parent_of(tree, o.route->row_holder);
    if (rs >= 0 && rs != node.slot) {
      pp = rs;
      pa = ra;
    }
  }
  auto h = std::make_shared<SharedHandover>();
  h->node = node;
  h->stagger = clamp_fraction(o.stagger);
  h->from_box = o.from_box;
  h->start = start;
  h->duration = timing.duration;
  h->curve = timing.curve;
  h->paint_parent = pp;
  h->paint_after = pa;
  h->on_end = [] {};
  h->end_timer = [] {};
  h->distance = o.distance;
  h->leads = o.leads;
  h->waiting = waiting;
  h->start_hook = o.start_hook;
  h->solo = o.solo;
  s.handovers.push_back(h);
  // One hook serves however many handovers wait; run_shared_handovers clears the flag so that a
  // later one can queue again.
  if (waiting && !s.host_step_queued) {
    // The window host starts it after the frame, with every box final.
    s.host_step_queued = true;
    Tree* tp = &tree;
    tree.layout_hooks.push_back([tp](int32_t) { run_shared_handovers(*tp); });
    tree.schedule_frame();
  }
  auto st = std::make_shared<HandoverState>();
  st->slot = node.slot;
  st->layer = layer;
  st->paint_parent = pp;
  st->swaps = o.swaps;
  st->overhang = o.swaps ? paint_overhang(tree, node.slot) : Overhang{};
  st->delta = delta;
  st->stagger = h->stagger;
  // The absolute start box is left out when a route or a moving group already governs the motion.
  // run_shared_handovers decides this again once the groups have their timings.
  if (!o.route && !moves_with_group(tree, node.slot)) st->from_box = from;
  st->alpha = 1.0;
  st->paint = paint;
  st->route = o.route;
  st->origin = parent_origin(tree, node.slot);
  st->scope = o.scope;
  st->hook_value = o.hook_value;
  tree.node(node.slot).shared_handover = st;
  note_handover_change(tree, node.slot);
  request_placing(tree);
  arm_handover(tree, h);
  bump_handover_version(tree, node.slot);
  return true;
}

// The forward direction: the made node flies out of the anchor's box, and the anchor itself stays
// as it is.
void hand_over_made(Tree& tree, int32_t anchor, NodeId made) {
  if (!live_slot(tree, anchor) || !tree.is_live(made)) return;
  PlacedBox w = tree.window_rect(anchor, true);
  const Node& a = tree.node(anchor);
  // The placed size is unscaled, so it is multiplied by the window scale: 100 by 40 at scale 0.5
  // starts as 50 by 20.
  Rect from{w.x, w.y, a.placed_width * w.scale, a.placed_height * w.scale};
  HandoverPaint paint = shared_blend_paint(tree, anchor, w.scale);
  auto route = std::make_shared<HandoverRoute>(anchor_options(tree, anchor, true));
  if (const SharedNodeFields* f = shared_fields(tree, made.slot)) route->path = f->path;
  HandoverOptions o;
  o.route = route;
  if (start_handover(tree, made, from, paint, o)) tell_on_handover(tree, made.slot, made.slot);
}

// The way back: the anchor flies from the let-go node's box to its own. True means that the whole
// let-go root was removed here. False covers both a flight that didn't start and one that did
// while the root remains for the caller to deal with.
bool hand_over_to_anchor(Tree& tree, const LetGoEntry& entry, int32_t anchor) {
  if (!tree.is_live(entry.node) || !tree.is_live(entry.root) || !live_slot(tree, anchor))
    return false;
  auto route = std::make_shared<HandoverRoute>(anchor_options(tree, anchor, false));
  if (const SharedNodeFields* f = shared_fields(tree, entry.node.slot)) route->path = f->path;
  HandoverOptions o;
  o.route = route;
  if (!start_handover(tree, id_of(tree, anchor), entry.box, entry.paint, o)) return false;
  // Told before the removal below, since the listener is kept in the let-go node's fields.
  tell_on_handover(tree, entry.node.slot, anchor);
  if (same(entry.node, entry.root)) {
    remove_node(tree, entry.node);
    return true;
  }
  int32_t d = entry.node.slot;
  int32_t p = tree.node(d).parent;
  // Only the keyed node is taken out; the rest of the let-go subtree stays under its root.
  if (p >= 0) std::erase(tree.node(p).children, d);
  tree.node(d).parent = -1;
  remove_node(tree, entry.node);
  return false;
}

// -- Stepping --

double handover_curve_at(const SharedHandover& h, double t) {
  // The ends are fixed at exactly 0 and 1 whatever the curve gives there; the curve is asked
  // strictly in between. Without a curve the progress is linear.
  if (t <= 0) return 0;
  if (t >= h.duration) return 1;
  return h.curve ? h.curve(t) : t / h.duration;
}

void step_handover(Tree& tree, SharedHandover& h, double time) {
  double elapsed = time - h.start;
  // A stagger splits the motion into a leading part c and a lagging part g. With stagger 0.2 and
  // duration 300, c runs from 0 to 240 ms and g from 60 to 300. At 150 ms the curve is read at
  // 187.5 for c and at 112.5 for g.
  double s = clamp_fraction(h.stagger);
  double c = handover_curve_at(h, elapsed / (1 - s));
  double g = handover_curve_at(h, (elapsed - s * h.duration) / (1 - s));
  // The fades overlap so that one of the two nodes is fully opaque throughout. At c = 0.25 the
  // made node has 0.5 and the partner 1, at 0.5 both have 1, at 0.75 it is 1 and 0.5.
  double in = std::min(1.0, std::max(0.0, 2 * c));
  double out = std::min(1.0, std::max(0.0, 2 * (1 - c)));
  if (HandoverState* m = tree.is_live(h.node) ? handover_state(tree, h.node.slot) : nullptr) {
    // Not clamped, unlike the fades: a curve that overshoots to 1.1 gives -0.1 and carries the box
    // past its target before it settles.
    m->remaining = 1 - c;
    m->remaining_lag = 1 - g;
    // Swapping nodes don't cross-fade; they change places in one step at half progress. A handover
    // without a partner has fades_in unset and stays opaque.
    if (m->swaps && h.partner)
      m->alpha = c >= 0.5 ? 1 : 0;
    else
      m->alpha = h.fades_in ? in : 1;
    if (m->route && m->route->path && m->route->path->predicate) {
      std::pair<int32_t, int32_t> pick{m->layer, -1};
      if (m->route->path->predicate(m->route->request, c)) {
        auto pp = paint_parent_of(tree, m->route->row_holder);
        if (pp.first >= 0 && pp.first != h.node.slot) pick = pp;
      }
      // A new paint parent rebuilds the paint order of the tree, so it is requested just when the
      // answer has changed.
      if (pick.first != h.paint_parent || pick.second != h.paint_after) {
        h.paint_parent = pick.first;
        h.paint_after = pick.second;
        m->paint_parent = pick.first;
        request_placing(tree);
      }
    }
    note_handover_change(tree, h.node.slot);
  }
  if (h.partner && tree.is_live(*h.partner)) {
    if (HandoverState* p = handover_state(tree, h.partner->slot)) {
      p->remaining = 1 - c;
      p->remaining_lag = 1 - g;
      if (p->swaps) {
        p->alpha = c >= 0.5 ? 0 : 1;
        // A swapping partner also fades evenly with the progress, 0.75 at c = 0.25, held at 0 if
        // the curve overshoots. Its descendants are told because what is drawn inside it depends
        // on this.
        p->fade = std::max(0.0, 1 - c);
        note_descendants_changed(tree, h.partner->slot);
      } else {
        p->alpha = out;
      }
      note_handover_change(tree, h.partner->slot);
      if (tree.is_live(h.node)) tree.mark_placing(h.node.slot);
    }
  }
}

void step_shared_handovers(Tree& tree, double time) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->handovers.empty()) return;
  // Steps through a copy, which keeps the handovers alive and the loop valid if a path closure
  // changes the list. One that has finished meanwhile has no state left on its node and is skipped
  // inside step_handover.
  auto copy = s->handovers;
  for (auto& h : copy) step_handover(tree, *h, time);
}

// Works in passes over the waiting handovers: measure the final boxes, find the leaders, retime
// the pairs that follow them, start the box motions, and last write the states. A later pass needs
// the earlier one complete for every handover, so they can't be merged into one loop.
void run_shared_handovers(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  // Cleared before the early return too, or no further host step would be queued.
  s->host_step_queued = false;
  if (s->handovers.empty()) return;
  double now = tree.time_tick();
  struct Started {
    std::shared_ptr<SharedHandover> h;
    std::optional<Rect> to;
    Rect cur;
  };
  std::vector<Started> started;
  bool asked = false;
  for (auto& h : std::vector(s->handovers)) {
    if (!h->waiting) continue;
    // A handover that has waited 100 ms or more is passed over; it keeps its first estimate of the
    // boxes and ends by its timer.
    if (!tree.is_live(h->node) || !h->from_box || now - h->start >= handover_start_window) continue;
    h->waiting = false;
    if (!asked) {
      tree.need_frame(2);
      asked = true;
    }
    Rect cur = view_of(tree, h->node).window_box();
    // The start box is asked for again with the final box, as the answer may depend on it.
    std::optional<Rect> to = h->from_box(cur);
    if (h->start_hook)
      if (HandoverState* st = handover_state(tree, h->node.slot))
        st->hook_value = h->start_hook(cur);
    started.push_back({h, to, cur});
  }
  struct Leader {
    SharedWay way;
    double start;
    std::shared_ptr<SharedHandover> h;
    SharedTiming timing;
  };
  std::vector<Leader> leaders;
  for (Started& st : started) {
    if (!st.h->leads || !st.to) continue;
    SharedWay way = box_way_of(tree, st.h->node.slot);
    if (!way) continue;
    double d = box_distance(*st.to, st.cur, st.h->distance);
    SharedTiming t = (*way)(d);
    // The same test as for an ordinary start: a leader that doesn't move sets no timing for the
    // others.
    if (t.duration > 0 && d > handover_still) leaders.push_back({way, st.h->start, st.h, t});
  }
  // The start stays as it was, so a flight already under way is stretched or shortened rather than
  // restarted.
  auto retime = [&](const std::shared_ptr<SharedHandover>& h, double duration) {
    h->duration = duration;
    arm_end(tree, h);
    bump_handover_version(tree, h->node.slot);
  };
  for (Leader& l : leaders) {
    for (auto& h : std::vector(s->handovers)) {
      // Retimes pairs that began at the same moment on the same way, so they land together with
      // the leader. Comparing the starts exactly works because they were taken from the same time.
      if (h == l.h || !h->partner || h->start != l.start || !tree.is_live(h->node)) continue;
      const SharedNodeFields* f = shared_fields(tree, h->node.slot);
      if (f == nullptr || f->shared_way != l.way || h->duration == l.timing.duration) continue;
      h->curve = l.timing.curve;
      retime(h, l.timing.duration);
    }
  }
  std::vector<int32_t> used_roots;
  struct Moved {
    std::shared_ptr<SharedHandover> h;
    Rect to, delta;
  };
  std::vector<Moved> moved;
  for (Started& st : started) {
    auto& h = st.h;
    // The start box can no longer be told, or below, the node turns out not to have moved. This is
    // where a waiting handover gets the distance test that start_handover skipped.
    if (!st.to) {
      finish_handover(tree, h);
      continue;
    }
    Rect delta = minus(*st.to, st.cur);
    double d = box_distance(*st.to, st.cur, h->distance);
    if (d <= handover_still) {
      finish_handover(tree, h);
      continue;
    }
    SharedWay way = box_way_of(tree, h->node.slot);
    const Leader* leader = nullptr;
    if (way) {
      for (const Leader& l : leaders)
        if (l.way == way && l.start == h->start) {
          leader = &l;
          break;
        }
      SharedTiming t = leader ? leader->timing : (*way)(d);
      if (t.duration <= 0) {
        finish_handover(tree, h);
        continue;
      }
      h->curve = t.curve;
      if (t.duration != h->duration) retime(h, t.duration);
    }
    // A solo handover moves its node without timing any group.
    if (!h->solo) {
      int32_t slot = h->node.slot;
      // Without a leader the node times its own group, and the first one for a given root is
      // marked as first. With a leader just the leader starts a motion, pinned so that others
      // can't replace its timing.
      if (leader == nullptr) {
        int32_t r = motion_root(tree, slot);
        bool first = std::find(used_roots.begin(), used_roots.end(), r) == used_roots.end();
        start_box_motion(tree, slot, *st.to, st.cur, h->stagger, h->start, h->distance, first,
                         false);
        if (r >= 0) used_roots.push_back(r);
      } else if (leader->h == h) {
        start_box_motion(tree, slot, *st.to, st.cur, h->stagger, h->start, h->distance, true, true);
      }
    }
    moved.push_back({h, *st.to, delta});
  }
  // Done after the motions have started, because they can record group timings that
  // moves_with_group reads.
  for (Moved& m : moved) {
    if (HandoverState* st = handover_state(tree, m.h->node.slot)) {
      st->delta = m.delta;
      if (st->route || moves_with_group(tree, m.h->node.slot))
        st->from_box.reset();
      else
        st->from_box = m.to;
      st->origin = parent_origin(tree, st->slot);
    }
    // Stepped at once, so the next paint uses the corrected boxes and not the estimate.
    step_handover(tree, *m.h, now);
  }
}

// -- Box motions and group timing --

SharedWay box_way_of(const Tree& tree, int32_t slot) {
  const SharedNodeFields* f = shared_fields(tree, slot);
  if (f == nullptr) return nullptr;
  return f->move_way ? f->move_way : f->shared_way;
}

// True only in the very change in which the group's motion started: the start time must equal the
// present time exactly.
bool group_moving_now(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !s->timed_group_runners.count(slot) || !live_slot(tree, slot)) return false;
  return tree.node(slot).layout.style.channel.start_time == now_of(tree);
}

// The nearest node from the slot upwards that has something to time; the slot itself counts.
int32_t motion_root(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr) return -1;
  for (int32_t a = slot; a >= 0; a = tree.node(a).parent)
    if (group_moving_now(tree, a) || s->group_runners.count(a) || s->box_motion_listeners.count(a))
      return a;
  return -1;
}

// For stagger 0.2 and duration 300, an input of 0.6 gives t = 300 * 0.4 / 0.8 = 150, half of the
// inner curve. Up to 0.2 the result stays 0.
SharedCurve staggered_curve(double stagger, SharedCurve curve, double duration) {
  double s = clamp_fraction(stagger);
  return [s, curve = std::move(curve), duration](double x) {
    // x is the fraction of the whole motion; the lagging part starts at s.
    double t = duration * (x - s) / (1 - s);
    if (t <= 0) return 0.0;
    if (t >= duration) return 1.0;
    return curve ? curve(t) : t / duration;
  };
}

void start_box_motion(Tree& tree, int32_t slot, const Rect& from, const Rect& to, double stagger,
                      double time, const BoxDistance& distance, bool first, bool pinned) {
  SharedWay way = box_way_of(tree, slot);
  if (!way) return;
  int32_t root = motion_root(tree, slot);
  if (root < 0) return;
  double d = box_distance(from, to, distance);
  SharedTiming t0 = (*way)(d);
  // Written as a negated test so that a duration or distance that is not a number is refused as
  // well.
  if (!(t0.duration > 0 && d > handover_still)) return;
  SharedTiming timing{t0.duration, staggered_curve(stagger, t0.curve, t0.duration)};
  SharedState& s = shared_state(tree);
  // One runner at most is told, in the order timed group, group, listener. It is copied before the
  // call, since it may replace its own entry in the map while it runs.
  if (auto it = s.timed_group_runners.find(root);
      it != s.timed_group_runners.end() && group_moving_now(tree, root)) {
    auto run = it->second;
    run(timing);
  } else if (auto g = s.group_runners.find(root); g != s.group_runners.end()) {
    auto run = g->second;
    run(timing, first, pinned);
  } else if (auto l = s.box_motion_listeners.find(root); l != s.box_motion_listeners.end()) {
    auto run = l->second;
    run(timing);
  }
  sync_group_starts(tree, root, time, timing, first, pinned);
}

// True for a slot marked busy, under its current generation, that lies inside a partner being
// swapped out. Elsewhere the mark has no effect.
bool shared_lists_busy(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->busy_slots.empty()) return false;
  auto it = s->busy_slots.find(slot);
  if (it == s->busy_slots.end() || it->second != tree.node(slot).generation) return false;
  for (int32_t a = tree.node(slot).parent; a >= 0; a = tree.node(a).parent) {
    const HandoverState* h = handover_state(tree, a);
    if (h != nullptr && h->swaps && h->outgoing) return true;
  }
  return false;
}

bool moves_with_group(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  for (int32_t a = slot; a >= 0; a = tree.node(a).parent) {
    if (!live_slot(tree, a)) continue;
    const Node& n = tree.node(a);
    if (n.transition_state && s != nullptr && s->box_timings.count(a)) return true;
    if (n.transition_state && n.layout.style.channel.timing) return true;
    // Runners and listeners count only on ancestors, while a transition of the node's own was
    // already accepted above.
    if (a != slot && s != nullptr &&
        (s->box_motion_listeners.count(a) || s->group_runners.count(a)))
      return true;
  }
  return false;
}

// Gives a new timing to one channel in the group that started at x, so that it runs as long as the
// box motion. Either the first match is retimed or the search stops at one that keeps its timing.
void sync_group_starts(Tree& tree, int32_t slot, double x, const SharedTiming& timing, bool first,
                       bool pinned) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->timed_starts.empty() || s->group_members.empty()) return;
  auto within = [&](int32_t g) {
    for (int32_t a = g; a >= 0; a = tree.node(a).parent)
      if (a == slot) return true;
    return false;
  };
  std::vector<int32_t> members;
  // The map goes from a member to its group's root, so this collects the members of the groups
  // rooted in the slot's subtree.
  for (auto& [m, root] : s->group_members)
    if (live_slot(tree, m) && within(root)) members.push_back(m);
  if (members.empty()) return;
  auto is_member = [&](int32_t g) {
    for (int32_t a = g; a >= 0; a = tree.node(a).parent)
      if (std::find(members.begin(), members.end(), a) != members.end()) return true;
    return false;
  };
  for (auto& [g, t] : s->timed_starts) {
    if (t != x || !live_slot(tree, g) || !tree.node(g).transition_state) continue;
    BoxChannel& ch = tree.node(g).layout.style.channel;
    if (ch.start_time != t || !is_member(g)) continue;
    auto cur = s->box_timings.find(g);
    auto sync = s->synced_starts.find(g);
    if (cur != s->box_timings.end() && cur->second && sync != s->synced_starts.end() && !pinned) {
      // An earlier timing from the same start stays if it was pinned, or if it is longer and this
      // call isn't the first: 400 stays against 300, while 200 gives way to it. A pinned call
      // replaces either.
      bool keep = sync->second.first == x &&
                  (sync->second.second || (!first && cur->second->duration > timing.duration));
      if (keep) break;
    }
    s->synced_starts[g] = {x, pinned};
    ch.timing = BoxTiming{timing.duration, timing.curve};
    s->box_timings[g] = timing;
    // A channel with a group leaves its end to the group's plan; a lone one has it computed here.
    if (ch.group) {
      ch.group->timing = BoxTiming{timing.duration, timing.curve};
      if (ch.group->planned) ch.group->plan();
    } else {
      ch.end_time = ch.start_time + timing.duration;
    }
    // An endless motion has no moment at which it could be settled, so no timer is set for it.
    if (std::isfinite(ch.end_time)) {
      Tree* tp = &tree;
      View gv = View::ref_at(tree, g);
      double end = ch.end_time;
      (void)gv.at(end, [tp, gv] { tp->settle_transition(gv); });
      tree.schedule_at(end);
    }
    tree.schedule_frame();
    break;
  }
}

// -- Box watches --

void watch_box(Tree& tree, BoxWatch watch) {
  watch.stagger = clamp_fraction(watch.stagger);
  watch.hold = clamp_fraction(watch.hold);
  shared_state(tree).box_watch.push_back(std::move(watch));
  // Without this flag settle_shared would return at once and the watch would lie unread until
  // something else was captured.
  tree.settle_pending |= settle_captured;
}

// Call it before the change: the box is read right here, and the later answer ignores the new box.
void watch_box(View v, SharedWay way, double stagger, double hold) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  Tree& t = *v.tree;
  SharedNodeFields& f = shared_fields_for(t, v.slot);
  // A move way that was set earlier is kept and the one passed in is dropped.
  if (!f.move_way) f.move_way = std::move(way);
  BoxWatch w;
  w.node = v.id();
  Rect before = placed_box(t, v.slot);
  w.from_box = [before](const Rect&) -> std::optional<Rect> { return before; };
  w.stagger = stagger;
  w.hold = hold;
  w.moves = true;
  watch_box(t, std::move(w));
}

// Gives one entry per record at the same index, empty where there is nothing to move. The
// functions below match records and pairs by that index.
std::vector<BoxPair> box_pairs(Tree& tree, const std::vector<BoxWatch>& records) {
  std::vector<BoxPair> out;
  out.reserve(records.size());
  for (const BoxWatch& r : records) {
    if (!tree.is_live(r.node) || !tree.is_root_path(r.node.slot) || !r.from_box) {
      out.emplace_back();
      continue;
    }
    Rect cur = view_of(tree, r.node).window_box();
    std::optional<Rect> f = r.from_box(cur);
    if (f)
      out.emplace_back(std::make_pair(*f, cur));
    else
      out.emplace_back();
  }
  return out;
}

void plan_box_motions(Tree& tree, const std::vector<BoxWatch>& records,
                      const std::vector<BoxPair>& pairs, std::vector<PlannedMotion>& motions) {
  for (size_t i = 0; i < records.size() && i < pairs.size(); ++i) {
    const BoxWatch& r = records[i];
    if (!r.moves || !pairs[i] || !tree.is_live(r.node)) continue;
    const SharedNodeFields* f = shared_fields(tree, r.node.slot);
    if (f == nullptr || !f->move_way) continue;
    const SharedWay& w = f->move_way;
    // The first record that really moves sets the timing for its way. One that is still or has no
    // duration adds nothing, so a later record with the same way can still do so.
    if (std::any_of(motions.begin(), motions.end(),
                    [&](const PlannedMotion& m) { return m.way == w; }))
      continue;
    double d = box_distance(pairs[i]->first, pairs[i]->second, r.distance);
    SharedTiming t = (*w)(d);
    if (t.duration > 0 && d > handover_still) motions.push_back({w, r.node, t});
  }
}

void start_watch_motions(Tree& tree, const std::vector<BoxWatch>& records,
                         const std::vector<BoxPair>& pairs,
                         const std::vector<PlannedMotion>& motions) {
  double now = now_of(tree);
  for (size_t i = 0; i < records.size() && i < pairs.size(); ++i) {
    const BoxWatch& r = records[i];
    if (!pairs[i] || !tree.is_live(r.node)) continue;
    const SharedNodeFields* f = shared_fields(tree, r.node.slot);
    const PlannedMotion* pm = nullptr;
    bool leader = false;
    if (f != nullptr && f->move_way) {
      for (const PlannedMotion& m : motions)
        if (m.way == f->move_way) {
          pm = &m;
          break;
        }
      leader = pm != nullptr && same(pm->node, r.node);
    }
    if (r.solo) continue;
    // A record that follows another's plan leaves the group to its leader, whose motion is pinned.
    // A record without any plan starts its own.
    if (pm != nullptr && !leader) continue;
    start_box_motion(tree, r.node.slot, pairs[i]->first, pairs[i]->second, r.stagger, now,
                     r.distance, false, leader);
  }
}

void start_pair_motion(Tree& tree, const LetGoEntry& entry, NodeId made,
                       const std::vector<PlannedMotion>& motions) {
  if (!tree.is_live(made)) return;
  const SharedNodeFields* f = shared_fields(tree, made.slot);
  if (f == nullptr || !f->shared_way) return;
  auto bw = pending_box_way(tree, made.slot);
  double stagger = bw ? bw->stagger : 0;
  BoxDistance dist = bw ? bw->distance : nullptr;
  const PlannedMotion* pm = nullptr;
  for (const PlannedMotion& m : motions)
    if (m.way == f->shared_way) {
      pm = &m;
      break;
    }
  // The same rule as for watches: when the way was planned from another node, that node times the
  // group.
  if (pm != nullptr && !same(pm->node, made)) return;
  Rect cur = view_of(tree, made).window_box();
  start_box_motion(tree, made.slot, entry.box, cur, stagger, now_of(tree), dist, false,
                   pm != nullptr);
}

void finish_box_watch(Tree& tree, const std::vector<BoxWatch>& records,
                      const std::vector<BoxPair>& pairs, const std::vector<PlannedMotion>& motions,
                      bool start_motions) {
  // Motions come first, because start_handover below checks through moves_with_group whether the
  // node's group is already moving.
  if (start_motions) start_watch_motions(tree, records, pairs, motions);
  for (size_t i = 0; i < records.size(); ++i) {
    const BoxWatch& r = records[i];
    if (i >= pairs.size() || !pairs[i] || !tree.is_live(r.node)) continue;
    auto [from, now] = *pairs[i];
    int32_t slot = r.node.slot;
    const SharedNodeFields* f = shared_fields(tree, slot);
    bool leads = false;
    std::optional<SharedTiming> timing;
    if (f != nullptr && f->move_way) {
      // Takes over the planned timing, so records with one way run equally long even if each would
      // get another duration from its own distance.
      for (const PlannedMotion& m : motions)
        if (m.way == f->move_way) {
          leads = same(m.node, r.node);
          timing = m.timing;
          break;
        }
    }
    const PaintRecord& p = tree.node(slot).paint;
    HandoverPaint paint;
    paint.radii = corner_radii(p);
    paint.ground = p.ground.value_or(0);
    paint.line = p.edge;
    // Clears just the low byte of the colours and keeps the rest, so 0x336699ff becomes
    // 0x33669900, and gives the line no width.
    if (r.from_clear) {
      paint.ground &= 0xffffff00u;
      paint.line = Edge{0, p.edge.colour & 0xffffff00u};
    }
    paint.ink = p.ink.value_or(0);
    paint.hold = r.hold;
    auto [pp, pa] = clip_container_at(tree, slot, from, r.solo);
    std::optional<NodeId> scope = scope_of(tree, slot);
    if (scope) {
      auto vb = visible_box(tree, *scope);
      double cx = from.x + from.width / 2, cy = from.y + from.height / 2;
      // The scope is kept only if the centre of the start box is visible in it, edges included. A
      // box {0, 0, 100, 50} is tested at (50, 25).
      if (!vb || cx < vb->left || cx > vb->right || cy < vb->top || cy > vb->bottom) scope.reset();
    }
    HandoverOptions o;
    o.stagger = r.stagger;
    o.from_box = r.from_box;
    o.scope = scope;
    o.distance = r.distance;
    o.leads = leads;
    o.timing = timing;
    o.paint_parent = pp;
    o.paint_after = pa;
    o.start_hook = r.start_hook;
    // Asked now with the present box; a handover that waits asks again when its final box is
    // known.
    if (r.start_hook) o.hook_value = r.start_hook(now);
    o.swaps = r.swaps;
    o.solo = r.solo;
    (void)start_handover(tree, r.node, from, paint, o);
  }
  // These runners are meant for one change. Left in the map they could be picked by
  // group_moving_now in a later one.
  if (SharedState* s = find_shared_state(tree)) s->timed_group_runners.clear();
}

}  // namespace ulra
