// Keyed lists: identity of rows across reorder, insert and remove, leaving rows, and
// keys of every kind.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

#include "view/builders.h"

namespace ulra {
namespace {

// Holds a tree and a keyed list of ints whose items are their own keys. The items closure captures
// `this`, so a copied or moved IntList would leave its list reading through the first object;
// build it in place.
struct IntList {
  Tree tree;
  Signal<std::vector<int>> items{std::vector<int>{}};
  std::shared_ptr<EachState<int, int>> st;
  std::map<int, int> item_seen;  // key -> last item the row saw

  explicit IntList(std::vector<int> first, double leave = 0, bool at_once = true) {
    items.set(std::move(first));
    EachOptions<int, int> o;
    o.items = [this] { return items.get(); };
    o.key = [](const int& i) { return i; };
    o.build = [](View, const Signal<int>&) {};
    o.at_once = at_once;
    if (leave > 0) o.leave = leave;
    st = each(View::ref_at(tree, 0), std::move(o));
  }
  // key -> View of its shown row, from the list's own map.
  std::map<int, View> rows() {
    std::map<int, View> m;
    st->rows.each([&](const int& k, RowEntry<int>& e) { m[k] = e.view; });
    return m;
  }
  std::vector<int32_t> children() { return tree.node(st->host.slot).children; }
};

// Keeps the first of equal values in the order they come, as the list does with repeated keys: {3,
// 3, 2, 2, 9, 9} gives {3, 2, 9}.
std::vector<int> distinct(const std::vector<int>& v) {
  std::vector<int> out;
  for (int x : v) {
    if (std::find(out.begin(), out.end(), x) == out.end()) out.push_back(x);
  }
  return out;
}

TEST(KeyedReconcile, KeepsIdentityAcrossChanges) {
  struct Case {
    const char* name;
    std::vector<int> before, after;
  };
  const Case cases[] = {
      {"reorder", {1, 2, 3, 4}, {4, 2, 1, 3}},
      {"reverse", {1, 2, 3, 4, 5}, {5, 4, 3, 2, 1}},
      {"insert front, middle, back", {2, 4}, {1, 2, 3, 4, 5}},
      {"remove", {1, 2, 3, 4}, {1, 3}},
      {"remove all", {1, 2, 3}, {}},
      {"from empty", {}, {3, 1, 2}},
      {"empty to empty", {}, {}},
      {"duplicates after", {1, 2, 3}, {3, 3, 2, 2, 9, 9}},
      {"duplicates before", {1, 2, 2, 3}, {2, 1}},
      {"replace every key", {1, 2}, {3, 4}},
      {"mixed", {1, 2, 3, 4, 5, 6}, {6, 7, 2, 8, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IntList l(c.before);
    auto before = l.rows();
    std::vector<int> b = distinct(c.before), a = distinct(c.after);
    ASSERT_EQ(before.size(), b.size());
    // rows_built counts up over the list's whole life, first pass included, so only the difference
    // tells what this change built.
    int built_before = l.st->rows_built;
    l.items.set(c.after);
    auto after = l.rows();
    ASSERT_EQ(after.size(), a.size());
    int kept = 0;
    std::vector<int32_t> want_children;
    for (int k : a) {
      View v = after.at(k);
      EXPECT_TRUE(node_alive(v));
      want_children.push_back(v.slot);
      if (before.count(k)) {
        ++kept;
        // The same slot alone would not prove the same row, since a released slot is used again;
        // the generation check settles it.
        EXPECT_EQ(v.slot, before.at(k).slot) << "key " << k << " lost its node";
        EXPECT_EQ(v.generation, before.at(k).generation);
      }
    }
    // Rows of gone keys go at once (at_once, no leave); new keys get one new row each.
    for (auto& [k, v] : before) {
      if (std::find(a.begin(), a.end(), k) == a.end()) {
        EXPECT_FALSE(node_alive(v)) << "key " << k;
      }
    }
    // In the mixed case five keys come after, of which 6, 2 and 4 stay, so exactly 5 - 3 = 2 rows
    // are built, for 7 and 8.
    EXPECT_EQ(l.st->rows_built - built_before, static_cast<int>(a.size()) - kept);
    EXPECT_EQ(l.children(), want_children);
    // The layout children of the laid-out ancestor follow the new order.
    EXPECT_EQ(l.tree.node(0).layout.children, want_children);
  }
}

// The builder runs once for a row, so a changed item with a known key can reach the row only
// through the signal the builder was given.
TEST(KeyedReconcile, StayingRowGetsTheNewItemThroughItsSignal) {
  struct Rec {
    int key;
    int value;
    bool operator==(const Rec&) const = default;
  };
  Tree tree;
  Signal<std::vector<Rec>> items(std::vector<Rec>{{1, 10}, {2, 20}});
  int builds = 0;
  std::map<int, Signal<Rec>> signals;
  EachOptions<Rec, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const Rec& r) { return r.key; };
  o.build = [&](View, const Signal<Rec>& s) {
    ++builds;
    // Stores a copy of the signal, which goes on following the row: the checks below read the new
    // value through it.
    signals.emplace(s.peek().key, s);
  };
  o.at_once = true;
  auto st = each(View::ref_at(tree, 0), std::move(o));
  items.set({{2, 21}, {1, 10}});
  EXPECT_EQ(builds, 2);
  EXPECT_EQ(signals.at(2).peek().value, 21);
  EXPECT_EQ(signals.at(1).peek().value, 10);
}

TEST(KeyedReconcile, LeavingRowComesBackWhileItsLeaveRuns) {
  IntList l({1, 2, 3}, /*leave=*/200);
  View two = l.rows().at(2);
  l.items.set({1, 3});
  EXPECT_TRUE(node_alive(two));  // leaving, still a child
  // A leave_start of 0 or more means the node is leaving, and a negative one that it is not.
  EXPECT_GE(l.tree.node(two.slot).leave_start, 0);
  EXPECT_TRUE(l.st->leaving_rows.contains(2));
  // Kept after its former neighbour.
  EXPECT_EQ(l.children(),
            (std::vector<int32_t>{l.rows().at(1).slot, two.slot, l.rows().at(3).slot}));
  // The list finds key 2 among its leaving rows and takes the same node back, so leave_start is
  // cleared and rows_built stays at the three of the first pass.
  l.items.set({1, 2, 3});
  EXPECT_EQ(l.rows().at(2).slot, two.slot);
  EXPECT_EQ(l.rows().at(2).generation, two.generation);
  EXPECT_LT(l.tree.node(two.slot).leave_start, 0);
  EXPECT_EQ(l.st->rows_built, 3);
}

TEST(KeyedReconcile, KeyBackAfterItsLeaveEndedBuildsANewRow) {
  IntList l({1, 2}, /*leave=*/200);
  View two = l.rows().at(2);
  l.items.set({1});
  l.tree.end_due_leaves(1000);
  EXPECT_FALSE(node_alive(two));
  l.items.set({1, 2});
  // Compares ids and not slots, because the new row may be given the slot that was just released.
  EXPECT_NE(l.rows().at(2).id(), two.id());
  EXPECT_FALSE(l.st->leaving_rows.contains(2));
  EXPECT_EQ(l.children().size(), 2u);
}

TEST(KeyedReconcile, LeavingEntryNoLongerLeavingIsRemovedBeforeItsKeyIsBuiltAgain) {
  IntList l({1, 2}, /*leave=*/200);
  View two = l.rows().at(2);
  l.items.set({1});
  // Something stopped the leave without the list knowing: the node is alive, not leaving.
  l.tree.node(two.slot).leave_start = -1;
  // The list still has key 2 in leaving_rows, so this pass meets an entry whose node is alive but
  // can no longer be taken back as a leaving row.
  l.items.set({1, 2});
  EXPECT_FALSE(node_alive(two));
  EXPECT_EQ(l.children().size(), 2u);  // no untracked copy beside the new row
  EXPECT_EQ(l.children()[1], l.rows().at(2).slot);
}

// Key lookup must not use plain ==: NaN has to find its own row again although NaN != NaN, and
// -0.0 and 0.0 have to name one row.
TEST(KeyedReconcile, DoubleKeysCompareByBits) {
  Tree tree;
  double nan = std::numeric_limits<double>::quiet_NaN();
  Signal<std::vector<double>> items(std::vector<double>{nan, 1.0, -0.0});
  EachOptions<double, double> o;
  o.items = [&] { return items.get(); };
  o.key = [](const double& d) { return d; };
  o.build = [](View, const Signal<double>&) {};
  o.at_once = true;
  auto st = each(View::ref_at(tree, 0), std::move(o));
  EXPECT_EQ(st->rows.size(), 3u);
  View nan_row = st->rows.find(nan)->view;
  View zero_row = st->rows.find(0.0)->view;
  // NaN items never compare equal, so every set re-runs the pass; rows must not pile up.
  for (int i = 0; i < 3; ++i) items.set(std::vector<double>{0.0, nan, 2.0 + i});
  EXPECT_EQ(st->rows.size(), 3u);
  EXPECT_EQ(st->rows.find(nan)->view.id(), nan_row.id());
  EXPECT_EQ(st->rows.find(-0.0)->view.id(), zero_row.id());
  EXPECT_EQ(tree.node(st->host.slot).children.size(), 3u);
  items.set(std::vector<double>{});
  EXPECT_EQ(st->rows.size(), 0u);
  EXPECT_FALSE(node_alive(nan_row));
}

TEST(KeyedReconcile, RebuildReplacesTheRowAndTheOldOneLeavesWithoutInput) {
  Tree tree;
  Signal<std::vector<int>> items(std::vector<int>{4, 5});
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const int& i) { return i; };
  o.build = [](View, const Signal<int>&) {};
  o.leave = 100;
  // Asked about the key of a row that would otherwise stay; true makes the list build a new row
  // for 5, while 4 only moves.
  o.rebuild = [](const int& k) { return k == 5; };
  auto st = each(View::ref_at(tree, 0), std::move(o));
  View old5 = st->rows.find(5)->view;
  View old4 = st->rows.find(4)->view;
  items.set({5, 4});
  View new5 = st->rows.find(5)->view;
  EXPECT_NE(new5.id(), old5.id());
  EXPECT_EQ(st->rows.find(4)->view.id(), old4.id());
  ASSERT_TRUE(node_alive(old5));
  EXPECT_TRUE(tree.node(old5.slot).press_off);
  EXPECT_EQ(tree.node(old5.slot).cold_read().says, nullptr);
  EXPECT_FALSE(st->leaving_rows.contains(5));  // never brought back
}

TEST(KeyedReconcile, RowsAreMarkedBeforeTheirBuilderRuns) {
  Tree tree;
  Signal<std::vector<int>> items(std::vector<int>{1});
  bool marked = false;
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const int& i) { return i; };
  // Read inside the builder, as a check after each() could not tell whether the mark came before
  // or after the build.
  o.build = [&](View r, const Signal<int>&) { marked = tree.node(r.slot).keyed_row; };
  auto st = each(View::ref_at(tree, 0), std::move(o));
  EXPECT_TRUE(marked);
  // A transparent host is passed over in layout, which is why rows show up as layout children of
  // node 0.
  EXPECT_TRUE(tree.node(st->host.slot).transparent);
}

// Progress is 0 for a node at rest and 1 for one wholly gone; a leave climbs towards 1 and a
// return falls back to 0.
TEST(KeyedReconcile, LeaveProgress) {
  Node n;
  EXPECT_EQ(n.transition_progress(5), 0);
  n.leave_start = 100;
  n.leave_duration = 200;
  // (150 - 100) / 200 = 0.25; past the end it is held at 1.
  EXPECT_DOUBLE_EQ(n.transition_progress(150), 0.25);
  EXPECT_DOUBLE_EQ(n.transition_progress(1000), 1.0);
  n.leave_start = -1;
  n.return_start = 200;
  n.return_from = 0.5;
  // The return runs at the leave's pace, from 0.5 down by (250 - 200) / 200 = 0.25, so 0.25 is
  // left; it stops at 0.
  EXPECT_DOUBLE_EQ(n.transition_progress(250), 0.25);
  EXPECT_DOUBLE_EQ(n.transition_progress(900), 0.0);
  n.leave_start = 0;
  n.leave_duration = 0;
  // A duration of 0 must not be divided by: the leave is over at its first moment. return_start is
  // still set here, so a leave goes before a return.
  EXPECT_DOUBLE_EQ(n.transition_progress(0), 1.0);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A key that drops out of `items` but is in `kept` loses its place, not its node: the row is
// parked with its watches paused until the key returns or is no longer kept.
TEST(KeyedReconcile, KeptRowsParkWithPausedWatchersAndComeBack) {
  Tree tree;
  Signal<std::vector<int>> items(std::vector<int>{1, 2, 3});
  Signal<std::vector<int>> kept(std::vector<int>{2});
  Signal<int> outside(0);
  int runs = 0;
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.kept = [&] { return kept.get(); };
  o.key = [](const int& i) { return i; };
  o.build = [&](View row, const Signal<int>& s) {
    if (s.peek() == 2)
      watch<int>(
          row, [&] { return outside.get(); }, [&](const int&) { ++runs; });
  };
  o.at_once = true;
  auto st = each(View::ref_at(tree, 0), std::move(o));
  View two = st->rows.find(2)->view;
  EXPECT_EQ(runs, 1);
  items.set({1, 3});
  EXPECT_TRUE(node_alive(two));
  EXPECT_EQ(tree.node(two.slot).parent, -1);  // detached, kept
  outside.set(1);
  EXPECT_EQ(runs, 1);  // paused while parked
  items.set({2, 1, 3});
  EXPECT_EQ(st->rows.find(2)->view.id(), two.id());
  EXPECT_EQ(tree.node(st->host.slot).children.front(), two.slot);
  EXPECT_EQ(runs, 2);  // resumed at the end of the pass, with what it owed
  items.set({1, 3});
  // kept is followed like items: setting it alone runs a pass, which removes the parked row.
  kept.set({});
  EXPECT_FALSE(node_alive(two));  // no longer kept: removed
  EXPECT_EQ(st->rows_built, 3);
}

TEST(KeyedReconcile, ListOfFillsTheDefaultsAndKeepsRowsByKey) {
  Tree tree;
  Signal<std::vector<int>> items{std::vector<int>{1, 2, 3}};
  int built = 0;
  auto st = list_of<int, int>(
      View::ref_at(tree, 0), [&] { return items.get(); }, [](const int& i) { return i; },
      [&](View, const Signal<int>&) { ++built; });
  ASSERT_NE(st, nullptr);
  EXPECT_EQ(built, 3);
  EXPECT_FALSE(st->pops);
  View second = st->rows.find(2)->view;
  items.set({2, 3, 4});
  tree.lay_out_now();
  // Three builds at first and one for key 4; 2 and 3 keep their rows.
  EXPECT_EQ(built, 4);
  EXPECT_EQ(st->rows.find(2)->view.slot, second.slot);
  EXPECT_EQ(st->rows.find(1), nullptr);
}

}  // namespace
TEST(KeyedReconcile, AHeldParkedRowRunsUntilTheAfterFrameWorkAndPausesWhenLetGo) {
  Tree tree;
  Signal<std::vector<int>> items(std::vector<int>{1, 2});
  Signal<std::vector<int>> kept(std::vector<int>{2});
  Signal<int> outside(0);
  bool hold = true;
  int runs = 0;
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.kept = [&] { return kept.get(); };
  // While this answers true a parked row goes on running its watches, but no longer than to the
  // after-frame work, which pauses it though hold is still true.
  o.hold = [&](const int&) { return hold; };
  o.key = [](const int& i) { return i; };
  o.build = [&](View row, const Signal<int>& s) {
    if (s.peek() == 2)
      watch<int>(
          row, [&] { return outside.get(); }, [&](const int&) { ++runs; });
  };
  o.at_once = true;
  auto st = each(View::ref_at(tree, 0), std::move(o));
  View two = st->rows.find(2)->view;
  items.set({1});
  EXPECT_EQ(tree.node(two.slot).parent, -1);
  outside.set(1);
  EXPECT_EQ(runs, 2);  // held: still running
  tree.run_after_frame();
  outside.set(2);
  EXPECT_EQ(runs, 2);  // paused by the after-frame work
  // Taken back, it resumes at the end of the pass with what it missed.
  items.set({2, 1});
  EXPECT_EQ(st->rows.find(2)->view.id(), two.id());
  EXPECT_EQ(runs, 3);

  // Parked again, held, and let go at a later pass before the frame's end: paused then.
  items.set({1});
  outside.set(3);
  EXPECT_EQ(runs, 4);
  hold = false;
  items.set({1, 5});
  outside.set(4);
  // The pass for {1, 5} asks hold again, and this time pauses the parked row without waiting for
  // run_after_frame.
  EXPECT_EQ(runs, 4);
  EXPECT_TRUE(node_alive(two));
}

TEST(KeyedReconcile, AnEqualItemNotifiesNobodyAndPopsDoNothingWhenTheListEmpties) {
  struct Rec {
    int key;
    int value;
    bool operator==(const Rec&) const = default;
  };
  Tree tree;
  Signal<std::vector<Rec>> items(std::vector<Rec>{{1, 10}, {2, 20}});
  std::map<int, int> heard;
  EachOptions<Rec, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const Rec& r) { return r.key; };
  o.build = [&](View row, const Signal<Rec>& s) {
    int k = s.peek().key;
    // The closures outlive the builder's call, so the signal and the key are taken by value; heard
    // belongs to the test and is taken by reference.
    watch<Rec>(
        row, [s] { return s.get(); }, [&heard, k](const Rec&) { ++heard[k]; });
  };
  o.leave = 200;
  o.pops = true;
  auto st = each(View::ref_at(tree, 0), std::move(o));
  EXPECT_EQ(heard, (std::map<int, int>{{1, 1}, {2, 1}}));
  // Only the item of key 2 differs; item 1 compares equal by Rec's operator==, so the watch in its
  // row is not woken.
  items.set({{1, 10}, {2, 21}});
  EXPECT_EQ(heard, (std::map<int, int>{{1, 1}, {2, 2}}));
  // Nothing left to hold a place: the rows leave as rows, tracked, instead of popping.
  items.set({});
  EXPECT_EQ(st->leaving_rows.size(), 2u);
}

}  // namespace ulra
