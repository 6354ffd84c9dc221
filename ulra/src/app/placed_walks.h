#pragma once
// Walks over the placed nodes of a view tree for the layout lint and app code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "view/node.h"

namespace ulra {

struct Tree;

// One placed box in walk order: its window rectangle and the list position of its nearest
// ancestor that is also in the list (-1 for none).
struct PlacedBoxRecord {
  NodeId node;
  double x = 0, y = 0, w = 0, h = 0;
  int32_t listed_parent = -1;
};
// At most limit records.
std::vector<PlacedBoxRecord> placed_records(Tree& tree, size_t limit);
// Every placed node with its window x and y, alpha and scale.
void visit_placed(
    Tree& tree,
    const std::function<void(NodeId, double x, double y, double alpha, double scale)>& visitor);

}  // namespace ulra
