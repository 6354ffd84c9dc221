// Rides and host instance groups, moving rows: what is kept, when it is put out again, what
// reaches the host, and that group ids never repeat across windows.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "paint/shape.h"
#include "rides/rides.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "ulra/testing/test_host.h"
#include "window/side_tables.h"
#include "window/window_state.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct Rides : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::vector<int32_t> uploaded;
  NodeId row{3, 1};
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.set_instance_group.fn = [this](int32_t id, std::span<const double>,
                                               std::span<const double>,
                                               int32_t) { uploaded.push_back(id); };
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    ride_table.clear();
    no_steady_table.clear();
    ride_groups_override() = true;
    clip_stack().numbers.clear();
    w().scale = 2;
    push_clip(0, 0, 800, 600);
  }
  void TearDown() override {
    ride_groups_override().reset();
    rides() = RideState{};
    ride_table.clear();
    clip_stack().numbers.clear();
  }
  WindowTree& w() { return window_tree(); }
  // The row's own paint: a box and a text-sized box under it.
  void paint_row(double x, double y) {
    push_box(w().instances, x, y, 200, 40, 4, 0xffffffffu, 0, 0, 1);
    push_box(w().instances, x + 8, y + 8, 100, 20, 0, 0x202020ffu, 0, 0, 1);
  }
  void record_ride(double x, double y) {
    open_ride(w(), row, 1, x, y, 1, x + 200, y + 40, 200, 40, false, false, 0, 0);
    paint_row(x, y);
    close_ride(w());
  }
};

TEST_F(Rides, GroupIdsNeverRepeatAcrossWindows) {
  register_ride_state();
  switch_window(101);
  record_ride(10, 10);
  switch_window(102);
  rides() = RideState{};
  record_ride(10, 10);
  ASSERT_EQ(uploaded.size(), 2u);
  EXPECT_NE(uploaded[0], uploaded[1]);
  switch_window(101);
  EXPECT_EQ(rides().live_groups.count(uploaded[0]), 1u);
}

TEST_F(Rides, AWholeDevicePixelScrollPutsTheRideOutAsOneReference) {
  record_ride(100, 100);
  ASSERT_EQ(uploaded.size(), 1u);
  struct Case {
    double y;
    bool reused;
  };
  // 1.5 px is 3 device px at scale 2; 0.25 px is half a device pixel.
  for (Case k : {Case{101.5, true}, Case{100.25, false}, Case{98.5, true}}) {
    w().instances.count = 0;
    rides().group_refs.clear();
    auto ride = find_ride(w(), row, 0, 100, k.y, 1, 1, 300, k.y + 40);
    ASSERT_EQ(ride != nullptr, k.reused) << k.y;
    if (!ride) continue;
    reuse_ride(w(), *ride, 0, k.y - 100);
    EXPECT_EQ(w().instances.count, 2);  // the same count as the plain paint
    const double* ref = w().instances.at(0);
    EXPECT_EQ(ref[5], 13);
    EXPECT_EQ(ref[12], uploaded[0]);
    EXPECT_EQ(ref[14], 2);
    EXPECT_EQ(ref[1], k.y - 100);
  }
  EXPECT_EQ(uploaded.size(), 1u);
  // A changed opacity or a later paint change makes it paint afresh.
  EXPECT_EQ(find_ride(w(), row, 0, 100, 101.5, 0.5, 1, 300, 141.5), nullptr);
  EXPECT_EQ(find_ride(w(), row, 2, 100, 101.5, 1, 1, 300, 141.5), nullptr);
}

TEST_F(Rides, ARideCutByTheClipOnAnAxisMovesOnlyAlongTheOther) {
  record_ride(700, 100);  // 700..900 is cut by the right edge
  EXPECT_EQ(find_ride(w(), row, 0, 701, 100, 1, 1, 901, 140), nullptr);
  EXPECT_NE(find_ride(w(), row, 0, 700, 101, 1, 1, 900, 141), nullptr);
}

