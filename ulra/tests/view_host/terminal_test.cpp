// The monospace grid: its byte snapshot read into rows of cells, and those rows painted as
// grounds, selection, cursor, box and block characters, underlines and a fading scroll thumb.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/terminal_grid.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "window_host/terminal_paint.h"

namespace ulra {
namespace {

struct CellRec {
  int column{0}, width{1};
  uint16_t attributes{0};
  uint32_t fg{0}, bg{0}, underline{0};  // 0xRRGGBB, written when the attribute bit says so
  std::string text;
};
struct RowRec {
  int index{0}, sel_start{kNoSelection}, sel_end{kNoSelection};
  std::vector<CellRec> cells;
};
struct Snap {
  int kind{2}, columns{10}, rows{2}, cursor_column{0}, cursor_row{0}, shape{1}, flags{0};
  int modes{0};
  uint32_t fg{0}, bg{0}, cursor{0};
  uint32_t total{0}, first{0}, visible{0};
  std::vector<RowRec> records;
};

void put16(Bytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v) {
  put16(b, v & 0xFFFF);
  put16(b, v >> 16);
}
void put_rgb(Bytes& b, uint32_t rgb) {
  b.push_back(uint8_t(rgb >> 16));
  b.push_back(uint8_t(rgb >> 8));
  b.push_back(uint8_t(rgb));
}

Bytes bytes_of(const Snap& s) {
  Bytes b{1, uint8_t(s.kind)};
  put16(b, s.columns);
  put16(b, s.rows);
  put16(b, s.cursor_column);
  put16(b, s.cursor_row);
  b.push_back(uint8_t(s.shape));
  b.push_back(uint8_t(s.flags));
  put16(b, s.modes);
  put_rgb(b, s.fg);
  put_rgb(b, s.bg);
  put_rgb(b, s.cursor);
  b.push_back(0);
  put32(b, s.total);
  put32(b, s.first);
  put32(b, s.visible);
  put16(b, static_cast<uint32_t>(s.records.size()));
  put32(b, 0);
  for (const RowRec& r : s.records) {
    put16(b, r.index);
    put16(b, r.sel_start);
    put16(b, r.sel_end);
    put16(b, static_cast<uint32_t>(r.cells.size()));
    for (const CellRec& c : r.cells) {
      put16(b, c.column);
      b.push_back(uint8_t(c.width));
      b.push_back(uint8_t(c.text.size()));
      put16(b, c.attributes);
      if (c.attributes & cell_attr::has_fg) put_rgb(b, c.fg);
      if (c.attributes & cell_attr::has_bg) put_rgb(b, c.bg);
      if (c.attributes & cell_attr::has_underline_colour) put_rgb(b, c.underline);
      b.insert(b.end(), c.text.begin(), c.text.end());
    }
  }
  return b;
}

struct Terminal : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  TerminalGrid grid;
  int64_t version = 1;
  std::vector<Bytes> answers;  // answered in turn; the last one stays
  std::vector<bool> asked_full;
  void SetUp() override {
    host = testing::install_test_host();
    grid.session = [] { return std::optional<int32_t>(7); };
    grid.version = [this] { return version; };
    grid.font_size = [] { return 10.0; };
    grid.row_height = [] { return 20.0; };
    host->slots.terminal_bytes.fn = [this](int32_t id, bool full) {
      EXPECT_EQ(id, 7);
      asked_full.push_back(full);
      if (answers.empty()) return Bytes{};
      Bytes b = answers.front();
      if (answers.size() > 1) answers.erase(answers.begin());
      return b;
    };
  }
  void serve(std::vector<Snap> snaps) {
    answers.clear();
    for (const Snap& s : snaps) answers.push_back(bytes_of(s));
  }
};

TEST_F(Terminal, AFullSnapshotGivesRowsCellsTextAndTheCursor) {
  Snap s;
  s.cursor_column = 3;
  s.cursor_row = 1;
  s.flags = cursor_flag::visible | cursor_flag::has_fg;
  s.fg = 0x102030;
  s.records = {{0, kNoSelection, kNoSelection, {{0, 1, 0, 0, 0, 0, "a"}, {5, 1, 0, 0, 0, 0, "b"}}},
               // A wide CJK cell, a combining mark in one cluster, and a hidden cell.
               {1,
                2,
                4,
                {{0, 2, 0, 0, 0, 0, "\xE4\xB8\xAD"},
                 {2, 1, 0, 0, 0, 0, "e\xCC\x81"},
                 {3, 1, cell_attr::hidden, 0, 0, 0, "x"},
                 {4, 1, 0, 0, 0, 0, "z"}}}};
  serve({s});
  grid.read(false);
  ASSERT_EQ(grid.rows.size(), 2u);
  EXPECT_EQ(grid.columns, 10);
  EXPECT_EQ(grid.cursor_column, 3);
  EXPECT_EQ(grid.cursor_row, 1);
  EXPECT_EQ(grid.fg, 0x102030FFu);
  EXPECT_EQ(grid.bg, grid.default_bg);  // not given: the node's own
  EXPECT_EQ(grid.rows[0].text, u"a    b");
  EXPECT_EQ(grid.rows[1].text, u"\u4E2De\u0301 z");  // the hidden cell adds nothing
  EXPECT_EQ(grid.rows[1].cells[0].code_point, 0x4E2D);
  EXPECT_EQ(grid.rows[1].cells[1].code_point, -1);
  EXPECT_EQ(grid.rows[1].selection_start, 2);
  EXPECT_EQ(grid.text(), u"a    b\n\u4E2De\u0301 z");
  ASSERT_EQ(asked_full.size(), 1u);
  EXPECT_TRUE(asked_full[0]);  // no rows yet: a full one

  // The same version asks nothing.
  grid.read(false);
  EXPECT_EQ(asked_full.size(), 1u);
}

TEST_F(Terminal, APartialSnapshotOfAnotherSizeIsDroppedForAFullOne) {
  Snap full;
  full.records = {{0, kNoSelection, kNoSelection, {{0, 1, 0, 0, 0, 0, "a"}}}};
  serve({full});
  grid.read(false);
  Snap partial = full;
  partial.kind = 1;
  partial.columns = 12;
  partial.records = {{0, kNoSelection, kNoSelection, {{0, 1, 0, 0, 0, 0, "p"}}}};
  Snap again = full;
  again.columns = 12;
  again.records = {{0, kNoSelection, kNoSelection, {{0, 1, 0, 0, 0, 0, "f"}}}};
  serve({partial, again});
  ++version;
  grid.read(false);
  ASSERT_EQ(asked_full.size(), 3u);
  EXPECT_FALSE(asked_full[1]);
  EXPECT_TRUE(asked_full[2]);
  EXPECT_EQ(grid.columns, 12);
  EXPECT_EQ(grid.rows[0].text, u"f");
}

TEST_F(Terminal, SpansFollowInverseAndGroundRulesAndColoursRebuildOnlyWhatTheySay) {
  Snap s;
  s.flags = cursor_flag::has_fg | cursor_flag::has_bg;
  s.fg = 0xEEEEEE;
  s.bg = 0x000000;
  const uint16_t bg = cell_attr::has_bg;
  s.records = {{0,
                kNoSelection,
                kNoSelection,
                {{0, 1, cell_attr::inverse, 0, 0, 0, "i"},  // the grid's foreground
                 {1, 1, bg, 0, 0xFF0000, 0, "r"},           // joins no span before it
                 {2, 1, bg, 0, 0xFF0000, 0, "r"},           // extends it
                 {3, 1, bg, 0, 0x000000, 0, "g"}}},         // the grid's ground: nothing
               {1, kNoSelection, kNoSelection, {{0, 1, cell_attr::inverse, 0, 0, 0, "j"}}}};
  serve({s});
  grid.read(false);
  const auto& spans = grid.rows[0].spans;
  ASSERT_EQ(spans.size(), 2u);
  EXPECT_EQ(spans[0].colour, 0xEEEEEEFFu);
  EXPECT_EQ(spans[1].start, 1);
  EXPECT_EQ(spans[1].width, 2);
  EXPECT_EQ(spans[1].colour, 0xFF0000FFu);

  // A kind-1 snapshot with a new foreground rebuilds only the row it names.
  Snap change = s;
  change.kind = 1;
  change.fg = 0x00FF00;
  change.records = {{0, kNoSelection, kNoSelection, {{0, 1, cell_attr::inverse, 0, 0, 0, "i"}}}};
  serve({change});
  ++version;
  grid.read(false);
  EXPECT_EQ(grid.rows[0].spans[0].colour, 0x00FF00FFu);
  EXPECT_EQ(grid.rows[1].spans[0].colour, 0xEEEEEEFFu);  // kept until it is named

  // Kind 0 with a new foreground rebuilds every row's spans from the cells it keeps.
  Snap header = change;
  header.kind = 0;
  header.fg = 0x0000FF;
  header.records.clear();
  serve({header});
  ++version;
  grid.read(false);
  EXPECT_EQ(grid.rows[1].spans[0].colour, 0x0000FFFFu);
  EXPECT_EQ(grid.rows[1].cells[0].text, u"j");
}

TEST_F(Terminal, TruncatedShortAndSessionlessAnswers) {
  Snap s;
  s.records = {{0, kNoSelection, kNoSelection, {{0, 1, cell_attr::has_fg, 0, 0, 0, ""}}}};
  Bytes b = bytes_of(s);
  // Cut inside the foreground colour: it counts as absent, the cell is kept.
  b.resize(b.size() - 2);
  answers = {b};
  grid.read(false);
  ASSERT_EQ(grid.rows[0].cells.size(), 1u);
  EXPECT_EQ(grid.rows[0].cells[0].fg, 0u);

  // A short answer changes nothing.
  answers = {Bytes(41, 1)};
  ++version;
  grid.read(false);
  EXPECT_EQ(grid.rows.size(), 2u);

  // No session: the grid empties.
  grid.session = [] { return std::optional<int32_t>(); };
  ++version;
  grid.read(false);
  EXPECT_TRUE(grid.rows.empty());
  EXPECT_EQ(grid.columns, 0);
}

// Painting: boxes in paint order, read back as (x, y, w, h, alpha 0-1, rgb).
struct Painted {
  double x, y, w, h, alpha;
  uint32_t rgb;
};

struct TerminalPaint : Terminal {
  void SetUp() override {
    Terminal::SetUp();
    current_window_tree = WindowTree::make();
    clip_stack().numbers.clear();
    push_clip(-1e9, -1e9, 1e9, 1e9);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  std::vector<Painted> paint(double width = 200, double height = 40, double scale = 1,
                             double sx = 0, double sy = 0) {
    InstanceArray& out = window_tree().instances;
    out.count = 0;
    paint_terminal(window_tree(), grid, sx, sy, width, height, scale, 1, 0, 0);
    std::vector<Painted> list;
    for (int32_t i = 0; i < out.count; ++i) {
      const double* p = out.at(i);
      auto byte = [&](int k) { return uint32_t(std::lround(p[k] * 255)); };
      list.push_back({p[0], p[1], p[2], p[3], p[11], byte(8) << 16 | byte(9) << 8 | byte(10)});
    }
    return list;
  }
  double cell_width() { return terminal_cell_metrics(10).width; }
};

TEST_F(TerminalPaint, BoxAndBlockCharactersAreRectangles) {
  InstanceArray& out = window_tree().instances;
  auto draw = [&](int32_t cp) {
    out.count = 0;
    bool drawn = draw_box_char(out, cp, 10, 20, 8, 16, 0xFFFFFFFF, 1);
    std::vector<std::array<double, 5>> boxes;
    for (int32_t i = 0; i < out.count; ++i)
      boxes.push_back({out.at(i)[0], out.at(i)[1], out.at(i)[2], out.at(i)[3], out.at(i)[11]});
    return std::make_pair(drawn, boxes);
  };
  auto [bar, bar_boxes] = draw(0x2502);
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar_boxes.size(), 1u);
  EXPECT_EQ(bar_boxes[0], (std::array<double, 5>{13.5, 20, 1, 16, 1}));
  auto [cross, arms] = draw(0x253C);
  ASSERT_EQ(arms.size(), 4u);
  EXPECT_EQ(arms[0], (std::array<double, 5>{10, 27.5, 4.5, 1, 1}));  // left, half past the middle
  EXPECT_EQ(arms[1], (std::array<double, 5>{13.5, 27.5, 4.5, 1, 1}));
  EXPECT_FALSE(draw(0x2571).first);  // a diagonal is a glyph
  auto [full, full_boxes] = draw(0x2588);
  EXPECT_EQ(full_boxes[0], (std::array<double, 5>{10, 20, 8, 16, 1}));
  auto [shade, shade_boxes] = draw(0x2592);
  EXPECT_DOUBLE_EQ(shade_boxes[0][4], 0.5);
  auto [quad, quad_boxes] = draw(0x259A);  // upper left and lower right
  ASSERT_EQ(quad_boxes.size(), 2u);
  EXPECT_EQ(quad_boxes[1], (std::array<double, 5>{14, 28, 4, 8, 1}));
  EXPECT_FALSE(cross && !full);

