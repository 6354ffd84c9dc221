#pragma once
// Instances that ride a motion: the paint pass notes each instance it painted for a node with
// a `moved_by` offset, as painted, so that a frame with nothing else to do can move it by the
// offset the ride has now without painting again.
#include <array>
#include <cstdint>
#include <vector>

#include "paint/instances.h"
#include "view/node.h"

namespace ulra {

struct RidingEntry {
  int32_t index{0};                             // the instance's place in the window's array
  std::array<double, kInstanceSize> painted{};  // its numbers as painted
  NodeId node;
  // Where it goes for an offset (ox, oy): x = ox * scale + dx, y = oy * scale + dy.
  double scale{1}, dx{0}, dy{0};
};

// The earliest moment a riding instance needs another frame (-1: none).
struct RideWait {
  double wait_until{-1};
  bool wants_frame{false};
};

struct RidingState {
  std::vector<RidingEntry> list;  // kept across paints; entries past `count` are spare
  int32_t count{0};
  RideWait wait;
  bool moving{false};  // set while the riders are moved
};
RidingState& riding();

// A paint starts: the riders of the last one go (their storage stays for reuse).
void clear_riders();
// Notes the instances [first, end) of `instances` painted for `node` at offset (ox, oy) of its
// ride, placed with `scale`.
void note_riders(const InstanceArray& instances, int32_t first, int32_t end, NodeId node, double ox,
                 double oy, double scale);

}  // namespace ulra
