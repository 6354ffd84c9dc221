// Shared keyed nodes: the side record and its registry, the node fields and key counts,
// let-go capture, the settle pass with its anchor queries, and posted row reveals.
#include "view/shared.h"

#include <algorithm>
#include <cmath>

#include "signals/graph.h"
#include "style/color.h"
#include "view/node_state.h"

namespace ulra {

namespace {

// Weak: a Tree owns its record, so the registry never keeps a torn-down Tree's nodes alive.
std::vector<std::weak_ptr<SharedState>>& registry() {
  // Built on the first call, so it is ready even if that call comes during static initialisation.
  static std::vector<std::weak_ptr<SharedState>> r;
  return r;
}
// A one-entry cache of the record shared_state returned last. It is weak, so it never keeps a
// record alive.
std::weak_ptr<SharedState>& current_record() {
  static std::weak_ptr<SharedState> c;
  return c;
}

// The event's own time wins while an event is handled. A negative event_time means there is none,
// and the clock is used.
double now_of(const Tree& t) { return t.event_time >= 0 ? t.event_time : t.clock_value; }

// Tests the range before touching the node, so any number may be passed in. It says nothing of the
// generation: a slot taken over by a newer node passes too.
bool live_slot(const Tree& t, int32_t slot) {
  return slot >= 0 && slot < static_cast<int32_t>(t.nodes.size()) && t.node(slot).alive;
}

// Does no range check; the slot must already be a valid index.
NodeId id_of(const Tree& t, int32_t slot) { return NodeId{slot, t.node(slot).generation}; }

// Slots are reused, so the slot alone would confuse a node with a later one in the same place.
bool same(NodeId a, NodeId b) { return a.slot == b.slot && a.generation == b.generation; }

bool change_under_way(const Tree& t) { return t.run_depth > 0 || t.event_time >= 0; }

// Tolerates an id that is already gone, so callers may pass the same root twice or one that fell
// with its parent.
void remove_node(Tree& t, NodeId id) {
  if (!t.is_live(id)) return;
  View{&t, id.slot, id.generation}.remove();
}

// The node's fields even while its removal is under way (the slot is no longer alive).
const SharedNodeFields* fields_any(const Tree& t, int32_t slot) {
  // Differs from shared_fields only in not asking for a live node. The generation test still turns
  // away fields left by an earlier node in the slot.
  const SharedState* s = t.shared_side.get();
  if (s == nullptr) return nullptr;
  auto it = s->fields.find(slot);
  if (it == s->fields.end() || it->second.generation != t.node(slot).generation) return nullptr;
  return &it->second;
}

}  // namespace

// One set of counters for the whole process, added up over all Trees.
SettleCounts& settle_counts() {
  static SettleCounts c;
  return c;
}

SharedState* find_shared_state(const Tree& tree) { return tree.shared_side.get(); }

// Makes the record on first need, so merely asking through here marks the Tree as having one; code
// that must not create it goes through find_shared_state. The cached record is used only if it
// still locks and its back pointer names this very Tree.
SharedState& shared_state(Tree& tree) {
  if (auto c = current_record().lock(); c && c->tree == &tree) return *c;
  if (!tree.shared_side) {
    auto rec = std::make_shared<SharedState>();
    rec->tree = &tree;
    tree.shared_side = rec;
    auto& r = registry();
    // Expired entries are swept whenever a record is added, so the list can't grow without end as
    // Trees come and go.
    std::erase_if(r, [](const std::weak_ptr<SharedState>& w) { return w.expired(); });
    r.push_back(rec);
  }
  current_record() = tree.shared_side;
  return *tree.shared_side;
}

// Sweeps before counting, so only records that are still owned are counted.
size_t shared_registry_size() {
  auto& r = registry();
  std::erase_if(r, [](const std::weak_ptr<SharedState>& w) { return w.expired(); });
  return r.size();
}

// A pending box way counts as use even with no keyed node, since such a motion may have to be
// cancelled when its node goes.
bool shared_in_use(Tree& tree) {
  if (tree.shared_node_count > 0) return true;
  SharedState* s = find_shared_state(tree);
  return s != nullptr && !s->box_ways.empty();
}

// Null for a dead slot, a node without fields, or fields written for an earlier generation.
// Callers can therefore treat a non-null result as belonging to the node now in the slot.
const SharedNodeFields* shared_fields(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !live_slot(tree, slot)) return nullptr;
  auto it = s->fields.find(slot);
  if (it == s->fields.end() || it->second.generation != tree.node(slot).generation) return nullptr;
  return &it->second;
}

