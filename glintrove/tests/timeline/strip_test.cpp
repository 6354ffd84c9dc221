// The strip's pointer rules: scrubbing presses, what a press grabs in clip mode, handle drags
// that cross and stay inside the buffer, moving the selection, snapping to its edges, the
// edge scroll and the wheel, and the render range of the strip's pictures.
#include <gtest/gtest.h>

#include "rovel/model/clip_undo.h"
#include "rovel/model/player_state.h"
#include "rovel/model/strip.h"
#include "rovel/model/viewer_prefs.h"
#include "timeline/manual_clock.h"

#include <cmath>

namespace rovel {
namespace {

using testing::ManualClock;
using testing::set_buffer;

constexpr double kW = 600;  // 100 ms a pixel at a span of 60,000

struct Strip : ::testing::Test {
  ManualClock clock;
  std::vector<double> seeks, quick;

  void SetUp() override {
    clock.install();
    fold_gaps().set(false);
    set_buffer({{0, 600000}});
    zoom_span().set(60000);
    follow_live().set(false);
    view_offset().set(0);
    clip_mode().set(false);
    strip_drag().set(0);
    scrub_moved().set(false);
    strip_mounted() = true;
    edge_scroll_on() = 0;
    PlayerHooks h;
    h.seek_to = [this](double t) { seeks.push_back(t); };
    set_player_hooks(h);
    set_scrub_player([this](double t) { quick.push_back(t); });
  }
  void TearDown() override {
    set_player_hooks({});
    set_scrub_player({});
    strip_mounted() = false;
    clear_clip_history();
    clip_mode().set(false);
    segment_list().clear();
    bump_buffer_version();
    fold_gaps().set(true);
    clock.uninstall();
  }
  void select(double in, double out) {
    clip_mode().set(true);
    clip_in().set(in);
    clip_out().set(out);
  }
  void drag(double from, std::vector<double> moves, double to) {
    strip_drag_event(0, from, kW);
    for (double x : moves) strip_drag_event(1, x, kW);
    strip_drag_event(2, to, kW);
  }
};

TEST_F(Strip, OutsideClipModeAPressSeeksAndAMovedScrubEndsWithOneFullSeek) {
  drag(100, {102, 103}, 103);
  EXPECT_EQ(seeks, (std::vector<double>{10000}));
  EXPECT_TRUE(quick.empty());
  seeks.clear();
  drag(100, {102, 104, 200}, 210);
  EXPECT_EQ(quick, (std::vector<double>{10400, 20000}));
  EXPECT_EQ(seeks, (std::vector<double>{10000, 21000}));
  EXPECT_EQ(strip_drag().untracked(), 0);
  EXPECT_FALSE(follow_live().untracked());
}

TEST_F(Strip, APressGrabsTheNearerHandleWithinTenPixels) {
  select(20000, 40000);
  struct Case {
    double t;
    std::int32_t handle;
  } cases[] = {{20090, 1}, {19000, 0}, {21000, 0}, {20999, 1}, {39500, 2}, {30000, 0}};
  for (const auto& c : cases) EXPECT_EQ(strip_handle_at(c.t, kW), c.handle) << c.t;
  select(20000, 21000);
  EXPECT_EQ(strip_handle_at(20500, kW), 1);  // equally near: the in handle
  strip_drag_event(0, 205, kW);
  EXPECT_EQ(strip_drag().untracked(), 1);
  strip_drag_event(3, 205, kW);
  EXPECT_EQ(strip_drag().untracked(), 0);
}

TEST_F(Strip, APressJustBesideTheStripGrabsAHandleAtItsEdge) {
  // 0 to 60,000 ms over 600 px; the selection ends on the right edge.
  struct Case {
    double in, out, x;
    std::int32_t handle;
  } cases[] = {
      {30000, 60000, 601, 2}, {30000, 60000, 603, 2},
      {30000, 60000, 609, 2}, {30000, 60000, 610, 0},  // past the reach
      {30000, 59500, 604, 2}, {30000, 59500, 606, 0},  // 5 px in: 9 and 11 px from it
      {30000, 60000, 599, 0},                          // on the strip: the strip's own rule
      {30000, 50000, 602, 0},                          // no handle near the edge
      {0, 30000, -3, 1},      {500, 30000, -6, 0},
  };
  for (const auto& c : cases) {
    select(c.in, c.out);
    EXPECT_EQ(strip_handle_beside(c.x, kW), c.handle) << c.out << " " << c.x;
  }
  clip_mode().set(false);
  EXPECT_EQ(strip_handle_beside(603, kW), 0);
}

TEST_F(Strip, DraggingTheInHandlePastTheOutPointSwapsThem) {
  select(20000, 40000);
  strip_drag_event(0, 200, kW);
  strip_drag_event(1, 450, kW);
  EXPECT_EQ(clip_in().untracked(), 40000);
  EXPECT_EQ(clip_out().untracked(), 45000);
  EXPECT_EQ(strip_drag().untracked(), 2);
  strip_drag_event(1, 405, kW);  // the out handle now, kept a second after the in point
  EXPECT_EQ(clip_out().untracked(), 41000);
  strip_drag_event(2, 405, kW);
  EXPECT_TRUE(seeks.empty());
}

TEST_F(Strip, HandleDragsNeverLeaveTheBuffer) {
  set_buffer({{0, 50000}});
  view_offset().set(0);
  select(49000, 50000);
  strip_drag_event(0, 600, kW);  // the out handle at the end (a span of 50,000 here)
  ASSERT_EQ(strip_drag().untracked(), 2);
  strip_drag_event(1, 650, kW);
  EXPECT_EQ(clip_out().untracked(), 50000);
  strip_drag_event(3, 650, kW);
  select(48000, 49500);
  strip_drag_event(0, 576, kW);  // the in handle, dragged past the out point near the end
  ASSERT_EQ(strip_drag().untracked(), 1);
  strip_drag_event(1, 599, kW);
  EXPECT_LE(clip_out().untracked(), 50000);
  EXPECT_GE(clip_out().untracked() - clip_in().untracked(), 1000);
  strip_drag_event(3, 499, kW);
}

TEST_F(Strip, ClicksOnAHandleOrInsideTheSelectionSeekWithoutChangingIt) {
  select(20000, 40000);
  drag(201, {202}, 202);
  drag(300, {}, 302);
  ASSERT_EQ(seeks.size(), 2u);
  EXPECT_EQ(seeks[0], 20000);
  EXPECT_NEAR(seeks[1], 30200, 1e-6);
  EXPECT_EQ(clip_in().untracked(), 20000);
  EXPECT_EQ(clip_out().untracked(), 40000);
}

TEST_F(Strip, MovingTheSelectionKeepsItsLengthInsideTheBuffer) {
  select(20000, 40000);
  drag(300, {310, 350}, 350);
  EXPECT_EQ(clip_in().untracked(), 25000);
  EXPECT_EQ(clip_out().untracked(), 45000);
  drag(300, {0}, 0);
  EXPECT_EQ(clip_in().untracked(), 0);
  set_buffer({{0, 50000}});
  drag(100, {600}, 600);
  EXPECT_EQ(clip_out().untracked(), 50000);
  EXPECT_EQ(clip_in().untracked(), 30000);
}

TEST_F(Strip, ScrubbingNearTheSelectionsEdgesLandsOnThem) {
  select(20000, 40000);
  EXPECT_EQ(snap_to_clip_edges(20550, kW), 20000);
  EXPECT_EQ(snap_to_clip_edges(20600, kW), 20600);
  EXPECT_EQ(snap_to_clip_edges(39450, kW), 40000);
  drag(100, {105, 196}, 196);  // a scrub outside the selection ending 4 px before its start
  EXPECT_EQ(quick.back(), 20000);
  EXPECT_EQ(seeks.back(), 20000);
}

TEST_F(Strip, TheEdgeScrollRunsAtOneAndAHalfSpansASecondTwentyPixelsOut) {
  struct Case {
    double x, speed;
  } cases[] = {{300, 0},   {40, 0},    {20, -0.5}, {0, -1},    {-40, -2},
               {-100, -2}, {580, 0.5}, {600, 1},   {620, 1.5}, {700, 2}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(edge_scroll_speed(c.x, kW), c.speed) << c.x;

  view_offset().set(100000);
  select(120000, 150000);
  strip_drag_event(0, 500, kW);  // the out handle
  ASSERT_EQ(strip_drag().untracked(), 2);
  strip_drag_event(1, 620, kW);
  clock.advance(16);
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 100000 + 60000 * 1.5 * 0.016);
  double before = view_offset().untracked();
  // A step late by a long frame scrolls as for 50 ms at most.
  clock.now += 184;
  clock.advance(0);
  EXPECT_DOUBLE_EQ(view_offset().untracked(), before + 60000 * 1.5 * 0.05);
  EXPECT_EQ(clip_out().untracked(), band_time_at_now(620, kW));
  strip_drag_event(2, 620, kW);
  clock.advance(16);
  EXPECT_EQ(edge_scroll_on(), 0);
}

TEST_F(Strip, CtrlWheelZoomsAboutThePointerAndThePlainWheelScrolls) {
  view_offset().set(100000);
  strip_wheel(300, 0, 100, 0, kW);
  EXPECT_DOUBLE_EQ(view_offset().untracked(), 103000);
  zoom_span().set(100000);
  view_offset().set(100000);
  strip_wheel(150, 0, 100, 2, kW);
  EXPECT_NEAR(zoom_span().untracked(), 100000 / std::exp(-0.1), 1e-6);
  // The time under the pointer stays: a quarter into the view.
  EXPECT_NEAR(view_offset().untracked() + 0.25 * zoom_span().untracked(), 125000, 1e-6);
}

TEST(RenderRange, ThreeSpansFromThePageBeforeAndKeptWhileTheThumbDrags) {
  ViewRange r{125000, 60000};
  RenderRange a = render_range_of(r, 600, false);
  EXPECT_EQ(a, (RenderRange{60000, 180000, 1800}));
  EXPECT_DOUBLE_EQ(picture_shift_of(r, a, 600), -650);
  EXPECT_EQ(render_range_of(r, 600, true), (RenderRange{125000, 60000, 600}));
  RenderRange kept;
  EXPECT_EQ(kept_render_range_of(a, r, true, kept), a);
  ViewRange later{180000, 60000};
  RenderRange b = render_range_of(later, 600, false);
  ASSERT_NE(b, a);
  EXPECT_EQ(kept_render_range_of(b, later, true, kept), a);  // still inside the kept range
  EXPECT_EQ(kept_render_range_of(b, later, false, kept), b);
  kept = a;
  ViewRange out{200000, 60000};
  EXPECT_EQ(kept_render_range_of(render_range_of(out, 600, false), out, true, kept),
            render_range_of(out, 600, false));
}

}  // namespace
}  // namespace rovel
