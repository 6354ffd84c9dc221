// The timeline model: zoom and scroll rules with following the live end, the clip selection's
// ranges, scrubbing's quick and full seeks, playing the selection and the view glide.
#include <gtest/gtest.h>

#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/player_state.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"
#include "timeline/manual_clock.h"

#include <cmath>
#include <cstdlib>

namespace rovel {
namespace {

using testing::ManualClock;
using testing::set_buffer;

// Fixture for every case below. The model's state is global, so SetUp puts each value back to a
// known start: a one-hour buffer, a ten-minute span, following on and folding off. The hooks stand
// in for a player and log each seek, while time moves only when a case moves the manual clock.
struct Model : ::testing::Test {
  ManualClock clock;
  std::vector<double> full_seeks, quick_seeks;
  int plays = 0;

  void SetUp() override {
    clock.install();
    fold_gaps().set(false);
    app_reduced_motion().set(false);
    set_buffer({{0, 3600000}});
    zoom_span().set(600000);
    follow_live().set(true);
    view_offset().set(0);
    clip_mode().set(false);
    clip_in().set(0);
    clip_out().set(0);
    // Puts the last scrub well in the past, so a case's first scrub_to starts a new drag instead
    // of continuing one from an earlier case.
    last_scrub_at() = -1000;
    scrubbing() = 0;
    view_transition().set(ViewTransition{});
    play_anchor().set(PlayAnchor{});
    PlayerHooks hooks;
    // Besides logging the seek, this moves the playhead there, so model code that reads the
    // playhead afterwards sees the new time.
    hooks.seek_to = [this](double t) {
      full_seeks.push_back(t);
      play_anchor().set(PlayAnchor{t, clock.now, 1, 0});
    };
    hooks.play_or_pause = [this](bool on) { plays += on ? 1 : 0; };
    set_player_hooks(hooks);
    set_scrub_player([this](double t) {
      quick_seeks.push_back(t);
      play_anchor().set(PlayAnchor{t, clock.now, 1, 0});
    });
  }
  // The hooks capture this, so they have to be dropped before the fixture object goes away. The
  // rest is global state that would otherwise leak into the next case.
  void TearDown() override {
    set_player_hooks({});
    set_scrub_player({});
    playing().set(0);
    clear_clip_history();
    clip_mode().set(false);
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
    clock.uninstall();
  }
  // Sets the anchor directly rather than seeking, so placing the playhead adds nothing to
  // full_seeks.
  void playhead_at(double t) { play_anchor().set(PlayAnchor{t, clock.now, 1, 0}); }
  // The offset at which the view's right edge meets the end of the axis: 3,000,000 for the
  // starting hour and ten-minute span.
  double end_offset() { return axis_length(view_span_ms()) - view_span_ms(); }
};

TEST_F(Model, SetViewRangeKeepsTheSmallestSpanAndShowsEverythingPastTheFitSpan) {
  follow_live().set(false);
  set_view_range(0, 5000);
  EXPECT_EQ(zoom_span().untracked(), 20000);
  EXPECT_FALSE(follow_live().untracked());
  set_view_range(0, axis_fit_span());
  // The stored span becomes a whole day to mean "everything", while view_span_ms still reports
  // what is really shown, the 3,600,000 ms of the axis.
  EXPECT_EQ(zoom_span().untracked(), 86400000);
  EXPECT_EQ(view_span_ms(), 3600000);
  EXPECT_EQ(view_offset().untracked(), 0);
  EXPECT_TRUE(follow_live().untracked());  // the whole axis reaches the end
}

TEST_F(Model, FollowingPinsEveryClampToTheEndOrToZeroOnAShortAxis) {
  view_offset().set(5);
  clamp_view_offset();
  EXPECT_EQ(view_offset().untracked(), 3600000 - 600000);
  // Five minutes of axis under a ten-minute span would put the end at -300,000, so the offset
  // stops at 0.
  set_buffer({{0, 300000}});
  clamp_view_offset();
  EXPECT_EQ(view_offset().untracked(), 0);
}

TEST_F(Model, ScrollingBackEndsFollowingAndForwardToTheEndStartsIt) {
  // SetUp leaves following on but the offset at 0; the clamp brings the view to the end, so that a
  // single millisecond back is enough to leave it.
  clamp_view_offset();
  scroll_view_by(-1);
  EXPECT_FALSE(follow_live().untracked());
  EXPECT_EQ(view_touched_at(), clock.now);
  scroll_view_by(1);
  EXPECT_TRUE(follow_live().untracked());
  view_offset().set(0);
  follow_live().set(false);
  scroll_view_by(1000);  // forward but short of the end
  EXPECT_FALSE(follow_live().untracked());
}

TEST_F(Model, WheelZoomAtTheEndStaysFollowingButNotAfterScrollingBack) {
  clamp_view_offset();
  zoom_at(2, view_offset().untracked() + 300000);
  EXPECT_TRUE(follow_live().untracked());
  EXPECT_EQ(zoom_span().untracked(), 300000);
  // Keeping the anchor's place would give 3,300,000 - 150,000 = 3,150,000. Following wins and pins
  // the view to 3,600,000 - 300,000 = 3,300,000.
  EXPECT_EQ(view_offset().untracked(), end_offset());
  scroll_view_by(-60000);
  zoom_at(2, view_offset().untracked());
  EXPECT_FALSE(follow_live().untracked());
}

TEST_F(Model, WheelZoomKeepsTheAnchorsTimeUnderTheSameX) {
  follow_live().set(false);
  view_offset().set(1000000);
  zoom_at(2, 1150000);  // a quarter into the view
  EXPECT_EQ(zoom_span().untracked(), 300000);
  // The anchor stood 150,000 into a 600,000 view, a quarter. After halving, a quarter is 75,000,
  // so the offset becomes 1,075,000.
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 1150000 - 300000 * 0.25);
}

TEST_F(Model, ZoomOutAboutThePlayheadAsksTwiceTheSpanOrEverything) {
  playhead_at(3300000);
  clamp_view_offset();
  zoom_about_playhead(0.5);
  EXPECT_EQ(zoom_span().untracked(), 1200000);
  set_buffer({{0, 1000000}});
  zoom_span().set(600000);
  zoom_about_playhead(0.5);
  // Twice 600,000 is more than the 1,000,000 ms axis, so the span turns into the day-long value
  // that shows everything.
  EXPECT_EQ(zoom_span().untracked(), 86400000);
}

// Zooming in, by the wheel or by the keys about the playhead, halves the span down to the
// smallest one and stays there however often it is asked again.
TEST_F(Model, ZoomingInStopsAtTheSmallestSpan) {
  for (bool wheel : {true, false}) {
    zoom_span().set(600000);
    follow_live().set(false);
    view_offset().set(1000000);
    playhead_at(1200000);
    std::vector<double> spans;
    for (int i = 0; i < 8; ++i) {
      if (wheel) {
        zoom_at(2, view_offset().untracked() + view_span_ms() / 2);
      } else {
        zoom_about_playhead(2);
      }
      spans.push_back(zoom_span().untracked());
    }
    // The fifth halving would give 18,750, which is raised to 20,000; later steps leave it there.
    EXPECT_EQ(spans,
              (std::vector<double>{300000, 150000, 75000, 37500, 20000, 20000, 20000, 20000}))
        << (wheel ? "wheel" : "keys");
    EXPECT_EQ(view_span_ms(), kMinZoomSpan);
  }
}

TEST_F(Model, SetZoomSpanCentresThePlayheadAndPastTheFitShowsAll) {
  follow_live().set(false);
  view_offset().set(1000000);
  playhead_at(1200000);
  set_zoom_span(60000);
  EXPECT_EQ(zoom_span().untracked(), 60000);
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 1200000 - 30000);
  EXPECT_FALSE(follow_live().untracked());
  // Longer than the one-hour buffer, so the whole axis is shown. That view includes the end, which
  // is why following comes back on.
  set_zoom_span(5000000);
  EXPECT_EQ(zoom_span().untracked(), 86400000);
  EXPECT_EQ(view_offset().untracked(), 0);
  EXPECT_TRUE(follow_live().untracked());
}