TEST_F(Rides, OnlyTheOutermostRideBecomesAGroupAndALetGoGroupDropsOnceAfterTheDraw) {
  NodeId inner{4, 1};
  open_ride(w(), row, 1, 100, 100, 1, 300, 140, 200, 40, false, false, 0, 0);
  open_ride(w(), inner, 1, 110, 110, 1, 150, 130, 40, 20, false, false, 0, 0);
  paint_row(110, 110);
  close_ride(w());
  close_ride(w());
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_EQ((*ride_table.get(inner))->group_id, -1);
  int32_t id = (*ride_table.get(row))->group_id;
  record_ride(100, 100);                             // replaces the row's ride
  EXPECT_EQ(host->calls("drop_instance_group"), 0);  // kept until the frame is drawn
  drop_released_groups();
  drop_released_groups();
  EXPECT_EQ(host->calls("drop_instance_group"), 1);
  EXPECT_EQ(host->last_args("drop_instance_group"), std::to_string(id));
}

// Small rides recorded one after another with the same shape (a lane of equal marks made anew)
// put its pieces once: each later one points at the first's, inside the ride around them, and
// keeps its own copy for when it is put out again. One whose equal lies before the ride around
// it keeps its own pieces there.
TEST_F(Rides, EqualShapesRecordedAnewShareThePiecesOfTheFirstInsideTheRideAroundThem) {
  ride_groups_override() = false;  // put out instance by instance
  const std::vector<ShapeBand> bands = {
      {0, 0, 16, 8, {0, 0, 1, 1, 0.5, 0, 0.25, 1, 1, 1, 0, 0}, false},
      {0, 8, 16, 8, {0, 0, 0.75, 1, 0.75, 1, 0, 0}, false}};
  auto shape_at = [&](NodeId node, double x) {
    open_ride(w(), node, 1, x, 100, 1, x + 16, 116, 16, 16, false, false, 0, 0);
    align_blocks(w().instances);  // as every put of pieces starts
    push_path(w().instances, x, 100, bands, 0, 0xd02020ffu, 1);
    close_ride(w());
  };
  auto firsts = [&](int32_t from, int32_t to) {
    std::vector<double> out;
    for (int32_t i = from; i < to; ++i) out.push_back(w().instances.at(i)[12]);
    return out;
  };
  // Outside any ride, first: the equal one before the ride below must not be pointed at.
  shape_at(NodeId{9, 1}, 10);
  const size_t before = w().instances.pieces.size();
  const int32_t outer_start = w().instances.count;
  open_ride(w(), row, 1, 0, 100, 1, 800, 116, 800, 16, false, false, 0, 0);
  const size_t outer_base = static_cast<size_t>(rides().open_rides.back().value_base) * 4;
  for (int32_t k = 0; k < 4; ++k) shape_at(NodeId{10 + k, 1}, 40.0 + 20 * k);
  // One copy inside the ride around them (the next ride's start rounded up to a block), not
  // one a shape, nor the one before it.
  EXPECT_GE(outer_base, before);
  EXPECT_GT(before, 0u);
  EXPECT_EQ(w().instances.pieces.size(), outer_base + 24);
  const std::vector<double> first = firsts(outer_start, outer_start + 2);
  EXPECT_EQ(first[0] * 4, static_cast<double>(outer_base));
  for (int32_t k = 1; k < 4; ++k)
    EXPECT_EQ(firsts(outer_start + 2 * k, outer_start + 2 * k + 2), first);
  close_ride(w());
  // Every ride keeps its pieces for a later put.
  for (int32_t k = 0; k < 4; ++k) {
    const std::shared_ptr<Ride>* held = ride_table.get(NodeId{10 + k, 1});
    ASSERT_NE(held, nullptr);
    EXPECT_EQ((*held)->value_blocks.size(), 20u);
  }
  // Put out again on a fresh frame, the outer ride's shapes read its own pieces.
  const std::shared_ptr<Ride> outer = *ride_table.get(row);
  w().instances.count = 0;
  w().instances.pieces.clear();
  reuse_ride(w(), *outer, 0, 0);
  ASSERT_EQ(w().instances.count, 8);
  const std::vector<double> again = firsts(0, 8);
  for (int32_t i = 0; i < 8; ++i) {
    EXPECT_GE(again[static_cast<size_t>(i)], 0);
    EXPECT_LE((again[static_cast<size_t>(i)] + w().instances.at(i)[13]) * 4,
              static_cast<double>(w().instances.pieces.size()));
  }
  EXPECT_EQ(w().instances.pieces[static_cast<size_t>(again[0]) * 4 + 4], 0.5);
  EXPECT_EQ(w().instances.pieces[static_cast<size_t>(again[1]) * 4 + 2], 0.75);
}

