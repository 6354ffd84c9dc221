// A node whose only change is its ride offset takes the idle path: the frame neither builds,
// lays out nor paints, its instances are moved to where the ride is now and only they are
// listed as changed, and frames keep coming until the ride's end. Through the app's window
// parts, the view tree, flex layout and the window paint pass on the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "frame_watch/riders.h"
#include "paint/frame_out.h"
#include "paint/instances.h"
#include "rides/riding.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window_host/paint_pass.h"

namespace ulra {
namespace {

constexpr uint32_t kCool = 0x202428FFu, kWarm = 0x3060F0FFu;

struct IdleRiders : Runtime {
  Point ride{0, 0};
  NodeId rider;
  bool parent_rides{false};
  Point root_ride{0, 0};  // read by the root's ride, with `root_rides`
  bool root_rides{false};
  // The rider's ground and the last tile's, read by their paint alone.
  Signal<uint32_t> rider_ground{kWarm}, last_ground{kCool};

  void SetUp() override {
    Runtime::SetUp();
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    run_app(u"t", {}, [this](View root) {
      set_row(root, true);
      if (root_rides) root.tree->node(root.slot).cold().moved_by = [this] { return root_ride; };
      for (int i = 0; i < 4; ++i) {
        root.child([this, i](View tile) {
          set_width(tile, std::optional<double>(40));
          set_height(tile, std::optional<double>(30));
          if (i == 1)
            set_ground(tile, Live<uint32_t>([this] { return rider_ground.get(); }));
          else if (i == 3)
            set_ground(tile, Live<uint32_t>([this] { return last_ground.get(); }));
          else
            set_ground(tile, kCool);
          // The rider is a leaf; with `parent_rides` it holds a painted child.
          if (i == 1) {
            tile.tree->node(tile.slot).cold().moved_by = [this] { return ride; };
            rider = tile.id();
            if (parent_rides)
              tile.child([](View dot) {
                set_width(dot, std::optional<double>(8));
                set_height(dot, std::optional<double>(8));
                set_ground(dot, kCool);
              });
          }
        });
      }
    });
    for (int i = 0; i < 4; ++i) next_window_frame();
  }
  static int32_t warm_instance() {
    const InstanceArray& a = window_tree().instances;
    for (int32_t i = 0; i < a.count; ++i)
      if (a.at(i)[slot::kind] == 0 && a.at(i)[slot::blue] > 0.9) return i;
    return -1;
  }
};

TEST_F(IdleRiders, ARideAloneMovesItsInstancesInAnIdleFrameUntilItEnds) {
  Tree& tree = *current_view_tree;
  const FrameWatch& fw = frame_watch();
  ASSERT_TRUE(fw.idle_last) << fw.why << " / " << fw.painted();
  const int32_t moving = warm_instance();
  ASSERT_GE(moving, 0);
  const std::vector<double> before = window_instances();
  const int32_t layouts = tree.layout_count, paint_frames = fw.paint_frames;
  const int32_t idle_frames = fw.idle_frames;

  // The ride moves and is told to end 100 ms on.
  const double end = host->clock_ms + 100;
  tree.set_ride_end(rider, end);
  struct Step {
    Point ride;
    bool more;  // frames are still wanted after it
  };
  const Step steps[] = {{{25, 6}, true}, {{30, 8}, true}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.ride.x);
    ride = s.ride;
    next_window_frame();
    EXPECT_TRUE(fw.idle_last) << fw.why << " / " << fw.painted();
    EXPECT_FALSE(fw.paint_last);
    EXPECT_EQ(fw.why, "");
    const std::vector<double> now = window_instances();
    ASSERT_EQ(now.size(), before.size());
    // The rider sits at its new offset, as painted otherwise.
    const size_t at = static_cast<size_t>(moving) * kInstanceSize;
    EXPECT_DOUBLE_EQ(now[at], before[at] + s.ride.x);
    EXPECT_DOUBLE_EQ(now[at + 1], before[at + 1] + s.ride.y);
    EXPECT_TRUE(std::equal(now.begin() + at + 2, now.begin() + at + kInstanceSize,
                           before.begin() + at + 2));
    // Nothing else moved, and only the rider's instance is listed for the present.
    for (size_t i = 0; i < now.size(); ++i)
      if (i < at || i >= at + kInstanceSize) {
        ASSERT_EQ(now[i], before[i]) << i;
      }
    EXPECT_EQ(fw.listed_instances, std::vector<int32_t>{moving});
    EXPECT_EQ(window_tree().wants_frame, s.more);
  }
  // No build, no layout, no paint ran for it.
  EXPECT_EQ(tree.layout_count, layouts);
  EXPECT_EQ(fw.paint_frames, paint_frames);
  EXPECT_EQ(fw.idle_frames, idle_frames + 2);

