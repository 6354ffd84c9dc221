// What a frame with nothing to build or lay out relies on: instances that ride a node's
// `moved_by` offset are moved to where the ride is now without a paint, a shown mark of the
// tree asks for the next whole 100 ms, and the layout fingerprint tells a changed layout from
// one that only rode. On a view tree painted by the real window paint pass on the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

#include "frame_watch/frame_watch.h"
#include "frame_watch/riders.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "rides/riding.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

struct Riders : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  std::shared_ptr<Tree> tree;
  Point ride{0, 0};  // the ride's offset, read by the node's `moved_by`
  View rider, still;
  void SetUp() override {
    host = testing::install_test_host();
    current_window_tree = WindowTree::make();
    w().width = 800;
    w().height = 600;
    w().scale = 1;
    window_size = {800, 600};
    clear_all_side_tables();
    rides() = RideState{};
    clip_stack().numbers.clear();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    frame_watch_reset();
    tree = std::make_shared<Tree>();
    current_view_tree = tree;
    rider = box(0x3060F0FFu);
    still = box(0x202428FFu);
    tree->node(rider.slot).cold().moved_by = [this] { return ride; };
    paint();
  }
  void TearDown() override {
    current_view_tree.reset();
    rides() = RideState{};
    clear_all_side_tables();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    frame_watch_reset();
    frame_watch_steps().app_state = nullptr;
  }
  WindowTree& w() { return window_tree(); }
  View box(uint32_t ground) {
    return tree->root_view().child([=](View v) {
      set_ground(v, ground);
      set_width(v, std::optional<double>(120));
      set_height(v, std::optional<double>(32));
    });
  }
  void paint(double t = 0) {
    tree->set_size(800, 600, t);
    tree->frame(t);
    w().instances.count = 0;
    window_paint_pass(w(), 0);
  }
  // The instance painted in that ground colour (blue channel tells them apart).
  int32_t instance_of(double blue) {
    for (int32_t i = 0; i < w().instances.count; ++i)
      if (std::abs(w().instances.at(i)[slot::blue] - blue) < 0.01) return i;
    return -1;
  }
};

TEST_F(Riders, ARiderMovesWithItsRideAndAsksForFramesOnlyWhileTheRideMoves) {
  const int32_t moving = instance_of(0xF0 / 255.0), fixed = instance_of(0x28 / 255.0);
  ASSERT_GE(moving, 0);
  ASSERT_GE(fixed, 0);
  // Only the node with a ride is noted, once per instance it painted.
  ASSERT_GE(riding().count, 1);
  for (int32_t k = 0; k < riding().count; ++k)
    EXPECT_EQ(riding().list[static_cast<size_t>(k)].node, rider.id());
  const double x0 = w().instances.at(moving)[0], y0 = w().instances.at(moving)[1];
  const double still_x = w().instances.at(fixed)[0];
  const double painted_colour = w().instances.at(moving)[slot::blue];

  // The ride moved on with nothing painted: the rider follows, the rest stays. Frames are
  // asked for only until the end its mover told, not merely because it moved.
  struct Step {
    Point ride;
    double end;  // the ride's end as told (-1: none told)
    bool asks;   // a frame is asked for, at the end
  };
  const Step steps[] = {{{30, 5}, -1, false},
                        {{30, 5}, 1500, true},
                        {{-12, 0}, 1500, true},
                        {{-12, 0}, 1048, false}};  // ends with this frame
  w().frame_ms = 1000;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.end);
    ride = s.ride;
    if (s.end >= 0) tree->set_ride_end(rider.id(), s.end);
    w().frame_ms += 16;
    w().wished_frame_ms = -1;
    w().wants_frame = false;
    frame_watch().listed_instances.clear();
    EXPECT_TRUE(move_riding_instances(w()));
    EXPECT_DOUBLE_EQ(w().instances.at(moving)[0], x0 + s.ride.x);
    EXPECT_DOUBLE_EQ(w().instances.at(moving)[1], y0 + s.ride.y);
    EXPECT_DOUBLE_EQ(w().instances.at(moving)[slot::blue], painted_colour);
    EXPECT_DOUBLE_EQ(w().instances.at(fixed)[0], still_x);
    const std::vector<int32_t>& listed = frame_watch().listed_instances;
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_NE(std::find(listed.begin(), listed.end(), moving), listed.end());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), fixed), listed.end());
    EXPECT_EQ(riding().wait.wants_frame, s.asks);
    EXPECT_EQ(w().wants_frame, s.asks);
    EXPECT_DOUBLE_EQ(w().wished_frame_ms, s.asks ? s.end : -1);
  }
  // A rider whose node lost its ride is left as it stands and asks for nothing.
  tree->node(rider.slot).cold().moved_by = nullptr;
  const double left_at = w().instances.at(moving)[0];
  w().wished_frame_ms = -1;
  EXPECT_FALSE(move_riding_instances(w()));
  EXPECT_DOUBLE_EQ(w().instances.at(moving)[0], left_at);
  EXPECT_LT(w().wished_frame_ms, 0);
}

TEST_F(Riders, TwoRidesWaitForTheEarlierEnd) {
  Point other{0, 0};
  tree->node(still.slot).cold().moved_by = [&other] { return other; };
  set_ground(still, 0x202429FFu);  // painted anew, so the paint sees its ride
  paint();
  ASSERT_GE(riding().count, 2);
  w().frame_ms = 100;
  tree->set_ride_end(rider.id(), 500);
  tree->set_ride_end(still.id(), 300);
  ride = {4, 0};
  other = {0, 4};
  w().wished_frame_ms = -1;
  move_riding_instances(w());
  EXPECT_TRUE(riding().wait.wants_frame);
  EXPECT_DOUBLE_EQ(riding().wait.wait_until, 300);
  EXPECT_DOUBLE_EQ(w().wished_frame_ms, 300);
}

