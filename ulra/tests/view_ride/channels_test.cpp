// Frame output channels: what a kept row puts back, moved and cut, and how captured output
// prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "paint/clip_stack.h"
#include "rides/channels.h"
#include "rides/owner_log.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

// Takes the output a row has added to the window's lists and the shared channel stores, rewinds
// those lists, and puts the output back moved by an offset and cut by a clip. The order is mark,
// take, rewind, put back: a mark is the position in a list from which entries count as the row's,
// so a test that sets one to 0 claims what is already there. The fixture starts this shared state
// afresh before a test, under one clip from 0 to 100 on both axes. TextRuns adds a text engine, to
// check what painted text feeds in.
struct Channels : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    channel_stores() = ChannelStores{};
    clip_stack().numbers.clear();
    push_clip(0, 0, 100, 100);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  WindowTree& w() { return window_tree(); }
  // Appends one region to lists that must stay in step: one id, flag and end, four edges (left,
  // top, right, bottom) and 24 clip numbers. The end is an index into these lists, one past the
  // last region nested inside, so a region at place 2 that holds nothing has end 3.
  void hit(int32_t id, int32_t flags, int32_t end, Rect4 r) {
    w().hit_ids_next.push_back(id);
    w().hit_flags_next.push_back(flags);
    w().hit_ends_next.push_back(end);
    w().hit_rects_next.insert(w().hit_rects_next.end(), r.begin(), r.end());
    w().hit_clips_next.insert(w().hit_clips_next.end(), 24, 0.0);
  }
};