  out.count = 0;
  draw_underline(out, 3, 0, 0, 5, 20, 0xFFFFFFFF, 1);
  ASSERT_EQ(out.count, 3);
  EXPECT_EQ(out.at(0)[0], 0);
  EXPECT_EQ(out.at(1)[0], 2);
  EXPECT_EQ(out.at(2)[0], 4);
  EXPECT_DOUBLE_EQ(out.at(0)[1], 18.3);
  EXPECT_DOUBLE_EQ(out.at(1)[1], 16.8);
  EXPECT_EQ(terminal_char_width(0x303F), 1);
  EXPECT_EQ(terminal_char_width(0x4E2D), 2);
  EXPECT_EQ(terminal_char_width(0x1F600), 2);
}

TEST_F(TerminalPaint, SelectionCursorAndTheInvertedCharacter) {
  Snap s;
  s.flags =
      cursor_flag::visible | cursor_flag::has_bg | cursor_flag::has_fg | cursor_flag::has_colour;
  s.fg = 0xAAAAAA;
  s.bg = 0x101010;
  s.cursor = 0x00FF00;
  s.records = {{0, 3, 1, {{0, 1, 0, 0, 0, 0, "\xE2\x96\x88"}}},  // a backwards selection
               {1, 8, 40, {}}};                                  // past the last column
  serve({s});
  grid.focused = [] { return true; };
  const double cw = cell_width();
  auto boxes = paint();
  // The grid's own ground differs from the node's: one fill of the whole box first.
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].rgb, 0x101010u);
  EXPECT_EQ(boxes[0].w, 200);
  int selections = 0;
  for (const Painted& p : boxes)
    if (p.y == 20 && p.h == 20 && p.rgb == (grid.selection_colour >> 8)) {
      ++selections;
      EXPECT_DOUBLE_EQ(p.x, 8 * cw);
      EXPECT_DOUBLE_EQ(p.w, 2 * cw);  // cut at column 9
    }
  EXPECT_EQ(selections, 1);
  // A focused block cursor: the block in the cursor colour, the cell's character in the
  // grid's ground colour.
  const Painted& block = boxes[boxes.size() - 2];
  EXPECT_EQ(block.rgb, 0x00FF00u);
  EXPECT_DOUBLE_EQ(block.alpha, 0.9);
  EXPECT_EQ(boxes.back().rgb, 0x101010u);
  // Shape 4 still draws a block but leaves the character its colour.
  s.shape = 4;
  serve({s});
  ++version;
  boxes = paint();
  EXPECT_EQ(boxes[boxes.size() - 2].rgb, 0x00FF00u);
  EXPECT_EQ(boxes.back().rgb, 0xAAAAAAu);
  // The node's own ground: no whole fill.
  s.flags &= ~cursor_flag::has_bg;
  serve({s});
  ++version;
  boxes = paint();
  EXPECT_NE(boxes[0].w, 200);
}

