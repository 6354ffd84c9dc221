// The buffer's lists: recorded runs joined across short pauses, gaps measured from the largest
// end so far, application runs cut to what was recorded, and the lookups over them.
#include <gtest/gtest.h>

#include "rovel/model/buffer_lists.h"

namespace rovel {
namespace {

std::vector<Segment> segments(std::initializer_list<std::pair<double, double>> starts_and_lengths) {
  std::vector<Segment> out;
  for (auto [start, length] : starts_and_lengths) {
    Segment s;
    s.startMs = 1000000 + start;
    s.durationMs = length;
    out.push_back(s);
  }
  return out;
}

TEST(BufferLists, RunsJoinAcrossPausesOfAtMostOneAndAHalfSeconds) {
  // 0-10 s and 11.4-20 s are one run; a pause of 1.6 s starts another.
  auto segs = segments({{0, 10000}, {11400, 8600}, {21600, 5000}});
  EXPECT_EQ(build_recorded_runs(segs, 1000000), (TimeRuns{{0, 20000}, {21600, 26600}}));
  EXPECT_EQ(build_unrecorded_gaps(segs, 1000000), (TimeRuns{{20000, 21600}}));
  EXPECT_TRUE(build_recorded_runs({}, 0).empty());
}

TEST(BufferLists, ASegmentInsideALongerOneOpensNoGap) {
  // The second segment overlaps the first and ends earlier: the third follows the first.
  auto segs = segments({{0, 60000}, {10000, 5000}, {60500, 10000}});
  EXPECT_TRUE(build_unrecorded_gaps(segs, 1000000).empty());
  EXPECT_EQ(build_recorded_runs(segs, 1000000), (TimeRuns{{0, 70500}}));
}

TEST(BufferLists, AppRunsAreCutToTheRecordedRuns) {
  TimeRuns recorded{{0, 10000}, {20000, 30000}};
  std::vector<AppSample> samples{{1002000, u"code"}, {1025000, u"firefox"}};
  auto runs = build_app_runs(samples, recorded, 1000000, 30000);
  std::vector<AppRun> want{
      {0, 2000, u""}, {2000, 10000, u"code"}, {20000, 25000, u"code"}, {25000, 30000, u"firefox"}};
  EXPECT_EQ(runs, want);
  // Without a log, one nameless run over the whole buffer; without segments, nothing.
  EXPECT_EQ(build_app_runs({}, recorded, 1000000, 30000),
            (std::vector<AppRun>{{0, 10000, u""}, {20000, 30000, u""}}));
  EXPECT_TRUE(build_app_runs(samples, {}, 1000000, 1).empty());
}

// Many runs over many recorded pieces: the one walk over both lists cuts exactly as cutting
// every run against every piece does.
TEST(BufferLists, AppRunsOverManyPiecesMatchCuttingEachAgainstEach) {
  TimeRuns recorded;
  for (int i = 0; i < 60; ++i)
    recorded.emplace_back(i * 10000.0 + (i % 3) * 700, i * 10000.0 + 6000 + (i % 5) * 500);
  std::vector<AppSample> samples;
  for (int i = 0; i < 90; ++i)
    samples.push_back({1000000 + i * 6700.0 + (i % 4) * 900, i % 2 ? u"code" : u"term"});
  double span = 600000;
  std::vector<AppRun> want;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double a = samples[i].at - 1000000,
           b = i + 1 < samples.size() ? samples[i + 1].at - 1000000 : span;
    for (const auto& [rs, re] : recorded)
      if (std::max(a, rs) < std::min(b, re))
        want.push_back({std::max(a, rs), std::min(b, re), samples[i].app});
  }
  auto runs = build_app_runs(samples, recorded, 1000000, span);
  EXPECT_EQ(runs, want);
}

TEST(BufferLists, AnApplicationsStretchJoinsItsOwnRunsAcrossShortPauses) {
  std::vector<AppRun> runs{{0, 1000, u""},
                           {1000, 5000, u"code"},
                           {6000, 9000, u"code"},  // 1,000 ms later: joins
                           {9000, 9500, u"term"},
                           {11100, 15000, u"term"}};  // 1,600 ms later: does not
  EXPECT_EQ(app_stretch_at(runs, 7000), (std::make_pair(1000.0, 9000.0)));
  EXPECT_EQ(app_stretch_at(runs, 9000), (std::make_pair(9000.0, 9500.0)));
  EXPECT_FALSE(app_stretch_at(runs, 500));   // no application named
  EXPECT_FALSE(app_stretch_at(runs, 5500));  // between runs
  EXPECT_FALSE(app_stretch_at(runs, -1));
  EXPECT_FALSE(app_stretch_at(runs, 15000));  // ends are open
}

TEST(BufferLists, TheApplicationInFrontIsTheLastSampleAtOrBefore) {
  std::vector<AppSample> samples{{100, u"a"}, {200, u"b"}, {200, u"c"}, {300, u"d"}};
  EXPECT_EQ(time_list_find(samples, 100, -1), u"");
  EXPECT_EQ(time_list_find(samples, 100, 0), u"a");
  EXPECT_EQ(time_list_find(samples, 100, 100), u"c");  // the later of two at one time
  EXPECT_EQ(time_list_find(samples, 100, 1e9), u"d");
  EXPECT_EQ(time_list_find({}, 0, 0), u"");
}

TEST(BufferLists, SelectedApplicationsBridgePausesOfOneAndAHalfSecondsAtMost) {
  auto shown = [](const String& app) { return app == u"code.bin" ? String(u"Code") : app; };
  std::vector<AppRun> runs{{0, 1000, u"code.bin"},
                           {1000, 2000, u""},          // nameless: skipped
                           {2500, 4000, u"code.bin"},  // 1,500 ms after: joins
                           {5501, 6000, u"code.bin"},  // 1,501 ms after: a new stretch
                           {6000, 7000, u"term"}};
  EXPECT_EQ(selected_app_stretches(runs, {u"Code"}, shown), (TimeRuns{{0, 4000}, {5501, 6000}}));
  EXPECT_TRUE(selected_app_stretches(runs, {}, shown).empty());

  auto [usage, total] = app_usage(runs, shown);
  EXPECT_EQ(total, 1000 + 1000 + 1500 + 499 + 1000);
  ASSERT_EQ(usage.size(), 2u);
  EXPECT_EQ(usage[0].display_name, u"Code");
  EXPECT_EQ(usage[0].total_ms, 2999);
  EXPECT_EQ(usage[0].process, u"code.bin");
  EXPECT_EQ(usage[1].display_name, u"term");
}

}  // namespace
}  // namespace rovel
