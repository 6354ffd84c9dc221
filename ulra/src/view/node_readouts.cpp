// Node read-outs for the window host, the frame watch and the driver: a node's ride and the
// moment it ends.
#include "view/tree.h"

namespace ulra {

int32_t Tree::ride_slot_of(NodeId id) const {
  return is_live(id) && node(id.slot).moved_by ? id.slot : -1;
}

std::optional<double> Tree::ride_end_at(int32_t ride_slot) const {
  if (ride_slot < 0 || ride_slot >= size()) return std::nullopt;
  const Node& n = node(ride_slot);
  if (!n.alive || !n.moved_by) return std::nullopt;
  auto it = ride_ends.find(ride_slot);
  // An end told for an earlier node of the slot is not this node's.
  if (it == ride_ends.end() || it->second.generation != n.generation) return std::nullopt;
  return it->second.time;
}

void Tree::set_ride_end(NodeId id, double end_ms) {
  if (!is_live(id)) return;
  ride_ends[id.slot] = ClockReader{id.generation, end_ms};
}

}  // namespace ulra
