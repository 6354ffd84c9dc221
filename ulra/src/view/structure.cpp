// Children made by builders: plain, mounted and structure-transparent children, how their
// layout boxes are linked in tree order, the walks that look through structure nodes, and
// child order after a keyed pass.
#include <algorithm>

#include "view/builders.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {

// -- Making children --

View View::child(FnRef<void(View)> builder, const char16_t* name, bool own_scale,
                 const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  // A handle whose node has gone gives back a dead view, and the builder is not run.
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  int32_t mark = own_scale ? 1 : p->inherited_mark;
  // While the innermost over frame belongs to this parent, a kept child may stand in for a new
  // one. A negative answer means none was kept for this place, and a node is made as usual.
  if (!t.over_frames.empty() && t.over_frames.back().parent == slot) {
    if (int32_t k = t.take_kept_child(slot, false, mark, loc); k >= 0)
      return t.build_kept(k, builder, false);
  }
  View c = t.new_node(slot, mark, &loc);
  (void)name;  // names go into trace records, which this tree keeps only as places
  // The child must be last in the parent's list before attach_child runs, since that is what lets
  // its box simply be appended. The parent is fetched by slot again here; p is not used once
  // new_node has run.
  t.node(slot).children.push_back(c.slot);
  t.attach_child(slot, c.slot);
  if (builder) {
    if (!t.developer_checks)
      c.owns([&] { builder(c); });
    else if (t.node(slot).transparent)
      c.owns([&] { c.node_made_check(builder); });
    else
      c.owns([&] { c.run_builder_strict(builder); });
  }
  // Its children and setters are in: the allowance is settled while the node is at hand.
  t.settle_restyle(c.slot);
  return c;
}

View View::child_mounted(FnRef<void(View)> builder, const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  if (!t.over_frames.empty() && t.over_frames.back().parent == slot) {
    if (int32_t k = t.take_kept_child(slot, true, p->inherited_mark, loc); k >= 0)
      return t.build_kept(k, builder, true);
  }
  View c = t.new_node(slot, p->inherited_mark, &loc);
  t.node(c.slot).mounted = true;
  t.node(slot).children.push_back(c.slot);
  // A mounted child directly under the root asks for a full renumber, not just the renumbering of
  // one parent.
  if (slot == 0) t.note_child_made();
  t.attach_child(slot, c.slot);
  if (builder) {
    // A structure child is a part: a builder that raises an error leaves the rest built.
    c.build_part([&] {
      if (t.developer_checks)
        c.owns([&] { c.node_made_check(builder); });
      else
        c.owns([&] { builder(c); });
    });
  }
  // Mounting waits until the builder is done, so the node is fitted with its children in place. An
  // error that build_part lets through skips this step.
  t.mount_node(c.slot);
  return c;
}

void View::build_part(FnRef<void()> build) const {
  Tree& t = *tree;
  // With no hook set, an error from the builder goes straight to the caller and nothing is cleared
  // away.
  if (!t.build_failure_hook) {
    build();
    return;
  }
  try {
    build();
  } catch (const RuleBreach&) {
    // A broken rule is not a failed part: it passes through even when a hook is set, and what was
    // built stays as it is.
    throw;
  } catch (...) {
    std::exception_ptr failure = std::current_exception();
    Node* n = node_from_handle(*this);
    if (n == nullptr) return;
    // What the builder got to make is half a part: it goes, with what it set going.
    std::vector<int32_t> made = n->children;
    // The removals walk a copy of the child list, so a change to the node's own list while they
    // run cannot upset the loop.
    t.building([&] {
      for (int32_t k : made) View::ref_at(t, k).remove();
    });
    // The removals ran in between, so the node is fetched again by slot. Its scope is then moved
    // out and an empty one left in its place before stop() runs, so whatever runs during the stop
    // does not find the old scope on the node.
    Node& part = t.node(slot);
    if (part.owner) {
      EffectScope scope = std::move(part.owner);
      part.owner = EffectScope{};
      scope.stop();
    }
    // The hook is called through a copy, which stays alive even if the call replaces the tree's
    // hook.
    std::function<void(View, std::exception_ptr)> boundary = t.build_failure_hook;
    boundary(*this, failure);
  }
}