TEST_F(Model, EnteringClipModeSelectsThirtySecondsFromThePlayheadOrTheLastThirty) {
  // The selection starts at the playhead and is cut at the buffer's end, as in 2,000 to 10,000.
  // With only 500 or 400 ms left after the playhead, it is the last thirty seconds instead, or the
  // whole buffer when that is shorter.
  struct Case {
    double span, playhead, in, out;
  } cases[] = {
      {10000, 2000, 2000, 10000},
      {10000, 9500, 0, 10000},
      {100000, 99600, 70000, 100000},
      {100000, 20000, 20000, 50000},
  };
  for (const auto& c : cases) {
    // Entering does nothing while the mode is on, so it has to be switched off before each case.
    clip_mode().set(false);
    set_buffer({{0, c.span}});
    playhead_at(c.playhead);
    enter_clip_mode();
    EXPECT_TRUE(clip_mode().untracked());
    EXPECT_EQ(clip_in().untracked(), c.in) << c.span << " " << c.playhead;
    EXPECT_EQ(clip_out().untracked(), c.out) << c.span << " " << c.playhead;
    EXPECT_FALSE(can_undo_clip());
  }
  playhead_at(0);
  enter_clip_mode();  // already on: nothing changes
  EXPECT_EQ(clip_in().untracked(), 20000);
}

