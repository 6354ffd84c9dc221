// Node records: making, releasing and reusing slots, handles, and the removals.
#include "view/tree.h"
#include "view/shared.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>

#include "signals/graph.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/leave_in_place.h"
#include "view/node_forms.h"
#include "view/watches.h"

namespace ulra {

namespace {

[[noreturn]] void fatal_slot(const char* what, int32_t slot) {
  std::fprintf(stderr, "view: %s: slot %d outside the node table\n", what, slot);
  std::abort();
}

struct RuleState {
  std::set<std::string> seen;
  std::function<void(const std::string&)> hook;
  bool strict{false};
};
RuleState& rules() {
  static RuleState r;
  return r;
}

// Runs and empties a list of closures; the list is emptied first, so closures that add
// to it meanwhile do not run now. Storage goes back to the node for its next life.
void run_closure_list(std::vector<std::function<void()>>& list) {
  if (list.empty()) return;
  std::vector<std::function<void()>> run;
  run.swap(list);
  for (auto& f : run) {
    if (f) f();
  }
  run.clear();
  if (list.empty()) list.swap(run);
}

void run_gone_list(std::vector<GoneEntry>& list) {
  if (list.empty()) return;
  std::vector<GoneEntry> run;
  run.swap(list);
  for (auto& e : run) {
    if (e.run) e.run();
  }
  run.clear();
  if (list.empty()) list.swap(run);
}

// A scope that never owned anything is kept for the slot's next life: stopping it would
// change nothing, and making a new one costs an allocation per rebuilt node.
bool scope_pristine(const EffectScope& scope) {
  ReactiveNode* n = scope.node();
  return n != nullptr && n->flags != 0 && n->deps == nullptr && (n->flags & OwnsChildren) == 0 &&
         n->subs == nullptr;
}

void retire_scope(Tree& tree, Node& n) {
  if (!n.owner) return;
  EffectScope scope = std::move(n.owner);
  n.owner = EffectScope{};
  if (scope_pristine(scope)) {
    tree.scope_pool.push_back(std::move(scope));
  } else {
    scope.stop();
    // Stopped, it owns nothing: kept as a pristine one is, unless something still holds it.
    if (scope.revive()) tree.scope_pool.push_back(std::move(scope));
  }
}

}  // namespace

void report_rule(const std::string& message) {
  RuleState& r = rules();
  if (r.strict) throw RuleBreach(message);
  if (!r.seen.insert(message).second) return;
  if (r.hook) r.hook(message);
}
void set_rule_hook(std::function<void(const std::string&)> hook) { rules().hook = std::move(hook); }
void set_strict_rules(bool on) { rules().strict = on; }
void forget_reported_rules() { rules().seen.clear(); }

// -- Handles --

Tree::Tree() {
  new_node(-1, 0, nullptr);
  structure_counter_a = structure_counter_b = 0;
}

Tree::~Tree() {
  cleared = true;
  if (pointer_run_dispose) pointer_run_dispose();
  // One build around the removals: the root's layout children are relinked once, not
  // once per removed child.
  std::vector<int32_t> kids = nodes[0].children;
  building([&] {
    for (int32_t c : kids) View::ref_at(*this, c).remove();
  });
  flush_detached();
  for (Node& n : nodes) {
    if (n.owner) n.owner.stop();
  }
  drop_queued_applies(*this);
  drop_strict_check(this);
  forget_leave_side(*this);
  forget_node_forms(*this);
}

void Tree::slot_outside(const char* what, int32_t slot) { fatal_slot(what, slot); }

View View::ref_at(Tree& tree, int32_t slot) {
  return View{&tree, slot, tree.node(slot).generation};
}

bool node_alive(const View& v) { return node_from_handle(v) != nullptr; }

std::vector<int32_t> Tree::children_of(int32_t slot) const {
  if (slot == 0) return children_flat(0);
  return node(slot).children;
}

std::vector<int32_t> Tree::children_flat(int32_t slot) const {
  std::vector<int32_t> out;
  // Explicit stack of (slot, next child index) through transparent children.
  std::vector<std::pair<int32_t, size_t>> stack{{slot, 0}};
  while (!stack.empty()) {
    auto& [s, i] = stack.back();
    const Node& n = node(s);
    if (i >= n.children.size()) {
      stack.pop_back();
      continue;
    }
    int32_t c = n.children[i++];
    if (node(c).transparent) {
      stack.push_back({c, 0});
    } else {
      out.push_back(c);
    }
  }
  return out;
}

int32_t Tree::retained_row_of(NodeId id) const {
  return is_live(id) ? node(id.slot).retained_row : -1;
}

bool Tree::has_shown_child(NodeId id) const {
  if (!is_live(id)) return false;
  for (int32_t c : node(id.slot).children) {
    const Node& n = node(c);
    if (n.alive && !n.not_shown) return true;
  }
  return false;
}

int32_t Tree::paint_flag_of(NodeId id) const { return is_live(id) ? node(id.slot).paint_flag : 0; }

bool Tree::is_inside(int32_t a, int32_t b) const {
  for (int32_t s = b; s >= 0; s = node(s).parent) {
    if (s == a) return true;
  }
  return false;
}

bool Tree::holds(NodeId a, NodeId b) const {
  return is_live(a) && is_live(b) && is_inside(a.slot, b.slot);
}

bool Tree::is_root_path(int32_t slot) const {
  if (slot < 0) return false;
  int32_t s = slot;
  while (s > 0) s = node(s).parent;
  return s == 0;
}

int32_t Tree::parent_skipping(int32_t slot) const {
  int32_t p = node(slot).parent;
  while (p >= 0 && node(p).transparent) p = node(p).parent;
  return p;
}

const EffectScope& Tree::owner_of(int32_t slot) {
  Node& n = node(slot);
  if (!n.owner && !scope_pool.empty()) {
    n.owner = std::move(scope_pool.back());
    scope_pool.pop_back();
  }
  if (!n.owner) {
    // The node's scope belongs to no enclosing scope and ends only with the node.
    ReactiveNode* prev_observer = detach_observer();
    ReactiveNode* prev_owner = set_owner(nullptr);
    n.owner = effect_scope([] {});
    swap_observer(prev_observer);
    set_owner(prev_owner);
  }
  return n.owner;
}

// -- Making and releasing --

namespace {

void reset_node(Tree& tree, Node& n) {
  tree.painted_fingerprint -= n.fingerprint_word;
  if (n.parked_mark) --tree.parked_count;
  if (n.scope_mark) --tree.scope_count;
  if (n.counted_mark_b) --tree.counted_b_count;
  if (n.paint_filter) --tree.paint_filter_count;
  retire_scope(tree, n);
  release_references(n);
}

}  // namespace

namespace {

// The style's numbers in two block copies around its channel, the one member that owns
// anything: copied member by member, a style costs a load and a store per field.
void reset_style(LayoutStyle& to, const LayoutStyle& from) {
  // A new member that owns storage needs a copy of its own here.
  static_assert(sizeof(LayoutStyle) == 784 && std::is_trivially_copyable_v<StyleLength>);
  auto* t = reinterpret_cast<unsigned char*>(&to);
  const auto* f = reinterpret_cast<const unsigned char*>(&from);
  const size_t head =
      static_cast<size_t>(reinterpret_cast<const unsigned char*>(&from.channel) - f);
  const size_t tail = head + sizeof(BoxChannel);
  std::memcpy(t, f, head);
  to.channel = from.channel;
  std::memcpy(t + tail, f + tail, sizeof(LayoutStyle) - tail);
}

// The layout node made anew where it lies, field by field from a made node: its plain
// values copied, what owns storage emptied and kept (its child lists, path list, line cache
// and the room of its measure cache), and nothing built and torn down beside it.
void reset_layout_where_it_lies(LayoutNode& l) {
  // A new field of the layout node needs its line here.
  static_assert(sizeof(LayoutNode) == 1472);
  static const LayoutNode made;
  // Its results, cache keys and stamps, up to has_box, are plain numbers in one run.
  const auto* from = reinterpret_cast<const unsigned char*>(&made);
  std::memcpy(
      static_cast<void*>(&l), from,
      static_cast<size_t>(reinterpret_cast<const unsigned char*>(&made.has_box + 1) - from));
  l.child_nodes.clear();
  if (l.measure) l.measure = nullptr;
  l.measure_form = made.measure_form;
  l.box = made.box;
  l.first_baseline = made.first_baseline, l.middle_line = made.middle_line;
  // The cache's values count only up to measure_cache_len, so they are left where they lie.
  reset_style(l.style, made.style);
  l.children.clear();
  l.line_cache.clear();
  LayoutNode::RecordSync& r = l.record_sync;
  const LayoutNode::RecordSync& m = made.record_sync;
  r.serial = m.serial, r.index = m.index, r.rewritten_same = m.rewritten_same;
  r.text_version = m.text_version, r.result = m.result;
  r.marked = m.marked, r.marked_below = m.marked_below, r.counted = m.counted;
  r.marks_below = m.marks_below, r.path_pass = m.path_pass;
  r.path_children.clear();
}

// The look back to a made one: its texts emptied where they lie, its numbers copied.
void reset_look(Look& l) {
  // A new field of the look needs its line here.
  static_assert(sizeof(Look) == 224);
  static const Look made;
  l.id = made.id, l.width = made.width, l.height = made.height, l.ground = made.ground;
  l.ink = made.ink;
  l.words.clear();
  l.words_fitted.reset();
  l.words_size = made.words_size, l.words_weight = made.words_weight;
  l.edge = made.edge, l.ring = made.ring, l.shadow = made.shadow, l.tint = made.tint;
  l.radius = made.radius, l.alpha = made.alpha, l.turn = made.turn;
  l.self_drawn = made.self_drawn, l.transition = made.transition;
  l.clip_mode = made.clip_mode, l.draws = made.draws;
}

// Each owning field emptied where it lies, in the order they stand; a field that holds
// nothing is only tested, so a plain node's release writes almost nothing here.
void reset_owned_fields(NodeOwned& o) {
  // A new owning field needs its line here.
  static_assert(sizeof(NodeOwned) == 560);
  o.children.clear();
  if (o.owner) o.owner = EffectScope{};
  o.gone_list.clear();
  o.dispose_runs.clear();
  o.held_runs.clear();
  o.disposers.clear();
  if (o.words_signal) o.words_signal.reset();
  if (o.paint_filter) o.paint_filter.reset();
  if (o.trace) o.trace.reset();
  if (o.shared_handover) o.shared_handover.reset();
  if (o.hovered_signal) o.hovered_signal.reset();
  if (o.pressed_signal) o.pressed_signal.reset();
  o.bindings.clear();
  reset_look(o.look);
  if (o.laid_size) o.laid_size.reset();
  o.words_variants.clear();
  if (o.hit_version) o.hit_version.reset();
  if (o.hover_state) o.hover_state.reset();
  if (o.leave_version) o.leave_version.reset();
  if (o.pressed_state) o.pressed_state.reset();
  if (o.hover_within) o.hover_within.reset();
  if (o.pointer_over) o.pointer_over.reset();
  if (o.edge_zone) o.edge_zone.reset();
  if (o.comes_signal) o.comes_signal.reset();
  if (o.extra) o.extra.reset();
}

}  // namespace

// Every field back to its made value, except what a slot keeps across lives: the
// storage of its lists (emptied, so they hold nothing), next_gone_id, the grab and drag
// numbers, the placed box, the words box and the sticky shifts; in the paint record,
// paint_w. Each part is reset where it lies: the layout node and paint record are never
// moved out and back, and a cold record, once made, is cleared and kept.
void release_references(Node& n) {
  NodePlain& f = n;
  // The plain fields in one block copy from a made record; nothing is built and torn down
  // beside the node.
  static const NodePlain made;
  int32_t generation = f.generation, next_gone = f.next_gone_id, drag_threshold = f.drag_threshold,
          drag_extra = f.drag_extra, box_kind = f.words_box_kind;
  double lx = f.placed_x, ly = f.placed_y, la = f.placed_alpha, lw = f.placed_width,
         lh = f.placed_height, ls = f.laid_scale, lox = f.laid_origin_x, loy = f.laid_origin_y,
         ss = f.sticky_shift, sb = f.sticky_base;
  WordsBox wb = f.words_box;
  bool stale = f.words_stale;
  f = made;
  f.generation = generation;
  f.next_gone_id = next_gone;
  f.drag_threshold = drag_threshold;
  f.drag_extra = drag_extra;
  f.placed_x = lx, f.placed_y = ly, f.placed_alpha = la, f.placed_width = lw, f.placed_height = lh;
  f.laid_scale = ls, f.laid_origin_x = lox, f.laid_origin_y = loy;
  f.sticky_shift = ss, f.sticky_base = sb;
  f.words_box = wb;
  f.words_box_kind = box_kind;
  f.words_stale = stale;
  reset_owned_fields(n);
  // What the layout node links or calls goes now; its plain values wait for the next life.
  n.layout.children.clear();
  n.layout.child_nodes.clear();
  n.layout.record_sync.path_children.clear();
  n.layout.measure = nullptr;
  f.layout_reset_due = true;
  n.paint.reset();
  if (n.cold_record) *n.cold_record = NodeCold{};
}

namespace {

// A release writes across the whole node, and so does the build of the slot's next life.
void prefetch_node(const Node& n) {
  const auto* at = reinterpret_cast<const char*>(&n);
  for (size_t off = 0; off < sizeof(Node); off += 64) __builtin_prefetch(at + off, 1);
}

}  // namespace

View Tree::new_node(int32_t parent, int32_t inherited_mark, const std::source_location* loc) {
  ++stats.nodes_made;
  note_dirty_time();
  int32_t slot;
  if (free_slots.empty()) {
    nodes.emplace_back();
    slot = size() - 1;
  } else {
    slot = free_slots.back();
    free_slots.pop_back();
    if (slot < 0 || slot >= size()) fatal_slot("new_node: popped", slot);
    Node& n = nodes[static_cast<size_t>(slot)];
    // A rebuild takes slots one after another, each a run of cold lines: the node after next
    // is asked for now, and the next one's layout node, written whole below, through the
    // head asked for by the last call.
    const size_t spare = free_slots.size();
    if (spare >= 2) {
      if (const int32_t later = free_slots[spare - 2]; later >= 0 && later < size())
        prefetch_node(nodes[static_cast<size_t>(later)]);
    }
    if (spare >= 1) {
      if (const int32_t next = free_slots[spare - 1]; next >= 0 && next < size()) {
        const auto* l = reinterpret_cast<const char*>(&nodes[static_cast<size_t>(next)].layout);
        for (size_t at = 0; at < sizeof(LayoutNode); at += 64) __builtin_prefetch(l + at, 1);
      }
    }
    if (!n.clean) reset_node(*this, n);
    n.clean = false;
    if (n.layout_reset_due) {
      reset_layout_where_it_lies(n.layout);
      n.layout_reset_due = false;
    }
    ++n.generation;
    n.alive = true;
    ++structure_counter_a;
    ++structure_counter_b;
  }
  Node& n = nodes[static_cast<size_t>(slot)];
  n.parent = parent;
  n.inherited_mark = inherited_mark;
  if (loc != nullptr) {
    n.made_file = loc->file_name();
    n.made_line = loc->line();
    n.made_column = loc->column();
  }
  if (loc != nullptr && tracing) {
    n.trace = std::make_shared<std::source_location>(*loc);
  } else {
    n.trace = nullptr;
  }
  if (slot < static_cast<int32_t>(position.size())) {
    position[static_cast<size_t>(slot)] = -1;
    row[static_cast<size_t>(slot)] = -2;
  }
  restyle_node(slot);
  return View{this, slot, n.generation};
}

void Tree::flush_detached() {
  if (detached.empty()) return;
  std::vector<NodeId> entries;
  entries.swap(detached);
  for (const NodeId& e : entries) {
    if (e.slot < 0 || e.slot >= size()) continue;
    Node& n = nodes[static_cast<size_t>(e.slot)];
    if (n.generation != e.generation || n.alive) continue;
    reset_node(*this, n);
    ++n.generation;
    released_ids.push_back(e);
    free_slots.push_back(e.slot);
    ++stats.nodes_released;
  }
  entries.clear();
  if (detached.empty()) detached.swap(entries);
  ++structure_counter_a;
  ++structure_counter_b;
  note_dirty_time();
}

// Post-order over the subtree of top with the shared stack (or a private one when a
// closure run by an outer walk starts another).
template <class F>
static void post_order(Tree& tree, int32_t top, F&& visit) {
  std::vector<int32_t> own;
  bool shared = !tree.walk_stack_busy;
  std::vector<int32_t>& stack = shared ? tree.walk_stack : own;
  if (shared) tree.walk_stack_busy = true;
  size_t base = stack.size();
  // A slot is pushed as ~slot once its children are on the stack.
  stack.push_back(top);
  while (stack.size() > base) {
    int32_t s = stack.back();
    if (s < 0) {
      stack.pop_back();
      visit(~s);
      continue;
    }
    stack.back() = ~s;
    const Node& n = tree.node(s);
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
  if (shared) tree.walk_stack_busy = false;
}

void Tree::release_removed(int32_t slot) {
  Node& n = node(slot);
  if (!n.alive) return;
  n.alive = false;
  // Each step is asked first whether the node holds anything for it: most rebuilt nodes hold
  // no shared side, hit memo, disposer or gone closure.
  if (shared_side || n.shared_member || n.shared_placed || n.shared_handover)
    release_shared(*this, slot);
  retire_scope(*this, n);
  if (n.cold_record || n.hit_version) drop_node_computeds(*this, slot);
  if (!nodes[static_cast<size_t>(slot)].bindings.empty())
    dispose_bindings(nodes[static_cast<size_t>(slot)]);
  if (!nodes[static_cast<size_t>(slot)].disposers.empty())
    run_closure_list(nodes[static_cast<size_t>(slot)].disposers);
  if (!nodes[static_cast<size_t>(slot)].gone_list.empty())
    run_gone_list(nodes[static_cast<size_t>(slot)].gone_list);
  Node& m = nodes[static_cast<size_t>(slot)];
  if (m.cold_record && m.cold_record->drag_end) {
    auto end = std::move(m.cold().drag_end);
    m.cold().drag_end = nullptr;
    end();
  }
  if (press_target.slot == slot) press_target = NodeId{};
  int32_t gen = m.generation;
  reset_node(*this, m);
  m.alive = false;
  m.parent = -1;
  m.generation = gen + 1;
  m.clean = true;
  // Inside a bulk removal the parents' lists still name the slot until they are compacted.
  if (bulk_removal_depth > 0) {
    bulk_freed.push_back(slot);
  } else {
    free_slots.push_back(slot);
  }
  released_ids.push_back(NodeId{slot, gen});
  cap_log(released_ids);
  ++stats.nodes_released;
  ++structure_counter_a;
  ++structure_counter_b;
}

void View::remove() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr || slot == 0) return;
  Tree& t = *tree;
  // A press inside ends with cancels; the hover moves to the nearest ancestor under the
  // pointer.
  // Only a node with a cold record can hold a drag.
  if (n->cold_record) ++n->cold_record->drag_version;
  t.drop_press_target_in(slot);
  cancel_grab_under(t, slot);
  if (t.hover_inside(slot)) {
    t.removal_stack.push_back(slot);
    t.set_hover_target(t.pointer_ancestor_of(slot));
    t.removal_stack.pop_back();
  }
  n = &t.node(slot);
  int32_t parent = n->parent;
  int32_t gen = generation;
  bool parent_removing = parent >= 0 && t.node(parent).pending_removal;
  if (parent >= 0 && n->interactive_count != 0)
    t.add_to_ancestor_counts(parent, -n->interactive_count);
  if (parent >= 0 && !parent_removing) {
    Node& pn = t.node(parent);
    if (t.bulk_removal_depth > 0) {
      // Compacted once for all the removals of the pass.
      if (!pn.bulk_listed) {
        pn.bulk_listed = true;
        t.bulk_parents.push_back(parent);
      }
    } else {
      auto& kids = pn.children;
      auto it = std::find(kids.begin(), kids.end(), slot);
      if (it != kids.end()) kids.erase(it);
      // One child out of an ordinary box: its layout node is taken out in place.
      int32_t laid = pn.transparent ? t.parent_skipping(parent) : parent;
      if (n->transparent || !t.detach_layout_child(laid, &n->layout))
        View::ref_at(t, parent).relink_children();
    }
  }
  // Collect the subtree first: closures run by the releases may change the tree. A
  // removal started by one of those closures collects into a list of its own.
  std::vector<int32_t> own;
  bool shared = !t.doomed_busy;
  std::vector<int32_t>& doomed = shared ? t.doomed_scratch : own;
  if (shared) t.doomed_busy = true;
  size_t base = doomed.size();
  post_order(t, slot, [&](int32_t s) {
    t.node(s).pending_removal = true;
    doomed.push_back(s);
  });
  for (size_t i = base; i < doomed.size(); ++i) {
    // A subtree's nodes lie far apart and each release is a handful of cold lines: they are
    // asked for a few releases ahead, the layout node's once its holder's line has come.
    if (constexpr size_t kAhead = 6; i + kAhead < doomed.size())
      prefetch_node(t.node(doomed[i + kAhead]));
    if (constexpr size_t kNear = 3; i + kNear < doomed.size()) {
      const LayoutNode& l = t.node(doomed[i + kNear]).layout;
      __builtin_prefetch(&l.measure, 1);
      __builtin_prefetch(&l.children, 1);
      __builtin_prefetch(&l.child_nodes, 1);
      __builtin_prefetch(&l.record_sync.path_children, 1);
    }
    t.release_removed(doomed[i]);
  }
  doomed.resize(base);
  if (shared) t.doomed_busy = false;
  if (!parent_removing) t.note_removed(slot, gen, parent);
}

