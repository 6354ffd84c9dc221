// The application filter: where steps, playback and a new choice land in chosen time, which
// applications get a row of their own, and the texts of the share column and the button.
#include <gtest/gtest.h>

#include "rovel/common/prefs.h"
#include "rovel/model/app_filter.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/timeline.h"
#include "rovel/model/timeline_state.h"
#include "rovel/model/viewer_prefs.h"
#include "timeline/manual_clock.h"
#include "timeline/two_apps.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace rovel {
namespace {

using testing::ManualClock;
using testing::set_buffer;

// Checks the application filter at two levels: pure functions get stretches, totals and names
// directly, while the Filter fixture runs the shared selection and timeline state over one
// recorded minute. In that minute A and B take turns, and choosing B leaves exactly these two
// stretches. Seeks and scrubs go through hooks that note the time asked for and also move the
// playhead, so each call starts from where the one before it landed.
const TimeRuns kTwo = {{10000, 20000}, {40000, 50000}};

// A time inside a stretch is returned as it is. Otherwise a forward move lands 1 ms after the next
// start, so 25000 gives 40001, and a backward one lands a second before the end of the stretch
// behind, so 25000 gives 20000 - 1000 = 19000. Direction 0 gives the backward answer here.
TEST(AppFilterNextTime, LandsInChosenTimeOnlyAndNeverPastAnIntervalsEnd) {
  struct Case {
    TimeRuns runs;
    double t;
    int direction;
    // Empty when no stretch lies in that direction, which leaves the caller nowhere to go.
    std::optional<double> want;
  };
  const Case cases[] = {
      {kTwo, 25000, 1, 40001},
      {kTwo, 25000, -1, 19000},
      {kTwo, 25000, 0, 19000},
      {kTwo, 15000, 1, 15000},
      {kTwo, 15000, -1, 15000},
      {kTwo, 10000, 1, 10000},
      {kTwo, 20000, 1, 40001},  // the end is outside
      {kTwo, 50001, 1, std::nullopt},
      {kTwo, 9000, -1, std::nullopt},
      {kTwo, 5000, 1, 10001},
      // Shorter than a second: one millisecond after its start.
      {{{1000, 1600}}, 3000, -1, 1001},
      // Shorter than a millisecond: its start, not time past its end.
      {{{1000, 1000.5}}, 3000, -1, 1000},
      {{{1000, 1000.5}}, 0, 1, 1000},
      {{{1000, 1001}}, 0, 1, 1000},
      {{}, 5000, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.t) + " " + std::to_string(c.direction));
    EXPECT_EQ(filter_next_time(c.runs, c.t, c.direction), c.want);
  }
}

TEST(AppFilterTexts, ShareColumnAndButtonSummary) {
  language().set(u"zh");
  struct Share {
    double time;
    const char16_t* text;
  };
  // Out of 1000, a time of 26 is 2.6 % and rounds to 3, and 996 rounds up to 100. Shares under one
  // percent have to be caught before rounding, or 5, which is 0.5 %, could show as 1%; exactly 10
  // is no longer under it.
  for (const Share& s : {Share{5, u"<1%"}, Share{14, u"1%"}, Share{26, u"3%"}, Share{996, u"100%"},
                         Share{10, u"1%"}, Share{0, u"<1%"}}) {
    EXPECT_EQ(app_share_text(s.time, 1000), String(s.text)) << s.time;
  }
  // With a total of 0 there is nothing to divide by, and the smallest text is given.
  EXPECT_EQ(app_share_text(5, 0), u"<1%") << "no recorded time";
  EXPECT_EQ(app_filter_summary({}), u"应用");
  EXPECT_EQ(app_filter_summary({u"code"}), u"code");
  // Two names are still spelled out, with a separator that depends on the language; from three on
  // only the count is shown.
  EXPECT_EQ(app_filter_summary({u"code", u"firefox"}), u"code、firefox");
  EXPECT_EQ(app_filter_summary({u"a", u"b", u"c", u"d"}), u"4 个应用");
  language().set(u"en");
  EXPECT_EQ(app_filter_summary({u"code", u"firefox"}), u"code, firefox");
  EXPECT_EQ(app_filter_summary({u"a", u"b", u"c"}), u"3 apps");
  EXPECT_EQ(app_filter_summary({}), u"Apps");
  // The language is shared with the other tests, so it does not stay on English.
  language().set(u"zh");
}

