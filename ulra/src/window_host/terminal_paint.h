#pragma once
// Painting a monospace grid: cell grounds, selection, cursor, glyphs from the atlas, box and
// block characters as rectangles, underlines, the composition at the cursor and a scroll
// indicator that can fade. Drawn in local coordinates, then scaled and moved into place.
#include <cstdint>

#include "hostapi/types.h"

namespace ulra {

struct WindowTree;
struct TerminalGrid;
struct InstanceArray;

struct CellMetrics {
  double width{0}, ascent{0}, descent{0};
};

// The node's box is (origin x, origin y, width, height) locally; its instances end up scaled
// by `scale` and moved to (screen x, screen y).
void paint_terminal(WindowTree& window, TerminalGrid& grid, double screen_x, double screen_y,
                    double width, double height, double scale, double opacity, double origin_x,
                    double origin_y);

CellMetrics terminal_cell_metrics(double font_size);
int32_t terminal_glyph_id(const String& text, double size, int32_t weight, int32_t flags);
bool draw_box_char(InstanceArray& out, int32_t code_point, double x, double y, double cell_width,
                   double row_height, uint32_t colour, double alpha);
void draw_underline(InstanceArray& out, int32_t style, double x, double y, double width,
                    double row_height, uint32_t colour, double alpha);
int32_t terminal_char_width(int32_t code_point);

}  // namespace ulra