// Creates the fields if needed. Fields of an earlier generation are reset as a whole, so a new
// node in a reused slot doesn't inherit a key, way or listener. The slot must be valid.
SharedNodeFields& shared_fields_for(Tree& tree, int32_t slot) {
  SharedNodeFields& f = shared_state(tree).fields[slot];
  if (f.generation != tree.node(slot).generation) {
    f = SharedNodeFields{};
    f.generation = tree.node(slot).generation;
  }
  return f;
}

// Moves the counts from the old key to the new one and notes the node as made for the next settle
// pass. Going from "a" to "b" takes one off "a" and adds one to "b", leaving shared_node_count
// where it was. Setting the same key again returns early and notes nothing. A changed key notes
// the id a second time, which the settle pass filters out.
View set_shared_key(View v, std::string key) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  Tree& t = *v.tree;
  SharedNodeFields& f = shared_fields_for(t, v.slot);
  if (f.key) {
    if (*f.key == key) return v;
    // Copied so that the count works on a string that doesn't live in the field being replaced.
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

// A View without a Tree or with a dead node is handed back untouched, so setters can be chained
// without checks between them.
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

View set_shared_path(View v, std::shared_ptr<const SharedPath> path) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).path = std::move(path);
  return v;
}

View set_handover_scope(View v, bool on) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).handover_scope = on;
  return v;
}

View set_on_handover(View v, HandoverListener fn) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).on_handover = std::move(fn);
  return v;
}

View set_rides_handover(View v, bool on) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_fields_for(*v.tree, v.slot).rides = on;
  return v;
}

// Replaces an earlier record for the slot. The clipping queries find it by walking up from a node
// inside.
View set_scroll_record(View v, SharedScrollRecord record) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_state(*v.tree).scroll_records[v.slot] = std::move(record);
  return v;
}

View set_list_record(View v, SharedListRecord record) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_state(*v.tree).list_records[v.slot] = std::move(record);
  return v;
}

// The generation goes in with the index, so the entry can be told from one for a later node in the
// same slot.
View set_list_row(View v, int32_t index) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  shared_state(*v.tree).list_rows[v.slot] = {v.generation, index};
  return v;
}

void set_group_runner(View v, GroupRunner runner) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  shared_state(*v.tree).group_runners[v.slot] = std::move(runner);
}

// The map applies to nodes below v, not to v itself: map_shared_progress starts its search at the
// parent.
void set_progress_map(View v, std::function<double(View, double)> map) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  shared_state(*v.tree).progress_maps[v.slot] = std::move(map);
}

void set_box_motion_listener(View v, TimingRunner listener) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return;
  shared_state(*v.tree).box_motion_listeners[v.slot] = std::move(listener);
}

// One hook per Tree; a new one replaces the old. Setting it creates the side record if there is
// none.
void set_row_reveal_hook(Tree& tree, std::function<void(const std::string&, double)> hook) {
  shared_state(tree).row_reveal = std::move(hook);
}

void note_pick_node(Tree& tree, int32_t slot) {
  if (!live_slot(tree, slot)) return;
  shared_state(tree).pick_nodes[slot] = tree.node(slot).generation;
}

// The signal is made on the first read, starting at 0, and made afresh when the slot holds a newer
// node. Reading it with get lets the running computation follow later bumps.
int32_t handover_version(View v) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return 0;
  auto& versions = shared_state(*v.tree).versions;
  auto it = versions.find(v.slot);
  if (it == versions.end() || it->second.first != v.generation)
    it = versions.insert_or_assign(v.slot, std::make_pair(v.generation, Signal<int32_t>(0))).first;
  return it->second.second.get();
}

