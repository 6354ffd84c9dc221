// Frame output channels: what a kept row puts back, moved and cut, and how captured output
// prints.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "paint/clip_stack.h"
#include "ui/app/window_tree.h"
#include "ui/view_ride/channels.h"

namespace ulra {
namespace {

struct Channels : ::testing::Test {
  void SetUp() override {
    current_window_tree = WindowTree::make();
    channel_stores() = ChannelStores{};
    clip_stack().numbers.clear();
    push_clip(0, 0, 100, 100);
  }
  void TearDown() override { clip_stack().numbers.clear(); }
  WindowTree& w() { return window_tree(); }
  void hit(int32_t id, int32_t flags, int32_t end, Rect4 r) {
    w().hit_ids_next.push_back(id);
    w().hit_flags_next.push_back(flags);
    w().hit_ends_next.push_back(end);
    w().hit_rects_next.insert(w().hit_rects_next.end(), r.begin(), r.end());
    w().hit_clips_next.insert(w().hit_clips_next.end(), 24, 0.0);
  }
};

TEST_F(Channels, ARegionOutsideTheClipIsDroppedAndNestingIsRenumbered) {
  hit(1, 0, 3, {0, 0, 50, 50});        // holds the next two
  hit(2, 4, 2, {200, 200, 250, 250});  // falls outside once put back
  hit(3, 0, 3, {10, 10, 20, 20});
  w().hover_only_regions = {2};
  auto marks = channels_mark(row_channels(), w());
  marks[0] = 0;
  auto taken = channels_take(row_channels(), w(), marks);
  channels_rewind(row_channels(), w(), marks);
  EXPECT_TRUE(w().hit_ids_next.empty());
  EXPECT_TRUE(w().hover_only_regions.empty());
  channels_put_back(taken, w(), OffsetRecord{5, 5, 0});
  EXPECT_EQ(w().hit_ids_next, (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(w().hit_ends_next, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(w().hover_only_regions, (std::vector<int32_t>{1}));
  EXPECT_EQ(w().hit_rects_next[4], 15);
}

TEST_F(Channels, WithoutAClipEveryRectangleStillMovesWithTheOffset) {
  hit(1, 0, 1, {0, 0, 10, 10});
  w().scroll_ids_next = {9};
  w().scroll_rects_next = {0, 0, 10, 10};
  w().scroll_boxes_next.push_back({1, 2, {0, 0, 10, 10}});
  channel_stores().sels.push_back({"0", {}, 1, 1, {0, 0, 10, 10}, 0.5, 3, 0});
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
  EXPECT_EQ(channel_stores().runs[0].baseline, 15);
}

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
  EXPECT_EQ(dump_number(0.5 / 64), "1");
  EXPECT_EQ(dump_number(-0.5 / 64), "0");
  EXPECT_EQ(dump_number(NAN), "0");
  EXPECT_EQ(dump_number(1e300), "9223372036854775807");
  int64_t first = dump_id(987654);
  EXPECT_EQ(dump_id(987654), first);
  EXPECT_EQ(dump_id(987655), first + 1);
  EXPECT_EQ(dump_id(0), 0);
  hit(987654, 0, 1, {0, 0, 1, 1});
  auto taken = channels_take(row_channels(), w(), {0, 0, 0, 0, 0});
  std::string text = channels_dump(taken);
  EXPECT_EQ(text.rfind("hit " + std::to_string(first) + " 1 0 0 64 64 clip", 0), 0u) << text;
  EXPECT_EQ(text.find(" marks "), std::string::npos);
}

}  // namespace
}  // namespace ulra