void View::discard() const {
  if (node_from_handle(*this) == nullptr) return;
  Tree& t = *tree;
  Node& top = t.node(slot);
  if (top.parent >= 0) {
    int32_t parent = top.parent;
    auto& kids = t.node(parent).children;
    auto it = std::find(kids.begin(), kids.end(), slot);
    if (it != kids.end()) kids.erase(it);
    t.note_children_changed(parent);
  }
  std::vector<int32_t> doomed;
  post_order(t, slot, [&](int32_t s) { doomed.push_back(s); });
  for (int32_t s : doomed) {
    Node& n = t.node(s);
    if (!n.alive) continue;
    n.children.clear();
    n.alive = false;
    auto m = std::find(t.modal_roots.begin(), t.modal_roots.end(), s);
    if (m != t.modal_roots.end()) {
      t.modal_roots.erase(m);
      t.note_structure_change(-1);
    }
    retire_scope(t, n);
    dispose_bindings(t.node(s));
    if (t.node(s).cold_record) t.node(s).cold_record->hit_shape = nullptr;
    run_closure_list(t.node(s).disposers);
    run_gone_list(t.node(s).gone_list);
    Node& k = t.node(s);
    if (k.parked_mark) --t.parked_count, k.parked_mark = false;
    if (k.scope_mark) --t.scope_count, k.scope_mark = false;
    if (k.counted_mark_b) --t.counted_b_count, k.counted_mark_b = false;
    if (k.paint_filter) --t.paint_filter_count, k.paint_filter = nullptr;
    k.dragging = false;
    if (k.cold_read().drag_end) {
      auto end = std::move(k.cold().drag_end);
      k.cold().drag_end = nullptr;
      end();
    }
    Node& z = t.node(s);
    if (z.interactive) {
      z.interactive = false;
      for (int32_t a = s; a >= 0; a = t.node(a).parent) --t.node(a).interactive_count;
    }
    if (t.press_target.slot == s) t.press_target = NodeId{};
    t.node(s).parent = -1;
    t.detached.push_back(NodeId{s, t.node(s).generation});
  }
}

