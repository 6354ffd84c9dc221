// The ticks strip's arithmetic: steps per span and width, buckets, ticks in local clock time
// (across a daylight-saving change too), folded gaps, and label placement.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

#include "../time_zone.h"
#include "rovel/store/text_format.h"
#include "rovel/views/ticks.h"

namespace rovel {
namespace {

using testing::Zone;

TEST(Ticks, StepKeepsLabelsTwoHundredPixelsApart) {
  struct Case {
    double span, width, step;
  } cases[] = {
      {600000, 1400, 120000},             // needs 85,714 ms
      {30000, 1000, 10000},               // needs 6,000 ms
      {100 * 86400000.0, 100, 86400000},  // nothing in the table is enough
      {1000, 1400, 1000},
      {60000, 0, 21600000},  // a strip of no width counts as 1 px
  };
  for (const auto& c : cases)
    EXPECT_EQ(tick_step(c.span, c.width), c.step) << c.span << " on " << c.width;
}

TEST(Ticks, BucketsAreTwentySecondsTimesAPowerOfOneAndAHalfExactAtPowers) {
  EXPECT_EQ(tick_bucket(19999), 20000);
  EXPECT_EQ(tick_bucket(20000), 20000);
  EXPECT_EQ(tick_bucket(29999), 20000);
  EXPECT_EQ(tick_bucket(30000), 30000);
  double power = 20000;
  for (int k = 0; k < 30; ++k, power *= 1.5) {
    EXPECT_EQ(tick_bucket(power), power) << k;
    EXPECT_EQ(tick_bucket(std::nextafter(power, 0.0)), k == 0 ? 20000 : power / 1.5) << k;
  }
  EXPECT_EQ(tick_bucket(NAN), 20000);
  // The window spans a bucket before the offset's bucket and three after.
  EXPECT_EQ(tick_window(65000, 30000, 1000), (TickWindow{30000, 150000, 10000}));
}

struct TickList : ::testing::Test {
  Zone utc{"UTC"};  // clock labels below are UTC
  // 2024-05-01 23:58:00 UTC
  static constexpr double kStart = 1714607880000.0;
  TickSource source(double span_ms) {
    TickSource s;
    s.view_span = 600000;
    s.buffer_start = kStart;
    s.recorded_span = span_ms;
    s.has_segments = true;
    return s;
  }
};

TEST_F(TickList, MinutesAcrossMidnightCarryTheDateAndHoursAreMajor) {
  auto ticks = tick_marks(source(300000), 0, 300000, 60000);
  ASSERT_EQ(ticks.size(), 6u);  // 23:58 through 00:03
  EXPECT_EQ(ticks[0].label, u"23:58");
  EXPECT_FALSE(ticks[0].major);
  EXPECT_EQ(ticks[2].time, 120000);
  EXPECT_EQ(ticks[2].label, month_day_text(5, 2));
  EXPECT_TRUE(ticks[2].major);
  EXPECT_EQ(ticks[3].label, u"00:01");
}

TEST_F(TickList, ShortStepsCarrySecondsAndWholeMinutesAreMajor) {
  auto ticks = tick_marks(source(300000), 0, 45000, 10000);
  ASSERT_EQ(ticks.size(), 5u);  // :00 :10 :20 :30 :40
  EXPECT_EQ(ticks[0].label, u"23:58:00");
  EXPECT_TRUE(ticks[0].major);
  EXPECT_EQ(ticks[1].label, u"23:58:10");
  EXPECT_FALSE(ticks[1].major);
}

TEST_F(TickList, NoTicksInFoldedGapsNorForAnEmptyBuffer) {
  auto axis = build_fold_axis({{0, 60000}, {3660000, 3720000}}, true);
  TickSource s = source(3720000);
  s.axis = &*axis;
  s.view_span = 1400000;
  auto ticks = tick_marks(s, 0, axis_length(&*axis, s.view_span, 0), 60000);
  ASSERT_EQ(ticks.size(), 4u);  // 23:58, 23:59 and two in the second piece
  for (const Tick& t : ticks) EXPECT_TRUE(is_recorded_time(&*axis, t.time)) << t.time;
  EXPECT_EQ(ticks[2].time, 3720000 - 60000);
  s.has_segments = false;
  EXPECT_TRUE(tick_marks(s, 0, 1e9, 60000).empty());
  EXPECT_TRUE(tick_marks(source(0), 0, 1e9, 60000).empty());
}

TEST_F(TickList, HoursAcrossASpringForwardUseTheOffsetOfEachInstant) {
  Zone berlin{"Europe/Berlin"};
  TickSource s = source(4 * 3600000.0);
  s.buffer_start = 1711843200000.0;  // 2024-03-31 00:00 UTC = 01:00 CET
  auto ticks = tick_marks(s, 0, s.recorded_span, 3600000);
  ASSERT_GE(ticks.size(), 3u);
  // 01:00 CET, then 03:00 CEST one real hour later: 02:00 never happened that night.
  EXPECT_EQ(ticks[0].label, u"01:00");
  EXPECT_EQ(ticks[1].label, u"03:00");
  EXPECT_EQ(ticks[1].time - ticks[0].time, 3600000);
  EXPECT_EQ(ticks[2].label, u"04:00");
}

TEST(TickLabels, MoveClearOfEdgesBadgesAndGapLabelsOrStayOut) {
  const double w = 40, width = 1000;
  // Centred when free.
  EXPECT_EQ(tick_label_x(500, w, width, {}, {}, 50), 480);
  // Near the left edge: pushed right in 6 px steps until it starts at 2 or more.
  EXPECT_EQ(tick_label_x(10, w, width, {}, {}, 50), 2);
  // Off the strip.
  EXPECT_FALSE(tick_label_x(-1, w, width, {}, {}, 50));
  // A wide badge from 400 takes up to 400 + 27 + label 60 + 7 = 494; a label centred at 480
  // is pushed right, 6 px at a time, to start at 498.
  std::vector<BadgeBox> badge{{400, 700, 60}};
  EXPECT_EQ(tick_label_x(500, w, width, badge, {}, 50), 498);
  // A badge ending under the label that cannot be cleared within 36 px: no label.
  std::vector<BadgeBox> wall{{300, 900, 400}};
  EXPECT_FALSE(tick_label_x(500, w, width, wall, {}, 50));
  // Narrow badges and narrow gaps are ignored.
  EXPECT_EQ(tick_label_x(500, w, width, {{450, 470, 200}}, {{470, 530}}, 50), 480);
  // A wide gap's label in its middle pushes the tick label aside, the nearer side first...
  EXPECT_EQ(tick_label_x(500, w, width, {}, {{400, 600}}, 10), 516);
  // ...and a label that finds no room within 36 px is left out.
  EXPECT_FALSE(tick_label_x(500, w, width, {}, {{400, 600}}, 30));
}

}  // namespace
}  // namespace rovel
