#pragma once
// The window host's per-node side tables, one instance each, all per-window cells: saved,
// restored and cleared with the window's other state.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include "signals/watch.h"
#include "window/side_table.h"
#include "window/window_state.h"

namespace ulra {

struct Ride;
struct RecordedPaint;
struct SideObject;

struct OldViewWatch {
  Watch watch;
  int32_t frame_serial{0};
  // The painted records' key (0: none), and the record they hang from.
  uint64_t records_key{0};
  int32_t record{-1};
};

extern NodeSideTable<int32_t> stable_ids;
extern NodeSideTable<int32_t> old_view_record_ids;
extern NodeSideTable<std::pair<double, double>> placement_remainders;
extern NodeSideTable<OldViewWatch> old_view_watches;
extern NodeSideTable<std::shared_ptr<Ride>> ride_table;
extern NodeSideTable<int32_t> no_steady_table;
extern NodeSideTable<std::shared_ptr<RecordedPaint>> recorded_paint_table;
extern NodeSideTable<std::shared_ptr<void>> outline_cache;
extern NodeSideTable<std::shared_ptr<void>> tree_paint_records;
extern NodeSideTable<std::shared_ptr<SideObject>> side_objects;

// Stable ids: a process-wide counter that is never reset (an id is never given twice) and
// the window's map from id to node.
extern int32_t next_stable_id;
extern std::unordered_map<int32_t, NodeId> node_by_stable_id;
int32_t stable_id_of(NodeId node);
// An id handed out already: -2000000000 <= v < next_stable_id.
bool is_given_stable_id(int32_t v);

// Empties every side table (a new view tree's nodes never meet an older tree's entries).
void clear_all_side_tables();
// The registry entries of the window tree's cells and the side tables.
std::vector<StateEntry> window_tree_state_entries();

}  // namespace ulra