void View::remove_child(View child) const {
  // Resolved first: a stale child's slot may hold another node by now.
  Node* c = node_from_handle(child);
  if (c == nullptr || child.tree != tree) return;
  // A keyed node inside may be kept for a handover to its successor.
  if (tree->shared_node_count > 0 && let_go_on_remove(*tree, *this, child)) return;
  child.remove();
}

void Tree::end_bulk_removal() {
  if (--bulk_removal_depth > 0) return;
  std::vector<int32_t> parents;
  parents.swap(bulk_parents);
  for (int32_t p : parents) {
    Node& pn = node(p);
    pn.bulk_listed = false;
    auto& kids = pn.children;
    kids.erase(std::remove_if(kids.begin(), kids.end(),
                              [&](int32_t c) { return !node(c).alive || node(c).parent != p; }),
               kids.end());
    if (pn.alive) View::ref_at(*this, p).relink_children();
  }
  free_slots.insert(free_slots.end(), bulk_freed.begin(), bulk_freed.end());
  bulk_freed.clear();
  parents.clear();
  if (bulk_parents.empty()) bulk_parents.swap(parents);
}

void View::adopt(View node) const {
  Node* p = node_from_handle(*this);
  Node* n = node_from_handle(node);
  if (p == nullptr || n == nullptr || n->parent >= 0 || node.tree != tree) return;
  Tree& t = *tree;
  // Under its own descendant (or itself) the node would close a loop of parents.
  if (t.is_inside(node.slot, slot)) return;
  n->parent = slot;
  p->children.push_back(node.slot);
  if (n->interactive_count != 0) {
    for (int32_t a = slot; a >= 0; a = t.node(a).parent)
      t.node(a).interactive_count += n->interactive_count;
  }
  t.attach_child(slot, node.slot);
  t.mark_layout(node.slot);
  t.mark_placing(node.slot);
  t.note_structure_change(node.slot);
}

