/*
 * Defines the per-node side tables, gives out stable ids, and lists the cells that must change
 * hands when the active window changes. Small values go in as plain entries with a maker for their
 * fresh value, while containers are exchanged, so a switch need not copy them. A cell left out of
 * the list is shared by all windows, as the stable id counter is.
 */
#include "window/side_tables.h"

#include <functional>

#include "window/frame_marks.h"
#include "window/window_tree.h"

namespace ulra {

NodeSideTable<int32_t> stable_ids;
NodeSideTable<int32_t> old_view_record_ids;
NodeSideTable<std::pair<double, double>> placement_remainders;
NodeSideTable<OldViewWatch> old_view_watches;
NodeSideTable<std::shared_ptr<Ride>> ride_table;
NodeSideTable<int32_t> no_steady_table;
NodeSideTable<std::shared_ptr<RecordedPaint>> recorded_paint_table;
NodeSideTable<std::shared_ptr<void>> outline_cache;
NodeSideTable<std::shared_ptr<void>> tree_paint_records;
NodeSideTable<std::shared_ptr<SideObject>> side_objects;

int32_t next_stable_id = -2000000000;
std::unordered_map<int32_t, NodeId> node_by_stable_id;

int32_t stable_id_of(NodeId node) {
  if (const int32_t* id = stable_ids.get(node)) return *id;
  // The first id given is -2000000000, the next -1999999999. The counter is not among the state
  // entries below, so two windows cannot give out the same id.
  int32_t id = next_stable_id++;
  stable_ids.set(node, id);
  node_by_stable_id[id] = node;
  return id;
}

bool is_given_stable_id(int32_t v) { return v >= -2000000000 && v < next_stable_id; }

// Entries of every generation and epoch go, including stale ones that a lookup by id can no longer
// reach. The id-to-node map and the id counter are not touched here.
void clear_all_side_tables() {
  stable_ids.clear();
  old_view_record_ids.clear();
  placement_remainders.clear();
  old_view_watches.clear();
  ride_table.clear();
  no_steady_table.clear();
  recorded_paint_table.clear();
  outline_cache.clear();
  tree_paint_records.clear();
  side_objects.clear();
}

namespace {

// Cells that own their contents uniquely are exchanged rather than copied.
template <class T>
StateEntry swap_entry(T& cell) {
  // Taking the snapshot leaves the cell holding an empty T at once. The restore swaps rather than
  // copies, so it is good for one call: a second would put back what the cell held before the
  // first. The cell is captured by reference and must outlive the entry.
  return state_entry_custom(
      [&cell]() -> std::function<void()> {
        auto saved = std::make_shared<T>();
        std::swap(*saved, cell);
        return [&cell, saved] { std::swap(cell, *saved); };
      },
      [&cell] { cell = T(); });
}

}  // namespace

std::vector<StateEntry> window_tree_state_entries() {
  std::vector<StateEntry> out;
  out.push_back(
      state_entry_new<std::shared_ptr<WindowTree>>(current_window_tree, window_tree_default));
  out.push_back(state_entry_custom(
      []() -> std::function<void()> {
        auto saved = std::make_shared<RecordKeyIndex>();
        saved->swap(record_by_key);
        return [saved] { record_by_key.swap(*saved); };
      },
      [] { record_by_key.clear(); }));
  out.push_back(state_entry_new<int32_t>(build_number, [] { return int32_t{0}; }));
  out.push_back(state_entry_new<int32_t>(previous_record_count, [] { return int32_t{0}; }));
  out.push_back(swap_entry(free_records));
  out.push_back(state_entry_new<std::optional<NodeId>>(current_old_view,
                                                       [] { return std::optional<NodeId>(); }));
  // The epoch travels with the tables it guards: entries match only under the epoch they were
  // written with, so restoring one without the other would hide or wrongly match them.
  out.push_back(state_entry_new<uint32_t>(side_table_epoch, [] { return uint32_t{0}; }));
  out.push_back(state_entry_side_table(stable_ids));
  out.push_back(state_entry_side_table(old_view_record_ids));
  out.push_back(state_entry_side_table(placement_remainders));
  out.push_back(state_entry_side_table(old_view_watches));
  out.push_back(state_entry_side_table(ride_table));
  out.push_back(state_entry_side_table(no_steady_table));
  out.push_back(state_entry_side_table(recorded_paint_table));
  out.push_back(state_entry_side_table(outline_cache));
  out.push_back(state_entry_side_table(tree_paint_records));
  out.push_back(state_entry_side_table(side_objects));
  out.push_back(swap_entry(node_by_stable_id));
  out.push_back(state_entry_new<bool>(building_frame, [] { return false; }));
  out.push_back(state_entry_new<bool>(in_build, [] { return false; }));
  out.push_back(state_entry_new<bool>(in_layout, [] { return false; }));
  out.push_back(state_entry_new<bool>(frame_body_running, [] { return false; }));
  out.push_back(state_entry_new<int32_t>(paint_phase, [] { return int32_t{0}; }));
  // The pointer is the cell, so a fresh window gets its own signal object and its frame times do
  // not run another window's clock readers.
  out.push_back(state_entry_new<std::shared_ptr<Signal<double>>>(
      frame_clock_signal, [] { return std::make_shared<Signal<double>>(0.0); }));
  return out;
}

}  // namespace ulra