TEST_F(Rides, AStreamPictureKeepsTheRidePlain) {
  open_ride(w(), row, 1, 100, 100, 1, 300, 140, 200, 40, false, false, 0, 0);
  paint_row(100, 100);
  w().instances.last()[5] = 9;
  close_ride(w());
  EXPECT_TRUE(uploaded.empty());
  auto ride = find_ride(w(), row, 0, 100, 101, 1, 1, 300, 141);
  ASSERT_NE(ride, nullptr);
  w().instances.count = 0;
  reuse_ride(w(), *ride, 0, 1);
  EXPECT_EQ(w().instances.at(0)[5], 0);  // plain instances, moved
  EXPECT_EQ(w().instances.at(0)[1], 101);
}

TEST_F(Rides, ALetGoRideKeepsItsRoomForReuseOnlyWhenItIsSmall) {
  struct Case {
    const char* what;
    size_t instances;
    bool kept;
  };
  for (const Case& c : {Case{"a row's ride", 8, true}, Case{"a page's ride", 5000, false}}) {
    NodeId node{40, 1};
    auto ride = std::make_shared<Ride>();
    ride->instances.resize(c.instances * kInstanceSize);
    ride->moves.resize(c.instances);
    ride_set(node, std::move(ride));
    size_t before = spare_ride_bytes();
    ride_release(node);
    EXPECT_EQ(spare_ride_bytes() > before, c.kept) << c.what;
  }
}

TEST_F(Rides, ANodeBecomesSteadyOnItsThirdUnchangedPass) {
  EXPECT_FALSE(ride_steady(row, 0, 1, 5, 5, 1, true));
  EXPECT_FALSE(ride_steady(row, 0, 2, 5, 5, 1, true));
  EXPECT_TRUE(ride_steady(row, 0, 3, 5, 5, 1, true));
  EXPECT_FALSE(ride_steady(row, 0, 4, 6, 5, 1, true));  // moved: starts again
  EXPECT_FALSE(ride_steady(row, 0, 5, 6, 5, 1, false));
}

struct MovingRows : Rides {
  // One pass over the row with its moved-by offset oy at rest place y.
  void pass(double y, double oy) {
    w().instances.count = 0;
    end_ride_frame();
    if (auto ride = find_row_ride(w(), row, 0, 0, y, 1, 200, y + 40, 1)) {
      reuse_row_ride(w(), *ride, row, 0, y - ride->y, 1, 0, oy * 1, {0, 0, 800, 600});
      return;
    }
    open_moving_row(w(), row, 7, 1, 0, y, 1, 200, y + 40, 1, 0, oy, 0, 0);
    paint_row(0, y);
    pop_clip();
    close_moving_row(w());
  }
};

TEST_F(MovingRows, AnOffsetThatChangesEveryFrameUploadsOnceAndMovesTheReference) {
  for (double oy : {0.0, 4.0, 9.5, 12.0}) {
    pass(50, oy);
    ASSERT_EQ(w().instances.count, 2);
    const double* ref = w().instances.at(0);
    EXPECT_EQ(ref[5], 13);
    EXPECT_EQ(ref[1], oy);
    EXPECT_EQ(ref[19], 600);  // the clip in force
    ASSERT_EQ(rides().row_refs.size(), 1u);
  }
  EXPECT_EQ(uploaded.size(), 1u);
  // Frames without a paint: only the reference's offset is rewritten.
  refresh_row_refs(w(), 0, [](NodeId) { return std::make_optional(Point{0, 20}); });
  EXPECT_EQ(w().instances.at(0)[1], 20);
}