View View::on_gone(std::function<void()> fn) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return dead(tree);
  n->gone_list.push_back(GoneEntry{n->next_gone_id++, std::move(fn)});
  return *this;
}

std::function<void()> View::on_gone_cancelable(std::function<void()> fn) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return [] {};
  int32_t id = n->next_gone_id++;
  n->gone_list.push_back(GoneEntry{id, std::move(fn)});
  View v = *this;
  return [v, id] {
    Node* m = node_from_handle(v);
    if (m == nullptr) return;
    auto it = std::find_if(m->gone_list.begin(), m->gone_list.end(),
                           [id](const GoneEntry& e) { return e.id == id; });
    if (it != m->gone_list.end()) m->gone_list.erase(it);
  };
}

void View::owns(FnRef<void()> fn) const {
  if (node_from_handle(*this) == nullptr) return;
  ReactiveNode* scope = tree->owner_of(slot).node();
  // No observer, but not an untracked section: a builder run inside may still have its
  // observer-less reads checked.
  struct Restore {
    ReactiveNode* prev;
    ~Restore() { set_observer(prev); }
  } restore{detach_observer()};
  BuildMarks& marks = build_marks();
  if (!marks.building && !marks.strict_building) {
    with_owner(scope, fn);
    return;
  }
  SetFor<std::optional<View>> a(marks.building, std::nullopt);
  SetFor<std::optional<View>> b(marks.strict_building, std::nullopt);
  with_owner(scope, fn);
}

