// The sponsor card: its heart and steam keyframes, the border's intro swell, how hover and
// its end move the seven values (the steam finishing its cycle, a heart in flight left alone,
// reduced motion jumping), and a built card that asks for no frames once its intro is over;
// the link rows' dividers and height, and the logo's shapes.
#include <gtest/gtest.h>

#include <cmath>

#include "rovel/common/prefs.h"
#include "rovel/model/theme_colors.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/link_rows.h"
#include "rovel/views/sponsor_card.h"
#include "view/tree.h"
#include "zq/startup.h"

namespace rovel {
namespace {

TEST(SponsorFrames, HeartRunsThroughItsKeyPoints) {
  struct Case {
    double x, alpha, dy, scale;
  };
  Case cases[] = {{0, 0, 5, 0.5},
                  {-1, 0, 5, 0.5},
                  {1, 0, 5, 0.5},
                  {0.35, 1, -2, 1.1},
                  {0.75, 0.95, -5, 0.95},
                  {0.175, 0.5, 1.5, 0.8},
                  {0.875, 0.475, -7.5, 0.875}};
  for (const Case& c : cases) {
    HeartFrame f = heart_keyframes(c.x);
    EXPECT_NEAR(f.alpha, c.alpha, 1e-9) << c.x;
    EXPECT_NEAR(f.dy, c.dy, 1e-9) << c.x;
    EXPECT_NEAR(f.scale, c.scale, 1e-9) << c.x;
  }
}

TEST(SponsorFrames, SteamRepeatsEveryCycleAndPeaksAtItsRest) {
  struct Case {
    double x, alpha, dy;
  };
  Case cases[] = {{0, 0.15, 1.2},      {0.45, 0.95, -0.8}, {1.45, 0.95, -0.8},
                  {-0.55, 0.95, -0.8}, {0.225, 0.55, 0.2}, {0.999999, 0.1, -2.4}};
  for (const Case& c : cases) {
    SteamFrame f = steam_keyframes(c.x);
    EXPECT_NEAR(f.alpha, c.alpha, 1e-4) << c.x;
    EXPECT_NEAR(f.dy, c.dy, 1e-4) << c.x;
  }
}

TEST(SponsorFrames, IntroSwellsOnce) {
  EXPECT_EQ(intro_pulse(0), 0);
  EXPECT_EQ(intro_pulse(1), 0);
  EXPECT_NEAR(intro_pulse(0.2), 0.5, 1e-12);
  EXPECT_NEAR(intro_pulse(0.4), 1, 1e-12);
  EXPECT_NEAR(intro_pulse(0.7), 0.5, 1e-12);
}

TEST(SponsorMotionTest, TheBuildRunsItsIntroAndTheSteamComesToRest) {
  SponsorMotion m = sponsor_motion_new();
  sponsor_start(m, 0, false);
  sponsor_hover(m, false, 0, false);  // the watch's first call: not hovered
  EXPECT_DOUBLE_EQ(m.steam->target, 0.45);
  EXPECT_NEAR(m.steam->sample(990).first, 0.45, 1e-9);
  EXPECT_FALSE(m.steam->running_at(991));
  EXPECT_FALSE(m.shine->running_at(1061));  // 240 ms delay + 820 ms
  EXPECT_TRUE(m.shine->running_at(1000));
  EXPECT_FALSE(m.intro->running_at(901));
}

TEST(SponsorMotionTest, AHoverEndLetsTheSteamFinishItsCycle) {
  SponsorMotion m = sponsor_motion_new();
  m.steam->jump(3.75);
  sponsor_hover(m, false, 0, false);
  EXPECT_DOUBLE_EQ(m.steam->target, 4.45);
  EXPECT_DOUBLE_EQ(m.steam->duration, 1540);
  // A second end while it heads there changes nothing.
  double start = m.steam->start;
  sponsor_hover(m, false, 500, false);
  EXPECT_EQ(m.steam->start, start);
  // At rest on 0.45 an end is ignored too.
  SponsorMotion r = sponsor_motion_new();
  r.steam->jump(0.45);
  sponsor_hover(r, false, 0, false);
  EXPECT_FALSE(r.steam->running_at(0));
}

TEST(SponsorMotionTest, HoverStartsOneHeartAndRestartsTheShine) {
  SponsorMotion m = sponsor_motion_new();
  sponsor_hover(m, true, 0, false);
  EXPECT_TRUE(m.heart->running_at(500));
  EXPECT_DOUBLE_EQ(m.steam->target, 100);  // keeps rising while hovered
  double heart_start = m.heart->start;
  sponsor_hover(m, false, 300, false);
  sponsor_hover(m, true, 500, false);
  EXPECT_EQ(m.heart->start, heart_start);  // still in flight: not a second heart
  EXPECT_EQ(m.shine->start, 500);
  EXPECT_NEAR(m.shine->sample(500).first, 0, 1e-9);
}

TEST(SponsorMotionTest, ReducedMotionJumps) {
  SponsorMotion m = sponsor_motion_new();
  sponsor_start(m, 0, true);
  EXPECT_DOUBLE_EQ(m.steam->sample(0).first, 0.45);
  EXPECT_NEAR(steam_keyframes(0.45).alpha, 0.95, 1e-12);  // line 0 shows at its peak
  sponsor_hover(m, true, 0, true);
  EXPECT_DOUBLE_EQ(m.hover->sample(0).first, 1);
  EXPECT_FALSE(m.heart->running_at(0));
  EXPECT_FALSE(m.shine->running_at(0));
  EXPECT_FALSE(m.lift->running_at(0));
  sponsor_press(m, true, 0, true);
  EXPECT_DOUBLE_EQ(m.press->sample(0).first, 1);
}

struct Card : ::testing::Test {
  ulra::Tree tree;
  ulra::View root = tree.root_view();
  void SetUp() override {
    zq::zq_package_init();
    app_reduced_motion().set(false);
    appearance().set(u"dark");
    tree.advance_clock(1000);
  }
};

TEST_F(Card, ACardAtRestAsksForNoFrames) {
  tree.set_size(600, 400, 1000.0);
  sponsor_card(root);
  tree.frame(1000);
  EXPECT_TRUE(tree.animating_at(1100));
  // Steam rests at 990 ms, the shine ends at 1,060 ms, the intro at 900 ms.
  tree.advance_clock(1000 + 1100);
  tree.frame(2100);
  EXPECT_FALSE(tree.animating_at(2100));
}

TEST_F(Card, LinkRowsHaveADividerAboveAllButTheFirst) {
  ulra::View card = root.child([](ulra::View c) {
    link_row(
        c, true, u"copy", [] { return String(u"复制诊断信息"); }, [] {});
    link_row(
        c, false, u"folder", [] { return String(u"打开日志文件夹"); }, [] {});
    link_row(
        c, false, u"x-logo", [] { return String(u"X"); }, [] {}, [] { return String(u"@a"); });
  });
  tree.set_size(600, 400, 1000.0);
  tree.frame(1000);
  auto kids = card.children();
  ASSERT_EQ(kids.size(), 5u);  // row, divider, row, divider, row
  for (int i : {1, 3}) EXPECT_EQ(tree.node(kids[i].slot).placed_height, 1.0);
  for (int i : {0, 2, 4}) {
    EXPECT_EQ(tree.node(kids[i].slot).placed_height, 44.0);
    // icon, title, subtitle (empty when none is given), spacer, arrow
    EXPECT_EQ(kids[i].children().size(), 5u);
  }
}

TEST(Logo, HasItsFiveShapesIn256Units) {
  VectorPicture p = app_logo_picture();
  EXPECT_EQ(p.width, 256);
  ASSERT_EQ(p.shapes.size(), 5u);
  EXPECT_EQ(p.shapes[0].fill, 0x2a2c32ffu);
  EXPECT_EQ(p.shapes[2].stroke, 0xffffff80u);
  EXPECT_EQ(p.shapes[4].fill, 0xff4d4dffu);
  // The drawn link icons; any other name is the component library's.
  EXPECT_TRUE(link_icon_picture(u"x-logo"));
  EXPECT_TRUE(link_icon_picture(u"envelope"));
  EXPECT_TRUE(link_icon_picture(u"coffee"));
  EXPECT_FALSE(link_icon_picture(u"folder"));
}

}  // namespace
}  // namespace rovel