TEST_F(TerminalPaint, CompositionWidthCaretReportAndPlacement) {
  Snap s;
  s.cursor_column = 2;
  s.flags = cursor_flag::visible;
  serve({s});
  grid.composition = [] { return String(u"\u4E2D\u6587"); };
  double caret_x = -1, caret_h = -1;
  grid.caret_report = [&](double x, double, double h) { caret_x = x, caret_h = h; };
  const double cw = cell_width();
  auto boxes = paint(200, 40, 2, 100, 50);
  // The composition's ground: four columns wide, drawn at twice the size from (100, 50).
  ASSERT_FALSE(boxes.empty());
  EXPECT_DOUBLE_EQ(boxes[0].x, 100 + 2 * cw * 2);
  EXPECT_DOUBLE_EQ(boxes[0].w, 4 * cw * 2);
  EXPECT_DOUBLE_EQ(caret_x, 100 + 2 * cw * 2);
  EXPECT_DOUBLE_EQ(caret_h, 40);
}

TEST_F(TerminalPaint, TheScrollThumbFadesAfterAScroll) {
  Snap s;
  s.modes = 0x0080;
  s.total = 100;
  s.visible = 2;
  serve({s});
  grid.read(false, 1000);  // the first read sets no scroll time
  s.first = 50;
  serve({s});
  ++version;
  grid.read(false, 1000);  // scrolled at 1000
  auto thumb = [&](double at) -> std::optional<Painted> {
    window_tree().frame_ms = at;
    for (const Painted& p : paint(200, 40))
      if (p.w == 3.5) return p;
    return std::nullopt;
  };
  const double ink = 252.0 / 255;  // the thumb's own alpha
  ASSERT_TRUE(thumb(1100));
  EXPECT_DOUBLE_EQ(thumb(1100)->alpha, 0.42 * ink);
  ASSERT_TRUE(thumb(1700));
  EXPECT_NEAR(thumb(1700)->alpha, 0.42 * 2 / 3 * ink, 1e-9);
  EXPECT_FALSE(thumb(1900));
  // Without the fading mode it stays at 0.52.
  grid.modes = 0;
  EXPECT_DOUBLE_EQ(thumb(5000)->alpha, 0.52 * ink);
}

}  // namespace
}  // namespace ulra
