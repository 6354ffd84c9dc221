// The frame step's small routines: the atlas's glyphs by position, the clear colour per
// window tree, builder defaults, the row comparisons and the report number texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/small_routines.h"
#include "text/text_engine.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Fixed inputs go through small free functions and the results are compared with exact values.
// Some of those functions read shared state instead of taking it as an argument: the glyph places
// of text_engine(), and current_window_tree, which decides what window_tree() returns. The tests
// therefore set that state up first, and the number texts are checked from tables of cases.
TEST(SmallRoutines, AtlasKeysByPositionGiveBaseKeysWhateverTheirVariant) {
  TextEngine& e = text_engine();
  auto saved = e.places;
  e.places.clear();
  GlyphPlace a;
  a.x = 12;
  a.y = 40;
  GlyphPlace b;
  b.x = 0.5;
  b.y = 3;
  e.places[0x123 | 0x8000000] = a;  // a variant of key 0x123
  e.places[0x77] = b;
  std::map<std::string, int32_t> keys = atlas_keys_by_position();
  // Put back before the check, so a failing comparison cannot leave the test's glyphs in the
  // shared engine.
  e.places = saved;
  EXPECT_EQ(keys, (std::map<std::string, int32_t>{{"12 40", 0x123}, {"0.5 3", 0x77}}));
}

TEST(SmallRoutines, TheClearColourRecordIsEachWindowTreesOwn) {
  install_clear_colour_reader();
  current_window_tree = WindowTree::make();
  set_clear_colour_record(window_tree(), ClearColour{0.1, 0.2, 0.3});
  // Keeps the first tree alive when the next line replaces the current one.
  std::shared_ptr<WindowTree> first = current_window_tree;
  current_window_tree = WindowTree::make();
  set_clear_colour_record(window_tree(), ClearColour{1, 1, 1});
  EXPECT_EQ(clear_colour_record(*first).g, 0.2);
  EXPECT_EQ(window_tree().clear_rgb, (std::array<double, 3>{1, 1, 1}));
}

TEST(SmallRoutines, ReportTextsAndTheSelectionPoint) {
  struct Case {
    double value, divisor;
    const char* text;
  };
  // 2.25 is an exact tie and goes up to 2.3, where printf would usually round to the even 2.2. A
  // small negative loses its sign, and a zero divisor gives "0.0".
  for (const Case& c : {Case{1234, 10, "123.4"}, Case{5, 100, "0.1"}, Case{-0.01, 1, "0.0"},
                        Case{3, 0, "0.0"}, Case{2.25, 1, "2.3"}}) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(divided_text(c.value, c.divisor), c.text);
  }
  EXPECT_EQ(whole_number_text(-42), "-42");
  struct Exact {
    double value;
    const char* text;
  };
  for (const Exact& e : {Exact{-3, "-3"}, Exact{2.5, "2.5"}, Exact{0.1, "0.10000000000000001"},
                         Exact{1e15, "1000000000000000"}, Exact{1e300, "1.0000000000000001e+300"},
                         Exact{INFINITY, "inf"}, Exact{NAN, "nan"}})
    EXPECT_EQ(exact_number_text(e.value), e.text) << e.text;
  std::function<std::string(int, int)> join = [](int a, int b) {
    return std::to_string(a) + "/" + std::to_string(b);
  };
  EXPECT_EQ((with_first<int, int>(join, 3)(4)), "3/4");
  ScrollPlace area{100, 50, 0, 30, 2};
  // (120 - 100) / 2 = 10 across, and (60 - 50 + 30) / 2 = 20 down.
  EXPECT_EQ(selection_point_through(area, 120, 60), (std::pair<double, double>{10, 20}));
  area.scale = 0;  // no scale: not divided
  EXPECT_EQ(selection_point_through(area, 120, 60), (std::pair<double, double>{20, 40}));
}

}  // namespace
}  // namespace ulra