// Does nothing unless handover_version was called for this node before, as without a signal nobody
// can be waiting.
void bump_handover_version(Tree& tree, int32_t slot) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  auto it = s->versions.find(slot);
  if (it == s->versions.end() || it->second.first != tree.node(slot).generation) return;
  const Signal<int32_t>& sig = it->second.second;
  // Read untracked, so a computation that bumps the version doesn't come to depend on the value it
  // writes.
  sig.set(sig.untracked() + 1);
}

// Only the nearest ancestor with a non-empty map is asked; maps further up are not applied on top.
// Without one, progress comes back unchanged.
double map_shared_progress(Tree& tree, View v, double progress) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->progress_maps.empty() || !tree.is_live(v.id())) return progress;
  for (int32_t a = tree.node(v.slot).parent; a >= 0; a = tree.node(a).parent) {
    auto it = s->progress_maps.find(a);
    if (it != s->progress_maps.end() && it->second) return it->second(v, progress);
  }
  return progress;
}

// A keyed node is counted out under its old role and in again under the new one, because
// count_shared_key looks at the anchor flag to choose the tally. Flipping the flag alone would
// leave a plain node's count in plain_counts for good and its slot out of anchor_slots.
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

// The generation is stamped here whatever the caller put in it. pending_box_way compares it later,
// so the record is ignored once another node has the slot.
View set_box_way(View v, BoxWayRecord record) {
  if (v.tree == nullptr || !v.tree->is_live(v.id())) return v;
  record.generation = v.generation;
  record.stagger = clamp_fraction(record.stagger);
  shared_state(*v.tree).box_ways[v.slot] = std::move(record);
  return v;
}

// Keeps the tallies in step: key_counts for all holders of a key, plain_counts for those that
// aren't anchors, and anchor_slots for the anchors themselves. The amount is 1 or -1. Entries that
// reach zero are erased, so a key found in a map has at least one holder. The node's fields must
// still be there when it is counted out, as they say which tally it belongs to.
void count_shared_key(Tree& tree, int32_t slot, const std::string& key, int32_t amount) {
  SharedState& s = shared_state(tree);
  int32_t n = s.key_counts[key] + amount;
  if (n > 0)
    s.key_counts[key] = n;
  else
    s.key_counts.erase(key);
  tree.shared_node_count += amount;
  if (tree.shared_node_count < 0) tree.shared_node_count = 0;
  // Uses fields_any since clear_shared_fields may count out a node that is no longer alive.
  // shared_fields would return null then, and an anchor would be taken off the plain tally.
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
    // Anchors care whether any plain node holds the key, not how many. Going from 0 to 1 or from 1
    // to 0 tells them; going from 1 to 2 does not.
    if ((old > 0) != (now > 0)) note_anchor_holders(tree, key);
    return;
  }
  // A slot is listed once however often it is counted in. After the erase of an empty list this
  // reference is dead and must not be used.
  std::vector<int32_t>& list = s.anchor_slots[key];
  if (amount < 1) {
    std::erase(list, slot);
    if (list.empty()) s.anchor_slots.erase(key);
  } else if (std::find(list.begin(), list.end(), slot) == list.end()) {
    list.push_back(slot);
  }
  note_handover_change(tree, slot);
}

void note_anchor_holders(Tree& tree, const std::string& key) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr) return;
  auto it = s->anchor_slots.find(key);
  if (it == s->anchor_slots.end()) return;
  // A copy, so the loop doesn't rest on the map entry while note_handover_change runs.
  std::vector<int32_t> slots = it->second;
  for (int32_t a : slots)
    if (live_slot(tree, a)) note_handover_change(tree, a);
}

// Anchors are left out of the count, so for an anchor this tells whether some plain node has its
// key. A plain keyed node counts itself. The side record can't be null here, since the fields were
// found in it.
bool shared_key_busy(const Tree& tree, int32_t slot) {
  const SharedNodeFields* f = shared_fields(tree, slot);
  if (f == nullptr || !f->key) return false;
  auto it = tree.shared_side->plain_counts.find(*f->key);
  return it != tree.shared_side->plain_counts.end() && it->second > 0;
}

