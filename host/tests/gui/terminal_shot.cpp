// Draws a monospace grid of mixed Latin, CJK, combining and box-drawing text through the real
// renderer and keeps the window up, so that its picture can be taken and looked at. Prints
// "drawn" once the glyphs had frames to arrive.
#include <cstdio>
#include <string>
#include <vector>

#include "host/shell/linux_host.h"
#include "host/window/shell.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/glyph_atlas.h"
#include "text/terminal_grid.h"
#include "window/window_tree.h"
#include "window_host/terminal_paint.h"

using namespace ulra;
using namespace ulra::os;

namespace {

int g_frame = 0;
TerminalGrid g_grid;

int32_t wide(char32_t c) { return terminal_char_width(static_cast<int32_t>(c)); }

String utf16(char32_t c) {
  if (c < 0x10000) return String(1, static_cast<char16_t>(c));
  c -= 0x10000;
  return String{static_cast<char16_t>(0xD800 + (c >> 10)),
                static_cast<char16_t>(0xDC00 + (c & 0x3FF))};
}

// One row of cells from its text, a cell per code point (a combining mark joins the one
// before it), wide characters taking two columns.
TerminalRow row_of(const std::u32string& text, uint32_t fg = 0, uint16_t attributes = 0) {
  TerminalRow r;
  int32_t column = 0;
  for (char32_t c : text) {
    if (c >= 0x300 && c < 0x370 && !r.cells.empty()) {
      r.cells.back().text += utf16(c);
      r.cells.back().code_point = -1;
      continue;
    }
    TerminalCell cell;
    cell.column = column;
    cell.width = wide(c) == 2 ? 2 : 1;
    cell.text = utf16(c);
    cell.code_point = static_cast<int32_t>(c);
    cell.attributes = attributes;
    if (fg != 0) {
      cell.fg = fg;
      cell.attributes |= cell_attr::has_fg;
    }
    column += cell.width;
    r.cells.push_back(std::move(cell));
  }
  return r;
}

void fill_grid() {
  g_grid.session = [] { return std::optional<int32_t>(1); };
  g_grid.version = [] { return int64_t{1}; };
  g_grid.font_size = [] { return 16.0; };
  g_grid.row_height = [] { return 22.0; };
  g_grid.inset = [] { return std::pair<double, double>{8, 6}; };
  g_grid.focused = [] { return true; };
  g_grid.last_version = 1;
  g_grid.columns = 44;
  g_grid.rows = {
      row_of(U"$ ls ~/录像/2026-12-17", 0x7FD1FFFF),
      row_of(U"片段 segment-0001.mp4   12 MB  完成"),
      row_of(U"日本語 かな カナ | 한국어 | 中文"),
      row_of(U"e\u0301te\u0301  cafe\u0301  n\u0303  a\u0308 (combining)"),
      row_of(U"\u250C\u2500\u2500\u2500\u2500\u252C\u2500\u2500\u2500\u2500\u2510 "
             U"\u2588\u2593\u2592\u2591"),
      row_of(U"\u2502 \u8868 \u2502 ab \u2502 \u2580\u2584\u258C\u2590", 0xF5C26BFF),
      row_of(U"\u2514\u2500\u2500\u2500\u2500\u2534\u2500\u2500\u2500\u2500\u2518", 0,
             cell_attr::underline_mask & 0x0100),
      row_of(U"$ echo 你好，世界 hello"),
  };
  g_grid.rows_count = static_cast<int32_t>(g_grid.rows.size());
  g_grid.cursor_row = 7;
  g_grid.cursor_column = 27;
  g_grid.cursor_shape = 1;
  g_grid.cursor_flags = cursor_flag::visible;
  for (TerminalRow& r : g_grid.rows) r.rebuild(g_grid.columns, g_grid.fg, g_grid.bg);
}

void on_frame(double w, double h, double scale, double now) {
  ++g_frame;
  if (!current_window_tree) current_window_tree = WindowTree::make();
  WindowTree& wt = window_tree();
  wt.frame_ms = now;
  text_engine().device_scale = scale;  // glyphs rasterised for the window's pixels
  atlas_frame_start();
  clip_stack().numbers.clear();
  push_clip(-1e9, -1e9, 1e9, 1e9);
  InstanceArray& out = wt.instances;
  out.count = 0;
  // Logical units: the renderer scales to pixels.
  paint_terminal(wt, g_grid, 0, 0, w, h, 1, 1, 0, 0);
  glyph_atlas_reset();
  std::vector<double> inst(out.numbers.begin(), out.numbers.begin() + out.count * kInstanceSize);
  host().add_damage(-1, -1, -1, -1);
  host().draw_frame(inst, out.count, 0.118, 0.118, 0.118);
  if (g_frame == 40) {
    std::printf("drawn instances=%d\n", static_cast<int>(out.count));
    std::fflush(stdout);
  }
  if (g_frame < 60) host().request_frame();
}

}  // namespace

int main() {
  fill_grid();
  auto h = LinuxHost::install();
  h->set_window_frame(200, 100, 460, 196, false);
  h->run(
      u"Grid", on_frame, [](int32_t, double, double, int32_t) {},
      [](double, double, double, double, int32_t) {}, [](int32_t, int32_t) {},
      [](int32_t, const String&, int32_t, int32_t) {});
}
