// Structure children: keyed child order and its layout children, show and pick revivals,
// leave and enter transitions at worked times, removal of stale children, adoption,
// clearing a tree, and the cost of a burst of leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <random>

#include "layout/curves.h"
#include "view/builders.h"
#include "view/node_state.h"

namespace ulra {
namespace {

// A keyed list of ints under an ordinary box (not the root, whose boxes always relink).
struct Rows {
  Tree tree;
  View box;
  Signal<std::vector<int>> items{std::vector<int>{}};
  Signal<std::vector<int>> kept{std::vector<int>{}};
  std::shared_ptr<EachState<int, int>> st;

  explicit Rows(std::vector<int> first, double leave = 0, bool with_kept = false) {
    items.set(std::move(first));
    box = View::ref_at(tree, 0).child(nullptr);
    EachOptions<int, int> o;
    o.items = [this] { return items.get(); };
    o.key = [](const int& i) { return i; };
    o.build = [](View, const Signal<int>&) {};
    o.at_once = true;
    if (leave > 0) o.leave = leave;
    if (with_kept) o.kept = [this] { return kept.get(); };
    st = each(box, std::move(o));
  }
  View row(int k) {
    RowEntry<int>* e = st->rows.find(k);
    return e ? e->view : View::dead(&tree);
  }
  std::vector<int32_t> children() { return tree.node(st->host.slot).children; }
  std::vector<int32_t> layout_children() { return tree.node(box.slot).layout.children; }
};

TEST(KeyedOrder, CasesCheckedByNodeIdentity) {
  struct Case {
    const char* name;
    std::vector<int> before, after;
    double leave;
    // Keys whose node after must be the node they had before; keys that must be new.
    std::vector<int> same, fresh;
    // The list node's children after, by key (leaving rows included).
    std::vector<int> children;
  };
  const Case cases[] = {
      {"delete", {1, 2, 3}, {1, 3}, 0, {1, 3}, {}, {1, 3}},
      {"swap", {1, 2, 3, 4}, {1, 4, 3, 2}, 0, {1, 2, 3, 4}, {}, {1, 4, 3, 2}},
      {"duplicate keys", {1, 2}, {2, 2, 1, 1, 5, 5}, 0, {1, 2}, {5}, {2, 1, 5}},
      {"insert in the middle", {1, 3}, {1, 2, 3}, 0, {1, 3}, {2}, {1, 2, 3}},
      {"leaving row stays after its neighbour", {1, 2, 3}, {1, 3}, 200, {1, 3}, {}, {1, 2, 3}},
      {"leaving first row stays first", {1, 2}, {2}, 200, {2}, {}, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rows l(c.before, c.leave);
    std::map<int, NodeId> before;
    for (int k : c.before) before[k] = l.row(k).id();
    l.items.set(c.after);
    std::map<int, NodeId> all = before;
    for (int k : c.after) {
      if (l.st->rows.find(k)) all[k] = l.row(k).id();
    }
    for (int k : c.same) EXPECT_EQ(l.row(k).id(), before.at(k)) << "key " << k;
    for (int k : c.fresh) {
      EXPECT_TRUE(node_alive(l.row(k)));
      EXPECT_EQ(before.count(k), 0u);
    }
    std::vector<int32_t> want;
    for (int k : c.children) want.push_back(all.at(k).slot);
    EXPECT_EQ(l.children(), want);
    EXPECT_EQ(l.layout_children(), want);
  }
}

TEST(KeyedOrder, AKeyBackWhileLeavingKeepsItsNodeAndAfterItsLeaveGetsANewOne) {
  Rows l({1, 2, 3}, 200);
  View two = l.row(2);
  l.items.set({1, 3});
  l.items.set({1, 2, 3});
  EXPECT_EQ(l.row(2).id(), two.id());
  EXPECT_LT(l.tree.node(two.slot).leave_start, 0);
  l.items.set({1, 3});
  l.tree.advance_to(1000);
  EXPECT_FALSE(node_alive(two));
  l.items.set({1, 2, 3});
  EXPECT_NE(l.row(2).id(), two.id());
  EXPECT_EQ(l.st->rows_built, 4);
  EXPECT_EQ(l.layout_children(), l.children());
}

TEST(KeyedOrder, AnEqualArrayRunsNoPass) {
  Rows l({1, 2, 3});
  int64_t passes = l.tree.stats.reconciles;
  l.items.set({1, 2, 3});
  EXPECT_EQ(l.tree.stats.reconciles, passes);
  l.items.set({1, 2});
  EXPECT_EQ(l.tree.stats.reconciles, passes + 1);
}

TEST(KeyedOrder, AKeptRowIsReattachedInItsPlace) {
  Rows l({1, 2, 3}, 0, true);
  l.kept.set({2});
  View two = l.row(2);
  l.items.set({1, 3});
  EXPECT_EQ(l.tree.node(two.slot).parent, -1);
  EXPECT_EQ(l.layout_children(), (std::vector<int32_t>{l.row(1).slot, l.row(3).slot}));
  l.items.set({1, 2, 3});
  EXPECT_EQ(l.row(2).id(), two.id());
  EXPECT_EQ(l.tree.node(two.slot).parent, l.st->host.slot);
  std::vector<int32_t> want{l.row(1).slot, two.slot, l.row(3).slot};
  EXPECT_EQ(l.children(), want);
  EXPECT_EQ(l.layout_children(), want);
  EXPECT_EQ(l.st->rows_built, 3);
}

TEST(KeyedOrder, AStayLiveRowBackBeforeItsPutOffPauseIsNeverPausedAndTheParkGoesWithTheList) {
  Tree tree;
  Signal<std::vector<int>> items(std::vector<int>{1, 2, 3});
  Signal<std::vector<int>> kept(std::vector<int>{2, 3});
  Signal<int> outside(0);
  int runs = 0;
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.kept = [&] { return kept.get(); };
  o.hold = [](const int& k) { return k == 2; };
  o.key = [](const int& i) { return i; };
  o.build = [&](View row, const Signal<int>& s) {
    if (s.peek() == 2)
      watch<int>(
          row, [&] { return outside.get(); }, [&](const int&) { ++runs; });
  };
  o.at_once = true;
  View box = View::ref_at(tree, 0).child(nullptr);
  auto st = each(box, std::move(o));
  View two = st->rows.find(2)->view, three = st->rows.find(3)->view;
  items.set({1});
  EXPECT_EQ(tree.node(two.slot).parent, -1);
  outside.set(1);
  EXPECT_EQ(runs, 2);  // held live while parked
  items.set({1, 2});   // back before the put-off pause ran
  tree.run_after_frame();
  outside.set(2);
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(st->rows.find(2)->view.id(), two.id());
  ASSERT_TRUE(node_alive(three));  // parked
  box.remove();
  EXPECT_FALSE(node_alive(three));
  EXPECT_FALSE(node_alive(two));
}

TEST(KeyedOrder, AFewNewRowsAreLinkedInPlaceAndNineRelink) {
  Rows l({1, 3});
  // The list node is not its box's last child, so new rows are inserted in the middle.
  l.box.child(nullptr);
  int64_t relinks = l.tree.stats.relinks;
  l.items.set({1, 2, 3});
  EXPECT_EQ(l.tree.stats.relinks, relinks);
  std::vector<int32_t> flat = l.tree.children_flat(l.box.slot);
  EXPECT_EQ(l.layout_children(), flat);
  EXPECT_EQ(flat.front(), l.row(1).slot);
  EXPECT_EQ(flat[1], l.row(2).slot);
  l.items.set({1, 2, 3, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  EXPECT_EQ(l.tree.stats.relinks, relinks + 1);
  EXPECT_EQ(l.layout_children(), l.tree.children_flat(l.box.slot));
  // A reorder with nothing new is rewritten and relinked.
  l.items.set({3, 2, 1, 10, 11, 12, 13, 14, 15, 16, 17, 18});
  EXPECT_EQ(l.tree.stats.relinks, relinks + 2);
  EXPECT_EQ(l.layout_children(), l.tree.children_flat(l.box.slot));
}

TEST(KeyedOrder, TheInPlaceEditBudgetIsPerBuild) {
  Rows l({1, 100});
  l.box.child(nullptr);
  int64_t relinks = l.tree.stats.relinks;
  // Each pass spends three edits (the insert when the row is made, then its detach and
  // insert in the new order); the budget of eight starts again with every pass.
  std::vector<int> v{1, 100};
  for (int k = 2; k < 8; ++k) {
    v.insert(v.end() - 1, k);
    l.items.set(v);
  }
  EXPECT_EQ(l.tree.stats.relinks, relinks);
  EXPECT_EQ(l.layout_children(), l.tree.children_flat(l.box.slot));
}

TEST(KeyedOrder, OrderOnlyInserts) {
  struct Case {
    std::vector<int32_t> children, order, fresh;
    bool want;
  };
  const Case cases[] = {
      {{1, 2, 9}, {1, 9, 2}, {9}, true},    {{1, 2}, {2, 1}, {}, false},
      {{1, 2}, {1, 2, 7, 8}, {7, 8}, true}, {{7, 1, 2}, {1, 2}, {7}, true},
      {{1, 2, 3}, {1, 3}, {}, false},
  };
  for (const Case& c : cases) EXPECT_EQ(order_only_inserts(c.children, c.order, c.fresh), c.want);
}

// A fresh pre-order of the ordinary nodes, looking through structure nodes.
std::vector<int32_t> fresh_order(const Tree& t) {
  std::vector<int32_t> out;
  std::vector<int32_t> stack{0};
  while (!stack.empty()) {
    int32_t s = stack.back();
    stack.pop_back();
    if (!t.node(s).transparent) out.push_back(s);
    const auto& kids = t.node(s).children;
    for (size_t i = kids.size(); i-- > 0;) stack.push_back(kids[i]);
  }
  return out;
}

TEST(KeyedOrder, ChildOrderAfterRandomChangesIsAFreshNumbering) {
  std::mt19937 rng(19);
  Tree tree;
  View root = View::ref_at(tree, 0);
  // Three lists, one nested in a row of another, under ordinary boxes.
  std::vector<std::unique_ptr<Signal<std::vector<int>>>> items;
  std::vector<std::shared_ptr<EachState<int, int>>> lists;
  std::vector<View> boxes;
  auto make_list = [&](View under) {
    items.push_back(std::make_unique<Signal<std::vector<int>>>(std::vector<int>{1, 2, 3}));
    Signal<std::vector<int>>* sig = items.back().get();
    EachOptions<int, int> o;
    o.items = [sig] { return sig->get(); };
    o.key = [](const int& i) { return i; };
    o.build = [](View r, const Signal<int>&) { r.child(nullptr); };
    o.at_once = true;
    lists.push_back(each(under, std::move(o)));
  };
  View a = root.child(nullptr);
  boxes.push_back(a);
  make_list(a);
  a.child(nullptr);
  View b = root.child(nullptr);
  boxes.push_back(b);
  make_list(b);
  make_list(b);
  tree.renumber();
  for (int step = 0; step < 300; ++step) {
    size_t which = rng() % items.size();
    std::vector<int> v = items[which]->peek();
    switch (rng() % 4) {
      case 0:
        v.insert(v.begin() + static_cast<std::ptrdiff_t>(rng() % (v.size() + 1)),
                 static_cast<int>(rng() % 40));
        break;
      case 1:
        if (!v.empty()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(rng() % v.size()));
        break;
      case 2:
        if (v.size() > 1) std::swap(v[rng() % v.size()], v[rng() % v.size()]);
        break;
      default:
        std::shuffle(v.begin(), v.end(), rng);
    }
    items[which]->set(v);
    if (rng() % 3 == 0) {
      tree.renumber();
      ASSERT_EQ(tree.order, fresh_order(tree)) << "step " << step;
      for (View box : boxes) {
        std::vector<int32_t> flat;
        tree.collect_affected(box.slot, flat);
        ASSERT_EQ(tree.node(box.slot).layout.children, flat) << "step " << step;
      }
    }
  }
}

TEST(KeyedOrder, ChildrenOfAStaleHandleAreEmpty) {
  Tree t;
  View a = View::ref_at(t, 0).child(nullptr);
  a.child(nullptr);
  EXPECT_EQ(a.children().size(), 1u);
  a.remove();
  EXPECT_TRUE(a.children().empty());
}

// -- Show and pick --

TEST(ShowPick, ShowRevivedWithinItsLeaveIsTheSameNodeAndItsHooksRunOnce) {
  Tree t;
  Signal<bool> on(true);
  int built = 0, disposed = 0, revived = 0;
  show(
      View::ref_at(t, 0).child(nullptr), [&] { return on.get(); },
      [&](View c) {
        ++built;
        c.on_leave_dispose([&] { ++disposed; });
        c.on_revive([&] { ++revived; });
      },
      100);
  on.set(false);
  EXPECT_EQ(disposed, 1);
  on.set(true);
  EXPECT_EQ(built, 1);
  EXPECT_EQ(revived, 1);
  on.set(false);
  EXPECT_EQ(disposed, 2);
  t.advance_to(500);
  EXPECT_EQ(revived, 1);
  on.set(true);
  EXPECT_EQ(built, 2);
}

struct Picker {
  Tree tree;
  Signal<int> key{1};
  std::map<int, int> builds;
  std::map<int, View> last;
  Picker(bool keep, int32_t max_kept,
         std::function<double(const Choice&, const Choice&)> between = nullptr,
         bool at_once = true) {
    auto cell = std::make_shared<int64_t>(keyed_no_key);
    auto maker = [this, cell] {
      int32_t k = key.get();
      Choice c;
      c.put_key = [cell, k] { *cell = k; };
      c.matches = [cell, k](const Choice& o) {
        if (o.put_key) o.put_key();
        int64_t held = *cell;
        *cell = keyed_no_key;
        return held == k;
      };
      c.build = [this, k](View v) {
        ++builds[k];
        last[k] = v;
      };
      return c;
    };
    pick(View::ref_at(tree, 0).child(nullptr), maker, at_once, false, 0, std::move(between), keep,
         max_kept);
  }
};

TEST(ShowPick, KeptAlternativesAreBoundedAndRevived) {
  Picker p(true, 2);
  for (int k : {2, 3, 4}) p.key.set(k);
  EXPECT_FALSE(node_alive(p.last[1]));  // the oldest went beyond two kept
  EXPECT_TRUE(node_alive(p.last[2]));
  EXPECT_TRUE(node_alive(p.last[3]));
  View three = p.last[3];
  p.key.set(3);
  EXPECT_EQ(p.builds[3], 1);
  EXPECT_TRUE(node_alive(three));
  EXPECT_GE(p.tree.node(three.slot).parent, 0);
  p.key.set(1);
  EXPECT_EQ(p.builds[1], 2);
}

TEST(ShowPick, ATimedLeaveRevivesOnReturnAndOtherwiseBuildsWhenItEnds) {
  Picker p(
      false, 0, [](const Choice&, const Choice&) { return 300.0; }, false);
  View one = p.last[1];
  p.key.set(2);
  EXPECT_EQ(p.builds[2], 0);  // waits for the leave
  ASSERT_TRUE(node_alive(one));
  EXPECT_GE(p.tree.node(one.slot).leave_start, 0);
  p.tree.advance_to(100);
  p.key.set(1);  // back within the leave: the same node, its leave cancelled
  EXPECT_LT(p.tree.node(one.slot).leave_start, 0);
  p.tree.advance_to(1000);
  EXPECT_EQ(p.builds[2], 0);
  EXPECT_EQ(p.builds[1], 1);
  // A third key during the leave changes nothing until the timer builds what the
  // selector says then.
  p.key.set(3);
  p.key.set(4);
  EXPECT_EQ(p.builds[3] + p.builds[4], 0);
  p.tree.advance_to(1300);
  EXPECT_EQ(p.builds[3], 0);
  EXPECT_EQ(p.builds[4], 1);
  EXPECT_FALSE(node_alive(one));
}

// -- Leaves and transitions at worked times --

TEST(Transitions, LeaveAndReturnProgressAtWorkedTimes) {
  Tree t;
  View host = View::ref_at(t, 0).child(nullptr).structure_child();
  View c = host.child(nullptr);
  t.advance_clock(100);
  host.start_leave(c, 200);
  struct Step {
    double at;
    double progress;
  };
  for (Step s : {Step{100, 0}, Step{125, 0.125}, Step{150, 0.25}}) {
    t.advance_clock(s.at);
    EXPECT_DOUBLE_EQ(c.leave_progress(), s.progress) << s.at;
  }
  host.cancel_leave(c);
  t.advance_clock(175);
  EXPECT_DOUBLE_EQ(c.leave_progress(), 0.125);
  // A leave started during the return continues from the return's progress.
  host.start_leave(c, 200);
  EXPECT_DOUBLE_EQ(t.node(c.slot).leave_start, 150);
  t.advance_clock(349);
  EXPECT_TRUE(node_alive(c));
  t.advance_clock(350);
  EXPECT_FALSE(node_alive(c));
  EXPECT_EQ(c.leave_progress(), 1.0);  // stale
}

TEST(Transitions, EnterAndCloseChannelsAndTheirSettling) {
  Tree t;
  t.set_size(400, 300);
  View column = View::ref_at(t, 0).child(nullptr);
  View host = column.structure_child();
  View a = host.child(nullptr);
  t.advance_to(1000);
  ASSERT_TRUE(t.begin_transition(host, a, 0, 1.0, false, false));
  const BoxChannel& ch = t.node(a.slot).layout.style.channel;
  EXPECT_EQ(ch.presence, 1.0);
  EXPECT_EQ(ch.start_time, 1000);
  EXPECT_TRUE(t.node(a.slot).transition_state);
  // Its end timer was armed before any layout planned its end: it settles 500 ms after it
  // began.
  t.advance_to(1499);
  EXPECT_TRUE(t.node(a.slot).transition_state);
  t.advance_to(1500);
  EXPECT_FALSE(t.node(a.slot).transition_state);
  EXPECT_EQ(ch.presence_factor, 1.0);
  // A close from full presence ends after the hand-off duration.
  ASSERT_TRUE(t.begin_transition(host, a, 40, 0.0, true, false));
  EXPECT_EQ(ch.end_time, 1500 + handoff_duration(40, 0, 0));
  EXPECT_EQ(ch.zero_end, 1);
  t.advance_to(ch.end_time);
  EXPECT_FALSE(t.node(a.slot).transition_state);
  // Nothing starts before the window has a size.
  Tree u;
  View h = View::ref_at(u, 0).child(nullptr).structure_child();
  EXPECT_FALSE(u.begin_transition(h, h.child(nullptr), 0, 1.0, false, false));
}

// A column of boxes of the given heights under a structure child, laid out in a sized
// window, with the frames a window would run.
struct Boxes {
  Tree t;
  View host;
  std::vector<View> boxes;
  explicit Boxes(std::vector<double> heights) {
    t.set_size(400, 1000, 0.0);
    host = t.root_view().child(nullptr).structure_child();
    for (double h : heights) {
      View b = host.child(nullptr);
      set_width(b, std::optional<double>(100));
      set_height(b, std::optional<double>(h));
      boxes.push_back(b);
    }
    at(0);
  }
  void at(double ms) {
    t.advance_clock(ms);
    if (t.animating_at(ms)) t.schedule_frame();
    t.frame(ms);
  }
  Node& node(size_t i) { return t.node(boxes[i].slot); }
  BoxChannel& ch(size_t i) { return node(i).layout.style.channel; }
  double height(size_t i) { return node(i).placed_height; }
};

TEST(Transitions, SiblingsThatBeginTogetherLandTogether) {
  Boxes b({20, 400, 60});
  b.at(1000);
  batch([&] {
    ASSERT_TRUE(b.t.begin_transition(b.host, b.boxes[0], 0, 1.0, false, false));
    ASSERT_TRUE(b.t.begin_transition(b.host, b.boxes[1], 0, 1.0, false, false));
  });
  // On their own a 20 and a 400 high box would take 250 and 350 ms.
  ASSERT_TRUE(b.ch(0).group);
  EXPECT_EQ(b.ch(0).group, b.ch(1).group);
  EXPECT_TRUE(b.ch(0).group->planned);
  const double end = b.ch(0).end_time;
  EXPECT_EQ(b.ch(1).end_time, end);
  EXPECT_GT(end, 1000);
  EXPECT_TRUE(b.t.move_plans.empty());
  // Both grow until that one end and are whole from it on; both settle at it. While they
  // grow the paint clips them to their moving boxes, and stops when they settle.
  for (double ms = 1016; ms < end; ms += 16) {
    b.at(ms);
    EXPECT_LT(b.height(0), 20) << ms;
    EXPECT_LT(b.height(1), 400) << ms;
    EXPECT_TRUE(b.node(0).paint.clips_drawn) << ms;
  }
  b.at(end);
  EXPECT_EQ(b.height(0), 20);
  EXPECT_EQ(b.height(1), 400);
  EXPECT_FALSE(b.node(0).transition_state);
  EXPECT_FALSE(b.node(1).transition_state);
  EXPECT_FALSE(b.node(0).paint.clips_drawn);
  EXPECT_FALSE(b.node(1).paint.clips_drawn);
}

TEST(Transitions, ASiblingStillMovingJoinsTheNextChangeFromWhereItIs) {
  Boxes b({400, 20, 60});
  b.at(1000);
  batch([&] { b.t.begin_transition(b.host, b.boxes[0], 0, 1.0, false, false); });
  b.at(1016);
  b.at(1100);
  ASSERT_TRUE(b.node(0).transition_state);
  const double own_end = b.ch(0).end_time;
  ASSERT_GT(own_end, 1100);
  std::optional<Sample> was = b.ch(0).sample(1100);
  ASSERT_TRUE(was);
  ASSERT_GT(was->value, 0);
  ASSERT_LT(was->value, 400);
  batch([&] { b.t.begin_transition(b.host, b.boxes[1], 0, 1.0, false, false); });
  // The moving box goes on from its value and speed at 1100, on the new group's timing.
  EXPECT_EQ(b.ch(0).start_time, 1100);
  EXPECT_DOUBLE_EQ(b.ch(0).from, was->value);
  EXPECT_DOUBLE_EQ(b.ch(0).velocity, was->velocity);
  ASSERT_TRUE(b.ch(1).group);
  EXPECT_EQ(b.ch(0).group, b.ch(1).group);
  EXPECT_EQ(b.ch(0).end_time, b.ch(1).end_time);
  EXPECT_NE(b.ch(0).end_time, own_end);
  // No jump: the next frame shows it near where it stood.
  b.at(1104);
  EXPECT_NEAR(b.height(0), was->value, 400 * 0.05);
  b.at(b.ch(0).end_time);
  EXPECT_EQ(b.height(0), 400);
  EXPECT_EQ(b.height(1), 20);
}

TEST(Transitions, BoxesThatCloseTogetherArePlannedAtOnceAndTheirLeavesEndWithThem) {
  Boxes b({20, 400, 60});
  b.at(1000);
  batch([&] {
    b.host.drop_child(b.boxes[0], 0, false);
    b.host.drop_child(b.boxes[1], 0, false);
  });
  // Their targets are known (nothing): no pass waits for a layout.
  EXPECT_TRUE(b.t.post_layout.empty());
  EXPECT_TRUE(b.t.move_plans.empty());
  ASSERT_TRUE(b.ch(0).group);
  EXPECT_EQ(b.ch(0).group, b.ch(1).group);
  EXPECT_TRUE(b.ch(0).group->planned);
  const double end = b.ch(0).end_time;
  EXPECT_EQ(b.ch(1).end_time, end);
  for (size_t i : {0u, 1u}) {
    EXPECT_DOUBLE_EQ(b.node(i).leave_start + b.node(i).leave_duration, end) << i;
  }
  b.at(end - 1);
  EXPECT_TRUE(node_alive(b.boxes[0]));
  EXPECT_TRUE(node_alive(b.boxes[1]));
  b.at(end);
  EXPECT_FALSE(node_alive(b.boxes[0]));
  EXPECT_FALSE(node_alive(b.boxes[1]));
}

// The planning pass waits for the batch to end; a tree gone by then plans nothing.
TEST(Transitions, ATreeGoneBeforeItsBatchEndsPlansNothing) {
  batch([&] {
    Boxes b({20, 40, 60});
    b.at(1000);
    b.t.begin_transition(b.host, b.boxes[0], 0, 1.0, false, false);
    b.t.begin_transition(b.host, b.boxes[1], 0, 1.0, false, false);
  });
}

TEST(StateReads, ReachedSharesOneSignalAndTheStateMaskNeedsTheFrameLog) {
  Tree t;
  View a = View::ref_at(t, 0).child(nullptr);
  t.set_clock(100);
  EXPECT_TRUE(a.reached(50));
  EXPECT_FALSE(a.reached(200));
  EXPECT_FALSE(a.reached(200));
  EXPECT_EQ(t.clock_marks.size(), 2u);
  t.set_clock(200);
  EXPECT_TRUE(a.reached(200));
  EXPECT_EQ(t.peek_clock(), 200);
  a.remove();
  EXPECT_FALSE(a.reached(50));
  state_read_mask() = 0;
  t.note_state_read(1);
  EXPECT_EQ(state_read_mask(), 0);
  t.frame_log_on = true;
  t.note_state_read(2);
  EXPECT_EQ(state_read_mask(), 2);
  state_read_mask() = 0;
}

// -- Faults: stale children, cycles, clearing, bursts --

// The press, focus and pointer targets a structure change may leave wrong are fixed as soon
// as the change is made outside a build, and once when the outermost build ends inside one,
// before anything after the build can meet them.
TEST(BuildTargets, AreFixedAtOnceOutsideABuildAndOnceAsTheOutermostBuildEnds) {
  Tree t;
  int fixes = 0;
  t.set_after_structure_hook([&] { ++fixes; });
  View::ref_at(t, 0).child(nullptr);
  EXPECT_GE(fixes, 1);

  fixes = 0;
  int inside = -1;
  t.building([&] {
    t.building([&] {
      for (int i = 0; i < 20; ++i) View::ref_at(t, 0).child([](View b) { b.child(nullptr); });
    });
    inside = fixes;
  });
  EXPECT_EQ(inside, 0);
  EXPECT_EQ(fixes, 1);

  // A keyed rebuild through a signal: one fix for the whole grid, not one per child. The new
  // key makes its children at another place, so every one is made anew.
  Signal<int> key{0};
  View host = View::ref_at(t, 0).child(nullptr);
  pick_keyed(
      host, [&] { return key.get(); },
      [](View grid, int32_t k) {
        for (int i = 0; i < 20; ++i) {
          if (k == 0) {
            grid.child([](View b) { b.child(nullptr); });
          } else {
            grid.child([](View b) { b.child(nullptr); });
          }
        }
      },
      true);
  fixes = 0;
  key.set(1);
  t.frame(16);
  EXPECT_GE(fixes, 1);
  EXPECT_LE(fixes, 3);
}

TEST(Removal, AStaleChildTouchesNothingOfTheNodeNowInItsSlot) {
  Tree t;
  View box = View::ref_at(t, 0).child(nullptr);
  View host = box.structure_child();
  View old = host.child(nullptr);
  old.remove();
  int disposed = 0;
  View fresh = host.child([&](View c) { c.on_leave_dispose([&] { ++disposed; }); });
  ASSERT_EQ(fresh.slot, old.slot);  // the freed slot is reused first
  EXPECT_FALSE(host.drop_child(old, 100, true));
  EXPECT_FALSE(host.drop_child(old, 100, false, true));
  host.start_leave(old, 100);
  host.remove_child(old);
  EXPECT_TRUE(node_alive(fresh));
  EXPECT_EQ(disposed, 0);
  EXPECT_LT(t.node(fresh.slot).leave_start, 0);
  EXPECT_EQ(t.node(box.slot).layout.children, (std::vector<int32_t>{fresh.slot}));
}

TEST(Removal, AChildOutsideTheMarkedScopeGoesAtOnceAndIsLogged) {
  Tree t;
  View host = t.root_view().child(nullptr);
  mark_scope_root(host);
  struct Case {
    const char* name;
    bool in_scope;
    bool stays;
  } cases[] = {{"outside the key path", false, false}, {"inside it", true, true}};
  for (const Case& c : cases) {
    View child = host.child(nullptr);
    const size_t logged = t.property_change_log.size();
    bool stays = false;
    auto drop = [&] { stays = host.drop_child(child, 100, true); };
    if (c.in_scope)
      run_as_key(host, drop);
    else
      drop();
    EXPECT_EQ(stays, c.stays) << c.name;
    EXPECT_EQ(t.property_change_log.size() > logged, !c.in_scope) << c.name;
    if (!c.in_scope) {
      EXPECT_EQ(t.property_change_log.back().slot, child.slot);
    }
  }
}

TEST(Removal, AdoptRefusesANodeUnderItsOwnDescendant) {
  Tree t;
  View root = View::ref_at(t, 0);
  View a = root.child(nullptr);
  View b = a.child(nullptr);
  View c = b.child(nullptr);
  root.move(a, false)();
  ASSERT_EQ(t.node(a.slot).parent, -1);
  c.adopt(a);
  a.adopt(a);
  EXPECT_EQ(t.node(a.slot).parent, -1);
  EXPECT_FALSE(t.is_inside(c.slot, a.slot));
  root.adopt(a);
  EXPECT_EQ(t.node(a.slot).parent, 0);
}

TEST(Removal, ClearAllKeepsAUsableRootWithANewGeneration) {
  Tree t;
  View old_root = View::ref_at(t, 0);
  int gone = 0;
  old_root.on_gone([&] { ++gone; });
  View a = old_root.child(nullptr);
  Signal<std::vector<int>> items(std::vector<int>{1, 2});
  EachOptions<int, int> o;
  o.items = [&] { return items.get(); };
  o.key = [](const int& i) { return i; };
  o.build = [](View, const Signal<int>&) {};
  each(a, o);
  t.clear_all();
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(node_alive(old_root));
  EXPECT_FALSE(node_alive(a));
  View root = t.root_view();
  ASSERT_TRUE(node_alive(root));
  EXPECT_EQ(root.generation, old_root.generation + 1);
  EXPECT_EQ(t.size(), 1);
  items.set({3});  // the old list's watcher went with its node
  View b = root.child(nullptr);
  auto st = each(b, o);
  ASSERT_TRUE(st);
  items.set({4, 5, 6});
  EXPECT_EQ(st->rows.size(), 3u);
  t.renumber();
  EXPECT_EQ(t.order.size(), 5u);
}

// Seconds per leave of a burst of n leaving rows, started together and ended by one timer
// pass. Every tree holds the same 10,000 rows in all, so the burst's size is what differs,
// not how much of the table the caches hold.
double seconds_per_leave(int n, int64_t& timer_visits) {
  double best = 1e9;
  for (int round = 0; round < 5; ++round) {
    Tree t;
    View box = View::ref_at(t, 0).child(nullptr);
    auto list = [&](Signal<std::vector<int>>& items, int count) {
      std::vector<int> all(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) all[static_cast<size_t>(i)] = i;
      items.set(all);
      EachOptions<int, int> o;
      o.items = [&items] { return items.get(); };
      o.key = [](const int& i) { return i; };
      o.build = [](View, const Signal<int>&) {};
      o.at_once = true;
      o.leave = 100;
      return each(box, o);
    };
    Signal<std::vector<int>> items(std::vector<int>{}), others(std::vector<int>{});
    auto st = list(items, n);
    list(others, 10000 - n);
    t.renumber();
    int64_t visits = t.stats.timer_visits;
    auto start = std::chrono::steady_clock::now();
    items.set({});
    t.advance_to(200);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timer_visits = t.stats.timer_visits - visits;
    EXPECT_TRUE(t.node(st->host.slot).children.empty());
    best = std::min(best, s / n);
  }
  return best;
}

TEST(Removal, ABurstOfLeavesCostsTheSamePerLeave) {
  int64_t small_visits = 0, large_visits = 0;
  double small = seconds_per_leave(100, small_visits),
         large = seconds_per_leave(5000, large_visits);
  // The timer scans look at each entry a bounded number of times.
  EXPECT_LE(large_visits, 3 * 5000);
  EXPECT_LE(small_visits, 3 * 100);
  // Wall time is only reported: on a loaded machine it says nothing; the visit counts above
  // are what bound the work.
  RecordProperty("ns_per_leave_100", std::to_string(small * 1e9));
  RecordProperty("ns_per_leave_5000", std::to_string(large * 1e9));
}

}  // namespace
}  // namespace ulra
