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

}  // namespace ulra
