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
    tree->node(rider.slot).moved_by = [this] { return ride; };
    paint();
  }
  void TearDown() override {
    current_view_tree.reset();
    rides() = RideState{};
    clear_all_side_tables();
    paint_pass_hooks() = PaintPassHooks{};
    paint_pass_lists() = PaintPassLists{};
    frame_watch_reset();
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

  // The ride moved on with nothing painted: the rider follows, the rest stays.
  struct Step {
    Point ride;
    bool asks;  // a frame is asked for (the ride moved since the last move)
  };
  const Step steps[] = {{{30, 5}, true}, {{30, 5}, false}, {{-12, 0}, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ride.x);
    ride = s.ride;
    w().frame_ms += 16;
    w().wished_frame_ms = -1;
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
    EXPECT_EQ(w().wished_frame_ms >= 0, s.asks);
    if (s.asks) EXPECT_GT(w().wished_frame_ms, w().frame_ms);
  }
  // A rider whose node lost its ride is left as it stands and asks for nothing.
  tree->node(rider.slot).moved_by = nullptr;
  const double left_at = w().instances.at(moving)[0];
  w().wished_frame_ms = -1;
  EXPECT_FALSE(move_riding_instances(w()));
  EXPECT_DOUBLE_EQ(w().instances.at(moving)[0], left_at);
  EXPECT_LT(w().wished_frame_ms, 0);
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
  box(0x808080FFu);
  paint(64);
  EXPECT_NE(layout_fingerprint(w()), worded);
}

}  // namespace
}  // namespace ulra
