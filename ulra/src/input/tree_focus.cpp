/*
 * Keeps a focus record per tree, in a static map keyed by the tree's address, and moves the tree's
 * focus through it. Focus changes meet in `set_tree_focus`, which updates the focus key, resets
 * pending keys and writes the node's signals in one batch; `try_focus`, `drop_focus_under` and
 * `restore_focus` decide when it runs. Structure changes are noted first and turned into reachable
 * signals later by `refresh_reachable`. Focus notes and claims queue up in the same way until
 * `flush_focus_notes` sorts them and hands them to a hook.
 */
#include "input/tree_focus.h"

#include <algorithm>
#include <unordered_map>

#include "input/keymap.h"
#include "signals/graph.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

namespace {

// The map holds pointers, so a `TreeFocusState&` taken for one tree stays valid when an entry for
// another tree makes the map rehash.
std::unordered_map<const Tree*, std::unique_ptr<TreeFocusState>>& states() {
  static std::unordered_map<const Tree*, std::unique_ptr<TreeFocusState>> m;
  return m;
}

bool same(const std::optional<NodeId>& a, const std::optional<NodeId>& b) { return a == b; }

template <class V>
V* entry_of(std::vector<std::pair<NodeId, V>>& list, NodeId id) {
  for (auto& [k, v] : list)
    if (k == id) return &v;
  return nullptr;
}

bool has_node(const std::vector<NodeId>& list, NodeId id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

bool valid_slot(const Tree& t, int32_t slot) { return slot >= 0 && slot < t.size(); }

// The walk starts at the slot itself and ends at the first parent outside the table, so a mark on
// the node or on an ancestor counts.
bool not_parked(const Tree& t, int32_t slot) {
  for (int32_t s = slot; valid_slot(t, s); s = t.node(s).parent)
    if (t.node(s).parked_mark) return false;
  return true;
}

// Open for input: not blocked by a higher modal layer, not parked.
bool open_for_input(const Tree& t, int32_t slot) {
  return t.in_top_layer(slot, true) && not_parked(t, slot);
}

// A node that is itself a keyed row counts as inside the list.
bool inside_list(const Tree& t, int32_t slot) {
  for (int32_t s = slot; valid_slot(t, s); s = t.node(s).parent)
    if (t.node(s).keyed_row) return true;
  return false;
}

bool hidden_or_parked(const Tree& t, int32_t slot) {
  for (int32_t s = slot; valid_slot(t, s); s = t.node(s).parent) {
    const Node& n = t.node(s);
    if (n.hides || n.parked_mark) return true;
  }
  return false;
}

// Writes only to a signal somebody has asked for through `reachable`. A slot without facts, with
// facts from an earlier life or without a signal is passed over, so the walks below create no
// entries.
void write_reachable(Tree& t, int32_t slot, bool on) {
  auto& facts = tree_focus(t).facts;
  auto it = facts.find(slot);
  if (it == facts.end() || it->second.generation != t.node(slot).generation) return;
  if (it->second.reachable) it->second.reachable->set(on ? 1 : 0);
}

// Once one node is unreachable, its whole subtree is: `forced` goes down as true, and a plain
// child of a hidden node gets 0 whatever its own flags say.
void mark_reachable_under(Tree& t, int32_t slot, bool forced) {
  if (!valid_slot(t, slot) || !t.node(slot).alive) return;
  TreeFocusState& f = tree_focus(t);
  ++f.reachable_visits;
  const Node& n = t.node(slot);
  bool unreachable =
      forced || n.parked_mark || n.hides || n.not_shown || t.hidden_from_layout(slot);
  write_reachable(t, slot, !unreachable);
  for (int32_t c : t.children_of(slot)) mark_reachable_under(t, c, unreachable);
}

// The walk for trees with layers. Each node is asked for its own blocked state, as nothing is
// handed down from the parent.
void mark_unblocked_under(Tree& t, int32_t slot) {
  if (!valid_slot(t, slot) || !t.node(slot).alive) return;
  ++tree_focus(t).reachable_visits;
  write_reachable(t, slot, !t.is_blocked(slot));
  for (int32_t c : t.children_of(slot)) mark_unblocked_under(t, c);
}

}  // namespace

TreeFocusState& tree_focus(Tree& t) {
  auto& m = states();
  // When the tree has no extra record yet, `tree_extra` is called first so that `t.extra` can be
  // read after it; the record serves as the tree's identity below.
  std::shared_ptr<TreeExtra> extra = t.extra ? t.extra : (tree_extra(t), t.extra);
  auto it = m.find(&t);
  // A tree made where a destroyed one lived starts afresh.
  if (it != m.end() && it->second->owner.lock() != extra) {
    m.erase(it);
    it = m.end();
  }
  if (it == m.end()) {
    it = m.emplace(&t, std::make_unique<TreeFocusState>()).first;
    it->second->owner = extra;
    // A node that stops taking presses loses a focus inside it.
    t.presses_off_hook = [](Tree& tree, int32_t slot) { drop_focus_under(tree, slot); };
  }
  return *it->second;
}

void forget_tree_focus(Tree& t) { states().erase(&t); }

// Facts are stored by slot and slots are reused, so a generation mismatch resets the entry to
// defaults. A new entry starts at generation -1 and takes the same path. The map's nodes do not
// move, so the pointer survives later inserts.
NodeFocusFacts* node_focus_facts(Tree& t, NodeId id) {
  if (!t.is_live(id)) return nullptr;
  NodeFocusFacts& f = tree_focus(t).facts[id.slot];
  if (f.generation != id.generation) {
    f = NodeFocusFacts{};
    f.generation = id.generation;
  }
  return &f;
}

void set_activation_keys(Tree& t, NodeId id, int32_t keys) {
  // Only the Enter and Space bits are kept: a value of 6 is stored as 2.
  if (NodeFocusFacts* f = node_focus_facts(t, id)) f->activation_keys = keys & 3;
}

void set_focus_group(Tree& t, NodeId id, bool on) {
  if (NodeFocusFacts* f = node_focus_facts(t, id)) f->focus_group = on;
}

void set_modal_focus_mark(Tree& t, NodeId root, bool on) {
  auto& marks = tree_focus(t).modal_focus_marks;
  // Erasing first keeps a root in the list at most once, however often the mark is switched on.
  std::erase(marks, root);
  if (on) marks.push_back(root);
}

// -- Predicates --

bool can_take_focus(Tree& t, NodeId id) {
  if (!t.is_live(id)) return false;
  return t.node(id.slot).focusable && open_for_input(t, id.slot) && t.is_root_path(id.slot);
}

bool can_focus_now(Tree& t, NodeId id) {
  if (!t.is_live(id) || !t.is_presented(id)) return false;
  const Node& n = t.node(id.slot);
  // A node never laid out has no box to show the focus on.
  if (!(n.placed_width > 0 && n.placed_height > 0)) return false;
  return !hidden_or_parked(t, id.slot) && can_take_focus(t, id);
}

// Looser than `can_take_focus`: the node need not be focusable, and the inert test stands in for
// the top layer test.
bool takes_keys(Tree& t, NodeId id) {
  return t.is_live(id) && t.is_root_path(id.slot) && !t.inside_inert(id.slot) &&
         not_parked(t, id.slot);
}

bool marked_out(Tree& t, NodeId id) { return t.is_live(id) && t.inside_marked(id.slot); }

// -- Accessors --

bool focusable_flag(Tree& t, NodeId id) {
  // A focusable node within a keyed row reports false here, although `can_take_focus` may still
  // accept it.
  return t.is_live(id) && !inside_list(t, id.slot) && t.node(id.slot).focusable;
}

// A dead id gives 0, while a live node whose keys were never set gives the default 3.
int32_t activation_keys_of(Tree& t, NodeId id) {
  NodeFocusFacts* f = node_focus_facts(t, id);
  return f ? f->activation_keys : 0;
}

std::pair<std::optional<NodeId>, int32_t> focus_snapshot(Tree& t) {
  std::optional<NodeId> f;
  // A negative slot in `t.focused` stands for no focus.
  if (t.focused.slot >= 0) f = t.focused;
  return {f, tree_extra(t).focus_kind};
}

int32_t reachable(Tree& t, NodeId id) {
  NodeFocusFacts* f = node_focus_facts(t, id);
  if (f == nullptr) return 0;
  if (!f->reachable) {
    // The first value comes straight from the tree; later ones are written by `refresh_reachable`.
    f->reachable.emplace(t.is_blocked(id.slot) ? 0 : 1);
    auto& slots = tree_focus(t).reachable_slots;
    // A reused slot loses its old signal but may still be listed from its former life, hence the
    // search before adding it. Full refreshes visit only the slots in this list.
    if (std::find(slots.begin(), slots.end(), id.slot) == slots.end()) slots.push_back(id.slot);
  }
  return f->reachable->get();
}

// -- Setters --

void keep_focus_to_restore(Tree& t, NodeId id, int32_t kind) {
  tree_focus(t).focus_to_restore = std::make_pair(id, kind);
}
void clear_focus_to_restore(Tree& t) { tree_focus(t).focus_to_restore.reset(); }
void set_focus_request_hook(Tree& t, std::function<void(NodeId, int32_t)> hook) {
  tree_focus(t).focus_request_hook = std::move(hook);
}
void set_focus_lost_hook(Tree& t, std::function<void(NodeId)> hook) {
  tree_focus(t).focus_lost_hook = std::move(hook);
}
void set_focus_notes_hook(
    Tree& t, std::function<void(const std::vector<NodeId>&, const std::vector<FocusClaim>&)> hook) {
  tree_focus(t).focus_notes_hook = std::move(hook);
}
void set_structure_hook(Tree& t, std::function<void()> hook) {
  tree_focus(t).structure_hook = std::move(hook);
}

// -- Operations --

void set_tree_focus(Tree& t, std::optional<NodeId> target, int32_t kind) {
  // Sets the focus without asking whether the target may have it; callers that need the check go
  // through `try_focus` or test beforehand.
  TreeFocusState& f = tree_focus(t);
  // A new focus makes the remembered one obsolete. Clearing the focus leaves it in place, which
  // `mark_out_focus` and `restore_focus` build on.
  if (target) clear_focus_to_restore(t);
  std::optional<NodeId> old = focus_snapshot(t).first;
  int32_t old_kind = tree_extra(t).focus_kind;
  bool moved = !same(old, target);
  if (moved) {
    f.focus_key.reset();
    if (target && f.slot_key) {
      // The focus key is that of the nearest keyed slot, counting from the target upward; it stays
      // empty when no slot on the path carries one.
      for (int32_t s = target->slot; valid_slot(t, s); s = t.node(s).parent) {
        if (std::optional<int64_t> k = f.slot_key(s)) {
          f.focus_key = k;
          ++f.focus_key_changes;
          break;
        }
      }
    }
    reset_pending_keys(t, KeyStatus{KeyStatus::focus_moved, {}});
  }
  batch([&] {
    // The node's focus signals have one writer: the view's focus step.
    if (moved || kind != old_kind) {
      NodeId next = target ? *target : NodeId{};
      set_focus(t, next, target ? kind : 0);
      if (old && t.is_live(*old) && t.node(old->slot).has_look) t.mark_repaint(old->slot);
      // Kind 0 asks for no repaint of the target, while the old node is repainted whatever its
      // kind was.
      if (target && kind != 0 && t.is_live(*target) && t.node(target->slot).has_look)
        t.mark_repaint(target->slot);
    }
    if (!target) return;
    if (moved && t.is_live(*target)) t.queue_after_frame_event(*target, nullptr, std::nullopt);
  });
}

// An empty target passes straight through and clears the focus. A target failing `can_take_focus`
// gets a second chance only under a marked modal layer.
bool try_focus(Tree& t, std::optional<NodeId> target, int32_t kind) {
  if (target && !can_take_focus(t, *target)) {
    // An open modal layer whose root carries the mark lets nodes outside it take the focus.
    std::optional<NodeId> modal = t.top_modal();
    bool marked = modal && has_node(tree_focus(t).modal_focus_marks, *modal);
    NodeId id = *target;
    // Repeats the conditions of `can_take_focus` with the inert test in place of the top layer
    // test, so the modal layer alone no longer refuses the node.
    bool plain = t.is_live(id) && t.node(id.slot).focusable && t.is_root_path(id.slot) &&
                 !t.inside_inert(id.slot) && not_parked(t, id.slot);
    if (!marked || !plain) return false;
  }
  set_tree_focus(t, target, target ? kind : 0);
  return true;
}

void drop_focus_under(Tree& t, int32_t slot) {
  std::optional<NodeId> old = focus_snapshot(t).first;
  if (!old) return;
  // Climbing from the focused node finds `slot` whether it is the node itself or an ancestor; if
  // it is not on the path, the focus stays.
  for (int32_t s = old->slot; valid_slot(t, s); s = t.node(s).parent) {
    if (s != slot) continue;
    set_tree_focus(t, std::nullopt, 0);
    TreeFocusState& f = tree_focus(t);
    // The hook runs once the focus is already cleared, so it sees a tree without focus and learns
    // the old node from its argument.
    if (f.focus_lost_hook) f.focus_lost_hook(*old);
    return;
  }
}

void mark_out_focus(Tree& t, int32_t slot) {
  auto [old, kind] = focus_snapshot(t);
  if (!old) return;
  for (int32_t s = old->slot; valid_slot(t, s); s = t.node(s).parent) {
    if (s != slot) continue;
    drop_focus_under(t, slot);
    // Node and kind were read before the drop, which resets both in the tree.
    keep_focus_to_restore(t, *old, kind);
    return;
  }
}

void restore_focus(Tree& t) {
  TreeFocusState& f = tree_focus(t);
  if (!f.focus_to_restore || focus_snapshot(t).first) return;
  // Copied out, because clearing the stored pair below would destroy it before its use.
  auto [id, kind] = *f.focus_to_restore;
  // Returning here keeps the remembered focus, so a later call can try again once the node can
  // take it.
  if (!t.is_live(id) || marked_out(t, id) || !can_take_focus(t, id)) return;
  clear_focus_to_restore(t);
  // With a hook set, the tree only asks for the focus and does not move it itself.
  if (f.focus_request_hook) {
    f.focus_request_hook(id, kind);
  } else {
    set_tree_focus(t, id, kind);
  }
}

// Collects candidates depth first, a parent before its children, using an explicit stack from the
// root slot 0.
std::vector<TabCandidate> tab_candidates(Tree& t) {
  std::vector<TabCandidate> out;
  if (t.size() == 0) return out;
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    int32_t slot = stack.back();
    stack.pop_back();
    if (!valid_slot(t, slot) || !t.node(slot).alive) continue;
    const Node& n = t.node(slot);
    // A hidden branch, or one taken out of the layout, holds nothing the focus may reach.
    if (n.hides || n.not_shown || (!n.transparent && n.layout.style.display == 1)) continue;
    NodeId id{slot, n.generation};
    NodeFocusFacts* f = node_focus_facts(t, id);
    bool group = f && f->focus_group;
    // A focus group is listed even when it is not focusable itself. A node closed for input is
    // left out, but its children are still visited.
    if ((group || (n.focusable && n.tab_stop)) && open_for_input(t, slot))
      out.push_back({id, group, f ? f->activation_keys : 0});
    std::vector<int32_t> children = t.children_of(slot);
    // Pushed in reverse so that the first child is popped first: children A, B, C go on as C, B,
    // A.
    for (size_t i = children.size(); i-- > 0;) stack.push_back(children[i]);
  }
  return out;
}

