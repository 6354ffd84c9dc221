// Room given by layout, heights measured in it, and small tree queries.
#include "view/by_room.h"

#include <gtest/gtest.h>

#include "layout/layout_node.h"
#include "view/frame_records.h"
#include "view/tree_queries.h"

namespace ulra {
namespace {

// A by-room node (slot of `room`) holding a row: a measured node whose height is 1000 divided
// by its width, beside a fixed sibling.
struct RoomFixture {
  Tree t;
  View holder, row, measured, sibling;
  double area = 1000;
  RoomFixture() {
    holder = t.root_view().child(nullptr);
    row = holder.child(nullptr);
    measured = row.child(nullptr);
    sibling = row.child(nullptr);
    LayoutStyle& rs = style(row);
    rs.direction = 1;
    set_padding_left(rs, points(3));
    set_padding_right(rs, points(7));
    set_row_gap(rs, points(4));
    set_margin_left(style(measured), points(5));
    set_margin_right(style(measured), points(5));
    set_width(style(sibling), points(50));
    set_margin_left(style(sibling), points(2));
    set_margin_right(style(sibling), StyleLength{10, 2});  // percent: not counted
    t.node(measured.slot).layout.measure = [this](double w, int32_t, double, int32_t) {
      return MeasuredSize{w, w > 0 ? area / w : 0};
    };
  }
  LayoutStyle& style(View v) { return t.node(v.slot).layout.style; }
};

TEST(Room, MeasuredWidthTakesOffWhatLiesBetween) {
  RoomFixture f;
  struct Case {
    double grow, width, want;
  } cases[] = {
      // grow 0: the node's margins and the row's paddings only.
      {0, 220, 1000.0 / (220 - 10 - 10)},
      // grow 1: the sibling's natural width and margin, and one gap, too.
      {1, 220, 1000.0 / (220 - 10 - 10 - 52 - 4)},
      // Narrower than what lies between: measured at width 0.
      {0, 12, 0},
  };
  for (const Case& c : cases) {
    f.style(f.measured).grow = c.grow;
    f.t.node(f.measured.slot).layout.mark_dirty();
    EXPECT_DOUBLE_EQ(measure_height_for_width(f.t, f.measured.slot, f.holder.slot, c.width), c.want)
        << c.grow << " " << c.width;
  }
  EXPECT_EQ(horizontal_margins(f.t, f.sibling.slot), 2);
}

TEST(Room, GivenBuildsOnceAndPublishesHeights) {
  RoomFixture f;
  Room room;
  room.tree = &f.t;
  room.slot = f.holder.slot;
  Signal<double> h{0.0};
  int builds = 0;
  bool built = false;
  auto builder = [&](View, Room& r) {
    ++builds;
    r.entries.push_back(RoomEntry{f.measured, h});
  };
  Room::given(room, f.holder, built, builder, 210, 90.0);
  EXPECT_EQ(builds, 1);
  EXPECT_EQ(room.width.untracked(), 210);
  EXPECT_EQ(room.given_height.untracked(), std::optional<double>(90.0));
  EXPECT_DOUBLE_EQ(h.untracked(), 1000.0 / 190);
  Room::given(room, f.holder, built, builder, 110, std::nullopt);
  EXPECT_EQ(builds, 1);
  EXPECT_DOUBLE_EQ(h.untracked(), 1000.0 / 90);
  // Entries of nodes that went are dropped.
  f.measured.remove();
  f.t.flush_detached();
  Room::tall(room, 110);
  EXPECT_TRUE(room.entries.empty());
}

// A height that changes what it measures was the end of the process: it is reported once,
// the last height stays, and the room is laid out again later.
TEST(Room, HeightThatChangesItsMeasureIsReportedNotFatal) {
  RoomFixture f;
  Room room;
  room.tree = &f.t;
  room.slot = f.holder.slot;
  Signal<double> h{0.0};
  room.entries.push_back(RoomEntry{f.measured, h});
  auto run = std::make_shared<BindingRun>();
  run->slot = f.measured.slot;
  run->queued = true;
  run->run = [&] {
    f.area *= 2;
    f.t.node(f.measured.slot).layout.mark_dirty();
    ++f.t.change_counter;
  };
  f.t.pending_bindings.push_back(run);
  std::vector<std::string> seen;
  set_rule_hook([&](const std::string& m) { seen.push_back(m); });
  size_t deferred = f.t.post_layout.size();
  Room::tall(room, 210);
  set_rule_hook(nullptr);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(
      seen[0].rfind("Room::tall: what reads how tall a node made by its room comes to changed "
                    "that (",
                    0),
      0u);
  EXPECT_DOUBLE_EQ(h.untracked(), 1000.0 / 190);
  EXPECT_GT(f.t.post_layout.size(), deferred);
  // Strict mode stops.
  set_strict_rules(true);
  f.t.pending_bindings.push_back(run);
  EXPECT_THROW(Room::tall(room, 180), RuleBreach);
  set_strict_rules(false);
}

TEST(Room, NaNHeightsCompareEqual) {
  RoomFixture f;
  f.area = NAN;
  Room room;
  room.tree = &f.t;
  room.slot = f.holder.slot;
  Signal<double> h{0.0};
  room.entries.push_back(RoomEntry{f.measured, h});
  auto run = std::make_shared<BindingRun>();
  run->slot = f.measured.slot;
  run->queued = true;
  run->run = [&] { ++f.t.change_counter; };
  f.t.pending_bindings.push_back(run);
  std::vector<std::string> seen;
  set_rule_hook([&](const std::string& m) { seen.push_back(m); });
  Room::tall(room, 210);
  set_rule_hook(nullptr);
  EXPECT_TRUE(seen.empty());
}

TEST(TreeQueries, ChildPathAndOverflow) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = t.root_view().child(nullptr);
  View c = b.child(nullptr);
  EXPECT_EQ(child_path(t, 0), std::optional<std::vector<int32_t>>(std::vector<int32_t>{}));
  EXPECT_EQ(child_path(t, c.slot), std::optional<std::vector<int32_t>>({1, 0}));
  t.node(b.slot).children.clear();
  EXPECT_EQ(child_path(t, c.slot), std::nullopt);
  t.node(a.slot).layout.style.overflow = 2;
  EXPECT_EQ(overflow_of(t, a.id()), 2);
  EXPECT_EQ(overflow_of(t, NodeId{a.slot, a.generation + 1}), 0);
}

}  // namespace
}  // namespace ulra
