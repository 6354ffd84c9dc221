#pragma once
// The window tree's record walk: each record paints its shadow, ground, edge, shapes, lines,
// kind content and children under the clip stack, registers its hit and scroll regions and
// its bar, and leaves every piece of paint state as it found it. The records' painter of the
// paint pass and of the queued layers is this walk.
#include <cstdint>
#include <vector>

#include "paint/shape.h"
#include "window/window_tree.h"

namespace ulra {

struct LaidWords;

// Whether the window paints records hidden until shown (a still picture off screen does).
bool& paints_hidden_records();

// The opacity group in force: the paint opacity a group's start found, and its record.
struct OpacityGroup {
  double opacity{1};
  int32_t record{-1};
};
OpacityGroup& opacity_group();

// The record's corners on the last instance pushed, when it has corners of its own.
void apply_box_corners(InstanceArray& instances, const UiNode& record);
// The edge of a record drawn over its children, over its ground when it has one.
void paint_deferred_edge(WindowTree& window, int32_t index, const UiNode& record, double opacity);
// The record's id joins the hover targets, with the region just recorded.
void note_hit_target(WindowTree& window, int32_t id);

// Bones: placeholders in the bone colour where content still loads.
void push_record_bone(WindowTree& window, const UiNode& record, double opacity);
void push_text_bones(WindowTree& window, const TextLayout& layout, double x, double y,
                     double centre_width, double size, ColourWord colour, double opacity);
void push_bones_by_kind(WindowTree& window, const UiNode& record, double opacity);

// A rich-words record's words at its inner width, and the regions of its linked runs.
void paint_rich_record(WindowTree& window, const UiNode& record, double opacity);
void push_rich_bones(WindowTree& window, const LaidWords& laid, double x, double y, double size,
                     ColourWord colour, double opacity);

// A picture record at its place, in its fit, radius and corners.
void paint_image_record(WindowTree& window, int32_t index, const UiNode& record, double opacity);

// A stream record's current picture, through the stream node the window keeps for its index.
void paint_stream_record(WindowTree& window, int32_t index, const UiNode& record);

// What a retained row learns of the lines it painted or skipped while it paints with a watch
// rectangle: the band it may scroll in, the lines (count, top, height; a height of -1 ends a
// record's text) and where each record started.
struct LineCulling {
  double low{0}, high{0};
  std::vector<double> lines;     // count, top, height
  std::vector<int32_t> records;  // count, record index
  int32_t current{-1};
};
LineCulling& line_culling();
void note_line(int32_t count, double top, double height);
void note_record_start(int32_t count, int32_t index);
void widen_painted_band(double top, double bottom);
// Whether a glyph's line is skipped: it lies off the watch rectangle and its glyph is not in
// the atlas at that scale, so painting it would make the atlas rasterise.
bool cull_line_test(int32_t key, double scale, double left, double top, double right,
                    double bottom);

// Makes the walk the painter of window-tree records, and the paint pass paint old views'
// records in their hosts' places.
void install_record_walk();

}  // namespace ulra