std::function<void()> key_activation_of(Tree& t, NodeId node) {
  if (!t.is_live(node)) return nullptr;
  const Node& n = t.node(node.slot);
  return n.cold_read().activate ? n.cold_read().activate : n.cold_read().press_handler;
}

// Returns true only if a handler ran. A missing root ends it before any event is started.
bool activate_by_key(Tree& t, NodeId node, double time_ms) {
  if (t.size() == 0 || !t.node(0).alive) return false;
  bool ran = false;
  t.run_event(time_ms, [&] {
    t.drain_deferred();
    // Checked after the deferred work has run, as that work may have moved the focus or removed
    // the node.
    if (!(t.focused == node) || !can_take_focus(t, node) || !t.live_and_reachable(node)) return;
    // Held as a copy, so the function being called outlives a change to the node's own handlers.
    std::function<void()> h = key_activation_of(t, node);
    if (!h) return;
    h();
    ran = true;
  });
  return ran;
}

void note_focus_structure_change(Tree& t, int32_t slot) {
  TreeFocusState& f = tree_focus(t);
  int32_t stamp = t.layers_stamp();
  // An unknown slot, an open modal layer or a changed layer stamp can affect nodes far from
  // `slot`, so each calls for a full refresh. Otherwise the slot alone is queued, once.
  if (slot < 0 || !t.modal_roots.empty() || stamp != f.layer_stamp_seen) {
    f.reachable_full = true;
    f.layer_stamp_seen = stamp;
  } else if (std::find(f.reachable_dirty.begin(), f.reachable_dirty.end(), slot) ==
             f.reachable_dirty.end()) {
    f.reachable_dirty.push_back(slot);
  }
  if (f.structure_hook) f.structure_hook();
}

