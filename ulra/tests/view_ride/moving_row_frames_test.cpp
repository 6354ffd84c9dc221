// A list row that slides under a moved-by offset on a renderer that keeps instance groups:
// the row is uploaded once as a group and put out as one reference instance, and while only
// its offset changes the frames neither build, lay out nor paint: the reference alone moves
// to where the row is now, only its place is listed for the present, and frames keep coming
// until the row's motion ends. Through the app's window parts on the test host.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "paint/instances.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/paint_pass.h"

namespace ulra {
namespace {

constexpr uint32_t kCool = 0x202428FFu, kWarm = 0x3060F0FFu;

struct MovingRowFrames : Runtime, ::testing::WithParamInterface<bool> {
  Point ride{0, 0};
  NodeId row;
  bool row_has_child{false};
  int uploads{0};
  // The last row's ground, read by its paint alone.
  Signal<uint32_t> shade{kCool};

  void SetUp() override {
    Runtime::SetUp();
    rides() = RideState{};
    clear_all_side_tables();
    ride_groups_override() = true;
    host->slots.set_instance_group.fn = [this](int32_t, std::span<const double>,
                                               std::span<const double>, int32_t) { ++uploads; };
  }
  void TearDown() override {
    ride_groups_override().reset();
    Runtime::TearDown();
  }
  void build() {
    repaint_hooks() = RepaintHooks{};
    install_window_parts();
    run_app(u"t", {}, [this](View root) {
      for (int i = 0; i < 4; ++i) {
        root.child([this, i](View r) {
          set_width(r, std::optional<double>(200));
          set_height(r, std::optional<double>(30));
          if (i == 3)
            set_ground(r, Live<uint32_t>([this] { return shade.get(); }));
          else
            set_ground(r, i == 1 ? kWarm : kCool);
          if (i != 1) return;
          r.tree->node(r.slot).cold().moved_by = [this] { return ride; };
          row = r.id();
          if (row_has_child)
            r.child([](View dot) {
              set_width(dot, std::optional<double>(8));
              set_height(dot, std::optional<double>(8));
              set_ground(dot, kCool);
            });
        });
      }
    });
    for (int i = 0; i < 4; ++i) next_window_frame();
  }
  static int32_t reference_place() {
    const InstanceArray& a = window_tree().instances;
    for (int32_t i = 0; i < a.count; ++i)
      if (a.at(i)[slot::kind] == 13) return i;
    return -1;
  }
};

// The row alone, and the row over a child of its own.
TEST_P(MovingRowFrames, OnlyTheRowsReferenceMovesUntilTheRowsMotionEnds) {
  row_has_child = GetParam();
  build();
  Tree& tree = *current_view_tree;
  const FrameWatch& fw = frame_watch();
  const int32_t place = reference_place();
  ASSERT_GE(place, 0) << "the row is put out as a group reference";
  ASSERT_EQ(uploads, 1);
  EXPECT_TRUE(fw.idle_last) << fw.why << " / " << fw.painted();
  const std::vector<double> before = window_instances();
  const int32_t layouts = tree.layout_count, paint_frames = fw.paint_frames;

  const double end = host->clock_ms + 100;
  tree.set_ride_end(row, end);
  const Point steps[] = {{0, 25}, {3, 40}};
  for (const Point& s : steps) {
    SCOPED_TRACE(s.y);
    ride = s;
    next_window_frame();
    EXPECT_TRUE(fw.idle_last) << fw.why << " / " << fw.painted();
    EXPECT_EQ(fw.paint_frames, paint_frames);
    const std::vector<double> now = window_instances();
    ASSERT_EQ(now.size(), before.size());
    // The reference carries the offset; the rest of it, and every other instance, stays.
    const size_t at = static_cast<size_t>(place) * kInstanceSize;
    EXPECT_DOUBLE_EQ(now[at], before[at] + s.x);
    EXPECT_DOUBLE_EQ(now[at + 1], before[at + 1] + s.y);
    for (size_t i = 2; i < kInstanceSize; ++i) ASSERT_EQ(now[at + i], before[at + i]) << i;
    for (size_t i = 0; i < now.size(); ++i)
      if (i < at || i >= at + kInstanceSize) {
        ASSERT_EQ(now[i], before[i]) << i;
      }
    EXPECT_EQ(fw.listed_instances, std::vector<int32_t>{place});
    EXPECT_TRUE(window_tree().wants_frame);
  }
  EXPECT_EQ(tree.layout_count, layouts);
  EXPECT_EQ(uploads, 1) << "the group was not uploaded again";

  // The motion ended: no further frame is asked for, and nothing paints.
  while (host->clock_ms <= end) next_window_frame();
  EXPECT_TRUE(fw.idle_last);
  EXPECT_FALSE(window_tree().wants_frame);
  EXPECT_EQ(fw.paint_frames, paint_frames);
  EXPECT_EQ(tree.layout_count, layouts);
}

// A record painted again in place in a frame the row slides through: the row still goes
// where its ride is, and both places are listed for the present.
TEST_P(MovingRowFrames, TheRowSlidesThroughAFrameThatPaintsARecordInPlace) {
  row_has_child = GetParam();
  build();
  Tree& tree = *current_view_tree;
  const FrameWatch& fw = frame_watch();
  const int32_t place = reference_place();
  ASSERT_GE(place, 0);
  const std::vector<double> before = window_instances();
  const int32_t layouts = tree.layout_count;
  tree.set_ride_end(row, host->clock_ms + 100);

  struct Step {
    Point ride;
    uint32_t shade;
  };
  const Step steps[] = {{{0, 25}, 0x00FF00FFu}, {{2, 35}, 0x00C000FFu}};
  for (const auto& [s, ground] : steps) {
    SCOPED_TRACE(s.y);
    ride = s;
    shade.set(ground);
    next_window_frame();
    ASSERT_TRUE(fw.paint_last) << fw.why << " / " << fw.painted();
    ASSERT_EQ(fw.painted_why, PaintedWhy::records_alone) << fw.painted();
    const std::vector<double> now = window_instances();
    ASSERT_EQ(now.size(), before.size());
    const size_t at = static_cast<size_t>(place) * kInstanceSize;
    EXPECT_DOUBLE_EQ(now[at], before[at] + s.x);
    EXPECT_DOUBLE_EQ(now[at + 1], before[at + 1] + s.y);
    const std::vector<int32_t>& listed = fw.listed_instances;
    EXPECT_EQ(std::count(listed.begin(), listed.end(), place), 1);
    EXPECT_GE(listed.size(), 2u) << "the repainted record is listed too";
    EXPECT_TRUE(window_tree().wants_frame);
  }
  EXPECT_EQ(tree.layout_count, layouts);
  EXPECT_EQ(uploads, 1);
}

INSTANTIATE_TEST_SUITE_P(Rows, MovingRowFrames, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& p) {
                           return p.param ? "OverAChild" : "Alone";
                         });

}  // namespace
}  // namespace ulra
