// Paint-side pieces of the window host: moving ranges to the end, scaling a range, run
// backgrounds and decorations, and the small conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "ui/app/window_tree.h"
#include "ui/view_host/layer_paint.h"
#include "ui/view_host/paint_pieces.h"
#include "ui/view_host/run_paint.h"
#include "ui/view_ride/rides.h"
#include "ui/words/laid_words.h"
#include "ui/words/text_block.h"

namespace ulra {
namespace {

struct Parts : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    clip_stack().numbers.clear();
    push_clip(0, 0, 800, 600);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  WindowTree& w() { return window_tree(); }
  std::vector<double> xs() {
    std::vector<double> out;
    for (int32_t i = 0; i < w().instances.count; ++i) out.push_back(w().instances.at(i)[0]);
    return out;
  }
};

TEST_F(Parts, RangesTakenToTheEndKeepTheirOrder) {
  for (int i = 0; i < 8; ++i) push_box(w().instances, i, 0, 1, 1, 0, 0xffffffffu, 0, 0, 1);
  take_instances_since(w(), {{2, 4}, {6, 7}});
  EXPECT_EQ(xs(), (std::vector<double>{0, 1, 4, 5, 7, 2, 3, 6}));
}

TEST_F(Parts, ScalingARangeAboutItsOriginClipsWhatItMoved) {
  push_box(w().instances, 10, 10, 20, 20, 4, 0xffffffffu, 0, 0, 1);
  double* p = w().instances.at(0);
  p[16] = 10, p[17] = 10, p[18] = 30, p[19] = 30;  // its own clip
  scale_instances(w(), 0, 1, 10, 10, 0.5, 0.5, 0, 0, {0, 0, 800, 600});
  EXPECT_EQ(p[0], 10);
  EXPECT_EQ(p[2], 10);
  EXPECT_EQ(p[4], 2);
  EXPECT_EQ(p[18], 20);
  // An instance clipped by the given clip keeps it; a squeeze to 0.001 lands on the origin.
  push_box(w().instances, 100, 100, 20, 20, 0, 0xffffffffu, 0, 0, 1);
  scale_instances(w(), 1, 2, 50, 50, 0.001, 1, 0, 0, {0, 0, 800, 600});
  EXPECT_NEAR(w().instances.at(1)[0], 50.05, 1e-9);
  EXPECT_EQ(w().instances.at(1)[18], 800);
}

// Nine clusters of 10 px, three to a line, one run over all of them.
LaidWords three_lines() {
  auto s = std::make_shared<ShapedRuns>();
  s->text = u"abcdefghi";
  s->cluster_start = {0, 1, 2, 3, 4, 5, 6, 7, 8};
  s->cluster_length.assign(9, 1);
  s->advance.assign(9, 10);
  s->x_offset.assign(9, 0);
  s->first_char.assign(9, 'a');
  s->run_first = {0};
  s->run_end = {9};
  s->run_size = {14};
  s->run_ascent = {11};
  s->run_descent = {3};
  LaidWords l;
  l.shaped = s;
  l.cluster_x = {0, 10, 20, 0, 10, 20, 0, 10, 20};
  l.cluster_line = {0, 0, 0, 1, 1, 1, 2, 2, 2};
  l.line_starts = {0, 3, 6};
  l.line_ends = {3, 6, 9};
  l.line_tops = {0, 20, 40};
  l.line_heights = {20, 20, 20};
  l.line_baselines = {15, 15, 15};
  l.line_widths = {30, 30, 30};
  return l;
}

TEST_F(Parts, APressedLinkWithoutItsOwnGroundIsTwoPixelsWiderOnEachSide) {
  LaidWords laid = three_lines();
  auto s = std::make_shared<ShapedRuns>(*laid.shaped);
  s->run_end = {3};
  laid.shaped = s;
  RunWords words{{RunLook{0, false, "https://x", std::nullopt, false, false}}, 0x3366ffffu, 0};
  std::vector<std::array<double, 4>> areas;
  paint_run_backgrounds(
      w(), words, laid, 100, 50, 1, [](int32_t) { return true; },
      [&](int32_t, double l, double t, double r, double b) {
        areas.push_back({l, t, r, b});
      },
      nullptr);
  ASSERT_EQ(w().instances.count, 1);
  EXPECT_EQ(w().instances.at(0)[0], 98);
  EXPECT_EQ(w().instances.at(0)[2], 34);
  ASSERT_EQ(areas.size(), 1u);
  EXPECT_EQ(areas[0], (std::array<double, 4>{100, 50, 130, 70}));  // before any widening
}

TEST_F(Parts, ARunOverThreeLinesPaintsTornPiecesNotBoxes) {
  LaidWords laid = three_lines();
  RunWords words{{RunLook{0xffee00ffu, false, "", std::nullopt, false, false}}, 0, 0};
  paint_run_backgrounds(w(), words, laid, 0, 0, 1, nullptr, nullptr, nullptr);
  ASSERT_GT(w().instances.count, 0);
  for (int32_t i = 0; i < w().instances.count; ++i) EXPECT_NE(w().instances.at(i)[5], 0) << i;
  // Open sides are toothed; closed sides are arcs.
  std::vector<double> middle = torn_highlight_shape(30, 18, 4, true, true);
  EXPECT_EQ(middle[0], 0);
  EXPECT_EQ(middle[2], 30);
  EXPECT_EQ(middle[4], 30 - 2);  // the first tooth, h / 9 in
  std::vector<double> closed = torn_highlight_shape(30, 18, 4, false, false);
  EXPECT_EQ(closed.size(), 2u * 7 * 4);
}

TEST_F(Parts, DecorationsAreAtLeastOneDevicePixelThick) {
  w().scale = 2;
  struct Case {
    double size, thickness;
  };
  for (Case k : {Case{14, 1}, Case{30, 2}}) {
    w().instances.count = 0;
    LaidWords laid = three_lines();
    auto s = std::make_shared<ShapedRuns>(*laid.shaped);
    s->run_size = {k.size};
    s->run_end = {3};
    laid.shaped = s;
    RunWords words{{RunLook{0, false, "", std::nullopt, true, true}}, 0, 0};
    paint_run_decorations(w(), words, laid, 0, 0, 1, nullptr);
    ASSERT_EQ(w().instances.count, 2) << k.size;
    EXPECT_EQ(w().instances.at(0)[3], k.thickness) << k.size;
    EXPECT_EQ(w().instances.at(1)[1], std::floor((15 + k.size * 0.12) * 2 + 0.5) / 2) << k.size;
  }
}

TEST_F(Parts, ConsecutiveRunsOfOneLinkShareAHitId) {
  RunWords words{{RunLook{}, RunLook{}, RunLook{}, RunLook{}}, 0, 0};
  words.runs[1].link = words.runs[2].link = "a";
  words.runs[3].link = "b";
  EXPECT_EQ(link_area_id(words, 77, 1), link_area_id(words, 77, 2));
  EXPECT_NE(link_area_id(words, 77, 2), link_area_id(words, 77, 3));
}

TEST_F(Parts, SmallConversions) {
  std::array<double, 3> c = colour_channels(0x336699ffu);
  EXPECT_DOUBLE_EQ(c[0], 0.2);
  EXPECT_DOUBLE_EQ(c[1], 0.4);
  EXPECT_DOUBLE_EQ(c[2], 0.6);
  EXPECT_EQ(cursor_ordinal(9), 9);
  EXPECT_EQ(cursor_ordinal(10), 10);
  EXPECT_EQ(cursor_ordinal(57), 10);
  EXPECT_EQ(cursor_ordinal(-1), 10);
  struct Phase {
    double x;
    int32_t phase;
  };
  for (Phase k : {Phase{10.0, 0}, Phase{10.125, 1}, Phase{10.25, -2}, Phase{10.375, -1}})
    EXPECT_EQ(glyph_phase(k.x, 2), k.phase) << k.x;
  EXPECT_EQ(glyph_variant(5, 10.125, 1, 2), 5 | 0x4000000);
  EXPECT_EQ(glyph_variant(5, 10.25, 1, 2), 5 + 0x8000000);
  EXPECT_EQ(glyph_variant(5, 10.25, 0.5, 2), 5);
  EXPECT_EQ(double_tap_limits(true), std::make_pair(500.0, 4.0));
  EXPECT_EQ(double_tap_limits(false), std::make_pair(300.0, 40.0));
}

}  // namespace
}  // namespace ulra
