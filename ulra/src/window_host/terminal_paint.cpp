/*
 * Turns a terminal grid into paint instances in layers that later ones cover: ground, row spans
 * and selection, cursor, glyphs with their lines, composition, scroll thumb. Drawing happens in
 * the node's local coordinates between a push and a pop of an empty clip; the instances added
 * since the start are then scaled, moved and given the outer clip in a single call. Cell metrics
 * and glyph ids come from two caches shared by all grids, dropped when the text engine's
 * generation changes. Block and box-drawing characters become rectangles sized to the cell, and
 * other text falls back to atlas glyphs.
 */
#include "window_host/terminal_paint.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>

#include "hostapi/host.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "signals/graph.h"
#include "text/glyph_atlas.h"
#include "text/terminal_grid.h"
#include "text/text_engine.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"
#include "window_host/layer_paint.h"

namespace ulra {

namespace {

// Sizes are keyed in hundredths: 13 and 13.004 both give 1300, while 13.01 gives 1301. A cached
// answer therefore stands for any size that rounds to its key.
int64_t size_key(double size) { return static_cast<int64_t>(std::llround(size * 100)); }

// `known` is kept apart from `generation`, so the first check stamps the caches even if the
// engine's own generation is -1 at that moment.
struct GridCaches {
  std::unordered_map<int64_t, CellMetrics> metrics;
  std::unordered_map<std::string, int32_t> glyphs;
  int32_t generation{-1};
  bool known{false};
};

GridCaches& caches() {
  static GridCaches c;
  return c;
}

// A new atlas generation drops both caches: glyph ids and metrics may have moved.
void check_generation(GridCaches& c) {
  const int32_t g = text_engine().generation_seen;
  // Both lookups below call this before they touch a map, so an entry of an older generation is
  // not handed out.
  if (!c.known || c.generation != g) {
    c.metrics.clear();
    c.glyphs.clear();
    c.generation = g;
    c.known = true;
  }
}

void fill(InstanceArray& out, double x, double y, double w, double h, double radius,
          uint32_t colour, double alpha) {
  // The two zeros are the border's width and colour; the cursor outline in paint_terminal is the
  // one box here that sets them.
  push_box(out, x, y, w, h, radius, colour, 0, 0, alpha);
}

// Arm weights of the box-drawing characters: 0 none, 1 light, 2 heavy, 3 double; in the
// order up, down, left, right.
using Arms = std::array<uint8_t, 4>;

// On false `a` is left unwritten, so a caller may read it only after a true answer. Dashed lines
// such as 0x2504 share the solid arms of 0x2500, and the rounded corner 0x256D those of 0x250C.
// Mixed light and heavy forms such as 0x250D are not in the table and end up as font glyphs.
bool box_arms(int32_t cp, Arms& a) {
  auto set = [&](int u, int d, int l, int r) {
    a = {uint8_t(u), uint8_t(d), uint8_t(l), uint8_t(r)};
    return true;
  };
  switch (cp) {
    case 0x2500:
    case 0x2504:
    case 0x2508:
    case 0x254C:
      return set(0, 0, 1, 1);
    case 0x2501:
    case 0x2505:
    case 0x2509:
    case 0x254D:
      return set(0, 0, 2, 2);
    case 0x2502:
    case 0x2506:
    case 0x250A:
    case 0x254E:
      return set(1, 1, 0, 0);
    case 0x2503:
    case 0x2507:
    case 0x250B:
    case 0x254F:
      return set(2, 2, 0, 0);
    case 0x250C:
    case 0x256D:
      return set(0, 1, 0, 1);
    case 0x250F:
      return set(0, 2, 0, 2);
    case 0x2510:
    case 0x256E:
      return set(0, 1, 1, 0);
    case 0x2513:
      return set(0, 2, 2, 0);
    case 0x2514:
    case 0x2570:
      return set(1, 0, 0, 1);
    case 0x2517:
      return set(2, 0, 0, 2);
    case 0x2518:
    case 0x256F:
      return set(1, 0, 1, 0);
    case 0x251B:
      return set(2, 0, 2, 0);
    case 0x251C:
      return set(1, 1, 0, 1);
    case 0x2523:
      return set(2, 2, 0, 2);
    case 0x2524:
      return set(1, 1, 1, 0);
    case 0x252B:
      return set(2, 2, 2, 0);
    case 0x252C:
      return set(0, 1, 1, 1);
    case 0x2533:
      return set(0, 2, 2, 2);
    case 0x2534:
      return set(1, 0, 1, 1);
    case 0x253B:
      return set(2, 0, 2, 2);
    case 0x253C:
      return set(1, 1, 1, 1);
    case 0x254B:
      return set(2, 2, 2, 2);
    case 0x2550:
      return set(0, 0, 3, 3);
    case 0x2551:
      return set(3, 3, 0, 0);
    case 0x2552:
      return set(0, 1, 0, 3);
    case 0x2553:
      return set(0, 3, 0, 1);
    case 0x2554:
      return set(0, 3, 0, 3);
    case 0x2555:
      return set(0, 1, 3, 0);
    case 0x2556:
      return set(0, 3, 1, 0);
    case 0x2557:
      return set(0, 3, 3, 0);
    case 0x2558:
      return set(1, 0, 0, 3);
    case 0x2559:
      return set(3, 0, 0, 1);
    case 0x255A:
      return set(3, 0, 0, 3);
    case 0x255B:
      return set(1, 0, 3, 0);
    case 0x255C:
      return set(3, 0, 1, 0);
    case 0x255D:
      return set(3, 0, 3, 0);
    case 0x255E:
      return set(1, 1, 0, 3);
    case 0x255F:
      return set(3, 3, 0, 1);
    case 0x2560:
      return set(3, 3, 0, 3);
    case 0x2561:
      return set(1, 1, 3, 0);
    case 0x2562:
      return set(3, 3, 1, 0);
    case 0x2563:
      return set(3, 3, 3, 0);
    case 0x2564:
      return set(0, 1, 3, 3);
    case 0x2565:
      return set(0, 3, 1, 1);
    case 0x2566:
      return set(0, 3, 3, 3);
    case 0x2567:
      return set(1, 0, 3, 3);
    case 0x2568:
      return set(3, 0, 1, 1);
    case 0x2569:
      return set(3, 0, 3, 3);
    case 0x256A:
      return set(1, 1, 3, 3);
    case 0x256B:
      return set(3, 3, 1, 1);
    case 0x256C:
      return set(3, 3, 3, 3);
    case 0x2574:
      return set(0, 0, 1, 0);
    case 0x2575:
      return set(1, 0, 0, 0);
    case 0x2576:
      return set(0, 0, 0, 1);
    case 0x2577:
      return set(0, 1, 0, 0);
    case 0x2578:
      return set(0, 0, 2, 0);
    case 0x2579:
      return set(2, 0, 0, 0);
    case 0x257A:
      return set(0, 0, 0, 2);
    case 0x257B:
      return set(0, 2, 0, 0);
    default:
      return false;
  }
}

// The line is centred on `cy`: weight 1 covers cy - 0.5 to cy + 0.5, weight 2 covers cy - 1 to cy
// + 1, and weight 3 is two lines of 1 with a gap of 2 between them. Weight 0 matches no test and
// draws nothing, so callers pass absent arms without asking.
void horizontal(InstanceArray& out, double x0, double x1, double cy, int weight, uint32_t c,
                double alpha) {
  if (x1 <= x0) return;
  if (weight == 1) fill(out, x0, cy - 0.5, x1 - x0, 1, 0, c, alpha);
  if (weight == 2) fill(out, x0, cy - 1, x1 - x0, 2, 0, c, alpha);
  if (weight == 3) {
    fill(out, x0, cy - 2, x1 - x0, 1, 0, c, alpha);
    fill(out, x0, cy + 1, x1 - x0, 1, 0, c, alpha);
  }
}

// The same weights turned by a quarter, centred on `cx`. An empty or reversed span returns first,
// so no box of zero or negative height is pushed.
void vertical(InstanceArray& out, double y0, double y1, double cx, int weight, uint32_t c,
              double alpha) {
  if (y1 <= y0) return;
  if (weight == 1) fill(out, cx - 0.5, y0, 1, y1 - y0, 0, c, alpha);
  if (weight == 2) fill(out, cx - 1, y0, 2, y1 - y0, 0, c, alpha);
  if (weight == 3) {
    fill(out, cx - 2, y0, 1, y1 - y0, 0, c, alpha);
    fill(out, cx + 1, y0, 1, y1 - y0, 0, c, alpha);
  }
}

// Answers false outside 0x2580 to 0x259F and otherwise draws and answers true. Left blocks shrink
// as the code rises: 0x258C gives w * 4 / 8, half the cell. The shades 0x2591 to 0x2593 fill the
// whole cell at 25, 50 and 75 percent of `alpha`.
bool draw_block(InstanceArray& out, int32_t cp, double x, double y, double w, double h, uint32_t c,
                double alpha) {
  if (cp < 0x2580 || cp > 0x259F) return false;
  if (cp == 0x2580)
    fill(out, x, y, w, h / 2, 0, c, alpha);
  else if (cp <= 0x2588) {
    // Lower blocks grow from the bottom edge: 0x2582 in a cell 16 high gives part = 16 * 2 / 8 =
    // 4, drawn from y + 12. 0x2588 gives 8 / 8, the full cell.
    const double part = h * (cp - 0x2580) / 8;
    fill(out, x, y + h - part, w, part, 0, c, alpha);
  } else if (cp <= 0x258F)
    fill(out, x, y, w * (0x2590 - cp) / 8, h, 0, c, alpha);
  else if (cp == 0x2590)
    fill(out, x + w / 2, y, w - w / 2, h, 0, c, alpha);
  else if (cp <= 0x2593)
    fill(out, x, y, w, h, 0, c, alpha * 0.25 * (cp - 0x2590));
  else if (cp == 0x2594)
    fill(out, x, y, w, h / 8, 0, c, alpha);
  else if (cp == 0x2595)
    fill(out, x + w * 7 / 8, y, w / 8, h, 0, c, alpha);
  else {
    // Quadrants: upper left 1, upper right 2, lower left 4, lower right 8.
    static constexpr uint8_t kQuads[10] = {4,         8,         1, 1 | 4 | 8, 1 | 8,
                                           1 | 2 | 4, 1 | 2 | 8, 2, 2 | 4,     2 | 4 | 8};
    // Only 0x2596 to 0x259F get here, so the index stays within 0 to 9. For example 0x2599 reads
    // entry 3, which is 1 | 4 | 8: every quadrant but the upper right.
    const uint8_t q = kQuads[cp - 0x2596];
    const double hw = w / 2, hh = h / 2;
    if (q & 1) fill(out, x, y, hw, hh, 0, c, alpha);
    if (q & 2) fill(out, x + hw, y, w - hw, hh, 0, c, alpha);
    if (q & 4) fill(out, x, y + hh, hw, h - hh, 0, c, alpha);
    if (q & 8) fill(out, x + hw, y + hh, w - hw, h - hh, 0, c, alpha);
  }
  return true;
}

// Pushes the glyph of a cell text at `x` on `baseline`; answers its advance box width or 0.
void push_glyph(InstanceArray& out, int32_t id, double x, double baseline, double cell_w,
                int32_t cells, uint32_t ink, double alpha) {
  // A negative id means there is nothing to draw, and it is turned away before place_glyph is
  // asked about it.
  if (id < 0) return;
  TextEngine& e = text_engine();
  // A scale that is not positive counts as 1; the atlas source size below is the placed size times
  // `v` and would otherwise be 0 or negative.
  const double v = e.device_scale > 0 ? e.device_scale : 1;
  GlyphPlace place = place_glyph(id, v);
  if (place.width <= 0 || place.height <= 0) return;
  double gx = x;
  // A wide cell centres a glyph narrower than itself.
  if (cells == 2 && place.width + place.left < cell_w * 2 - 1)
    gx += (cell_w * 2 - (place.width + place.left)) * 0.5 - place.left;
  const double px = snap_run_x_free(gx, place.left, v, 1);
  const double py = snap_baseline_free(baseline, 0, place.top, v);
  // A colour glyph brings its own colours, so it is pushed as its own kind with opaque white in
  // place of the ink. `alpha` still applies, so faint text and opacity reach it.
  const bool colour = place.colour == 1;
  push_inst(out, px, py, place.width, place.height, 0,
            static_cast<double>(colour ? InstanceKind::colour_glyph : InstanceKind::glyph), 0, 0,
            colour ? 0xFFFFFFFFu : ink, alpha, place.x, place.y, place.width * v, place.height * v);
}

// Needs i < s.size(). It moves `i` by 2 for a surrogate pair and by 1 otherwise, so loops over it
// end; a lone surrogate comes back as it stands. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
// 0x1F600.
int32_t utf16_next(const String& s, size_t& i) {
  char16_t a = s[i++];
  if (a >= 0xD800 && a < 0xDC00 && i < s.size() && s[i] >= 0xDC00 && s[i] < 0xE000)
    return 0x10000 + ((a - 0xD800) << 10) + (s[i++] - 0xDC00);
  return a;
}

// The way back from utf16_next: 0x1F600 less 0x10000 is 0xF600, whose upper part 0x3D gives D83D
// and whose lower ten bits 0x200 give DE00. A lone surrogate passes through as one unit.
String utf16_of(int32_t cp) {
  String s;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    s += static_cast<char16_t>(0xD800 + (cp >> 10));
    s += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    s += static_cast<char16_t>(cp);
  }
  return s;
}

}  // namespace

