// Shared keyed nodes: the side record and its registry, key counts, let-go capture, the
// settle pass, pair handovers and their rectangle and paint at a moment.
#include "view/shared.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "style/color.h"

namespace ulra {

namespace {

// Weak: a Tree owns its record, so the registry never keeps a torn-down Tree's nodes alive.
std::vector<std::weak_ptr<SharedState>>& registry() {
  static std::vector<std::weak_ptr<SharedState>> r;
  return r;
}
std::weak_ptr<SharedState>& current_record() {
  static std::weak_ptr<SharedState> c;
  return c;
}

double now_of(const Tree& t) { return t.event_time >= 0 ? t.event_time : t.clock_value; }

bool live_slot(const Tree& t, int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(t.nodes.size()) && t.node(slot).alive;
}

NodeId id_of(const Tree& t, int32_t slot) { return NodeId{slot, t.node(slot).generation}; }

bool same(NodeId a, NodeId b) { return a.slot == b.slot && a.generation == b.generation; }

bool change_under_way(const Tree& t) { return t.run_depth > 0 || t.event_time >= 0; }

void remove_node(Tree& t, NodeId id) {
  if (!t.is_live(id)) return;
  View{&t, id.slot, id.generation}.remove();
}

Overhang paint_overhang(const Tree&, int32_t) { return Overhang{}; }

// The node's fields even while its removal is under way (the slot is no longer alive).
const SharedNodeFields* fields_any(const Tree& t, int32_t slot) {
  const SharedState* s = t.shared_side.get();
  if (s == nullptr) return nullptr;
  auto it = s->fields.find(slot);
  if (it == s->fields.end() || it->second.generation != t.node(slot).generation) return nullptr;
  return &it->second;
}

}  // namespace

SettleCounts& settle_counts() {
  static SettleCounts c;
  return c;
}

SharedState* find_shared_state(const Tree& tree) { return tree.shared_side.get(); }

SharedState& shared_state(Tree& tree) {
  if (auto c = current_record().lock(); c && c->tree == &tree) return *c;
  if (!tree.shared_side) {
    auto rec = std::make_shared<SharedState>();
    rec->tree = &tree;
    tree.shared_side = rec;
    auto& r = registry();
    std::erase_if(r, [](const std::weak_ptr<SharedState>& w) { return w.expired(); });
    r.push_back(rec);
  }
  current_record() = tree.shared_side;
  return *tree.shared_side;
}

size_t shared_registry_size() {
  auto& r = registry();
  std::erase_if(r, [](const std::weak_ptr<SharedState>& w) { return w.expired(); });
  return r.size();
}

bool shared_in_use(Tree& tree) {
  if (tree.shared_node_count > 0) return true;
  SharedState* s = find_shared_state(tree);
  return s != nullptr && !s->box_ways.empty();
}

const SharedNodeFields* shared_fields(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !live_slot(tree, slot)) return nullptr;
  auto it = s->fields.find(slot);
  if (it == s->fields.end() || it->second.generation != tree.node(slot).generation) return nullptr;
  return &it->second;
}

SharedNodeFields& shared_fields_for(Tree& tree, int32_t slot) {
  SharedNodeFields& f = shared_state(tree).fields[slot];
  if (f.generation != tree.node(slot).generation) {
    f = SharedNodeFields{};
    f.generation = tree.node(slot).generation;
  }
  return f;
}

View set_shared_key(View v, std::string key) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  Tree& t = *v.tree;
  SharedNodeFields& f = shared_fields_for(t, v.slot);
  if (f.key) {
    if (*f.key == key) return v;
    std::string old = *f.key;
    count_shared_key(t, v.slot, old, -1);
  }
  shared_fields_for(t, v.slot).key = key;
  count_shared_key(t, v.slot, key, 1);
  t.node(v.slot).shared_member = true;
  SharedState& s = shared_state(t);
  s.made_shared.push_back(v.id());
  // Made nodes wait for a pass with a capture; a growing list asks the next pass to drop
  // the ones that died meanwhile.
  if (s.made_shared.size() >= s.made_prune_at) t.settle_pending |= settle_prune;
  return v;
}

View set_shared_way(View v, SharedWay way) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).shared_way = std::move(way);
  return v;
}