TEST_F(Model, EnteringClipModeZoomsInOnASmallSelection) {
  zoom_span().set(3600000);
  playhead_at(1000000);
  enter_clip_mode();
  // The selection is 1,000,000 to 1,030,000; the view becomes three times its length, centred on
  // 1,015,000.
  EXPECT_EQ(zoom_span().untracked(), 90000);
  EXPECT_FALSE(follow_live().untracked());
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 1015000 - 45000);
}

TEST_F(Model, ClipPointsStayInsideTheBufferAndASecondApart) {
  set_buffer({{0, 70000}});
  playhead_at(0);
  // The mode has to be on already: outside it, the setters enter clip mode first, which would
  // replace the in and out each case sets.
  enter_clip_mode();
  struct Case {
    bool in_point;
    double in, out, t, want_in, want_out;
  } cases[] = {
      {true, 0, 60000, 59500, 59500, 70000},  // out moves to the end
      {false, 400, 30000, 500, 0, 1000},      // in moves to 0, out keeps a second
      {true, 1000, 30000, -5, 0, 30000},     {false, 0, 30000, 90000, 0, 70000},
      {true, 0, 30000, 80000, 69000, 70000},  // in past the end still leaves a second
      {false, 10000, 30000, -500, 0, 1000},
  };
  for (const auto& c : cases) {
    clip_in().set(c.in);
    clip_out().set(c.out);
    if (c.in_point) {
      set_clip_in(c.t);
    } else {
      set_clip_out(c.t);
    }
    EXPECT_EQ(clip_in().untracked(), c.want_in) << c.t;
    EXPECT_EQ(clip_out().untracked(), c.want_out) << c.t;
    EXPECT_GE(clip_out().untracked() - clip_in().untracked(), 1000) << c.t;
  }
}

TEST_F(Model, SettingAPointOutsideClipModeEntersItFirst) {
  set_buffer({{0, 70000}});
  playhead_at(10000);
  // Entering first selects 10,000 to 40,000 from the playhead; only then does the out point move
  // to 20,000.
  set_clip_out(20000);
  EXPECT_TRUE(clip_mode().untracked());
  EXPECT_EQ(clip_in().untracked(), 10000);
  EXPECT_EQ(clip_out().untracked(), 20000);
}

TEST_F(Model, ZoomToSelectionGivesAQuarterMoreThanANearlyFullSelection) {
  follow_live().set(false);
  zoom_span().set(20000);
  view_offset().set(100000);
  clip_in().set(100500);
  clip_out().set(119500);
  // The 19,000 ms selection fills 95% of the 20,000 ms view, so this zooms out, to 23,750.
  zoom_to_selection();
  EXPECT_EQ(zoom_span().untracked(), 19000 * 1.25);
}

TEST_F(Model, ScrubbingGivesQuickSeeksThenOneFullSeekAfterTheLastCall) {
  scrub_to(1000);  // the first call of a drag is a full seek
  ASSERT_EQ(full_seeks.size(), 1u);
  for (int i = 1; i <= 10; ++i) {
    clock.advance(100);
    scrub_to(1000 + i * 500);
    EXPECT_EQ(scrubbing(), 1);
  }
  EXPECT_EQ(quick_seeks.size(), 10u);
  EXPECT_EQ(full_seeks.size(), 1u);
  // The calls came 100 ms apart, each putting off the closing full seek, which is due 150 ms after
  // the last one. It goes to that call's time, 1,000 + 10 × 500 = 6,000.
  clock.advance(149);
  EXPECT_EQ(full_seeks.size(), 1u);
  clock.advance(1);
  ASSERT_EQ(full_seeks.size(), 2u);
  EXPECT_EQ(full_seeks.back(), 6000);
  EXPECT_EQ(scrubbing(), 0);
  clock.advance(1000);
  EXPECT_EQ(full_seeks.size(), 2u);

  full_seeks.clear();
  quick_seeks.clear();
  scrub_to(2000);
  // A pause this long ends the drag, so the next call is a full seek again and not a quick one.
  clock.advance(300);
  scrub_to(3000);
  EXPECT_EQ(full_seeks, (std::vector<double>{2000, 3000}));
  EXPECT_TRUE(quick_seeks.empty());
}

