// Playback statistics: matching reports to frames handed to be shown, the gaps kept, and the
// report line.
#include <gtest/gtest.h>

#include "rovel/model/fps_stats.h"

#include <string>
#include <vector>

namespace rovel::testing {
namespace {

struct Fps : ::testing::Test {
  FpsStats s;
  std::vector<std::string> lines;
  void report(double t, bool playing, double now) {
    fps_count_report(s, t, playing, now, [this](const std::string& l) { lines.push_back(l); });
  }
};

TEST_F(Fps, PlayingFramesMakeGapsAndAReportTwoSecondsOn) {
  for (int i = 0; i < 70; ++i) fps_count_push(s, 1000.0 * i, true);
  fps_count_push(s, 123, false);
  EXPECT_EQ(s.awaited.size(), 64u);  // the oldest six are forgotten
  report(0, true, 5000);             // forgotten: its late report counts nothing
  EXPECT_EQ(s.report_start, 0);
  // Frames 6.. reported 50 ms apart, with one stall of 1500 ms after the report.
  double now = 10000;
  for (int i = 6; i < 70; ++i) {
    now += i == 47 ? 1500 : 50;
    report(1000.0 * i + 0.5, true, now);
    if (i == 46) {
      // The first report comes with the first matched report 2000 ms after the first one.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                "ROVEL_FPS secs=2 drawn_fps=20.5 handed_shown=70 handed_unseen=1 gaps_ms p50=50 "
                "p95=50 p99=50 max=50");
      EXPECT_EQ(s.handed_shown, 0);
      EXPECT_TRUE(s.gaps.empty());
    }
  }
  // The stall counts toward the period but is no gap.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "ROVEL_FPS secs=2 drawn_fps=5.5 handed_shown=0 handed_unseen=0 gaps_ms p50=50 "
            "p95=50 p99=50 max=50");
  EXPECT_EQ(s.gaps, std::vector<double>(12, 50.0));
  EXPECT_TRUE(s.awaited.empty());
}

TEST_F(Fps, PausedReportsMakeNoGapsAndAnEmptyReportWritesZeros) {
  fps_count_push(s, 1, true);
  fps_count_push(s, 2, true);
  fps_count_push(s, 3, true);
  report(1, false, 100);
  report(2, false, 600);  // half a second apart, but paused: no gap
  EXPECT_TRUE(lines.empty());
  report(3, false, 2100);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "ROVEL_FPS secs=2 drawn_fps=0.5 handed_shown=3 handed_unseen=0 gaps_ms p50=0 p95=0 "
            "p99=0 max=0");
  EXPECT_EQ(s.report_start, 2100);
  EXPECT_EQ(s.last_shown_at, 2100);
}

TEST_F(Fps, PercentilesPickByTheWholePartOfTheRank) {
  s.gaps = {5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
  s.report_start = 1000;
  EXPECT_EQ(fps_report(s, 3000),
            "ROVEL_FPS secs=2 drawn_fps=5.5 handed_shown=0 handed_unseen=0 gaps_ms p50=6 p95=10 "
            "p99=10 max=10");
}

}  // namespace
}  // namespace rovel::testing