View set_move_way(View v, SharedWay way) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).move_way = std::move(way);
  return v;
}

View set_shared_anchor(View v, bool anchor) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  SharedNodeFields& f = shared_fields_for(*v.tree, v.slot);
  if (f.anchor == anchor) return v;
  std::optional<std::string> key = f.key;
  if (key) count_shared_key(*v.tree, v.slot, *key, -1);
  shared_fields_for(*v.tree, v.slot).anchor = anchor;
  if (key) count_shared_key(*v.tree, v.slot, *key, 1);
  return v;
}

View set_shared_no_takeover(View v, bool on) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).no_takeover = on;
  return v;
}

View set_box_way(View v, BoxWayRecord record) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  record.generation = v.generation;
  record.stagger = clamp_fraction(record.stagger);
  shared_state(*v.tree).box_ways[v.slot] = std::move(record);
  return v;
}

void count_shared_key(Tree& tree, int32_t slot, const std::string& key, int32_t amount) {
  SharedState& s = shared_state(tree);
  int32_t n = s.key_counts[key] + amount;
  if (n > 0)
    s.key_counts[key] = n;
  else
    s.key_counts.erase(key);
  tree.shared_node_count += amount;
  if (tree.shared_node_count < 0) tree.shared_node_count = 0;
  const SharedNodeFields* f = fields_any(tree, slot);
  bool anchor = f != nullptr && f->anchor;
  if (!anchor) {
    int32_t old = 0;
    if (auto it = s.plain_counts.find(key); it != s.plain_counts.end()) old = it->second;
    int32_t now = old + amount;
    if (now > 0)
      s.plain_counts[key] = now;
    else
      s.plain_counts.erase(key);
    if ((old > 0) != (now > 0)) {
      if (auto it = s.anchor_slots.find(key); it != s.anchor_slots.end()) {
        for (int32_t a : it->second)
          if (live_slot(tree, a)) tree.mark_repaint(a);
      }
    }
    return;
  }
  std::vector<int32_t>& list = s.anchor_slots[key];
  if (amount < 1) {
    std::erase(list, slot);
    if (list.empty()) s.anchor_slots.erase(key);
  } else if (std::find(list.begin(), list.end(), slot) == list.end()) {
    list.push_back(slot);
  }
  tree.mark_repaint(slot);
}

void clear_shared_fields(Tree& tree, int32_t slot) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  auto it = s->fields.find(slot);
  if (it != s->fields.end() && it->second.generation == tree.node(slot).generation) {
    if (it->second.key) {
      std::string key = *it->second.key;
      count_shared_key(tree, slot, key, -1);
    }
    s->box_ways.erase(slot);
    s->fields.erase(slot);
  }
  if (tree.node(slot).handover) {
    if (auto h = handover_of(tree, slot)) finish_handover(tree, h);
    tree.node(slot).handover = nullptr;
  }
}

std::optional<BoxWayRecord> pending_box_way(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !live_slot(tree, slot)) return std::nullopt;
  auto it = s->box_ways.find(slot);
  if (it == s->box_ways.end() || it->second.generation != tree.node(slot).generation)
    return std::nullopt;
  return it->second;
}

void collect_shared(const Tree& tree, int32_t slot, std::vector<int32_t>& out) {
  const SharedNodeFields* f = shared_fields(tree, slot);
  if (f != nullptr && !f->anchor) {
    if (f->key) {
      out.push_back(slot);
      return;
    }
    if (f->shared_way) {
      auto bw = pending_box_way(tree, slot);
      if (bw && bw->cancel) {
        out.push_back(slot);
        return;
      }
    }
  }
  for (int32_t c : tree.node(slot).children) collect_shared(tree, c, out);
}

std::vector<int32_t> shown_shared_within(const Tree& tree, View v) {
  std::vector<int32_t> all, out;
  if (!tree.is_live(v.id())) return out;
  collect_shared(tree, v.slot, all);
  for (int32_t s : all)
    if (tree.node(s).placed) out.push_back(s);
  return out;
}

std::vector<NodeId> ancestor_ids(const Tree& tree, int32_t slot) {
  std::vector<NodeId> out;
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent) out.push_back(id_of(tree, s));
  return out;
}

