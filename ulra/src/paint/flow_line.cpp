/*
 * Paints one line of a laid-out flow in three passes over the same items: pictures, then rules,
 * then text runs. Item positions are relative to the line, so the node's place and the flow's
 * padding are added on the way. Text goes glyph by glyph through the atlas, snapped at the device
 * scale, and an item whose run or object index is out of range is skipped.
 */
#include "paint/flow_line.h"

#include <algorithm>

#include "paint/images.h"
#include "paint/magnifier.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

void paint_run(InstanceArray& window, const FlowItem& item, double content, double left, double top,
               double s, ColourWord ink, double alpha) {
  const FlowTextBlock& t = *item.block;
  if (item.run < 0 || static_cast<size_t>(item.run) >= t.run_starts.size() ||
      static_cast<size_t>(item.run) >= t.run_ends.size())
    return;
  // The shortest of the three arrays bounds the run, so every k below can index text, glyphs and
  // offsets alike. Clamping the end from start up makes a reversed range empty.
  const int32_t units =
      static_cast<int32_t>(std::min({t.text.size(), t.glyphs.size(), t.x_offsets.size()}));
  const int32_t start = std::clamp(t.run_starts[static_cast<size_t>(item.run)], 0, units);
  int32_t end = std::clamp(t.run_ends[static_cast<size_t>(item.run)], start, units);
  // Trimmed before the stretch points are counted, so trailing spaces take no share of the
  // justification.
  while (end > start && (is_space_char(t.text[static_cast<size_t>(end - 1)]) ||
                         is_line_break(t.text[static_cast<size_t>(end - 1)])))
    --end;
  const bool wide = has_wide_script(t.text, start, end);
  auto stretches = [&](int32_t k) { return wide || t.text[static_cast<size_t>(k)] == u' '; };
  double step = 0;
  if (item.justify) {
    int32_t points = 0;
    for (int32_t k = start; k < end; ++k) points += stretches(k) ? 1 : 0;
    const double natural = static_cast<size_t>(item.run) < t.run_widths.size()
                               ? t.run_widths[static_cast<size_t>(item.run)]
                               : 0;
    // With content 300, a natural width of 280 and four spaces, step is 5; a run wider than the
    // content gets a negative step and is drawn tighter.
    if (points > 0) step = (content - natural) / points;
  }
  double extra = 0;
  for (int32_t k = start; k < end; ++k) {
    const int32_t key = t.glyphs[static_cast<size_t>(k)];
    if (key >= 0) {
      // The pen stays unrounded and each glyph is snapped on its own, so rounding does not build
      // up along the run.
      const double pen = left + item.x + t.x_offsets[static_cast<size_t>(k)] + extra;
      const GlyphPlace place =
          place_glyph(subpixel_variant(key, pen - paint_state().snap_ox, s, 1), s);
      if (place.width > 0) {
        const bool colour = place.colour == 1;
        push_inst(window, snap_run_x(pen, place.left, s, 1),
                  snap_baseline(top + item.y, t.baseline, place.top, s), place.width, place.height,
                  0, static_cast<double>(colour ? InstanceKind::colour_glyph : InstanceKind::glyph),
                  0, 0, colour ? 0xFFFFFFFFu : ink, alpha, place.x, place.y, place.width * s,
                  place.height * s);
      }
    }
    // Added after the glyph is placed, so only later ones shift, and outside the key test, so a
    // space without a glyph still stretches.
    if (item.justify && stretches(k)) extra += step;
  }
}

}  // namespace

void paint_flow_line(InstanceArray& window, const FlowLineNode& node, double alpha) {
  if (!node.flow || node.line < 0 || static_cast<size_t>(node.line) >= node.flow->lines.size())
    return;
  const FlowLayout& f = *node.flow;
  const std::vector<FlowItem>& items = f.lines[static_cast<size_t>(node.line)];
  const double content = f.width - 2 * f.padding;
  const double left = f.padding + node.x, top = node.y;
  const double s = text_engine().device_scale > 0 ? text_engine().device_scale : 1;
  for (const FlowItem& item : items) {
    if (item.kind != FlowItem::Object || item.object < 0 ||
        static_cast<size_t>(item.object) >= f.objects.size())
      continue;
    const FlowObject& o = f.objects[static_cast<size_t>(item.object)];
    if (o.picture)
      paint_image(window, o.image_key, left + item.x, top + item.y, item.width, item.height,
                  ImageFit{}, 0, alpha, true);
  }
  // The bar is centred: for content 500 it starts 150 in and is 200 wide.
  for (const FlowItem& item : items)
    if (item.kind == FlowItem::Rule)
      push_box(window, left + 0.3 * content, top + item.y, content * 0.4, 1, 0, f.rule_colour, 0, 0,
               alpha);
  for (const FlowItem& item : items)
    if (item.kind == FlowItem::Text && item.block)
      paint_run(window, item, content, left, top, s, f.text_colour, alpha);
}

}  // namespace ulra