TEST(AppFilterRows, IgnoredNames) {
  struct Case {
    const char16_t* app;
    const char16_t* key;
    bool ignored;
  };
  // A match on either name is enough: firefox is ignored here because of its key. The long shell
  // name has to match in case as well.
  for (const Case& c : {Case{u"SearchHost", u"Search", true}, Case{u"firefox", u"Dock", true},
                        Case{u"x", u"Microsoft\u00ae Windows\u00ae Shell", true},
                        Case{u"x", u"microsoft\u00ae windows\u00ae shell", false},
                        Case{u"Glintrove", u"Glintrove", true}, Case{u"code", u"Code", false}}) {
    // UTF-16 text can't be printed to the narrow stream, so a failure identifies its case by the
    // name's length.
    EXPECT_EQ(ignored_process_names(c.app, c.key), c.ignored) << std::u16string(c.app).size();
  }
}

// Builds totals by hand, with each name serving as both key and label. The total is passed in
// rather than summed, so a test can make applications tiny against it. Entries stay in the order
// given, and the callers list the longest time first.
AppUsageTotals totals_of(const std::vector<std::pair<String, double>>& apps, double total) {
  AppUsageTotals t;
  t.total = total;
  for (const auto& [name, time] : apps) t.entries.push_back({name, time, name});
  return t;
}

std::vector<String> keys_of(const AppUsageRows& r) {
  std::vector<String> k;
  for (const AppUsageEntry& e : r.rows) k.push_back(e.key);
  return k;
}

TEST(AppFilterRows, ThresholdsEightRowsChosenOnesAndTheFallback) {
  // 4 % of ten minutes is under the 30 s threshold; of two hours the threshold is 60 s.
  AppUsageTotals ten = totals_of({{u"big", 576000}, {u"small", 24000}}, 600000);
  AppUsageRows r = app_usage_rows(ten, {}, false);
  EXPECT_EQ(keys_of(r), (std::vector<String>{u"big"}));
  EXPECT_EQ(r.others, 1);
  EXPECT_EQ(r.others_time, 24000);
  // A chosen application gets its row even below the threshold, so that it can be unticked again.
  EXPECT_EQ(keys_of(app_usage_rows(ten, {u"small"}, false)),
            (std::vector<String>{u"big", u"small"}));
  // The last argument set to true lifts the threshold for everything.
  EXPECT_EQ(keys_of(app_usage_rows(ten, {}, true)), (std::vector<String>{u"big", u"small"}));
  AppUsageTotals two = totals_of({{u"big", 7100000}, {u"minute", 100000}}, 7200000);
  // The second application has 100 s, which is over 60 s but would fall short of a plain 5 % of
  // two hours.
  EXPECT_EQ(app_usage_rows(two, {}, false).rows.size(), 2u) << "60 s, not 6 minutes";

  // Twelve eligible: the first eight, and a chosen eleventh as a ninth.
  std::vector<std::pair<String, double>> twelve;
  // Times fall from 100 s to 89 s in steps of one, so all twelve pass the 60 s threshold and their
  // order is fixed.
  for (int i = 0; i < 12; ++i) {
    std::string n = "app" + std::to_string(i);
    twelve.emplace_back(String(n.begin(), n.end()), 100000 - i * 1000);
  }
  AppUsageTotals t12 = totals_of(twelve, 1200000);
  AppUsageRows eleventh = app_usage_rows(t12, {u"app10"}, false);
  ASSERT_EQ(eleventh.rows.size(), 9u);
  EXPECT_EQ(eleventh.rows[8].key, u"app10");
  // Twelve less the nine shown.
  EXPECT_EQ(eleventh.others, 3);
  AppUsageRows third = app_usage_rows(t12, {u"app2"}, false);
  // app2 is already among the first eight, so choosing it adds no ninth row and app7 stays last.
  ASSERT_EQ(third.rows.size(), 8u);
  EXPECT_EQ(third.rows[7].key, u"app7");
  EXPECT_EQ(third.others, 4);

  // Only ignored applications: the first eight of them get rows all the same.
  std::vector<std::pair<String, double>> shells;
  const char16_t* names[] = {u"dock",      u"sihost",    u"lockapp",   u"taskmgr",    u"shellhost",
                             u"spotlight", u"searchapp", u"wallpaper", u"loginwindow"};
  for (const char16_t* n : names) shells.emplace_back(n, 60000);
  AppUsageRows ignored = app_usage_rows(totals_of(shells, 540000), {}, false);
  EXPECT_EQ(ignored.rows.size(), 8u);
  EXPECT_EQ(ignored.others, 1);
  // Nothing over the thresholds but one ordinary application among shells: only it.
  AppUsageRows fallback =
      app_usage_rows(totals_of({{u"dock", 1000}, {u"code", 500}}, 10000000), {}, false);
  // Both are far below the threshold, so no row qualifies by time. The fallback prefers code to
  // dock although dock has twice its time, and dock is counted among the others.
  EXPECT_EQ(keys_of(fallback), (std::vector<String>{u"code"}));
  EXPECT_EQ(fallback.others, 1);
  EXPECT_TRUE(app_usage_rows(totals_of({}, 5000), {}, false).rows.empty());
}

