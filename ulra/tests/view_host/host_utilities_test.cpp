// Small window-host helpers: a quarter circle's points, the start of a group run, numbers as
// JSON, the text index at a point of laid words, a block cut on its one line and a record's
// laid box. The test host measures Latin letters at half an em and spaces at a quarter em.
#include "window_host/host_utilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "paint/shape.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"
#include "words/laid_words.h"
#include "words/text_block.h"

namespace ulra {
namespace {

struct HostUtilities : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  HostUtilities() {
    reset_text_engine();
    shaped_runs_cache().clear();
  }
  static TextBlock block(String text, bool wrap) {
    WordsRun r;
    r.text = std::move(text);
    TextBlock b;
    b.runs = {r};
    b.size = 20;
    b.wrap = wrap;
    return b;
  }
};

TEST_F(HostUtilities, AQuarterArcHasSevenPointsFifteenDegreesApart) {
  std::vector<double> points{-1};
  quarter_arc_points(points, 5, 5, 10, 0);
  ASSERT_EQ(points.size(), 15u);
  EXPECT_EQ(points[0], -1);  // appended, nothing replaced
  for (int k = 0; k <= 6; ++k) {
    const double a = k * std::numbers::pi / 12;
    EXPECT_NEAR(points[size_t(1 + 2 * k)], 5 + 10 * std::cos(a), 1e-12) << k;
    EXPECT_NEAR(points[size_t(2 + 2 * k)], 5 + 10 * std::sin(a), 1e-12) << k;
  }
  EXPECT_NEAR(points[13], 5, 1e-12);
  EXPECT_NEAR(points[14], 15, 1e-12);
}

TEST_F(HostUtilities, AGroupRunStartsAtItsFirstEqualName) {
  const std::vector<String> names{u"a", u"b", u"b", u"b", u"a"};
  struct Case {
    int32_t i, start;
  } cases[] = {{3, 1}, {2, 1}, {1, 1}, {0, 0}, {4, 4}, {5, -1}, {-1, -1}};
  for (const Case& c : cases) EXPECT_EQ(common_group_start(names, c.i), c.start) << c.i;
}

TEST_F(HostUtilities, NumbersBecomeAJsonArrayOfTheirFirstCount) {
  const std::vector<double> n{1, 2.5, -3};
  EXPECT_EQ(write_json(json_number_array(n, 2)), "[1,2.5]");
  EXPECT_EQ(write_json(json_number_array(n, 9)), "[1,2.5,-3]");
  EXPECT_EQ(write_json(json_number_array(n, -1)), "[]");
}

TEST_F(HostUtilities, TheTextIndexAtAPointOfLaidWords) {
  // "abcd " and "efgh" on two lines of 20 px letters at half an em.
  LaidWordsPtr laid = TextBlock::laid_at(block(u"abcd efgh", true), 50);
  ASSERT_EQ(laid->line_count(), 2u);
  const double second = laid->line_tops[1];
  struct Case {
    const char* what;
    double x, y;
    int32_t index;
  } cases[] = {
      {"left of the first cluster's middle", -5, 0, 0},
      {"just before the first middle", 4.9, 0, 0},
      {"past the first middle", 5.1, 0, 1},
      {"past the first line's end: the next line's first", 1000, 0, 5},
      {"on the second line", 14, second, 6},
      {"just above the second line's top", 14, second - 0.01, 1},
      {"past the last line's end: the length", 1000, second, 9},
      {"below everything", 1000, 1e6, 9},
  };
  for (const Case& c : cases) EXPECT_EQ(laid_text_index_at(*laid, c.x, c.y), c.index) << c.what;
  // A hard break stops the line before it; empty words answer 0.
  LaidWordsPtr broken = TextBlock::laid_at(block(u"ab\ncd", true), 500);
  EXPECT_EQ(laid_text_index_at(*broken, 1000, 0), 2);
  EXPECT_EQ(laid_text_index_at(*TextBlock::laid_at(block(u"", true), 100), 10, 10), 0);
}

TEST_F(HostUtilities, ABlockOverflowsOnlyOnOneLineWiderThanHalfAPixelPast) {
  // "abcd" lies 40 px wide.
  struct Case {
    const char* what;
    bool wrap;
    double width;
    bool overflows;
  } cases[] = {
      {"half a pixel past is not cut", false, 39.5, false},
      {"more than half a pixel past", false, 39.4, true},
      {"room to spare", false, 100, false},
      {"a block that wraps is never cut on its line", true, 10, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextBlock::overflows_line(block(u"abcd", c.wrap), c.width), c.overflows) << c.what;
}

TEST_F(HostUtilities, AShapeCoversItsPointsAndHalfItsStrokeOnEachSide) {
  ShapeEntry dot;
  dot.polylines = {PathPolyline{{3, 4}, false}};
  dot.stroke = 0xff0000ffu;
  dot.stroke_width = 2;
  EXPECT_EQ(shape_extent(std::vector<ShapeEntry>{dot}), (std::pair<double, double>{2, 2}));
  // A filled entry adds no stroke; the extent spans every entry's points.
  ShapeEntry filled;
  filled.polylines = {PathPolyline{{10, 0, 20, 30}, true}};
  filled.fill = 0xffffffffu;
  filled.stroke_width = 6;  // no stroke colour: not stroked
  EXPECT_EQ(shape_extent(std::vector<ShapeEntry>{filled}), (std::pair<double, double>{10, 30}));
  EXPECT_EQ(shape_extent(std::vector<ShapeEntry>{dot, filled}),
            (std::pair<double, double>{18, 30}));
  EXPECT_EQ(shape_extent(std::vector<ShapeEntry>{ShapeEntry{}}), (std::pair<double, double>{0, 0}));
  EXPECT_EQ(shape_extent({}), (std::pair<double, double>{0, 0}));
}

TEST_F(HostUtilities, ARecordsLaidBoxByIndex) {
  WindowTree w;
  w.nodes.push_back(ui_node_new());
  UiNode& r = *w.nodes.back();
  r.x = 1;
  r.y = 2;
  r.laid_width = 30;
  r.laid_height = 40;
  EXPECT_EQ(node_box_at(w, 0), (std::array<double, 4>{1, 2, 30, 40}));
  EXPECT_EQ(node_box_at(w, 1), (std::array<double, 4>{0, 0, 0, 0}));
  EXPECT_EQ(node_box_at(w, -1), (std::array<double, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace ulra