View View::structure_child(const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  View c = t.new_node(slot, p->inherited_mark, &loc);
  t.node(c.slot).transparent = true;
  t.restyle_node(c.slot);
  t.node(slot).children.push_back(c.slot);
  // No layout box: its children's boxes stand in the nearest laid-out ancestor.
  t.note_children_changed(slot);
  if (slot == 0) t.note_child_made();
  return c;
}

// Gives the direct children in list order, structure nodes among them and not looked through. A
// node that has gone gives an empty list.
std::vector<View> View::children() const {
  std::vector<View> out;
  Node* n = node_from_handle(*this);
  if (n == nullptr) return out;
  out.reserve(n->children.size());
  for (int32_t c : n->children) out.push_back(ref_at(*tree, c));
  return out;
}

void View::check_along_row(bool along_row, bool at_once, const char* name,
                           const std::source_location& loc) const {
  if (!along_row) return;
  Node* n = node_from_handle(*this);
  if (n == nullptr) return;
  // The place is put into a string now because the deferred check below runs after this call has
  // returned.
  const std::string at =
      std::string("View::") + name + " at " + loc.file_name() + ":" + std::to_string(loc.line());
  // Both flags together are reported and along_row is left unset on the node.
  if (at_once) {
    report_rule_at(*this, at + ": along_row=true and at_once=true said together (along a row it "
                               "makes its way; at once it makes none)");
    return;
  }
  n->along_row = true;
  // What lays the container out is known once the build that made it has ended.
  View self = *this;
  // By the time this runs the node may have gone, so the handle is checked again. The container is
  // found by looking through structure nodes, and only direction 1 counts as a row.
  Tree::run_deferred([self, at] {
    if (node_from_handle(self) == nullptr) return;
    const Tree& t = *self.tree;
    const int32_t lays = t.parent_skipping(self.slot);
    if (lays < 0) return;
    if (t.node(lays).layout.style.direction != 1)
      report_rule_at(self, at + ": along_row=true where what lays it out is no row");
  });
}

// -- Linking layout boxes --

void Tree::note_children_changed(int32_t slot) {
  // This only queues the parent for renumbering and asks for a frame. The layout lists are not
  // touched, so a caller that moves boxes has to link them itself.
  renumber_queue.push_back(slot);
  structure_changed = true;
  renumber_due = true;
  note_dirty_time();
  schedule_frame();
}

void Tree::note_added(int32_t slot, int32_t parent) {
  // The generation is stored beside the slot, so a slot that has since gone to another node can be
  // told apart.
  pending_insertions.push_back(PendingChange{slot, node(slot).generation, parent});
  ++change_counter;
  structure_changed = true;
  renumber_due = true;
  schedule_frame();
}

// Links a new child's box into the nearest laid-out ancestor. The child must already be last in
// its parent's list. A structure child under any parent but the root has no box to link and is
// only marked and noted.
void Tree::attach_child(int32_t parent, int32_t child) {
  Node& c = node(child);
  if (parent == 0) {
    // A box appended at the end joins the root's layout children where it stands; anything
    // else makes the whole list again.
    Node& root = node(0);
    LayoutNode& rl = root.layout;
    // Appending is right only if the child is the last one, no relink is waiting, and the slot
    // list and the box list still match in length. Otherwise the root's list is made again.
    if (!c.transparent && !root.relink_queued && !root.children.empty() &&
        root.children.back() == child && rl.children.size() == rl.child_nodes.size()) {
      rl.children.push_back(child);
      rl.add_child(&c.layout);
      mark_layout(0);
    } else {
      relink_layout(0);
    }
  } else if (!c.transparent) {
    // Climbs from the parent through structure nodes for as long as each one is the last child of
    // its own parent. If box B holds [4, S] and S is a structure node, a child added to S can be
    // appended to B. If B holds [S, 4], appending would put it after 4, so its place has to be
    // looked up.
    int32_t a = parent;
    for (;;) {
      Node& an = node(a);
      if (an.transparent && an.parent >= 0) {
        int32_t q = an.parent;
        const Node& qn = node(q);
        // Slot 0 is kept out of the climb. For a structure node directly under the root,
        // insert_layout_child refuses and the root's list is relinked instead.
        if (q != 0 && !qn.children.empty() && qn.children.back() == a) {
          a = q;  // appending at the end of q keeps tree order
          continue;
        }
        if (!insert_layout_child(child)) View::ref_at(*this, parent).relink_children();
        int32_t b = parent_skipping(child);
        if (b >= 0) {
          restyle_node(b);
          mount_up(b);
        }
        break;
      }
      // While a relink is queued the list will be made again anyway, so the box is not added here.
      // Otherwise the slot and the box go in together, which keeps the two lists in step.
      if (!an.relink_queued) an.layout.add_child(child), an.layout.add_child(c.layout);
      restyle_node(a);
      // A box that is not mounted keeps no fit to its children, so a child more changes
      // nothing that a mounted ancestor's fit reads of it.
      if (node(a).mounted) mount_up(a);
      break;
    }
  }
  mark_layout(child);
  note_added(child, parent);
  note_structure_change(child);
}

