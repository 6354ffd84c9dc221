// By-room children: content built during layout from the width given, bindings run inside.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "layout/layout_node.h"
#include "view/binding.h"
#include "view/by_room.h"
#include "view/node_state.h"

namespace ulra {
namespace {

// A tree with one by-room node that records each build and the width it was built from. The build
// callback captures `this`, so the object must not be moved or copied while its tree is in use.
struct RoomTree {
  Tree t;
  View room_view;
  View leaf;
  int builds = 0;
  std::vector<double> widths;
  explicit RoomTree(bool bound_leaf = true) {
    room_view = by_room(t.root_view(), [this, bound_leaf](View content, Room& room) {
      ++builds;
      widths.push_back(room.wide());
      leaf = content.child(nullptr);
      if (bound_leaf) {
        // The getter runs again in later layouts, after this callback has returned. It keeps the
        // room's address because capturing `room` by value would read the width of a copy.
        Room* r = &room;
        // Half the room: re-run whenever the width changes, before the children are laid.
        set_width(leaf, Live<std::optional<double>>(
                            [r] { return std::optional<double>(r->wide() / 2); }));
      }
      set_height(leaf, Live<std::optional<double>>(std::optional<double>(10)));
    });
  }
};

TEST(ByRoom, ContentIsBuiltOnceFromTheFirstDefiniteWidth) {
  RoomTree r;
  EXPECT_EQ(r.builds, 0);
  r.t.set_size(300, 200, 0.0);
  EXPECT_EQ(r.builds, 1);
  EXPECT_EQ(r.widths, (std::vector<double>{300}));
  EXPECT_DOUBLE_EQ(r.t.node(r.leaf.slot).layout.width, 150);
  // Only the bound width runs again: 280 / 2 = 140, with builds still at 1. The first size gave
  // 300 / 2 = 150.
  r.t.set_size(280, 200, 16.0);
  EXPECT_EQ(r.builds, 1);
  EXPECT_DOUBLE_EQ(r.t.node(r.leaf.slot).layout.width, 140);
}

TEST(ByRoom, AnUndefinedWidthOrAGoneHolderBuildsNothing) {
  RoomTree r;
  LayoutNode& l = r.t.node(r.room_view.slot).layout;
  ASSERT_TRUE(l.measure_is_hook);
  // NAN with mode 0 gives no definite width, so the measure answers 0 and leaves the content
  // unbuilt.
  MeasuredSize m = l.measure(NAN, 0, NAN, 0);
  EXPECT_DOUBLE_EQ(m.width, 0);
  EXPECT_EQ(r.builds, 0);
  // The content is built inside the room node's first child. With that holder gone, even a
  // definite width of 300 builds nothing.
  View holder = View::ref_at(r.t, r.t.node(r.room_view.slot).children.front());
  holder.remove();
  m = l.measure(300, 1, 100, 1);
  EXPECT_DOUBLE_EQ(m.width, 0);
  EXPECT_EQ(r.builds, 0);
}

TEST(ByRoom, MarksInsideStayInsideAndTheNodeItselfBreaksTheRule) {
  RoomTree r(false);
  r.t.set_size(300, 200, 0.0);
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  Tree& t = r.t;
  View holder = View::ref_at(t, t.node(r.room_view.slot).children.front());
  View outside = t.root_view().child(nullptr);
  // Clears the marks left by the first layout, so each dirty flag read below was set by the calls
  // in the hook.
  for (int32_t s : {0, r.room_view.slot, holder.slot, r.leaf.slot, outside.slot})
    t.node(s).layout.dirty = 0;
  run_frame_hook(t, r.room_view.slot, [&] {
    t.mark_layout(r.leaf.slot);
    // Marking the room's own node from inside its build is refused both times, but reported once.
    // The mark on the leaf climbs to the holder and stops below the room node.
    t.mark_layout(r.room_view.slot);
    t.mark_layout(r.room_view.slot);
    t.mark_layout(outside.slot);
    EXPECT_EQ(t.node(outside.slot).layout.dirty, 0);  // waits for the end of the build
  });
  EXPECT_EQ(t.node(r.leaf.slot).layout.dirty, 1);
  EXPECT_EQ(t.node(holder.slot).layout.dirty, 1);
  EXPECT_EQ(t.node(r.room_view.slot).layout.dirty, 0);
  EXPECT_EQ(t.node(outside.slot).layout.dirty, 1);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].rfind("View::by_room: its own box said by the room it is given", 0), 0u);
  set_rule_hook(nullptr);
}

