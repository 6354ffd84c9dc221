/*
 * Follows vector shapes from text to instances. Path text is parsed into polylines, polylines are
 * cut into horizontal bands that each list the line pieces they need, and bands are pushed as
 * instances that refer to a shared piece list. That list is finally packed into data instances.
 * Colour arithmetic is checked on the way. Band cache, clip stack and block records outlive a
 * test, so the ShapeBands fixture clears them first; tests that need an open clip push it
 * themselves.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "paint/clip_stack.h"
#include "paint/colour.h"
#include "paint/icon_path.h"
#include "paint/shape.h"

namespace ulra {
namespace {

std::vector<PathPolyline> parse(const char16_t* s, double scale = 1) {
  return path_parse(s, scale);
}

TEST(IconPath, NumbersReadAsTheyStand) {
  struct Case {
    const char16_t* text;
    std::vector<double> want;
  } cases[] = {
      {u"1e3", {1000}},
      {u"-.5", {-0.5}},
      {u"5.", {5}},
      {u"1e-3", {0.001}},
      {u"1.5-1.5", {1.5, -1.5}},
      {u"1.2.3", {1.2, 0.3}},
      {u"20.5.75", {20.5, 0.75}},
      {u"+", {0}},
      {u"2e", {2}},
  };
  for (const auto& c : cases) {
    // One reader serves all numbers of a case, so each read must stop exactly where the next
    // begins: a sign or a second dot starts a new number, as 1.2.3 reads as 1.2 and 0.3.
    PathReader r{c.text, 0};
    for (double want : c.want)
      EXPECT_NEAR(path_read_number(r), want, 1e-12) << std::string(c.text, c.text + 3);
  }
  // A flag takes a single character, so 011.74 is 0, then 1, then the number 1.74.
  PathReader flags{u"011.74", 0};
  EXPECT_FALSE(path_read_flag(flags));
  EXPECT_TRUE(path_read_flag(flags));
  EXPECT_NEAR(path_read_number(flags), 1.74, 1e-12);
}

TEST(IconPath, ImplicitLinesAfterAMove) {
  auto lines = parse(u"M1 2.5 4 5.5 7 2.5");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_FALSE(lines[0].closed);
  // Points are stored flat as x, y pairs, and further pairs after a move count as lines.
  EXPECT_EQ(lines[0].points, (std::vector<double>{1, 2.5, 4, 5.5, 7, 2.5}));
}

TEST(IconPath, CloseAndRestartFromTheSubPathStart) {
  auto lines = parse(u"M10 10h5v5zl5 0");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0].closed);
  // The closing edge is carried by the flag, so the start point is not repeated. The pen returns
  // to (10, 10), where the next relative line begins.
  EXPECT_EQ(lines[0].points, (std::vector<double>{10, 10, 15, 10, 15, 15}));
  EXPECT_FALSE(lines[1].closed);
  EXPECT_EQ(lines[1].points, (std::vector<double>{10, 10, 15, 10}));
}

TEST(IconPath, CurveSegmentsFollowLength) {
  // The array holds 2 numbers for the start and 2 for each segment. The same curve drops from 7
  // segments to 4 at a tenth of the scale, a length that is not a number also gives 4, and a very
  // long curve gets 64.
  EXPECT_EQ(parse(u"M0 0Q10 0 10 10", 1)[0].points.size(), 2u + 2 * 7);
  EXPECT_EQ(parse(u"M0 0Q10 0 10 10", 0.1)[0].points.size(), 2u + 2 * 4);
  EXPECT_EQ(parse(u"M0 0C500 0 500 0 500 0", 2)[0].points.size(), 2u + 2 * 64);
  EXPECT_EQ(curve_segments(std::nan(""), 1), 4);
  auto q = parse(u"M0 0Q10 0 10 10", 1)[0].points;
  EXPECT_NEAR(q.back(), 10, 1e-12);
  // Smooth quadratic reflects the last control point.
  // Smooth quadratic: the control point (10, 0) reflected about (10, 10) is (10, 20), so the
  // second curve runs straight down x = 10.
  auto t = parse(u"M0 0Q10 0 10 10T10 30", 0.1)[0].points;
  // Two curves of 4 segments each, so the second curve's points begin at index 2 + 2 * 4.
  ASSERT_EQ(t.size(), 2u + 2 * 8);
  for (size_t i = 2 + 2 * 4; i < t.size(); i += 2) EXPECT_NEAR(t[i], 10, 1e-12);
  EXPECT_NEAR(t.back(), 30, 1e-12);
}

TEST(IconPath, Arcs) {
  // Radii 0: a straight line to the end point.
  auto flat = parse(u"M0 0A0 5 0 0 1 10 0");
  EXPECT_EQ(flat[0].points, (std::vector<double>{0, 0, 10, 0}));
  // End equal to start: nothing added.
  EXPECT_EQ(parse(u"M3 3A5 5 0 0 1 3 3")[0].points.size(), 2u);
  // Radii too small: enlarged to a half circle of radius 5 through the ends.
  auto half = parse(u"M0 0A1 1 0 0 1 10 0")[0].points;
  for (size_t i = 0; i < half.size(); i += 2)
    EXPECT_NEAR(std::hypot(half[i] - 5, half[i + 1]), 5, 1e-9);
  EXPECT_NEAR(half[half.size() - 2], 10, 1e-9);
  // Packed flags and numbers: "a.6 .6 0 0 0 .9 .5" from (1, 1).
  auto packed = parse(u"M1 1a.6.6 0 0 0 .9.5")[0].points;
  EXPECT_NEAR(packed[packed.size() - 2], 1.9, 1e-9);
  EXPECT_NEAR(packed.back(), 1.5, 1e-9);
  auto spaced = parse(u"M1 1a.6 .6 0 0 0 .9 .5")[0].points;
  EXPECT_EQ(spaced, packed);
}

TEST(IconPath, UnknownLettersAndStrayCharactersAreSkipped) {
  auto a = parse(u"M0 0 L1 1 K5 6 7 L2 2 #! L3 3");
  ASSERT_EQ(a.size(), 1u);
  // The numbers after K are dropped with it and not read as more line points, and numbers before
  // the first command are dropped as well.
  EXPECT_EQ(a[0].points, (std::vector<double>{0, 0, 1, 1, 2, 2, 3, 3}));
  EXPECT_EQ(parse(u"4 5 M1 1")[0].points, (std::vector<double>{1, 1}));
}

TEST(IconPath, NonFinitePointsAreDropped) {
  auto a = parse(u"M0 0L1e400 5L2 2C1 1 1e999 1 3 3");
  ASSERT_EQ(a.size(), 1u);
  // 1e400 overflows to infinity, so that point is left out. One infinite control point drops the
  // whole curve, including its finite end (3, 3).
  EXPECT_EQ(a[0].points, (std::vector<double>{0, 0, 2, 2}));
}

TEST(IconPath, FlattenAndTint) {
  IconPath p{u"M1 1L2 3", 0, 0, 0, false, 2, 1, 0.5, 0};
  auto lines = icon_path_flatten(p, 10, 1);
  // x is doubled, shifted by 0.5 and multiplied by 10: (1 * 2 + 0.5) * 10 = 25. y has factor 1 and
  // no shift, so 3 becomes 30.
  EXPECT_EQ(lines[0].points, (std::vector<double>{25, 10, 45, 30}));
  EXPECT_EQ(tint_colour(0x112233FF, std::nullopt), 0x112233FFu);
  EXPECT_EQ(tint_colour(0x112233FF, 0xAABBCC80), 0xAABBCC80u);
  // A tint replaces the colour but multiplies the alphas: 128 * 128 / 255 is about 64, or 0x40.
  EXPECT_EQ(tint_colour(0x11223380, 0xAABBCC80), 0xAABBCC40u);
}

TEST(Colour, Compositing) {
  EXPECT_EQ(color_over(0x336699FF, 0xFF000000), 0x336699FFu);
  EXPECT_EQ(color_over(0x336699FF, 0xFF0000FF), 0xFF0000FFu);
  EXPECT_EQ(color_over(0x11223300, 0x44556600), 0u);
  EXPECT_EQ(color_over(0x000000FF, 0xFFFFFF80), 0x808080FFu);
  // The first colour lies below. Alpha is 128 + 128 * 127 / 255, about 192 (0xC0). Blue
  // contributes 128 of that and red about 64, which gives 0xAA and 0x55 once divided by the joint
  // alpha.
  EXPECT_EQ(color_over(0xFF000080, 0x0000FF80), 0x5500AAC0u);
}

TEST(Colour, OklchAndTransfer) {
  // This is the edge of the linear part of the sRGB curve: 12.92 * 0.0031308 * 255 is about 10.3.
  EXPECT_EQ(linear_to_srgb_byte(0.0031308), 10);
  EXPECT_EQ(linear_to_srgb_byte(-1), 0);
  EXPECT_EQ(linear_to_srgb_byte(std::nan("")), 0);
  EXPECT_EQ(linear_to_srgb_byte(2), 255);
  uint32_t grey = oklch_to_rgba(0.6, 0, 40, 1);
  EXPECT_EQ(grey >> 24, (grey >> 16) & 0xFF);
  EXPECT_EQ(grey >> 24, (grey >> 8) & 0xFF);
  EXPECT_EQ(grey & 0xFF, 0xFFu);
  EXPECT_EQ(oklch_to_rgba(1, 0, 0, 0.5) & 0xFF, 128u);
  // Far outside the gamut the chroma falls until the colour fits; huge chroma ends too.
  uint32_t red = oklch_to_rgba(0.6, 0.9, 30, 1);
  EXPECT_GT(red >> 24, (red >> 8) & 0xFF);
  uint32_t huge = oklch_to_rgba(0.6, 1e300, 30, 1);
  EXPECT_NEAR(static_cast<double>(huge >> 24), static_cast<double>(red >> 24), 2);
  // Infinite chroma cannot be reduced step by step, so it must give the same grey as chroma 0.
  EXPECT_EQ(oklch_to_rgba(0.6, std::numeric_limits<double>::infinity(), 30, 1),
            oklch_to_rgba(0.6, 0, 30, 1));
}

class ShapeBands : public ::testing::Test {
 protected:
  void SetUp() override {
    shape_band_cache_clear();
    clip_stack() = ClipStack{};
    window.reset();
    // Block records are counted without naming a window, so resetting the window is followed by
    // cutting them back to nothing.
    cut_blocks(window, 0);
  }
  void TearDown() override { clip_stack() = ClipStack{}; }
  InstanceArray window;
};

TEST_F(ShapeBands, FilledSquare) {
  std::vector<PathPolyline> square = {{{0, 0, 16, 0, 16, 16, 0, 16}, true}};
  auto bands = shape_bands(square, true, 0, false);
  // The square grows by 1 on each side to run from -1 to 17. Bands 8 high then split the 18 units
  // into 8, 8 and 2.
  ASSERT_EQ(bands.size(), 3u);
  double tops[] = {-1, 7, 15}, heights[] = {8, 8, 2};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(bands[i].y, tops[i]);
    EXPECT_EQ(bands[i].height, heights[i]);
    EXPECT_EQ(bands[i].x, -1);
    EXPECT_EQ(bands[i].width, 18);
  }
  // The top band holds the top edge (0,0)-(16,0) first, as shares of its rectangle.
  EXPECT_NEAR(bands[0].pieces[0], 1.0 / 18, 1e-12);
  EXPECT_NEAR(bands[0].pieces[1], 1.0 / 8, 1e-12);
  EXPECT_NEAR(bands[0].pieces[2], 17.0 / 18, 1e-12);
}

TEST_F(ShapeBands, PieceCounts) {
  PathPolyline open{{0, 0, 5, 5, 10, 0}, false};
  PathPolyline closed{{0, 0, 5, 5, 10, 0}, true};
  PathPolyline dot{{3, 3}, false};
  auto count = [](const std::vector<ShapeBand>& bands) {
    size_t n = 0;
    // A piece is four numbers. The largest band count is taken because one piece can appear in
    // several bands.
    for (const auto& b : bands) n = std::max(n, b.pieces.size() / 4);
    return n;
  };
  EXPECT_EQ(count(shape_bands({open}, false, 1, false)), 2u);
  // Closing adds the edge back to the start. A single point strokes as one piece but encloses
  // nothing to fill.
  EXPECT_EQ(count(shape_bands({closed}, false, 1, false)), 3u);
  EXPECT_EQ(count(shape_bands({dot}, false, 1, false)), 1u);
  EXPECT_TRUE(shape_bands({dot}, true, 0, false).empty());
}

TEST_F(ShapeBands, CacheKeepsSmallSetsOnly) {
  std::vector<double> many;
  for (int i = 0; i < 33; ++i) {
    many.push_back(i);
    many.push_back(i % 2);
  }
  // 33 points are too many for the cache, so the set is built but not kept.
  shape_bands({{many, true}}, true, 0, false);
  EXPECT_EQ(shape_band_cache_size(), 0u);
  for (int i = 0; i < 1024; ++i)
    shape_bands({{{0, 0, 1, static_cast<double>(i)}, false}}, false, 1, false);
  EXPECT_EQ(shape_band_cache_size(), 1024u);
  // The cache is full at 1024 entries; one more new shape empties it, and only that shape remains.
  shape_bands({{{0, 0, 2, 2}, false}}, false, 1, false);
  EXPECT_EQ(shape_band_cache_size(), 1u);
}

TEST_F(ShapeBands, FarPointsMakeBandsOnlyInsideTheClip) {
  push_clip(0, 0, 100, 100);
  auto lines = path_parse(u"M0 0L10 1e30L20 0z", 1);
  push_shape_at(window, 0, 0, lines, true, 0, false, 0xFFFFFFFF, 1);
  EXPECT_GT(window.count, 0);
  // A point at 1e30 would need an endless number of bands, so only those that meet the clip are
  // made.
  EXPECT_LE(window.count, 14);  // about 100 / 8 bands
  push_clip_none();
  push_shape_at(window, 0, 0, lines, true, 0, false, 0xFFFFFFFF, 1);
  // The count carries on from the first push. With no clip to limit the second, the bound is
  // 65,536 bands plus 2.
  EXPECT_LE(window.count, 14 + (1 << 16) + 2);
}

TEST_F(ShapeBands, PushedBandsPointIntoThePieceList) {
  push_clip_none();
  // One piece is already in the list, so the first band must start at index 1 instead of 0.
  window.pieces = {0, 0, 0, 0};
  push_shape_at(window, 100, 50, {{{0, 0, 16, 0, 16, 16, 0, 16}, true}}, true, 0, true, 0x112233FF,
                1);
  ASSERT_EQ(window.count, 3);
  const double* p = window.at(0);
  EXPECT_EQ(p[0], 99);
  EXPECT_EQ(p[1], 49);
  EXPECT_EQ(p[5], 11);
  EXPECT_EQ(p[12], 1);
  EXPECT_EQ(p[14], 1);
  // Slot 12 is a band's first piece and slot 13 its piece count, so the next band starts right
  // after it.
  EXPECT_EQ(window.at(1)[12], 1 + p[13]);
}

TEST_F(ShapeBands, BlocksAndDataInstances) {
  window.pieces.assign(20, 1);
  auto block = std::make_shared<PieceBlock>();
  append_block(window, std::vector<double>(24, 2), block);
  // A data instance carries 24 numbers. The 20 present are padded with zeros to 24, so that the
  // block starts on an instance boundary, and 24 + 24 = 48.
  EXPECT_EQ(window.pieces.size(), 48u);
  EXPECT_EQ(window.pieces[20], 0);
  EXPECT_EQ(block_record_count(), 1u);
  append_block(window, std::vector<double>(16, 3), std::make_shared<PieceBlock>());
  // 16 numbers do not fill an instance, so this block is added without a record. The list then
  // holds 64 numbers, or 16 pieces.
  EXPECT_EQ(block_record_count(), 1u);
  EXPECT_EQ(pieces_from(window, 16).size(), 0u);
  EXPECT_EQ(pieces_from(window, 15).size(), 4u);
  cut_blocks(window, 24);
  EXPECT_EQ(block_record_count(), 0u);
}

TEST_F(ShapeBands, SevenPiecesGiveTwoDataInstances) {
  window.pieces.clear();
  for (int k = 0; k < 7; ++k)
    for (int i = 0; i < 4; ++i) window.pieces.push_back(k + 1);
  emit_piece_instances(window);
  ASSERT_EQ(window.count, 2);
  // Six pieces fit, at slots 0, 8, 12, 16, 24 and 28. Slots 4 to 7 are passed over because slot 5
  // holds the kind, 12.
  const double* d0 = window.at(0);
  EXPECT_EQ(d0[5], 12);
  EXPECT_EQ(d0[0], 1);
  EXPECT_EQ(d0[8], 2);
  EXPECT_EQ(d0[12], 3);
  EXPECT_EQ(d0[16], 4);
  EXPECT_EQ(d0[24], 5);
  EXPECT_EQ(d0[28], 6);
  EXPECT_EQ(d0[4], 0);
  const double* d1 = window.at(1);
  EXPECT_EQ(d1[0], 7);
  EXPECT_EQ(d1[5], 12);
  // The rest of a partly filled instance must be zero, so old contents cannot pass for pieces.
  for (int s = 8; s < 60; ++s) EXPECT_EQ(d1[s], 0);
}

TEST_F(ShapeBands, RecordingBlocksAreCachedOnSecondSight) {
  auto block = std::make_shared<PieceBlock>();
  for (int frame = 0; frame < 3; ++frame) {
    window.reset();
    cut_blocks(window, 0);
    // The value changes from 5 to 6 after the first frame. Instances cached on first sight would
    // still show 5 at the end, so the final 6 shows that caching waited.
    append_block(window, std::vector<double>(48, frame == 0 ? 5 : 6), block);
    emit_piece_instances(window);
    EXPECT_EQ(window.count, 2);
  }
  EXPECT_TRUE(block->seen);
  ASSERT_TRUE(block->data_instances);
  EXPECT_EQ(window.at(0)[0], 6);
}

TEST_F(ShapeBands, ExtraRects) {
  push_clip_none();
  push_rects(window, 10, 10,
             {{0, 0, 5, 5, 0xFFFFFFFF, {4, 4, 4, 4}},
              {0, 0, 0, 5, 0xFFFFFFFF, {}},
              {1, 1, 5, 5, 0, {}},
              {2, 2, 5, 5, 0xFF0000FF, {4, 0, 4, 0}}},
             1);
  // The rectangle of width 0 and the one with colour 0 are skipped. Corner radii are split: the
  // first is in slot 4 and the others start at slot 37.
  ASSERT_EQ(window.count, 2);
  EXPECT_EQ(window.at(0)[4], 4);
  EXPECT_EQ(window.at(0)[37], 4);
  EXPECT_EQ(window.at(1)[4], 4);
  EXPECT_EQ(window.at(1)[37], 0);
  EXPECT_EQ(window.at(1)[38], 4);
}

TEST_F(ShapeBands, DashedEdge) {
  push_clip_none();
  push_outline_edge(window, 0, 0, 102, 22, 0, 2, 0xFFFFFFFF, 1);
  EXPECT_GT(window.count, 0);
  for (int i = 0; i < window.count; ++i) {
    // Dashes are drawn with the same kind, 11, as shape bands, and slot 4 holds half the thickness
    // of 2.
    EXPECT_EQ(window.at(i)[5], 11);
    EXPECT_EQ(window.at(i)[4], 1);
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST_F(ShapeBands, NodeShapesKeepTheirGeometryWhileEqual) {
  push_clip_none();
  ShapeEntry square{{{{0, 0, 16, 0, 16, 16, 0, 16}, true}}, 0xFF0000FF, false, 0x0000FFFF, 2};
  NodeShapes node;
  node.x = 10;
  node.entries = std::make_shared<std::vector<ShapeEntry>>(std::vector<ShapeEntry>{square});
  push_node_shapes(window, node, 1);
  int32_t per_paint = window.count;
  EXPECT_GT(per_paint, 3);  // fill bands and stroke bands
  EXPECT_EQ(window.at(0)[0], 9);
  EXPECT_EQ(window.at(per_paint - 1)[4], 1);  // a stroke band: half the width
  push_node_shapes(window, node, 1);
  // A new vector with equal contents must not cause a rebuild, so the comparison is by value and
  // not by pointer. Changing the fill afterwards does cause one.
  node.entries = std::make_shared<std::vector<ShapeEntry>>(std::vector<ShapeEntry>{square});
  push_node_shapes(window, node, 1);
  EXPECT_EQ(node.rebuilds, 1);
  square.fill = 0;
  node.entries = std::make_shared<std::vector<ShapeEntry>>(std::vector<ShapeEntry>{square});
  push_node_shapes(window, node, 1);
  EXPECT_EQ(node.rebuilds, 2);
}

}  // namespace
}  // namespace ulra
