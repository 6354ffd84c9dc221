// Small queries of the view tree.
#include "view/tree_queries.h"

#include <algorithm>

namespace ulra {

// Walks parent links up from `slot`, noting the position in each child list, then reverses. The
// third child of the root's second child collects 2, then 1, and answers {1, 2}.
std::optional<std::vector<int32_t>> child_path(const Tree& tree, int32_t slot) {
  std::vector<int32_t> path;
  int32_t c = slot;
  while (c > 0) {
    if (c >= tree.size()) return std::nullopt;
    int32_t p = tree.node(c).parent;
    if (p < 0) return std::nullopt;
    const std::vector<int32_t>& kids = tree.node(p).children;
    auto it = std::find(kids.begin(), kids.end(), c);
    if (it == kids.end()) return std::nullopt;
    path.push_back(int32_t(it - kids.begin()));
    c = p;
  }
  std::reverse(path.begin(), path.end());
  return path;
}

// The liveness test comes first because the slot of a dead id must not be read as if it were still
// that node.
int32_t overflow_of(const Tree& tree, NodeId id) {
  if (!tree.is_live(id)) return 0;
  return tree.node(id.slot).layout.style.overflow;
}

}  // namespace ulra