HandoverState* handover_state(const Tree& tree, int32_t slot) {
  if (!live_slot(tree, slot)) return nullptr;
  return static_cast<HandoverState*>(tree.node(slot).handover.get());
}

bool capture_let_go(Tree& tree, const std::vector<int32_t>& slots, NodeId root, bool leaving) {
  SharedState& s = shared_state(tree);
  bool any = false;
  for (int32_t slot : slots) {
    if (auto bw = pending_box_way(tree, slot); bw && bw->cancel) bw->cancel();
    const SharedNodeFields* f = shared_fields(tree, slot);
    if (f == nullptr || !f->key) continue;
    NodeId id = id_of(tree, slot);
    bool already = std::any_of(s.let_go.begin(), s.let_go.end(),
                               [&](const LetGoEntry& e) { return same(e.node, id); });
    if (already) {
      any = true;
      continue;
    }
    LetGoEntry e;
    e.key = *f->key;
    e.node = id;
    e.root = root;
    e.leaving = leaving;
    if (HandoverState* hs = handover_state(tree, slot)) {
      // Caught mid-flight: it leaves from where it is drawn now.
      auto h = handover_of(tree, slot);
      if (h) step_handover(tree, *h, now_of(tree));
      hs = handover_state(tree, slot);
      e.box = handover_rect(tree, *hs);
      e.paint = shared_blend_paint(tree, slot, 1);
      if (h) finish_handover(tree, h);
    } else {
      // Where it was last laid: a capture never lays the tree out mid-change.
      e.box = placed_box(tree, slot);
      e.paint = shared_blend_paint(tree, slot, 1);
      e.overhang = paint_overhang(tree, slot);
    }
    for (int32_t a = slot; a >= 0; a = tree.node(a).parent) {
      const SharedNodeFields* af = shared_fields(tree, a);
      if (af != nullptr && af->handover_scope) {
        e.scope = id_of(tree, a);
        break;
      }
    }
    e.ancestors = ancestor_ids(tree, slot);
    s.let_go.push_back(std::move(e));
    any = true;
  }
  if (any) tree.settle_pending |= settle_captured;
  return any;
}

bool let_go_on_remove(Tree& tree, View parent, View child) {
  if (tree.shared_node_count <= 0 && find_shared_state(tree) == nullptr) return false;
  if (!shared_in_use(tree) || !change_under_way(tree)) return false;
  if (!tree.is_live(child.id()) || tree.node(child.slot).leave_start >= 0) return false;
  std::vector<int32_t> list = shown_shared_within(tree, child);
  if (list.empty()) return false;
  if (!capture_let_go(tree, list, child.id(), false)) return false;
  (void)parent.move(child, true);
  return true;
}

void let_go_on_leave(Tree& tree, View child) {
  if (tree.shared_node_count <= 0 && find_shared_state(tree) == nullptr) return;
  if (!shared_in_use(tree) || !change_under_way(tree)) return;
  if (!tree.is_live(child.id())) return;
  std::vector<int32_t> list = shown_shared_within(tree, child);
  if (!list.empty()) capture_let_go(tree, list, child.id(), true);
}

void drop_held_let_go(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->held.empty()) return;
  std::vector<HeldLetGo> held;
  held.swap(s->held);
  for (HeldLetGo& h : held)
    if (!h.entry.leaving) remove_node(tree, h.entry.root);
}

// -- The settle pass --

