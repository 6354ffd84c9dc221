// Leaving in place, the pointer grab and what a removed node lets go of.
#include "view/leave_in_place.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "signals/graph.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/shared.h"
#include "view/show_fade.h"

namespace ulra {

namespace {

// Liveness is asked of the id and not of the slot alone, because a freed slot may hold another
// node by now.
struct Popping {
  const Tree* tree;
  NodeId id;
};

// Per tree: pop hooks by slot, the leave-in-place switch and the grab holder.
struct LeaveSide {
  std::unordered_map<int32_t, std::function<void(int32_t)>> pop_hooks;
  Signal<int32_t> in_place_off{0};
  std::optional<NodeId> grab;
};

struct LeaveTables {
  // Process-wide: nodes of every tree that are leaving in place.
  std::vector<Popping> popping;
  std::unordered_map<const Tree*, std::unique_ptr<LeaveSide>> sides;
  // Process-wide like the list above: pop_leave asks it for a child of whichever tree.
  bool at_once_scope{false};
};

LeaveTables& tables() {
  static LeaveTables t;
  return t;
}

// Makes the tree's record on first use, while side_if only looks, so a plain query adds no entry.
// The reference holds until forget_leave_side erases the record.
LeaveSide& side(const Tree& tree) {
  auto& s = tables().sides[&tree];
  if (!s) s = std::make_unique<LeaveSide>();
  return *s;
}

LeaveSide* side_if(const Tree& tree) {
  auto it = tables().sides.find(&tree);
  return it == tables().sides.end() ? nullptr : it->second.get();
}

}  // namespace

// -- Leaving in place --

bool inside_popping(const Tree& tree, int32_t slot) {
  // The question also tidies the list: dead entries of this tree are dropped first. Entries of
  // other trees stay, since this tree cannot tell whether their ids are live.
  std::vector<Popping>& list = tables().popping;
  if (list.empty()) return false;
  std::erase_if(list, [&](const Popping& p) { return p.tree == &tree && !tree.is_live(p.id); });
  for (int32_t s = slot; s >= 0 && s < tree.size(); s = tree.node(s).parent) {
    for (const Popping& p : list) {
      if (p.tree == &tree && p.id.slot == s && tree.is_live(p.id)) return true;
    }
  }
  return false;
}

// An empty hook takes the slot's hook away, and does not make a record for a tree that has none.
void set_pop_hook(Tree& tree, int32_t slot, std::function<void(int32_t)> hook) {
  if (hook)
    side(tree).pop_hooks[slot] = std::move(hook);
  else if (LeaveSide* s = side_if(tree))
    s->pop_hooks.erase(slot);
}

Signal<int32_t>& leave_in_place_switch(Tree& tree) { return side(tree).in_place_off; }

bool& leave_at_once_scope() { return tables().at_once_scope; }

void log_property_change(Tree& tree, int32_t slot) {
  if (slot < 0 || slot >= tree.size()) return;
  tree.property_change_log.push_back(PropertyChange{slot, tree.now()});
  cap_log(tree.property_change_log);
}

// True means the child now leaves in place; in every other case it has left at once or was already
// gone. The old box is measured first, then the node is frozen, listed as popping and started on
// its leave, and the insets are corrected once it is laid out.
bool pop_leave(View parent, View child, double duration) {
  Node* c = node_from_handle(child);
  if (c == nullptr) return false;
  Tree& t = *child.tree;
  if (!under_scope_root(t, child.slot) || leave_at_once_scope() || inside_popping(t, child.slot)) {
    log_property_change(t, child.slot);
    parent.start_leave(child, 0);
    return false;
  }
  // Untracked, so that whatever computation drops the child does not come to depend on the switch.
  bool off = untracked([&] {
    return leave_in_place_switch(t).get() != 0 || (t.transitions_off && t.transitions_off());
  });
  if (duration <= 0 || child.placed_mark() == 0 || off) {
    parent.start_leave(child, 0);
    return false;
  }
  // The search starts at the child itself and goes up; only the nearest hook runs. It is called
  // through a copy, as it may replace or erase its own entry.
  if (LeaveSide* s = side_if(t)) {
    for (int32_t at = child.slot; at >= 0; at = t.node(at).parent) {
      auto it = s->pop_hooks.find(at);
      if (it == s->pop_hooks.end()) continue;
      auto hook = it->second;
      hook(child.slot);
      break;
    }
  }
  // The hook may have removed the child.
  if (node_from_handle(child) == nullptr) return false;
  auto origin_of = [&t](View v) {
    if (node_from_handle(v) == nullptr) return Rect{};
    int32_t p = t.parent_skipping(v.slot);
    return p >= 0 ? View::ref_at(t, p).window_origin() : Rect{};
  };
  // Both boxes are read before the style changes, while the child still stands in the flow. A
  // child at x 120 in a parent at x 100 gives rel_x 20.
  Rect box = child.window_origin();
  Rect from = origin_of(child);
  double rel_x = box.x - from.x, rel_y = box.y - from.y;
  {
    LayoutStyle& st = t.node(child.slot).layout.style;
    // The size is pinned to the last box, and the zero insets are only a first position for the
    // deferred step to measure from. The parent is marked too, because its other children can now
    // move into the room.
    st.position = 1;
    set_width(st, points(box.width));
    set_height(st, points(box.height));
    set_inset_left(st, points(0));
    set_inset_top(st, points(0));
    t.mark_layout(child.slot);
    int32_t p = t.parent_skipping(child.slot);
    if (p >= 0) t.mark_layout(p);
  }
  set_presses(child, false);
  set_says(child, std::make_shared<const SaysRecord>());
  // Until start_leave sets a start time the progress is 0. start_leave then raises the leave
  // version this closure reads, which sets the fade going.
  set_alpha(child, [child] { return 1 - ease_out_quad(child.leave_progress()); });
  // From here inside_popping holds for the child and all below it: a further pop_leave in there
  // leaves at once, and begin_transition starts no new growth.
  tables().popping.push_back(Popping{&t, child.id()});
  parent.start_leave(child, duration);
  // Where the positioned box lands depends on the parent's padding and offsets: once it
  // is laid out there, the insets move it back onto its old place.
  Tree::run_deferred([child, rel_x, rel_y] {
    if (node_from_handle(child) == nullptr) return;
    Tree& tree = *child.tree;
    Rect now_box = child.window_box();
    if (node_from_handle(child) == nullptr) return;
    int32_t p = tree.parent_skipping(child.slot);
    Rect now_from = p >= 0 ? View::ref_at(tree, p).window_box() : Rect{};
    LayoutStyle& st = tree.node(child.slot).layout.style;
    // If the box landed 8 from its parent at inset 0 and stood 20 from it before, the inset
    // becomes 20 - 8 = 12.
    set_inset_left(st, points(rel_x - (now_box.x - now_from.x)));
    set_inset_top(st, points(rel_y - (now_box.y - now_from.y)));
    // The box is placed again at once against its parent: a layout pass that finds the
    // parent's own layout unchanged would keep it where the freeze put it.
    tree.mark_layout(child.slot);
    if (p >= 0) tree.relayout_child(p, child.slot);
    tree.mark_placing(child.slot);
  });
  return true;
}

// -- The pointer grab --

void set_pointer_grab(Tree& tree, std::optional<NodeId> holder) { side(tree).grab = holder; }

// A holder that has died reads as none, though its id stays stored until cancel_grab_under or a
// new grab replaces it.
std::optional<NodeId> pointer_grab(const Tree& tree) {
  LeaveSide* s = side_if(tree);
  if (s == nullptr || !s->grab || !tree.is_live(*s->grab)) return std::nullopt;
  return s->grab;
}

void cancel_grab_under(Tree& tree, int32_t slot) {
  LeaveSide* s = side_if(tree);
  if (s == nullptr || !s->grab) return;
  NodeId holder = *s->grab;
  if (!tree.is_live(holder)) {
    s->grab.reset();
    return;
  }
  if (!tree.is_inside(slot, holder.slot)) return;
  // Cleared before the handler runs, so a handler that asks for the grab finds none and a nested
  // cancel stops early.
  s->grab.reset();
  Node& n = tree.node(holder.slot);
  if (!n.cold_read().drag_handler) return;
  // A copy, since the handler may replace itself or remove its node while it runs.
  auto handler = n.cold_read().drag_handler;
  double now = tree.now();
  DragEvent cancel;
  cancel.phase = DragEvent::Cancel;
  cancel.time = cancel.own_time = now;
  untracked([&] { handler(cancel); });
}

// -- What a removed node lets go of --

void release_shared(Tree& tree, int32_t slot) {
  if (tree.shared_side) clear_shared_fields(tree, slot);
  Node& n = tree.node(slot);
  n.shared_member = false;
  n.shared_placed = false;
  n.shared_handover = nullptr;
}

void drop_node_computeds(Tree& tree, int32_t slot) {
  Node& n = tree.node(slot);
  if (n.cold_read().hit_memo.empty() && !n.hit_version) return;
  // The memos are moved out before disposal, so the node's own list is already empty when the
  // version is raised and readers look again.
  std::vector<HitMemo> memo;
  if (n.cold_record) memo.swap(n.cold_record->hit_memo);
  for (HitMemo& m : memo) {
    if (m.rects) m.rects.dispose();
  }
  tree.note_dirty_time();
  Node& k = tree.node(slot);
  if (k.hit_version) k.hit_version->set(k.hit_version->untracked() + 1);
}

// The tables are keyed by the tree's address: an entry left behind would pass its hooks and grab
// to a later tree made at the same address.
void forget_leave_side(const Tree& tree) {
  LeaveTables& t = tables();
  std::erase_if(t.popping, [&](const Popping& p) { return p.tree == &tree; });
  t.sides.erase(&tree);
}

}  // namespace ulra