void Tree::note_child_made() {
  full_renumber = true;
  renumber_due = true;
  note_dirty_time();
  schedule_frame();
}

// Refits the node if it is mounted, then its laid-out ancestors from the inside out, stopping at
// the first one that is not mounted. A negative slot does nothing.
void Tree::mount_up(int32_t slot) {
  if (slot < 0) return;
  if (node(slot).mounted) mount_node(slot);
  // A box that takes its width rules from its one child is fitted again up the chain.
  for (int32_t s = parent_skipping(slot); s >= 0 && node(s).mounted; s = parent_skipping(s))
    mount_node(s);
}

// Inside a build, edits made in place are limited to eight: counts 0 to 7 pass and the ninth
// request is refused, which sends the caller to a full relink. Outside a build there is no limit
// and nothing is counted.
bool Tree::spend_layout_edit() {
  if (build_depth <= 0) return true;
  if (layout_edits > 7) return false;
  ++layout_edits;
  return true;
}

// Finds the last box that a node puts into its container. A structure node is searched from its
// last child backwards, so [box 4, empty structure node] gives box 4. Null means it holds no box.
LayoutNode* Tree::last_layout_node(int32_t slot) {
  Node& n = node(slot);
  if (!n.transparent) return &n.layout;
  for (size_t i = n.children.size(); i-- > 0;) {
    if (LayoutNode* l = last_layout_node(n.children[i])) return l;
  }
  return nullptr;
}

// Finds the box that comes just before this node in tree order. Earlier siblings are tried nearest
// first, then the search climbs, but only out of structure nodes. With B holding [4, S] and S
// holding [6], node 6 has no sibling before it in S, so the search moves up to S and finds 4. Null
// means that no box was found before it.
LayoutNode* Tree::layout_before(int32_t slot) {
  for (int32_t s = slot;;) {
    int32_t p = node(s).parent;
    if (p < 0) return nullptr;
    const std::vector<int32_t>& kids = node(p).children;
    auto it = std::find(kids.begin(), kids.end(), s);
    if (it == kids.end()) return nullptr;
    for (auto j = it; j != kids.begin();) {
      --j;
      if (LayoutNode* r = last_layout_node(*j)) return r;
    }
    if (!node(p).transparent) return nullptr;
    s = p;
  }
}

// Puts one box at its place in tree order without remaking the list. False means nothing was
// changed and the caller must relink: for a structure node, a container that is the root or awaits
// a relink, lists out of step, or a spent allowance.
bool Tree::insert_layout_child(int32_t m) {
  Node& mn = node(m);
  if (mn.transparent || mn.parent < 0) return false;
  int32_t a = mn.parent;
  while (a >= 0 && node(a).transparent) a = node(a).parent;
  if (a <= 0 || node(a).relink_queued) return false;
  LayoutNode& al = node(a).layout;
  if (al.children.size() != al.child_nodes.size()) return false;
  // Position 0 stands when no box comes before this one. With the previous box at index 2, the new
  // one goes in at 3.
  size_t pos = 0;
  if (LayoutNode* prev = layout_before(m)) {
    auto it = std::find(al.child_nodes.begin(), al.child_nodes.end(), prev);
    if (it == al.child_nodes.end()) return false;
    pos = static_cast<size_t>(it - al.child_nodes.begin()) + 1;
  }
  // The allowance is asked for after the other checks, so a refusal by one of them costs nothing.
  if (!spend_layout_edit()) return false;
  al.children.insert(al.children.begin() + static_cast<std::ptrdiff_t>(pos), m);
  al.child_nodes.insert(al.child_nodes.begin() + static_cast<std::ptrdiff_t>(pos), &mn.layout);
  if (mn.layout.style.collapses_with_children) al.has_collapsing_children = 1;
  mark_layout(a);
  note_added(m, a);
  return true;
}

