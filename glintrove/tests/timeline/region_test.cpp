// The custom region's geometry and rules: drawing with the minimum size, nudges and resizes
// that stay inside the picture, the aspect lock, the hit test of its edges, the scope choice
// and its texts.
#include <gtest/gtest.h>

#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/region.h"
#include "rovel/model/windows_data.h"

namespace rovel {
namespace {

constexpr double kW = 1920, kH = 1080;

struct Region : ::testing::Test {
  void SetUp() override {
    clip_mode().set(true);
    clear_region();
    export_scope().set(0);
    export_window_id().set(0);
    reset_clip_history();
  }
  void TearDown() override {
    clear_clip_history();
    clear_region();
    clip_mode().set(false);
  }
  void editing(Rect r) {
    custom_region().set(r);
    region_mode().set(true);
  }
};

TEST(RegionGeometry, DrawingKeepsTheMinimumAndGrowsTowardThePointer) {
  struct Case {
    Corners from;
    int hx, hy;
    double px, py, ratio;
    Rect want;
  } cases[] = {
      {{100, 100, 100, 100}, 1, 1, 110, 300, 0, {100, 100, 32, 200}},
      {{500, 500, 500, 500}, -1, -1, 300, 400, 0, {300, 400, 200, 100}},
      {{1900, 10, 1900, 10}, 1, 1, 2500, 50, 0, {1888, 10, 32, 40}},
      // 16:9 locked, the bottom edge pulled 90 px down: 160 px wider about the same centre.
      {{560, 315, 1360, 765}, 0, 1, 0, 855, 16.0 / 9, {480, 315, 960, 540}},
      // A corner asks for the larger of its two pulls.
      {{0, 0, 320, 180}, 1, 1, 330, 400, 16.0 / 9, {0, 0, 711, 400}},
  };
  for (const auto& c : cases) {
    Rect r = drag_region_corners(c.from, c.hx, c.hy, c.px, c.py, c.ratio, kW, kH);
    EXPECT_EQ(r, c.want) << c.px << "," << c.py;
  }
  EXPECT_EQ(rect_from_corners(0, 0, 330, 185.625, kW, kH), (Rect{0, 0, 330, 186}));
  EXPECT_EQ(rect_from_corners(0, 0, 20, 20, 16, 16), (Rect{0, 0, 16, 16}));
}

TEST(RegionGeometry, EdgesAreCaughtWithinSixPixels) {
  Rect r{100, 100, 200, 100};  // at k = 0.5: 50..150 by 50..100
  struct Case {
    double x, y;
    std::optional<RegionHandle> want;
  } cases[] = {
      {44, 75, RegionHandle{-1, 0}},  {43, 75, std::nullopt},         {156, 75, RegionHandle{1, 0}},
      {100, 44, RegionHandle{0, -1}}, {100, 106, RegionHandle{0, 1}}, {52, 98, RegionHandle{-1, 1}},
      {100, 75, RegionHandle{0, 0}},  {100, 107, std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(region_handle_at(r, 0.5, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(Region, NudgesStopAtThePictureEdgeAndStillAnswerTrue) {
  EXPECT_FALSE(nudge_region(1, 0));  // no region
  editing(Rect{kW - 200, 10, 200, 100});
  EXPECT_TRUE(nudge_region(1, 0));
  EXPECT_EQ(custom_region().untracked()->x, kW - 200);
  EXPECT_TRUE(nudge_region(0, -50));
  EXPECT_EQ(custom_region().untracked()->y, 0);
  region_mode().set(false);
  EXPECT_FALSE(nudge_region(-1, 0));
}

TEST_F(Region, ResizingWithALockedRatioKeepsItAndTheTopLeftCorner) {
  region_aspect_index().set(1);  // 16:9
  editing(Rect{0, 0, 320, 180});
  EXPECT_TRUE(resize_region(10, 0));
  EXPECT_EQ(*custom_region().untracked(), (Rect{0, 0, 330, 186}));
  region_aspect_index().set(0);
  editing(Rect{100, 100, 40, 40});
  EXPECT_TRUE(resize_region(-20, 0));
  EXPECT_EQ(custom_region().untracked()->w, 32);  // never below the minimum
}

TEST_F(Region, ChoosingARatioKeepsTheAreaAndTheCentreInsideThePicture) {
  custom_region().set(Rect{100, 600, 1600, 400});
  set_region_aspect(3);  // 1:1
  EXPECT_EQ(*custom_region().untracked(), (Rect{500, 280, 800, 800}));
  EXPECT_EQ(region_size_label(), u"800 × 800 · 1:1");
  custom_region().set(Rect{0, 0, 1281, 721});
  region_aspect_index().set(1);
  EXPECT_EQ(region_size_label(), u"1280 × 720 · 16:9");
  clip_mode().set(false);
  EXPECT_EQ(region_size_label(), u"");
}

TEST_F(Region, TheScopeChoiceClearsWhatItDoesNotCover) {
  struct Case {
    std::int32_t scope;
    bool window_kept, region_kept;
  } cases[] = {{0, false, false}, {1, true, false}, {2, false, true}};
  for (const auto& c : cases) {
    custom_region().set(Rect{0, 0, 100, 100});
    export_window_id().set(7);
    set_export_scope(c.scope);
    EXPECT_EQ(export_scope().untracked(), c.scope);
    EXPECT_EQ(export_window_id().untracked() != 0, c.window_kept) << c.scope;
    EXPECT_EQ(custom_region().untracked().has_value(), c.region_kept) << c.scope;
  }
}

TEST_F(Region, UndoAfterLeavingTheRegionScopeRestoresItInOneStep) {
  region_aspect_index().set(1);
  custom_region().set(Rect{10, 20, 320, 180});
  set_export_scope(2);
  region_mode().set(true);
  set_export_scope(0);
  EXPECT_FALSE(custom_region().untracked());
  EXPECT_TRUE(clip_undo());
  EXPECT_EQ(export_scope().untracked(), 2);
  EXPECT_EQ(*custom_region().untracked(), (Rect{10, 20, 320, 180}));
  EXPECT_EQ(region_aspect_index().untracked(), 1);
  EXPECT_FALSE(region_mode().untracked());
}

TEST(RegionTexts, TheCropRowDropsFractionsAndEvensTheSize) {
  CropRow row = region_crop_row(Rect{10.7, 20.2, 301, 199});
  EXPECT_EQ(row.text, u"0\t10\t20\t300\t198");
  EXPECT_EQ(row.w, 300);
  EXPECT_EQ(row.h, 198);
}

}  // namespace
}  // namespace rovel
