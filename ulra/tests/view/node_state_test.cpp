// Per-node state signals, build keys and scope roots, rules reported at nodes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "input_support.h"
#include "signals/computed.h"
#include "signals/watch.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/node_state.h"
#include "view/style_node.h"

namespace ulra {
namespace {

using test::box;

TEST(NodeState, FocusSignalsFollowTheFocusAndWakeTheirReaders) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 50, 50);
  View b = box(t.root_view(), 60, 0, 50, 50);
  int runs = 0;
  Computed<int32_t> seen = Computed<int32_t>([&] {
    ++runs;
    return focused(a) * 10 + (is_focused(a) ? 1 : 0);
  });
  EXPECT_EQ(seen.get(), 0);
  // Kind 0 holds the focus without a kind: focused reads 0, is_focused true.
  set_focus(t, a.id(), 0);
  EXPECT_EQ(seen.get(), 1);
  set_focus(t, a.id(), 1);
  EXPECT_EQ(seen.get(), 11);
  set_focus(t, b.id(), 1);
  EXPECT_EQ(seen.get(), 0);
  int before = runs;
  set_focus(t, b.id(), 1);  // no change wakes nobody
  EXPECT_EQ(seen.get(), 0);
  EXPECT_EQ(runs, before);
  // Asked first while holding the focus with kind 1: answers 1 at once.
  EXPECT_EQ(focused(b), 1);
  EXPECT_TRUE(is_focused(b));
  EXPECT_EQ(focused(View::dead(&t)), 0);
  EXPECT_FALSE(is_focused(View::dead(&t)));
}

TEST(NodeState, LosingFocusabilityClearsTheFocusSignals) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 50, 50);
  set_focusable(a, Live<bool>(true));
  set_focus(t, a.id(), 1);
  EXPECT_TRUE(is_focused(a));
  set_focusable(a, Live<bool>(false));
  EXPECT_FALSE(is_focused(a));
  EXPECT_EQ(focused(a), 0);
}

TEST(NodeState, TakesInputFollowsAModalLayer) {
  Tree t;
  View page = box(t.root_view(), 0, 0, 100, 100);
  View modal = box(t.root_view(), 0, 0, 50, 50);
  t.set_size(200, 200, 0.0);
  Computed<bool> input = Computed<bool>([&] { return takes_input(page); });
  EXPECT_TRUE(input.get());
  apply_modal(modal, true);
  EXPECT_FALSE(input.get());
  EXPECT_TRUE(takes_input(modal));
  apply_modal(modal, false);
  EXPECT_TRUE(input.get());
  // Listed once however often asked.
  takes_input(page);
  EXPECT_EQ(tree_extra(t).input_slots.size(), 2u);
  EXPECT_FALSE(takes_input(View::dead(&t)));
}

TEST(NodeState, PointerValueIsMinusOneWithoutAPointerAndKeepsItsFirstReader) {
  Tree t;
  View a = box(t.root_view(), 100, 0, 50, 50);
  t.set_size(400, 400, 0.0);
  auto reader = [](double x, double) { return static_cast<int32_t>(x); };
  int runs = 0;
  Computed<int32_t> seen = Computed<int32_t>([&] {
    ++runs;
    return pointer_value(a, reader);
  });
  EXPECT_EQ(seen.get(), -1);
  EXPECT_FALSE(pointer_at(a).has_value());
  // Left of the node the reader sees a negative x.
  t.set_pointer(40, 10);
  t.update_pointer_signals();
  EXPECT_EQ(seen.get(), -60);
  t.set_pointer(120, 10);
  t.update_pointer_signals();
  EXPECT_EQ(seen.get(), 20);
  EXPECT_DOUBLE_EQ(pointer_at(a)->x, 20);
  // A second reader is ignored: the first one stays.
  EXPECT_EQ(pointer_value(a, [](double, double) { return 7; }), 20);
  EXPECT_EQ(pointer_value(View::dead(&t), reader), -1);
  t.clear_pointer();
  t.update_pointer_signals();
  EXPECT_EQ(seen.get(), -1);
}