// Takes one box out of a container's lists. False means nothing was removed, either because the
// box is not there or because the container cannot be edited in place.
bool Tree::detach_layout_child(int32_t slot, LayoutNode* layout) {
  if (slot <= 0 || layout == nullptr) return false;
  Node& n = node(slot);
  if (!n.alive || n.relink_queued) return false;
  LayoutNode& l = n.layout;
  if (l.children.size() != l.child_nodes.size()) return false;
  auto it = std::find(l.child_nodes.begin(), l.child_nodes.end(), layout);
  if (it == l.child_nodes.end()) return false;
  // This draws on the same eight edits as spend_layout_edit, so moving a box during a build, out
  // and in again, costs two.
  if (build_depth > 0) {
    if (layout_edits >= 8) return false;
    ++layout_edits;
  }
  l.remove_child_at(static_cast<size_t>(it - l.child_nodes.begin()));
  mark_layout(slot);
  return true;
}

// A structure node has no list of its own to remake, so the relink goes to the nearest laid-out
// ancestor.
void View::relink_children() const {
  if (tree == nullptr || slot < 0 || slot >= tree->size()) return;
  Tree& t = *tree;
  int32_t s = slot;
  while (t.node(s).transparent && t.node(s).parent >= 0) s = t.node(s).parent;
  t.relink_layout(s);
}

// -- Walks through structure nodes --

void Tree::collect_affected(int32_t slot, std::vector<int32_t>& out) const {
  // Collects the nearest laid-out nodes below the slot in tree order. Structure nodes are looked
  // through, a laid-out node is not entered, and a dead node is skipped with its subtree.
  for (int32_t c : node(slot).children) {
    const Node& n = node(c);
    if (!n.alive) continue;
    if (n.transparent) {
      collect_affected(c, out);
    } else {
      out.push_back(c);
    }
  }
}

std::vector<int32_t> Tree::root_children_flat() const {
  std::vector<int32_t> flat = children_flat(0);
  // An over_all node gets the largest 32-bit value and so sorts last. The sort is stable, so equal
  // layers keep tree order: layers 2, 0, 0 become 0, 0, 2 with the two zeros in their old order.
  auto key = [&](int32_t s) {
    const Node& n = node(s);
    return n.over_all ? 2147483647 : n.layer;
  };
  std::stable_sort(flat.begin(), flat.end(), [&](int32_t a, int32_t b) { return key(a) < key(b); });
  return flat;
}

bool Tree::has_one_entry(int32_t slot) const {
  const Node& n = node(slot);
  if (!n.alive || !n.mounted || !n.bindings.empty() || n.transition_state) return false;
  std::vector<int32_t> out;
  collect_affected(slot, out);
  return out.size() == 1;
}

// Direction 0 is the column. A node with position 1 or with any grow does not count, and structure
// nodes between it and its container are looked through.
bool Tree::in_column_flow(int32_t slot) const {
  const LayoutStyle& st = node(slot).layout.style;
  if (st.position == 1 || st.grow > 0) return false;
  int32_t p = parent_skipping(slot);
  return p >= 0 && node(p).layout.style.direction == 0;
}

// The node itself is tested as well as its ancestors. The display value of a structure node is
// passed over because it has no box.
bool Tree::hidden_from_layout(int32_t slot) const {
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    const Node& n = node(s);
    if (!n.transparent && n.layout.style.display == 1) return true;
  }
  return false;
}

// A structure node takes place only if something inside it does, so an empty one takes none.
bool Tree::takes_place(int32_t slot) const {
  const Node& n = node(slot);
  if (!n.alive) return false;
  if (!n.transparent) return n.layout.style.position != 1;
  for (int32_t c : n.children) {
    if (takes_place(c)) return true;
  }
  return false;
}

