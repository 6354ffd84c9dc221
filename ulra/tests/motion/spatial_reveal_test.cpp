// Revealing a node's painted instances piece by piece down a band.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "motion/motion.h"
#include "motion/spatial_reveal.h"
#include "paint/clip_stack.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

int32_t add(InstanceArray& a, int32_t kind, double x, double y, double h, double alpha = 1) {
  a.numbers.resize(static_cast<size_t>(a.count + 1) * kInstanceSize, 0.0);
  double* p = a.at(a.count);
  p[slot::x] = x;
  p[slot::y] = y;
  p[slot::w] = 10;
  p[slot::h] = h;
  p[slot::kind] = kind;
  p[slot::alpha] = alpha;
  return a.count++;
}

RevealEntry entry() {
  RevealEntry e;
  e.start = 1000;
  e.end = 3000;
  e.step_cap = 40;
  e.stagger = 300;
  e.row = 20;
  e.duration = 200;
  e.jitter = 0;
  e.rise = 10;
  e.seed = 3;
  return e;
}

RevealPass pass_over(double top, double bottom, double width) {
  return RevealPass{NodeId{1, 0}, entry(), 0, top, bottom, 0, width, 1};
}

TEST(SpatialReveal, CellNoiseIsFixedForAPairAndZeroAtTheOrigin) {
  EXPECT_EQ(cell_noise(0, 0), 0);
  for (int32_t a : {1, 7, -3, 1 << 20}) {
    double n = cell_noise(a, 11);
    EXPECT_EQ(n, cell_noise(a, 11));
    EXPECT_GE(n, 0);
    EXPECT_LE(n, 1);
  }
  EXPECT_NE(cell_noise(1, 11), cell_noise(2, 11));
}

TEST(SpatialReveal, ABandOutsideTheClipGivesNoPassAndNoDamage) {
  WindowTree w;
  forced_damage().clear();
  PaintedRecord box{0, 0, 100, 50, 0};
  EXPECT_FALSE(spatial_reveal_begin(w, NodeId{1, 0}, box, entry(), 0, 600, 1, 0, 0, 0, 800, 500));
  EXPECT_TRUE(forced_damage().empty());
  // Clipped to what shows: the band and its damage end at the clip.
  auto p = spatial_reveal_begin(w, NodeId{1, 0}, box, entry(), 10, 480, 2, 4, 0, 0, 800, 500);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->top, 480);
  EXPECT_EQ(p->bottom, 500);
  EXPECT_EQ(p->width, 200);
  EXPECT_EQ(p->first, 4);
  ASSERT_EQ(forced_damage().size(), 1u);
  EXPECT_EQ(forced_damage()[0].right, 210);
  EXPECT_EQ(forced_damage()[0].bottom, 500);
  forced_damage().clear();
}

// A reveal painted inside a retained row keeps the row from being shown from its recording,
// even in its last frame, when it no longer reads the clock.
TEST(SpatialReveal, ARowThatPaintsARevealIsPaintedAgainNextFrame) {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  record_by_key.clear();
  free_records.clear();
  current_window_tree = WindowTree::make();
  rides() = RideState{};
  WindowTree& w = window_tree();
  w.scale = 1;
  w.push_node(0);
  w.push_node(0);
  UiNode& r = w.node(1);
  r.x = 10, r.y = 100, r.laid_width = 200, r.laid_height = 40;
  clip_stack().numbers.clear();
  push_clip(0, 0, 800, 600);
  MadeRowSlot row;
  row.facts = MadeRowFacts{true, true, 1, 1, true};
  RetentionContext ctx;
  for (bool revealing : {false, true}) {
    row.retained.reset();
    int paints = 0;
    for (double frame_ms : {3000.0, 3016.0}) {
      w.frame_ms = frame_ms;  // at and past the reveal's end: no clock read
      w.instances.count = 0;
      paint_retained_row(w, row, 1, 1.0, ctx, [&](WindowTree& win, int32_t i, double o) {
        ++paints;
        const UiNode& n = win.node(i);
        const int32_t first = win.instances.count;
        push_box(win.instances, n.x, n.y, n.laid_width, n.laid_height, 0, 0x336699ffu, 0, 0, o);
        if (revealing)
          spatial_reveal_begin(win, NodeId{1, 0}, PaintedRecord{0, 0, 200, 40, 0}, entry(), n.x,
                               n.y, 1, first, 0, 0, 800, 600);
      });
    }
    EXPECT_EQ(paints, revealing ? 2 : 1) << (revealing ? "revealing" : "plain");
  }
  forced_damage().clear();
  clip_stack().numbers.clear();
}

