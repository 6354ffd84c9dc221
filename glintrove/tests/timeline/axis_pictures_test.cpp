// Pictures that follow the folded axis: a layout drawn piece by piece and shifted into place,
// the hairlines at the middle of folded gaps, and the mask over other applications' time.
#include <gtest/gtest.h>

#include "rovel/views/axis_pictures.h"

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

}  // namespace
}  // namespace rovel
