// What the strip's plain pictures hold for a render range: runs and gaps as boxes left to
// right, a dense log never making more boxes than pixels, badges only on wide stretches, and
// the picture area's fitted box.
#include <gtest/gtest.h>

#include "rovel/model/app_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/band_builders.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "timeline/manual_clock.h"
#include "view/tree.h"
#include "zq/startup.h"

namespace rovel {
namespace {

using testing::set_buffer;

struct TimelineView : ::testing::Test {
  void SetUp() override {
    fold_gaps().set(false);
    set_buffer({{0, 600000}});
  }
  void TearDown() override {
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
  }
};

// 60,000 ms over 600 px: 100 ms a pixel.
constexpr RenderRange kRange{0, 60000, 600};

TEST_F(TimelineView, RunsAndGapsBecomeBoxesLeftToRightWithASeamBetweenRuns) {
  std::vector<AppRun> runs{{0, 10000, u"code"}, {10000, 20000, u"mail"}, {30000, 60000, u"code"}};
  TimeRuns gaps{{20000, 30000}};
  std::vector<StripBox> boxes = strip_boxes(kRange, 60000, runs, gaps);
  ASSERT_EQ(boxes.size(), 4u);
  EXPECT_DOUBLE_EQ(boxes[0].x, 0);
  EXPECT_DOUBLE_EQ(boxes[0].w, 99);  // one pixel of seam
  EXPECT_DOUBLE_EQ(boxes[1].x, 100);
  EXPECT_DOUBLE_EQ(boxes[2].x, 200);  // the gap, in its own colours, whole
  EXPECT_DOUBLE_EQ(boxes[2].w, 100);
  EXPECT_DOUBLE_EQ(boxes[3].x, 300);
  EXPECT_EQ(boxes[0].dark, boxes[3].dark);  // one application, one colour
  EXPECT_NE(boxes[2].dark, boxes[0].dark);
}

TEST_F(TimelineView, ADenseLogNeverMakesMoreBoxesThanThePictureHasPixels) {
  std::vector<AppRun> runs;
  for (int i = 0; i < 6000; ++i)  // 10 ms each: ten runs a pixel
    runs.push_back({i * 10.0, i * 10.0 + 10, i % 2 ? u"a" : u"b"});
  std::vector<StripBox> boxes = strip_boxes(kRange, 60000, runs, {});
  EXPECT_LE(boxes.size(), 600u);
  EXPECT_GE(boxes.size(), 500u);
  // Together they still cover the strip.
  EXPECT_NEAR(boxes.back().x + boxes.back().w, 600, 1.01);
}

TEST_F(TimelineView, OnlyOutsideTheRangeOrEmptyAppsLeaveNoBoxOrBadge) {
  std::vector<AppRun> runs{{0, 3000, u""},
                           {3000, 9000, u"code"},
                           {9500, 12000, u"code"},
                           {12000, 14000, u"mail"},
                           {70000, 90000, u"far"}};
  std::vector<BadgeSpot> spots = badge_spots(kRange, 60000, runs);
  // code's two runs join across the 500 ms seam (90 px); mail is 20 px, "" has no badge,
  // and "far" lies past the picture.
  ASSERT_EQ(spots.size(), 1u);
  EXPECT_EQ(spots[0].app, u"code");
  EXPECT_DOUBLE_EQ(spots[0].x, 30);
  EXPECT_DOUBLE_EQ(spots[0].w, 90);
  EXPECT_EQ(strip_boxes(kRange, 60000, {{70000, 90000, u"far"}}, {}).size(), 0u);
  EXPECT_TRUE(strip_boxes(RenderRange{0, 60000, 0}, 60000, runs, {}).empty());
}

TEST(StripCursor, AHandleDragOrAPointerNearAHandleInClipModeResizes) {
  // In at 10,000, out at 40,000, a reach of 1,000 ms.
  struct Case {
    std::int32_t drag;
    bool clip;
    std::optional<double> hover;
    std::int32_t kind;
  } cases[] = {
      {1, false, std::nullopt, 3},  // dragging a handle, wherever the pointer is
      {2, true, 25000, 3},
      {3, true, 10000, 0},  // scrubbing or moving the selection: the arrow
      {4, true, 40000, 0},
      {0, false, 10000, 0},        // outside clip mode
      {0, true, std::nullopt, 0},  // no pointer over the strip
      {0, true, 10999, 3},
      {0, true, 11000, 0},  // exactly the reach away
      {0, true, 39500, 3},
      {0, true, 25000, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(strip_cursor_kind(c.drag, c.clip, c.hover, 10000, 40000, 1000), c.kind)
        << c.drag << " " << c.clip << " " << c.hover.value_or(-1);
}

// Two minutes of recording an hour apart, folded: the gap takes 28 of 1,400 px.
struct GapHover : TimelineView {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  void SetUp() override {
    fold_gaps().set(true);
    set_buffer({{0, 60000}, {3660000, 3720000}});
    view_transition().set(ViewTransition{});  // no glide left over
    set_view_range(0, 200000);                // past the fit span: the whole axis
    gap_hover_layer(root, [] { return 1400.0; });
  }
  void TearDown() override {
    gap_hover_x().set(std::nullopt);
    strip_drag().set(0);
    app_filter_menu_shown().set(false);
    TimelineView::TearDown();
  }
};

TEST_F(GapHover, ThePointerOverAFoldedGapNamesItUnlessTheStripIsBusy) {
  ASSERT_TRUE(folding_active());
  EXPECT_FALSE(hovered_gap(root));

  gap_hover_x().set(700);  // the gap's middle
  EXPECT_EQ(hovered_gap(root), std::optional<std::size_t>(1));
  std::optional<GapLabel> label = gap_label(root, [] { return 1400.0; });
  ASSERT_TRUE(label);
  EXPECT_NEAR(label->x, 700, 1e-6);
  EXPECT_EQ(label->text.substr(0, 3), u"未录制");
  // 2 px of slack on each side of the 28 px gap, none beyond.
  gap_hover_x().set(685);
  EXPECT_TRUE(hovered_gap(root));
  gap_hover_x().set(683);
  EXPECT_FALSE(hovered_gap(root));
  gap_hover_x().set(700);
  strip_drag().set(3);
  EXPECT_FALSE(hovered_gap(root)) << "while the strip is dragged";
  strip_drag().set(0);
  app_filter_menu_shown().set(true);
  EXPECT_FALSE(gap_label(root, [] { return 1400.0; })) << "while the filter's menu is shown";
}

TEST(GapLabelBox, TheBoxIsCentredOnTheGapButNeverLeavesTheStrip) {
  struct Case {
    double x, box, width, left;
  } cases[] = {
      {700, 200, 1400, 600},    // centred
      {30, 200, 1400, 0},       // near the left edge
      {1390, 200, 1400, 1200},  // near the right edge
      {50, 200, 100, 0},        // a strip narrower than the box
  };
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(gap_label_left(c.x, c.box, c.width), c.left) << c.x;
}

TEST(FlashBadge, ItFadesAndGrowsOverItsRunAndHoldsStillWithReducedMotion) {
  struct Case {
    double x;
    bool reduced;
    FlashLook look;
  } cases[] = {
      {0, false, {0.95, 0.8}}, {0.5, false, {0.475, 1.025}}, {1, false, {0, 1.25}},
      {0, true, {0.95, 1}},    {0.9, true, {0.95, 1}},       {1, true, {0, 1}},
  };
  for (const Case& c : cases) {
    FlashLook got = flash_look(c.x, c.reduced);
    EXPECT_NEAR(got.alpha, c.look.alpha, 1e-9) << c.x << " " << c.reduced;
    EXPECT_NEAR(got.scale, c.look.scale, 1e-9) << c.x << " " << c.reduced;
  }
  EXPECT_EQ(flash_duration_ms(false, false), 500);
  EXPECT_EQ(flash_duration_ms(true, false), 300);
  EXPECT_EQ(flash_duration_ms(false, true), 5000);
  EXPECT_EQ(flash_duration_ms(true, true), 3000);
}

TEST(PlayerPicture, TheFittedBoxKeepsTheAspectInsideTheRoom) {
  struct Case {
    double w, h, aspect, fw, fh;
  } cases[] = {
      {1440, 810, 16.0 / 9, 1440, 810},  // exact
      {1440, 700, 16.0 / 9, 700 * 16.0 / 9, 700},
      {800, 900, 16.0 / 9, 800, 450},
      {0, 900, 16.0 / 9, 0, 0},
      {800, 600, 0, 0, 0},
  };
  for (const Case& c : cases) {
    auto [w, h] = fitted_picture(c.w, c.h, c.aspect);
    EXPECT_NEAR(w, c.fw, 1e-9) << c.w << "x" << c.h;
    EXPECT_NEAR(h, c.fh, 1e-9) << c.w << "x" << c.h;
  }
}

}  // namespace
}  // namespace rovel

namespace rovel {
namespace {

// Tick labels are single lines: a label too wide for where it stands is cut or left out, never
// broken into a letter a line.
TEST_F(TimelineView, TickLabelsStayOnOneLine) {
  zq::zq_package_init();
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  view_transition().set(ViewTransition{});
  set_view_range(0, 600000);
  ticks_strip(root, [] { return 1400.0; });
  tree.settle(0);
  int words = 0;
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (!n.alive || n.paint.words.empty()) continue;
    ++words;
    EXPECT_EQ(n.paint.words_look.wraps, 0);
    EXPECT_TRUE(n.allows_ellipsis);
  }
  EXPECT_GT(words, 0);
}

// A recorded moment without a thumbnail keeps the old picture and says nothing for 300 ms of
// rest, then says the preview is being made.
TEST_F(TimelineView, TheHoverCardSaysThePreviewIsBeingMadeOnlyAfter300Ms) {
  zq::zq_package_init();
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  band_hover_card(root, [] { return 800.0; });
  const String waiting = translate_text(u"正在生成预览…");
  auto says = [&] {
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (n.alive && n.paint.words == waiting) return true;
    }
    return false;
  };
  tree.settle(0);
  EXPECT_FALSE(preview_waiting().untracked());
  EXPECT_FALSE(says());
  tree.settle(299);
  EXPECT_FALSE(preview_waiting().untracked());
  tree.settle(301);
  EXPECT_TRUE(preview_waiting().untracked());
  EXPECT_TRUE(says());
  // A moment that stops being recorded clears the waiting at once.
  segment_list().clear();
  bump_buffer_version();
  tree.settle(310);
  EXPECT_FALSE(preview_waiting().untracked());
  EXPECT_FALSE(says());
}

}  // namespace
}  // namespace rovel