TEST(SpatialReveal, PiecesWaitFadeAndRiseByTheirRowAndShapePiecesNeverChange) {
  InstanceArray a;
  a.count = 0;
  int32_t top_left = add(a, 0, 0, 0, 20);
  int32_t lower = add(a, 0, 0, 100, 20);  // five rows down: 5 x min(40, 300 / 10) = 150 ms
  int32_t piece = add(a, 12, 0, 0, 20);
  int32_t group = add(a, 13, 0, 0, 20);
  int32_t below = add(a, 0, 0, 300, 20);  // outside the band
  RevealPass p = pass_over(0, 200, 0);
  spatial_reveal_paint(a, p, 0, a.count, 1100);  // 100 ms in
  // The top row is half way: alpha eased over 70 % of the time, lifted by what is left.
  double f = 0.5;
  EXPECT_NEAR(a.at(top_left)[slot::alpha], easing_value(1, f / 0.7), 1e-12);
  EXPECT_NEAR(a.at(top_left)[slot::y], (1 - easing_value(1, f)) * (0.5 * 0.6 + 0.7) * 10, 1e-12);
  // Not started yet: fully transparent and not moved.
  EXPECT_EQ(a.at(lower)[slot::alpha], 0);
  EXPECT_EQ(a.at(lower)[slot::y], 100);
  for (int32_t i : {piece, group, below}) {
    EXPECT_EQ(a.at(i)[slot::alpha], 1);
    EXPECT_EQ(a.at(i)[slot::y], i == below ? 300 : 0);
  }
  // Arrived: untouched.
  InstanceArray b;
  b.count = 0;
  add(b, 0, 0, 100, 20, 0.8);
  spatial_reveal_paint(b, p, 0, b.count, 1000 + 150 + 200);
  EXPECT_EQ(b.at(0)[slot::alpha], 0.8);
  EXPECT_EQ(b.at(0)[slot::y], 100);
}

TEST(SpatialReveal, TheDelayGrowsAlongTheRowOnlyWithAWidthAndAShortBandStepsByTheCap) {
  // A band of half a row: step = min(40, 300) = 40; a piece at the right end waits one step.
  InstanceArray a;
  a.count = 0;
  add(a, 0, 100, 0, 5);
  spatial_reveal_paint(a, pass_over(0, 10, 100), 0, 1, 1000 + 40);
  EXPECT_EQ(a.at(0)[slot::alpha], 0);
  InstanceArray b;
  b.count = 0;
  add(b, 0, 100, 0, 5);
  spatial_reveal_paint(b, pass_over(0, 10, 0), 0, 1, 1000 + 40);  // width 0: no wait
  EXPECT_GT(b.at(0)[slot::alpha], 0);
}

TEST(SpatialReveal, ANodesRevealIsHandedOutUntilItsEndAndNotToALaterNodeInItsSlot) {
  Tree t;
  View v = t.root_view().child(nullptr);
  set_reveal(v, entry());
  EXPECT_TRUE(reveal_of(t, v.id(), 2000));
  EXPECT_FALSE(reveal_of(t, v.id(), 3000));
  set_reveal(v, entry());
  t.root_view().remove_child(v);
  View again = t.root_view().child(nullptr);
  ASSERT_EQ(again.slot, v.slot);
  EXPECT_FALSE(reveal_of(t, again.id(), 2000));
}

}  // namespace
}  // namespace ulra
