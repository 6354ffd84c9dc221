/*
 * Keeps, for each tree, a table from node slot to action, and runs the action of the single
 * eligible node in the topmost modal layer. A mark stores the generation of its node, so a slot
 * that has been reused does not match an old mark. Running takes place inside one tree event:
 * deferred work drains first, then the node is chosen, and the action is called between asking for
 * a scroll anchor and applying it.
 */
#include "scroll/default_action.h"

#include <memory>
#include <unordered_map>
#include <vector>

#include "scroll/box_input.h"
#include "view/node_state.h"

namespace ulra {

namespace {

struct Marked {
  int32_t generation{0};
  std::function<void()> action;
};
using MarkedNodes = std::unordered_map<int32_t, Marked>;

struct MarkEntry {
  std::weak_ptr<TreeExtra> owner;
  MarkedNodes marked;
};

MarkedNodes& marked_of(Tree& tree) {
  // Kept past the end of the process: trees that end at exit still run their gone lists.
  static auto* entries = new std::unordered_map<const Tree*, MarkEntry>();
  tree_extra(tree);
  MarkEntry& e = (*entries)[&tree];
  // The table is keyed by address, so a new tree at the address of a destroyed one would find that
  // tree's marks. Comparing the owner detects this, and a fresh entry too, and starts with an
  // empty table.
  if (e.owner.lock() != tree.extra) {
    e = MarkEntry{};
    e.owner = tree.extra;
  }
  return e.marked;
}

}  // namespace

View mark_default(View v, std::function<void()> action) {
  if (!node_alive(v)) return v;
  Tree* tp = v.tree;
  marked_of(*tp)[v.slot] = Marked{v.generation, std::move(action)};
  const int32_t slot = v.slot, generation = v.generation;
  v.on_gone([tp, slot, generation] {
    MarkedNodes& m = marked_of(*tp);
    auto it = m.find(slot);
    // The slot may have been marked again for a newer node by now; the generation check leaves
    // that mark in place.
    if (it != m.end() && it->second.generation == generation) m.erase(it);
  });
  return v;
}

int32_t default_count(Tree& tree) { return int32_t(marked_of(tree).size()); }

std::optional<NodeId> default_node(Tree& tree, std::optional<NodeId> hint) {
  if (default_count(tree) <= 0 || tree.size() == 0 || !tree.node(0).alive) return std::nullopt;
  MarkedNodes& marked = marked_of(tree);
  std::optional<NodeId> modal = tree.top_modal();
  if (!modal) return std::nullopt;
  const int32_t r = tree.layer_root(modal->slot);
  if (r <= 0) return std::nullopt;
  if (hint && tree.is_live(*hint) && tree.layer_root(hint->slot) != r) return std::nullopt;
  std::vector<int32_t> kept;
  tree.collect_post_order(
      r,
      [&](int32_t s) {
        auto it = marked.find(s);
        return it != marked.end() && it->second.generation == tree.node(s).generation &&
               it->second.action && !tree.is_blocked(s);
      },
      kept);
  if (kept.size() != 1) return std::nullopt;
  return NodeId{kept.front(), tree.node(kept.front()).generation};
}

bool run_default_action(Tree& tree, double time, std::optional<NodeId> hint) {
  bool ran = false;
  tree.run_event(time, [&] {
    tree.drain_deferred();
    std::optional<NodeId> n = default_node(tree, hint);
    if (!n) return;
    auto it = marked_of(tree).find(n->slot);
    if (it == marked_of(tree).end() || !it->second.action) return;
    const View v = View::ref_at(tree, n->slot);
    std::function<void()> anchor;
    if (std::shared_ptr<ScrollState> s = enclosing_scroll(v, false); s && s->anchor_hook)
      anchor = s->anchor_hook(v);
    // Copied before the call, because the action may remove its own node, which erases the table
    // entry holding the function.
    std::function<void()> action = it->second.action;
    action();
    if (anchor) anchor();
    ran = true;
  });
  return ran;
}

}  // namespace ulra
