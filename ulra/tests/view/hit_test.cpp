// Hit testing, drag routes and layers at a point.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "input_support.h"
#include "view/tree.h"

namespace ulra {
namespace {

using test::box;

// The whole target is compared, kind and node id together, so a hit on the wrong node fails as
// surely as a miss.
HitTarget press(View v) { return HitTarget{HitTarget::Press, v.id()}; }

TEST(HitTest, BoxEdgesAreHalfOpen) {
  Tree t;
  // Spans x from 10 up to 40 and y from 20 up to 60: 39.999, 59.999 is still inside, while x = 40
  // or y = 60 is already out.
  View b = box(t.root_view(), 10, 20, 30, 40);
  b.on_press([] {});
  // Setting the size is what lays the tree out, so it comes after the boxes are made and before
  // the first hit test.
  t.set_size(200, 200, 0.0);
  struct Case {
    double x, y;
    bool hit;
  } cases[] = {{10, 20, true},  {39.999, 59.999, true}, {40, 30, false},
               {20, 60, false}, {9.999, 30, false},     {20, 19.999, false}};
  for (const Case& c : cases) {
    EXPECT_EQ(t.hit_test(c.x, c.y, false).target == press(b), c.hit) << c.x << "," << c.y;
  }
  EXPECT_EQ(t.hit_test(150, 150, false).target.kind, HitTarget::None);
}

TEST(HitTest, FadedOutNodesAreNotHitUnlessTheFadeFollowsTheClock) {
  Tree t;
  View b = box(t.root_view(), 0, 0, 100, 100);
  b.on_press([] {});
  View overlay = box(t.root_view(), 0, 0, 100, 100);
  View inner = box(overlay, 0, 0, 100, 100);
  inner.on_press([] {});
  // Only the overlay's own alpha is zero. Its button keeps its alpha, so passing that button over
  // shows that a faded ancestor takes its subtree with it.
  t.node(overlay.slot).paint.alpha = 0;
  t.mark_placing(overlay.slot);
  t.set_size(200, 200, 0.0);
  // The see-through overlay's button is passed over; the one beneath is hit.
  EXPECT_EQ(t.hit_test(50, 50, false).target, press(b));
  // Alpha is still 0 and no frame runs in between: the hit test reads the flag as it stands.
  t.node(overlay.slot).alpha_follows_clock = true;
  EXPECT_EQ(t.hit_test(50, 50, false).target, press(inner));
}

TEST(HitTest, PressesPassThroughPointsNodesWhichTakeTheHover) {
  Tree t;
  View below = box(t.root_view(), 0, 0, 100, 100);
  below.on_press([] {});
  View glass = box(t.root_view(), 0, 0, 100, 100);
  glass.on_press([] {});
  t.node(glass.slot).points = 1;
  // The field was written directly, so the tree has to be told that the node matters to input.
  t.note_interactive(glass.slot);
  t.set_size(200, 200, 0.0);
  EXPECT_EQ(t.hit_test(50, 50, false).target, press(below));
  EXPECT_EQ(t.hover_candidate_at(50, 50), glass.id());
  EXPECT_TRUE(wants_hover(t.node(glass.slot)));
  t.node(glass.slot).points = 0;
  // A bound value does not count by itself: while points is 0, the node does not want the hover.
  t.node(glass.slot).points_bound = true;
  EXPECT_FALSE(wants_hover(t.node(glass.slot)));
}

TEST(HitTest, OpaqueNodesHideOnlyTargetsAcrossAStackingBoundary) {
  Tree t;
  View button = box(t.root_view(), 0, 0, 100, 100);
  button.on_press([] {});
  View label = box(button, 10, 10, 80, 80);
  test::opaque(label);
  // A later sibling of the button, covering y from 0 up to 50: the point at y = 70 misses it and
  // the one at y = 20 lies under it.
  View cover = box(t.root_view(), 0, 0, 200, 50);
  test::opaque(cover);
  // Its hover read makes the cover interactive, so the walk visits it.
  cover.hovered();
  t.set_size(300, 300, 0.0);
  EXPECT_EQ(t.hit_test(50, 70, false).target, press(button));  // under the label only
  // The cover has no press handler, so hiding the button leaves no target at all.
  EXPECT_EQ(t.hit_test(50, 20, false).target.kind, HitTarget::None);
  // A cover that paints with an open alpha byte hides nothing.
  t.node(cover.slot).paint.ground = 0x00000080u;
  EXPECT_EQ(t.hit_test(50, 20, false).target, press(button));
  // The ground keeps its open alpha byte; the flag alone makes the cover hide what lies beneath.
  t.node(cover.slot).paint.covers = true;
  EXPECT_EQ(t.hit_test(50, 20, false).target.kind, HitTarget::None);
}

TEST(HitTest, AModalRootBlocksWhatLiesUnderIt) {
  Tree t;
  View page = box(t.root_view(), 0, 0, 300, 300);
  page.on_press([] {});
  View sheet = box(t.root_view(), 100, 100, 100, 100);
  View ok = box(sheet, 0, 0, 50, 50);
  ok.on_press([] {});
  test::make_modal(sheet);
  t.set_size(300, 300, 0.0);
  EXPECT_EQ(t.hit_test(20, 20, false).target.kind, HitTarget::None);
  EXPECT_EQ(t.hit_test(110, 110, false).target, press(ok));
  // Use is decided by where a node sits in the tree, without a point: the page is outside the
  // sheet, the button inside it.
  EXPECT_FALSE(t.can_use(page.id()));
  EXPECT_TRUE(t.can_use(ok.id()));
  // An OverAll layer stays in reach above the modal.
  View toast = box(t.root_view(), 0, 250, 50, 50);
  toast.on_press([] {});
  t.node(toast.slot).over_all = true;
  // The toast was added after the first layout and needs its box before it can be hit.
  t.lay_out(1, 0);
  EXPECT_EQ(t.hit_test(10, 260, false).target, press(toast));
  EXPECT_EQ(t.layer_at(10, 260), INT_MAX);
  EXPECT_EQ(t.layer_at(110, 110), -1);
  EXPECT_EQ(t.layer_at(20, 20), -2);
  // A leaving modal no longer counts.
  t.node(sheet.slot).leave_start = 1;
  EXPECT_EQ(t.hit_test(20, 20, false).target.kind, HitTarget::Press);
}

TEST(HitTest, HitShapesAndTheChooserHook) {
  Tree t;
  View b = box(t.root_view(), 10, 10, 100, 100);
  b.on_press([] {});
  t.node(b.slot).paint.scale = 1;
  t.set_size(300, 300, 0.0);
  // An empty list is a shape with no area, so even a point well inside the box misses.
  b.hit_shape([](double, double, double) { return std::vector<Rect>{}; });
  EXPECT_EQ(t.hit_test(50, 50, false).target.kind, HitTarget::None);
  // A rectangle reaching out of the box still hits inside it and is cut to it in the window.
  b.hit_shape([](double, double, double) { return std::vector<Rect>{{-20, 0, 40, 10}}; });
  EXPECT_EQ(t.hit_test(12, 12, false).target, press(b));
  // Cut to the box, the rectangle runs 0 to 20 across and 0 to 10 down. Scaled by 2 and moved to
  // 10, 10, its edges become 10, 10, 50, 30.
  auto rects = t.hit_rects_in_window(b.slot, 10, 10, 100, 100, 2);
  ASSERT_TRUE(rects && rects->size() == 1);
  EXPECT_EQ((*rects)[0], (BoundsBox{10, 10, 50, 30}));
  b.hit_shape(nullptr);
  // Overlaps the first box at 15, 15, which gives the chooser two candidates there.
  View top = box(t.root_view(), 10, 10, 20, 20);
  top.on_press([] {});
  t.lay_out(1, 0);
  // Names neither candidate. A choice from outside the list is ignored and the topmost target
  // stands.
  HitTarget stranger{HitTarget::Press, NodeId{0, 0}};
  t.hit_chooser = [&](const HitTarget&, const std::vector<HitTarget>& all, double, double) {
    return all.size() > 1 ? stranger : all[0];
  };
  EXPECT_EQ(t.hit_test(15, 15, false).target, press(top));
  t.hit_chooser = [](const HitTarget&, const std::vector<HitTarget>& all, double, double) {
    // Candidates are listed from the bottom up, so the first is the lower box, and this choice
    // overrides the topmost one.
    return all[0];
  };
  EXPECT_EQ(t.hit_test(15, 15, false).target, press(b));
}

TEST(HitTest, DragRoutesFromThePressedNodeOutwards) {
  Tree t;
  View outer = box(t.root_view(), 0, 0, 200, 200);
  View inner = box(outer, 0, 0, 100, 100);
  View knob = box(inner, 0, 0, 20, 20);
  // The knob can be dragged but accepts no drops, so it is absent from the route, which begins at
  // its parent.
  knob.on_drag([](const DragEvent&) {});
  for (View v : {outer, inner}) {
    t.node(v.slot).cold().drag_accepts = [](double, double) { return true; };
    t.note_interactive(v.slot);
  }
  // The version travels with the route entry, as the check on the first entry shows.
  t.node(inner.slot).cold().drag_accepts_version = 3;
  t.set_size(300, 300, 0.0);
  auto route = t.route_pointer(5, 5, std::nullopt, nullptr);
  ASSERT_EQ(route.size(), 2u);
  EXPECT_EQ(route[0].id, inner.id());
  EXPECT_EQ(route[0].version, 3);
  EXPECT_EQ(route[1].id, outer.id());
  // The slot is in use but the generation does not match, so the id counts as a dead node and
  // gives no route.
  EXPECT_TRUE(t.route_pointer(5, 5, NodeId{knob.slot, knob.generation + 1}, nullptr).empty());
  // The point is outside every box; the given node alone decides where the route starts.
  EXPECT_EQ(t.route_pointer(250, 250, outer.id(), nullptr).size(), 1u);
  EXPECT_TRUE(t.route_pointer(250, 250, std::nullopt, nullptr).empty());
}

TEST(HitTest, InputBoundsOfAnAncestorCutTheHit) {
  Tree t;
  View clip = box(t.root_view(), 0, 0, 50, 50);
  // Reaches past its 50 by 50 parent, which by itself does not limit where it can be hit.
  View wide = box(clip, 0, 0, 200, 200);
  wide.on_press([] {});
  t.set_size(300, 300, 0.0);
  EXPECT_EQ(t.hit_test(100, 100, false).target, press(wide));
  t.node(clip.slot).bounds_input = true;
  EXPECT_EQ(t.hit_test(100, 100, false).target.kind, HitTarget::None);
  EXPECT_EQ(t.hit_test(49, 49, false).target, press(wide));
}

TEST(ReadOuts, InputFreeAtWalksNow) {
  Tree t;
  View video = box(t.root_view(), 0, 0, 100, 100);
  // Painted over the video but without any input handler, so it does not block the video unless
  // the predicate names its slot.
  View plain = box(t.root_view(), 0, 0, 10, 10);
  t.set_size(300, 300, 0.0);
  EXPECT_TRUE(t.input_free_at(video.id(), nullptr));
  EXPECT_FALSE(t.input_free_at(video.id(), [&](int32_t s) { return s == plain.slot; }));
  View button = box(t.root_view(), 50, 50, 10, 10);
  button.on_press([] {});
  t.lay_out(1, 0);
  EXPECT_FALSE(t.input_free_at(video.id(), nullptr));
  // Nothing that takes input is painted after the button, and its own handler does not count
  // against it.
  EXPECT_TRUE(t.input_free_at(button.id(), nullptr));
  // Regions above: only input nodes painted after the video.
  auto above = t.input_regions_above(video.id());
  ASSERT_EQ(above.size(), 1u);
  // The box holds edges, not a size: 50 + 10 = 60. The plain box is left out because it takes no
  // input.
  EXPECT_EQ(above[0], (BoundsBox{50, 50, 60, 60}));
  EXPECT_TRUE(t.input_regions_above(button.id()).empty());
}

TEST(HitTest, ANodeAndItsSubtreeBelongToTheirOwner) {
  // A scroll bar belongs to its box: it and what it holds count as the box's when painted.
  Tree t;
  View box = t.root_view().child(nullptr);
  View bar = t.root_view().child(nullptr);
  View thumb = bar.child(nullptr);
  // The two are siblings, so ownership comes from this mark and not from the parent chain. No
  // layout is needed, as only the structure is read.
  bar.belongs_to(box);
  EXPECT_TRUE(t.owned_by(bar.id(), box.id()));
  // The thumb has no mark of its own; the walk up from it finds the one on the bar.
  EXPECT_TRUE(t.owned_by(thumb.id(), box.id()));
  EXPECT_FALSE(t.owned_by(box.id(), bar.id()));
  EXPECT_FALSE(t.owned_by(NodeId{thumb.slot, thumb.generation + 1}, box.id()));
  // The walk stops at the owner's own slot: an owner mark above it does not count.
  View inner = box.child(nullptr);
  // Box and bar now name each other as owner, so the walk must not follow marks round in a circle.
  box.belongs_to(bar);
  EXPECT_FALSE(t.owned_by(inner.id(), box.id()));
  // Going up from the inner node, the walk meets the mark on the box, which names the bar.
  EXPECT_TRUE(t.owned_by(inner.id(), bar.id()));
}

}  // namespace
}  // namespace ulra
