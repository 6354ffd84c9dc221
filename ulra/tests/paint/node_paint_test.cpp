/*
 * Draws lines and placeholder bones into an instance array and reads the raw numbers back. The
 * clip stack and paint state are global, so the fixture resets them and then pushes an open clip
 * before each test. Tests set the count to zero between pushes to look at one call alone.
 */
#include <gtest/gtest.h>

#include "paint/clip_stack.h"
#include "paint/images.h"
#include "paint/node_paint.h"

namespace ulra {
namespace {

class NodePaint : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
    window.reset();
    push_clip_none();
  }
  void TearDown() override { clip_stack() = ClipStack{}; }
  // The end point of line piece i, back from its fractions.
  std::pair<double, double> end_of(int32_t i) {
    // A line's end is stored as a share of its rectangle: slots 14 and 15 scale the width and
    // height in slots 2 and 3.
    const double* p = window.at(i);
    return {p[0] + p[14] * p[2], p[1] + p[15] * p[3]};
  }
  InstanceArray window;
};

TEST_F(NodePaint, LinesDrawnInPart) {
  LineEntry l{{{0, 0}, {10, 0}, {10, 30}}, 2, 0xFF0000FFu, 0.5};
  push_lines(window, 100, 50, {l}, 1);
  ASSERT_EQ(window.count, 2);
  EXPECT_EQ(end_of(0), std::make_pair(110.0, 50.0));
  auto [x, y] = end_of(1);
  EXPECT_NEAR(x, 110, 1e-9);
  EXPECT_NEAR(y, 60, 1e-9) << "the first half of the length: 10 then 10 of 30";
  EXPECT_EQ(window.at(0)[4], 1) << "half the width";
  window.count = 0;
  push_lines(window, 0, 0,
             {{{{5, 5}}, 2, 0, 1}, {{{5, 5}, {6, 6}}, 0, 0, 1}, {{{5, 5}, {6, 6}}, 2, 0, 0}}, 1);
  EXPECT_EQ(window.count, 1) << "a dot; no width or no share draws nothing";
  window.count = 0;
  push_lines(window, 0, 0, {{{{0, 0}, {10, 0}}, 2, 0, 4}}, 1);
  EXPECT_EQ(end_of(0).first, 10) << "a share above 1 draws the whole line";
}

TEST_F(NodePaint, Bones) {
  std::vector<int32_t> marked;
  // The hook is global and captures a local by reference, so it is cleared before the first ASSERT
  // that could leave the test.
  bone_mark_hook() = [&](int32_t i) { marked.push_back(i); };
  push_bone_box(window, 0, 0, 0, 10, 2, 0xCCCCCCFFu, 1);
  push_bone_bar(window, 10, 90, 100, 20, 14, 0xCCCCCCFFu, 1);
  bone_mark_hook() = nullptr;
  // The box has width 0 and adds nothing, so the bar is instance 0, the one index the hook saw.
  ASSERT_EQ(window.count, 1);
  EXPECT_EQ(marked, std::vector<int32_t>{0});
  const double* bar = window.at(0);
  EXPECT_EQ(bar[1], 100 + (20 - 11) / 2.0);
  EXPECT_EQ(bar[2], 80);
  EXPECT_EQ(bar[3], 11);
  EXPECT_EQ(bar[4], 5.5);
  struct Case {
    double r, w, h, want;
  } cases[] = {
      {4, 100, 20, 4}, {40, 100, 20, 10}, {0, 20, 16, 8}, {0, 100, 40, 8}, {0, 100, 10, 5}};
  // A radius of 0 selects 8, and each result is capped at half the shorter side: 40 on 100 x 20
  // becomes 10, and 0 on 100 x 10 becomes 5.
  for (const Case& c : cases) EXPECT_EQ(corner_radius_default(c.r, c.w, c.h), c.want) << c.r << c.w;
}

}  // namespace
}  // namespace ulra
