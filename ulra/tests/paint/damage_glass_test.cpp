/*
 * Checks how damage rectangles merge, how far an instance paints past its box and which glass
 * panes share a capture, then corner radii, hashes and clip intersection. Instances are runs of 60
 * doubles addressed by slot number, built by hand for the bounds and region tests and through
 * push_glass in the Glass fixture. There a pane is pushed first and glass_capture then numbers it,
 * leaving the negated capture in slot 20. The clip stack is shared by the whole process, so the
 * tests that fill it start from an empty one and empty it again.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "paint/clip_stack.h"
#include "paint/damage.h"
#include "paint/glass.h"

namespace ulra {
namespace {

TEST(DamageList, NearRectanglesMergeAndFarOnesStay) {
  DamageList near;
  near.add({0, 0, 10, 10});
  near.add({25, 0, 35, 10});  // 15 apart
  ASSERT_EQ(near.rects.size(), 1u);
  EXPECT_EQ(near.rects[0], (EdgeRect{0, 0, 35, 10}));
  DamageList apart;
  apart.add({0, 0, 10, 10});
  apart.add({26, 0, 36, 10});  // 16 apart
  EXPECT_EQ(apart.rects.size(), 2u);
  // add answers false when nothing new is damaged: this one lies inside the first rectangle, and
  // the next has no width.
  EXPECT_FALSE(apart.add({2, 2, 8, 8}));
  EXPECT_FALSE(apart.add({5, 5, 5, 9}));
  EXPECT_EQ(apart.rects.size(), 2u);
}

// The list holds at most four. Joining the second and fifth gives 50 x 10 = 500 for 200 of real
// damage, a waste of 300; joining the first and second would waste 1100 - 200 = 900.
TEST(DamageList, FifthRectangleMergesTheLeastWastefulPair) {
  DamageList d;
  d.add({0, 0, 10, 10});
  d.add({100, 0, 110, 10});
  d.add({0, 100, 10, 110});
  d.add({300, 300, 310, 310});
  d.add({140, 0, 150, 10});  // nearest to the second one
  ASSERT_EQ(d.rects.size(), 4u);
  EXPECT_EQ(d.rects[1], (EdgeRect{100, 0, 150, 10}));
  EXPECT_EQ(d.total_area(), 100 + 500 + 100 + 100);
}

// Slots 16 to 19 are the clip's edges, set so wide that they cut nothing unless a test narrows
// them.
std::vector<double> one(double x, double y, double w, double h, double kind) {
  std::vector<double> n(60, 0.0);
  n[0] = x;
  n[1] = y;
  n[2] = w;
  n[3] = h;
  n[5] = kind;
  n[16] = -1e9;
  n[17] = -1e9;
  n[18] = 1e9;
  n[19] = 1e9;
  return n;
}

TEST(InstanceBounds, MarginsShadowsTurnsAndClips) {
  auto box = one(10, 10, 20, 10, 0);
  EdgeRect r = EdgeRect::empty();
  instance_bounds(box.data(), 0, r, true);
  // The box has edges 10, 10, 30, 20 and grows by 2 on each side. The shadow below, with 4 in slot
  // 7, grows by 16.
  EXPECT_EQ(r, (EdgeRect{8, 8, 32, 22}));
  auto shadow = one(10, 10, 20, 10, 2);
  shadow[7] = 4;
  r = EdgeRect::empty();
  instance_bounds(shadow.data(), 0, r, true);
  EXPECT_EQ(r, (EdgeRect{-6, -6, 46, 36}));
  auto turned = box;
  // Slot 32 is the turn and 33 and 34 its centre. The bounds are those of the circle through the
  // grown box's corners, half sides 12 and 7, so they hold for whatever angle is set.
  turned[32] = 0.7;
  turned[33] = 20;
  turned[34] = 15;
  r = EdgeRect::empty();
  instance_bounds(turned.data(), 0, r, true);
  double half = std::sqrt(12.0 * 12 + 7.0 * 7);
  EXPECT_NEAR(r.left, 20 - half, 1e-12);
  EXPECT_NEAR(r.bottom, 15 + half, 1e-12);
  auto clipped = box;
  clipped[18] = 15;
  r = EdgeRect::empty();
  instance_bounds(clipped.data(), 0, r, true);
  // The clip ends at 15, and the margin of 2 is still added outside it.
  EXPECT_EQ(r.right, 17);
  auto data = one(0, 0, 100, 100, 12);
  r = EdgeRect::empty();
  instance_bounds(data.data(), 0, r, true);
  EXPECT_TRUE(r.is_empty());
  auto ref = one(0, 0, 0, 0, 13);
  // On a group reference four zeros mean no clip, not an empty one. With no lookup for the group's
  // bounds it counts as covering everything.
  ref[16] = ref[17] = ref[18] = ref[19] = 0;
  r = EdgeRect::empty();
  bounds_with_clip(ref.data(), 0, r, nullptr);
  EXPECT_EQ(r, (EdgeRect{-1e9, -1e9, 1e9, 1e9}));
  ref[0] = 5;
  r = EdgeRect::empty();
  bounds_with_clip(ref.data(), 0, r, [](double) { return EdgeRect{0, 0, 10, 10}; });
  // The group's own bounds are moved by the reference's x of 5, so 0 to 10 becomes 5 to 15.
  EXPECT_EQ(r, (EdgeRect{5, 0, 15, 10}));
}

TEST(GlassRegions, SameCaptureFormsOneRegionAndDamageGrowsOverIt) {
  std::vector<double> n;
  for (double x : {0.0, 50.0}) {
    auto g = one(x, 0, 20, 20, 6);
    // The panes blur by 1 and 2, and the larger sets the reach of the shared region: 0 to 70
    // across becomes -10 to 80.
    g[7] = x == 0 ? 1 : 2;
    g[20] = -1;
    n.insert(n.end(), g.begin(), g.end());
  }
  auto regions = find_glass_regions(n.data(), 2);
  ASSERT_EQ(regions.size(), 1u);
  EXPECT_EQ(regions[0], (EdgeRect{-10, -10, 80, 30}));  // reach 3 x 2 + 4
  n[60 + 20] = -2;
  EXPECT_EQ(find_glass_regions(n.data(), 2).size(), 2u);

  DamageList touching;
  touching.add({80, 0, 90, 5});
  grow_over_glass(touching, {{-10, -10, 80, 30}}, {0, 0, 500, 500});
  // Sharing only the edge at 80 is no overlap, so the damage stays as it was.
  EXPECT_EQ(touching.rects[0], (EdgeRect{80, 0, 90, 5}));
  DamageList inside;
  inside.add({70, 0, 90, 5});
  int reports = 0;
  grow_over_glass(inside, {{-10, -10, 80, 30}}, {0, 0, 500, 500},
                  [&](const EdgeRect&, const EdgeRect&) { ++reports; });
  // The union with the region would start at -10, -10; it is cut to the window at 0, 0.
  EXPECT_EQ(inside.rects[0], (EdgeRect{0, 0, 90, 30}));
  EXPECT_EQ(reports, 1);
  DamageList outside;  // a region wholly outside the window grows nothing and ends
  outside.add({-5, -5, 1, 1});
  grow_over_glass(outside, {{-100, -100, -1, -1}}, {0, 0, 500, 500});
  EXPECT_EQ(outside.rects.size(), 1u);
}

class Glass : public ::testing::Test {
 protected:
  void SetUp() override {
    clip_stack() = ClipStack{};
    push_clip_none();
    window.reset();
    glass_frame_reset(window, false);
  }
  void TearDown() override { clip_stack() = ClipStack{}; }
  // The capture is numbered after the push because glass_capture works on the pane already in the
  // array, here the last one.
  void pane(double x, double blur, bool liquid = false, double merge = 0, int32_t group = 0) {
    GlassSpec s;
    s.blur = blur;
    s.liquid = liquid;
    s.extra = {0, 0, merge};
    push_glass(window, x, 0, 20, 20, 4, s, 1);
    glass_capture(window, window.count - 1, liquid, group);
  }
  double capture(int32_t i) { return -window.at(i)[20]; }
  InstanceArray window;
};

TEST_F(Glass, FrostedPanesShareACaptureOnlyWhenApart) {
  pane(0, 8);
  pane(40, 8);
  EXPECT_EQ(capture(0), 1);
  EXPECT_EQ(capture(1), 1);
  pane(50, 8);  // overlaps the second
  EXPECT_EQ(capture(2), 2);
  pane(100, 4);  // another blur
  EXPECT_EQ(capture(3), 3);
  push_inst(window, 0, 0, 1, 1, 0, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0, 0);
  pane(0, 9, false, 0, 1);  // grouped: the last frosted capture, whatever lies between
  // Index 5, since the plain box took place 4. The group outweighs both the blur of 9 against 4
  // and the box in between.
  EXPECT_EQ(capture(5), 3);
}

TEST_F(Glass, NineMergedLiquidPanesMakeTwoGroups) {
  // Panes 20 wide and 5 apart all touch their neighbours, so it is the limit of eight to a group
  // that sends the ninth to a new capture.
  for (int i = 0; i < 9; ++i) pane(i * 5.0, 2, true, 6);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(capture(i), 1) << i;
  EXPECT_EQ(capture(8), 2);
}

TEST_F(Glass, SpotPackingAndSlots) {
  // Each axis is stored in half units around 512: y is 10 * 2 + 512 = 532, and x, -600 + 512, is
  // held at 0. The added 1 keeps a real spot apart from 0, which means none.
  EXPECT_EQ(pack_glass_spot(Point2{-300, 10}), 4096 * 0 + 532 + 1);
  EXPECT_EQ(pack_glass_spot(Point2{0, 0}), 4096 * 512 + 512 + 1);
  EXPECT_EQ(pack_glass_spot(std::nullopt), 0);
  GlassSpec s;
  s.blur = 6;
  s.blur_inside = true;
  s.saturation = 1.4;
  s.rim = {0.1, 0.2, 0.3};
  s.extra = {1, 2, 3};
  paint_state().paint_opacity = 0.5;
  push_glass(window, 0, 0, 10, 10, 3, s, 0.8);
  // Put back at once, as the paint state is shared. The 0.8 in slot 15 shows that the outer 0.5 is
  // not multiplied into it.
  paint_state().paint_opacity = 1;
  const double* p = window.last();
  EXPECT_EQ(p[5], 5);
  EXPECT_EQ(p[6], 1.4);
  // The sign carries blur_inside; the blur itself is 6.
  EXPECT_EQ(p[7], -6);
  EXPECT_EQ(p[14], 0.3);
  EXPECT_EQ(p[15], 0.8);
  EXPECT_EQ(p[23], 3);
}

}  // namespace
}  // namespace ulra

#include "paint/utilities.h"

namespace ulra {
namespace {

TEST(BoxCornersRecord, PerCornerRadiiKeptOnlyWhenTheyDiffer) {
  BoxCorners b;
  b.radius = 5;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.corner_radius(i), 5);
  b.set_corner_radii({4, 4, 4, 4.0000005});
  EXPECT_FALSE(b.corners);
  // Radii this close count as equal, and the largest of them becomes the single radius.
  EXPECT_EQ(b.radius, 4.0000005);
  b.set_corner_radii({4, 4, 4, 6});
  ASSERT_TRUE(b.corners);
  EXPECT_EQ(b.radius, 6);
  EXPECT_EQ(b.corner_radius(3), 6);
  EXPECT_EQ(b.corner_radius(0), 4);
}

TEST(InputUtilities, HashesCursorsAndNearInstances) {
  for (int32_t x = -1000; x < 1000; ++x) {
    ASSERT_NE(hash_mix(x), 0);
    ASSERT_NE(hash_combine(x, 7), 0);
  }
  EXPECT_NE(hash_mix(1), hash_mix(2));
  // The cursor sits above the low six bits, stored one higher, so 63 holds no cursor at all.
  EXPECT_FALSE(is_resize_cursor(63));
  EXPECT_TRUE(is_resize_cursor(4 << 6));   // cursor 3
  EXPECT_FALSE(is_resize_cursor(3 << 6));  // cursor 2
  EXPECT_TRUE(is_resize_cursor(11 << 6));  // cursor 10
  std::vector<double> n(120, 0.0);
  n[2] = n[3] = 10;
  n[60] = 14;
  n[62] = n[63] = 10;
  // The boxes are 4 apart and both grow by the distance: 1 + 1 falls short, 2.5 + 2.5 reaches.
  EXPECT_FALSE(instances_near(0, 1, n.data(), 1));
  EXPECT_TRUE(instances_near(0, 1, n.data(), 2.5));
}

TEST(InputUtilities, ClipEntryIntersection) {
  clip_stack() = ClipStack{};
  push_clip(10, 10, 100, 100);
  ClipEntry around{};
  around[0] = 0;
  around[1] = 0;
  around[2] = 200;
  around[3] = 200;
  ClipEntry same = clip_entry_intersect(0, around);
  EXPECT_EQ(same[0], 10);
  EXPECT_EQ(same[2], 100);
  clip_stack() = ClipStack{};
  push_clip_rounded(0, 0, 100, 100, {10, 10, 10, 10}, {0, 0, 0, 0}, false, false);
  ClipEntry inner{};
  inner[0] = 0;
  inner[1] = 0;
  inner[2] = 50;
  inner[3] = 150;
  ClipEntry out = clip_entry_intersect(0, inner);
  // The inner clip ran down to 150 and is cut at 100. Its right edge at 50 stays clear of the
  // enclosing corners, so those corners stay square.
  EXPECT_EQ(out[3], 100);
  EXPECT_EQ(out[4], 10);  // the shared top-left corner takes the enclosing curve
  EXPECT_EQ(out[7], 10);  // and the bottom left, now at the enclosing corner
  EXPECT_EQ(out[5], 0);
  EXPECT_EQ(out[16], 0);  // its own corners are the enclosing ones: no outer clip needed
  auto rects = current_clip_rects();
  EXPECT_EQ(rects.rect[2], 100);
  EXPECT_EQ(rects.radii[0], 10);
  clip_stack() = ClipStack{};
}

}  // namespace
}  // namespace ulra
