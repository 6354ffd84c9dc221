// The custom region's geometry and rules: drawing with the minimum size, nudges and resizes
// that stay inside the picture, the aspect lock, the hit test of its edges, the scope choice
// and its texts.
#include <gtest/gtest.h>

#include "rovel/model/app_state.h"
#include "rovel/model/clip_undo.h"
#include "rovel/model/region.h"
#include "rovel/model/windows_data.h"
#include "view/node.h"

namespace rovel {
namespace {

// Checks the region model at three levels: free functions that take rectangles and picture size as
// arguments, commands that change shared app state, and whole pointer gestures fed in event by
// event. The commands and gestures read and write the same global values (region, mode, ratio,
// scope, window id), so those tests run on a fixture that sets a known start and tidies up
// afterwards. Rectangles are in source pixels of a 1920 by 1080 picture, while pointer positions
// in the gestures are in view pixels.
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
  // Writes the two values directly, without going through a gesture. Both are needed before nudges
  // and resizes act: a region that exists while the mode is off is left alone.
  void editing(Rect r) {
    custom_region().set(r);
    region_mode().set(true);
  }
};

TEST(RegionGeometry, DrawingKeepsTheMinimumAndGrowsTowardThePointer) {
  // hx and hy name the edge being pulled: -1 is left or top, 1 is right or bottom, 0 leaves that
  // axis unpulled. A ratio of 0 is free. In the third case the pointer at 2500 is held to 1920,
  // which leaves only 20 px of width, so the left side backs up to 1888 to keep 32. In the last, a
  // height of 400 asks for 711 px of width, more than the pointer's 330, so the height decides.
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
  // Sizes are rounded to whole pixels, so 185.625 becomes 186.
  EXPECT_EQ(rect_from_corners(0, 0, 330, 185.625, kW, kH), (Rect{0, 0, 330, 186}));
  // A picture smaller than the 32 px minimum wins over it: the region shrinks to the 16 px
  // available.
  EXPECT_EQ(rect_from_corners(0, 0, 20, 20, 16, 16), (Rect{0, 0, 16, 16}));
}

TEST(RegionGeometry, EdgesAreCaughtWithinSixPixels) {
  Rect r{100, 100, 200, 100};  // at k = 0.5: 50..150 by 50..100
  // The reach counts in view pixels after scaling by k, and six is still included: x = 44 is 6 px
  // left of the edge at 50 and hits, 43 misses. A point near two edges, such as (52, 98), gives
  // the corner, and one inside but away from the edges gives {0, 0}, which differs from no hit.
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
  // The region already touches the right edge (1720 + 200 = 1920), so x can't change. The result
  // says that a region was there to act on, not that it moved.
  EXPECT_TRUE(nudge_region(1, 0));
  EXPECT_EQ(custom_region().untracked()->x, kW - 200);
  EXPECT_TRUE(nudge_region(0, -50));
  EXPECT_EQ(custom_region().untracked()->y, 0);
  // With the mode off the nudge is refused although the region is still set.
  region_mode().set(false);
  EXPECT_FALSE(nudge_region(-1, 0));
}

TEST_F(Region, ResizingWithALockedRatioKeepsItAndTheTopLeftCorner) {
  region_aspect_index().set(1);  // 16:9
  editing(Rect{0, 0, 320, 180});
  // The width leads and the height follows from the ratio: 330 × 9 / 16 = 185.625, rounded to 186.
  EXPECT_TRUE(resize_region(10, 0));
  EXPECT_EQ(*custom_region().untracked(), (Rect{0, 0, 330, 186}));
  region_aspect_index().set(0);
  editing(Rect{100, 100, 40, 40});
  EXPECT_TRUE(resize_region(-20, 0));
  EXPECT_EQ(custom_region().untracked()->w, 32);  // never below the minimum
}

TEST_F(Region, ChoosingARatioKeepsTheAreaAndTheCentreInsideThePicture) {
  custom_region().set(Rect{100, 600, 1600, 400});
  // The area 1600 × 400 = 640,000 gives a square of side 800. Centred on (900, 800) it would start
  // at y = 400 and end at 1200, so it is shifted up to 280 to end at 1080.
  set_region_aspect(3);  // 1:1
  EXPECT_EQ(*custom_region().untracked(), (Rect{500, 280, 800, 800}));
  EXPECT_EQ(region_size_label(), u"800 × 800 · 1:1");
  // The label shows even sizes, so 1281 × 721 reads as 1280 × 720 while the region itself is odd.
  custom_region().set(Rect{0, 0, 1281, 721});
  region_aspect_index().set(1);
  EXPECT_EQ(region_size_label(), u"1280 × 720 · 16:9");
  clip_mode().set(false);
  EXPECT_EQ(region_size_label(), u"");
}

TEST_F(Region, TheScopeChoiceClearsWhatItDoesNotCover) {
  // Both a region and a window id are set before each choice, so each row shows what that scope
  // drops: 0 drops both, 1 keeps the window, 2 keeps the region.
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
  // A single undo has to bring back the scope, the region and its ratio together. The editing mode
  // is not part of that: it was on before the scope was left and must be off afterwards.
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

// The pointer over a 960-wide picture view of the 1920-wide picture: half a view pixel for
// each source pixel.
struct RegionPointer : Region {
  static constexpr double kView = 960;
  // Points handed to the click callback, in view pixels, unscaled.
  std::vector<std::pair<double, double>> clicks;
  // Sends one event. The drag's progress lives in the model between calls, so events must come in
  // the order of a real gesture: a press, then moves, then a release or cancel.
  void event(std::int32_t phase, double x, double y, bool editing) {
    ulra::DragEvent e;
    e.phase = phase;
    e.own_x = x;
    e.own_y = y;
    region_on_drag(
        e, kView, [this](double cx, double cy) { clicks.emplace_back(cx, cy); }, editing);
  }
  // A press, moves through the points and a release at the last one.
  void gesture(std::vector<std::pair<double, double>> points, bool editing = true) {
    event(ulra::DragEvent::Down, points.front().first, points.front().second, editing);
    for (std::size_t i = 1; i < points.size(); ++i)
      event(ulra::DragEvent::Move, points[i].first, points[i].second, editing);
    event(ulra::DragEvent::Up, points.back().first, points.back().second, editing);
  }
};

TEST_F(RegionPointer, ADragDrawsMovesOrResizesByWhatThePressHit) {
  // Travel doubles on its way to the source: in the first move case (20, 10) view pixels shift the
  // region from (100, 100) to (140, 120). The left edge pulled to 300 in the view would be at 600
  // in the source, but stops at 300 - 32 = 268.
  struct Case {
    const char* name;
    std::optional<Rect> before;
    std::int32_t aspect;
    std::vector<std::pair<double, double>> points;  // view pixels
    // 1 draws, 2 moves, 3 resizes; it returns to 0 on release.
    std::int32_t kind;                              // while dragging
    Rect want;
    // Drawing a new region resets a locked ratio to free, while resizing keeps it.
    std::int32_t aspect_after;
  } cases[] = {
      {"a narrow draw keeps the minimum width",
       std::nullopt,
       0,
       {{50, 50}, {55, 150}},
       1,
       {100, 100, 32, 200},
       0},
      {"drawing up and left grows that way",
       std::nullopt,
       0,
       {{250, 250}, {150, 200}},
       1,
       {300, 400, 200, 100},
       0},
      {"drawing outside the region is always free",
       Rect{1000, 600, 320, 180},
       1,
       {{50, 50}, {250, 100}},
       1,
       {100, 100, 400, 100},
       0},
      {"inside moves by the pointer's travel",
       Rect{100, 100, 200, 100},
       0,
       {{100, 75}, {110, 80}, {120, 85}},
       2,
       {140, 120, 200, 100},
       0},
      {"a move stops at the picture's edge",
       Rect{1600, 100, 200, 100},
       0,
       {{850, 75}, {950, 75}},
       2,
       {1720, 100, 200, 100},
       0},
      {"the right edge follows the pointer",
       Rect{100, 100, 200, 100},
       0,
       {{150, 75}, {200, 90}},
       3,
       {100, 100, 300, 100},
       0},
      {"the left edge stops 32 px from the right",
       Rect{100, 100, 200, 100},
       0,
       {{50, 75}, {300, 75}},
       3,
       {268, 100, 32, 100},
       0},
      // 16:9 locked, the bottom edge 90 source pixels down: 160 wider about the same centre.
      {"a locked bottom edge keeps the ratio",
       Rect{560, 315, 800, 450},
       1,
       {{480, 382.5}, {480, 427.5}},
       3,
       {480, 315, 960, 540},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_region();
    custom_region().set(c.before);
    region_aspect_index().set(c.aspect);
    // The events are sent one by one here instead of through gesture, so that the drag's state can
    // be checked before the release ends it.
    event(ulra::DragEvent::Down, c.points.front().first, c.points.front().second, true);
    for (std::size_t i = 1; i < c.points.size(); ++i)
      event(ulra::DragEvent::Move, c.points[i].first, c.points[i].second, true);
    EXPECT_EQ(region_drag_kind().untracked(), c.kind);
    EXPECT_TRUE(region_mode().untracked());
    EXPECT_TRUE(region_drag_state().started);
    event(ulra::DragEvent::Up, c.points.back().first, c.points.back().second, true);
    // Stops the test here when no region came out, since the next check dereferences it.
    ASSERT_TRUE(custom_region().untracked());
    EXPECT_EQ(*custom_region().untracked(), c.want);
    EXPECT_EQ(region_aspect_index().untracked(), c.aspect_after);
    EXPECT_EQ(region_drag_kind().untracked(), 0);
    EXPECT_FALSE(region_drag_state().started);
    EXPECT_TRUE(region_mode().untracked());  // the keys act on the region after a drag
  }
  EXPECT_TRUE(clicks.empty());
}

TEST_F(RegionPointer, AGestureBecomesADragOnlyFourPixelsOutWithEditingAllowed) {
  // The distance is taken for each axis alone, in either direction: (3.9, 3.9) is about 5.5 px
  // away diagonally yet stays a click, while 4 px along one axis is enough.
  struct Case {
    double dx, dy;
    bool editing, drags;
  } cases[] = {
      {3.9, 3.9, true, false}, {4, 0, true, true},     {0, -4, true, true},
      {-3, 3, true, false},    {40, 40, false, false},
  };
  for (const Case& c : cases) {
    clear_region();
    clicks.clear();
    gesture({{100, 100}, {100 + c.dx, 100 + c.dy}}, c.editing);
    EXPECT_EQ(custom_region().untracked().has_value(), c.drags) << c.dx << "," << c.dy;
    // A gesture that never became a drag is a click at the press point.
    EXPECT_EQ(clicks.size(), !c.drags && !c.editing ? 1u : 0u) << c.dx << "," << c.dy;
  }
  // The last gesture was released at (140, 140), so this tells the press point from the release
  // point.
  EXPECT_EQ(clicks.back(), (std::pair<double, double>{100, 100}));
}

TEST_F(RegionPointer, AClickTurnsEditingOnOverTheRegionAndOffOrClicksElsewhere) {
  const Rect r{100, 100, 200, 100};  // 50..150 by 50..100 in the view
  // With editing allowed a click only switches the mode and is not passed on. Without it the click
  // goes to the callback and the mode stays as it was. The edge case at x = 151 lies 1 px outside
  // the region but within the six-pixel reach, so it counts as over it.
  struct Case {
    const char* name;
    double x, y;
    bool editing, mode_before;
    bool mode_after;
    std::size_t clicks;
  } cases[] = {
      {"inside the region", 100, 75, true, false, true, 0},
      {"on its edge", 151, 75, true, false, true, 0},
      {"outside, editing allowed", 300, 300, true, true, false, 0},
      {"outside, in window scope", 300, 300, false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clicks.clear();
    custom_region().set(r);
    region_mode().set(c.mode_before);
    // A travel of (2, 3) stays under four pixels on both axes, so this remains a click.
    gesture({{c.x, c.y}, {c.x + 2, c.y + 3}}, c.editing);
    EXPECT_EQ(*custom_region().untracked(), r);
    EXPECT_EQ(region_mode().untracked(), c.mode_after);
    EXPECT_EQ(clicks.size(), c.clicks);
  }
  // A cancelled press is no click.
  clicks.clear();
  event(ulra::DragEvent::Down, 300, 300, false);
  // The same press followed by a release would have been reported as a click, as editing is not
  // allowed here.
  event(ulra::DragEvent::Cancel, 300, 300, false);
  EXPECT_TRUE(clicks.empty());
}

TEST_F(RegionPointer, EachGestureIsOneUndoStepAndNothingHappensOverAViewOfNoWidth) {
  custom_region().set(Rect{100, 100, 200, 100});
  // The pointer travels 100 view pixels both ways, which is 200 in the source, so the region goes
  // from (100, 100) to (300, 300).
  gesture({{100, 75}, {200, 175}});
  EXPECT_EQ(*custom_region().untracked(), (Rect{300, 300, 200, 100}));
  EXPECT_TRUE(clip_undo());
  EXPECT_EQ(*custom_region().untracked(), (Rect{100, 100, 200, 100}));

  ulra::DragEvent e;
  e.phase = ulra::DragEvent::Down;
  // A width of 0 gives no scale between view and source. Editing is off, so over a view with a
  // width this press and release would count as a click.
  region_on_drag(
      e, 0, [this](double x, double y) { clicks.emplace_back(x, y); }, false);
  e.phase = ulra::DragEvent::Up;
  region_on_drag(
      e, 0, [this](double x, double y) { clicks.emplace_back(x, y); }, false);
  EXPECT_TRUE(clicks.empty());
  EXPECT_EQ(*custom_region().untracked(), (Rect{100, 100, 200, 100}));
}

}  // namespace
}  // namespace rovel