void settle_shared_now(Tree& tree) {
  int32_t flags = tree.settle_pending;
  tree.settle_pending = 0;
  SharedState& s = shared_state(tree);
  ++settle_counts().passes;
  if ((flags & settle_captured) == 0) {
    // Nothing let go: only drop made entries that died or left the tree meanwhile.
    std::erase_if(s.made_shared, [&](NodeId id) {
      ++settle_counts().visits;
      return !tree.is_live(id) || !tree.is_root_path(id.slot);
    });
    s.made_prune_at = std::max<size_t>(64, s.made_shared.size() * 2);
    return;
  }
  std::vector<LetGoEntry> entries;
  entries.swap(s.let_go);
  for (HeldLetGo& h : s.held) entries.push_back(std::move(h.entry));
  s.held.clear();
  std::vector<NodeId> taken;
  taken.swap(s.made_shared);
  s.made_prune_at = 64;
  double now = now_of(tree);
  DepthGuard depth(tree.run_depth);
  batch([&] {
    std::vector<NodeId> made;
    for (NodeId id : taken) {
      ++settle_counts().visits;
      if (!tree.is_live(id) || !tree.is_root_path(id.slot)) continue;
      if (std::any_of(made.begin(), made.end(), [&](NodeId m) { return same(m, id); })) continue;
      // A node made earlier and let go now (a leave keeps it in the tree) is no successor
      // of itself.
      if (std::any_of(entries.begin(), entries.end(), [&](const LetGoEntry& e) {
            return same(e.node, id) ||
                   (e.leaving && tree.is_live(e.root) && tree.is_inside(e.root.slot, id.slot));
          }))
        continue;
      const SharedNodeFields* f = shared_fields(tree, id.slot);
      if (f != nullptr && f->key) made.push_back(id);
    }
    settle_counts().visits += static_cast<int64_t>(entries.size());
    std::vector<std::string> keys;
    auto add_key = [&](const std::string& k) {
      if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
    };
    for (const LetGoEntry& e : entries) add_key(e.key);
    std::vector<const std::string*> made_keys;
    for (NodeId m : made) made_keys.push_back(&*shared_fields(tree, m.slot)->key);
    for (const std::string* k : made_keys) add_key(*k);
    std::vector<std::pair<const LetGoEntry*, NodeId>> pairs;
    std::vector<const LetGoEntry*> hold;
    for (const std::string& k : keys) {
      std::vector<const LetGoEntry*> w;
      std::vector<NodeId> n;
      for (const LetGoEntry& e : entries)
        if (e.key == k) w.push_back(&e);
      for (size_t i = 0; i < made.size(); ++i)
        if (*made_keys[i] == k) n.push_back(made[i]);
      int32_t live = 0;
      if (auto it = s.plain_counts.find(k); it != s.plain_counts.end()) live = it->second;
      if (w.size() > 1 || n.size() > 1) {
        report_rule("shared: " + k + " let go of or made more than once in one change");
      } else if (n.size() == 1 && live - static_cast<int32_t>(w.size()) > 1) {
        report_rule("shared: " + k + " made while another of it lives");
      } else if (n.size() == 1 && w.size() == 1) {
        if (!shared_fields(tree, n[0].slot)->no_takeover) pairs.emplace_back(w[0], n[0]);
      } else if (n.empty() && w.size() == 1 && live == 1) {
        auto bw = pending_box_way(tree, w[0]->node.slot);
        if (bw && bw->swaps) hold.push_back(w[0]);
      }
    }
    std::vector<NodeId> rehomed, removals;
    auto in = [](const std::vector<NodeId>& l, NodeId id) {
      return std::any_of(l.begin(), l.end(), [&](NodeId x) { return same(x, id); });
    };
    for (auto& [e, m] : pairs)
      if (shared_rehome(tree, *e, m)) rehomed.push_back(e->root);
    for (const LetGoEntry* e : hold)
      if (!in(rehomed, e->root) && tree.is_live(e->root)) s.held.push_back(HeldLetGo{*e, now});
    for (const LetGoEntry& e : entries) {
      if (e.leaving || in(rehomed, e.root) || in(removals, e.root)) continue;
      if (std::any_of(hold.begin(), hold.end(),
                      [&](const LetGoEntry* h) { return same(h->root, e.root); }))
        continue;
      if (tree.is_live(e.root)) removals.push_back(e.root);
    }
    for (NodeId r : removals) remove_node(tree, r);
    finish_box_watch(tree);
  });
  tree.schedule_frame();
}

// -- Pair handover --

std::shared_ptr<SharedHandover> handover_of(Tree& tree, int32_t slot) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return nullptr;
  for (auto& h : s->handovers)
    if (h->node.slot == slot && h->node.generation == tree.node(slot).generation) return h;
  return nullptr;
}