void refresh_reachable(Tree& t) {
  TreeFocusState& f = tree_focus(t);
  if (f.reachable_full) {
    f.reachable_full = false;
    f.reachable_dirty.clear();
    std::vector<int32_t> kept;
    // A full refresh also prunes the list: slots that died, were reused or lost their signal drop
    // out before anything is written.
    for (int32_t s : f.reachable_slots) {
      if (!valid_slot(t, s) || !t.node(s).alive) continue;
      auto it = f.facts.find(s);
      if (it == f.facts.end() || it->second.generation != t.node(s).generation ||
          !it->second.reachable)
        continue;
      kept.push_back(s);
    }
    f.reachable_slots = kept;
    for (int32_t s : kept) write_reachable(t, s, !t.is_blocked(s));
    return;
  }
  std::vector<int32_t> dirty;
  // Swapped out so that slots noted while the signals are being written land in a fresh list and
  // wait for the next refresh.
  dirty.swap(f.reachable_dirty);
  bool simple = t.modal_roots.empty() && t.layers_stamp() == -2;
  for (int32_t s : dirty) {
    if (!valid_slot(t, s) || !t.node(s).alive) continue;
    if (simple) {
      int32_t parent = t.node(s).parent;
      // The walk starts below the parent, so the parent's inert state must be passed in; without
      // it a changed child of an inert node would be marked reachable.
      mark_reachable_under(t, s, valid_slot(t, parent) && t.inside_inert(parent));
    } else {
      mark_unblocked_under(t, s);
    }
  }
}

