// Small operations of the node side: colour channels, the record of which state a ground
// getter read, drag velocities, the tree's hand-over lists, the viewport value, layout
// children rebuilt, timed work and the after-change step, the whole words setter, claims,
// the text origin's side, the painted-node list and the pressed read.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "signals/signal.h"
#include "signals/watch.h"
#include "style/color.h"
#include "view/binding.h"
#include "view/tree.h"

namespace ulra {
namespace {

TEST(BlendChannel, WorkedComposites) {
  struct Case {
    BlendRecord r;
    // Picks the channel by its bit position in the colour: a shift of 24 takes the highest byte,
    // 0x12 of 0x12345678, and 8 takes 0x56.
    int32_t shift;
    int32_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // An opaque top gives the top channel exactly.
      {{1.0, 0x12345678u, 1.0, 0xABCDEF00u, 1.0}, 24, 0x12},
      {{1.0, 0x12345678u, 0.3, 0xABCDEF00u, 1.0}, 8, 0x56},
      // Half of 255 over an opaque 0: 127.5 + 0.5 = 128.
      {{0.5, 0xFF000000u, 1.0, 0x00000000u, 1.0}, 24, 128},
      // A NaN composite gives 0.
      {{nan, 0xFF000000u, 1.0, 0x00000000u, 1.0}, 24, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(blend_channel(c.r, c.shift), c.want);
  // The whole composite keeps its edge answers.
  EXPECT_EQ(blend_colours(0x11223344u, 0xAABBCC00u), 0x11223344u);
  // The second colour lies on top of the first. An empty bottom gives the top back unchanged, with
  // its own alpha of 0x80 kept.
  EXPECT_EQ(blend_colours(0x11223300u, 0xAABBCC80u), 0xAABBCC80u);
  // Red with alpha 128 of 255 over opaque black gives 255 * 128 / 255 = 128, or 0x80, in the red
  // channel, and the result is opaque.
  EXPECT_EQ(blend_colours(0x000000FFu, 0xFF000080u), 0x800000FFu);
}

// Both switches are on before the view exists, and so before a ground getter is bound to it. With
// the frame log off, state reads are not noted and the recorded mask would stay 0.
struct GroundFixture {
  Tree t;
  View v;
  GroundFixture() {
    t.developer_checks = true;
    t.frame_log_on = true;
    v = t.root_view().child(nullptr);
  }
};

TEST(GroundReadMask, RecordsWhatTheGetterReadAndRestoresTheMask) {
  GroundFixture f;
  // The mask is shared by everything that reads state. The 4 stands for a read already noted by an
  // outer reader, which the getter must neither see in its record nor wipe out.
  state_read_mask() = 4;
  set_ground(f.v, [&] {
    f.t.note_state_read(1);
    return 0x102030FFu;
  });
  // The record holds just the getter's own read: 1, and not 4 | 1 = 5.
  EXPECT_EQ(f.t.node(f.v.slot).ground_read, 1);
  EXPECT_EQ(f.t.node(f.v.slot).paint.ground, 0x102030FFu);
  EXPECT_EQ(state_read_mask(), 4);
  // A constant ground reads nothing.
  set_ground(f.v, 0x000000FFu);
  // The constant also replaces the 1 left by the earlier getter, so the record always belongs to
  // the ground now in use.
  EXPECT_EQ(f.t.node(f.v.slot).ground_read, 0);
  // The mask outlives the test and is cleared for the next one.
  state_read_mask() = 0;
}

TEST(GroundReadMask, ANodeGoneMeanwhileIsNotWrittenAndTheValueStillComes) {
  GroundFixture f;
  View other = f.t.root_view().child(nullptr);
  // The wrapped getter is kept and called by hand after its node is gone, as a late binding run
  // would do.
  auto wrapped = ground_read_mask(f.v, [&] {
    f.t.note_state_read(2);
    return 7u;
  });
  f.v.remove();
  // Removing detaches the node; flushing the detached ones then gives up its slot before the
  // getter runs.
  f.t.flush_detached();
  state_read_mask() = 1;
  EXPECT_EQ(wrapped(), 7u);
  // The mask is put back on this path too: it stays 1 and does not become 1 | 2 = 3.
  EXPECT_EQ(state_read_mask(), 1);
  EXPECT_EQ(f.t.node(other.slot).ground_read, 0);
  state_read_mask() = 0;
}

TEST(StateReads, NothingIsNotedWhileFramesAreNotLogged) {
  Tree t;
  state_read_mask() = 0;
  t.note_state_read(1);
  EXPECT_EQ(state_read_mask(), 0);
  // The same call is noted once the log is on, so the 0 above came from the switch.
  t.frame_log_on = true;
  t.note_state_read(2);
  EXPECT_EQ(state_read_mask(), 2);
  state_read_mask() = 0;
}

TEST(DragVelocity, ReadAtTheNewestSampleAndZeroWithoutATracker) {
  DragEvent e;
  EXPECT_EQ(e.velocity_y(), std::make_pair(0.0, 0.0));
  EXPECT_EQ(e.velocity_x(), std::make_pair(0.0, 0.0));
  VelocityTracker tr;
  // Samples at 1000, 1010, up to 1040 with values 0, 20, up to 80: a rise of 80 over 40 ms.
  for (int i = 0; i <= 4; ++i) tr.add(1000 + 10 * i, 2.0 * 10 * i);  // 2 units per ms
  // Taken long after the samples: read at the newest one, the velocity is still there.
  e.velocity.y = std::make_shared<VelocitySnapshot>(tr.snapshot(5000));
  auto [v, at] = e.velocity_y();
  EXPECT_NEAR(v, 2.0, 1e-9);
  // The time that comes back is that of the newest sample, not the 5000 at which the snapshot was
  // taken. A velocity worked out at 5000 would have to cover almost four seconds without movement.
  EXPECT_EQ(at, 1040);
  // The axes have separate snapshots; the one that was never set still answers zero.
  EXPECT_EQ(e.velocity_x(), std::make_pair(0.0, 0.0));
}

TEST(TreeLists, TakingAListTwiceGivesNothingTheSecondTime) {
  Tree t;
  View a = t.root_view().child(nullptr);
  t.released_ids.clear();
  a.remove();
  t.flush_detached();
  // Taking moves the ids out and leaves the list empty, so a second consumer in the same round
  // would get nothing.
  std::vector<NodeId> first = t.take_removed_ids();
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.front().slot, a.slot);
  EXPECT_TRUE(t.take_removed_ids().empty());
  // The list passes on whatever ids it is given: no node with this one was made here.
  t.follow_moved_nodes.push_back(NodeId{3, 1});
  EXPECT_EQ(t.take_moved_parents().size(), 1u);
  EXPECT_TRUE(t.take_moved_parents().empty());
}

TEST(TreeLists, TheLiveCountLeavesFreedSlotsOut) {
  Tree t;
  EXPECT_EQ(t.live_count(), 1) << "the root";
  View a = t.root_view().child(nullptr);
  t.root_view().child(nullptr);
  EXPECT_EQ(t.live_count(), 3);
  a.remove();
  // The slot is freed by the flush, so it has to come before the count of 2.
  t.flush_detached();
  EXPECT_EQ(t.live_count(), 2);
  t.clear_all();
  EXPECT_EQ(t.live_count(), 1) << "only the root is left";
}

TEST(Viewport, FollowersTakeANewValueOnceAndTheSignalMoves) {
  Tree t;
  View f = t.root_view().child(nullptr);
  View g = t.root_view().child(nullptr);
  t.node(f.slot).follows_viewport = true;
  // Both nodes are listed, but just one carries the follows_viewport mark. The list alone does not
  // make a node take the value.
  t.viewport_followers = {f.slot, g.slot};
  int seen = 0;
  Watch w = watch([&] { ++seen; });
  w.run([&] { return t.viewport_signal.get(); });
  t.set_size(100, 100, 0.0);
  // The frame lays the tree out first, so a dirty mark found after the call comes from the new
  // value.
  t.frame(0);
  t.set_viewport_value(2.0);
  EXPECT_EQ(t.node(f.slot).layout.style.viewport, 2.0);
  EXPECT_EQ(t.node(g.slot).layout.style.viewport, 0.0);  // does not follow it
  EXPECT_NE(t.node(f.slot).layout.dirty, 0);
  // Read untracked, so that the check does not itself subscribe to the signal.
  EXPECT_EQ(t.viewport_signal.untracked(), 2.0);
  EXPECT_EQ(seen, 1);
  // The watch is run again to renew its subscription. Without that, an unchanged count of 1
  // further down would not show that the second call wrote nothing.
  w.run([&] { return t.viewport_signal.get(); });
  t.frame(16);
  t.set_viewport_value(2.0);  // the same value writes nothing
  EXPECT_EQ(t.node(f.slot).layout.dirty, 0);
  EXPECT_EQ(seen, 1);
  w.dispose();
}

TEST(LayoutChildren, RebuiltThroughStructureNodesInTreeOrder) {
  Tree t;
  View box = t.root_view().child(nullptr);
  View a = box.child(nullptr);
  // A structure node takes part in the tree but not in the layout. Its child is lifted into the
  // enclosing box at the place where the structure node stands, here between the two ordinary
  // children.
  View s = box.structure_child();
  View b = s.child(nullptr);
  View c = box.child(nullptr);
  LayoutNode& l = t.node(box.slot).layout;
  // Both lists and the queue are emptied so that what they hold afterwards can come from the
  // rebuild alone.
  l.children.clear();
  l.child_nodes.clear();
  t.renumber_queue.clear();
  t.rebuild_layout_children(box.slot);
  EXPECT_EQ(l.children, (std::vector<int32_t>{a.slot, b.slot, c.slot}));
  ASSERT_EQ(l.child_nodes.size(), 3u);
  // child_nodes runs parallel to children: the entry at an index points to the layout of the slot
  // at the same index.
  EXPECT_EQ(l.child_nodes[1], &t.node(b.slot).layout);
  EXPECT_NE(t.node(box.slot).layout.dirty, 0);
  EXPECT_EQ(t.renumber_queue, std::vector<int32_t>{box.slot});
  // The statistic is a running total that may already be above zero, so the difference is checked
  // and not the value.
  int64_t before = t.stats.relayouts;
  t.relayout_child(box.slot, a.slot);
  EXPECT_EQ(t.stats.relayouts, before + 1);
  EXPECT_EQ(t.relayout_count, 1);
}

TEST(TimedWork, TheAfterChangeStepRunsWhenTimeMovesAndNeverFromInsideTimers) {
  Tree t;
  int changes = 0;
  t.set_change_hook([&] { ++changes; });
  View v = t.root_view().child(nullptr);
  // The clock is set by hand to 100, so that going to 50 is a step back and the pending change
  // stays for the later call.
  t.timers_time = 100;
  t.change_pending = true;
  t.advance_to(50);  // not later: no step
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(t.timers_time, 100);
  double inner_clock = -1;
  int late_runs = 0;
  v.at(150, [&] {
    // If the nested call ran timers, the one at 300 would fire from inside the one at 150, and the
    // clock would end at 400.
    t.advance_to(400);  // nested: runs no timers and leaves the clock
    inner_clock = t.timers_time;
  });
  v.at(300, [&] { ++late_runs; });
  // Going to 200 runs the change step once and the timer at 150, but not the one at 300. The inner
  // clock still reads 100, which shows that the clock is moved after the timers have run.
  t.advance_to(200);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(inner_clock, 100);
  EXPECT_EQ(late_runs, 0);
  EXPECT_EQ(t.timers_time, 200);
}

TEST(TimedWork, TimeIsWatchedWhileSomethingReadsTheTimeSignal) {
  Tree t;
  EXPECT_FALSE(t.time_watched());
  Watch w = watch([] {});
  // The subscription comes from reading the signal inside run; creating the watch is not enough.
  // Disposing it ends the subscription, and with it the answer of time_watched.
  w.run([&] { return t.time_signal.get(); });
  EXPECT_TRUE(t.time_watched());
  w.dispose();
  EXPECT_FALSE(t.time_watched());
}

TEST(WordsSetter, StoresInkLookAndOptionBeforeBinding) {
  Tree t;
  View v = t.root_view().child(nullptr);
  // Runs left from earlier words would no longer fit the new text; they are put here to show that
  // the setter drops them.
  t.node(v.slot).paint.words_runs = {1, 2};
  TextLook look;
  look.size = 20;
  // Asks for wrapping although the setter stores a look that does not wrap. The caller's look is
  // copied, so it keeps its 1.
  look.wraps = 1;
  set_words(v, String(u"hi"), 0x112233FFu, look, true, true);
  const PaintRecord& p = t.node(v.slot).paint;
  EXPECT_EQ(p.words, u"hi");
  EXPECT_TRUE(p.words_runs.empty());
  EXPECT_EQ(p.ink, 0x112233FFu);
  EXPECT_EQ(p.words_look.size, 20);
  EXPECT_EQ(p.words_look.wraps, 0);  // a copy that does not wrap
  EXPECT_EQ(p.words_option_b, 1);
  // The node also gets a measure function, through which the layout can learn the size of the
  // words.
  EXPECT_TRUE(static_cast<bool>(t.node(v.slot).layout.measure));
  // None for ink and look leaves the node's; the second option is never cleared here.
  set_words(v, String(u"ho"), std::nullopt, std::nullopt, false, false);
  // The second call changes the text alone: the missing ink leaves the earlier colour, and the
  // option stays 1 even though false was passed.
  EXPECT_EQ(t.node(v.slot).paint.ink, 0x112233FFu);
  EXPECT_EQ(t.node(v.slot).paint.words_option_b, 1);
}

TEST(NodeSetters, AClaimMakesTheNodeInteractiveAndMovesItsVersion) {
  Tree t;
  View v = t.root_view().child(nullptr);
  // Read before the call, because the check is that the version moves by exactly one, whatever it
  // starts from.
  int32_t version = t.node(v.slot).claim_version;
  auto record = std::make_shared<int>(5);
  set_claim(
      v, [](double, double) { return true; }, 2, record, [](double x, double) { return x > 0; });
  const Node& n = t.node(v.slot);
  EXPECT_TRUE(n.interactive);
  EXPECT_EQ(n.claim_version, version + 1);
  EXPECT_EQ(n.cold_read().claim_flag, 2);
  // The shared pointers are compared, so the node must hold the very same record and not an equal
  // one.
  EXPECT_EQ(n.cold_read().claim_record, record);
  EXPECT_TRUE(n.cold_read().claim_test(1, 0));
  set_box_record(v, record);
  EXPECT_EQ(t.node(v.slot).cold_read().box_record, record);
  View dead = View::dead(&t);
  // A dead view comes back with slot -1, and no node is written.
  EXPECT_EQ(set_claim(dead, nullptr, 0, nullptr, nullptr).slot, -1);
}

// A text 100 wide in a column 300 wide with 10 of padding on each side.
TEST(LeanSide, BySideOfTheEnclosingColumn) {
  struct Case {
    double x;
    double want;  // with left 1 and right 2
  };
  // The padding leaves the span from 10 to 290. At 10 the text touches the left edge, giving 1; at
  // 190 its right edge is at 290, giving 2; at 100 there are 90 free on both sides, giving the
  // mean (1 + 2) / 2 = 1.5.
  const Case cases[] = {{10, 1}, {190, 2}, {100, 1.5}};
  for (const Case& c : cases) {
    Tree t;
    View col = t.root_view().child(nullptr);
    // The structure node in between has no width of its own to measure against, so the search for
    // the enclosing column has to pass through it.
    View hold = col.structure_child();
    View text = hold.child(nullptr);
    LayoutNode& cl = t.node(col.slot).layout;
    cl.width = 300;
    set_padding_left(cl.style, points(10));
    set_padding_right(cl.style, points(10));
    t.node(0).layout.width = 300;
    t.node(text.slot).layout.width = 100;
    t.node(text.slot).layout.x = c.x;
    EXPECT_EQ(t.lean_side(text.slot, 1, 2), c.want) << c.x;
  }
  // In a row the midpoint, whatever the place.
  Tree t;
  View row = t.root_view().child(nullptr);
  View text = row.child(nullptr);
  // Direction 1 makes it a row. The place of the text is never set in this part, as the answer
  // does not depend on it.
  t.node(row.slot).layout.style.direction = 1;
  t.node(row.slot).layout.width = 300;
  t.node(text.slot).layout.width = 100;
  EXPECT_EQ(t.lean_side(text.slot, 1, 2), 1.5);
}

TEST(StructureQueries, OverAllChildrenSortLastAndScrollBarsAreFoundUpward) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = t.root_view().child(nullptr);
  View c = t.root_view().child(nullptr);
  set_over_all(b, true);
  // Creation order would be a, b, c. The marked child moves to the end, while the other two keep
  // their order.
  EXPECT_EQ(t.root_children_flat(), (std::vector<int32_t>{a.slot, c.slot, b.slot}));
  View inner = a.child(nullptr);
  EXPECT_FALSE(t.reads_scroll_bar(inner.id()));
  // The hook sits on the parent and the question is asked of the child, so the answer is found by
  // walking up.
  t.node(a.slot).cold().scroll_bar_hook = [] {};
  EXPECT_TRUE(t.reads_scroll_bar(inner.id()));
  EXPECT_FALSE(t.scroll_bar_registered(a.id()));
  // Having the hook and being registered are separate: the registration is an entry under the slot
  // that holds the full id. After the removal below both queries turn false, although the test
  // never erases this entry itself.
  t.scroll_bars[a.slot] = a.id();
  EXPECT_TRUE(t.scroll_bar_registered(a.id()));
  a.remove();
  t.flush_detached();
  EXPECT_FALSE(t.reads_scroll_bar(inner.id()));
  EXPECT_FALSE(t.scroll_bar_registered(a.id()));
}

TEST(PaintedList, ADeepNodeIsListedWithEachAncestorBeforeIt) {
  Tree t;
  auto placed = [&](View parent, double w, double h) {
    View v = parent.child(nullptr);
    LayoutStyle& st = t.node(v.slot).layout.style;
    set_width(st, points(w));
    set_height(st, points(h));
    t.node(v.slot).paint.ground = 0x000000FFu;
    return v;
  };
  View outer = placed(t.root_view(), 200, 100);
  View side = placed(t.root_view(), 50, 50);
  View mid = placed(outer, 100, 50);
  View deep = placed(mid, 20, 20);
  // The root gets a ground as well, so that it is painted and can head the list.
  t.node(0).paint.ground = 0xFFFFFFFFu;
  deep.on_press([] {});
  t.node(deep.slot).trace = std::make_shared<int>(7);
  t.node(side.slot).trace = std::make_shared<int>(8);
  // Sizes exist after a frame, so the window size is set and one frame run before the painted
  // nodes are asked for.
  t.set_size(400, 300, 0.0);
  t.frame(0);
  // The predicate is given the trace record of a node. It accepts the 7 of the deep node and
  // refuses the 8 of the side node, which is therefore missing from the list even though it is
  // painted; the ancestors come in without a matching record.
  auto list = t.painted_list([](const void* r) { return *static_cast<const int*>(r) == 7; });
  ASSERT_EQ(list.size(), 4u);
  const NodeId want[] = {t.root_view().id(), outer.id(), mid.id(), deep.id()};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(list[i].id, want[i]) << i;
    // The parent is an index into the list and not a slot: -1 for the root, then 0, 1 and 2 down
    // the chain.
    EXPECT_EQ(list[i].parent, static_cast<int32_t>(i) - 1) << i;
  }
  EXPECT_TRUE(list[3].pressable);
  // Being pressable belongs to the node with the handler and does not pass to its ancestors.
  EXPECT_FALSE(list[2].pressable);
  EXPECT_EQ(list[3].width, 20);
}

TEST(PressedRead, FollowsThePressTargetAndStartsTrueWhileStatesAreForced) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = t.root_view().child(nullptr);
  EXPECT_FALSE(a.pressed());
  t.set_press_target(a.id());
  EXPECT_TRUE(a.pressed());
  t.force_state = true;
  // This is the first read of b, made under the forced state, so it starts true although b is not
  // the press target.
  EXPECT_TRUE(b.pressed());  // made while forced
  t.force_state = false;
  // The target moves from a to b and then to nobody. Each view that loses it goes back to false,
  // which also clears the true that b started with.
  t.set_press_target(b.id());
  t.set_press_target(NodeId{});
  EXPECT_FALSE(b.pressed());
  EXPECT_FALSE(a.pressed());
  EXPECT_FALSE(View::dead(&t).pressed());
}

}  // namespace
}  // namespace ulra