void View::end_drag() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return;
  n->dragging = false;
  if (n->cold_read().drag_end) {
    auto end = std::move(n->cold().drag_end);
    n->cold().drag_end = nullptr;
    end();
  }
}

void Tree::fire_pending_hook() {
  ++drop_counter;
  if (pending_hook) {
    auto hook = std::move(pending_hook);
    pending_hook = nullptr;
    hook();
  }
}

void Tree::clear_all() {
  cleared = true;
  fire_pending_hook();
  std::vector<int32_t> kids = node(0).children;
  building([&] {
    for (int32_t c : kids) View::ref_at(*this, c).remove();
  });
  // The root ends as a removed node would, then comes back as a fresh record with a new
  // generation: handles of the old root go stale, the tree stays usable.
  Node& root = node(0);
  if (root.alive) {
    int32_t gen = root.generation;
    root.alive = false;
    retire_scope(*this, root);
    dispose_bindings(nodes[0]);
    run_closure_list(nodes[0].disposers);
    run_gone_list(nodes[0].gone_list);
    Node& r = nodes[0];
    if (r.cold_read().drag_end) {
      auto end = std::move(r.cold().drag_end);
      r.cold().drag_end = nullptr;
      end();
    }
    reset_node(*this, nodes[0]);
    reset_layout_where_it_lies(nodes[0].layout);
    nodes[0].layout_reset_due = false;
    nodes[0].generation = gen + 1;
    released_ids.push_back(NodeId{0, gen});
  }
  flush_detached();
  forget_leave_side(*this);
  forget_node_forms(*this);
  nodes.resize(1);
  painted_fingerprint = nodes[0].fingerprint_word;
  Node& fresh = nodes[0];
  fresh.alive = true;
  fresh.parent = -1;
  fresh.children.clear();
  free_slots.clear();
  free_slots.shrink_to_fit();
  event_time = -1;
  frame_wanted = false;
  clock_marks.clear();
  repaint_list.clear();
  placing_list.clear();
  pending_bindings.clear();
  after_frame.clear();
  live_binding_count = 0;
  deferred.clear();
  timers.clear();
  wake_times.clear();
  order.clear();
  parent_position.clear();
  subtree_end.clear();
  position.clear();
  row.clear();
  numbered_generation.clear();
  old_position.clear();
  visit_stamp.clear();
  slot_mark.clear();
  follow_start.clear();
  follow_count.clear();
  renumber_queue.clear();
  pending_insertions.clear();
  pending_removals.clear();
  repainted.clear();
  placed.clear();
  latest_self_drawn = -1;
  modal_roots.clear();
  swap_list.clear();
  move_plans.clear();
  post_layout.clear();
  reveal_requests.clear();
  ++structure_counter_a;
  ++structure_counter_b;
  structure_changed = true;
  full_renumber = true;
  renumber_due = true;
  press_target = hover_target = focused = NodeId{};
  cleared = false;
  schedule_frame();
}