// Over the minute of two applications.
struct Filter : ::testing::Test {
  ManualClock clock;
  std::vector<double> seeks, scrubs;
  std::vector<bool> plays;

  void SetUp() override {
    // The manual clock goes in first, because the recording and the playhead anchors are set up
    // against it.
    clock.install();
    testing::start_a_minute_of_two_apps();
    zoom_span().set(20000);
    follow_live().set(true);
    clip_mode().set(false);
    app_filter_selection().set({});
    // These stand in for the player. Seeking and scrubbing are noted apart, since steps are
    // expected to scrub while playback and choices seek.
    PlayerHooks hooks;
    hooks.seek_to = [this](double t) {
      seeks.push_back(t);
      playhead_at(t);
    };
    hooks.scrub_to = [this](double t) {
      scrubs.push_back(t);
      playhead_at(t);
    };
    hooks.play_or_pause = [this](bool on) { plays.push_back(on); };
    set_player_hooks(hooks);
  }
  void TearDown() override {
    app_filter_selection().set({});
    // The hooks hold a pointer to this fixture, which is destroyed after the test, so they must
    // not stay installed.
    set_player_hooks({});
    set_app_filter_source({});
    playing().set(0);
    clip_mode().set(false);
    app_samples().clear();
    segment_list().clear();
    // The samples and segments were emptied directly; the new version tells whatever was worked
    // out from the buffer that it is out of date.
    bump_buffer_version();
    fold_gaps().set(true);
    clock.uninstall();
  }
  // Ties the position to the clock's present reading, so the playhead stands at t as long as the
  // manual clock is not moved.
  void playhead_at(double t) { play_anchor().set(PlayAnchor{t, clock.now, 1, 0}); }
};

TEST_F(Filter, IntervalsAndTotalsFollowTheChoiceAndTheBuffer) {
  // Without a choice the intervals are an empty list but the stretches are no value at all, which
  // tells the axis that there is no filter rather than one that matches nothing.
  EXPECT_TRUE(app_filter_intervals().empty());
  EXPECT_FALSE(app_filter_stretches().has_value()) << "no filter, no stretches for the axis";
  app_filter_selection().set({u"B"});
  EXPECT_EQ(app_filter_intervals(), kTwo);
  EXPECT_EQ(app_filter_stretches(), std::optional<TimeRuns>(kTwo));
  const AppUsageTotals& t = app_usage_totals();
  EXPECT_EQ(t.total, 60000);
  ASSERT_EQ(t.entries.size(), 2u);
  EXPECT_EQ(t.entries[0], (AppUsageEntry{u"A", 40000, u"A"}));
  EXPECT_EQ(t.entries[1], (AppUsageEntry{u"B", 20000, u"B"}));
  // The buffer grows: the last stretch of B with it.
  app_samples().push_back({1e12 + 60000, u"B"});
  // The new sample of B starts at 60 s and has none after it, so it lasts to the buffer's new end
  // at 70 s.
  set_buffer({{0, 70000}});
  EXPECT_EQ(app_filter_intervals(), (TimeRuns{{10000, 20000}, {40000, 50000}, {60000, 70000}}));
}