void refresh_reachable_batched(Tree& t) {
  batch([&] { refresh_reachable(t); });
}

void note_focus_node(Tree& t, NodeId id) { tree_focus(t).focus_note_nodes.push_back(id); }
void claim_focus_of(Tree& t, FocusClaim claim) {
  tree_focus(t).focus_claims.push_back(std::move(claim));
}

// Empties both queues into one hook call. The hook still runs when every claim has been dropped,
// then with an empty claim list.
void flush_focus_notes(Tree& t) {
  TreeFocusState& f = tree_focus(t);
  if (f.focus_note_nodes.empty() && f.focus_claims.empty()) return;
  std::vector<NodeId> nodes;
  for (NodeId id : f.focus_note_nodes)
    if (!has_node(nodes, id)) nodes.push_back(id);
  f.focus_note_nodes.clear();
  std::vector<FocusClaim> claims;
  for (FocusClaim& c : f.focus_claims) {
    // Claims of dead nodes and of nodes in keyed rows are dropped; of several claims by one node
    // the first counts.
    if (!t.is_live(c.node) || inside_list(t, c.node.slot)) continue;
    bool seen = std::any_of(claims.begin(), claims.end(),
                            [&](const FocusClaim& k) { return k.node == c.node; });
    if (!seen) claims.push_back(std::move(c));
  }
  f.focus_claims.clear();
  std::vector<std::pair<std::vector<int32_t>, FocusClaim>> placed;
  for (FocusClaim& c : claims) {
    std::optional<std::vector<int32_t>> path =
        f.index_path ? f.index_path(c.node.slot) : t.list_index_path(c.node.slot);
    // A claim whose node has no index path has no place in the order and is left out.
    if (path) placed.emplace_back(std::move(*path), std::move(c));
  }
  // Stable insertion sort in tree order.
  for (size_t i = 1; i < placed.size(); ++i) {
    // Paths compare element by element, so {0,2} comes before {0,2,1}, and both before {1}. The
    // strict comparison leaves equal paths in claim order.
    for (size_t j = i; j > 0 && placed[j].first < placed[j - 1].first; --j)
      std::swap(placed[j], placed[j - 1]);
  }
  std::vector<FocusClaim> sorted;
  for (auto& p : placed) sorted.push_back(std::move(p.second));
  if (f.focus_notes_hook) f.focus_notes_hook(nodes, sorted);
}

}  // namespace ulra
