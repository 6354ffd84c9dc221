// The work log and its hang report: which stretches are reported, and the report's text.
#include <gtest/gtest.h>

#include "app/work_log.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

WorkKind kind_of(WorkKind::Tag tag, std::string name = {}) {
  WorkKind k;
  k.tag = tag;
  k.name = std::move(name);
  return k;
}

// Hooks and log are shared by the whole process, so each test starts by resetting both. Time comes
// from the clock member, which makes every duration in a report exact.
struct WorkLogTest : ::testing::Test {
  double clock = 1000;
  std::vector<std::string> host_lines, perf_lines;
  void SetUp() override {
    work_log_reset();
    WorkLogHooks& h = work_log_hooks();
    h = WorkLogHooks{};
    h.frame_clock = [this] { return clock; };
    // A CPU time of -1 leaves the "on cpu" part out of the report, as the expected lines below
    // show.
    h.cpu_clock = [] { return -1.0; };
    h.host_log = [this](const std::string& s) { host_lines.push_back(s); };
    h.perf_log = [this](const std::string& s) { perf_lines.push_back(s); };
  }
  // The hooks capture this, so they must be replaced before the fixture is destroyed; otherwise
  // later work would call into a dead object.
  void TearDown() override {
    work_log_reset();
    work_log_hooks() = WorkLogHooks{};
  }
  // An event handler of ms milliseconds that ends now.
  void event(const char* kind, double ms) {
    // The clock has to move before the call: only the start is passed, and the end is read from
    // frame_clock.
    double start = clock;
    clock += ms;
    note_event_work(kind, start, -1, false);
  }
};

TEST_F(WorkLogTest, EventHandlersAreReportedByHowLongTheyBlocked) {
  struct Case {
    double ms;
    const char* line;  // empty: no report
  } cases[] = {
      {60,
       "HANG trigger=stall sealed=idle phase=startup active=60ms stall=60ms work=60ms "
       "busy=100% pieces=1 small=0/0ms lost=0 by: key 60ms"},
      {30,
       "HANG trigger=blocking sealed=idle phase=startup active=30ms stall=30ms work=30ms "
       "busy=100% pieces=1 small=0/0ms lost=0 by: key 30ms"},
      {10, ""},
  };
  // The cases share one log without a reset. pieces=1 and active=30ms in the second line show that
  // the 60 ms handler before it is not counted again.
  for (const Case& c : cases) {
    host_lines.clear();
    perf_lines.clear();
    event("key", c.ms);
    if (*c.line) {
      ASSERT_EQ(host_lines.size(), 1u) << c.ms;
      EXPECT_EQ(host_lines[0], c.line);
      ASSERT_EQ(perf_lines.size(), 1u);
      // substr(5) cuts off "HANG ", so both logs must carry the same text after their prefix.
      EXPECT_EQ(perf_lines[0], "hang: " + host_lines[0].substr(5));
    } else {
      EXPECT_TRUE(host_lines.empty()) << c.ms;
    }
  }
  // Nothing logged since the last check: nothing to say.
  host_lines.clear();
  hang_report(1, clock);
  EXPECT_TRUE(host_lines.empty());
}

TEST_F(WorkLogTest, ALateFrameIsReportedWithItsDetailAndPhase) {
  WindowTree w;
  w.build_ms = 12;
  w.layout_ms = 6;
  w.paint_ms = 4;
  w.node_count = 40;
  note_frame_request();  // the latency clock starts at 1000
  // The times split the frame into two pieces: 1000 to 1025 is the 25 ms frame, with tree=2 up to
  // 1002, and 1025 to 1030 is the 5 ms present. active is their sum, 30, and stall matches the
  // longer piece, 25.
  frame_stats_report(w, 1000, 1002, 1025, 1030, -1, -1, -1);
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_EQ(host_lines[0],
            "HANG trigger=late_frame sealed=presented phase=startup active=30ms stall=25ms "
            "work=30ms busy=100% pieces=2 small=0/0ms lost=0 by: frame 25ms (tree=2 msgs=0 "
            "build=12 layout=6 paint=4 nodes=40 insts=0 looks) | present 5ms");
  // A 20 ms frame says nothing; the phase is steady from the second frame on.
  host_lines.clear();
  note_frame_request();
  frame_stats_report(w, 1100, 1101, 1115, 1120, -1, -1, -1);
  EXPECT_TRUE(host_lines.empty());
  note_frame_request();
  // This frame runs 60 ms, from 1200 to 1260, and is named a stall rather than a late frame.
  frame_stats_report(w, 1200, 1201, 1260, 1261, -1, -1, -1);
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_NE(host_lines[0].find("trigger=stall sealed=presented phase=steady"), std::string::npos);
}

