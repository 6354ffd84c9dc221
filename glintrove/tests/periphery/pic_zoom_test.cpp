// The picture zoom: clamping, the wheel about the pointer, and the pan that owns the click.
#include <gtest/gtest.h>

#include "rovel/model/pic_zoom.h"
#include "rovel/model/player_state.h"
#include "rovel/model/timeline_state.h"

#include <cmath>

namespace rovel::testing {
namespace {

constexpr double W = 800, H = 450;
const double kNotch = -100;  // one notch magnifies by e^0.2

struct PicZoomTest : ::testing::Test {
  int toggles = 0;
  void SetUp() override {
    pic_zoom_fit();
    clip_mode().set(false);
    playing().set(0);
    PlayerHooks hooks;
    hooks.play_or_pause = [this](bool) { ++toggles; };
    set_player_hooks(hooks);
  }
  void TearDown() override {
    set_player_hooks({});
    playing().set(0);
    pic_zoom_fit();
  }
};

TEST_F(PicZoomTest, ClampingKeepsTheScaledPictureOverTheView) {
  struct Case {
    PicZoom in, out;
  } cases[] = {
      {{1.0005, -3, -4}, {1, 0, 0}},  // below 1.001 snaps to the identity, offset included
      {{0.5, 10, 10}, {1, 0, 0}},          {{2, 50, 60}, {2, 0, 0}},  // no gap at the top-left edge
      {{2, -900, -500}, {2, -800, -450}},  // none at the bottom-right either
      {{20, -100, -100}, {8, -100, -100}}, {{NAN, 5, 5}, {1, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(PicZoom::clamped(c.in, W, H), c.out) << c.in.scale;
}

TEST_F(PicZoomTest, TheWheelZoomsAboutThePointerUntilAnEdgeStopsIt) {
  // At the bottom-right corner the corner stays under the pointer all the way in.
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(pic_zoom_wheel(W, H, kNotch, 2, W, H));
  PicZoom z = pic_zoom().untracked();
  EXPECT_EQ(z.scale, 8);
  EXPECT_DOUBLE_EQ((W - z.x) / z.scale, W);
  EXPECT_DOUBLE_EQ((H - z.y) / z.scale, H);
  EXPECT_DOUBLE_EQ(z.x, (1 - 8) * W);
  EXPECT_DOUBLE_EQ(z.y, (1 - 8) * H);
  // A point inside: the picture point under the pointer is the same before and after.
  pic_zoom_fit();
  ASSERT_TRUE(pic_zoom_wheel(300, 200, kNotch, 8, W, H));
  ASSERT_TRUE(pic_zoom_wheel(300, 200, kNotch, 16, W, H));
  z = pic_zoom().untracked();
  EXPECT_NEAR(z.scale, std::exp(0.4), 1e-12);
  EXPECT_NEAR((300 - z.x) / z.scale, 300, 1e-9);
  EXPECT_NEAR((200 - z.y) / z.scale, 200, 1e-9);
  // Zooming back out past 1.001 returns to the identity.
  ASSERT_TRUE(pic_zoom_wheel(10, 10, 1000, 2, W, H));
  EXPECT_EQ(pic_zoom().untracked(), PicZoom{});
}

TEST_F(PicZoomTest, TheWheelIsLeftToOthersWithoutAZoomModifierOrInClipMode) {
  EXPECT_FALSE(pic_zoom_wheel(10, 10, kNotch, 0, W, H));
  EXPECT_FALSE(pic_zoom_wheel(10, 10, kNotch, 1 | 4, W, H));  // shift, alt
  EXPECT_FALSE(pic_zoom_wheel(10, 10, 0, 2, W, H));
  EXPECT_TRUE(pic_zoom_wheel(10, 10, kNotch, 2, 0, H));  // no picture: used, nothing changes
  EXPECT_EQ(pic_zoom().untracked(), PicZoom{});
  clip_mode().set(true);
  EXPECT_FALSE(pic_zoom_wheel(10, 10, kNotch, 2, W, H));
}

TEST_F(PicZoomTest, AStillPressIsAClickAndADragPansWithoutToggling) {
  // Within 4 px: a click, playback toggles once.
  pic_zoom_pan(0, 100, 100, W, H);
  pic_zoom_pan(1, 104, 96, W, H);
  pic_zoom_pan(2, 104, 96, W, H);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(playing().untracked(), 1);
  // At 1× a drag moves nothing and is no click.
  pic_zoom_pan(0, 100, 100, W, H);
  pic_zoom_pan(1, 300, 300, W, H);
  pic_zoom_pan(2, 300, 300, W, H);
  EXPECT_EQ(toggles, 1);
  EXPECT_EQ(pic_zoom().untracked(), PicZoom{});
  // Zoomed: the drag moves the picture by the pointer's travel, never past its edges.
  pic_zoom().set({2, -400, -200});
  pic_zoom_pan(0, 100, 100, W, H);
  pic_zoom_pan(1, 150, 80, W, H);
  EXPECT_EQ(pic_zoom().untracked(), (PicZoom{2, -350, -220}));
  pic_zoom_pan(1, 5000, -5000, W, H);
  EXPECT_EQ(pic_zoom().untracked(), (PicZoom{2, 0, -450}));
  pic_zoom_pan(2, 5000, -5000, W, H);
  EXPECT_EQ(toggles, 1);
}

TEST_F(PicZoomTest, TheChipShowsTheZoomInWholePercent) {
  EXPECT_EQ(pic_zoom_percent(2), u"200%");
  EXPECT_EQ(pic_zoom_percent(1.2214), u"122%");
  EXPECT_EQ(pic_zoom_percent(1.125), u"113%");  // halves up
  EXPECT_EQ(pic_zoom_percent(8), u"800%");
}

}  // namespace
}  // namespace rovel::testing