// -- Small queries of the window host and the text origin --

namespace {

// An inset length against a base width; what does not resolve counts as 0.
double inset_length(const StyleLength& l, double base) {
  // Comparing base with itself tests for NaN, an unknown width. Unit 2 is a percentage, so 10
  // against 200 gives 20, or 0 if the base is unknown. Unit 3 is the smaller of value and base, or
  // the value alone if the base is unknown.
  switch (l.unit) {
    case 1:
      return l.value;
    case 2:
      return base == base ? base * l.value / 100 : 0;
    case 3:
      return base != base || base > l.value ? l.value : base;
    default:
      return 0;
  }
}

}  // namespace

double Tree::lean_side(int32_t slot, double left, double right) const {
  const double mid = (left + right) / 2;
  const double w = node(slot).layout.width;
  double offset = 0;
  int32_t n = slot;
  for (;;) {
    int32_t m = node(n).parent;
    if (m < 0 || !node(m).alive) return mid;
    // Offsets add up to the node's left edge measured inside m. Structure nodes have no box, so
    // they add nothing.
    if (!node(n).transparent) offset += node(n).layout.x;
    const Node& mn = node(m);
    if (mn.transparent) {
      n = m;
      continue;
    }
    const LayoutStyle& st = mn.layout.style;
    if ((st.direction != 0 && st.direction != 2) || mn.scroll_content >= 0) return mid;
    // Insets in percent are resolved against the width of the box that lays m out. The root uses
    // its own width, and so does a box with no such ancestor.
    int32_t up = m == 0 ? 0 : parent_skipping(m);
    double base = node(up < 0 ? m : up).layout.width;
    double inset_left = inset_length(st.padding_left, base) + inset_length(st.border_left, base);
    double inset_right = inset_length(st.padding_right, base) + inset_length(st.border_right, base);
    const double mw = mn.layout.width;
    // The first ancestor with more than one point to spare decides. With mw 200, no insets and w
    // 50, an offset of 10 leaves gaps of 10 and 140 and gives left, while an offset of 75 leaves
    // 75 on both sides and gives mid. Gaps within one point of each other count as equal.
    if (mw - inset_left - inset_right > w + 1) {
      double gap_left = offset - inset_left;
      double gap_right = mw - inset_right - (offset + w);
      if (gap_left < gap_right - 1) return left;
      if (gap_right < gap_left - 1) return right;
      return mid;
    }
    n = m;
  }
}

bool Tree::reads_scroll_bar(NodeId id) const {
  if (!is_live(id)) return false;
  for (int32_t s = id.slot; s >= 0; s = node(s).parent) {
    if (node(s).cold_read().scroll_bar_hook) return true;
  }
  return false;
}

bool Tree::scroll_bar_registered(NodeId id) const {
  if (id.slot < 0 || id.slot >= size()) return false;
  // The entry is found by slot but compared as a whole id, so a slot reused by another node does
  // not pass for the registered one.
  auto it = scroll_bars.find(id.slot);
  return it != scroll_bars.end() && it->second == id && node(id.slot).alive;
}

std::vector<NodeId> Tree::take_moved_parents() {
  std::vector<NodeId> out;
  // Swapping hands the list over and leaves the tree's own empty, so an entry is given out once.
  out.swap(follow_moved_nodes);
  return out;
}

// The old value is read untracked, so an effect that bumps the version does not come to depend on
// it.
void Tree::bump_over_all_version() { over_all_version.set(over_all_version.untracked() + 1); }

std::vector<NodeId> Tree::take_removed_ids() {
  std::vector<NodeId> out;
  out.swap(released_ids);
  return out;
}

// -- Child order after a keyed pass --

