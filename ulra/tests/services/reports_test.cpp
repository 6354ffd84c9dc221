// BENCH, PROBE and PERF lines: when each is written, and that none carries a shown text.
#include <gtest/gtest.h>

#include <map>

#include "app/reports.h"

namespace ulra {
namespace {

struct Reports : ::testing::Test {
  std::vector<std::string> host_lines, perf_lines;
  std::map<std::string, std::string> env;
  int32_t perf_state = 0;
  // -1 means exit was never called, since 0 is a real exit code.
  int exits = -1;
  std::string built;
  void SetUp() override {
    reports_reset();
    ReportHooks& h = report_hooks();
    h = ReportHooks{};
    h.host_log = [this](const std::string& s) { host_lines.push_back(s); };
    h.perf_log = [this](const std::string& s) { perf_lines.push_back(s); };
    h.env = [this](const char* n) { return env.count(n) ? env[n] : std::string(); };
    h.perf_log_state = [this] { return perf_state; };
    h.exit = [this](int32_t code) { exits = code; };
    h.built_text = [this] { return built; };
  }
  void TearDown() override {
    reports_reset();
    // The hooks capture this fixture, so they must not outlive it.
    report_hooks() = ReportHooks{};
  }
  // Fields not set here keep their defaults, so these frames carry no GPU time.
  ReportFrame frame(double now, double work) {
    ReportFrame f;
    f.now = now;
    f.work = work;
    f.tree = 1;
    f.present = 1;
    return f;
  }
};

TEST_F(Reports, TheBenchmarkReportsAfterFrame630AndEndsOrCarriesOn) {
  struct Case {
    int32_t raw;
    size_t lines;
    int exit;
  } cases[] = {{1, 3, 0}, {2, 3, -1}, {3, 0, -1}};
  // Mode 1 reports and exits with 0, mode 2 reports and carries on, mode 3 does nothing. The loop
  // runs on to 700 frames, so exactly three lines also shows that the report is written once.
  for (const Case& c : cases) {
    reports_reset();
    host_lines.clear();
    exits = -1;
    bench_start(c.raw);
    for (int i = 1; i <= 700; ++i) bench_report(frame(i * 16.0, 5));
    EXPECT_EQ(host_lines.size(), c.lines) << c.raw;
    EXPECT_EQ(exits, c.exit) << c.raw;
    if (c.lines) {
      EXPECT_EQ(host_lines[0], "BENCH slow_frames(>8ms)=0 first_slow_at=-1");
      // 600 of the 630 frames are measured, the other 30 left out: 600 * 16 ms = 9600 ms, and 600
      // / 9.6 s = 62.5 fps.
      EXPECT_EQ(host_lines[2].rfind("BENCH frames=600 wall_ms=9600 fps=62.5 cpu_avg=5 ", 0), 0u)
          << host_lines[2];
    }
  }
}

TEST_F(Reports, ThePerfLogAloneGetsSummariesEveryFiveSeconds) {
  perf_state = 1;
  // The last frame is at 6400 ms, past one five-second span but short of a second.
  for (int i = 0; i <= 400; ++i) probe_frame(frame(i * 16.0, 3));
  EXPECT_TRUE(host_lines.empty());
  ASSERT_FALSE(perf_lines.empty());
  EXPECT_EQ(perf_lines[0].rfind("frames: fps=", 0), 0u) << perf_lines[0];
  // With no GPU time in the frames the average reads -1, not 0.
  EXPECT_NE(perf_lines[0].find("gpu_avg=-1ms"), std::string::npos) << perf_lines[0];
  EXPECT_NE(perf_lines[0].find("span=5s"), std::string::npos) << perf_lines[0];
}

TEST_F(Reports, SlowFramesAndLongPausesAreNamedWhenTheProbeIsOn) {
  env["ULRA_PROBE"] = "1";
  probe_frame(frame(0, 30));
  probe_frame(frame(16, 5));
  // This frame's work of 10 ms is not what gets it named: it comes 100 ms after the one before.
  // The frame at 16 has neither a long gap nor much work and gets no line.
  probe_frame(frame(116, 10));
  ASSERT_EQ(host_lines.size(), 2u);
  EXPECT_EQ(host_lines[0].rfind("PROBE slow frame: work=30ms", 0), 0u);
  EXPECT_NE(host_lines[1].find("since_last=100ms"), std::string::npos) << host_lines[1];
}

TEST_F(Reports, ReportLinesNeverCarryShownTextsOrSecrets) {
  env["ULRA_PROBE"] = "1";
  env["ULRA_PROBE_FRAMES"] = "1";
  perf_state = 1;
  // The secret appears in quotes and after an equals sign, and another value after a colon, so
  // each form has to be masked.
  built = "field \"hunter2\" password=hunter2 token: abc src/a.cpp:1:1";
  for (int i = 0; i <= 200; ++i) {
    ReportFrame f = frame(i * 16.0, 30);
    probe_frame(f);
    perf_line(f);
  }
  ASSERT_FALSE(host_lines.empty());
  bool perf_seen = false;
  for (const auto* list : {&host_lines, &perf_lines})
    for (const std::string& s : *list) {
      EXPECT_EQ(s.find("hunter2"), std::string::npos) << s;
      EXPECT_EQ(s.find("abc"), std::string::npos) << s;
      perf_seen = perf_seen || s.rfind("PERF t=", 0) == 0;
    }
  // Without a PERF line among the output, the searches above would pass without having looked at
  // one.
  EXPECT_TRUE(perf_seen);
  // Quoted text and a value that is no number become "-", while numbers and source places stay
  // readable.
  EXPECT_EQ(report_safe_text("built: \"x\" key=v size=3 src/a.cpp:1:1"),
            "built: \"-\" key=- size=3 src/a.cpp:1:1");
}

// The PERF line's layouts are this frame's: the running counters less their copy at the
// frame's start; the view tree's laid count is its growth, and a tree that started over
// counts from its start.
TEST_F(Reports, ThePerfLineCountsOnlyItsOwnFramesLayouts) {
  env["ULRA_PROBE_FRAMES"] = "1";
  std::array<int64_t, 3> running{40, 3, 90};
  report_hooks().work_counters = [&] { return running; };
  // Must run before the counters move: laid=7 below is 47 less the 40 copied here.
  snapshot_frame_counters();
  running[0] = 47;
  ReportFrame f = frame(16, 2);
  f.tree_laid = note_tree_laid(100);
  perf_line(f);
  ASSERT_EQ(host_lines.size(), 1u);
  EXPECT_NE(host_lines[0].find(" laid=7 "), std::string::npos) << host_lines[0];
  EXPECT_NE(host_lines[0].find(" tree_laid=100 "), std::string::npos) << host_lines[0];
  EXPECT_EQ(note_tree_laid(130), 30);
  EXPECT_EQ(note_tree_laid(130), 0);
  // 5 is below the last total of 130, so the tree started over and the whole 5 is growth, not
  // -125.
  EXPECT_EQ(note_tree_laid(5), 5);
}

// While probing, the summary lists the host messages by tag, heaviest first; before the
// probe runs nothing is counted.
TEST_F(Reports, TheProbeSummaryListsTheHostMessagesByTag) {
  env["ULRA_PROBE"] = "1";
  // Counted before the first probe_frame, so it must be missing from the summary.
  count_host_message("early", 100, 0);
  probe_frame(frame(0, 1));
  count_host_message("ulra.drop", 10, 5);
  count_host_message("ulra.drop", 12, 3);
  count_host_message("system", 3, 0);
  for (int i = 1; i <= 130; ++i) probe_frame(frame(i * 16.0, 1));
  std::string listed;
  for (const std::string& l : host_lines)
    if (l.rfind("PROBE messages", 0) == 0) listed = l;
  // Both numbers of a call add to the bytes: 10 + 5 + 12 + 3 = 30 over two messages.
  EXPECT_EQ(listed, "PROBE messages (bytes/count, by channel): 30B/2 ulra.drop | 3B/1 system");
}

TEST_F(Reports, TouchLatencyOnlyWithThePerfLogAndAfter24Ms) {
  // A wait of 100 ms is long enough to report, so only the perf log being off keeps this one
  // silent.
  touch_submit_mark(100);
  touch_submit_check(200);
  EXPECT_TRUE(perf_lines.empty());
  perf_state = 1;
  touch_submit_mark(100);
  touch_submit_check(110);
  EXPECT_TRUE(perf_lines.empty());
  touch_submit_mark(100);
  // The wait is 30.25 ms, written as 30.3: the half is rounded up, where plain printf rounding of
  // this exact tie would commonly give 30.2.
  touch_submit_check(130.25);
  ASSERT_EQ(perf_lines.size(), 1u);
  EXPECT_EQ(perf_lines[0], "touch: to_submit=30.3ms");
}

}  // namespace
}  // namespace ulra