  // Past its end the ride asks for nothing more, and the frame after is idle as before.
  while (host->clock_ms <= end) next_window_frame();
  EXPECT_TRUE(fw.idle_last);
  EXPECT_FALSE(window_tree().wants_frame);
  EXPECT_EQ(tree.layout_count, layouts);
}

// A frame that paints another record again in place while the ride moves: the rider still goes
// to where its ride is. A rider's own new colour paints it again over the last layout.
TEST_F(IdleRiders, ARideMovesThroughAFrameThatPaintsARecordInPlace) {
  Tree& tree = *current_view_tree;
  const FrameWatch& fw = frame_watch();
  const int32_t moving = warm_instance();
  ASSERT_GE(moving, 0);
  const std::vector<double> before = window_instances();
  const int32_t layouts = tree.layout_count;
  tree.set_ride_end(rider, host->clock_ms + 200);
  struct Case {
    const char* what;
    Signal<uint32_t>* ground;
    uint32_t colour;
    Point ride;
    bool in_place;
  };
  const Case cases[] = {
      {"another tile", &last_ground, 0x00FF00FFu, {12, 3}, true},
      {"another tile again", &last_ground, 0x00C000FFu, {15, 4}, true},
      {"the rider itself", &rider_ground, 0x4060F0FFu, {20, 5}, false},
      {"another tile after the rider", &last_ground, 0x00FF00FFu, {26, 2}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ride = c.ride;
    c.ground->set(c.colour);
    next_window_frame();
    ASSERT_TRUE(fw.paint_last) << fw.why << " / " << fw.painted();
    ASSERT_EQ(fw.painted_why == PaintedWhy::records_alone, c.in_place) << fw.painted();
    const InstanceArray& a = window_tree().instances;
    ASSERT_EQ(a.count * kInstanceSize, before.size());
    const double* inst = a.at(moving);
    const size_t at = static_cast<size_t>(moving) * kInstanceSize;
    EXPECT_DOUBLE_EQ(inst[0], before[at] + c.ride.x);
    EXPECT_DOUBLE_EQ(inst[1], before[at + 1] + c.ride.y);
    EXPECT_NEAR(inst[slot::red], (rider_ground.get() >> 24) / 255.0, 1e-6);
    const std::vector<int32_t>& listed = fw.listed_instances;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), moving), 1);
    EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
    EXPECT_TRUE(window_tree().wants_frame);
    EXPECT_EQ(riding().count, 1);
  }
  EXPECT_EQ(tree.layout_count, layouts);
}

// Every kind of frame asks the host for the glyph atlas's generation once, as it starts: the
// host may start its atlas over when asked, which must not happen halfway through a paint.
TEST_F(IdleRiders, EveryKindOfFrameAsksTheAtlasGenerationOnce) {
  Tree& tree = *current_view_tree;
  const FrameWatch& fw = frame_watch();
  tree.set_ride_end(rider, host->clock_ms + 1000);
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool()> kind;
    double width;  // of the window
  };
  const Case cases[] = {
      {"quiet", [] {}, [&] { return fw.idle_last; }, 800},
      {"a ride alone",
       [&] {
         ride = {4, 0};
       },
       [&] { return fw.idle_last; }, 800},
      {"a record in place", [&] { last_ground.set(0x00FF00FFu); },
       [&] { return fw.painted_why == PaintedWhy::records_alone; }, 800},
      {"paint again", [&] { rider_ground.set(0x4060F0FFu); },
       [&] { return fw.paint_last && fw.painted_why != PaintedWhy::records_alone; }, 800},
      {"whole", [] {}, [&] { return !fw.idle_last && !fw.paint_last; }, 700},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    const int before = host->calls("atlas_generation");
    host->advance(16);
    host->run_frame(c.width, 600, 1);
    EXPECT_TRUE(c.kind()) << fw.why << " / " << fw.painted();
    EXPECT_EQ(host->calls("atlas_generation") - before, 1);
  }
}

// Glyphs of the last frame's pixels sat in the atlas that started over: the frame after it
// sends the whole window, and the one after that compares again.
TEST_F(IdleRiders, TheFrameAfterTheAtlasStartsOverSendsTheWholeWindow) {
  int32_t atlas = host->atlas_generation();
  host->slots.atlas_generation.fn = [&] { return atlas; };
  next_window_frame();
  ASSERT_EQ(frame_out().outcome, 0);
  ++atlas;
  next_window_frame();
  EXPECT_EQ(frame_out().outcome, 1);
  next_window_frame();
  EXPECT_EQ(frame_out().outcome, 0);
}

// A ride over painted children paints again: the idle path moves only a leaf's own instances.
struct ParentRides : IdleRiders {
  void SetUp() override {
    parent_rides = true;
    IdleRiders::SetUp();
  }
};

TEST_F(ParentRides, ARideOverPaintedChildrenPaintsAgain) {
  const FrameWatch& fw = frame_watch();
  EXPECT_EQ(riding().count, 0);
  const int32_t paint_frames = fw.paint_frames;
  ride = {9, 0};
  next_window_frame();
  EXPECT_FALSE(fw.idle_last);
  EXPECT_EQ(fw.paint_frames, paint_frames + 1);
  // The child went with its parent.
  const InstanceArray& a = window_tree().instances;
  int32_t parent = -1, child = -1;
  for (int32_t i = 0; i < a.count; ++i) {
    if (a.at(i)[slot::kind] != 0) continue;
    if (a.at(i)[slot::blue] > 0.9) parent = i;
    if (a.at(i)[slot::w] == 8) child = i;  // the 8-wide dot
  }
  ASSERT_GE(parent, 0);
  ASSERT_GE(child, 0);
  EXPECT_DOUBLE_EQ(a.at(parent)[0], 40 + 9);
  EXPECT_DOUBLE_EQ(a.at(child)[0], 40 + 9);
}

// The root paints nothing of its own, but its ride moves everything under it: painted again.
struct RootRides : IdleRiders {
  void SetUp() override {
    root_rides = true;
    IdleRiders::SetUp();
  }
};

TEST_F(RootRides, ARideOfTheRootPaintsAgain) {
  const FrameWatch& fw = frame_watch();
  const int32_t paint_frames = fw.paint_frames;
  const std::vector<double> before = window_instances();
  root_ride = {0, 7};
  next_window_frame();
  EXPECT_FALSE(fw.idle_last);
  EXPECT_EQ(fw.paint_frames, paint_frames + 1);
  const std::vector<double> now = window_instances();
  ASSERT_EQ(now.size(), before.size());
  for (size_t i = 0; i < now.size(); i += kInstanceSize) EXPECT_EQ(now[i + 1], before[i + 1] + 7);
}

}  // namespace
}  // namespace ulra
