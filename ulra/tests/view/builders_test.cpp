// The structure watcher, the tree-wide batch and the conditional builders.
#include <gtest/gtest.h>

#include <optional>

#include "view/builders.h"

namespace ulra {
namespace {

// Counts how often a watcher's apply runs and keeps the value it was last handed. The watcher's
// lambdas capture `this`, so a Counted must stay where it was constructed; the tests keep it as a
// local and never copy it.
struct Counted {
  Tree tree;
  Signal<int> value{0};
  int applies{0};
  int last{-1};
  std::function<void()> dispose;
  Counted() {
    // The closing `true` asks for a first apply at once, so applies is 1 and last is 0 before a
    // test has written anything. The counts expected in the tests all include that 1.
    dispose = watch_value<int>(
        tree, [this] { return value.get(); }, [](const int& a, const int& b) { return a == b; },
        [this](const int& v) {
          ++applies;
          last = v;
        },
        true);
  }
};

TEST(StructureWatch, AppliesOnlyRealChanges) {
  Counted c;
  EXPECT_EQ(c.applies, 1);  // run_now
  // Cleared by hand so that the `true` expected after the write of 3 can only come from what
  // follows this line.
  c.tree.frame_wanted = false;
  c.value.set(0);
  EXPECT_EQ(c.applies, 1);
  c.value.set(3);
  EXPECT_EQ(c.applies, 2);
  EXPECT_EQ(c.last, 3);
  EXPECT_TRUE(c.tree.frame_wanted);
  c.tree.frame_wanted = false;
  // The pair ends on 3, the value already applied, and still counts twice: 4 is applied before 3
  // is written, so each write differs from the one before it and 2 + 2 gives 4.
  c.value.set(4);
  c.value.set(3);
  EXPECT_EQ(c.applies, 4);  // each write outside a batch flushes at once
  EXPECT_TRUE(c.tree.frame_wanted);
}

TEST(StructureWatch, TwoWritesInOneTreeBatchApplyOnce) {
  Counted c;
  // Both writes share one apply, which runs when the batch ends and reads the value then held: 1
  // from construction plus 1 is 2, and last is 2 although 1 was written first.
  with_tree_batch([&] {
    c.value.set(1);
    c.value.set(2);
  });
  EXPECT_EQ(c.applies, 2);
  EXPECT_EQ(c.last, 2);
}

TEST(StructureWatch, DisposedWatcherIgnoresItsQueuedApply) {
  Counted c;
  with_tree_batch([&] {
    // The write queues an apply and the dispose comes before the batch flushes it, so the flush
    // meets a watcher that has already ended and the count stays at 1.
    c.value.set(5);
    c.dispose();
  });
  EXPECT_EQ(c.applies, 1);
  c.value.set(6);
  EXPECT_EQ(c.applies, 1);
}

// The first watcher sets b to a + 1 and the second sets a to b + 1, so from a = 1 the values climb
// 2, 3, 4 and never settle. Only the pass limit can end the batch.
TEST(StructureWatch, WatchersFeedingEachOtherStopAfterTheCap) {
  Tree tree;
  Signal<int> a(0), b(0);
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  int runs = 0;
  auto da = watch_value<int>(
      tree, [&] { return a.get(); }, [](const int& x, const int& y) { return x == y; },
      [&](const int& v) {
        ++runs;
        b.set(v + 1);
      },
      false);
  auto db = watch_value<int>(
      tree, [&] { return b.get(); }, [](const int& x, const int& y) { return x == y; },
      [&](const int& v) {
        ++runs;
        a.set(v + 1);
      },
      false);
  with_tree_batch([&] { a.set(1); });
  // An upper bound and not an exact number: the loop has to end in proportion to the limit, while
  // the number of applies in one pass is left open.
  EXPECT_LT(runs, 4 * tree_batch_pass_limit);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("with_tree_batch"), std::string::npos);
  da();
  db();
  // The hook refers to the local `reports`, so it has to be taken off before that vector goes.
  set_rule_hook(nullptr);
}

// Applies the cap left queued belong to their tree: once it is gone, a later tree-wide
// batch (here on a new tree at the same address) must not run them.
TEST(StructureWatch, AppliesLeftByTheCapGoWithTheirTree) {
  // The optional lets the tree be destroyed and built again in the same storage, which is how the
  // second tree gets the address of the first.
  std::optional<Tree> tree;
  tree.emplace();
  Signal<int> a(0), b(0);
  set_rule_hook([](const std::string&) {});
  int runs = 0;
  // Makes one half of a loop; calling it both ways closes it. The inner lambdas capture `from` and
  // `to` by reference, which means the signals a and b themselves, so they stay usable after feed
  // has returned.
  auto feed = [&](Signal<int>& from, Signal<int>& to) {
    return watch_value<int>(
        *tree, [&] { return from.get(); }, [](const int& x, const int& y) { return x == y; },
        [&](const int& v) {
          ++runs;
          to.set(v + 1);
        },
        false);
  };
  auto da = feed(a, b);
  auto db = feed(b, a);
  with_tree_batch([&] { a.set(1); });
  set_rule_hook(nullptr);
  // Proves that the loop really ran; without it the comparison at the end could pass with nothing
  // ever queued.
  ASSERT_GT(runs, 0);
  tree.reset();
  tree.emplace();
  int before = runs;
  // Nothing writes a or b here, so any further run could only be an apply left over from the first
  // tree.
  with_tree_batch([] {});
  EXPECT_EQ(runs, before);
  da();
  db();
}

TEST(Builders, ChildOfADeadParentIsDead) {
  Tree t;
  View root = View::ref_at(t, 0);
  View p = root.child(nullptr);
  p.remove();
  // The build function fails the test if it is called: a child asked of a removed parent must come
  // back dead, with slot -1, without building anything.
  View c = p.child([](View) { FAIL(); });
  EXPECT_EQ(c.slot, -1);
  EXPECT_EQ(c.child(nullptr).slot, -1);
  EXPECT_TRUE(t.node(0).children.empty());
}

TEST(Builders, AdoptPutsBackOnlyDetachedNodes) {
  Tree t;
  View root = View::ref_at(t, 0);
  View a = root.child(nullptr);
  View b = root.child(nullptr);
  a.adopt(b);  // b has a parent: nothing
  EXPECT_EQ(t.node(b.slot).parent, 0);
  EXPECT_TRUE(t.node(a.slot).children.empty());
  // A parent of -1 makes the node detached, the state in which adopt does attach it.
  View c = t.new_node(-1, 0, nullptr);
  a.adopt(c);
  EXPECT_EQ(t.node(c.slot).parent, a.slot);
  EXPECT_EQ(t.node(a.slot).children, (std::vector<int32_t>{c.slot}));
}

TEST(Builders, ShowMakesAndDropsItsChild) {
  Tree t;
  Signal<bool> on(false);
  int built = 0;
  show(
      View::ref_at(t, 0), [&] { return on.get(); }, [&](View) { ++built; }, 0, true);
  // show puts one host under the parent and keeps it; the content comes and goes as the host's
  // child, so this slot stays valid through every switch.
  int32_t host = t.node(0).children[0];
  EXPECT_TRUE(t.node(host).children.empty());
  on.set(true);
  ASSERT_EQ(t.node(host).children.size(), 1u);
  EXPECT_EQ(built, 1);
  on.set(false);
  EXPECT_TRUE(t.node(host).children.empty());
  on.set(true);
  EXPECT_EQ(built, 2);
}

TEST(Builders, PickKeyedRebuildsOnlyOnANewKey) {
  Tree t;
  Signal<int> k(1), other(0);
  std::vector<int> built;
  pick_keyed(
      View::ref_at(t, 0),
      [&] {
        other.get();
        return k.get();
      },
      [&](View, int32_t key) { built.push_back(key); }, true);
  other.set(5);  // read by the selector but the key is the same
  // Only the first of these two writes brings a new key. With the build for the starting key 1
  // that makes {1, 2}, and the host still holds a single child.
  k.set(2);
  k.set(2);
  EXPECT_EQ(built, (std::vector<int>{1, 2}));
  int32_t host = t.node(0).children[0];
  EXPECT_EQ(t.node(host).children.size(), 1u);
}

TEST(Builders, PickKeyedBetweenNeedsBothKeys) {
  Tree t;
  Signal<int> k(1);
  std::vector<std::pair<int, int>> asked;
  pick_keyed(
      View::ref_at(t, 0), [&] { return k.get(); }, [](View, int32_t) {}, false, false, 0,
      [&](int32_t a, int32_t b) {
        asked.push_back({a, b});
        return 0.0;
      });
  // The callback is asked once, with the old key and the new one, 1 and 7. The first build has no
  // key before it and asks nothing.
  k.set(7);
  EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{1, 7}}));
}