// The order matters: the key is counted out first, while the anchor flag can still be read, and
// only then are the fields erased. A running handover is finished before the node's pointer to it
// is cleared.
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
  s->pick_nodes.erase(slot);
  if (tree.node(slot).shared_handover) {
    if (auto h = handover_of(tree, slot)) finish_handover(tree, h);
    tree.node(slot).shared_handover = nullptr;
    ++s->handover_paint_changes;
  }
}

// Returns a copy, so the caller can go on using it after the stored record is replaced or erased.
std::optional<BoxWayRecord> pending_box_way(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || !live_slot(tree, slot)) return std::nullopt;
  auto it = s->box_ways.find(slot);
  if (it == s->box_ways.end() || it->second.generation != tree.node(slot).generation)
    return std::nullopt;
  return it->second;
}

// Gathers the topmost shared nodes, parents before children. It stops at a keyed node, so keyed
// nodes nested inside are not captured by themselves. An anchor is not gathered, but the walk goes
// on into its children. A node without a key is taken only if it has a box motion to cancel.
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

// Nodes that have not been placed yet are dropped, as they have no spot to leave from.
std::vector<int32_t> shown_shared_within(const Tree& tree, View v) {
  std::vector<int32_t> all, out;
  if (!tree.is_live(v.id())) return out;
  collect_shared(tree, v.slot, all);
  for (int32_t s : all)
    if (tree.node(s).placed_once) out.push_back(s);
  return out;
}

// Runs from the node itself up to the top. replaces_in_place relies on this order.
std::vector<NodeId> ancestor_ids(const Tree& tree, int32_t slot) {
  std::vector<NodeId> out;
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent) out.push_back(id_of(tree, s));
  return out;
}

// Records where each keyed node is seen and how it is painted, before the change takes it away.
// Returns true if at least one keyed node is captured, now or earlier.
bool capture_let_go(Tree& tree, const std::vector<int32_t>& slots, NodeId root, bool leaving) {
  SharedState& s = shared_state(tree);
  bool any = false;
  for (int32_t slot : slots) {
    // Comes before the key test, so a node without a key also has its motion cancelled, though it
    // adds no entry.
    if (auto bw = pending_box_way(tree, slot); bw && bw->cancel) bw->cancel();
    const SharedNodeFields* f = shared_fields(tree, slot);
    if (f == nullptr || !f->key) continue;
    NodeId id = id_of(tree, slot);
    bool already = std::any_of(s.let_go.begin(), s.let_go.end(),
                               [&](const LetGoEntry& e) { return same(e.node, id); });
    // The first capture stands, with its box and root. It still counts as success, so the caller
    // doesn't go on to remove a node the settle pass needs.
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
      // Box and paint must be read between this step and finish_handover, which ends the motion
      // they come from. The state is fetched again instead of carried across the step.
      if (h) step_handover(tree, *h, now_of(tree));
      hs = handover_state(tree, slot);
      e.box = handover_rect(tree, *hs);
      e.paint = shared_blend_paint(tree, slot, 1);
      if (h) finish_handover(tree, h);
    } else {
      // Where it was last laid: a capture never lays the tree out mid-change.
      PlacedBox w = tree.window_rect(slot, true);
      const Node& n = tree.node(slot);
      // Placed sizes are in the node's own units, so they are scaled to the window: 100 by 40 at
      // scale 0.5 gives 50 by 20.
      e.box = Rect{w.x, w.y, n.placed_width * w.scale, n.placed_height * w.scale};
      e.paint = shared_blend_paint(tree, slot, w.scale);
      e.overhang = paint_overhang(tree, slot);
    }
    e.scope = scope_of(tree, slot);
    e.ancestors = ancestor_ids(tree, slot);
    s.let_go.push_back(std::move(e));
    any = true;
  }
  // Without this flag the settle pass would take its short path, pruning the made list and leaving
  // the entries unpaired.
  if (any) tree.settle_pending |= settle_captured;
  return any;
}

// True means the removal has been taken over: the child stays live, and the settle pass removes it
// unless it is rehomed or held. False leaves the removal to the caller, as when no change is under
// way, the child is already leaving, or nothing shared has been shown inside it.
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

