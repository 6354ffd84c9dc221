// What the strip's layers hold: badges only on wide stretches, the picture area's fitted box,
// one-line tick labels, the hover card's words and the back-to-playhead chip.
#include <gtest/gtest.h>

#include <vector>

#include <tuple>

#include <string>

#include <algorithm>

#include "rovel/model/app_state.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/segments.h"
#include "rovel/model/strip.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/model/windows_data.h"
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

TEST_F(TimelineView, OnlyOutsideTheRangeOrEmptyAppsLeaveNoBadge) {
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
  EXPECT_TRUE(badge_spots(kRange, 60000, {{70000, 90000, u"far"}}).empty());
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

// The ticks a strip shows after zoom steps, each gliding through its frames, are those a strip
// built at the last range shows: labels, marks and where each stands.
TEST_F(TimelineView, TicksAfterZoomStepsAreThoseOfAFreshStrip) {
  zq::zq_package_init();
  // A day and a half with a gap, so that steps cross midnights, minutes and hours.
  set_buffer({{0, 60000000}, {63600000, 129600000}});
  fold_gaps().set(true);
  auto shown = [](ulra::Tree& tree) {
    std::vector<std::tuple<std::string, double, double, double, double>> out;
    tree.walk_placed(
        [&](int32_t pos, const ulra::PaintedRecord& r, double x, double y, double, double, double,
            double) {
          const ulra::Node& n = tree.node(tree.order[static_cast<std::size_t>(pos)]);
          std::string words(n.paint.words.begin(), n.paint.words.end());
          out.emplace_back(words, x, y, r.width, r.height);
          return false;
        },
        nullptr, nullptr, -1, false);
    std::sort(out.begin(), out.end());
    return out;
  };
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  set_view_range(3000000, 600000);
  ticks_strip(root, [] { return 1400.0; });
  tree.set_size(1400, 60, std::nullopt);
  double now = 0;
  tree.settle(now);
  // Spans from 20 s to a day, at offsets either side of the gap.
  struct Step {
    double offset, span;
  } steps[] = {{3000000, 480000},  {3100000, 384000},   {2900000, 20000},    {2900000, 25000},
               {1000000, 3600000}, {0, 86400000},       {55000000, 9000000}, {58000000, 900000},
               {59000000, 120000}, {40000000, 43200000}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.span);
    set_view_range(step.offset, step.span);
    for (int f = 0; f < 20; ++f) tree.settle(now += 16);
    ulra::Tree fresh;
    ticks_strip(fresh.root_view(), [] { return 1400.0; });
    fresh.set_size(1400, 60, std::nullopt);
    fresh.settle(now);
    auto a = shown(tree), b = shown(fresh);
    EXPECT_GT(a.size(), 2u);
    EXPECT_EQ(a, b);
  }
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

// The chip that brings the playhead back stands at the end of the strip the playhead left by,
// with the arrow on that side, and is gone while the playhead is in view.
TEST_F(TimelineView, TheBackChipStandsAtTheSideThePlayheadLeftBy) {
  zq::zq_package_init();
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  view_transition().set(ViewTransition{});
  band_back_to_playhead(root, [] { return 800.0; });
  struct Case {
    double playhead;
    bool shown;
    double x;
    String left, right;
  } cases[] = {
      {60000, true, 0, u"‹", u""},     // left of the view [100,000, 160,000]
      {200000, true, 708, u"", u"›"},  // right of it: 800 − 92
      {130000, false, 0, u"", u""},    // in view
      {160000, false, 0, u"", u""},    // exactly at the right edge counts as in view
  };
  for (const Case& c : cases) {
    set_view_range(100000, 60000);
    play_anchor().set(PlayAnchor{c.playhead, main_view_now(), 1, 0});
    tree.settle(0);
    const ulra::Node* chip = nullptr;
    std::vector<String> words;
    for (int32_t slot = 0; slot < tree.size(); ++slot) {
      const ulra::Node& n = tree.node(slot);
      if (!n.alive) continue;
      if (n.cold_read().says && n.cold_read().says->label == translate_text(u"回到播放头"))
        chip = &n;
      if (n.paint.words == u"‹" || n.paint.words == u"›") words.push_back(n.paint.words);
    }
    ASSERT_TRUE(chip) << c.playhead;
    EXPECT_EQ(chip->layout.style.display != 1, c.shown) << c.playhead;
    if (!c.shown) continue;
    EXPECT_DOUBLE_EQ(chip->paint.drawn_off.x, c.x) << c.playhead;
    EXPECT_DOUBLE_EQ(chip->paint.drawn_off.y, -23) << c.playhead;
    ASSERT_EQ(words.size(), 1u) << c.playhead;
    EXPECT_EQ(words[0], c.left.empty() ? c.right : c.left) << c.playhead;
  }
}

// The hover card names the application in front with its badge and the length of its run,
// the neighbouring runs of the same application joined.
TEST_F(TimelineView, TheHoverCardShowsTheApplicationsBadgeNameAndRunLength) {
  zq::zq_package_init();
  app_samples() = {{1e12, u"code"}, {1e12 + 50000, u"code"}, {1e12 + 95000, u"mail"}};
  bump_buffer_version();
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  band_hover_card(root, [] { return 800.0; });
  tree.settle(0);
  bool name = false, length = false, badge = false;
  for (int32_t slot = 0; slot < tree.size(); ++slot) {
    const ulra::Node& n = tree.node(slot);
    if (!n.alive) continue;
    name = name || n.paint.words == app_display_name(u"code");
    length = length || n.paint.words == u"1:35";
    badge = badge || n.paint.words == u"C";
  }
  app_samples().clear();
  EXPECT_TRUE(name);
  EXPECT_TRUE(length);
  EXPECT_TRUE(badge);
}

}  // namespace
}  // namespace rovel
