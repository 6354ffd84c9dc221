/*
 * Checks the kit's text measure and pictures as plain values, with no view tree. Path data is
 * compared as exact text, so a change in number formatting or point order fails here as much as a
 * change of shape.
 */
#include <gtest/gtest.h>

#include "rovel/common/kit_pictures.h"

namespace rovel {
namespace {

TEST(KitText, LineHeightIsSizeTimesOnePointFourRoundedHalfUp) {
  struct Case {
    double size, line;
  } cases[] = {{13, 18}, {11.5, 16}, {10, 14}, {12, 17}, {16, 22}, {22, 31}};
  // For example, 11.5 × 1.4 = 16.1 gives 16, while 12 × 1.4 = 16.8 gives 17.
  for (const Case& c : cases) EXPECT_EQ(part_text_line_height(c.size), c.line) << c.size;
}

TEST(PlayPause, MorphsFromTheTriangleToTheBars) {
  // Progress just above zero still gives the whole triangle as one shape, not two halves.
  VectorPicture play = play_pause_picture(0.0005);
  ASSERT_EQ(play.shapes.size(), 1u);
  EXPECT_EQ(play.shapes[0].data, u"M3.0 1.8L12.3 7.0L3.0 12.2Z");
  EXPECT_EQ(play.width, 14);

  VectorPicture half = play_pause_picture(0.5);
  ASSERT_EQ(half.shapes.size(), 2u);
  // The points lie midway between the two ends: the top edge starts at 1.9, between the triangle's
  // 1.8 and the bars' 2.
  EXPECT_EQ(half.shapes[0].data, u"M3.25 1.9L6.825 3.2L6.825 10.8L3.25 12.1Z");
  EXPECT_EQ(half.shapes[0].fill, 0x000000ffu);
  EXPECT_EQ(half.shapes[0].stroke, 0u);

  VectorPicture pause = play_pause_picture(1);
  EXPECT_EQ(pause.shapes[1].data, u"M8 2L10.5 2L10.5 12L8 12Z");
}

TEST(KitIcons, TheAppsTableAndWhatItLeavesToTheLibrary) {
  auto full = icon_of_name(u"full");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->width, 16);
  ASSERT_EQ(full->shapes.size(), 1u);
  EXPECT_EQ(full->shapes[0].stroke_width, 1.5);
  EXPECT_EQ(full->shapes[0].fill, 0u);

  auto pin = icon_of_name(u"bookmark-on");
  ASSERT_TRUE(pin);
  EXPECT_TRUE(pin->shapes[0].even_odd);
  EXPECT_EQ(pin->shapes[0].fill, 0x000000ffu);

  EXPECT_EQ(icon_of_name(u"scissors")->shapes.size(), 5u);
  EXPECT_EQ(icon_of_name(u"warn-tri")->shapes[2].stroke_width, 1.8);
  EXPECT_FALSE(icon_of_name(u"close")) << "drawn by the component library instead";
  // The lookup is case-sensitive, and an unknown name gives an empty result.
  EXPECT_FALSE(icon_of_name(u"Play"));
}

}  // namespace
}  // namespace rovel