TEST_F(Model, ScrubbingWithoutAMainViewSeeksInFullAtOnce) {
  // With no scheduler the closing seek can't be put off, so the second scrub makes its quick seek
  // and its full seek within the same call.
  set_main_scheduler({});
  scrub_to(1000);
  clock.now += 100;
  scrub_to(2000);
  EXPECT_EQ(quick_seeks.size(), 1u);
  EXPECT_EQ(full_seeks, (std::vector<double>{1000, 2000}));
  EXPECT_EQ(scrubbing(), 0);
}

TEST_F(Model, PlayingTheSelectionRestartsUnlessHalfASecondIsLeft) {
  clip_mode().set(true);
  clip_in().set(10000);
  clip_out().set(40000);
  // 400 ms remain before the out point, so playing goes back to the in point. At 39,400 there are
  // 600 ms left and it carries on without a seek.
  playhead_at(39600);
  play_selection();
  EXPECT_EQ(full_seeks, (std::vector<double>{10000}));
  full_seeks.clear();
  playhead_at(39400);
  play_selection();
  EXPECT_TRUE(full_seeks.empty());
  EXPECT_EQ(plays, 2);
}

TEST_F(Model, JumpToLatestFollowsAndSeeksASecondBeforeTheEnd) {
  follow_live().set(false);
  view_offset().set(0);
  jump_to_latest();
  EXPECT_TRUE(follow_live().untracked());
  EXPECT_EQ(view_offset().untracked(), 3000000);
  EXPECT_EQ(full_seeks, (std::vector<double>{3599000}));
}

TEST_F(Model, TheTestSpeedIsOneUnlessTheTextIsInTheList) {
  struct Case {
    const char* text;
    double speed;
  } cases[] = {{"5", 1}, {"10", 10}, {"0.5", 0.5}, {"2", 2}, {"20", 20}, {"2.0", 1}, {nullptr, 1}};
  // The match is on the text, not the number: "2" is accepted but "2.0" falls back to 1, as do an
  // unlisted "5" and an unset variable.
  for (const auto& c : cases) {
    if (c.text) {
      ::setenv("ROVEL_TEST_SPEED", c.text, 1);
    } else {
      ::unsetenv("ROVEL_TEST_SPEED");
    }
    EXPECT_EQ(test_speed(), c.speed) << (c.text ? c.text : "unset");
  }
  ::unsetenv("ROVEL_TEST_SPEED");
}

TEST_F(Model, AnAnimatedChangeGlidesOutCubicUnlessMotionIsReduced) {
  follow_live().set(false);
  view_offset().set(0);
  // Has to come before the offset changes, since it records the range the glide starts from.
  mark_view_change();
  view_offset().set(100000);
  ViewTransition t = view_transition().untracked();
  // Halfway through the 200 ms glide, ease-out cubic gives 1 - 0.5³ = 0.875 of the way.
  EXPECT_DOUBLE_EQ(view_range_at(t, t.at + 100).offset_ms, 87500);
  EXPECT_DOUBLE_EQ(view_range_at(t, t.at + 200).offset_ms, 100000);
  EXPECT_DOUBLE_EQ(view_range_at(t, t.at - 1).offset_ms, 100000);
  // A change during the glide starts from where the eye is.
  clock.advance(100);
  mark_view_change();
  EXPECT_DOUBLE_EQ(view_transition().untracked().offset_ms, 87500);
  app_reduced_motion().set(true);
  // The second glide has only just begun at 87,500, yet reduced motion gives the final offset at
  // once.
  EXPECT_DOUBLE_EQ(view_range_now().offset_ms, 100000);
  app_reduced_motion().set(false);
}

TEST_F(Model, FoldingSwitchKeepsThePlayheadWhereItStandsInTheView) {
  set_buffer({{0, 600000}, {4200000, 4800000}});  // an hour's gap
  fold_gaps().set(true);
  ASSERT_TRUE(folding_active());
  follow_live().set(false);
  zoom_span().set(300000);
  playhead_at(4300000);
  double s = view_span_ms(), p = axis_time_to_pos(4300000, s);
  // Places the playhead a quarter into the view, measured on the folded axis, where the hour's gap
  // takes up little room.
  view_offset().set(p - 0.25 * s);
  set_fold_gaps(false);
  EXPECT_FALSE(folding_active());
  // Unfolded, positions equal times, so the same quarter gives 4,300,000 - 75,000 = 4,225,000.
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 4300000 - 0.25 * 300000);
  EXPECT_EQ(pieces_summary(), u"");
  set_fold_gaps(true);
  EXPECT_NEAR(view_offset().untracked(), p - 0.25 * s, 1e-6);
}

