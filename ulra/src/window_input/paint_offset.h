#pragma once
// The snap origin a record's text is painted against. Words inside an old view whose record
// carries an offset pair snap to the device grid as that pair moves them, less the part of
// the old view's position that placing dropped, so a moving view's text keeps its shape;
// every other record snaps against (0, 0).
#include <cstdint>
#include <optional>
#include <utility>

#include "window/window_tree.h"

namespace ulra {

// Gives the record at `index` an offset pair for the build that keyed it.
void set_record_offset(WindowTree& w, int32_t index, double x, double y);
// The record's offset pair, when this build gave it one.
std::optional<std::pair<double, double>> record_offset(const WindowTree& w, int32_t index);
// Sets the paint's snap origin for the record at `index`.
void set_paint_offset(const WindowTree& w, int32_t index);

}  // namespace ulra
