/*
 * Paints into an InstanceArray and checks the result by slot number, 60 doubles to an instance. A
 * push takes its rectangle, radius and colours from its arguments and mixes in what clip_stack()
 * and paint_state() hold at that moment: the clip on top, the paint opacity, the ink override and
 * the hook. So a test sets up the clip and state first, then pushes, then reads slots. The later
 * tests work on the clip stack, the fades, block appending and snapping directly.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "paint/clip_stack.h"
#include "paint/instances.h"

namespace ulra {
namespace {

class PaintInstances : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
    window.reset();
  }
  // The clip stack and paint state outlive a test, and instance_hook may hold references to a
  // test's locals, so both are emptied here as well as in SetUp.
  void TearDown() override {
    clip_stack() = ClipStack{};
    paint_state() = PaintState{};
  }
  // Take the pointer after the last push: a push that grows the array may move the numbers.
  const double* inst(int32_t i) const { return window.at(i); }
  InstanceArray window;
};

using PaintInstancesDeathTest = PaintInstances;

// EXPECT_DEATH runs the push in a child process, so the stop does not end the test run.
TEST_F(PaintInstancesDeathTest, PushWithoutClipStops) {
  EXPECT_DEATH(push_box(window, 0, 0, 10, 10, 0, 0xFF0000FF, 0, 0, 1), "push_inst: no clip pushed");
}

TEST_F(PaintInstances, UnboundedClipIsCopiedIntoTheInstance) {
  push_clip_none();
  push_box(window, 1, 2, 3, 4, 5, 0x336699FF, 0, 0, 1);
  const double* p = inst(0);
  EXPECT_EQ(p[16], -1e9);
  EXPECT_EQ(p[17], -1e9);
  EXPECT_EQ(p[18], 1e9);
  EXPECT_EQ(p[19], 1e9);
  // Slots 36 to 39 are left out because they hold the radius 5, one copy per corner.
  for (int s = 20; s < 60; ++s)
    if (s < 36 || s > 39) {
      EXPECT_EQ(p[s], 0) << "slot " << s;
    }
  for (int s = 36; s < 40; ++s) EXPECT_EQ(p[s], 5);
}

// The slots each writer fills, one row per kind.
TEST_F(PaintInstances, LayoutPerKind) {
  push_clip(0, 0, 100, 100);
  paint_state().paint_opacity = 0.5;
  push_box(window, 10, 20, 30, 40, 6, 0xFF8000CC, 2, 0x00FF0080, 0.8);
  push_inst(window, 1, 2, 3, 4, 9, 1, 0, 0, 0x10203040, 1, 100, 200, 16, 18);
  push_inst(window, 0, 0, 50, 50, 4, 2, 0, 3, 0x000000FF, 1, 1, 2, 0, 0);
  // The sixth argument, 2, goes to slot 4 as it is and pads the rectangle by 2 + 1 = 3: left 10 -
  // 3 = 7, width 20 + 6 = 26, so the line runs from 3/26 to 23/26 of the way across.
  push_line_piece(window, 10, 10, 30, 20, 2, 0xFFFFFFFF, 1);
  push_inst(window, 0, 0, 8, 8, 0, 4, 0, 0, 0xFFFFFFFF, 1, 0, 0, 1, 1);
  window.last()[slot::texture] = kStreamPictureBase + 1;
  struct Row {
    int32_t index;
    int32_t slot;
    double want;
  } rows[] = {
      // box: rectangle, radius, kind, border width, colour with opacity, border colour
      {0, 0, 10},
      {0, 1, 20},
      {0, 2, 30},
      {0, 3, 40},
      {0, 4, 6},
      {0, 5, 0},
      {0, 6, 2},
      {0, 7, 0},
      {0, 8, 1},
      {0, 9, 128.0 / 255},
      {0, 10, 0},
      {0, 11, 204.0 / 255 * 0.5 * 0.8},
      {0, 12, 0},
      {0, 13, 1},
      {0, 14, 0},
      {0, 15, 128.0 / 255 * 0.8 * 0.5},
      {0, 36, 6},
      // glyph: atlas cell in 12-15, slot 15 not scaled by the paint opacity
      {1, 5, 1},
      {1, 12, 100},
      {1, 13, 200},
      {1, 14, 16},
      {1, 15, 18},
      {1, 11, 64.0 / 255 * 0.5},
      // shadow: blur in 7, outside flag in 12, offset in 13
      {2, 5, 2},
      {2, 7, 3},
      {2, 12, 1},
      {2, 13, 2},
      // line piece: rectangle grown by half width + 1, ends as fractions
      {3, 0, 7},
      {3, 1, 7},
      {3, 2, 26},
      {3, 3, 16},
      {3, 4, 2},
      {3, 5, 10},
      {3, 12, 3.0 / 26},
      {3, 13, 3.0 / 16},
      {3, 14, 23.0 / 26},
      {3, 15, 13.0 / 16},
      // image: texture reference by the one picture-id table
      {4, 5, 4},
      {4, 20, 4194305},
      {4, 14, 1},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(inst(r.index)[r.slot], r.want, 1e-12)
        << "instance " << r.index << " slot " << r.slot;
}

TEST_F(PaintInstances, ZeroOpacityBoxIsInvisible) {
  push_clip_none();
  push_box(window, 0, 0, 10, 10, 0, 0xFFFFFFFF, 1, 0xFFFFFFFF, 0);
  EXPECT_EQ(inst(0)[11], 0);
  EXPECT_EQ(inst(0)[15], 0);
  push_box(window, 0, 0, 10, 10, 0, 0xFFFFFFFF, 1, 0xFFFFFFFF, 1);
  EXPECT_EQ(inst(1)[11], 1);
}

TEST_F(PaintInstances, PushAtFullCapacityDoublesAndKeepsEarlierInstances) {
  push_clip_none();
  // Five instances leave room for eight, 480 numbers, so the live ones are told by count and not
  // by numbers.size(). The x of i shows whether an earlier one was lost in the growth.
  for (int i = 0; i < 5; ++i) push_box(window, i, 0, 1, 1, 0, 0xFFFFFFFF, 0, 0, 1);
  EXPECT_EQ(window.count, 5);
  EXPECT_EQ(window.numbers.size(), 8u * 60);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(inst(i)[0], i);
}

TEST_F(PaintInstances, InkOverrideTakesGlyphsNotBoxes) {
  push_clip_none();
  paint_state().ink_override = 0x00FF00FF;
  push_inst(window, 0, 0, 1, 1, 0, 1, 0, 0, 0xFF0000FF, 1, 0, 0, 0, 0);
  push_box(window, 0, 0, 1, 1, 0, 0xFF0000FF, 0, 0, 1);
  EXPECT_EQ(inst(0)[8], 0);
  EXPECT_EQ(inst(0)[9], 1);
  EXPECT_EQ(inst(1)[8], 1);
  EXPECT_EQ(inst(1)[9], 0);
}

TEST_F(PaintInstances, HookScalesAlphaAndShiftsY) {
  push_clip_none();
  int32_t last_line = 99;
  // Of the answer, 0.5 multiplies the fill and border alpha and 3 is added to y, 10 + 3 = 13. A
  // pushed box asks with line -1 and leaves hook_index alone; ask_line_look passes its own line
  // and moves the index on.
  paint_state().instance_hook = [&](const LookQuery& q) {
    last_line = q.line;
    return LookAnswer{0.5, 0, 3, 1, 1};
  };
  push_box(window, 0, 10, 1, 1, 0, 0xFFFFFFFF, 0, 0xFFFFFFFF, 1);
  EXPECT_EQ(inst(0)[1], 13);
  EXPECT_EQ(inst(0)[11], 0.5);
  EXPECT_EQ(inst(0)[15], 0.5);
  EXPECT_EQ(paint_state().hook_index, 0);
  EXPECT_EQ(last_line, -1);
  auto look = ask_line_look(0, 0, 10, 2, 5);
  ASSERT_TRUE(look);
  EXPECT_EQ(last_line, 2);
  EXPECT_EQ(paint_state().hook_index, 1);
}

TEST_F(PaintInstances, ClipInheritsASharedRoundedCorner) {
  push_clip_rounded(0, 0, 200, 100, {12, 12, 12, 12}, {1, 1, 1, 1}, false, false);
  // The left edge is off by 1e-7, so corners are matched with a tolerance. The right and bottom
  // edges differ from the parent's, so the other three corners stay square.
  push_clip(1e-7, 0, 50, 20);  // shares the top-left corner only
  push_box(window, 0, 0, 10, 10, 0, 0xFFFFFFFF, 0, 0, 1);
  const double* p = inst(0);
  EXPECT_EQ(p[24], 12);
  EXPECT_EQ(p[28], 1);
  for (int c = 1; c < 4; ++c) {
    EXPECT_EQ(p[24 + c], 0);
    EXPECT_EQ(p[28 + c], 0);
  }
}

TEST_F(PaintInstances, BoxClipLosesCornersOnCutEdges) {
  push_clip(20, 0, 300, 300);
  push_clip_box(10, 10, 100, 100, 8, 8, 8, 8);
  // A clip takes 24 numbers, so offset 24 is the second one pushed. Its left edge is cut from 10
  // to 20, which costs both left corners, 0 and 3, their radius.
  ClipGroup g = clip_at(24);
  EXPECT_EQ(g.left, 20);
  EXPECT_EQ(g.top, 10);
  EXPECT_EQ(g.radii[0], 0);
  EXPECT_EQ(g.radii[3], 0);
  EXPECT_EQ(g.radii[1], 8);
  EXPECT_EQ(g.radii[2], 8);
  EXPECT_EQ(g.smoothing[1], 1);  // room 50 against radius 8
}

TEST_F(PaintInstances, OuterClipOnlyWhereAParentCornerReachesIn) {
  push_clip_box(0, 0, 200, 200, 20, 20, 20, 20);
  push_clip(50, 50, 150, 150);  // well inside: no parent corner square overlaps it
  push_box(window, 60, 60, 10, 10, 0, 0xFFFFFFFF, 0, 0, 1);
  for (int s = 40; s < 52; ++s) EXPECT_EQ(inst(0)[s], 0) << s;
  pop_clip();
  // From (1, 1) to the curve's centre (20, 20) is about 26.9, more than the radius 20, so the
  // parent's group must go along in the slots from 40.
  push_clip(1, 1, 100, 100);  // its top-left corner lies outside the parent's curve
  push_box(window, 2, 2, 10, 10, 0, 0xFFFFFFFF, 0, 0, 1);
  const double* p = inst(1);
  EXPECT_EQ(p[40], 0);
  EXPECT_EQ(p[42], 200);
  EXPECT_EQ(p[44], 20);
  EXPECT_TRUE(clip_is_rounded(24));
}

TEST_F(PaintInstances, CircleClipAdoptsTheEnclosingClip) {
  push_clip(0, 0, 100, 100);
  push_clip_circle(50, 50, 10);
  ClipGroup g = clip_at(24);
  EXPECT_EQ(g.left, 40);
  EXPECT_EQ(g.radii[2], 10);
  // Past the first clip's 24 numbers come 12 for group A (edges, radii, smoothing), then group B,
  // whose third number is the right edge.
  EXPECT_EQ(clip_stack().numbers[24 + 14], 100);  // group B is the enclosing rectangle
}

TEST_F(PaintInstances, PopOnEmptyStackStaysEmpty) {
  pop_clip();
  EXPECT_TRUE(clip_stack().numbers.empty());
  push_clip_none();
  // Gives the side lists something to drop: they must shrink along with numbers, and the second
  // pop finds all of them empty.
  set_keeps_outer(true);
  pop_clip();
  pop_clip();
  EXPECT_TRUE(clip_stack().numbers.empty());
  EXPECT_TRUE(clip_stack().keeps_outer.empty());
  EXPECT_TRUE(clip_stack().adds_no_cut.empty());
}

TEST_F(PaintInstances, WiderFadeWinsPerSide) {
  std::vector<double> n(60, 0.0);
  widen_fade_y(n.data(), 0, 10, 5, 100, 5);
  widen_fade_y(n.data(), 0, 8, 10, 100, 2);  // 18 reaches further than 15
  EXPECT_EQ(n[52], 8);
  EXPECT_EQ(n[53], 10);
  EXPECT_EQ(n[54], 100);  // 100 - 2 does not reach past 95
  EXPECT_EQ(n[55], 5);
  widen_fade_x(n.data(), 0, 0, 4, 50, 4);
  EXPECT_EQ(n[57], 4);
  // The edge is scaled and shifted, 8 * 2 + 1 = 17, the length only scaled, 10 * 2 = 20.
  scale_fade_y(n.data(), 0, 0, 2, 1);
  EXPECT_EQ(n[52], 17);
  EXPECT_EQ(n[53], 20);
}

TEST_F(PaintInstances, BlockAppendRenumbersCapturesAndPieces) {
  push_clip_none();
  window.pieces = {0, 0, 1, 1, 0, 0, 1, 1};
  window.glass.captures = 3;
  std::vector<double> block(3 * 60, 0.0);
  block[5] = 5;
  block[20] = -1;
  block[60 + 5] = 6;
  block[60 + 20] = -1;
  block[120 + 5] = 11;
  block[120 + 12] = 0;
  // Capture -1 moves past the 3 already taken to -4, and piece 0 past the two already there, four
  // numbers each, to 2. The first two instances share one capture, so the count rises by one.
  append_instance_block(window, block.data(), block.size(), {0, 0, 1, 1});
  EXPECT_EQ(window.count, 3);
  EXPECT_EQ(inst(0)[20], -4);
  EXPECT_EQ(inst(1)[20], -4);
  EXPECT_EQ(inst(2)[12], 2);
  EXPECT_EQ(window.glass.captures, 4);
  EXPECT_EQ(window.glass.group_capture, 4);
  EXPECT_EQ(window.pieces.size(), 12u);
}

TEST_F(PaintInstances, Snapping) {
  EXPECT_EQ(snap_y(10.3, 2), 10.5);
  paint_state().snap_oy = 0.25;
  EXPECT_EQ(snap_y(10.3, 1), 10.25);
  paint_state().snap_oy = 0;
  EXPECT_EQ(snap_baseline(10.3, 12.2, 0, 1), 23);
  EXPECT_EQ(snap_run_x(10.3, 0, 1, 0), 10);
  EXPECT_EQ(snap_run_x(10.4, 0, 1, 1), 11);  // 41.6 quarters: 42, then 10.5 up
  // With 0 as the third argument the sum 10.4 + 5 comes back unrounded.
  EXPECT_EQ(snap_run_x(10.4, 5, 0, 1), 15.4);
}

}  // namespace
}  // namespace ulra
