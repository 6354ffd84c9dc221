/*
 * Follows an icon from its source text through parse_icon_numbers and tool_icon_draw to the vector
 * shapes, and on to the picture a tool_icon child paints in a view tree. Tests that look an icon
 * up in the library call zq_package_init first, since the library state is made there.
 * Hand-written number lists cover damaged input, and a walk over the whole icon table covers the
 * real data.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "view/tree.h"
#include "zq/icons.h"
#include "zq/startup.h"

namespace zq {
namespace {

// The map's at throws on a name it lacks, so a misspelt icon fails the test instead of drawing
// nothing. The name is widened char by char, which suits ASCII names only.
std::vector<double> source_of(const char* name) {
  zq_package_init();
  const String& s = library().icon_source_map.at(String(name, name + std::strlen(name)));
  return parse_icon_numbers(s);
}

TEST(IconNumbers, ParsesDecimalsSignsAndRepeatedSpaces) {
  EXPECT_EQ(parse_icon_numbers(u"0 1.75 2"), (std::vector<double>{0, 1.75, 2}));
  EXPECT_EQ(parse_icon_numbers(u"1  2"), (std::vector<double>{1, 2}));
  EXPECT_EQ(parse_icon_numbers(u"1.5 2 3.25"), (std::vector<double>{1.5, 2, 3.25}))
      << "a decimal point belongs to its own number only";
  // A minus negates the whole number it stands in: 4-2 reads as -42, not as 4 and -2.
  EXPECT_EQ(parse_icon_numbers(u"4-2 -0.5"), (std::vector<double>{-42, -0.5}));
  EXPECT_EQ(parse_icon_numbers(u""), std::vector<double>{});
  // Anything else is a damaged source, not a digit.
  EXPECT_EQ(parse_icon_numbers(u"0 1.75 2 a 3"), std::vector<double>{});
  EXPECT_EQ(parse_icon_numbers(u"0 1.75 2 4,5"), std::vector<double>{});
}

TEST(IconDraw, GroupsBecomeFillsUnderStrokesOfOneWidth) {
  auto check = tool_icon_draw(source_of("check"), 1, 0x000000ff);
  ASSERT_EQ(check.size(), 1u);
  EXPECT_EQ(check[0].lines.size(), 1u);
  EXPECT_EQ(check[0].lines[0].points.size(), 6u);
  EXPECT_FALSE(check[0].lines[0].closed);
  EXPECT_EQ(check[0].stroke_width, 1.75);
  EXPECT_EQ(check[0].fill, 0u);

  auto close = tool_icon_draw(source_of("close"), 1, 0x000000ff);
  ASSERT_EQ(close.size(), 1u);
  EXPECT_EQ(close[0].lines.size(), 2u);

  auto star = tool_icon_draw(source_of("star-fill"), 1, 0x123456ff);
  // The fill comes first so that the outline is painted over its edge.
  ASSERT_EQ(star.size(), 2u);
  EXPECT_EQ(star[0].fill, 0x123456ffu);
  EXPECT_EQ(star[0].stroke, 0u);
  EXPECT_EQ(star[1].stroke, 0x123456ffu);
  EXPECT_TRUE(star[1].lines[0].closed);

  auto eight = tool_icon_draw(source_of("num-8"), 1, 0x000000ff);
  ASSERT_EQ(eight.size(), 1u);
  EXPECT_EQ(eight[0].lines.size(), 3u) << "one filled shape with two holes";
}

TEST(IconDraw, StrokesThinSlowerThanTheIconBelowTheGrid) {
  zq_package_init();
  // Below 24 the width shrinks less than the icon: plain scaling would give 1.167 at 16 and 0.875
  // at 12. Above it, 48 doubles both.
  struct Case {
    double size, width;
  } cases[] = {{24, 1.75}, {48, 3.5}, {16, 1.383}, {12, 1.171}};
  for (const Case& c : cases) {
    auto shapes = draw_icon_named(u"check", c.size);
    ASSERT_EQ(shapes.size(), 1u);
    EXPECT_NEAR(shapes[0].stroke_width, c.width, 0.001) << c.size;
  }
  auto half = draw_icon_named(u"minus", 12);
  EXPECT_DOUBLE_EQ(half[0].lines[0].points[0], 2.25);
}

// A group here is a leading number, a stroke width, a point count and then x y pairs. The first
// list promises five points, which is ten numbers, but holds four, so two points are drawn.
TEST(IconDraw, DamagedGroupsNeverRunPastTheNumbers) {
  // Too few points for the count: the points there are.
  auto cut = tool_icon_draw({0, 1.75, 5, 1, 2, 3, 4}, 1, 0x000000ff);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].lines[0].points, (std::vector<double>{1, 2, 3, 4}));
  // A negative count would step backwards for ever: drawing stops there.
  auto back = tool_icon_draw({0, 1.75, 1, 2, 2, 0, 1.75, -3, 5, 5}, 1, 0x000000ff);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].lines.size(), 1u);
  EXPECT_TRUE(tool_icon_draw({0, 1.75}, 1, 0x000000ff).empty());
  // A count that is not a number still gives a shape, with an empty line.
  EXPECT_TRUE(tool_icon_draw({0, 1.75, NAN, 1, 1}, 1, 0x000000ff)[0].lines[0].points.empty());
}

TEST(IconTable, SortedUniqueAndEveryEntryDraws) {
  auto table = icon_table();
  ASSERT_EQ(table.size(), 159u);
  // Strictly less proves order and uniqueness in one pass.
  for (size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);
  zq_package_init();
  for (const IconSource& icon : table) {
    String name(icon.name.begin(), icon.name.end());
    auto numbers = parse_icon_numbers(String(icon.source.begin(), icon.source.end()));
    EXPECT_FALSE(numbers.empty()) << icon.name;
    auto shapes = draw_icon_named(name, 24);
    EXPECT_FALSE(shapes.empty()) << icon.name;
    for (const VectorShape& s : shapes)
      for (const IconPolyline& l : s.lines)
        for (double v : l.points) EXPECT_TRUE(v >= -1 && v <= 25) << icon.name << " " << v;
  }
  EXPECT_TRUE(draw_icon_named(u"no-such-icon", 24).empty());
  EXPECT_EQ(icon_drawn_as_key(u"play"), u"/icon/play/");
}

}  // namespace
}  // namespace zq

namespace zq {
namespace {

TEST(ToolIcon, TheChildPaintsTheNamedIconAndFollowsItsNameGetter) {
  zq_package_init();
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  ulra::Signal<String> name(String(u"check"));
  tool_icon(root, u"", 16, 0x112233ffu, [&] { return name.get(); });
  ASSERT_EQ(root.children().size(), 1u);
  ulra::View icon = root.children().front();
  // Looks the picture up afresh on each call, because a frame may replace it after the name
  // changes.
  auto picture = [&] {
    return static_cast<const ulra::VectorPicture*>(tree.node(icon.slot).paint.picture.get());
  };
  ASSERT_NE(picture(), nullptr);
  EXPECT_EQ(picture()->width, 16);
  ASSERT_EQ(picture()->shapes.size(), 1u);
  const ulra::IconPath& check = picture()->shapes[0];
  EXPECT_EQ(check.fill, 0u);
  EXPECT_EQ(check.stroke, 0x000000ffu) << "black: the tint gives the colour";
  EXPECT_EQ(std::count(check.data.begin(), check.data.end(), u'L'), 2) << "three points";
  // The path reads back as the polyline the icon drew.
  std::vector<ulra::PathPolyline> lines = ulra::path_parse(check.data, 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].points.size(), 6u);
  EXPECT_FALSE(lines[0].closed);

  name.set(u"no-such-icon");
  // The new name is looked for in the picture once the clock has moved and a frame has run.
  tree.advance_clock(16);
  tree.frame(16);
  ASSERT_NE(picture(), nullptr);
  EXPECT_TRUE(picture()->shapes.empty()) << "a name the table lacks draws nothing";
}

}  // namespace
}  // namespace zq
