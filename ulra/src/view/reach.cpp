// Layers, modal roots and node reach: read-only walks over parent links that say whether a
// node is attached, leaving, inert or hidden, which layer it belongs to and whether that
// layer is on top, and the list-index paths that order nodes by stacking.
#include <algorithm>
#include <climits>

#include "view/tree.h"

namespace ulra {

bool Tree::is_leaving(int32_t slot) const {
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (node(s).leave_start >= 0) return true;
  }
  return false;
}

bool Tree::inside_marked(int32_t slot) const {
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (node(s).not_shown) return true;
  }
  return false;
}

bool Tree::inside_inert(int32_t slot) const {
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    const Node& n = node(s);
    if (n.leave_start >= 0 || n.refuses_presses || n.not_shown) return true;
  }
  return false;
}

bool Tree::is_blocked(int32_t slot) const {
  return !in_top_layer(slot, true) || inside_inert(slot);
}

int32_t Tree::nearest_container(int32_t slot) const {
  for (int32_t s = slot; s >= 0; s = node(s).parent) {
    if (container_map.count(s) != 0) return s;
  }
  return slot;
}

namespace {

// The layer root by walking: the last node that is not structure-transparent before the
// root; -1 for a detached walk or one through transparent nodes only. detached_none makes
// a detached walk answer -2 (the path asks for none then).
int32_t walk_layer_root(const Tree& t, int32_t slot) {
  if (slot < 1) return -1;
  int32_t candidate = -1;
  for (int32_t s = slot;;) {
    const Node& n = t.node(s);
    if (!n.transparent) candidate = s;
    if (n.parent == 0) return candidate;
    if (n.parent < 0) return -2;
    s = n.parent;
  }
}

}  // namespace

int32_t Tree::layer_root(int32_t slot) const {
  // The numbering keeps each slot's top-level ancestor while it is not due again.
  if (!renumber_due && slot >= 0 && slot < static_cast<int32_t>(row.size()) &&
      row[static_cast<size_t>(slot)] != -2)
    return row[static_cast<size_t>(slot)];
  int32_t r = walk_layer_root(*this, slot);
  return r == -2 ? -1 : r;
}

int32_t Tree::layer_of(int32_t slot) const {
  int32_t r = layer_root(slot);
  if (r < 0) return -1;
  const Node& n = node(r);
  return n.over_all ? INT_MAX : n.layer;
}

std::optional<std::vector<int32_t>> Tree::list_index_path(int32_t slot) const {
  if (slot < 0) return std::nullopt;
  int32_t a;
  if (!renumber_due && slot < static_cast<int32_t>(row.size()) &&
      row[static_cast<size_t>(slot)] != -2) {
    a = row[static_cast<size_t>(slot)];
  } else {
    a = walk_layer_root(*this, slot);
    if (a == -2) return std::nullopt;
  }
  if (a < 0) return std::nullopt;
  std::vector<int32_t> flat = children_flat(0);
  auto at = std::find(flat.begin(), flat.end(), a);
  if (at == flat.end()) return std::nullopt;
  std::vector<int32_t> path;
  for (int32_t s = slot; s != a;) {
    int32_t d = node(s).parent;
    if (d < 0) return std::nullopt;
    const std::vector<int32_t>& kids = node(d).children;
    auto k = std::find(kids.begin(), kids.end(), s);
    if (k == kids.end()) return std::nullopt;
    path.push_back(static_cast<int32_t>(k - kids.begin()));
    s = d;
  }
  path.push_back(static_cast<int32_t>(at - flat.begin()));
  std::reverse(path.begin(), path.end());
  return path;
}

bool path_after(const std::vector<int32_t>& a, const std::vector<int32_t>& b) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (i >= b.size()) return true;
    if (a[i] != b[i]) return b[i] < a[i];
  }
  return false;
}

std::optional<NodeId> Tree::top_modal() const {
  int32_t best = -1;
  std::vector<int32_t> best_path;
  for (int32_t s : modal_roots) {
    if (s < 0 || s >= size()) continue;
    const Node& n = node(s);
    if (!n.alive || !n.modal_root || is_leaving(s)) continue;
    std::optional<std::vector<int32_t>> p = list_index_path(s);
    if (!p) continue;
    if (best < 0 || path_after(*p, best_path)) {
      best = s;
      best_path = std::move(*p);
    }
  }
  if (best < 0) return std::nullopt;
  return NodeId{best, node(best).generation};
}

int32_t Tree::top_modal_layer() const {
  std::optional<NodeId> m = top_modal();
  return m ? layer_of(m->slot) : -2;
}

bool Tree::in_top_layer(int32_t slot, bool stamp_test) const {
  if (stamp_test) {
    int32_t s = layers_stamp();
    if (s >= -1 && layer_of(slot) <= s) return false;
  }
  if (modal_roots.empty()) return true;
  std::optional<NodeId> m = top_modal();
  if (!m) return true;
  if (layer_of(slot) > layer_of(m->slot)) return true;
  return is_inside(m->slot, slot);
}

bool Tree::is_presented(NodeId id) {
  drain_deferred();
  if (!is_live(id) || !is_root_path(id.slot) || !top_layer_shown(id) || inside_marked(id.slot))
    return false;
  for (int32_t s = id.slot; s >= 0; s = node(s).parent) {
    if (node(s).hides) return false;
  }
  return true;
}

bool Tree::paints_above(NodeId a, NodeId b) const {
  if (!is_live(a) || !is_live(b)) return false;
  std::optional<std::vector<int32_t>> pa = list_index_path(a.slot), pb = list_index_path(b.slot);
  return pa && pb && path_after(*pa, *pb);
}

}  // namespace ulra
