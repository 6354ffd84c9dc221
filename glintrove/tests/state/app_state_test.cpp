// Shared app state: the playhead and its glide, the delay of a view across idle spells and
// clock steps, colour mixing, and the region reset.
#include <gtest/gtest.h>

#include "../store/store_fixture.h"
#include "motion/motion.h"
#include "rovel/common/main_timers.h"
#include "rovel/model/app_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/viewer_prefs.h"
#include "view/tree.h"

namespace rovel::testing {
namespace {

struct AppState : StoreTest {
  double now = 0;
  void SetUp() override {
    StoreTest::SetUp();
    set_main_view_clock([this] { return now; });
    app_reduced_motion().set(false);
    playhead_glide().set(PlayheadGlide{});
  }
  void TearDown() override {
    set_main_view_clock({});
    StoreTest::TearDown();
  }
};

TEST_F(AppState, APlayingAnchorRunsAtItsRateWithinTheRecordingAndAPausedOneStands) {
  add_segment("20250131-090000-000", 60000);
  refresh_segments();
  ASSERT_EQ(recorded_span(), 60000);
  now = 1500;
  play_anchor().set(PlayAnchor{5000, 1000, 2, 1});
  EXPECT_EQ(playhead_ms(), 6000);
  play_anchor().set(PlayAnchor{59000, 1000, 4, 1});
  EXPECT_EQ(playhead_ms(), 60000);
  play_anchor().set(PlayAnchor{100, 1000, -1, 1});
  EXPECT_EQ(playhead_ms(), 0);
  play_anchor().set(PlayAnchor{9999999, 1000, 1, 0});
  EXPECT_EQ(playhead_ms(), 9999999);  // paused: no clamping
}

// The playhead drawn on the timeline while playing stops at the end of the recording (and at
// its start when running backwards), however long the clock runs past it.
TEST_F(AppState, ThePlayheadDrawnWhilePlayingStaysWithinTheRecording) {
  const PlayheadGlide none{};
  struct Case {
    PlayAnchor anchor;
    double clock, drawn;
  } cases[] = {
      {{59000, 1000, 1, 1}, 1500, 59500},   // short of the end: it runs
      {{59000, 1000, 1, 1}, 2000, 60000},   // reaching the end
      {{59000, 1000, 1, 1}, 90000, 60000},  // long past it
      {{59000, 1000, 4, 1}, 1500, 60000},   // faster than real time
      {{500, 1000, -1, 1}, 3000, 0},        // backwards past the start
      {{70000, 1000, 1, 0}, 5000, 70000},   // paused: where it was put
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawn_playhead(c.anchor, none, c.clock, 60000), c.drawn)
        << c.anchor.position << " at " << c.clock;
}

TEST_F(AppState, AJumpOfMoreThanAQuarterSecondGlidesOverOneHundredEightyMs) {
  play_anchor().set(PlayAnchor{0, 0, 1, 0});
  now = 10000;
  note_playhead_jump(250);  // exactly 250: no glide
  EXPECT_EQ(playhead_glide().untracked().started_at, -1e18);
  note_playhead_jump(1000);
  PlayheadGlide g = playhead_glide().untracked();
  EXPECT_EQ(g, (PlayheadGlide{0, 10000}));
  PlayAnchor at_target{1000, 10000, 1, 0};
  EXPECT_DOUBLE_EQ(drawn_playhead(at_target, g, 10090, 1), 875);  // 1 - 0.5^3
  EXPECT_EQ(drawn_playhead(at_target, g, 10180, 1), 1000);
  EXPECT_EQ(drawn_playhead(at_target, g, 1e301, 1), 1000);  // the clock read has ended
  // With motion reduced, by the system or by the framework's own switch, nothing glides.
  for (bool by_system : {true, false}) {
    playhead_glide().set(PlayheadGlide{});
    app_reduced_motion().set(by_system);
    ulra::set_reduce_motion(!by_system);
    EXPECT_TRUE(reduced_motion());
    note_playhead_jump(5000);
    EXPECT_EQ(playhead_glide().untracked().started_at, -1e18) << by_system;
  }
  ulra::set_reduce_motion(false);
  app_reduced_motion().set(false);
  EXPECT_FALSE(reduced_motion());
}

TEST(ViewAfter, AStaleTreeClockIsMadeUpByTheWholeLag) {
  double floor = 1e300;
  // Steady state: the two clocks 100 apart.
  EXPECT_EQ(view_after_time(1000, 1100, 3000, floor), 4000);
  EXPECT_EQ(floor, 100);
  // The tree's clock 2,000 ms stale: the excess is added back.
  EXPECT_EQ(view_after_time(1000, 3100, 3000, floor), 6000);
  // After an idle spell far longer than the delay the whole lag is made up, so the action
  // still runs one delay of real time from now.
  EXPECT_EQ(view_after_time(5000, 65100, 3000, floor), 5000 + 3000 + 60000);
  EXPECT_EQ(view_after_time(5000, 65100, 200, floor), 5000 + 200 + 60000);
  // A backward step lowers the floor; the steady state after it delays exactly.
  EXPECT_EQ(view_after_time(10000, 5000, 3000, floor), 13000);
  EXPECT_EQ(view_after_time(12000, 7000, 3000, floor), 15000);
}

TEST(MainView, TheMountedRootIsHeldWithItsClockAndADeadOneTakesItOff) {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  use_main_view(ulra::View{});
  EXPECT_FALSE(main_view());
  EXPECT_FALSE(has_main_view());
  EXPECT_EQ(main_view_now(), 0);
  use_main_view(root);
  ASSERT_TRUE(main_view());
  EXPECT_EQ(main_view()->id(), root.id());
  EXPECT_TRUE(has_main_view());
  EXPECT_EQ(main_view_now(), root.tree_now());
  use_main_view(ulra::View{});
  EXPECT_FALSE(main_view());
  EXPECT_FALSE(has_main_view());
  // The delay on a view keeps its lag floor where the lag is seen, and it only falls.
  view_after(root, 1000, [] {});
  double floor = clock_lag_floor();
  EXPECT_LT(floor, 1e300);
  clock_lag_floor() = floor - 5000;
  view_after(root, 1000, [] {});
  EXPECT_EQ(clock_lag_floor(), floor - 5000);
}

TEST(MixRgba, MixesPremultipliedSoATransparentEndDoesNotTint) {
  struct Case {
    std::uint32_t a, b;
    double t;
    std::uint32_t want;
  } cases[] = {
      {0x000000ff, 0xffffff00, 0.5, 0x00000080},  // black with alpha 128
      {0xff0000ff, 0x0000ffff, 0.25, 0xbf0040ff},
      {0x12345678, 0x9abcdef0, -1, 0x12345678},
      {0x12345678, 0x9abcdef0, 2, 0x9abcdef0},
      {0x12345678, 0x9abcdef0, 0, 0x12345678},
      {0x12345678, 0x9abcdef0, 1, 0x9abcdef0},
      {0x11223300, 0x44556600, 0.5, 0x44556600},  // no alpha on either side: b's colour
      {0x12345678, 0x9abcdef0, NAN, 0x12345678},
  };
  for (const auto& c : cases)
    EXPECT_EQ(mix_rgba(c.a, c.b, c.t), c.want) << std::hex << c.a << " " << c.b << " " << c.t;
}

TEST_F(AppState, ClearingTheRegionLeavesClipModeAndTheRatioFollowsTheChoice) {
  clip_mode().set(true);
  custom_region().set(Rect{1, 2, 300, 400});
  region_aspect_index().set(1);
  EXPECT_DOUBLE_EQ(region_aspect(), 16.0 / 9.0);
  region_mode().set(true);
  region_drag_kind().set(2);
  clear_region();
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_FALSE(custom_region().untracked());
  EXPECT_EQ(region_aspect_index().untracked(), 0);
  EXPECT_EQ(region_aspect(), 0);
  EXPECT_FALSE(region_mode().untracked());
  EXPECT_EQ(region_drag_kind().untracked(), 0);
  clip_mode().set(false);
}

}  // namespace
}  // namespace rovel::testing
