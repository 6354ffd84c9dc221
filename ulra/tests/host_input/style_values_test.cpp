// Style value snapshots: the round trip through a record, sizes that only slide as fixed
// lengths or percentages, colours mixed on their squares, and a progress that is not a
// number never reaching an integer cast.
#include <gtest/gtest.h>

#include <cmath>

#include "window_input/style_values.h"

namespace ulra {
namespace {

TEST(StyleValues, ARecordComesBackFromItsSnapshot) {
  UiNode r;
  RecordLook look;
  r.width_rule = BoxSize::cut();
  r.height = 30;
  r.margin = {1, 2, 3, 4};
  r.padding = {5, 6, 7, 8};
  r.gap = 9;
  look.bg = 0x112233ff;
  look.opacity = 0.5;
  set_corner_radii(look, {2, 4, 6, 8});
  StyleSnapshot s = style_snapshot(r, look);
  EXPECT_EQ(s[0], 0);
  EXPECT_EQ(s[32], 0);  // Cut counts as Hug
  EXPECT_EQ(s[1], 30);
  EXPECT_EQ(s[33], 1);
  EXPECT_EQ(s[6], 1);
  EXPECT_EQ(s[13], 8);
  EXPECT_EQ(s[20], 2);
  EXPECT_EQ(s[31], 8);
  UiNode back;
  RecordLook back_look;
  apply_style_snapshot(back, back_look, s);
  EXPECT_EQ(back.width_rule, BoxSize::hug());  // a Cut width comes back as Hug
  EXPECT_EQ(back.height_rule, BoxSize::fixed(30));
  EXPECT_EQ(back.margin, r.margin);
  EXPECT_EQ(back.padding, r.padding);
  EXPECT_EQ(back_look.bg, 0x112233ff);
  EXPECT_EQ(back_look.radius, 8);
  ASSERT_TRUE(back_look.corner_radii);
  // Four equal corners keep only the radius; colours that are not numbers become 0.
  s[20] = s[29] = s[30] = s[31] = 5;
  s[19] = std::nan("");
  s[22] = 1e300;
  apply_style_snapshot(back, back_look, s);
  EXPECT_EQ(back_look.radius, 5);
  EXPECT_FALSE(back_look.corner_radii);
  EXPECT_EQ(back_look.bg, 0);
  EXPECT_EQ(back_look.border_color, std::numeric_limits<int64_t>::max());
}

TEST(StyleValues, ValuesBetweenTwoSnapshots) {
  StyleSnapshot from{}, to{};
  from[26] = 0;
  to[26] = 1;
  EXPECT_EQ(snapshot_value_between(26, from, to, 0.25), 0.25);
  from[0] = 100, to[0] = 200, from[32] = to[32] = 1;
  EXPECT_EQ(snapshot_value_between(0, from, to, 0.5), 150);
  from[32] = to[32] = 2;  // a grow share jumps
  EXPECT_EQ(snapshot_value_between(0, from, to, 0.5), 200);
  from[32] = 1, to[32] = 3;  // so does a change of kind
  EXPECT_EQ(snapshot_value_between(0, from, to, 0.5), 200);
  from[19] = static_cast<double>(0x000000ffu);
  to[19] = static_cast<double>(0xffffffffu);
  int64_t grey = static_cast<int64_t>(snapshot_value_between(19, from, to, 0.5));
  EXPECT_EQ((grey >> 24) & 255, 180);
  EXPECT_EQ(grey & 255, 255);
  from[19] = 0;
  to[19] = 255;
  EXPECT_EQ(snapshot_value_between(19, from, to, 0.5), 128);
  from[18] = std::nan("");
  to[18] = 7;
  EXPECT_EQ(snapshot_value_between(18, from, to, 0.5), 7);
}

TEST(StyleValues, AProgressThatIsNotANumberOrOutOfRangeKeepsEveryChannelAByte) {
  StyleSnapshot from{}, to{};
  from[25] = static_cast<double>(0x000000ffu);
  to[25] = static_cast<double>(0xffffffffu);
  EXPECT_EQ(channel_between(0, 0xff000000, std::nan(""), 24), 0);
  EXPECT_EQ(snapshot_value_between(25, from, to, std::nan("")), 0);
  EXPECT_EQ(snapshot_value_between(25, from, to, 1e300), static_cast<double>(0xffffffffu));
  EXPECT_EQ(snapshot_value_between(25, from, to, -1e300), static_cast<double>(0x000000ffu));
}

}  // namespace
}  // namespace ulra
