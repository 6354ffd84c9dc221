// The facts refresh: what the walk asks of every node, kept compact per slot, and the pass at
// which a paint change last reached each node; brought up to date one node at a time while the
// placing order stands, made anew when it does not.
#include "window_host/paint_pass/pass_state.h"

namespace ulra::paint_pass_parts {

std::vector<Stamp> stamps;
uint32_t facts_repaints = 0;
FactsKey facts_key;
std::vector<uint8_t> facts;
std::vector<NodeId> facts_dirty;

void stamp_paint_change(const Tree& tree, NodeId id, int32_t pass) {
  if (!tree.is_live(id)) return;
  // Every ancestor's slot lies inside the table: one size check stands for the whole climb.
  if (stamps.size() < static_cast<size_t>(tree.size()))
    stamps.resize(static_cast<size_t>(tree.size()));
  for (int32_t s = id.slot; s >= 0;) {
    const Node& n = tree.node(s);
    Stamp& e = stamps[static_cast<size_t>(s)];
    if (e.generation == n.generation && e.pass >= pass) break;
    e = {n.generation, pass};
    s = n.parent;
  }
}

void note_facts_dirty(NodeId id) {
  // Facts let go are all made anew by the next pass: a node more is nothing to it.
  if (facts.empty()) return;
  // Past the count the next pass brings up to date one by one it makes them all anew anyway
  // (a rebuild repaints every node it makes): they are let go at once.
  if (facts_dirty.size() >= std::max<size_t>(64, facts.size() / 8)) {
    facts.clear();
    facts_dirty.clear();
    return;
  }
  facts_dirty.push_back(id);
}

// Every node's facts and reach, each frame a rebuild makes them anew: what it calls for each
// node is taken in, so the node's fields are read once for both.
[[gnu::flatten]] void refresh_facts(Tree& t) {
  FactsKey key{t.structure_counter_a, t.order.size(), static_cast<size_t>(t.size()),
               paint_extras.count(), &t};
  const size_t n_pos = t.order.size();
  const size_t dirty = facts_dirty.size() + t.placed.size();
  const bool repaints_heard = t.repaint_count == facts_repaints || !facts_dirty.empty();
  facts_repaints = t.repaint_count;
  if (key == facts_key && repaints_heard && !facts.empty() &&
      facts.size() == static_cast<size_t>(t.size()) && dirty <= std::max<size_t>(64, n_pos / 8)) {
    // Changed nodes: their facts and own boxes, then the reach of their ancestors.
    static std::vector<int32_t> changed, parents;
    changed.clear();
    parents.clear();
    auto take = [&](const NodeId& id) {
      if (!t.is_live(id) || static_cast<size_t>(id.slot) >= t.position.size()) return;
      int32_t pos = t.position[static_cast<size_t>(id.slot)];
      if (pos < 0 || static_cast<size_t>(pos) >= n_pos ||
          t.order[static_cast<size_t>(pos)] != id.slot)
        return;
      changed.push_back(pos);
    };
    for (const NodeId& id : facts_dirty) take(id);
    for (const NodeId& id : t.placed) take(id);
    facts_dirty.clear();
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (int32_t pos : changed) {
      const int32_t slot = t.order[static_cast<size_t>(pos)];
      facts[static_cast<size_t>(slot)] = facts_of(t.node(slot));
      note_node_reach(t, pos);
      for (int32_t a = t.parent_position[static_cast<size_t>(pos)]; a >= 0;
           a = t.parent_position[static_cast<size_t>(a)])
        parents.push_back(a);
    }
    // Deepest first (a parent's position comes before its children's), so each reach is
    // gathered from children already up to date; each parent sorts its tails once.
    std::sort(parents.begin(), parents.end());
    parents.erase(std::unique(parents.begin(), parents.end()), parents.end());
    for (int32_t pos : changed)
      if (!std::binary_search(parents.begin(), parents.end(), pos)) gather_reach(t, pos);
    for (size_t k = parents.size(); k-- > 0;) gather_reach(t, parents[k]);
    for (int32_t p : parents) sort_tails_of(t, p);
    return;
  }
  facts_dirty.clear();
  facts_key = key;
  facts.assign(static_cast<size_t>(t.size()), 0);
  reach.assign(n_pos, Reach{});
  own_box.assign(n_pos, Reach{});
  reach_ok.assign(n_pos, 0);
  self_ok.assign(n_pos, 0);
  for (size_t pos = 0; pos < n_pos; ++pos) {
    int32_t slot = t.order[pos];
    facts[static_cast<size_t>(slot)] = facts_of(t.node(slot));
    note_node_reach(t, static_cast<int32_t>(pos));
  }
  for (size_t pos = n_pos; pos-- > 0;) gather_reach(t, static_cast<int32_t>(pos));
  tail_sorted.assign(n_pos, 0);
  tail_len.assign(n_pos, 0);
  for (size_t pos = n_pos; pos-- > 0;) {
    const int32_t parent = t.parent_position[pos];
    if (parent < 0) continue;
    const size_t next = static_cast<size_t>(t.subtree_end[pos]);
    const bool last = static_cast<int32_t>(next) >= t.subtree_end[static_cast<size_t>(parent)];
    tail_len[pos] = 1 + (last ? 0 : tail_len[next]);
    if (!self_ok[pos] || !reach_ok[pos]) continue;
    tail_sorted[pos] = last || (tail_sorted[next] && reach_top(pos) <= reach_top(next)) ? 1 : 0;
  }
}

}  // namespace ulra::paint_pass_parts