TEST(NodeState, PointerChangeCountWakesItsReader) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10);
  Computed<int32_t> seen = Computed<int32_t>([&] { return pointer_change_count(a); });
  EXPECT_EQ(seen.get(), 0);
  note_pointer_change(t);
  note_pointer_change(t);
  EXPECT_EQ(seen.get(), 2);
}

TEST(NodeState, HandlerUnchangedStopsAtAReplacedHandler) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10);
  a.on_drag([](const DragEvent&) {});
  int32_t version = t.node(a.slot).cold_read().drag_version;
  EXPECT_TRUE(handler_unchanged(t.node(a.slot), a.id(), version));
  a.on_drag([](const DragEvent&) {});
  EXPECT_FALSE(handler_unchanged(t.node(a.slot), a.id(), version));
  EXPECT_FALSE(handler_unchanged(t.node(a.slot), NodeId{a.slot, a.generation + 1},
                                 t.node(a.slot).cold_read().drag_version));
}

TEST(NodeState, TheHoverAndPressTargetsWriteTheStateSignalsStylesRead) {
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10), b = box(t.root_view(), 20, 0, 10, 10);
  Computed<bool> hovered = Computed<bool>([&] { return is_hovered(a); });
  Computed<bool> pressed = Computed<bool>([&] { return is_pressed(a); });
  EXPECT_FALSE(hovered.get());
  EXPECT_FALSE(pressed.get());
  t.set_hover_target(a.id());
  t.set_press_target(a.id());
  EXPECT_TRUE(hovered.get());
  EXPECT_TRUE(pressed.get());
  t.set_hover_target(b.id());
  t.set_press_target(NodeId{});
  EXPECT_FALSE(hovered.get());
  EXPECT_FALSE(pressed.get());
}

TEST(NodeState, ACancelBatchStopsWhenTheHandlerReplacesItself) {
  // Each pressed pointer gets its cancel; a handler that installs another ends the batch.
  Tree t;
  View a = box(t.root_view(), 0, 0, 10, 10);
  int first = 0, second = 0;
  a.on_drag([&](const DragEvent&) {
    ++first;
    a.on_drag([&](const DragEvent&) { ++second; });
  });
  t.set_press_target(a.id());
  t.pressed_pointers = {1, 2, 3};
  t.drop_press_target_in(0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 0);
}

// A chain root > top > marked > inner > leaf, with a sibling branch beside it.
struct Keyed {
  Tree t;
  View top, marked, inner, leaf, other;
  Keyed() {
    top = t.root_view().child(nullptr);
    marked = top.child(nullptr);
    inner = marked.child(nullptr);
    leaf = inner.child(nullptr);
    other = t.root_view().child(nullptr);
  }
};

TEST(ScopeRoots, KeysCoverNodesUpToTheNearestMarkedNode) {
  Keyed k;
  // No marked node: every slot is under its scope root, whatever the keys.
  EXPECT_TRUE(under_scope_root(k.t, k.leaf.slot));
  mark_scope_root(k.marked);
  mark_scope_root(k.marked);  // marking twice counts once
  EXPECT_EQ(k.t.scope_count, 1);
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
    bool leaf_under;
  } cases[] = {
      {"no keys", {}, false},
      {"the marked node", {k.marked.slot}, true},
      {"an inner node", {k.inner.slot}, true},
      {"above the marked node", {k.top.slot}, false},
      {"a sibling branch", {k.other.slot}, false},
      {"no node covers all", {-1}, true},
  };
  for (const Case& c : cases) {
    bool under = false;
    with_key_path(c.keys, [&] { under = under_scope_root(k.t, k.leaf.slot); });
    EXPECT_EQ(under, c.leaf_under) << c.name;
  }
  // Outside the marked part nothing limits.
  EXPECT_TRUE(under_scope_root(k.t, k.other.slot));
}

