/*
 * Keeps one shared list of painted instances; clear_riders only resets the count, so note_riders
 * overwrites old entries before it grows the list.
 */
#include "rides/riding.h"

#include <algorithm>

namespace ulra {

RidingState& riding() {
  static RidingState& s = *new RidingState;
  return s;
}

void clear_riders() { riding().count = 0; }

void note_riders(const InstanceArray& instances, int32_t first, int32_t end, NodeId node, double ox,
                 double oy, double scale) {
  RidingState& r = riding();
  end = std::min<int32_t>(end, instances.count);
  for (int32_t i = std::max(first, 0); i < end; ++i) {
    if (static_cast<size_t>(r.count) == r.list.size()) r.list.emplace_back();
    RidingEntry& e = r.list[static_cast<size_t>(r.count++)];
    const double* p = instances.at(i);
    e.index = i;
    std::copy_n(p, kInstanceSize, e.painted.begin());
    e.node = node;
    e.scale = scale;
    // Painted at x 50 with ox 10 and scale 2, dx is 30, so an ox of 12 later gives 54.
    e.dx = p[0] - ox * scale;
    e.dy = p[1] - oy * scale;
  }
}

}  // namespace ulra