TEST_F(WorkLogTest, AStallIsToldOncePerEpisodeNotOncePerFrame) {
  WindowTree w;
  // Frames whose present takes 300 ms, one after another: one line.
  for (int i = 0; i < 5; ++i) {
    frame_stats_report(w, clock, clock + 1, clock + 2, clock + 302, -1, -1, -1);
    // A step of 400 leaves 98 ms between one present's end at +302 and the next frame, so the
    // stretches never overlap.
    clock += 400;
  }
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_NE(host_lines[0].find("trigger=stall sealed=presented"), std::string::npos);
  EXPECT_NE(host_lines[0].find("by: present 300ms"), std::string::npos) << host_lines[0];
  // Quick frames between them do not end the episode; 5 s without a stall does, and the
  // next stall is told again; so is a slow stretch of another cause.
  frame_stats_report(w, clock, clock + 1, clock + 2, clock + 4, -1, -1, -1);
  clock += 100;
  frame_stats_report(w, clock, clock + 1, clock + 2, clock + 302, -1, -1, -1);
  EXPECT_EQ(host_lines.size(), 1u);
  // The last stall ended at 3402 and the clock now goes from 3100 to 8500. That leaves 5098 ms of
  // quiet, just over the 5 s that end an episode; a step of 5300 would fall short.
  clock += 5400;
  frame_stats_report(w, clock, clock + 1, clock + 2, clock + 302, -1, -1, -1);
  EXPECT_EQ(host_lines.size(), 2u);
  clock += 400;
  event("key", 30);
  ASSERT_EQ(host_lines.size(), 3u);
  EXPECT_NE(host_lines[2].find("trigger=blocking"), std::string::npos);
}

TEST_F(WorkLogTest, ShortPiecesFoldIntoOneSmallPiece) {
  // Three pieces of 0.4 ms give small=3/1.2ms and are not counted in pieces. They overlap the
  // wheel piece, yet work is 55 + 1.2 = 56.2, so work adds up durations and not the time span
  // covered.
  for (int i = 0; i < 3; ++i) work_log_add(kind_of(WorkKind::FrameEnd), clock, clock + 0.4, -1);
  work_log_add(kind_of(WorkKind::Named, "wheel"), clock, clock + 55, -1);
  hang_report(1, clock + 55);
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_NE(host_lines[0].find("work=56.2ms"), std::string::npos) << host_lines[0];
  EXPECT_NE(host_lines[0].find("pieces=1 small=3/1.2ms"), std::string::npos) << host_lines[0];
  EXPECT_NE(host_lines[0].find("by: wheel 55ms"), std::string::npos);
}

TEST_F(WorkLogTest, MoreThanEightPiecesListTheLongestAndCountTheRest) {
  for (int i = 0; i < 11; ++i) {
    // Lengths run from 50 to 60 ms in steps of 60, so even the longest piece ends no later than
    // the next begins.
    work_log_add(kind_of(WorkKind::Named, "key"), clock, clock + 50 + i, 12.34);
    clock += 60;
  }
  hang_report(1, clock);
  ASSERT_EQ(host_lines.size(), 1u);
  const std::string& s = host_lines[0];
  // The longest come first, though they were logged last. Eight are listed, 60 down to 53, which
  // leaves 52, 51 and 50 for the "+3".
  EXPECT_NE(s.find("by: key 60ms on cpu 12.3ms | key 59ms"), std::string::npos) << s;
  EXPECT_EQ(s.substr(s.size() - 5), " | +3");
}

TEST(FrameTimingLine, PassesAndCausesOnlyWhenTheyTellSomething) {
  WorkEntry e;
  e.kind.tag = WorkKind::Frame;
  e.start = 0;
  e.end = 30.25;
  e.kind.frame.passes = 1;
  // 30.25 is an exact tie in binary and must come out as 30.3; formatting that rounds ties to even
  // would print 30.2. A single pass is not mentioned.
  EXPECT_EQ(frame_timing_line(e),
            "frame 30.3ms (tree=0 msgs=0 build=0 layout=0 paint=0 nodes=0 insts=0)");
  e.kind.frame.passes = 3;
  e.kind.frame.again = "told=2";
  EXPECT_EQ(frame_timing_line(e),
            "frame 30.3ms (tree=0 msgs=0 build=0 layout=0 paint=0 nodes=0 "
            "insts=0 passes=3 again: told=2)");
}

TEST(FrameSourceWords, KeepsOnlySourcePlacesNeverShownText) {
  // The quoted label may hold text a user typed, so it must not reach a log. The place named twice
  // is kept once, even though a comma follows its first mention, and the result starts with a
  // space.
  EXPECT_EQ(frame_source_words("label \"my password hunter2\" at src/ui/a.cpp:10:2-10:9@ulra, "
                               "src/ui/a.cpp:10:2-10:9@ulra b.h:1:1"),
            " src/ui/a.cpp:10:2-10:9@ulra b.h:1:1");
}

}  // namespace
}  // namespace ulra