TEST(ScopeRoots, RunAsKeyCoversWhileItRunsAndReleasesAfterABatch) {
  Keyed k;
  mark_scope_root(k.marked);
  bool inside = false;
  run_as_key(k.marked, [&] { inside = under_scope_root(k.t, k.leaf.slot); });
  EXPECT_TRUE(inside);
  EXPECT_TRUE(held_keys().empty());
  // Inside a batch the key stays held until the batch is over.
  bool held_after = false;
  batch([&] {
    run_as_key(k.marked, [] {});
    held_after = under_scope_root(k.t, k.leaf.slot);
  });
  EXPECT_TRUE(held_after);
  EXPECT_TRUE(held_keys().empty());
  EXPECT_FALSE(under_scope_root(k.t, k.leaf.slot));
  // Without a View the key covers every node.
  run_as_key(std::nullopt, [&] { inside = under_scope_root(k.t, k.leaf.slot); });
  EXPECT_TRUE(inside);
}

// A watch that runs its body again each time it is notified.
struct Rerunning {
  Watch w;
  std::function<void()> body;
  explicit Rerunning(std::function<void()> b) : body(std::move(b)) {
    w = watch([this] { w.run(body); });
    w.run(body);
  }
};

TEST(ScopeRoots, RunAsKeyInsideAFlushLeavesItsWritesToThatFlush) {
  Signal<int32_t> trigger{0}, inner{0};
  std::vector<std::string> order;
  Rerunning reader([&] {
    (void)inner.get();
    order.push_back("reader");
  });
  Rerunning writer([&] {
    if (trigger.get() == 0) return;
    run_as_key(std::nullopt, [&] { inner.set(1); });
    order.push_back("writer done");
  });
  order.clear();
  trigger.set(1);
  // A nested flush would have run the reader inside the writer's run.
  EXPECT_EQ(order, (std::vector<std::string>{"writer done", "reader"}));
  // Outside any flush the key's batch still delivers at its end.
  order.clear();
  run_as_key(std::nullopt, [&] { inner.set(2); });
  EXPECT_EQ(order, (std::vector<std::string>{"reader"}));
}

TEST(ScopeRoots, WalksStopAfter256Nodes) {
  Tree t;
  View top = t.root_view().child(nullptr);
  View v = top;
  for (int i = 0; i < 300; ++i) v = v.child(nullptr);
  // A marked node elsewhere makes the count positive; the deep chain has none in reach.
  mark_scope_root(t.root_view().child(nullptr));
  EXPECT_TRUE(under_scope_root(t, v.slot));
  mark_scope_root(top);
  bool covered = true;
  with_key_path({top.slot}, [&] { covered = on_key_path(t, v.slot); });
  EXPECT_FALSE(covered);
}

TEST(RuleBoundaries, TheInnermostBoundaryHearsTheFirstMessageOnceFromTheTimerList) {
  Tree t;
  View outer = t.root_view().child(nullptr);
  View inner = outer.child(nullptr);
  View deep = inner.child(nullptr);
  View beside = outer.child(nullptr);
  std::vector<std::string> heard_inner, heard_outer, listened;
  on_rule(outer, [&](const std::string& m) { heard_outer.push_back(m); });
  on_rule(inner, [&](const std::string& m) { heard_inner.push_back(m); });
  set_rule_hook([&](const std::string& m) { listened.push_back(m); });
  report_rule_at(deep, "node state test: first");
  report_rule_at(deep, "node state test: second");
  report_rule_at(deep, "node state test: first");
  // Nothing runs inside the report.
  EXPECT_TRUE(heard_inner.empty());
  report_rule_at(beside, "node state test: beside");
  t.advance_clock(1);
  EXPECT_EQ(heard_inner, (std::vector<std::string>{"node state test: first"}));
  EXPECT_EQ(heard_outer, (std::vector<std::string>{"node state test: beside"}));
  EXPECT_EQ(listened.size(), 3u);  // the said set silences the repeat
  // A dead id reaches the listener but no boundary.
  report_rule_at(t, NodeId{deep.slot, deep.generation + 5}, "node state test: dead");
  EXPECT_EQ(listened.size(), 4u);
  set_rule_hook(nullptr);
}