namespace {

int32_t layer_root(const Tree& t, int32_t slot) {
  int32_t layer = slot;
  for (int32_t s = slot; s > 0; s = t.node(s).parent)
    if (!t.node(s).transparent) layer = s;
  return layer;
}

Point parent_origin(const Tree& t, int32_t slot) {
  Point o;
  for (int32_t s = t.node(slot).parent; s >= 0; s = t.node(s).parent) {
    o.x += t.node(s).paint.drawn_off.x;
    o.y += t.node(s).paint.drawn_off.y;
  }
  return o;
}

void arm_end(Tree& tree, const std::shared_ptr<SharedHandover>& h) {
  if (h->end_timer) h->end_timer();
  std::weak_ptr<SharedHandover> weak = h;
  Tree* tp = &tree;
  View v{&tree, h->node.slot, h->node.generation};
  h->end_timer = v.at(h->start + h->duration, [tp, weak] {
    if (auto k = weak.lock()) finish_handover(*tp, k);
  });
}

}  // namespace

std::optional<NodeId> shared_rehome(Tree& tree, const LetGoEntry& entry, NodeId made) {
  if (!tree.is_live(entry.node) || !tree.is_live(entry.root) || !tree.is_live(made))
    return std::nullopt;
  SharedState& s = shared_state(tree);
  int32_t d = entry.node.slot, e = entry.root.slot;
  if (entry.leaving) {
    Node& rn = tree.node(e);
    rn.leave_start = -1;
    rn.return_start = -1;
    if (rn.parent >= 0) (void)View::ref_at(tree, rn.parent).move(View::ref_at(tree, e), true);
  }
  if (d != e) {
    // The let-go node keeps its children; the rest of the let-go subtree goes.
    int32_t p = tree.node(d).parent;
    if (p >= 0) std::erase(tree.node(p).children, d);
    tree.node(d).parent = -1;
    remove_node(tree, entry.root);
  }
  NodeId partner = id_of(tree, d);
  if (const SharedNodeFields* f = shared_fields(tree, d); f && f->key) {
    std::string key = *f->key;
    count_shared_key(tree, d, key, -1);
    shared_fields_for(tree, d).key.reset();
  }
  const SharedNodeFields* mf = shared_fields(tree, made.slot);
  SharedWay way = mf != nullptr ? (mf->move_way ? mf->move_way : mf->shared_way) : nullptr;
  if (!way) {
    remove_node(tree, partner);
    return std::nullopt;
  }
  auto bw = pending_box_way(tree, made.slot);
  double stagger = bw ? clamp_fraction(bw->stagger) : 0;
  bool swaps = bw && bw->swaps;
  BoxDistance dist = bw ? bw->distance : nullptr;
  Rect to = View{&tree, made.slot, made.generation}.window_box();
  Rect delta{entry.box.x - to.x, entry.box.y - to.y, entry.box.width - to.width,
             entry.box.height - to.height};
  double distance = box_distance(entry.box, to, dist);
  SharedTiming timing = (*way)(distance);
  if (timing.duration <= 0 || distance <= handover_still) {
    remove_node(tree, partner);
    return std::nullopt;
  }
  auto h = std::make_shared<SharedHandover>();
  h->node = made;
  h->partner = partner;
  h->stagger = stagger;
  h->fades_in = true;
  h->start = now_of(tree);
  h->duration = timing.duration;
  h->curve = timing.curve;
  int32_t layer = layer_root(tree, made.slot);
  h->paint_parent = layer;
  h->paint_after = -1;
  h->on_end = [] {};
  h->end_timer = [] {};
  h->distance = dist;
  s.handovers.push_back(h);
  auto ms = std::make_shared<HandoverState>();
  ms->slot = made.slot;
  ms->layer = layer;
  ms->paint_parent = layer;
  ms->swaps = swaps;
  ms->delta = delta;
  ms->stagger = stagger;
  ms->alpha = 0;
  ms->paint = entry.paint;
  ms->origin = parent_origin(tree, made.slot);
  if (entry.scope) ms->scope = entry.scope;
  auto ps = std::make_shared<HandoverState>(*ms);
  ps->outgoing = true;
  ps->alpha = 1.0;
  if (swaps) ps->overhang = entry.overhang;
  tree.node(made.slot).handover = ms;
  tree.node(d).handover = ps;
  ++tree.active_handovers;
  tree.mark_placing(made.slot);
  tree.schedule_frame();
  arm_end(tree, h);
  if (mf != nullptr && mf->on_handover) {
    std::weak_ptr<SharedHandover> weak = h;
    double now = now_of(tree);
    mf->on_handover(h->start, h->start + h->duration, [weak, now] {
      auto k = weak.lock();
      return k ? handover_curve_at(*k, now - k->start) : 1.0;
    });
  }
  return partner;
}