// A ride's slot and end, for live and gone nodes and nodes that stopped riding.
TEST_F(Riders, ARideEndBelongsToTheNodeThatRides) {
  tree->set_ride_end(rider.id(), 900);
  struct Case {
    const char* what;
    NodeId id;
    int32_t slot;               // its ride slot
    std::optional<double> end;  // the end of that slot's ride
  };
  const Case riding_now[] = {
      {"a rider", rider.id(), rider.slot, 900},
      {"no ride", still.id(), -1, std::nullopt},
      {"no node", NodeId{-1, 0}, -1, std::nullopt},
      {"an old generation", NodeId{rider.slot, rider.id().generation + 1}, -1, std::nullopt},
  };
  for (const Case& c : riding_now) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tree->ride_slot_of(c.id), c.slot);
    EXPECT_EQ(tree->ride_end_at(c.slot), c.end);
  }
  // The end told is the rider's own: a node that no longer rides, or one told for an earlier
  // node of the slot, has none.
  tree->node(rider.slot).cold().moved_by = nullptr;
  EXPECT_EQ(tree->ride_end_at(rider.slot), std::nullopt);
  tree->node(rider.slot).cold().moved_by = [this] { return ride; };
  EXPECT_EQ(tree->ride_end_at(rider.slot), 900);
  tree->set_ride_end(still.id(), 700);  // told while it does not ride
  EXPECT_EQ(tree->ride_end_at(still.slot), std::nullopt);
  tree->ride_ends[rider.slot].generation += 1;  // as if told for an earlier node of the slot
  EXPECT_EQ(tree->ride_end_at(rider.slot), std::nullopt);
}

TEST_F(Riders, AShownMarkAsksForTheNextWhole100Ms) {
  struct Case {
    double time, wished;
  };
  for (const Case c : {Case{1234.5, 1300}, Case{1300, 1400}}) {
    SCOPED_TRACE(c.time);
    tree->coarse_time.set(c.time);
    untracked([&] { (void)still.clock_phase(1000); });
    EXPECT_TRUE(tree_marks_visible_at(*tree, c.time));
    w().wished_frame_ms = -1;
    move_riding_instances(w());
    EXPECT_DOUBLE_EQ(w().wished_frame_ms, c.wished);
  }
  EXPECT_DOUBLE_EQ(next_mark_frame(1299.9), 1300);
  // A mark of another time goes; a mark under a hidden node does not show.
  EXPECT_FALSE(tree_marks_visible_at(*tree, 1500));
  EXPECT_TRUE(tree->clock_readers.empty());
  untracked([&] { (void)still.clock_phase(1000); });
  tree->node(still.slot).layout.style.display = 1;
  EXPECT_FALSE(tree_marks_visible_at(*tree, 1300));
  tree->node(still.slot).layout.style.display = 0;
  EXPECT_TRUE(tree_marks_visible_at(*tree, 1300));
  // The app hidden: the mark shows nowhere and asks for nothing; shown again, it asks.
  struct Shown {
    int32_t app_state;
    double wished;
  };
  for (const Shown c : {Shown{0, -1}, Shown{1, 1400}, Shown{2, 1400}}) {
    SCOPED_TRACE(c.app_state);
    frame_watch_steps().app_state = [c] { return c.app_state; };
    w().wished_frame_ms = -1;
    move_riding_instances(w());
    EXPECT_DOUBLE_EQ(w().wished_frame_ms, c.wished);
  }
  frame_watch_steps().app_state = nullptr;
  // No mark: nothing asked.
  tree->clock_readers.clear();
  w().wished_frame_ms = -1;
  move_riding_instances(w());
  EXPECT_LT(w().wished_frame_ms, 0);
}

TEST_F(Riders, TheFingerprintChangesWithTheLayoutButNotWithARide) {
  note_layout_fingerprint(w(), 0);
  EXPECT_FALSE(layout_check().same_as_before);  // nothing to compare with yet
  const uint64_t first = layout_fingerprint(w());
  // A ride alone.
  ride = {40, 7};
  paint(16);
  EXPECT_EQ(layout_fingerprint(w()), first);
  note_layout_fingerprint(w(), 0);
  EXPECT_TRUE(layout_check().same_as_before);
  // A size, words, a new node: each changes it.
  set_width(still, std::optional<double>(140));
  paint(32);
  const uint64_t wider = layout_fingerprint(w());
  EXPECT_NE(wider, first);
  note_layout_fingerprint(w(), 0);
  EXPECT_FALSE(layout_check().same_as_before);
  set_words(still, String(u"tile"));
  paint(48);
  const uint64_t worded = layout_fingerprint(w());
  EXPECT_NE(worded, wider);
  View added = box(0x808080FFu);
  paint(64);
  EXPECT_NE(layout_fingerprint(w()), worded);
  // The tree keeps the view part as nodes come and go: the added node taken away and the
  // first width and words put back give the first layout's fingerprint again.
  added.remove();
  paint(80);
  EXPECT_EQ(layout_fingerprint(w()), worded);
  set_width(still, std::optional<double>(120));
  set_words(still, String());
  paint(96);
  EXPECT_EQ(layout_fingerprint(w()), first);
}

}  // namespace
}  // namespace ulra
