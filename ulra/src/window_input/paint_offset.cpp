/*
 * Stores an offset pair in the shared record looks and turns it into the snap origin held in the
 * paint state. The setter stamps the record with its serial, and the reader refuses a pair whose
 * stamp no longer matches. Painting goes from a record to its view node, then to the record
 * hosting that node, and uses that host's pair.
 */
#include "window_input/paint_offset.h"

#include <algorithm>

#include "paint/instances.h"
#include "window/side_tables.h"
#include "window_input/style_values.h"

namespace ulra {

namespace {

// The smaller of the two counts, so an index below it can be used on `nodes` even where they
// differ.
int32_t record_count(const WindowTree& w) {
  return std::min<int32_t>(w.node_count, static_cast<int32_t>(w.nodes.size()));
}

}  // namespace

void set_record_offset(WindowTree& w, int32_t index, double x, double y) {
  UiNode& r = w.node(index);
  RecordLook& look = record_look(index);
  look.offset_x = x;
  look.offset_y = y;
  r.offset_pair_serial = r.serial;
}

std::optional<std::pair<double, double>> record_offset(const WindowTree& w, int32_t index) {
  if (index < 0 || index >= record_count(w) || w.nodes[size_t(index)] == nullptr)
    return std::nullopt;
  const UiNode& r = *w.nodes[size_t(index)];
  // A pair given in an earlier build is no longer the record's.
  if (r.offset_pair_serial != r.serial || r.serial < 0) return std::nullopt;
  if (static_cast<size_t>(index) >= record_looks.size()) return std::nullopt;
  const RecordLook& look = record_looks[size_t(index)];
  return std::make_pair(look.offset_x, look.offset_y);
}

void set_paint_offset(const WindowTree& w, int32_t index) {
  PaintState& st = paint_state();
  // Zeroed before the first early return, so no origin carries over from the record painted
  // before.
  st.snap_ox = 0;
  st.snap_oy = 0;
  if (index < 0 || index >= record_count(w) || w.nodes[size_t(index)] == nullptr) return;
  const std::optional<NodeId>& node = w.nodes[size_t(index)]->view_node;
  if (!node) return;
  const int32_t* host = old_view_record_ids.get(*node);
  if (host == nullptr) return;
  std::optional<std::pair<double, double>> pair = record_offset(w, *host);
  if (!pair) return;
  st.snap_ox = pair->first;
  st.snap_oy = pair->second;
  if (const std::pair<double, double>* rest = placement_remainders.get(*node)) {
    st.snap_ox -= rest->first;
    st.snap_oy -= rest->second;
  }
}

}  // namespace ulra