CellMetrics terminal_cell_metrics(double size) {
  GridCaches& c = caches();
  check_generation(c);
  // Emptied whole rather than entry by entry, before the lookup; the sizes still in use are
  // measured again on their next call.
  if (c.metrics.size() > 64) c.metrics.clear();
  const int64_t key = size_key(size);
  if (auto it = c.metrics.find(key); it != c.metrics.end()) return it->second;
  CellMetrics m;
  m.width = text_width(u"M", size, 400, font_flags::monospace);
  // The negated test also catches a NaN width. At size 13 the stand-by width is 0.6 * 13 = 7.8,
  // and it is at least 4, so columns keep a positive step.
  if (!(m.width > 1)) m.width = std::max(0.6 * size, 4.0);
  FontMetrics f = font_metrics(size, 400, font_flags::monospace);
  m.ascent = f.ascent;
  m.descent = f.descent;
  c.metrics[key] = m;
  return m;
}

int32_t terminal_glyph_id(const String& text, double size, int32_t weight, int32_t flags) {
  GridCaches& c = caches();
  check_generation(c);
  if (c.glyphs.size() > 4096) c.glyphs.clear();
  // The separators keep the fields and the text units apart: units 6 and 5 give "6,5," while the
  // single unit 65 gives "65,". Without them different texts could share one glyph id.
  std::string key = std::to_string(size_key(size)) + ":" + std::to_string(weight) + ":" +
                    std::to_string(flags) + ":";
  for (char16_t u : text) key += std::to_string(u) + ",";
  if (auto it = c.glyphs.find(key); it != c.glyphs.end()) return it->second;
  const int32_t id = host().glyph_run_id(text, size, weight, flags);
  // A negative id is stored like any other, so a text without a glyph is not asked of the host
  // again until the cache is emptied.
  c.glyphs[key] = id;
  return id;
}