// -- Building over a kept node --

namespace {

// The node's plain fields over a made record, with what the tree keeps for its own
// bookkeeping and what layout and paint work out copied from the node: equal to the node
// exactly when nothing else in it was written. A field not copied here keeps a node that
// wrote it from being built over, so a new one is safe until it is listed.
void plain_probe(const NodePlain& n, NodePlain& p) {
  static const NodePlain made;
  std::memcpy(static_cast<void*>(&p), &made, sizeof(NodePlain));
  p.generation = n.generation, p.alive = n.alive, p.repaint_queued = n.repaint_queued;
  p.placing_queued = n.placing_queued, p.parent = n.parent;
  p.pending_layout_gen = n.pending_layout_gen, p.restyle_queued = n.restyle_queued;
  p.inherited_mark = n.inherited_mark, p.next_gone_id = n.next_gone_id;
  p.mounted = n.mounted, p.drag_threshold = n.drag_threshold, p.drag_extra = n.drag_extra;
  p.relink_queued = n.relink_queued, p.layout_walk = n.layout_walk;
  p.candidate_round = n.candidate_round, p.candidate_at = n.candidate_at;
  p.pending_removal = n.pending_removal, p.target_mark = n.target_mark;
  p.repaint_change = n.repaint_change, p.look_ground_only = n.look_ground_only;
  p.placed_once = n.placed_once, p.layout_generation = n.layout_generation;
  p.interactive_count = n.interactive_count;
  p.placed_x = n.placed_x, p.placed_y = n.placed_y, p.placed_alpha = n.placed_alpha;
  p.placed_width = n.placed_width, p.placed_height = n.placed_height;
  p.laid_scale = n.laid_scale, p.laid_origin_x = n.laid_origin_x;
  p.laid_origin_y = n.laid_origin_y;
  p.painted = n.painted, p.words_box = n.words_box, p.words_box_kind = n.words_box_kind;
  p.words_stale = n.words_stale, p.repaint_extra = n.repaint_extra;
  std::memcpy(p.place_state, n.place_state, sizeof(p.place_state));
  p.place_offset = n.place_offset;
  std::memcpy(p.place_transform, n.place_transform, sizeof(p.place_transform));
  p.place_shift = n.place_shift, p.sticky_shift = n.sticky_shift, p.sticky_base = n.sticky_base;
  p.fingerprint_word = n.fingerprint_word;
  p.changed_at = n.changed_at, p.own_changed_at = n.own_changed_at;
  p.subtree_changed_at = n.subtree_changed_at;
  p.subtree_paint_changed_at = n.subtree_paint_changed_at;
  p.subtree_count_at = n.subtree_count_at, p.boundary_changed_at = n.boundary_changed_at;
  p.visibility_mark = n.visibility_mark, p.draws = n.draws;
  std::memcpy(p.quick_offset, n.quick_offset, sizeof(p.quick_offset));
  p.hook_point = n.hook_point, p.pixel_snapped = n.pixel_snapped;
  p.settled_leaf = n.settled_leaf, p.has_look = n.has_look;
  p.text_allowance = n.text_allowance, p.moved_offset = n.moved_offset;
  p.words_layout_due = n.words_layout_due, p.text_offset = n.text_offset;
  p.bulk_listed = n.bulk_listed, p.clean = n.clean, p.layout_reset_due = n.layout_reset_due;
  p.made_file = n.made_file, p.made_line = n.made_line, p.made_column = n.made_column;
  p.marks_held = n.marks_held;
}

// The style's bytes before and after its channel, the part setters write: the channel's
// numbers are the running transition's.
struct StyleSpan {
  size_t head, tail;
};
StyleSpan style_span() {
  static const LayoutStyle s;
  const auto* f = reinterpret_cast<const unsigned char*>(&s);
  const size_t head = static_cast<size_t>(reinterpret_cast<const unsigned char*>(&s.channel) - f);
  return {head, head + sizeof(BoxChannel)};
}

bool channel_plain(const BoxChannel& c) {
  return !c.running() && !c.turn_plan && !c.group && !c.timing && c.zero_end == 0 &&
         c.along_width == 0 && c.anchor_end == 0;
}

}  // namespace

