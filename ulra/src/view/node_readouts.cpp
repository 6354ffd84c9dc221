// Node read-outs for the window host, the frame watch and the driver: a node's ride and the
// moment it ends, the window host's side tables as the tree reads them, and the driver's cached
// list of painted nodes.
#include "view/tree.h"

namespace ulra {

int32_t Tree::ride_slot_of(NodeId id) const {
  return is_live(id) && node(id.slot).cold_read().moved_by ? id.slot : -1;
}

std::optional<double> Tree::ride_end_at(int32_t ride_slot) const {
  if (ride_slot < 0 || ride_slot >= size()) return std::nullopt;
  const Node& n = node(ride_slot);
  if (!n.alive || !n.cold_read().moved_by) return std::nullopt;
  auto it = ride_ends.find(ride_slot);
  // An end told for an earlier node of the slot is not this node's.
  if (it == ride_ends.end() || it->second.generation != n.generation) return std::nullopt;
  return it->second.time;
}

void Tree::set_ride_end(NodeId id, double end_ms) {
  if (!is_live(id)) return;
  ride_ends[id.slot] = ClockReader{id.generation, end_ms};
}

std::shared_ptr<void> Tree::side_entry_of(NodeId id) const {
  return is_live(id) && side_entry_reader ? side_entry_reader(id) : nullptr;
}

int32_t Tree::side_flag_of(NodeId id) const {
  return is_live(id) && side_flag_reader ? side_flag_reader(id) : 0;
}

namespace {

bool readout_takes_presses(const Node& n) {
  return static_cast<bool>(n.cold_read().press_handler) && !n.refuses_presses && !n.press_off;
}

}  // namespace

const std::vector<Tree::PaintedEntry>& Tree::driver_list() {
  const std::array<int64_t, 4> counts{static_cast<int64_t>(structure_counter_a), placement_changes,
                                      static_cast<int64_t>(order.size()), layout_count};
  const bool unsettled = renumber_due || active_handovers > 0;
  if (counts == driver_counts && !unsettled) {
    bool agrees = true;
    for (const PaintedEntry& e : driver_entries)
      if (!is_live(e.id) || readout_takes_presses(node(e.id.slot)) != e.pressable) {
        agrees = false;
        break;
      }
    if (agrees) return driver_entries;
  }
  ++driver_rebuilds;
  driver_entries = painted_list([](const void*) { return true; });
  // Mid-renumbering or mid-handover the list is answered once and not kept.
  driver_counts = unsettled ? std::array<int64_t, 4>{-1, -1, -1, -1} : counts;
  return driver_entries;
}

}  // namespace ulra