// The regions sit at places 0, 1 and 2. Moved by 5, the second spans 205 to 255, past the clip,
// and goes. The third drops from place 2 to 1, so both remaining ends become 2, and the hover-only
// entry, which holds a place and not an id, turns from 2 to 1.
TEST_F(Channels, ARegionOutsideTheClipIsDroppedAndNestingIsRenumbered) {
  hit(1, 0, 3, {0, 0, 50, 50});        // holds the next two
  hit(2, 4, 2, {200, 200, 250, 250});  // falls outside once put back
  hit(3, 0, 3, {10, 10, 20, 20});
  w().hover_only_regions = {2};
  auto marks = channels_mark(row_channels(), w());
  // The first mark belongs to the hit lists: 0 claims all three regions, while the other marks
  // stay at the ends of their lists.
  marks[0] = 0;
  auto taken = channels_take(row_channels(), w(), marks);
  channels_rewind(row_channels(), w(), marks);
  EXPECT_TRUE(w().hit_ids_next.empty());
  EXPECT_TRUE(w().hover_only_regions.empty());
  channels_put_back(taken, w(), OffsetRecord{5, 5, 0});
  EXPECT_EQ(w().hit_ids_next, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(w().hit_ends_next, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(w().hover_only_regions, (std::vector<int32_t>{1}));
  // Each region has four edges, so index 4 is the left edge of the second one kept: 10 + 5.
  EXPECT_EQ(w().hit_rects_next[4], 15);
}

// The offset record's last number is -1 for no clip, where 0 means the clip pushed by the fixture.
TEST_F(Channels, WithoutAClipEveryRectangleStillMovesWithTheOffset) {
  hit(1, 0, 1, {0, 0, 10, 10});
  w().scroll_ids_next = {9};
  w().scroll_rects_next = {0, 0, 10, 10};
  w().scroll_boxes_next.push_back({1, 2, {0, 0, 10, 10}});
  channel_stores().sels.push_back({{}, {}, 1, 1, {0, 0, 10, 10}, 0.5, 3, 0});
  channel_stores().runs.push_back({"word", 0, 10, 8, 0, 10});
  auto marks = channels_mark(row_channels(), w());
  for (int32_t& m : marks) m = 0;
  auto taken = channels_take(row_channels(), w(), marks);
  channels_rewind(row_channels(), w(), marks);
  channels_put_back(taken, w(), OffsetRecord{3, 7, -1});
  EXPECT_EQ(w().hit_rects_next, (std::vector<double>{3, 7, 13, 17}));
  EXPECT_EQ(w().scroll_rects_next, (std::vector<double>{3, 7, 13, 17}));
  EXPECT_EQ(w().scroll_boxes_next[0].rect, (Rect4{3, 7, 13, 17}));
  const SelectionRect& s = channel_stores().sels[0];
  EXPECT_EQ(s.rect, (Rect4{3, 7, 13, 17}));
  EXPECT_EQ(s.x, 4);
  EXPECT_EQ(s.alpha, 1.0);  // comes back as emitted
  EXPECT_EQ(s.caret, -1.0);
  EXPECT_EQ(channel_stores().runs[0].x0, 3);
  // The run went in with baseline 8, top 0 and bottom 10, and the baseline moves down by 7 with
  // the rest.
  EXPECT_EQ(channel_stores().runs[0].baseline, 15);
}

// The last three numbers of a run are baseline, top and bottom. The first run spans 110 to 125,
// wholly past the clip's bottom at 100; the second spans 90 to 105, and its bottom stays 105
// instead of being cut to 100.
TEST_F(Channels, ARunBelowTheClipIsDroppedAndOneAcrossItsEdgeIsKeptWhole) {
  channel_stores().runs.push_back({"below", 0, 10, 120, 110, 125});
  channel_stores().runs.push_back({"across", 0, 10, 98, 90, 105});
  auto marks = channels_mark(row_channels(), w());
  for (int32_t& m : marks) m = 0;
  auto taken = channels_take(row_channels(), w(), marks);
  channels_rewind(row_channels(), w(), marks);
  channels_put_back(taken, w(), OffsetRecord{0, 0, 0});
  ASSERT_EQ(channel_stores().runs.size(), 1u);
  EXPECT_EQ(channel_stores().runs[0].text, "across");
  EXPECT_EQ(channel_stores().runs[0].bottom, 105);
}

TEST_F(Channels, DumpsPrintSixtyFourthsAndStableOrdinals) {
  // Numbers are rounded to the nearest sixty-fourth with halves going up, so half of one gives 1
  // and minus half gives 0. NaN has a fixed answer, and a value too large stops at the greatest
  // 64-bit integer.
  EXPECT_EQ(dump_number(0.5 / 64), "1");
  EXPECT_EQ(dump_number(-0.5 / 64), "0");
  EXPECT_EQ(dump_number(NAN), "0");
  EXPECT_EQ(dump_number(1e300), "9223372036854775807");
  // Ordinals are given out in order of first sight and last for the process, so the test compares
  // with the first one it gets instead of a fixed number.
  int64_t first = dump_id(987654);
  EXPECT_EQ(dump_id(987654), first);
  EXPECT_EQ(dump_id(987655), first + 1);
  EXPECT_EQ(dump_id(0), 0);
  hit(987654, 0, 1, {0, 0, 1, 1});
  auto taken = channels_take(row_channels(), w(), {0, 0, 0, 0, 0});
  std::string text = channels_dump(taken);
  // Finding the text at position 0 makes this a prefix check. After the ordinal come the end, 1,
  // and the edges 0, 0, 1, 1 in sixty-fourths.
  EXPECT_EQ(text.rfind("hit " + std::to_string(first) + " 1 0 0 64 64 clip", 0), 0u) << text;
  EXPECT_EQ(text.find(" marks "), std::string::npos);
}

TEST_F(Channels, SelectionKeysPrintByKindInTheirDumpLine) {
  // Asked for up front, since the expected text for kind 1 needs the ordinal and not the raw id.
  // Kind 2 prints its numbers as they are.
  const int64_t node = dump_id(4242001);
  struct Case {
    SelectionKey key;
    std::string text;
  } cases[] = {
      {{}, "0"},
      {{1, 4242001, 0, 0, {}}, std::to_string(node)},
      {{2, 7, 3, 9, {1, 0, 2}}, "w7/3/9/[1, 0, 2]"},
      {{2, -1, 0, 1, {}}, "w-1/0/1/[]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selection_key_text(c.key), c.text);
    // Assigning replaces the entry of the case before, so the dump holds a single line. The alpha
    // 1.0 and caret -1.0 given here do not appear in that line.
    channel_stores().sels = {{c.key, {4, 5}, 1, 2, {1, 2, 11, 12}, 1.0, -1.0, 3}};
    std::string dumped = channels_dump(channels_take(row_channels(), w(), {0, 0, 0, 0, 0}));
    EXPECT_EQ(dumped, "sel " + c.text + " [4, 5] 64 128 64 128 704 768 3\n");
  }
}

TEST_F(Channels, APutBackBarCarriesItsThumbAndPrintsEveryNumber) {
  WindowTree::ScrollBox bar;
  bar.key = 77;
  bar.box_id = 4242002;
  bar.rect = {0, 0, 10, 100};
  bar.thumb_x = 6, bar.thumb_y = 20, bar.thumb_w = 4, bar.thumb_h = 30, bar.ratio = 2;
  w().scroll_boxes_next.push_back(bar);
  auto marks = channels_mark(row_channels(), w());
  marks[3] = 0;
  auto taken = channels_take(row_channels(), w(), marks);
  channels_rewind(row_channels(), w(), marks);
  const std::string id = std::to_string(dump_id(4242002));
  // The thumb prints as x, y, height, width: 6, 20, 30 and 4 times 64. The ratio 2 is scaled too,
  // to 128, but the key 77 prints as it is.
  EXPECT_EQ(channels_dump(taken), "bar " + id + " 0 0 0 640 6400 384 1280 1920 256 128 77\n");
  // Moved by (5, 8) under the clip (0, 0, 100, 100): the track is cut, the thumb follows.
  channels_put_back(taken, w(), OffsetRecord{5, 8, 0});
  ASSERT_EQ(w().scroll_boxes_next.size(), 1u);
  const WindowTree::ScrollBox& back = w().scroll_boxes_next[0];
  // The bottom would be 100 + 8 = 108 and is cut to 100.
  EXPECT_EQ(back.rect, (Rect4{5, 8, 15, 100}));
  EXPECT_EQ(back.thumb_x, 11);
  EXPECT_EQ(back.thumb_y, 28);
  EXPECT_EQ(back.key, 77);
}

// The base set-up must run too, as it replaces the channel stores and so puts runs_on back to its
// default. The paint owners are shared state as well, and are cleared on both sides of a test.
struct TextRuns : Channels {
  void SetUp() override {
    Channels::SetUp();
    host = testing::install_test_host();
    reset_text_engine();
    paint_owners = PaintOwners{};
  }
  void TearDown() override {
    paint_owners = PaintOwners{};
    Channels::TearDown();
  }
  std::shared_ptr<testing::TestHost> host;
};

TEST_F(TextRuns, PaintedTextFeedsTheRunsOnlyWhileTheyAreKeptAndNoPictureIsCopied) {
  auto lay = layout_text_lines(u" ab \n\ncd", 20, 400, 1e9, false, 0, 0, 0, 0, 0);
  const double H = lay->line_height;
  emit_text_runs(*lay, 10, 50, -1e9, 1e9);
  EXPECT_TRUE(channel_stores().runs.empty()) << "runs are not being kept";
  channel_stores().runs_on = true;
  paint_owners.current_source = std::make_shared<int>(1);
  emit_text_runs(*lay, 10, 50, -1e9, 1e9);
  EXPECT_TRUE(channel_stores().runs.empty()) << "a pre-made picture brings its own runs";
  paint_owners.current_source.reset();
  emit_text_runs(*lay, 10, 50, -1e9, 1e9);
  // The empty middle line gives no run; each run is trimmed and placed at (10, 50).
  ASSERT_EQ(channel_stores().runs.size(), 2u);
  const TextRunEntry& first = channel_stores().runs[0];
  EXPECT_EQ(first.text, "ab");
  // The leading space is trimmed from the text but still takes up width, so the run starts to the
  // right of 10.
  EXPECT_GT(first.x0, 10);
  EXPECT_GT(first.x1, first.x0);
  EXPECT_EQ(first.top, 50);
  EXPECT_EQ(first.bottom, 50 + H);
  EXPECT_EQ(first.baseline, 50 + lay->baseline);
  EXPECT_EQ(channel_stores().runs[1].text, "cd");
  EXPECT_EQ(channel_stores().runs[1].top, 50 + 2 * H);
  // Only lines overlapping from..to: here the last one.
  channel_stores().runs.clear();
  // The third line spans 50 + 2H to 50 + 3H, so this narrow band lies wholly inside it.
  emit_text_runs(*lay, 10, 50, 50 + 2.5 * H, 50 + 2.6 * H);
  ASSERT_EQ(channel_stores().runs.size(), 1u);
  EXPECT_EQ(channel_stores().runs[0].text, "cd");
}

}  // namespace
}  // namespace ulra
