// Pictures that follow the folded axis: a layout drawn piece by piece and shifted into place,
// the hairlines at the middle of folded gaps, and the mask over other applications' time.
#include <gtest/gtest.h>

#include "rovel/views/axis_pictures.h"
#include "view/number_text.h"

namespace rovel {
namespace {

// Two pieces of 60 s an hour apart: units [0, 28]; at a span of 140,000 the gap is 2,800
// axis ms and the second piece starts at 62,800.
FoldAxis two_pieces() { return *build_fold_axis({{0, 60000}, {3660000, 3720000}}, true); }

// A layout that answers one shape whose path names the stretch it was asked for.
struct Asked {
  std::vector<std::array<double, 3>> calls;
  StripLayout layout() {
    return [this](double w, double start, double duration) -> std::optional<VectorPicture> {
      calls.push_back({w, start, duration});
      return VectorPicture{w, 32, {path_shape(u"M0 0", 0xffu, 0, 0)}};
    };
  }
};

TEST(AxisPictures, AFoldedStripIsLaidOutPieceByPieceAndShiftedToEachPiecesPlace) {
  FoldAxis axis = two_pieces();
  Asked asked;
  // The view shows [30,000, 170,000) of the axis on 1,400 px: 100 axis ms a pixel.
  std::optional<VectorPicture> p = fold_strip_layout(&axis, 1400, 30000, 140000, asked.layout());
  ASSERT_TRUE(p);
  ASSERT_EQ(asked.calls.size(), 2u);
  // The first piece from 30 s on, 300 px; the second whole, from its start.
  EXPECT_DOUBLE_EQ(asked.calls[0][0], 300);
  EXPECT_DOUBLE_EQ(asked.calls[0][1], 30000);
  EXPECT_DOUBLE_EQ(asked.calls[0][2], 30000);
  EXPECT_DOUBLE_EQ(asked.calls[1][1], 3660000);
  EXPECT_DOUBLE_EQ(asked.calls[1][2], 60000);
  ASSERT_EQ(p->shapes.size(), 2u);
  EXPECT_DOUBLE_EQ(p->shapes[0].offset_x, 0);
  EXPECT_DOUBLE_EQ(p->shapes[1].offset_x, (62800 - 30000) / 100.0);
  EXPECT_DOUBLE_EQ(p->width, 1400);
  EXPECT_DOUBLE_EQ(p->height, 32);

  // Without folding the layout draws the range itself; a piece under a quarter pixel is
  // never asked for, and nothing drawn gives none.
  asked.calls.clear();
  (void)fold_strip_layout(nullptr, 600, 5000, 60000, asked.layout());
  EXPECT_EQ(asked.calls, (std::vector<std::array<double, 3>>{{600, 5000, 60000}}));
  asked.calls.clear();
  (void)fold_strip_layout(&axis, 1400, 0, 61233, asked.layout());
  EXPECT_EQ(asked.calls.size(), 1u) << "8 ms of the second piece is 0.19 px";
  EXPECT_FALSE(fold_strip_layout(&axis, 1400, 0, 140000,
                                 [](double, double, double) { return std::nullopt; }));
  EXPECT_FALSE(fold_strip_layout(&axis, 0, 0, 140000, asked.layout()));
}

TEST(AxisPictures, GapMarksStandAtTheMiddleOfEachFoldedGapInView) {
  FoldAxis axis = two_pieces();
  // The gap's middle at span 140,000: 62,800 − 1,400 = 61,400, so x = 614 − 0.5 on 1,400 px.
  std::optional<VectorPicture> p = gap_marks_picture(&axis, 1400, 0, 140000, 32, 140000, 0x7u);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->shapes.size(), 1u);
  EXPECT_EQ(p->shapes[0].data, u"M613.5 9H614.5V23H613.5Z");
  EXPECT_EQ(p->shapes[0].fill, 0x7u);
  EXPECT_FALSE(gap_marks_picture(&axis, 1400, 70000, 140000, 32, 140000, 0x7u)) << "no gap in view";
  EXPECT_FALSE(gap_marks_picture(nullptr, 1400, 0, 140000, 32, 140000, 0x7u));
}

TEST(AxisPictures, TheFilterMaskShadesEveryRunButTheChosenApplications) {
  std::vector<AppRun> runs{{0, 10000, u""}, {10000, 20000, u"code.exe"}, {20000, 30000, u"mail"}};
  DisplayName label = [](const String& app) { return app == u"code.exe" ? u"Code" : app; };
  MaskColours colours{0x11u, 0x22u};
  // 30 s on 300 px: the unnamed and the other application's runs are shaded, by label.
  std::optional<VectorPicture> p =
      filter_mask_picture(300, 0, 30000, {u"Code"}, runs, label, true, colours);
  ASSERT_TRUE(p);
  ASSERT_EQ(p->shapes.size(), 2u);
  EXPECT_EQ(p->shapes[0].data, u"M0 0H100V32H0ZM200 0H300V32H200Z");
  EXPECT_EQ(p->shapes[0].fill, 0x11u);
  EXPECT_EQ(p->shapes[1].stroke, 0x22u);
  EXPECT_FALSE(p->shapes[1].data.empty());
  EXPECT_DOUBLE_EQ(p->height, 32);
  struct Case {
    std::vector<String> chosen;
    double width, duration;
    bool segments;
  } none[] = {{{}, 300, 30000, true},
              {{u"Code"}, 0, 30000, true},
              {{u"Code"}, 300, 0, true},
              {{u"Code"}, 300, 30000, false}};
  for (const Case& c : none)
    EXPECT_FALSE(
        filter_mask_picture(c.width, 0, c.duration, c.chosen, runs, label, c.segments, colours));
}

// A buffer that grows at its end makes only the piece at its end again; the pictures come out
// as a fresh build makes them, and a new width or salt makes every piece again.
TEST(AxisPictures, KeptPiecesMakeOnlyTheGrowingEndAgain) {
  std::vector<std::array<double, 3>> calls;
  KeptStripPieces::Layout layout = [&](double w, double start, double duration) {
    calls.push_back({w, start, duration});
    String named = u"M" + ulra::number_text(start) + u" " + ulra::number_text(duration);
    return std::vector<std::optional<VectorPicture>>{
        VectorPicture{w, 8, {path_shape(named, 0xffu, 0, 0)}},
        VectorPicture{w, 8, {path_shape(named, 0xff00u, 0, 0)}}};
  };
  auto fresh = [&](const FoldAxis& axis, std::size_t k) {
    return fold_strip_layout(&axis, 1400, 0, 420000,
                             [&](double w, double s, double d) { return layout(w, s, d)[k]; });
  };
  // Three pieces of a minute an hour apart, then the last grows by 2 s twice, then a new
  // piece starts after a gap.
  TimeRuns runs = {{0, 60000}, {3660000, 3720000}, {7320000, 7380000}};
  KeptStripPieces kept;
  struct Step {
    const char* what;
    double grow;
    bool new_piece;
    std::uint64_t salt;
    std::int32_t made;
  } steps[] = {{"first", 0, false, 1, 3},
               {"grown", 2000, false, 1, 1},
               {"grown", 2000, false, 1, 1},
               {"new piece", 0, true, 1, 2},
               {"new colour", 0, false, 2, 4}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    runs.back().second += step.grow;
    if (step.new_piece)
      runs.push_back({runs.back().second + 3600000, runs.back().second + 3602000});
    FoldAxis axis = *build_fold_axis(runs, true);
    std::vector<std::optional<VectorPicture>> both =
        kept.build(&axis, 1400, 0, 420000, step.salt, 2, layout);
    EXPECT_EQ(kept.made, step.made);
    calls.clear();
    ASSERT_EQ(both.size(), 2u);
    for (std::size_t k = 0; k < 2; ++k) {
      std::optional<VectorPicture> want = fresh(axis, k);
      ASSERT_EQ(both[k].has_value(), want.has_value());
      ASSERT_EQ(both[k]->shapes.size(), want->shapes.size());
      for (std::size_t i = 0; i < want->shapes.size(); ++i) {
        EXPECT_EQ(both[k]->shapes[i].data, want->shapes[i].data);
        EXPECT_EQ(both[k]->shapes[i].fill, want->shapes[i].fill);
        EXPECT_DOUBLE_EQ(both[k]->shapes[i].offset_x, want->shapes[i].offset_x);
      }
    }
  }
}

}  // namespace
}  // namespace rovel