// On false nothing has been pushed, which lets the caller draw the font's glyph instead.
bool draw_box_char(InstanceArray& out, int32_t cp, double x, double y, double cw, double rh,
                   uint32_t colour, double alpha) {
  if (draw_block(out, cp, x, y, cw, rh, colour, alpha)) return true;
  Arms a;
  if (!box_arms(cp, a)) return false;
  const double cx = x + cw / 2, cy = y + rh / 2;
  const int up = a[0], down = a[1], left = a[2], right = a[3];
  // A straight line of one weight goes out as one rectangle from edge to edge, so there is no
  // joint at the cell's centre and it meets the same line in the next cell.
  if (left == right && left && !up && !down) {
    horizontal(out, x, x + cw, cy, left, colour, alpha);
    return true;
  }
  if (up == down && up && !left && !right) {
    vertical(out, y, y + rh, cx, up, colour, alpha);
    return true;
  }
  // Arms that meet a crossing arm reach half a unit past the centre, which closes the corner. For
  // 0x250C in a cell of 8 by 16 the right arm runs from x 3.5 to 8 and the down arm from y 7.5 to
  // 16, sharing the unit square at the centre. A lone arm such as 0x2574 stops at the centre.
  const double h = up || down ? 0.5 : 0, v = left || right ? 0.5 : 0;
  horizontal(out, x, cx + h, cy, left, colour, alpha);
  horizontal(out, cx - h, x + cw, cy, right, colour, alpha);
  vertical(out, y, cy + v, cx, up, colour, alpha);
  vertical(out, cy - v, y + rh, cx, down, colour, alpha);
  return true;
}