// Entries are marked as leaving, so the settle pass may pair them but never removes their root
// itself.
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
  // Swapped out first, so the record's list is already empty while nodes are being removed.
  // Entries with the same root are harmless, as remove_node ignores the second.
  held.swap(s->held);
  for (HeldLetGo& h : held)
    if (!h.entry.leaving) remove_node(tree, h.entry.root);
}

// -- The settle pass --

namespace {

bool in_ids(const std::vector<NodeId>& l, NodeId id) {
  return std::any_of(l.begin(), l.end(), [&](NodeId x) { return same(x, id); });
}

// The swap empties the record's list, so a watch is handled by one pass only. Pairs come first
// because the planning needs them.
void take_watch(SharedState& s, Tree& tree, std::vector<BoxWatch>& watch,
                std::vector<BoxPair>& pairs, std::vector<PlannedMotion>& motions) {
  watch.swap(s.box_watch);
  pairs = box_pairs(tree, watch);
  plan_box_motions(tree, watch, pairs, motions);
}

}  // namespace

// Matches what a change let go of with what it made, key by key. In order, it filters the made
// nodes, sorts the keys into cases, plans and starts the motions, rehomes let-go nodes, turns to
// anchors for unmatched keys, and finally removes the roots nobody kept. Without a capture it only
// prunes.
void settle_shared_now(Tree& tree) {
  int32_t flags = tree.settle_pending;
  // Cleared before the work, so a request raised during the pass survives for the next one.
  tree.settle_pending = 0;
  SharedState& s = shared_state(tree);
  ++settle_counts().passes;
  if ((flags & settle_captured) == 0) {
    // Nothing let go: only drop made entries that died or left the tree meanwhile.
    std::erase_if(s.made_shared, [&](NodeId id) {
      ++settle_counts().visits;
      return !tree.is_live(id) || !tree.is_root_path(id.slot);
    });
    // The next prune waits until the list has doubled, but at least until 64: 100 survivors give
    // 200, 10 give 64. This keeps a growing list from being scanned at each addition.
    s.made_prune_at = std::max<size_t>(64, s.made_shared.size() * 2);
    return;
  }
  std::vector<LetGoEntry> entries;
  entries.swap(s.let_go);
  // Held entries get another chance to find a partner. From here on entries must not grow or
  // shrink: pairs, hold and let_go_at_anchor keep pointers to its elements.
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
      // A node whose key was changed has been noted more than once; counting it twice would raise
      // a false report below.
      if (in_ids(made, id)) continue;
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
    // Runs parallel to made, so made_keys[i] belongs to made[i]. The pointers lead into the nodes'
    // fields, so no key may change before the loop over keys ends.
    std::vector<const std::string*> made_keys;
    for (NodeId m : made) made_keys.push_back(&*shared_fields(tree, m.slot)->key);
    for (const std::string* k : made_keys) add_key(*k);
    std::vector<std::pair<const LetGoEntry*, NodeId>> pairs;
    std::vector<std::pair<int32_t, NodeId>> made_at_anchor;
    std::vector<std::pair<const LetGoEntry*, int32_t>> let_go_at_anchor;
    std::vector<const LetGoEntry*> hold;
    bool made_alone = false, let_go_alone = false;
    // For one key, w holds what was let go, n what was made, and live the plain nodes that have it
    // now. Let-go nodes still in the tree are part of live.
    for (const std::string& k : keys) {
      std::vector<const LetGoEntry*> w;
      std::vector<NodeId> n;
      for (const LetGoEntry& e : entries)
        if (e.key == k) w.push_back(&e);
      for (size_t i = 0; i < made.size(); ++i)
        if (*made_keys[i] == k) n.push_back(made[i]);
      int32_t live = 0;
      if (auto it = s.plain_counts.find(k); it != s.plain_counts.end()) live = it->second;
      // More than one on either side has no clear match, so it is reported and nothing is paired.
      if (w.size() > 1 || n.size() > 1) {
        report_rule_at(tree, n.empty() ? w[0]->node : n[0],
                       "shared: " + k + " let go of or made more than once in one change");
      } else if (n.size() == 1 && live - static_cast<int32_t>(w.size()) > 1) {
        report_rule_at(tree, n[0], "shared: " + k + " made while another of it lives");
      } else if (n.size() == 1 && w.size() == 1) {
        // With no_takeover set there is no pair, and the let-go entry goes on to the ordinary
        // removal.
        if (!shared_fields(tree, n[0].slot)->no_takeover) pairs.emplace_back(w[0], n[0]);
      } else if (n.size() == 1) {
        made_alone = true;
        if (auto a = visible_anchor(tree, k)) made_at_anchor.emplace_back(*a, n[0]);
      } else if (w.size() == 1 && live == 1) {
        let_go_alone = true;
        if (auto a = visible_anchor(tree, k)) {
          let_go_at_anchor.emplace_back(w[0], *a);
        } else {
          auto bw = pending_box_way(tree, w[0]->node.slot);
          if (bw && bw->swaps) hold.push_back(w[0]);
        }
      }
    }
    made.clear();
    // Box motions planned for this change: the watched boxes' when a pair runs with them.
    std::vector<BoxWatch> watch;
    std::vector<BoxPair> watch_pairs;
    std::vector<PlannedMotion> motions;
    // With pairs, the watched boxes are planned now so that both can share motions. Without pairs
    // this waits until the removals are done.
    if (!pairs.empty()) take_watch(s, tree, watch, watch_pairs, motions);
    for (auto& [e, m] : pairs) {
      auto bw = pending_box_way(tree, m.slot);
      const SharedNodeFields* mf = shared_fields(tree, m.slot);
      if (!bw || !bw->pending || mf == nullptr || !mf->shared_way || !tree.is_live(e->node))
        continue;
      const SharedWay& way = mf->shared_way;
      // Ways are compared as shared pointers, so nodes given the same way object share one planned
      // motion rather than each adding its own.
      if (std::any_of(motions.begin(), motions.end(),
                      [&](const PlannedMotion& pm) { return pm.way == way; }))
        continue;
      double d = box_distance(e->box, View{&tree, m.slot, m.generation}.window_box(), bw->distance);
      SharedTiming timing = (*way)(d);
      // A zero duration, or a distance no greater than handover_still, adds no motion.
      if (timing.duration > 0 && d > handover_still) motions.push_back({way, m, timing});
    }
    // A swapping node that took the let-go node's very place moves nowhere.
    std::vector<std::pair<const LetGoEntry*, NodeId>> kept;
    for (auto& pr : pairs) {
      auto bw = pending_box_way(tree, pr.second.slot);
      // The skipped pair's let-go root is not rehomed, so it is removed below like any other.
      if (bw && bw->swaps && replaces_in_place(tree, *pr.first, pr.second.slot)) continue;
      kept.push_back(pr);
    }
    for (auto& [e, m] : kept) start_pair_motion(tree, *e, m, motions);
    if (!pairs.empty()) start_watch_motions(tree, watch, watch_pairs, motions);
    std::vector<NodeId> rehomed, removals;
    // A rehomed root is listed so that the removal step leaves it alone.
    for (auto& [e, m] : kept)
      if (shared_rehome(tree, *e, m, motions)) rehomed.push_back(e->root);
    // If one key was made alone and another let go alone in the same change, neither goes to an
    // anchor.
    if (!(made_alone && let_go_alone)) {
      for (auto& [a, m] : made_at_anchor) hand_over_made(tree, a, m);
      for (auto& [e, a] : let_go_at_anchor)
        if (hand_over_to_anchor(tree, *e, a)) rehomed.push_back(e->root);
    }
    // The entry is copied, since entries ends with this call while the held one outlives it.
    for (const LetGoEntry* e : hold)
      if (!in_ids(rehomed, e->root) && tree.is_live(e->root)) s.held.push_back(HeldLetGo{*e, now});
    // Each root is listed once, however many keys were captured under it. One held entry is enough
    // to keep a root that other entries share.
    for (const LetGoEntry& e : entries) {
      if (e.leaving || in_ids(rehomed, e.root) || in_ids(removals, e.root)) continue;
      if (std::any_of(hold.begin(), hold.end(),
                      [&](const LetGoEntry* h) { return same(h->root, e.root); }))
        continue;
      if (tree.is_live(e.root)) removals.push_back(e.root);
    }
    for (NodeId r : removals) remove_node(tree, r);
    if (pairs.empty()) take_watch(s, tree, watch, watch_pairs, motions);
    finish_box_watch(tree, watch, watch_pairs, motions, pairs.empty());
  });
  tree.note_frame_done(true);
  tree.schedule_frame();
}

