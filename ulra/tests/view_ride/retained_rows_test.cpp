// Retained rows: when a made-list row is shown from its recording, when it is painted and
// recorded again, band recordings of rows the clip cuts, and the frame asked for when what a
// recording read changes.
#include <gtest/gtest.h>

#include <memory>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "rides/retained_rows.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "window/frame_marks.h"
#include "window/frame_state.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

struct Rows : ::testing::Test {
  std::shared_ptr<testing::TestHost> host;
  MadeRowSlot row;
  Signal<uint32_t> colour{0x336699ffu};
  double kind = 0;
  int paints = 0;
  RetentionContext ctx;
  void SetUp() override {
    host = testing::install_test_host();
    // The record pool and key index outlive a window record: start them afresh.
    record_by_key.clear();
    free_records.clear();
    current_window_tree = WindowTree::make();
    rides() = RideState{};
    w().scale = 2;
    w().push_node(0);
    w().push_node(0);
    row.facts = MadeRowFacts{true, true, 1, 1, true};
    clip_stack().numbers.clear();
    push_clip(0, 0, 800, 600);
    place(10, 100);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  WindowTree& w() { return window_tree(); }
  void place(double x, double y) {
    UiNode& r = w().node(1);
    r.x = x, r.y = y, r.laid_width = 200, r.laid_height = 40;
  }
  // One frame's paint of the row at (x, y).
  void frame(double x, double y) {
    place(x, y);
    w().instances.count = 0;
    paint_retained_row(w(), row, 1, 1.0, ctx, [this](WindowTree& win, int32_t i, double o) {
      ++paints;
      const UiNode& r = win.node(i);
      push_box(win.instances, r.x, r.y, r.laid_width, r.laid_height, 0, colour.get(), 0, 0, o);
      win.instances.last()[5] = kind;
    });
  }
};

TEST_F(Rows, AWholeDevicePixelScrollShowsTheRecordingAndAHalfPixelPaintsAgain) {
  frame(10, 100);
  EXPECT_EQ(paints, 1);
  frame(10, 101.5);  // three device pixels
  EXPECT_EQ(paints, 1);
  ASSERT_EQ(w().instances.count, 1);
  EXPECT_EQ(w().instances.at(0)[1], 101.5);
  EXPECT_EQ(w().instances.at(0)[19], 600);  // under the clip in force
  frame(10, 101.75);                        // half a device pixel
  EXPECT_EQ(paints, 2);
}

TEST_F(Rows, AChangeOfWhatThePaintReadPaintsAgainAndAsksForAFrame) {
  frame(10, 100);
  int before = host->frame_requests;
  colour.set(0xff0000ffu);
  EXPECT_EQ(host->frame_requests, before + 1);  // outside a frame: at once
  frame(10, 100);
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(w().instances.at(0)[8], 1);  // red
  // During a frame the request waits for the frame's end, and is not lost.
  in_frame = true;
  colour.set(0x00ff00ffu);
  EXPECT_EQ(host->frame_requests, before + 1);
  EXPECT_TRUE(frame_again());
  EXPECT_EQ(paint_change_reason(), "a retained row's paint changed");
  in_frame = false;
  end_of_frame_requests();
  EXPECT_EQ(host->frame_requests, before + 2);
  paint_change_reason().clear();
}

TEST_F(Rows, ARowTheClipCutsIsRecordedInABandAndFollowsTheScrollWithinIt) {
  frame(10, 580);  // 580..620 is cut by the bottom at 600
  EXPECT_EQ(paints, 1);
  ASSERT_EQ(w().instances.count, 1);  // the band paint undone and shown through the reuse
  EXPECT_EQ(w().instances.at(0)[19], 600);
  frame(10, 560);  // the clip stays inside the band moved with the row
  EXPECT_EQ(paints, 1);
  frame(10, -350);  // the clip left the band: recorded again
  EXPECT_EQ(paints, 2);
}

TEST_F(Rows, AStreamPictureKeepsTheRowFromBeingShownFromARecording) {
  kind = 9;
  frame(10, 100);
  frame(10, 101.5);
  EXPECT_EQ(paints, 2);
}

TEST_F(Rows, ARowThatMayNotBeRetainedDropsItsRecording) {
  frame(10, 100);
  ASSERT_TRUE(row.retained);
  ctx.zoom = 1.25;
  frame(10, 101.5);
  EXPECT_EQ(paints, 2);
  EXPECT_FALSE(row.retained);
}

TEST_F(Rows, ARowWhosePaintReadsTheClockIsNotKept) {
  bool reads = true;
  auto paint = [&](WindowTree& win, int32_t i, double o) {
    ++paints;
    if (reads) clock_read("row clock");
    const UiNode& r = win.node(i);
    push_box(win.instances, r.x, r.y, r.laid_width, r.laid_height, 0, colour.get(), 0, 0, o);
  };
  for (int k = 0; k < 2; ++k) {
    w().instances.count = 0;
    paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  }
  EXPECT_EQ(paints, 2);
  reads = false;
  for (int k = 0; k < 2; ++k) {
    w().instances.count = 0;
    paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  }
  EXPECT_EQ(paints, 3);
}

TEST_F(Rows, ABandShowsOnlyWhatItsOwnersShowAt) {
  // Two pieces of the row, each noted with its owner's vertical extent; the clip ends at 600.
  auto paint = [&](WindowTree& win, int32_t, double o) {
    ++paints;
    for (double top : {580.0, 605.0}) {
      note_band_instance(win.instances.count, 1, top, 15);
      push_box(win.instances, 10, top, 200, 15, 0, colour.get(), 0, 0, o);
    }
  };
  place(10, 580);
  w().instances.count = 0;
  paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  ASSERT_TRUE(row.retained && row.retained->valid);
  EXPECT_EQ(row.retained->heights, (std::vector<double>{15, 15}));
  // Shown from the band at once: the piece whose owner lies below the clip is dropped.
  EXPECT_EQ(w().instances.count, 1);
  // Two rows up (3 device px each way stays whole): both pieces show.
  place(10, 560);
  w().instances.count = 0;
  paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(w().instances.count, 2);
}

TEST_F(Rows, APlainPassPutsBackWhatTheRowRecordedWhileTheClipStaysInItsBand) {
  frame(10, 100);
  int plain_paints = 0;
  auto paint = [&](WindowTree&, int32_t, double) { ++plain_paints; };
  std::vector<int32_t> rows;
  ctx.paint_mode = 1;
  paint_retained_row_plain(w(), row, 1, 1.0, ctx, paint, &rows);
  EXPECT_EQ(plain_paints, 1);
  EXPECT_TRUE(row.retained->plain_valid);
  place(10, 110);
  paint_retained_row_plain(w(), row, 1, 1.0, ctx, paint, &rows);
  EXPECT_EQ(plain_paints, 1);
  EXPECT_EQ(rows, (std::vector<int32_t>{1}));
  // A record that asks for every plain pass paints and forgets the cache.
  ctx.row_passes = true;
  paint_retained_row_plain(w(), row, 1, 1.0, ctx, paint, &rows);
  EXPECT_EQ(plain_paints, 2);
  EXPECT_FALSE(row.retained->plain_valid);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST_F(Rows, ARowWhoseGlyphsMovedInTheAtlasPaintsAgain) {
  // The row's paint samples glyph 5 at atlas (10, 20); the atlas answers through the hook.
  std::vector<std::vector<double>> asked;
  bool placed_there = true;
  glyph_deps_hold() = [&](const std::vector<double>& deps) {
    asked.push_back(deps);
    return placed_there;
  };
  auto paint = [&](WindowTree& win, int32_t i, double o) {
    ++paints;
    add_glyph_deps({5, 10, 20});
    const UiNode& r = win.node(i);
    push_box(win.instances, r.x, r.y, r.laid_width, r.laid_height, 0, colour.get(), 0, 0, o);
  };
  // An enclosing recording collects what the row samples, painted or shown.
  std::vector<double> outer;
  glyph_dep_collector() = &outer;
  for (double y : {100.0, 101.0}) {
    place(10, y);
    w().instances.count = 0;
    paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  }
  EXPECT_EQ(paints, 1);
  EXPECT_EQ(row.retained->glyph_deps, (std::vector<double>{5, 10, 20}));
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_EQ(outer, (std::vector<double>{5, 10, 20, 5, 10, 20}));
  // The glyph went elsewhere in the atlas: painted and recorded again.
  placed_there = false;
  place(10, 102);
  w().instances.count = 0;
  paint_retained_row(w(), row, 1, 1.0, ctx, paint);
  EXPECT_EQ(paints, 2);
  EXPECT_EQ(w().instances.count, 1);
  glyph_dep_collector() = nullptr;
  glyph_deps_hold() = nullptr;
}

TEST_F(Rows, ARecordingHoldsOnlyUnderTheRangeCollectionItWasMadeIn) {
  frame(10, 100);
  frame(10, 101.5);
  EXPECT_EQ(paints, 1);
  // Inside a raised node's range the row paints again, and is kept under that state.
  ctx.range_on = 1;
  frame(10, 103);
  EXPECT_EQ(paints, 2);
  ASSERT_TRUE(row.retained);
  EXPECT_EQ(row.retained->range_state, 1);
  frame(10, 104.5);
  EXPECT_EQ(paints, 2);
  ctx.range_on = 0;
  frame(10, 106);
  EXPECT_EQ(paints, 3);
}

}  // namespace
}  // namespace ulra
