/*
 * Holds marks and layer records by record index, gathered beside the window tree, and uses them to
 * judge whether a made row may be retained. Marks and layers are filled as records are described,
 * and turn closes a round by keeping its layers as the previous ones. The judgement walks the
 * row's records and stops at the first obstacle, answering a short reason, or an empty string when
 * there is none.
 */
#include "rides/retention.h"

#include <cmath>
#include <memory>

#include "rides/layer_record.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {

namespace {
RecordPaintSide side;
// Stands in for a record beyond the end of the marks, so that reading does not grow the array.
const RowRetentionMarks kNoMarks;
}  // namespace

RecordPaintSide& record_paint_side() { return side; }

void register_record_paint_side() {
  register_window_state(state_entry_new<RecordPaintSide>(side, [] { return RecordPaintSide{}; }));
}

// The index must not be negative. A later call may grow the array, so the returned reference
// should not be held across calls.
RowRetentionMarks& RecordPaintSide::marks_of(int32_t i) {
  if (static_cast<size_t>(i) >= marks.size()) marks.resize(static_cast<size_t>(i) + 1);
  return marks[static_cast<size_t>(i)];
}

void RecordPaintSide::set_layer(int32_t i, std::shared_ptr<const LayerRecord> layer) {
  if (static_cast<size_t>(i) >= layers.size()) layers.resize(static_cast<size_t>(i) + 1);
  layers[static_cast<size_t>(i)] = std::move(layer);
}

// The swap keeps this round's layers and the clear then discards the round before it; marks have
// no previous copy.
void RecordPaintSide::turn() {
  last_layers.swap(layers);
  layers.clear();
  marks.clear();
}

// Tests on the row and the frame come first, so most of them settle the answer without visiting
// the records.
std::string why_row_not_retained(const WindowTree& window, const MadeRowFacts& row, int32_t first,
                                 const RetentionContext& c) {
  if (!row.retention_on || !row.marked || row.first != first || row.count <= 0) return "row";
  if (c.paint_mode != 0 || c.inside_transform || window.hit_mark_depth != 0) return "frame";
  if (c.owners_recording) return "owners";
  if (c.zoom != 1.0) return "zoom";
  if (!row.laid_empty) return "row laid";
  for (int32_t i = first; i < first + row.count; ++i) {
    if (i < 0 || static_cast<size_t>(i) >= window.nodes.size() ||
        !window.nodes[static_cast<size_t>(i)])
      return "row";
    const UiNode& r = *window.nodes[static_cast<size_t>(i)];
    const RowRetentionMarks& m =
        static_cast<size_t>(i) < side.marks.size() ? side.marks[static_cast<size_t>(i)] : kNoMarks;
    if (r.kind != 0 && r.kind != 1 && r.kind != 5 && r.kind != 7)
      return "kind " + std::to_string(r.kind);
    if (r.kind == 7 && c.selection_highlighted) return "selection";
    if (m.glass) return "glass";
    if (m.passes || m.portal || m.shot || m.floats || m.mark)
      return "passes/portal/shot/floats/mark";
    // A stick that is not NaN counts as set, so zero also prevents retention.
    if (m.moved || m.place || m.ticks || !std::isnan(m.stick)) return "moved/place/ticks/stick";
    if (m.corner_by) return "corner_by";
    if (m.paints) return "paints";
    const LayerRecord* l = c.layers_on && static_cast<size_t>(i) < side.layers.size()
                               ? side.layers[static_cast<size_t>(i)].get()
                               : nullptr;
    if (l == nullptr) continue;
    if (!l->transform.is_identity()) return "look";
    if (l->kind != 0 || l->isolated || l->capture) return "z/only/keep";
    // A fade owner inside the row moves along with it. With first 10 and count 4, owners 10 to 13
    // pass, 14 is refused, and -1 means none.
    if (l->fade_owner >= 0 && (l->fade_owner < first || l->fade_owner >= first + row.count))
      return "fade";
    if (l->has_effects || l->has_extents_closure) return "ground";
    if (l->has_cycle) return "cycle";
    // The stored transform is already known to be an identity, so this tests what the resolver
    // adds at this moment.
    if (l->resolver && !l->resolved_at(l->fade_owner).is_identity()) return "look_by";
    if (l->has_glyphs || l->has_notch || l->has_cut_by) return "glyphs/notch/cut_by";
    if (l->has_ink_by) return "ink_by";
  }
  return "";
}

}  // namespace ulra