// -- Anchors and the boxes they are seen in --

bool slot_in_scroll(const Tree& tree, int32_t slot, const SharedScrollRecord& record) {
  for (int32_t s = slot; s >= 0; s = tree.node(s).parent)
    if (s == record.bound_slot) return true;
  return false;
}

namespace {

// Read untracked, so asking for a clip doesn't subscribe the caller to the insets. A missing
// function gives 0, and a negative inset is raised to 0.
std::pair<double, double> scroll_clip_pair(const SharedScrollRecord& r) {
  double lead = 0, trail = 0;
  untracked([&] {
    if (r.leading) lead = r.leading();
    if (r.trailing) trail = r.trailing();
  });
  return {std::max(0.0, lead), std::max(0.0, trail)};
}

BoundsBox bounds_of(const Tree& tree, int32_t slot) {
  return tree.clip_bounds(NodeId{slot, tree.node(slot).generation});
}

}  // namespace

// Narrows the node's clip by each scroll record above it, top and bottom only. A record is passed
// over if its clip is off or the node sits within its bound slot. An ancestor at y 100, 400 high,
// at scale 1 with insets 50 and 20 leaves 150 to 480. The bottom can end above the top, which
// means nothing is visible.
BoundsBox scroll_clipped_box(const Tree& tree, int32_t slot) {
  BoundsBox b = bounds_of(tree, slot);
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->scroll_records.empty()) return b;
  for (int32_t a = tree.node(slot).parent; a >= 0; a = tree.node(a).parent) {
    auto it = s->scroll_records.find(a);
    if (it == s->scroll_records.end()) continue;
    const SharedScrollRecord& r = it->second;
    if (r.clip_off || slot_in_scroll(tree, slot, r)) continue;
    PlacedBox ab = tree.rect_of(a, true);
    double h = ab.scale * tree.node(a).placed_height;
    auto [lead, trail] = scroll_clip_pair(r);
    b.top = std::max(b.top, ab.y + lead * ab.scale);
    b.bottom = std::min(b.bottom, ab.y + h - trail * ab.scale);
  }
  return b;
}

