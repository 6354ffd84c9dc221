// The folded time axis: gap widths, closing short gaps, positions and their inverse.
#include <gtest/gtest.h>

#include <cmath>

#include "rovel/common/axis.h"

namespace rovel {
namespace {

TEST(FoldAxis, GapUnitsGrowByLogOfTheGapWithinTheirLimits) {
  struct Case {
    double gap_ms, units;
  } cases[] = {
      {300000, 8},     // five minutes
      {600000, 13.6},  // one doubling
      {60000, 5},      // clamped below
      {1, 5},          // clamped below
      {0, 5},          // no gap at all
      {36000000, 28},  // ten hours, clamped above
      {-5, 5},         // overlapping runs
      {NAN, 5},        // never a NaN width
  };
  for (const auto& c : cases) EXPECT_NEAR(gap_units(c.gap_ms), c.units, 1e-9) << c.gap_ms;
}

TEST(FoldAxis, GapsUnderThirtySecondsCloseAndThirtyStartANewPiece) {
  TimeRuns runs{{0, 1000}, {30999, 40000}, {35000, 39000}, {70000, 80000}};
  // 29,999 ms after 1000 closes; a run inside the last piece keeps its end; 30,000 splits.
  EXPECT_EQ(close_short_gaps(runs), (TimeRuns{{0, 40000}, {70000, 80000}}));
  EXPECT_TRUE(close_short_gaps({}).empty());
}

TEST(FoldAxis, OneHourGapBetweenTwoMinutes) {
  auto axis = build_fold_axis({{0, 60000}, {3660000, 3720000}}, true);
  ASSERT_TRUE(axis);
  EXPECT_EQ(axis->units, (std::vector<double>{0, 28}));
  const double s = 1400000;
  EXPECT_DOUBLE_EQ(piece_position(*axis, 1, s), 88000);
  EXPECT_DOUBLE_EQ(axis_length(&*axis, s, 3720000), 148000);
  EXPECT_NEAR(axis_fit_span(&*axis, 3720000), 120000 / (1 - 28.0 / 1400), 1e-6);
  EXPECT_NEAR(axis_fit_span(&*axis, 3720000), 122449, 1);
  // At the fit span the whole axis is exactly one view.
  double fit = axis_fit_span(&*axis, 0);
  EXPECT_NEAR(axis_length(&*axis, fit, 0), fit, 1e-6);
}

TEST(FoldAxis, UnitsOverSevenHundredAreScaledDown) {
  TimeRuns pieces;
  for (int i = 0; i < 41; ++i) pieces.emplace_back(i * 100000000.0, i * 100000000.0 + 1000);
  auto axis = build_fold_axis(pieces, true);
  ASSERT_TRUE(axis);
  EXPECT_DOUBLE_EQ(axis->units_total, 700);
  for (std::size_t i = 1; i < axis->units.size(); ++i) EXPECT_DOUBLE_EQ(axis->units[i], 17.5);
  EXPECT_DOUBLE_EQ(axis->units_through.back(), 700);
  EXPECT_DOUBLE_EQ(axis->recorded_before.back(), 40000);
}

TEST(FoldAxis, NoFoldingWithoutTwoPiecesOrWithFoldingOffButTheFilterFoldsOne) {
  EXPECT_FALSE(build_fold_axis({{0, 1000}}, true));
  EXPECT_FALSE(build_fold_axis({{0, 1000}, {100000, 200000}}, false));
  EXPECT_FALSE(build_filter_axis({}));
  auto only = build_filter_axis({{50000, 80000}});
  ASSERT_TRUE(only);
  // The chosen stretch alone is the axis.
  EXPECT_DOUBLE_EQ(axis_length(&*only, 1e6, 0), 30000);
  EXPECT_DOUBLE_EQ(axis_time_to_pos(&*only, 50000, 1e6), 0);
  EXPECT_DOUBLE_EQ(axis_pos_to_time(&*only, 30000, 1e6), 80000);
  // Without a record: the identity, and the recorded span at every span.
  for (double s : {1.0, 1e5, 1e9}) {
    EXPECT_EQ(axis_time_to_pos(nullptr, 1234, s), 1234);
    EXPECT_EQ(axis_pos_to_time(nullptr, 1234, s), 1234);
    EXPECT_EQ(axis_length(nullptr, s, 5000), 5000);
    EXPECT_EQ(axis_fit_span(nullptr, 5000), 5000);
  }
}

TEST(FoldAxis, TimesInAGapMapToItsMiddleAndPositionsSnapToTheNearerSide) {
  auto axis = build_fold_axis({{1000, 61000}, {3661000, 3721000}, {7321000, 7381000}}, true);
  ASSERT_TRUE(axis);
  const double s = 1400000;  // one unit is 1,000 ms of axis
  const double middle = 60000 + 14000;
  for (double t : {61001.0, 1000000.0, 3660999.0})
    EXPECT_DOUBLE_EQ(axis_time_to_pos(&*axis, t, s), middle);
  EXPECT_DOUBLE_EQ(axis_time_to_pos(&*axis, 0, s), 0);  // before the first piece
  EXPECT_DOUBLE_EQ(axis_time_to_pos(&*axis, 9e9, s), axis_length(&*axis, s, 0));  // after the last
  EXPECT_DOUBLE_EQ(axis_pos_to_time(&*axis, middle - 0.5, s), 61000);
  EXPECT_DOUBLE_EQ(axis_pos_to_time(&*axis, middle + 0.5, s), 3661000);
  EXPECT_DOUBLE_EQ(axis_pos_to_time(&*axis, -10, s), 1000);
  EXPECT_DOUBLE_EQ(axis_pos_to_time(&*axis, 1e12, s), 7381000);
  // Recorded time keeps its scale and round-trips at any span.
  for (double span : {1e4, 1.4e6, 5e7}) {
    for (double t : {1000.0, 30000.0, 61000.0, 3661000.0, 3700000.0, 7381000.0}) {
      EXPECT_NEAR(axis_pos_to_time(&*axis, axis_time_to_pos(&*axis, t, span), span), t, 1e-6);
    }
  }
  EXPECT_EQ(piece_index_at(*axis, 999), -1);
  EXPECT_EQ(piece_index_at(*axis, 3661000), 1);
  EXPECT_TRUE(is_recorded_time(&*axis, 61000));
  EXPECT_FALSE(is_recorded_time(&*axis, 61001));
  EXPECT_FALSE(is_recorded_time(&*axis, 0));
  EXPECT_TRUE(is_recorded_time(nullptr, -1));
}

TEST(FoldAxis, RunSpansJoinNarrowNeighboursOnly) {
  // 1000 px over 10 s: 0.1 px per ms.
  TimeRuns runs{{-500, 20},       // starts before the stretch: clamped to 0, 2 px wide
                {21, 5000},       // follows within 1 ms, the previous is narrow: joins
                {5000, 9000},     // follows, both wide: a new span
                {9500, 9510},     // a gap of 500 ms: new even though narrow
                {10000, 12000}};  // starts at the end: outside
  auto spans = run_pixel_spans(runs, 1000, 0, 10000);
  ASSERT_EQ(spans.size(), 3u);
  EXPECT_DOUBLE_EQ(spans[0].first, 0);
  EXPECT_DOUBLE_EQ(spans[0].second, 500);
  EXPECT_DOUBLE_EQ(spans[1].first, 500);
  EXPECT_DOUBLE_EQ(spans[1].second, 900);
  EXPECT_NEAR(spans[2].second - spans[2].first, 1, 1e-9);
  EXPECT_TRUE(run_pixel_spans(runs, 1000, 0, 0).empty());
}

}  // namespace
}  // namespace rovel
