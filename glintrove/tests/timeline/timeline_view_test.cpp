// What the strip's plain pictures hold for a render range: runs and gaps as boxes left to
// right, a dense log never making more boxes than pixels, badges only on wide stretches, and
// the picture area's fitted box.
#include <gtest/gtest.h>

#include "rovel/player/player_view.h"
#include "rovel/store/segments.h"
#include "rovel/theme/viewer_prefs.h"
#include "rovel/timeline/timeline_view.h"
#include "timeline/manual_clock.h"

namespace rovel {
namespace {

using testing::set_buffer;

struct TimelineView : ::testing::Test {
  void SetUp() override {
    fold_gaps().set(false);
    set_buffer({{0, 600000}});
  }
  void TearDown() override {
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
  }
};

// 60,000 ms over 600 px: 100 ms a pixel.
constexpr RenderRange kRange{0, 60000, 600};

TEST_F(TimelineView, RunsAndGapsBecomeBoxesLeftToRightWithASeamBetweenRuns) {
  std::vector<AppRun> runs{{0, 10000, u"code"}, {10000, 20000, u"mail"}, {30000, 60000, u"code"}};
  TimeRuns gaps{{20000, 30000}};
  std::vector<StripBox> boxes = strip_boxes(kRange, 60000, runs, gaps);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 0);
  EXPECT_DOUBLE_EQ(boxes[0].w, 99);  // one pixel of seam
  EXPECT_DOUBLE_EQ(boxes[1].x, 100);
  EXPECT_DOUBLE_EQ(boxes[2].x, 200);  // the gap, in its own colours, whole
  EXPECT_DOUBLE_EQ(boxes[2].w, 100);
  EXPECT_DOUBLE_EQ(boxes[3].x, 300);
  EXPECT_EQ(boxes[0].dark, boxes[3].dark);  // one application, one colour
  EXPECT_NE(boxes[2].dark, boxes[0].dark);
}

TEST_F(TimelineView, ADenseLogNeverMakesMoreBoxesThanThePictureHasPixels) {
  std::vector<AppRun> runs;
  for (int i = 0; i < 6000; ++i)  // 10 ms each: ten runs a pixel
    runs.push_back({i * 10.0, i * 10.0 + 10, i % 2 ? u"a" : u"b"});
  std::vector<StripBox> boxes = strip_boxes(kRange, 60000, runs, {});
  EXPECT_LE(boxes.size(), 600u);
  EXPECT_GE(boxes.size(), 500u);
  // Together they still cover the strip.
  EXPECT_NEAR(boxes.back().x + boxes.back().w, 600, 1.01);
}

TEST_F(TimelineView, OnlyOutsideTheRangeOrEmptyAppsLeaveNoBoxOrBadge) {
  std::vector<AppRun> runs{{0, 3000, u""},
                           {3000, 9000, u"code"},
                           {9500, 12000, u"code"},
                           {12000, 14000, u"mail"},
                           {70000, 90000, u"far"}};
  std::vector<BadgeSpot> spots = badge_spots(kRange, 60000, runs);
  // code's two runs join across the 500 ms seam (90 px); mail is 20 px, "" has no badge,
  // and "far" lies past the picture.
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].app, u"code");
  EXPECT_DOUBLE_EQ(spots[0].x, 30);
  EXPECT_DOUBLE_EQ(spots[0].w, 90);
  EXPECT_EQ(strip_boxes(kRange, 60000, {{70000, 90000, u"far"}}, {}).size(), 0u);
  EXPECT_TRUE(strip_boxes(RenderRange{0, 60000, 0}, 60000, runs, {}).empty());
}

TEST(PlayerPicture, TheFittedBoxKeepsTheAspectInsideTheRoom) {
  struct Case {
    double w, h, aspect, fw, fh;
  } cases[] = {
      {1440, 810, 16.0 / 9, 1440, 810},  // exact
      {1440, 700, 16.0 / 9, 700 * 16.0 / 9, 700},
      {800, 900, 16.0 / 9, 800, 450},
      {0, 900, 16.0 / 9, 0, 0},
      {800, 600, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto [w, h] = fitted_picture(c.w, c.h, c.aspect);
    EXPECT_NEAR(w, c.fw, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(h, c.fh, 1e-9) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace rovel
