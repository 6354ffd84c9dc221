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
  void presented(double t, bool playing, double now) {
    fps_count_presented(s, t, playing, now, [this](const std::string& l) { lines.push_back(l); });
  }
  // A picture decoded and then presented at the same moment.
  void shown(double t, bool playing, double now) {
    report(t, playing, now);
    presented(t, playing, now);
  }
};

TEST_F(Fps, PlayingFramesMakeGapsAndAReportTwoSecondsOn) {
  for (int i = 0; i < 70; ++i) fps_count_push(s, 1000.0 * i, true);
  fps_count_push(s, 123, false);
  EXPECT_EQ(s.awaited.size(), 64u);  // the oldest six are forgotten
  report(0, true, 5000);             // forgotten: its late report counts nothing
  EXPECT_EQ(s.report_start, 0);
  EXPECT_EQ(s.decoded, 0);
  // Frames 6.. reported 50 ms apart, with one stall of 1500 ms after the report.
  double now = 10000;
  for (int i = 6; i < 70; ++i) {
    now += i == 47 ? 1500 : 50;
    shown(1000.0 * i + 0.5, true, now);
    if (i == 46) {
      // The first report comes with the first matched report 2000 ms after the first one.
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0],
                "ROVEL_FPS secs=2 drawn_fps=20 decoded=41 presented=40 dropped=1 "
                "handed_shown=70 handed_unseen=1 gaps_ms p50=50 p95=50 p99=50 max=50");
      EXPECT_EQ(s.handed_shown, 0);
      // The picture decoded at the line's moment is presented in the next period.
      EXPECT_EQ(s.gaps, std::vector<double>{50.0});
    }
  }
  // The stall counts toward the period but is no gap.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1],
            "ROVEL_FPS secs=2 drawn_fps=5.5 decoded=11 presented=11 dropped=0 handed_shown=0 "
            "handed_unseen=0 gaps_ms p50=50 p95=50 p99=50 max=50");
  EXPECT_EQ(s.gaps, std::vector<double>(13, 50.0));
  EXPECT_TRUE(s.awaited.empty());
}

TEST_F(Fps, PausedReportsMakeNoGapsAndAnEmptyReportWritesZeros) {
  fps_count_push(s, 1, true);
  fps_count_push(s, 2, true);
  fps_count_push(s, 3, true);
  shown(1, false, 100);
  shown(2, false, 600);  // half a second apart, but paused: no gap
  EXPECT_TRUE(lines.empty());
  shown(3, false, 2100);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "ROVEL_FPS secs=2 drawn_fps=1 decoded=3 presented=2 dropped=1 handed_shown=3 "
            "handed_unseen=0 gaps_ms p50=0 p95=0 p99=0 max=0");
  EXPECT_EQ(s.report_start, 2100);
  EXPECT_EQ(s.last_shown_at, 2100);
}

TEST_F(Fps, PercentilesPickByTheWholePartOfTheRank) {
  s.gaps = {5, 1, 4, 2, 3, 10, 9, 8, 7, 6};
  s.report_start = 1000;
  EXPECT_EQ(fps_report(s, 3000),
            "ROVEL_FPS secs=2 drawn_fps=0 decoded=0 presented=0 dropped=0 handed_shown=0 "
            "handed_unseen=0 gaps_ms p50=6 p95=10 p99=10 max=10");
}

// Pictures decoded that never reach the window are not counted as drawn, however many come
// back from the decoder; only the host's word that a picture was presented counts.
TEST_F(Fps, DecodedPicturesThatNeverReachTheWindowAreDroppedNotDrawn) {
  for (int i = 0; i < 41; ++i) fps_count_push(s, 1000.0 * i, true);
  double now = 1000;
  for (int i = 0; i < 41; ++i) {
    now += 50;
    report(1000.0 * i, true, now);
    if (i % 2 == 0) presented(1000.0 * i, true, now);
  }
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "ROVEL_FPS secs=2 drawn_fps=10 decoded=41 presented=20 dropped=21 handed_shown=41 "
            "handed_unseen=0 gaps_ms p50=100 p95=100 p99=100 max=100");
}

}  // namespace
}  // namespace rovel::testing
