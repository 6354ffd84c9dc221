/*
 * Answers whether a press at a point lands on a given view node, first from the hit ranges tagged
 * with that node, then from a hit test over the whole window whose item key is resolved to its
 * owning node.
 */
#include "window_input/window_point.h"

#include <optional>
#include <vector>

#include "input/hit_lists.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/old_view_hits.h"
#include "window_input/hit_regions.h"

namespace ulra {

namespace {

std::optional<NodeId> node_for_key(const WindowTree& w, int32_t key) {
  if (std::optional<NodeId> n = node_by_key(w, key)) return n;
  auto it = w.id_map.find(key);
  if (it != w.id_map.end() && it->second.node) return it->second.node;
  // A view node's own region carries its stable id.
  auto v = node_by_stable_id.find(key);
  if (v != node_by_stable_id.end()) return v->second;
  return std::nullopt;
}

}  // namespace

bool window_point_hits(NodeId node, double x, double y) {
  const WindowTree& w = window_tree();
  std::vector<int32_t> ids;
  std::vector<double> rects;
  for (const OldViewHits& e : old_view_hit_ranges) {
    if (e.node != node) continue;
    // The range is clipped to the ids present, and both lists grow together: region 3 brings rects
    // 12 to 15.
    for (int32_t i = e.hit_first; i < e.hit_end && static_cast<size_t>(i) < w.hit_ids.size(); ++i) {
      ids.push_back(w.hit_ids[size_t(i)]);
      rects.insert(rects.end(), w.hit_rects.begin() + 4 * i, w.hit_rects.begin() + 4 * i + 4);
    }
  }
  // Only this node's regions were gathered, so a nonzero target needs no owner lookup.
  if (!ids.empty() && press_target_at(w, ids, rects, x, y) != 0) return true;
  int32_t index = hit_test_point(w, x, y);
  if (index < 0) return false;
  index = hit_test_press(w, index, x, y);
  if (index < 0 || static_cast<size_t>(index) >= w.hit_ids.size()) return false;
  std::optional<NodeId> owner = node_for_key(w, w.hit_ids[size_t(index)]);
  // A key that resolves to no node counts as a miss.
  return owner && *owner == node;
}

}  // namespace ulra