TEST_F(Filter, PlaybackJumpsOverOtherTimeAndStopsAtTheEndOfTheLastStretch) {
  app_filter_selection().set({u"B"});
  EXPECT_FALSE(app_filter_play_hook(15000)) << "inside: playback goes on";
  // True means that the hook has taken over. A stretch's end lies outside it, so 20000 already
  // jumps to the next one.
  EXPECT_TRUE(app_filter_play_hook(20000));
  EXPECT_EQ(seeks, (std::vector<double>{40001}));
  EXPECT_TRUE(app_filter_play_hook(50000));
  // No stretch follows 50000, so playback is paused and the playhead is not moved.
  EXPECT_EQ(plays, (std::vector<bool>{false}));
  EXPECT_EQ(seeks.size(), 1u);

  clip_mode().set(true);
  EXPECT_FALSE(app_filter_play_hook(20000)) << "the clip's own end rules in clip mode";
  clip_mode().set(false);
  app_filter_selection().set({});
  EXPECT_FALSE(app_filter_play_hook(20000)) << "no filter";
  EXPECT_EQ(seeks.size(), 1u);
}

TEST_F(Filter, FifteenSecondStepsLandInChosenTimeOnly) {
  app_filter_selection().set({u"B"});
  playhead_at(10000);
  app_filter_step(15000);  // aims at 25,000
  EXPECT_EQ(scrubs, (std::vector<double>{40001}));
  playhead_at(40000);
  app_filter_step(-15000);  // aims at 25,000
  // The same target of 25,000 gives the other side of the gap, because the step's direction picks
  // the stretch.
  EXPECT_EQ(scrubs.back(), 19000);
  playhead_at(45000);
  app_filter_step(15000);  // past the last stretch: nothing
  playhead_at(12000);
  app_filter_step(-15000);  // before the first: nothing
  EXPECT_EQ(scrubs.size(), 2u);
  app_filter_selection().set({});
  app_filter_step(15000);
  // The two steps without a target left the playhead at 12000, so the plain step gives 12000 +
  // 15000.
  EXPECT_EQ(scrubs.back(), 27000) << "without a filter a plain step";
}

TEST_F(Filter, ChoosingMovesIntoTheStretchAndCentresTheViewOnIt) {
  playhead_at(25000);
  app_filter_select(u"B");
  EXPECT_EQ(app_filter_selection().untracked(), (std::vector<String>{u"B"}));
  EXPECT_EQ(seeks, (std::vector<double>{40001})) << "forward into its next stretch";
  EXPECT_FALSE(follow_live().untracked());
  double span = view_span_ms();
  double centred = axis_time_to_pos(40001, span) - span / 2;
  // The view's left edge goes half a span before the playhead, held between 0 and the last offset
  // that still fills the view.
  EXPECT_DOUBLE_EQ(view_offset().untracked(), std::clamp(centred, 0.0, axis_length(span) - span));

  // Nothing after the playhead: one second before the end of its last stretch.
  playhead_at(55000);
  app_filter_only(u"B");
  // The playhead at 55000 is past both stretches of B, so the forward search finds nothing and the
  // backward one gives 50000 - 1000.
  EXPECT_EQ(seeks.back(), 49000);
  app_filter_select(u"A");
  EXPECT_EQ(app_filter_selection().untracked(), (std::vector<String>{u"B", u"A"}));
  // A and B together cover the whole minute, so 49000 needs no move.
  EXPECT_EQ(seeks.size(), 2u) << "already in chosen time";

  // Unticking B leaves A, whose next stretch follows; removing the last choice leaves the
  // playhead where it is and still stops following the live end.
  app_filter_select(u"B");
  // 49000 lay in B's stretch; A's next one starts at 50000, and the landing is 1 ms after it.
  EXPECT_EQ(seeks.back(), 50001);
  // Earlier choices switched following off, so it is turned on again to show that removing the
  // last one does so too.
  follow_live().set(true);
  app_filter_select(u"A");
  EXPECT_TRUE(app_filter_selection().untracked().empty());
  EXPECT_EQ(seeks.size(), 3u);
  EXPECT_FALSE(follow_live().untracked());
  // A key with no time left: the playhead stays.
  app_filter_only(u"gone");
  EXPECT_EQ(seeks.size(), 3u);
}

}  // namespace
}  // namespace rovel