// Unlike scroll_clipped_box, the nearest record with clipping on decides alone. If the node lies
// inside its bound slot or both insets are 0, there is no band, even if a record further up would
// give one.
std::optional<Band> scroll_band_above(const Tree& tree, int32_t slot) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->scroll_records.empty()) return std::nullopt;
  for (int32_t a = tree.node(slot).parent; a >= 0; a = tree.node(a).parent) {
    auto it = s->scroll_records.find(a);
    if (it == s->scroll_records.end() || it->second.clip_off) continue;
    const SharedScrollRecord& r = it->second;
    if (slot_in_scroll(tree, slot, r)) return std::nullopt;
    auto [lead, trail] = scroll_clip_pair(r);
    if (lead <= 0 && trail <= 0) return std::nullopt;
    PlacedBox ab = tree.rect_of(a, true);
    double h = ab.scale * tree.node(a).placed_height;
    return Band{ab.y + lead * ab.scale, ab.y + h - trail * ab.scale};
  }
  return std::nullopt;
}

// Returns the first anchor, in the order they were listed, that has been placed, hangs from the
// root and shows some area. Its box is cut by the scroll clips and then by its layer root's box.
std::optional<int32_t> visible_anchor(const Tree& tree, const std::string& key) {
  const SharedState* s = find_shared_state(tree);
  if (s == nullptr) return std::nullopt;
  auto it = s->anchor_slots.find(key);
  if (it == s->anchor_slots.end()) return std::nullopt;
  for (int32_t b : it->second) {
    if (!live_slot(tree, b) || tree.node(b).placed_once == 0 || !tree.is_root_path(b)) continue;
    PlacedBox r = tree.window_rect(b, true);
    double w = r.scale * tree.node(b).placed_width, h = r.scale * tree.node(b).placed_height;
    BoundsBox c = scroll_clipped_box(tree, b);
    Rect o = placed_box(tree, layer_root(tree, b));
    double right = std::min(c.right, r.x + w), left = std::max(c.left, r.x);
    // Strictly greater, so boxes that only touch don't count. With a clip starting at 100, an
    // anchor from 90 to 130 is visible and one from 60 to 100 is not.
    if (!(std::min(right, o.x + o.width) > std::max(left, o.x))) continue;
    double bottom = std::min(c.bottom, r.y + h), top = std::max(c.top, r.y);
    if (std::min(bottom, o.y + o.height) > std::max(top, o.y) && w > 0 && h > 0) return b;
  }
  return std::nullopt;
}