void finish_handover(Tree& tree, const std::shared_ptr<SharedHandover>& h) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  auto it = std::find(s->handovers.begin(), s->handovers.end(), h);
  if (it == s->handovers.end()) return;
  s->handovers.erase(it);
  std::function<void()> end = std::move(h->on_end);
  h->on_end = [] {};
  if (end) end();
  if (h->end_timer) {
    auto cancel = std::move(h->end_timer);
    h->end_timer = [] {};
    cancel();
  }
  if (tree.active_handovers > 0) --tree.active_handovers;
  if (tree.is_live(h->node)) {
    tree.node(h->node.slot).handover = nullptr;
    tree.mark_repaint(h->node.slot);
    tree.mark_placing(h->node.slot);
  }
  if (h->partner && tree.is_live(*h->partner)) {
    tree.node(h->partner->slot).handover = nullptr;
    remove_node(tree, *h->partner);
  }
  tree.schedule_frame();
}

std::shared_ptr<SharedHandover> start_handover(
    Tree& tree, View v, std::function<std::optional<Rect>(const Rect&)> from_box,
    HandoverPaint paint, double stagger, bool fades_in) {
  if (!tree.is_live(v.id())) return nullptr;
  SharedState& s = shared_state(tree);
  if (auto old = handover_of(tree, v.slot)) finish_handover(tree, old);
  auto h = std::make_shared<SharedHandover>();
  h->node = v.id();
  h->stagger = clamp_fraction(stagger);
  h->fades_in = fades_in;
  h->from_box = std::move(from_box);
  h->start = now_of(tree);
  h->curve = [](double t) { return t; };
  int32_t layer = layer_root(tree, v.slot);
  h->paint_parent = layer;
  h->on_end = [] {};
  h->end_timer = [] {};
  h->waiting = true;
  s.handovers.push_back(h);
  auto st = std::make_shared<HandoverState>();
  st->slot = v.slot;
  st->layer = layer;
  st->paint_parent = layer;
  st->stagger = h->stagger;
  st->alpha = fades_in ? 0 : 1;
  st->paint = paint;
  st->origin = parent_origin(tree, v.slot);
  tree.node(v.slot).handover = st;
  ++tree.active_handovers;
  tree.after_frame.push_back([&tree] { run_shared_handovers(tree); });
  tree.schedule_frame();
  return h;
}

double handover_curve_at(const SharedHandover& h, double t) {
  if (t <= 0) return 0;
  if (t >= h.duration) return 1;
  return h.curve ? h.curve(t) : t / h.duration;
}

void step_handover(Tree& tree, SharedHandover& h, double time) {
  double elapsed = time - h.start;
  double s = clamp_fraction(h.stagger);
  double c = handover_curve_at(h, elapsed / (1 - s));
  double g = handover_curve_at(h, (elapsed - s * h.duration) / (1 - s));
  double in = std::min(1.0, std::max(0.0, 2 * c));
  double out = std::min(1.0, std::max(0.0, 2 * (1 - c)));
  if (HandoverState* m = tree.is_live(h.node) ? handover_state(tree, h.node.slot) : nullptr) {
    m->remaining = 1 - c;
    m->remaining_lag = 1 - g;
    if (m->swaps && h.partner)
      m->alpha = c >= 0.5 ? 1 : 0;
    else
      m->alpha = h.fades_in ? in : 1;
    tree.mark_repaint(h.node.slot);
    tree.mark_placing(h.node.slot);
  }
  if (h.partner && tree.is_live(*h.partner)) {
    if (HandoverState* p = handover_state(tree, h.partner->slot)) {
      p->remaining = 1 - c;
      p->remaining_lag = 1 - g;
      if (p->swaps) {
        p->alpha = c >= 0.5 ? 0 : 1;
        p->fade = std::max(0.0, 1 - c);
      } else {
        p->alpha = out;
      }
      tree.mark_repaint(h.partner->slot);
    }
  }
}

void step_shared_handovers(Tree& tree, double time) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->handovers.empty()) return;
  auto copy = s->handovers;
  for (auto& h : copy) {
    if (h->waiting) continue;
    step_handover(tree, *h, time);
  }
}