void draw_underline(InstanceArray& out, int32_t style, double x, double y, double width, double rh,
                    uint32_t colour, double alpha) {
  // The base line sits 2 above the row's bottom, so a single line of 1 stays inside the row.
  const double base = y + rh - 2, end = x + width;
  switch (style) {
    case 1:
      fill(out, x, base, width, 1, 0, colour, alpha);
      break;
    case 2:
      fill(out, x, base - 2, width, 1, 0, colour, alpha);
      fill(out, x, base, width, 1, 0, colour, alpha);
      break;
    // Steps 2 wide alternate between base + 0.3 and base - 1.2. The last is cut at `end`, and a
    // rest of half a unit or less is dropped: a width of 7 gives steps at 0, 2 and 4 of full width
    // and one at 6 that is 1 wide.
    case 3: {
      bool up = false;
      for (double px = x; px < end - 0.5; px += 2, up = !up)
        fill(out, px, up ? base - 1.2 : base + 0.3, std::min(end - px, 2.0), 1.1, 0, colour, alpha);
      break;
    }
    case 4:
      for (double px = x; px < end - 0.5; px += 3)
        fill(out, px, base, std::min(end - px, 1.5), 1, 0, colour, alpha);
      break;
    case 5:
      for (double px = x; px < end - 0.5; px += 5.5)
        fill(out, px, base, std::min(end - px, 3.5), 1, 0, colour, alpha);
      break;
    default:
      break;
  }
}