TEST(ByRoom, RoomBindingsRunInsideOnlyAndAreCapped) {
  Tree t;
  View inside = t.root_view().child(nullptr);
  View deep = inside.child(nullptr);
  View outside = t.root_view().child(nullptr);
  std::vector<std::string> ran;
  // Queues a run record by hand. Its function reaches the record through a raw pointer, because a
  // shared_ptr held by the record's own function would keep the record alive for good.
  auto pending = [&](int32_t slot, std::string name, bool queued = true) {
    auto r = std::make_shared<BindingRun>();
    r->slot = slot;
    r->queued = queued;
    r->run = [&ran, name, raw = r.get()] {
      raw->queued = false;
      ran.push_back(name);
    };
    t.pending_bindings.push_back(r);
    return r;
  };
  t.pending_bindings.clear();
  pending(outside.slot, "outside");
  pending(deep.slot, "deep");
  // A record that is no longer queued is dropped without being run: its name is missing from
  // `ran`, and only the outside record is left in the list.
  pending(inside.slot, "inactive", false);
  auto appender = pending(inside.slot, "appender");
  // This run adds a record while the list is being worked through, and that one must still run in
  // the same pass, after its creator.
  appender->run = [&, raw = appender.get()] {
    raw->queued = false;
    ran.push_back("appender");
    pending(deep.slot, "appended");
  };
  t.by_room_slot = inside.slot;
  run_room_bindings(t);
  EXPECT_EQ(ran, (std::vector<std::string>{"deep", "appender", "appended"}));
  ASSERT_EQ(t.pending_bindings.size(), 1u);
  EXPECT_EQ(t.pending_bindings[0]->slot, outside.slot);

  // A binding that queues another every time it runs stops at the cap, reported once.
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  std::function<void()> again;
  int runs = 0;
  again = [&] {
    ++runs;
    auto r = std::make_shared<BindingRun>();
    r->slot = deep.slot;
    r->queued = true;
    r->run = again;
    t.pending_bindings.push_back(r);
  };
  // Called by hand only to put the first record in the list; runs is then reset so that it counts
  // just the runs made by run_room_bindings.
  again();
  runs = 0;
  run_room_bindings(t);
  EXPECT_EQ(runs, room_binding_run_limit);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_FALSE(t.pending_bindings.empty());
  t.by_room_slot = -1;
  // The record left over at the cap refers to locals of this test, so the list is emptied before
  // they go.
  t.pending_bindings.clear();
  set_rule_hook(nullptr);
}

// What the content learns of a node's height comes from measuring it at the room's width,
// before the frame's layout places it, and follows the width.
TEST(ByRoom, TallIsMeasuredAtTheRoomsWidthBeforeLayoutPlacesIt) {
  Tree t;
  View leaf;
  std::vector<double> seen;
  Signal<double> tall{0.0};
  View room_view = by_room(t.root_view(), [&](View content, Room& room) {
    leaf = content.child(nullptr);
    set_margin_left(t.node(leaf.slot).layout.style, points(10));
    // Keeps the area at 6000, so the height follows from the width. The left margin of 10 comes
    // off first: a room of 310 measures at 300 and gives 20, one of 160 measures at 150 and gives
    // 40. The test on w avoids a division by zero.
    t.node(leaf.slot).layout.measure = [](double w, int32_t, double, int32_t) {
      return MeasuredSize{w, w > 0 ? 6000 / w : 0};
    };
    tall = room.tall(leaf);
    seen.push_back(tall.untracked());
  });
  t.set_size(310, 400, 0.0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(tall.untracked(), 6000.0 / 300);
  t.set_size(160, 400, 16.0);
  EXPECT_DOUBLE_EQ(tall.untracked(), 6000.0 / 150);
  (void)room_view;
}

}  // namespace
}  // namespace ulra