void run_shared_handovers(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->handovers.empty()) return;
  double now = now_of(tree);
  auto copy = s->handovers;
  for (auto& h : copy) {
    if (!h->waiting || !tree.is_live(h->node) || !h->from_box) continue;
    if (now - h->start >= handover_start_window) continue;
    h->waiting = false;
    View v{&tree, h->node.slot, h->node.generation};
    Rect cur = v.window_box();
    std::optional<Rect> to = h->from_box(cur);
    if (!to) {
      finish_handover(tree, h);
      continue;
    }
    double d = box_distance(*to, cur, h->distance);
    const SharedNodeFields* f = shared_fields(tree, h->node.slot);
    SharedWay way = f != nullptr ? (f->move_way ? f->move_way : f->shared_way) : nullptr;
    if (d <= handover_still || !way) {
      finish_handover(tree, h);
      continue;
    }
    SharedTiming timing = (*way)(d);
    if (timing.duration <= 0) {
      finish_handover(tree, h);
      continue;
    }
    h->duration = timing.duration;
    h->curve = timing.curve;
    arm_end(tree, h);
    if (HandoverState* st = handover_state(tree, h->node.slot)) {
      st->delta =
          Rect{to->x - cur.x, to->y - cur.y, to->width - cur.width, to->height - cur.height};
      st->from_box = to;
      st->origin = parent_origin(tree, st->slot);
    }
    step_handover(tree, *h, now);
  }
}

// -- Box watches and posted calls --

void watch_box(View v, SharedWay way, double stagger, double hold) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  Tree& t = *v.tree;
  shared_state(t).box_watch.push_back(BoxWatch{v.id(), v.window_box(), std::move(way),
                                               clamp_fraction(stagger), clamp_fraction(hold)});
  t.settle_pending |= settle_captured;
}

void finish_box_watch(Tree& tree) {
  SharedState& s = shared_state(tree);
  std::vector<BoxWatch> watch;
  watch.swap(s.box_watch);
  for (BoxWatch& w : watch) {
    if (!tree.is_live(w.node) || !w.way || handover_of(tree, w.node.slot)) continue;
    Rect before = w.before;
    HandoverPaint paint = shared_blend_paint(tree, w.node.slot, 1);
    paint.hold = w.hold;
    if (!shared_fields(tree, w.node.slot) || !shared_fields(tree, w.node.slot)->move_way)
      shared_fields_for(tree, w.node.slot).move_way = w.way;
    start_handover(
        tree, View{&tree, w.node.slot, w.node.generation},
        [before](const Rect&) -> std::optional<Rect> { return before; }, paint, w.stagger, false);
  }
}

void post_call(Tree& tree, std::function<void()> fn) {
  shared_state(tree).posted.push_back(std::move(fn));
}

void run_posted(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->posted.empty()) return;
  std::vector<std::function<void()>> run;
  run.swap(s->posted);
  for (auto& f : run)
    if (f) f();
}

void flush_if_idle(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->posted.empty()) return;
  if (tree.run_depth > 0 || tree.event_time >= 0 || tree.laying_out) return;
  run_posted(tree);
}

// -- Geometry and paint at a moment --

double clamp_fraction(double f) {
  // A fraction of 1 or more would leave no time for the rest: keep it below 1.
  if (!(f > 0)) return 0;
  return std::min(f, 0.999);
}

double box_distance(const Rect& a, const Rect& b, const BoxDistance& d) {
  if (d) return d(a, b);
  double dx = a.x - b.x, dy = a.y - b.y;
  return std::max(
      {std::sqrt(dx * dx + dy * dy), std::abs(a.width - b.width), std::abs(a.height - b.height)});
}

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