bool Tree::keepable(int32_t slot) const {
  const Node& n = node(slot);
  if (!n.alive || n.transparent || n.disposed || n.cold_record || n.owner_id) return false;
  if (!n.gone_list.empty() || !n.dispose_runs.empty() || !n.held_runs.empty()) return false;
  if (n.words_signal || n.paint_filter || n.shared_handover || n.hovered_signal ||
      n.pressed_signal || n.laid_size || !n.words_variants.empty() || n.hit_version ||
      n.hover_state || n.leave_version || n.pressed_state || n.hover_within || n.pointer_over ||
      n.edge_zone || n.comes_signal || n.extra)
    return false;
  const PaintRecord& r = n.paint;
  if (r.words_fitted || !r.words_runs.empty() || !r.text_marks.empty() || !r.rects.empty() ||
      !r.shapes.empty() || !r.lines.empty() || r.image || r.gradient || !r.drawn_as.empty() ||
      r.words_halo || r.picture || r.stretch != std::pair<double, double>{0, 0})
    return false;
  const LayoutNode& l = n.layout;
  if (!channel_plain(l.style.channel) || l.measure_is_hook != 0 || l.measure_form != 0)
    return false;
  // A measure is the words' own.
  if (l.measure && r.words.empty()) return false;
  NodePlain probe;
  plain_probe(n, probe);
  return std::memcmp(&probe, static_cast<const NodePlain*>(&n), sizeof(NodePlain)) == 0;
}

bool Tree::can_build_over(View host, View child, const std::source_location& loc) const {
  if (developer_checks || shared_node_count > 0 || by_room_slot >= 0 || host.tree != this ||
      child.tree != this || !is_live(NodeId{host.slot, host.generation}) ||
      !is_live(NodeId{child.slot, child.generation}))
    return false;
  const Node& h = node(host.slot);
  const Node& n = node(child.slot);
  return !h.children.empty() && h.children.back() == child.slot && n.parent == host.slot &&
         n.mounted && n.made_line == loc.line() && n.made_column == loc.column() &&
         n.made_file == loc.file_name() && keepable(child.slot);
}

int32_t Tree::take_kept_child(int32_t parent, bool mounted, int32_t inherited_mark,
                              const std::source_location& loc) {
  // By index: a removal's closures may build, and so push frames of their own.
  const size_t at = over_frames.size() - 1;
  while (over_frames[at].next < over_frames[at].old.size() && shared_node_count == 0) {
    const int32_t o = over_frames[at].old[over_frames[at].next];
    const Node& n = node(o);
    if (!n.alive || n.parent != parent || n.pending_removal) {
      ++over_frames[at].next;
      continue;
    }
    if (!keepable(o)) {
      // What no build may be kept over goes before what follows it is made, as it went
      // before the whole rebuild when nothing was kept.
      ++over_frames[at].next;
      over_frames[at].changed = true;
      dispose_node_tree(*this, o);
      View::ref_at(*this, o).remove();
      continue;
    }
    if (n.mounted != mounted || n.inherited_mark != inherited_mark || n.made_line != loc.line() ||
        n.made_column != loc.column() || n.made_file != loc.file_name())
      return -1;
    ++over_frames[at].next;
    return o;
  }
  return -1;
}