TEST_F(MovingRows, AnIdenticalRepaintKeepsTheGroupAndANewPaintUploadsAgain) {
  pass(50, 3);
  int32_t id = (*ride_table.get(row))->group_id;
  (*ride_table.get(row))->made_at = -5;  // as if a paint change reached the row
  pass(50, 3);
  EXPECT_EQ((*ride_table.get(row))->group_id, id);
  EXPECT_EQ(uploaded.size(), 1u);
  (*ride_table.get(row))->made_at = -5;
  w().instances.count = 0;
  open_moving_row(w(), row, 7, 1, 0, 50, 1, 200, 90, 1, 0, 3, 0, 0);
  push_box(w().instances, 0, 50, 200, 40, 4, 0xff0000ffu, 0, 0, 1);
  pop_clip();
  close_moving_row(w());
  EXPECT_EQ(uploaded.size(), 2u);
  EXPECT_NE((*ride_table.get(row))->group_id, id);
}

TEST_F(MovingRows, ARowThatCannotBeAGroupIsPaintedFlatWithItsOffsetApplied) {
  ride_groups_override() = false;
  open_moving_row(w(), row, 7, 1, 0, 50, 1, 200, 90, 1, 0, 6, 0, 0);
  paint_row(0, 50);
  pop_clip();
  close_moving_row(w());
  EXPECT_TRUE(uploaded.empty());
  EXPECT_EQ(w().instances.at(0)[5], 0);
  EXPECT_EQ(w().instances.at(0)[1], 56);
  EXPECT_EQ(w().instances.at(0)[19], 600);  // clipped by the rectangle in force
  ASSERT_EQ(rides().moved_ids.size(), 1u);
  EXPECT_EQ(rides().moved_ids[0], 7);
  // A row with nothing painted leaves no ride behind.
  open_moving_row(w(), row, 7, 1, 0, 50, 1, 200, 90, 1, 0, 6, 0, 0);
  pop_clip();
  close_moving_row(w());
  EXPECT_EQ(ride_table.get(row), nullptr);
}

// A kept ride asks the atlas about its glyphs once; while no glyph has left or moved in the
// atlas since, a later check holds without asking. After one left, it is asked again.
TEST(RideGlyphs, TheAtlasIsAskedAgainOnlyAfterItChanged) {
  reset_text_engine();
  TextEngine& e = text_engine();
  GlyphPlace at;
  at.x = 10;
  at.y = 20;
  at.scale = e.device_scale;
  e.places[5] = at;
  int asked = 0;
  glyph_deps_hold() = [&asked](const std::vector<double>& deps) {
    ++asked;
    auto it = text_engine().places.find(static_cast<int32_t>(deps[0]));
    return it != text_engine().places.end() && it->second.x == deps[1] && it->second.y == deps[2];
  };
  Ride r;
  r.glyph_deps = {{5, 10, 20}};
  EXPECT_TRUE(ride_glyphs_hold(r));
  EXPECT_TRUE(ride_glyphs_hold(r));
  EXPECT_EQ(asked, 1);
  forget_glyph(5);
  EXPECT_FALSE(ride_glyphs_hold(r));
  EXPECT_EQ(asked, 2);
  // Placed again where it was: the check holds once more, and is kept again.
  e.places[5] = at;
  EXPECT_TRUE(ride_glyphs_hold(r));
  EXPECT_TRUE(ride_glyphs_hold(r));
  EXPECT_EQ(asked, 3);
  // A new engine: its atlas is not the one the check held under.
  reset_text_engine();
  text_engine().places[5] = at;
  EXPECT_TRUE(ride_glyphs_hold(r));
  EXPECT_EQ(asked, 4);
  glyph_deps_hold() = nullptr;
  reset_text_engine();
}

}  // namespace
}  // namespace ulra
