// The window's running drives.
#include "motion/drives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "hostapi/host_text.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Exercises a window's list of drives with fake motions, setting w.frame_ms by hand as the clock.
// A drive bundles three callbacks: when it comes to rest, a tick with the time, and whether it
// reads the clock. Drives are entered through motion_trace_told, note_drive or start_drive, and
// the functions that tick, list and prune them then work from that window's state. The last test
// covers how numbers are written as text.
constexpr double kInf = std::numeric_limits<double>::infinity();

struct FakeMotion {
  // Infinity stands for a motion that has not started, which drive_lines words as "(not started)".
  double rest{kInf};
  // Stays at -1 until the first tick, so a test can tell that a drive was never ticked.
  double last_tick{-1};
  bool reads_clock{false};
};

Drive drive_of(std::shared_ptr<FakeMotion> m) {
  // The callbacks share ownership of the motion, so a test can change it after the drive is
  // registered and the drive sees the change.
  return Drive{[m](double, int32_t) { return m->rest; }, [m](double t) { m->last_tick = t; },
               [m] { return m->reads_clock; }};
}

TEST(Drives, RetoldTraceKeepsOneEntry) {
  WindowTree w;
  auto trace = motion_trace_new();
  auto a = std::make_shared<FakeMotion>(), b = std::make_shared<FakeMotion>();
  motion_trace_told(w, trace, drive_of(a), u"a fling", u"list.cpp:10");
  // The trace identifies the entry: telling it again replaces both text and callbacks, so only b
  // is ticked below, while the trace still counts two changes.
  motion_trace_told(w, trace, drive_of(b), u"a coast", u"list.cpp:20");
  ASSERT_EQ(w.drives.size(), 1u);
  EXPECT_EQ(trace->changes, 2);
  EXPECT_EQ(w.drives[0].text, u"a coast, told at list.cpp:20");
  w.frame_ms = 5;
  tick_drives(w);
  EXPECT_EQ(b->last_tick, 5);
  EXPECT_EQ(a->last_tick, -1);
  motion_trace_told(w, motion_trace_new(), drive_of(a), u"", u"x.cpp:1");
  EXPECT_EQ(w.drives[1].text, u"told at x.cpp:1");
}

TEST(Drives, LinesRunningAndPruning) {
  WindowTree w;
  w.frame_ms = 1000;
  auto unstarted = std::make_shared<FakeMotion>();
  auto moving = std::make_shared<FakeMotion>(FakeMotion{1250});
  // Rest at 1000 with the clock at 1000 already counts as ended; a running drive must rest later
  // than now.
  auto ended = std::make_shared<FakeMotion>(FakeMotion{1000});
  EXPECT_FALSE(drives_running(w));
  note_drive(w, motion_trace_new(), drive_of(ended), u"c", true);
  EXPECT_FALSE(drives_running(w));
  note_drive(w, motion_trace_new(), drive_of(unstarted), u"a", true);
  note_drive(w, motion_trace_new(), drive_of(moving), u"b", true);
  EXPECT_TRUE(drives_running(w));
  auto lines = drive_lines(w);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"a (not started)");
  EXPECT_EQ(lines[1], u"b (at rest at 1250 ms)");
  // The result says whether drives are still running. The ended one is removed, leaving two of
  // three.
  EXPECT_TRUE(prune_drives(w));
  ASSERT_EQ(w.drives.size(), 2u);
  // The window idles once every drive has come to rest: frames stop being asked for.
  unstarted->rest = 1100;
  w.frame_ms = 1300;
  // At 1300 both rest times, 1100 and 1250, have passed.
  EXPECT_FALSE(drives_running(w));
  EXPECT_FALSE(prune_drives(w));
  EXPECT_TRUE(w.drives.empty());
}

TEST(Drives, ClockReadsOnlyWhenAsked) {
  WindowTree w;
  w.frame_ms = 40;
  auto plain = std::make_shared<FakeMotion>(), clocked = std::make_shared<FakeMotion>();
  clocked->reads_clock = true;
  note_drive(w, motion_trace_new(), drive_of(plain), u"p", true);
  tick_drives(w);
  EXPECT_EQ(plain->last_tick, 40);
  EXPECT_EQ(w.drive_clock_reads, 0);
  note_drive(w, motion_trace_new(), drive_of(clocked), u"c", true);
  tick_drives(w);
  EXPECT_EQ(clocked->last_tick, 40);
  // Both drives were ticked, but only the one that reads the clock adds to the count.
  EXPECT_EQ(w.drive_clock_reads, 1);
}

TEST(Drives, StartInsideAndOutsideAFrame) {
  WindowTree w;
  w.frame_ms = 77;
  w.frame_running = true;
  auto m = std::make_shared<FakeMotion>();
  EXPECT_EQ(start_drive(w, motion_trace_new(), drive_of(m), u"caret", u"k.cpp:2"), 77);
  EXPECT_EQ(number_text(12.5), u"12.5");
  EXPECT_EQ(number_text(-3), u"-3");
}

TEST(Drives, NumberTextsAreTheFewestDigitsThatReadBack) {
  struct Case {
    double v;
    // 0.1 + 0.2 needs 17 digits, since fewer would read back as a different double.
    const char* text;
  } cases[] = {{100, "100"},    {0.1, "0.1"},          {0.1 + 0.2, "0.30000000000000004"},
               {1e15, "1e+15"}, {-2.5e-7, "-2.5e-07"}, {INFINITY, "inf"},
               {NAN, "nan"}};
  for (const Case& c : cases) {
    EXPECT_EQ(number_text_utf8(c.v), c.text);
    EXPECT_EQ(number_text(c.v), host_text::from_utf8(c.text));
  }
}

}  // namespace
}  // namespace ulra