View Tree::build_kept(int32_t slot, FnRef<void(View)> builder, bool part) {
  ++stats.nodes_kept;
  const int32_t parent = node(slot).parent;
  // What the last life made goes as a release lets it go.
  {
    Node& n = node(slot);
    retire_scope(*this, n);
    if (!n.bindings.empty()) dispose_bindings(n);
    if (!n.disposers.empty()) run_closure_list(n.disposers);
  }
  // What the builder writes is saved for the compare and set back to made values.
  static const LayoutStyle made_style;
  static const PaintPlain made_paint;
  static const StyleSpan span = style_span();
  Node& n = node(slot);
  alignas(LayoutStyle) unsigned char style[sizeof(LayoutStyle)];
  alignas(PaintPlain) unsigned char paint[sizeof(PaintPlain)];
  const uint32_t count = n.layout.style.change_count;
  auto* st = reinterpret_cast<unsigned char*>(&n.layout.style);
  const auto* ms = reinterpret_cast<const unsigned char*>(&made_style);
  std::memcpy(style, st, span.head);
  std::memcpy(style + span.tail, st + span.tail, sizeof(LayoutStyle) - span.tail);
  std::memcpy(st, ms, span.head);
  std::memcpy(st + span.tail, ms + span.tail, sizeof(LayoutStyle) - span.tail);
  // The count goes on from the old one: a box resolved at an earlier count is resolved again.
  n.layout.style.change_count = count;
  PaintPlain& pp = n.paint;
  std::memcpy(paint, static_cast<const void*>(&pp), sizeof(PaintPlain));
  const double paint_w = pp.paint_w;
  std::memcpy(static_cast<void*>(&pp), &made_paint, sizeof(PaintPlain));
  pp.paint_w = paint_w;
  String words;
  words.swap(n.paint.words);
  const bool measured = n.layout.measure != nullptr;
  n.layout.measure = nullptr;
  const double allowance = n.text_allowance;
  // Its children are matched with the old ones as the builder makes them again.
  OverFrame frame;
  frame.parent = slot;
  if (!over_spare.empty()) {
    frame.old.swap(over_spare.back());
    over_spare.pop_back();
  }
  frame.old.swap(n.children);
  n.layout.children.clear();
  n.layout.child_nodes.clear();
  n.marks_held = true;
  ++marks_held_count;
  // Into its parent's lists where a new child would go, unless it stands there already.
  if (!over_frames.empty() && over_frames.back().parent == parent) {
    Node& p = node(parent);
    p.children.push_back(slot);
    if (!p.relink_queued) p.layout.add_child(slot), p.layout.add_child(node(slot).layout);
    restyle_node(parent);
    if (node(parent).mounted) mount_up(parent);
  }
  over_frames.push_back(std::move(frame));
  View c{this, slot, n.generation};
  struct Done {
    Tree& t;
    int32_t slot;
    OverFrame frame;
    bool held{true};
    void end() {
      if (!held) return;
      held = false;
      frame = std::move(t.over_frames.back());
      t.over_frames.pop_back();
      t.node(slot).marks_held = false;
      --t.marks_held_count;
    }
    ~Done() {
      if (!held) return;
      end();
      // A builder that threw leaves the old children it did not reach where they stood.
      Node& n = t.node(slot);
      for (size_t i = frame.next; i < frame.old.size(); ++i) {
        const Node& o = t.node(frame.old[i]);
        if (o.alive && o.parent == slot) n.children.push_back(frame.old[i]);
      }
      View::ref_at(t, slot).relink_children();
    }
  } done{*this, slot, {}};
  if (builder) {
    if (part) {
      c.build_part([&] { c.owns([&] { builder(c); }); });
    } else {
      c.owns([&] { builder(c); });
    }
  }
  if (part) {
    mount_node(slot);
  } else {
    settle_restyle(slot);
  }
  Node& e = node(slot);
  const uint32_t written = e.layout.style.change_count;
  e.layout.style.change_count = count;
  const auto* es = reinterpret_cast<const unsigned char*>(&e.layout.style);
  PaintPlain now;
  std::memcpy(static_cast<void*>(&now), static_cast<const PaintPlain*>(&e.paint),
              sizeof(PaintPlain));
  now.paint_w = reinterpret_cast<const PaintPlain*>(paint)->paint_w;
  bool same =
      e.alive && std::memcmp(style, es, span.head) == 0 &&
      std::memcmp(style + span.tail, es + span.tail, sizeof(LayoutStyle) - span.tail) == 0 &&
      std::memcmp(paint, &now, sizeof(PaintPlain)) == 0 && e.paint.words == words &&
      (e.layout.measure != nullptr) == measured &&
      (e.text_allowance == allowance || (std::isnan(allowance) && std::isnan(e.text_allowance))) &&
      keepable(slot);
  done.end();
  // An old child let go while the builder ran changed the node's child list.
  same = same && !done.frame.changed;
  // The old children no call took go as a removal takes them.
  std::vector<int32_t>& old = done.frame.old;
  for (size_t i = done.frame.next; i < old.size(); ++i) {
    const Node& o = node(old[i]);
    if (!o.alive || o.parent != slot || o.pending_removal) continue;
    dispose_node_tree(*this, old[i]);
    View::ref_at(*this, old[i]).remove();
  }
  old.clear();
  over_spare.push_back(std::move(old));
  if (!same && node(slot).alive) {
    // Changed as if its setters had written it while it stood.
    node(slot).layout.style.change_count = std::max(written, count) + 1;
    mark_layout(slot);
    mark_repaint(slot);
    mark_placing(slot);
    note_change(slot, false, true, true, true, false);
    restyle_node(slot);
    schedule_frame();
  }
  return View{this, slot, node(slot).generation};
}

}  // namespace ulra