bool order_only_inserts(const std::vector<int32_t>& children, const std::vector<int32_t>& order,
                        const std::vector<int32_t>& fresh) {
  auto is_fresh = [&](int32_t s) {
    return std::find(fresh.begin(), fresh.end(), s) != fresh.end();
  };
  // Walks both lists together, skipping fresh slots on either side; the rest must match in order.
  // Children [1, 2, 9] against order [9, 1, 2] with 9 fresh passes: 9 is skipped in the order, 1
  // and 2 match, and the 9 left over is fresh. Swapping 1 and 2 would fail.
  size_t i = 0, j = 0;
  while (i < children.size() && j < order.size()) {
    if (children[i] == order[j]) {
      ++i, ++j;
    } else if (is_fresh(order[j])) {
      ++j;
    } else if (is_fresh(children[i])) {
      ++i;
    } else {
      return false;
    }
  }
  for (; i < children.size(); ++i) {
    if (!is_fresh(children[i])) return false;
  }
  for (; j < order.size(); ++j) {
    if (!is_fresh(order[j])) return false;
  }
  return true;
}

void View::apply_child_order(const std::vector<int32_t>& order,
                             const std::vector<int32_t>& fresh) const {
  Node* host = node_from_handle(*this);
  if (host == nullptr) return;
  Tree& t = *tree;
  size_t n = static_cast<size_t>(t.size());
  if (t.slot_mark.size() < n) {
    t.slot_mark.resize(n, 0);
    t.follow_start.resize(n, 0);
    t.follow_count.resize(n, 0);
  }
  // A new stamp makes the marks of earlier passes stale without clearing the array.
  int32_t stamp = ++t.slot_mark_stamp;
  for (int32_t s : order) t.slot_mark[static_cast<size_t>(s)] = stamp;
  // A leaving child goes right after the nearest earlier child that is in the order
  // (leaving ones slotted before it included), or first: so each run of leaving children
  // follows one anchor, and one start and count per anchor says where. Other children
  // that are not in the order are dropped from the list.
  t.follow_pairs.clear();
  // With children [1, 7, 2, 8], order [2, 1], and 7 and 8 leaving, 7 follows anchor 1 and 8
  // follows anchor 2, so the result is [2, 8, 1, 7].
  int32_t anchor = -1;
  size_t front = 0;
  for (int32_t c : host->children) {
    if (t.slot_mark[static_cast<size_t>(c)] == stamp) {
      anchor = c;
      t.follow_start[static_cast<size_t>(c)] = static_cast<int32_t>(t.follow_pairs.size());
      t.follow_count[static_cast<size_t>(c)] = 0;
      continue;
    }
    const Node& cn = t.node(c);
    if (!cn.alive || cn.leave_start < 0 || cn.parent != slot) continue;
    t.follow_pairs.push_back({anchor, c});
    if (anchor < 0) {
      ++front;
    } else {
      ++t.follow_count[static_cast<size_t>(anchor)];
    }
  }
  std::vector<int32_t>& out = t.order_scratch;
  out.clear();
  for (size_t i = 0; i < front; ++i) out.push_back(t.follow_pairs[i].second);
  for (int32_t s : order) {
    out.push_back(s);
    int32_t count = t.follow_count[static_cast<size_t>(s)];
    if (count <= 0) continue;
    size_t start = static_cast<size_t>(t.follow_start[static_cast<size_t>(s)]);
    for (int32_t k = 0; k < count; ++k)
      out.push_back(t.follow_pairs[start + static_cast<size_t>(k)].second);
  }
  // Counts go back to zero because a later order may name a slot that is not yet in the child
  // list, and its count is read without having been set in that pass.
  for (int32_t s : order) t.follow_count[static_cast<size_t>(s)] = 0;
  if (out == host->children) return;
  // This has to be worked out before the swap, as it compares the old list with the new one.
  bool fast = !fresh.empty() && fresh.size() <= 8 && order_only_inserts(host->children, out, fresh);
  host->children.swap(out);
  t.note_change(slot, true, true, false, false, true);
  t.note_children_changed(slot);
  if (fast) {
    // The fresh boxes are taken out and put back one at a time. insert_layout_child finds each
    // place from the child list, which is why the swap comes first. If one step fails, the full
    // relink below also covers the boxes already moved.
    int32_t anchor_slot = t.parent_skipping(fresh.front());
    bool placed = true;
    for (int32_t m : fresh) {
      Node& mn = t.node(m);
      if (mn.transparent || !t.detach_layout_child(anchor_slot, &mn.layout) ||
          !t.insert_layout_child(m)) {
        placed = false;
        break;
      }
    }
    if (placed) return;
  }
  relink_children();
}

}  // namespace ulra