TEST(RuleBoundaries, StructureOptionsThatCannotTakeEffectReachTheBoundary) {
  // The direction of what lays the container out; the options; the rule's ending, if any.
  struct Case {
    int32_t direction;
    bool along_row, at_once;
    const char* told;
  } cases[] = {
      {1, true, false, nullptr},
      {0, true, false, ": along_row=true where what lays it out is no row"},
      {3, true, false, ": along_row=true where what lays it out is no row"},
      {1, true, true,
       ": along_row=true and at_once=true said together (along a row it makes its way; at once "
       "it makes none)"},
      {0, false, true, nullptr},
  };
  int line = 0;
  for (const Case& c : cases) {
    forget_reported_rules();
    Tree t;
    View boundary = t.root_view().child(nullptr);
    View lays = boundary.child(nullptr);
    t.node(lays.slot).layout.style.direction = c.direction;
    std::vector<std::string> heard;
    on_rule(boundary, [&](const std::string& m) { heard.push_back(m); });
    line = __LINE__ + 1;
    show(
        lays, [] { return true; }, [](View) {}, 0, c.at_once, c.along_row);
    t.advance_clock(1);
    const std::string where = ":" + std::to_string(line);
    if (!c.told) {
      EXPECT_TRUE(heard.empty()) << c.direction << " " << heard.front();
      continue;
    }
    ASSERT_EQ(heard.size(), 1u) << c.direction << c.at_once;
    EXPECT_EQ(heard[0].rfind("View::show at ", 0), 0u) << heard[0];
    EXPECT_NE(heard[0].find(where + c.told), std::string::npos) << heard[0];
  }
  forget_reported_rules();
}

TEST(ChangesAcrossTrees, ACappedDrainLetsGoOfWhatIsStillQueued) {
  Signal<int> a(0), b(0), c(0);
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  // Two Trees whose applies feed each other: the drain stops at the cap.
  Tree one, two, three;
  int pair_runs = 0, applied = 0;
  auto eq = [](const int& x, const int& y) { return x == y; };
  auto da = watch_value<int>(
      one, [&] { return a.get(); }, eq,
      [&](const int& v) {
        ++pair_runs;
        b.set(v + 1);
      },
      false);
  auto db = watch_value<int>(
      two, [&] { return b.get(); }, eq,
      [&](const int& v) {
        ++pair_runs;
        a.set(v + 1);
      },
      false);
  auto dc = watch_value<int>(
      three, [&] { return c.get(); }, eq, [&](const int&) { ++applied; }, false);
  with_tree_batch([&] { a.set(1); });
  int runs = pair_runs;
  // An unrelated batch applies its own change only: nothing left over from the capped one
  // (whose Trees could be gone by then) runs in it.
  with_tree_batch([&] { c.set(1); });
  EXPECT_EQ(applied, 1);
  EXPECT_EQ(pair_runs, runs);
  EXPECT_LE(reports.size(), 1u);
  da();
  db();
  dc();
  set_rule_hook(nullptr);
}

TEST(ChangesAcrossTrees, AQueuedFocusableApplyNeverWritesTheNodeNowInItsSlot) {
  Tree t;
  Signal<bool> on(false);
  View a = t.root_view().child(nullptr);
  set_focusable(a, Live<bool>([&] { return on.get(); }));
  ASSERT_FALSE(t.node(a.slot).focusable);
  View b = View::dead(&t);
  // The write queues the apply; the node goes and its slot is taken before the drain.
  with_tree_batch([&] {
    on.set(true);
    a.remove();
    b = t.root_view().child(nullptr);
  });
  ASSERT_EQ(b.slot, a.slot);
  EXPECT_FALSE(t.node(b.slot).focusable);
}

TEST(SplitProgress, HalvesOfALeave) {
  struct Case {
    double x, first, whole;
  } cases[] = {{0.25, 0, 0.25}, {0.75, 0.5, 0.75}, {1.4, 1, 1}, {-1, 0, 0}, {0.5, 0, 0.5}};
  for (const Case& c : cases) {
    auto [first, whole] = split_progress_half(c.x);
    EXPECT_DOUBLE_EQ(first, c.first) << c.x;
    EXPECT_DOUBLE_EQ(whole, c.whole) << c.x;
  }
}

}  // namespace
}  // namespace ulra