TEST(Builders, PickKeyedBetweenWithAMissingKeyIsZero) {
  // put_key hands a choice's key over through this cell. A choice without put_key leaves
  // keyed_no_key in it, and then the answer is 0 without the callback being asked.
  auto cell = std::make_shared<int64_t>(keyed_no_key);
  int asked = 0;
  auto between = keyed_between(cell, [&](int32_t, int32_t) {
    ++asked;
    return 80.0;
  });
  Choice keyed, bare;
  keyed.put_key = [cell] { *cell = 3; };
  EXPECT_EQ(between(keyed, bare), 0.0);
  EXPECT_EQ(between(bare, keyed), 0.0);
  EXPECT_EQ(asked, 0);
  EXPECT_EQ(between(keyed, keyed), 80.0);
  EXPECT_EQ(asked, 1);
  // The cell is put back after a comparison, so a key left by one choice cannot pass for the key
  // of the next.
  EXPECT_EQ(*cell, keyed_no_key);
}

// Show, hide (the leave starts), show (the same child comes back), hide: it leaves again
// and goes once its leave ends.
TEST(Builders, ShowRevivedChildLeavesAgain) {
  Tree t;
  Signal<bool> on(true);
  int built = 0;
  show(
      View::ref_at(t, 0), [&] { return on.get(); }, [&](View) { ++built; }, 100);
  int32_t host = t.node(0).children[0];
  ASSERT_EQ(t.node(host).children.size(), 1u);
  View child = View::ref_at(t, t.node(host).children[0]);
  on.set(false);
  EXPECT_GE(t.node(child.slot).leave_start, 0);
  on.set(true);
  EXPECT_EQ(built, 1);
  ASSERT_TRUE(node_alive(child));
  EXPECT_LT(t.node(child.slot).leave_start, 0);
  // A leave_start of 0 or more means leaving and a negative one means staying. Moving the time to
  // 50 starts the second leave later than the first; with a length of 100 it is over well before
  // the 500 used below.
  t.timers_time = 50;
  on.set(false);
  ASSERT_TRUE(node_alive(child));
  EXPECT_GE(t.node(child.slot).leave_start, 0);
  t.end_due_leaves(500);
  EXPECT_FALSE(node_alive(child));
  EXPECT_TRUE(t.node(host).children.empty());
}

TEST(Builders, WatchHandsTheValue) {
  Tree t;
  View root = View::ref_at(t, 0);
  View a = root.child(nullptr);
  Signal<int> s(1);
  std::vector<int> got;
  watch<int>(
      a, [&] { return s.get(); }, [&](const int& v) { got.push_back(v); });
  s.set(2);
  // The watch was made on `a` and ends with it, so the write of 3 is not handed over.
  a.remove();
  s.set(3);
  EXPECT_EQ(got, (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ulra
