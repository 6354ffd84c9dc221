// Per-node side tables and the paint owner log.
#include <gtest/gtest.h>

#include <cmath>

#include "rides/owner_log.h"
#include "window/side_table.h"

namespace ulra {
namespace {

TEST(NodeSideTable, SlotsGenerationsAndCount) {
  side_table_epoch = 1;
  NodeSideTable<int32_t> t;
  t.set(NodeId{5, 0}, 50);
  // Storage reaches up to the highest slot set, so slot 5 alone makes six slots (0 to 5) while the
  // count stays at one entry.
  EXPECT_EQ(t.slot_count(), 6u);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(*t.get(NodeId{5, 0}), 50);
  EXPECT_EQ(t.get(NodeId{5, 1}), nullptr);  // a newer life of the slot
  t.remove(NodeId{5, 1});                   // wrong generation: nothing
  EXPECT_EQ(t.count(), 1);
  t.set(NodeId{5, 1}, 51);  // replaces the stale entry, count unchanged
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(t.get(NodeId{5, 0}), nullptr);
  t.set(NodeId{-1, 0}, 9);  // no node: nothing
  EXPECT_EQ(t.count(), 1);
  t.set(NodeId{2, 3}, 23);
  // Entries come out in slot order, not in the order they were set: slot 2 was written last but is
  // listed first.
  std::vector<NodeId> e = t.entries();
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0], (NodeId{2, 3}));
  EXPECT_EQ(e[1], (NodeId{5, 1}));
  t.remove(NodeId{2, 3});
  EXPECT_EQ(t.count(), 1);
  EXPECT_FALSE(t.has(NodeId{2, 3}));
}

TEST(NodeSideTable, EntriesOfAnEarlierTreeNeverMatch) {
  // A later view tree numbers its slots and generations afresh.
  side_table_epoch = 7;
  NodeSideTable<int32_t> t;
  t.set(NodeId{3, 0}, 1);
  side_table_epoch = 8;
  EXPECT_FALSE(t.has(NodeId{3, 0}));
  // The entry left from epoch 7 is replaced, not counted beside the new one, so the count is 1 and
  // not 2.
  t.set(NodeId{3, 0}, 2);
  EXPECT_EQ(t.count(), 1);
  EXPECT_EQ(*t.get(NodeId{3, 0}), 2);
}

TEST(NodeSideTable, SwapSavesAndRestores) {
  side_table_epoch = 1;
  NodeSideTable<int32_t> live;
  live.set(NodeId{1, 0}, 10);
  NodeSideTable<int32_t> saved;
  saved.swap(live);
  EXPECT_EQ(live.count(), 0);
  live.set(NodeId{4, 0}, 40);  // written while the window is away
  // The second swap brings the 10 back and moves the 40 out into saved.
  live.swap(saved);
  EXPECT_EQ(live.count(), 1);
  EXPECT_EQ(*live.get(NodeId{1, 0}), 10);
  EXPECT_FALSE(live.has(NodeId{4, 0}));
}

struct OwnerLog : ::testing::Test {
  // The log is global state, so each test has to start from an emptied one.
  void SetUp() override { reset_owner_log(); }
};

TEST_F(OwnerLog, DefaultsPastTheEnd) {
  EXPECT_EQ(owner_of(5), -1);
  EXPECT_EQ(tag_of(5), 0);
  EXPECT_EQ(source_of(5), nullptr);
  paint_owners.current_owner = 3;
  note_owner(10);
  EXPECT_EQ(paint_owners.owners.size(), 11u);
  EXPECT_EQ(owner_of(9), -1);
  EXPECT_EQ(owner_of(10), 3);
}

TEST_F(OwnerLog, ReorderFollowsMarkedRangesToTheEnd) {
  for (int32_t p = 0; p < 9; ++p) {
    paint_owners.current_owner = 100 + p;
    note_owner(p);
    paint_owners.tags[p] = p;
  }
  paint_owners.current_owner = -7;
  // Ranges are half-open: {2, 4} takes positions 2 and 3, {6, 7} takes only 6. The unmarked 0, 1,
  // 4, 5, 7, 8 close up in order, then 2, 3, 6 follow.
  reorder_owner_log({{2, 4}, {6, 7}}, 9);
  const int32_t want[] = {100, 101, 104, 105, 107, 108, 102, 103, 106};
  for (int32_t p = 0; p < 9; ++p) {
    EXPECT_EQ(owner_of(p), want[p]) << p;
    // Each tag was its owner minus 100, so this fails if tags and owners move differently.
    EXPECT_EQ(tag_of(p), want[p] - 100) << p;
  }
  EXPECT_EQ(paint_owners.current_owner, -7);
}

TEST(OwnerLogRgb, ReadsSlotsEightToTen) {
  std::vector<double> inst(120, 0.0);
  inst[60 + 8] = 0.25;
  inst[60 + 9] = 0.5;
  inst[60 + 10] = -0.0;
  inst[60 + 11] = 9;
  std::array<double, 3> rgb = inst_rgb(inst, 60);
  EXPECT_EQ(rgb[0], 0.25);
  EXPECT_EQ(rgb[1], 0.5);
  // Negative zero compares equal to zero, so only the sign bit shows that the value came through
  // unchanged.
  EXPECT_TRUE(std::signbit(rgb[2]));
}

}  // namespace
}  // namespace ulra