TEST_F(Model, TheGapUnderThePointerAndItsLabelStandAtTheGapsMiddle) {
  set_buffer({{0, 600000}, {4200000, 4800000}});  // an hour's gap: 28 units
  fold_gaps().set(true);
  zoom_span().set(86400000);
  ViewRange drawn{0, view_span_ms()};
  // On a strip 1,400 px wide the gap is 28 px wide, from 686 to 714.
  struct Case {
    double x;
    bool hit;
  } cases[] = {{500, false}, {683.9, false}, {684.1, true},
               {700, true},  {715.9, true},  {716.1, false}};
  // The hit area reaches 2 px past the gap on either side, from 684 to 716.
  for (const auto& c : cases) {
    auto g = gap_at_pointer(drawn, c.x, 1400);
    EXPECT_EQ(g.has_value(), c.hit) << c.x;
    if (g) {
      EXPECT_EQ(*g, 1u);
    }
  }
  auto label = gap_label_of(drawn, 1, 1400);
  ASSERT_TRUE(label);
  EXPECT_NEAR(label->x, 700, 1e-9);
  // A starts-with check; the rest of the label is not compared.
  EXPECT_EQ(label->text.rfind(u"未录制 ", 0), 0u);
  EXPECT_FALSE(gap_label_of(drawn, 0, 1400));
  fold_gaps().set(false);
  EXPECT_FALSE(gap_at_pointer(drawn, 700, 1400));
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

// The markers kept one to a cell of the axis are those a walk over the whole list keeps: the
// first of each cell in order, none before the buffer or outside the stretch, folded or not.
TEST_F(Model, MarkersOnTheAxisAreThoseAWalkKeeps) {
  // The plain walk that markers_on_axis has to agree with. It relies on the markers being in
  // ascending order, because next only moves forward.
  auto walked = [](double lo, double hi, double gap, double span) {
    std::vector<double> out;
    if (!(gap > 0) || !(hi >= lo)) return out;
    // The gap is rounded up to a power of two, so 700 gives cells of 1,024.
    double cell = std::exp2(std::ceil(std::log2(gap))), bs = buffer_start(), next = -INFINITY;
    for (double m : marker_list()) {
      if (m < bs) continue;
      double p = axis_time_to_pos(m - bs, span);
      if (p < lo || p > hi || p < next) continue;
      out.push_back(m);
      // Cells count from position 0, not from lo: with cells of 1,024, a marker at 3,500 lies in
      // cell 3 and blocks others until 4,096.
      next = (std::floor(p / cell) + 1) * cell;
    }
    return out;
  };
  const double bs = 1e12;
  std::vector<double> dense, clustered;
  // Fifty markers fall before bs; the rest are 720 ms apart over two hours.
  for (int i = -50; i < 10000; ++i) dense.push_back(bs + i * 7200000.0 / 10000);
  // Thirty bursts four minutes apart, each of 100 markers 13 ms apart, so many share a cell.
  for (int i = 0; i < 3000; ++i) clustered.push_back(bs + (i / 100) * 240000.0 + (i % 100) * 13.0);
  clustered.push_back(clustered.back());  // a repeated time
  for (bool folded : {false, true}) {
    fold_gaps().set(folded);
    set_buffer({{0, 3600000}, {3700000, 3760000}, {9000000, 12000000}});
    for (const auto* list : {&dense, &clustered}) {
      marker_list() = *list;
      // Read after folding and the buffer are set, as both change the axis length.
      double span = view_span_ms(), length = axis_length(span);
      // Besides ordinary stretches, these cover a cell wider than the whole axis, a stretch of a
      // single point, one starting below 0, and a zero gap and a reversed stretch, which both give
      // nothing.
      struct Case {
        double lo, hi, gap;
      } cases[] = {{0, length, 4 * length / 1440},
                   {0, length, 1},
                   {1000000, 1600000, 5000},
                   {3500000, 4000000, 700},
                   {0, length, 1e9},
                   {length, length, 10},
                   {-100, 50, 3},
                   {0, length, 0},
                   {5, 4, 10}};
      for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << folded << " " << c.lo << " " << c.gap);
        EXPECT_EQ(markers_on_axis(c.lo, c.hi, c.gap, span), walked(c.lo, c.hi, c.gap, span));
      }
    }
  }
  // Neither SetUp nor TearDown empties the marker list, so this case does it itself.
  marker_list().clear();
}

}  // namespace
}  // namespace rovel