// Finds the first ancestor above the let-go root that isn't a live transparent node, and asks
// whether the made node has the same layer. For ancestors 7, 5, 3, 1 with root 5 and 3
// transparent, slot 1 is compared. False if the root isn't in the list or has nothing but
// transparent nodes above it.
bool replaces_in_place(const Tree& tree, const LetGoEntry& entry, int32_t made_slot) {
  const std::vector<NodeId>& a = entry.ancestors;
  size_t i = 0;
  while (i < a.size() && a[i].slot != entry.root.slot) ++i;
  if (i == a.size()) return false;
  for (++i; i < a.size(); ++i) {
    int32_t s = a[i].slot;
    if (live_slot(tree, s) && tree.node(s).transparent) continue;
    return handover_layer_for(tree, a, made_slot).first == s;
  }
  return false;
}

// -- Posted row reveals --

void post_row_reveal(View v, std::string key, double duration) {
  // Only the Tree is needed to post. Whether the node is still live is asked when the reveal runs.
  if (v.tree == nullptr) return;
  shared_state(*v.tree).posted.push_back(PostedReveal{v, std::move(key), duration});
}

// Reveals posted by a hook land in the emptied list and wait for the next run, so this loop always
// ends.
void run_posted(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->posted.empty()) return;
  std::vector<PostedReveal> run;
  run.swap(s->posted);
  std::vector<std::pair<std::string, double>> done;
  for (PostedReveal& p : run) {
    // Asked for each reveal in turn, because a hook called earlier in the loop may have removed
    // the node.
    if (!tree.is_live(p.view.id()) || !tree.is_root_path(p.view.slot)) continue;
    std::pair<std::string, double> k{p.key, p.duration};
    // Both parts must match to be skipped: the same key with another duration runs as well.
    if (std::find(done.begin(), done.end(), k) != done.end()) continue;
    done.push_back(k);
    SharedState* now = find_shared_state(tree);
    if (now != nullptr && now->row_reveal) {
      // The hook is copied before the call, so it may set a new row reveal hook without destroying
      // the function that is running.
      auto hook = now->row_reveal;
      hook(p.key, p.duration);
    }
  }
}

// In the middle of a run, event, layout or binding the reveals simply stay queued, so this has to
// be called again once the Tree is idle.
void flush_if_idle(Tree& tree) {
  SharedState* s = find_shared_state(tree);
  if (s == nullptr || s->posted.empty()) return;
  if (tree.run_depth > 0 || tree.event_time >= 0 || tree.laying_out || tree.bindings_depth > 0)
    return;
  run_posted(tree);
}

// Marks everything below the slot but not the slot itself. A dead child is skipped along with its
// subtree. The explicit stack keeps a deep tree from using up the call stack.
void note_descendants_changed(Tree& tree, int32_t slot) {
  std::vector<int32_t> stack(tree.node(slot).children.begin(), tree.node(slot).children.end());
  while (!stack.empty()) {
    int32_t c = stack.back();
    stack.pop_back();
    if (!live_slot(tree, c)) continue;
    tree.mark_repaint(c);
    for (int32_t g : tree.node(c).children) stack.push_back(g);
  }
}

}  // namespace ulra