Rect handover_rect(const Tree& tree, const HandoverState& s) {
  Rect p = placed_box(tree, s.slot);
  Point r = parent_origin(tree, s.slot);
  double tx = r.x + p.x - s.origin.x, ty = r.y + p.y - s.origin.y;
  double l = s.remaining, m = s.remaining_lag;
  double u = l;
  if (!s.swaps && s.stagger > 0 && std::abs(s.delta.width) > 1 && std::abs(s.delta.height) > 1)
    u = m;
  if (s.from_box) {
    const Rect& f = *s.from_box;
    return Rect{tx + (f.x - tx) * l, ty + (f.y - ty) * m,
                std::max(0.0, p.width + (f.width - p.width) * u),
                std::max(0.0, p.height + (f.height - p.height) * m)};
  }
  return Rect{tx + s.delta.x * l, ty + s.delta.y * m, std::max(0.0, p.width + s.delta.width * u),
              std::max(0.0, p.height + s.delta.height * m)};
}

namespace {

uint32_t blend_channel(uint32_t a, uint32_t b, double t, double alpha, double aa, double ab,
                       int shift) {
  double ca = (a >> shift) & 0xff, cb = (b >> shift) & 0xff;
  double v;
  if (alpha <= 0) {
    v = ca + (cb - ca) * t;
  } else {
    // Premultiplied, so a fading end does not tint the other.
    v = (ca * aa + (cb * ab - ca * aa) * t) / alpha;
  }
  return static_cast<uint32_t>(std::clamp(std::floor(v + 0.5), 0.0, 255.0));
}

}  // namespace

uint32_t blend_colour_at(uint32_t a, uint32_t b, double t) {
  if (a == b) return a;
  if (t >= 1) return b;
  if (t <= 0) return a;
  double aa = (a & 0xff) / 255.0, ab = (b & 0xff) / 255.0;
  double alpha = aa + (ab - aa) * t;
  uint32_t A = (a & 0xff) == 0 ? (b & 0xffffff00u) : a;
  uint32_t B = (b & 0xff) == 0 ? (A & 0xffffff00u) : b;
  uint32_t r = blend_channel(A, B, t, alpha, aa, ab, 24);
  uint32_t g = blend_channel(A, B, t, alpha, aa, ab, 16);
  uint32_t bl = blend_channel(A, B, t, alpha, aa, ab, 8);
  uint32_t al = static_cast<uint32_t>(std::floor(alpha * 255 + 0.5));
  return r << 24 | g << 16 | bl << 8 | al;
}

HandoverPaint shared_blend_paint(const Tree& tree, int32_t slot, double scale) {
  const PaintRecord& p = tree.node(slot).paint;
  HandoverPaint out;
  uint32_t g = p.ground.value_or(0);
  if (p.ground_over) g = blend_colours(g, *p.ground_over);
  out.ground = g;
  out.line = Edge{p.edge.width * scale, p.edge.colour};
  out.radii.fill(p.radius * scale);
  out.ink = p.tint.value_or(0);
  return out;
}

double outgoing_fade(const HandoverState& s) {
  double progress = 1 - s.remaining;
  if (s.paint.hold <= 0) return progress;
  double hold = clamp_fraction(s.paint.hold);
  return std::clamp((progress - hold) / (1 - hold), 0.0, 1.0);
}

HandoverLook handover_paint(const Tree& tree, int32_t slot, const HandoverState& s) {
  Rect rect = handover_rect(tree, s);
  const Node& n = tree.node(slot);
  double e = !s.swaps && n.layout.width > 0 ? rect.width / n.layout.width : 1;
  double f = outgoing_fade(s);
  HandoverPaint own = shared_blend_paint(tree, s.slot, 1);
  const HandoverPaint& c = s.paint;
  HandoverLook out;
  for (int i = 0; i < 4; ++i) out.radii[i] = c.radii[i] + (own.radii[i] - c.radii[i]) * f;
  out.ground = blend_colour_at(c.ground, own.ground, f);
  out.line.width = c.line.width + (own.line.width - c.line.width) * f;
  out.line.colour = blend_colour_at(c.line.colour, own.line.colour, f);
  out.ink = blend_colour_at(c.ink, own.ink, f);
  if (s.swaps && s.outgoing) {
    uint32_t a = static_cast<uint32_t>(std::floor((out.ink & 0xff) * s.fade + 0.5));
    out.ink = (out.ink & 0xffffff00u) | a;
  }
  if (e > 0) {
    out.width = rect.width / e;
    out.height = rect.height / e;
    for (double& r : out.radii) r /= e;
    out.line.width /= e;
  } else {
    out.width = n.layout.width;
    out.height = n.layout.height;
  }
  return out;
}

}  // namespace ulra
