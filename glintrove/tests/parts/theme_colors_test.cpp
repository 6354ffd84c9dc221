/*
 * Checks that theme colours are worked out anew at each call from the appearance, the fade reader
 * and the active window, and that app runs and gaps become strip pictures. These inputs are shared
 * by the whole process, so a test sets what it needs and the fixture puts them back. The strip
 * tests map times onto a width of 100 and compare the resulting paths.
 */
#include <gtest/gtest.h>

#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "window/window_state.h"

namespace rovel {
namespace {

class ThemeColors : public ::testing::Test {
 protected:
  void TearDown() override {
    // The reader set by the fade test refers to a local variable of that test, so it has to go
    // before anything reads a colour again.
    set_appearance_fade_reader(nullptr);
    appearance().set(u"system");
    ulra::active_window_id = 0;
  }
};

TEST_F(ThemeColors, PairsFollowTheAppearance) {
  appearance().set(u"dark");
  EXPECT_EQ(color_page(), 0x111214ffu);
  EXPECT_EQ(color_text(), 0xedeef0ffu);
  appearance().set(u"light");
  EXPECT_EQ(color_page(), 0xffffffffu);
  EXPECT_EQ(color_danger(), 0xe5383bffu);
}

TEST_F(ThemeColors, TheFadeMixesInTheMainWindowOnly) {
  appearance().set(u"dark");
  double v = 0.5;
  // The reader captures v by reference, so later assignments to v move the fade without setting a
  // new reader.
  set_appearance_fade_reader([&]() -> std::optional<double> { return v; });
  uint32_t grey = color_page();
  EXPECT_EQ(grey & 0xff, 0xffu);
  EXPECT_GT(grey >> 24, 0x11u);
  EXPECT_LT(grey >> 24, 0xffu);
  // Premultiplied: transparent white and black never tint each other beyond their alphas.
  uint32_t hair = color_hairline();
  EXPECT_LE(hair & 0xff, 0x1au);
  EXPECT_GE(hair & 0xff, 0x14u);
  v = 1;
  EXPECT_EQ(color_page(), 0x111214ffu);
  // The tray panel and the note window switch at once.
  v = 0.5;
  // The fade is back at one half, so the full dark colour can only come from the window id.
  ulra::active_window_id = 2;
  EXPECT_EQ(color_page(), 0x111214ffu);
}

TEST_F(ThemeColors, StripPieceBlocksSeamsAndGaps) {
  appearance().set(u"light");
  std::vector<AppRun> runs{{0, 1000, u"a"}, {1000, 5000, u"b"}, {5000.5, 5100, u"c"}};
  // A zero width, an empty time span or a false last argument each give no picture, even with runs
  // to draw.
  EXPECT_FALSE(strip_piece_picture_of(0, 0, 10000, runs, {}, true));
  EXPECT_FALSE(strip_piece_picture_of(100, 0, 0, runs, {}, true));
  EXPECT_FALSE(strip_piece_picture_of(100, 0, 10000, runs, {}, false));

  // 10000 time units over a width of 100 make 100 units per pixel. The first run covers 0 to 10
  // and stops at 9 for the seam. The last two join into 10 to 51 and stop at 50.
  auto p = strip_piece_picture_of(100, 0, 10000, runs, {}, true);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->shapes.size(), 1u) << "no gaps: the fill alone";
  // 0-10 and 10-50 are separate blocks with a seam; the 1-wide run at 50 joins its neighbour.
  EXPECT_EQ(p->shapes[0].data, u"M0 0H9V32H0ZM10 0H50V32H10Z");
  EXPECT_EQ(p->shapes[0].fill, color_raised());

  // The gap from 6000 to 8000 covers 60 to 80. Less the seam and half the stroke on each side, its
  // outline runs from 60.5 to 78.5. The second gap is only 1.5 wide.
  auto gap = strip_piece_picture_of(100, 0, 10000, {}, {{6000, 8000}, {9000, 9150}}, true);
  ASSERT_TRUE(gap);
  ASSERT_EQ(gap->shapes.size(), 2u) << "the narrow gap draws nothing";
  EXPECT_EQ(gap->shapes[0].stroke, 0x00000017u);
  EXPECT_EQ(gap->shapes[1].data, u"M60.5 0.5H78.5V31.5H60.5Z");
  EXPECT_EQ(gap->shapes[1].stroke_width, 1);
}

}  // namespace
}  // namespace rovel
