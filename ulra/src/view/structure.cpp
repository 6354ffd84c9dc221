// Children made by builders: plain, mounted and structure-transparent children, child
// order, and the least form of dropping a child with a plain leave.
#include <algorithm>

#include "view/builders.h"
#include "view/tree.h"

namespace ulra {

View View::child(const std::function<void(View)>& builder, const char16_t* name, bool own_scale,
                 const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  int32_t mark = own_scale ? 1 : p->inherited_mark;
  View c = t.new_node(slot, mark, &loc);
  (void)name;  // names go into trace records, which this tree keeps only as places
  t.node(slot).children.push_back(c.slot);
  t.attach_child(slot, c.slot);
  if (builder) c.owns([&] { builder(c); });
  return c;
}

View View::child_mounted(const std::function<void(View)>& builder,
                         const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  View c = t.new_node(slot, p->inherited_mark, &loc);
  t.node(c.slot).mounted = true;
  t.node(slot).children.push_back(c.slot);
  t.attach_child(slot, c.slot);
  if (builder) c.owns([&] { builder(c); });
  return c;
}

View View::structure_child(const std::source_location& loc) const {
  Node* p = node_from_handle(*this);
  if (p == nullptr) return dead(tree);
  Tree& t = *tree;
  View c = t.new_node(slot, p->inherited_mark, &loc);
  t.node(c.slot).transparent = true;
  t.node(slot).children.push_back(c.slot);
  t.attach_child(slot, c.slot);
  return c;
}

void View::check_along_row(bool along_row, bool at_once, const char* name,
                           const std::source_location& loc) const {
  Node* n = node_from_handle(*this);
  if (n == nullptr) return;
  if (along_row && at_once) {
    report_rule(std::string("View::") + name + " at " + loc.file_name() + ":" +
                std::to_string(loc.line()) +
                ": along_row=true and at_once=true said together (along a row it makes its way; at "
                "once it makes none)");
  } else if (along_row) {
    n->along_row = true;
  }
}

bool View::drop_child(View child, double duration, bool plain) const {
  Node* c = node_from_handle(child);
  if (c == nullptr || node_from_handle(*this) == nullptr) return false;
  Tree& t = *tree;
  if (plain && duration > 0) {
    double now = t.now();
    double progress = c->transition_progress(now);
    c->leave_duration = duration;
    c->leave_start = now - progress * duration;
    c->return_start = -1;
    t.add_node_timer(child.id());
    t.schedule_frame();
    return true;
  }
  // Closing the child's presence belongs to the transitions; without one it goes now.
  child.remove();
  return false;
}

void View::cancel_leave() const {
  Node* n = node_from_handle(*this);
  if (n == nullptr || n->leave_start < 0) return;
  double now = tree->now();
  n->return_from = n->transition_progress(now);
  n->leave_start = -1;
  n->return_start = now;
  tree->schedule_frame();
}

void View::apply_child_order(const std::vector<int32_t>& order,
                             const std::vector<int32_t>& fresh) const {
  (void)fresh;
  Node* host = node_from_handle(*this);
  if (host == nullptr) return;
  Tree& t = *tree;
  size_t n = static_cast<size_t>(t.size());
  if (t.slot_mark.size() < n) {
    t.slot_mark.resize(n, 0);
    t.follow_start.resize(n, 0);
    t.follow_count.resize(n, 0);
  }
  int32_t stamp = ++t.slot_mark_stamp;
  for (int32_t s : order) t.slot_mark[static_cast<size_t>(s)] = stamp;
  // Children not in order (leaving ones) stay right after their nearest earlier sibling
  // that is in order; such groups are contiguous, so one start and count per anchor.
  t.follow_pairs.clear();
  int32_t anchor = -1;
  size_t front = 0;
  for (int32_t c : host->children) {
    if (t.slot_mark[static_cast<size_t>(c)] == stamp) {
      anchor = c;
      t.follow_start[static_cast<size_t>(c)] = static_cast<int32_t>(t.follow_pairs.size());
      t.follow_count[static_cast<size_t>(c)] = 0;
      continue;
    }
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
    // An anchor that was not a child before (a row taken back in this pass) has no group.
    bool was_child = false;
    size_t start = static_cast<size_t>(t.follow_start[static_cast<size_t>(s)]);
    int32_t count = t.follow_count[static_cast<size_t>(s)];
    if (start < t.follow_pairs.size() && count > 0 && t.follow_pairs[start].first == s)
      was_child = true;
    if (!was_child) continue;
    for (int32_t k = 0; k < count; ++k)
      out.push_back(t.follow_pairs[start + static_cast<size_t>(k)].second);
  }
  for (int32_t s : order) t.follow_count[static_cast<size_t>(s)] = 0;
  if (out == host->children) return;
  host->children.swap(out);
  int32_t laid = t.parent_skipping(slot);
  if (laid >= 0) t.relink_layout(laid);
  t.note_structure_change(slot);
}

void detach_node(View node) {
  Node* n = node_from_handle(node);
  if (n == nullptr || n->parent < 0) return;
  Tree& t = *node.tree;
  int32_t parent = n->parent;
  auto& kids = t.node(parent).children;
  auto it = std::find(kids.begin(), kids.end(), node.slot);
  if (it != kids.end()) kids.erase(it);
  t.node(node.slot).parent = -1;
  t.relink_layout(t.node(parent).transparent ? t.parent_skipping(parent) : parent);
  t.note_removed(node.slot, node.generation, parent);
}

void pause_subtree(Tree& tree, int32_t slot, std::vector<std::function<void()>>& out, bool deep) {
  std::vector<int32_t> stack{slot};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    const Node& n = tree.node(s);
    if (n.owner) out.push_back(pause_watches(n.owner.node(), deep));
    for (size_t i = n.children.size(); i-- > 0;) stack.push_back(n.children[i]);
  }
}

}  // namespace ulra