// Grid cells bring their own width; within paint_terminal this rule serves the composition, which
// has no cells yet. Anything outside the ranges counts as 1 column, combining marks included.
int32_t terminal_char_width(int32_t c) {
  const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
                    (c >= 0x3040 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                    (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE10 && c <= 0xFE6F) ||
                    (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
                    (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFF);
  return wide ? 2 : 1;
}

void paint_terminal(WindowTree& window, TerminalGrid& grid, double screen_x, double screen_y,
                    double width, double height, double scale, double opacity, double ox,
                    double oy) {
  // Written as negations so that NaN returns too. This return comes before the reads below, so a
  // grid without area or opacity does not subscribe to them here.
  if (!(width > 0) || !(height > 0) || !(opacity > 0)) return;
  // Read subscribing, so a change of any of these repaints the node.
  if (grid.version) grid.version();
  const double size = grid.font_size ? grid.font_size() : 13;
  const double row_h = grid.row_height ? grid.row_height() : size * 1.4;
  const auto [ix, iy] = grid.inset ? grid.inset() : std::pair<double, double>{0, 0};
  const bool focused = grid.focused && grid.focused();
  const String composition = grid.composition ? grid.composition() : String{};
  const double now = window.frame_ms;
  grid.read(false, now);

  const CellMetrics m = terminal_cell_metrics(size);
  const double cw = m.width, left = ox + ix, top = oy + iy;
  // Centres ascent plus descent in the row: with row_h 18, ascent 10 and descent 3 the baseline
  // lies (18 - 13) * 0.5 + 10 = 12.5 below the row's top.
  const double baseline = (row_h - m.ascent - m.descent) * 0.5 + m.ascent;
  auto row_top = [&](int32_t r) { return top + r * row_h; };
  // A row that is partly inside the box counts as drawn; one that only touches an edge does not.
  auto row_drawn = [&](int32_t r) { return row_top(r) + row_h > oy && row_top(r) < oy + height; };

  InstanceArray& out = window.instances;
  // The stack is one flat list with kClipEntry numbers to an entry, so an empty stack gives -1 and
  // an unbounded outer clip. It has to be read before push_clip_none puts another entry on top.
  const int32_t top_clip = static_cast<int32_t>(clip_stack().numbers.size()) / kClipEntry - 1;
  const ClipGroup outer =
      top_clip >= 0
          ? clip_at(top_clip)
          : ClipGroup{-kUnboundedClip, -kUnboundedClip, kUnboundedClip, kUnboundedClip, {}, {}};
  // Marks where this grid's instances start, so that the scaling at the end leaves earlier ones as
  // they are.
  const int32_t first = out.count;
  push_clip_none();

  // With the default background no ground box is pushed, and what lies behind the grid shows
  // between the spans.
  if (grid.bg != grid.default_bg) fill(out, ox, oy, width, height, 0, grid.bg, opacity);

  const bool cursor_drawn = (grid.cursor_flags & cursor_flag::visible) && composition.empty();
  // Only the filled block hides the glyph beneath it, so only then does that glyph take the ground
  // colour. The outline, bar and underline shapes leave the ink alone.
  const bool inverts = cursor_drawn && focused && grid.cursor_shape == 1;
  const int32_t rows = static_cast<int32_t>(grid.rows.size());
  for (int32_t r = 0; r < rows; ++r) {
    if (!row_drawn(r)) continue;
    const TerminalRow& row = grid.rows[size_t(r)];
    for (const TerminalSpan& s : row.spans)
      fill(out, left + s.start * cw, row_top(r), s.width * cw, row_h, 0, s.colour, opacity);
    if (row.selection_start != kNoSelection && row.selection_end >= row.selection_start &&
        row.selection_start < grid.columns) {
      // Both ends are inclusive and cut to the grid: with 80 columns, a selection from 70 to 99
      // becomes 70 to 79 and is 10 cells wide.
      const int32_t s = std::clamp(row.selection_start, 0, grid.columns - 1);
      const int32_t e = std::clamp(row.selection_end, s, grid.columns - 1);
      fill(out, left + s * cw, row_top(r), (e - s + 1) * cw, row_h, 2, grid.selection_colour,
           opacity);
    }
  }

  const bool cursor_in = grid.cursor_row >= 0 && grid.cursor_row < rows;
  const double cx = left + grid.cursor_column * cw, cy = top + grid.cursor_row * row_h;
  const int32_t cells = grid.cursor_flags & cursor_flag::wide ? 2 : 1;
  if (cursor_drawn && cursor_in) {
    const uint32_t cc = grid.cursor_colour;
    if (!focused || grid.cursor_shape == 3)
      push_box(out, cx, cy, cells * cw, row_h, 1, 0, 1.2, cc, 0.85 * opacity);
    else if (grid.cursor_shape == 0)
      fill(out, cx, cy + 1, 2, std::max(row_h - 2, 2.0), 1, cc, opacity);
    else if (grid.cursor_shape == 2)
      fill(out, cx, cy + row_h - 2.5, cells * cw, 2, 0.5, cc, opacity);
    else
      fill(out, cx, cy, cells * cw, row_h, 1, cc, 0.9 * opacity);
  }
  // Runs even when no cursor is drawn. The instances are scaled only at the end, so the caret is
  // mapped by hand: with ox 10, cx 50, scale 1.5 and screen_x 200 it is told 40 * 1.5 + 200 = 260.
  if (grid.caret_report)
    grid.caret_report((cx - ox) * scale + screen_x, (cy - oy) * scale + screen_y, row_h * scale);

  // A second walk over the rows, so that a glyph reaching into a neighbouring cell or row is not
  // covered by that neighbour's ground.
  for (int32_t r = 0; r < rows; ++r) {
    if (!row_drawn(r)) continue;
    const double y = row_top(r);
    for (const TerminalCell& c : grid.rows[size_t(r)].cells) {
      if (c.attributes & cell_attr::hidden) continue;
      const double x = left + c.column * cw, w = c.width * cw;
      // The cursor's inversion comes before the inverse attribute. A cell colour of 0 means unset
      // and falls back to the grid's colour.
      uint32_t ink;
      if (inverts && r == grid.cursor_row && c.column >= grid.cursor_column &&
          c.column <= grid.cursor_column + cells - 1)
        ink = grid.bg;
      else if (c.attributes & cell_attr::inverse)
        ink = c.bg != 0 ? c.bg : grid.bg;
      else
        ink = c.fg != 0 ? c.fg : grid.fg;
      const double alpha = c.attributes & cell_attr::faint ? 0.62 * opacity : opacity;
      // Empty text skips only the glyph; the underline, strike and overline below still draw, so a
      // blank cell keeps its lines.
      if (!c.text.empty() && !draw_box_char(out, c.code_point, x, y, cw, row_h, ink, alpha)) {
        int32_t flags = font_flags::monospace;
        if (c.attributes & cell_attr::italic) flags |= font_flags::italic;
        const int32_t weight = c.attributes & cell_attr::bold ? 700 : 400;
        push_glyph(out, terminal_glyph_id(c.text, size, weight, flags), x, y + baseline, cw,
                   c.width, ink, alpha);
      }
      const int32_t style = (c.attributes & cell_attr::underline_mask) >> 8;
      if (style != 0)
        draw_underline(out, style, x, y, w, row_h, c.underline != 0 ? c.underline : ink, alpha);
      if (c.attributes & cell_attr::strike) fill(out, x, y + 0.52 * row_h, w, 1, 0, ink, alpha);
      if (c.attributes & cell_attr::overline) fill(out, x, y + 1, w, 1, 0, ink, alpha);
    }
  }

  if (!composition.empty() && cursor_in) {
    // Counted in a first walk because the box lies under the glyphs and has to be pushed before
    // them. With cw 8, a wide and then a narrow character make 3 columns: the box is 24 wide and
    // the glyphs start at 0 and 16.
    int32_t columns = 0;
    for (size_t i = 0; i < composition.size();)
      columns += terminal_char_width(utf16_next(composition, i));
    const double w = std::max(columns, 1) * cw;
    fill(out, cx, cy, w, row_h, 2, 0x252830F8, opacity);
    fill(out, cx, cy + row_h - 2, w, 1.5, 0, grid.cursor_colour, opacity);
    int32_t at = 0;
    for (size_t i = 0; i < composition.size();) {
      const int32_t cp = utf16_next(composition, i);
      const int32_t n = terminal_char_width(cp);
      push_glyph(out, terminal_glyph_id(utf16_of(cp), size, 400, font_flags::monospace),
                 cx + at * cw, cy + baseline, cw, n, grid.fg, opacity);
      at += n;
    }
    fill(out, cx + w, cy + 2, 1.8, std::max(row_h - 4, 2.0), 0.9, grid.cursor_colour, opacity);
  }

  if (grid.visible_lines < grid.total_lines && grid.visible_lines > 0 && height > 16) {
    double alpha = 0.52;
    if (grid.modes & 0x0080) {
      // With this mode bit the thumb holds 0.42 for 600 ms and then fades to nothing by 900: at t
      // = 750 it has (900 - 750) / 300 * 0.42 = 0.21. While it holds, one frame at the 600 mark is
      // enough; during the fade a frame is asked for each time.
      const double t = now - grid.scroll_change_time;
      if (t >= 0 && t < 600) {
        alpha = 0.42;
        want_frame_at(grid.scroll_change_time + 600, false, "terminal scroll");
      } else if (t >= 600 && t < 900) {
        clock_read("terminal scroll fade");
        request_frame();
        want_frame_at(grid.scroll_change_time + 900, false, "terminal scroll");
        alpha = std::clamp((900 - t) / 300, 0.0, 1.0) * 0.42;
        if (alpha <= 0.01) alpha = 0;
      } else {
        alpha = 0;
      }
    }
    if (alpha > 0) {
      const double track = std::max(height - 8, 8.0);
      const double total = static_cast<double>(grid.total_lines);
      const double visible = static_cast<double>(grid.visible_lines);
      const double thumb = std::clamp(visible / total * track, 24.0, track);
      // Divides by the lines that can scroll away, not by all: 1000 lines with 100 visible and the
      // first at 900 gives 1, which puts the thumb at the track's end.
      const double pos = std::clamp(
          static_cast<double>(grid.first_visible) / std::max(total - visible, 1.0), 0.0, 1.0);
      fill(out, ox + width - 5.5, oy + 4 + pos * (track - thumb), 3.5, thumb, 1.75, 0xFFFFFFFC,
           alpha * opacity);
    }
  }

  // The empty clip comes off first, so the stack is again as the caller left it; the outer clip
  // read at the start goes to scale_instances instead.
  pop_clip();
  scale_instances(window, first, out.count, ox, oy, scale, scale, screen_x - ox, screen_y - oy,
                  {outer.left, outer.top, outer.right, outer.bottom},
                  {outer.radii[0], outer.radii[1], outer.radii[2], outer.radii[3]},
                  {outer.smoothing[0], outer.smoothing[1], outer.smoothing[2], outer.smoothing[3]});
}

}  // namespace ulra
