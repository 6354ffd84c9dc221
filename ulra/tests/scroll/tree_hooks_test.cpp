// The view tree's window hooks, builder defaults and the small tree queries around them.
#include "view/tree_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "signals/signals.h"
#include "view/beside.h"
#include "view/binding.h"
#include "view/builders.h"
#include "view/tree_queries.h"

namespace ulra {
namespace {

// Checks that a new tree already answers each of these queries, and that `set_hooks` swaps in only
// the slots it is given. A slot passed as `nullopt` keeps what it had.
TEST(TreeHooks, DefaultsUntilAWindowReplacesTheSlotsItGives) {
  Tree t;
  View v = t.root_view().child(nullptr);
  EXPECT_EQ(tree_hooks(t).text_scale_of(), 1.0);
  EXPECT_EQ(display_scale(t), 1.0);
  EXPECT_FALSE(tree_hooks(t).system_state());
  EXPECT_EQ(tree_hooks(t).window_value(), 0.0);
  EXPECT_FALSE(image_ready(v, u"a.png", 384));
  EXPECT_FALSE(tree_hooks(t).release_focus);

  std::vector<std::pair<String, double>> asked;
  // The slots go by position: the first is the text scale, the second the display scale, the fifth
  // answers `image_ready` and the sixth receives picture requests. Mixing up two of the same type
  // would still compile.
  set_hooks(
      t, std::nullopt, [] { return 2.0; }, std::nullopt, std::nullopt,
      [](const String& key, double size) { return key == u"a.png" && size == 384; },
      [&](const String& key, double size) { asked.emplace_back(key, size); }, std::nullopt);
  EXPECT_EQ(display_scale(t), 2.0);
  EXPECT_EQ(tree_hooks(t).text_scale_of(), 1.0);  // not given: kept
  EXPECT_TRUE(image_ready(v, u"a.png", 384));
  // Size is part of the question, not just the key: the hook accepts 384, so the same picture at
  // 600 is not ready.
  EXPECT_FALSE(image_ready(v, u"a.png", 600));

  // Outside timers and events a picture is asked for at once; inside, after the drain.
  want_image(v, u"b.png", 600);
  ASSERT_EQ(asked.size(), 1u);
  // A time of 5 puts the tree inside an event and -1 puts it outside again. The request for c.png
  // is held in between, so `asked` stays at one entry until the drain passes it on.
  t.event_time = 5;
  want_image(v, u"c.png", 384);
  EXPECT_EQ(asked.size(), 1u);
  t.event_time = -1;
  drain_image_requests(t);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].first, u"c.png");
}

TEST(TreeHooks, ATreeMadeWhereAnotherWasStartsWithTheDefaults) {
  auto t = std::make_unique<Tree>();
  set_hooks(
      *t, [] { return 1.5; }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt);
  // The first tree is destroyed before the second is built, so the 1.5 it was given must not show
  // in the new one.
  t.reset();
  Tree fresh;
  EXPECT_EQ(tree_hooks(fresh).text_scale_of(), 1.0);
}

TEST(TreeHooks, TextScaleKeepsOneUnderAFixedScaleChild) {
  Tree t;
  set_hooks(
      t, [] { return 1.25; }, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
      std::nullopt);
  View plain = t.root_view().child(nullptr);
  View fixed = t.root_view().child(nullptr, nullptr, true);
  // Made without the fixed flag itself; it gets 1.0 rather than the window's 1.25 because an
  // ancestor has the flag.
  View inner = fixed.child(nullptr);
  EXPECT_EQ(text_scale_of_id(t, plain.id()), 1.25);
  EXPECT_EQ(text_scale_of_id(t, fixed.id()), 1.0);
  EXPECT_EQ(text_scale_of_id(t, inner.id()), 1.0);

  // A reader of the scale runs again when all text is measured again.
  int runs = 0;
  // The computed value is cached, so two reads cost one run. Bumping the remeasure version makes
  // the next read run again even though the scale is still 1.25, which shows that `text_scale`
  // depends on that version and not just on the number.
  Computed<double> reader([&](const std::optional<double>&) {
    ++runs;
    return text_scale(plain);
  });
  EXPECT_EQ(reader.get(), 1.25);
  EXPECT_EQ(reader.get(), 1.25);
  EXPECT_EQ(runs, 1);
  bump_remeasure_version(t);
  EXPECT_EQ(reader.get(), 1.25);
  EXPECT_EQ(runs, 2);
}

TEST(TreeQueries, ChildPathsScrolledRowsAndWakes) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = t.root_view().child(nullptr);
  View row = b.child(nullptr);
  View deep = row.child(nullptr);
  EXPECT_EQ(child_path(t, 0), std::vector<int32_t>{});
  // A path is the list of child indexes from the root down: `b` is the root's second child (1),
  // `row` the first of `b` (0) and `deep` the first of `row` (0). The root's own path is empty,
  // which differs from `nullopt`, no path.
  EXPECT_EQ(child_path(t, deep.slot), (std::vector<int32_t>{1, 0, 0}));
  // A node its parent no longer lists has no path.
  auto& kids = t.node(row.slot).children;
  // Breaks the downward link alone; `deep` itself is not removed. The entry is put back right
  // after the check so that the later queries see a whole tree.
  kids.clear();
  EXPECT_EQ(child_path(t, deep.slot), std::nullopt);
  kids.push_back(deep.slot);

  EXPECT_FALSE(holds_scrolled_row(t, b.id()));
  // The offset sits on the deepest node, so the node itself and its ancestors answer true, while
  // the sibling branch `a` answers false. The same answers must come from both ways of comparing.
  set_row_scroll_offset(t, deep.id(), 12);
  t.structure_changed = true;  // compared through the parent links
  EXPECT_TRUE(holds_scrolled_row(t, b.id()));
  EXPECT_TRUE(holds_scrolled_row(t, deep.id()));
  EXPECT_FALSE(holds_scrolled_row(t, a.id()));
  t.renumber();  // and through the pre-order ranges
  EXPECT_TRUE(holds_scrolled_row(t, t.root_view().id()));
  EXPECT_FALSE(holds_scrolled_row(t, a.id()));
  clear_row_scroll_offset(t, deep.id());
  EXPECT_FALSE(holds_scrolled_row(t, b.id()));

  EXPECT_EQ(latest_wake(t), -1);
  t.wake_times = {10, 40};
  EXPECT_EQ(latest_wake(t), 40);
  EXPECT_EQ(overflow_of(t, a.id()), 0);
  EXPECT_FALSE(is_open_modal(t, a.id()));
  // An id that names no node is answered with false.
  EXPECT_FALSE(is_open_modal(t, NodeId{-1, -1}));
  Signal<bool> modal{true};
  set_modal(a, Live<bool>([&] { return modal.get(); }));
  EXPECT_TRUE(is_open_modal(t, a.id()));
  modal.set(false);
  // The modal flag is bound to the signal, and the test lays the tree out after the change before
  // reading the flag again.
  t.lay_out_now();
  EXPECT_FALSE(is_open_modal(t, a.id()));
}

TEST(BuilderDefaults, BesideWithEveryOptionAbsent) {
  Tree t;
  View anchor = t.root_view().child(nullptr);
  View pop = t.root_view().child(nullptr);
  beside(pop, anchor.id());
  const BesideState* s = beside_state(t, pop.slot);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->record.side, 2);
  EXPECT_EQ(s->record.align, 1);
  EXPECT_EQ(s->record.gap, 4.0);
  EXPECT_EQ(s->record.margin, 8.0);
  EXPECT_EQ(s->record.pointer_mode, 0);
  EXPECT_EQ(s->record.offset, 0.0);
  EXPECT_FALSE(s->record.keep_side);
  beside(pop, anchor.id(), 0, 2, 10.0, std::nullopt, 1, 3.0);
  // Looked up again so that the checks do not rely on the earlier pointer surviving the second
  // call. That call leaves out just the margin, which still reads 8.0.
  s = beside_state(t, pop.slot);
  EXPECT_EQ(s->record.side, 0);
  EXPECT_EQ(s->record.align, 2);
  EXPECT_EQ(s->record.gap, 10.0);
  EXPECT_EQ(s->record.margin, 8.0);
  EXPECT_EQ(s->record.pointer_mode, 1);
  EXPECT_EQ(s->record.offset, 3.0);

  View f = t.root_view().child(nullptr);
  focusable(f, true);
  EXPECT_TRUE(t.node(f.slot).focusable);
}

TEST(PagedLists, NestingIsReportedWithTheSitesAndFirstRowsLookThroughWrappers) {
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  Tree t;
  t.tracing = true;
  View outer_box = t.root_view().child(nullptr);
  View outer_list = outer_box.child(nullptr);
  mark_paged_list(t, outer_list.slot);
  EXPECT_TRUE(reports.empty());
  View wrapper = outer_list.child(nullptr);
  t.node(wrapper.slot).transparent = true;
  View row = wrapper.child(nullptr);
  View plain_box = row.child(nullptr);
  View inner_box = plain_box.child(nullptr);
  View inner_list = inner_box.child(nullptr);
  // This query returns the message without sending it to the rule hook; marking the inner list
  // does the reporting, hence exactly one report afterwards. The sites named for the two lists are
  // those of the boxes holding them, not of the list nodes.
  std::optional<std::string> m = paged_list_nesting(t, inner_list.slot);
  ASSERT_TRUE(m);
  EXPECT_NE(m->find("View::scrolls_window in a row of one"), std::string::npos);
  EXPECT_NE(m->find("the inner made at " + made_at_text(t, inner_box.slot)), std::string::npos);
  EXPECT_NE(m->find("in the row made at " + made_at_text(t, row.slot)), std::string::npos);
  EXPECT_NE(m->find("of the list made at " + made_at_text(t, outer_box.slot)), std::string::npos);
  mark_paged_list(t, inner_list.slot);
  EXPECT_EQ(reports.size(), 1u);
  EXPECT_TRUE(is_paged_list(t, inner_list.slot));  // kept all the same
  // The hook refers to the local `reports` and is not tied to the tree, so it must be cleared
  // before the vector goes out of scope.
  set_rule_hook(nullptr);

  // First rows: through pass-through wrappers, past nodes out of layout.
  EXPECT_EQ(first_row_of(t, outer_list.slot), row.slot);
  View list2 = t.root_view().child(nullptr);
  View w2 = list2.child(nullptr);
  t.node(w2.slot).transparent = true;
  View gone = w2.child(nullptr);
  // Display 1 takes the node out of layout. The wrapper then has no other child to offer, so the
  // list has no first row and the answer is -1.
  t.node(gone.slot).layout.style.display = 1;
  EXPECT_EQ(first_row_of(t, list2.slot), -1);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(FillSpace, ABoxTakesItsParentsRoomInsteadOfGrowingWithItsContent) {
  for (bool fills : {false, true}) {
    Tree t;
    View box = t.root_view().child(nullptr);
    View content = box.child(nullptr);
    set_min_height(content, std::optional<double>(500.0));
    if (fills) fill_space(box);
    // The content insists on 500 in a root 100 tall. Without `fill_space` the box grows to 500;
    // with it the box stays at the root's 100 and the content overflows.
    t.set_size(300, 100);
    EXPECT_EQ(t.node(box.slot).placed_height, fills ? 100 : 500) << fills;
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(TreeQueries, ScrollMoversGroupHeadsAndDependents) {
  Tree t;
  View box = t.root_view().child(nullptr);
  View content = box.child(nullptr);
  View plain = box.child(nullptr);
  set_scroll_mover(t, content.slot, box.slot, [](double at) { return Point{0, -at}; });
  EXPECT_EQ(scroll_mover_of(t, content.id()), box.slot);
  EXPECT_EQ(paint_shift_at(t, content.slot, 30).y, -30);
  EXPECT_EQ(scroll_mover_of(t, plain.id()), -1);  // no shift
  EXPECT_EQ(paint_shift_at(t, plain.slot, 30).y, 0);
  // The id is saved before the removal because the slot may be handed out again; the check on the
  // new node runs only if that happened.
  const NodeId was = content.id();
  content.remove();
  t.flush_detached();
  EXPECT_EQ(scroll_mover_of(t, was), -1);  // dead id
  View again = box.child(nullptr);         // a later life of the slot has no shift
  if (again.slot == was.slot) {
    EXPECT_EQ(scroll_mover_of(t, again.id()), -1);
  }

  // Groups: walking up from the node, the clipping heads passed give the largest value; the
  // first head with the key answers.
  View outer = t.root_view().child(nullptr);
  View clip = outer.child(nullptr);
  View mid = clip.child(nullptr);
  View leaf = mid.child(nullptr);
  // The returned group number is used as an index into `values`, so the three groups of this tree
  // fit a vector of three.
  const int32_t g_outer = head_group(t, outer.slot, 7);
  const int32_t g_clip = head_group(t, clip.slot, 8);
  const int32_t g_mid = head_group(t, mid.slot, 9);
  t.node(clip.slot).clips = true;
  std::vector<double> values(3, 0);
  values[size_t(g_outer)] = 50;
  values[size_t(g_clip)] = 20;
  values[size_t(g_mid)] = 90;  // not clipping: never counted
  // The answering head counts too if it clips. Key 9 stops at `mid` before any clipping head,
  // leaving minus infinity; key 8 stops at `clip` and includes its 20. Key 5 matches no head, yet
  // the walk to the top still collects 20.
  struct Case {
    int32_t key;
    int32_t head;
    double most;
  } cases[] = {
      {9, mid.slot, -std::numeric_limits<double>::infinity()},
      {8, clip.slot, 20},
      {7, outer.slot, 20},  // the outer head does not clip
      {5, -1, 20},
  };
  for (const Case& c : cases) {
    auto [head, most] = group_head_of(t, leaf.slot, c.key, values);
    EXPECT_EQ(head, c.head) << c.key;
    EXPECT_EQ(most, c.most) << c.key;
  }
  EXPECT_EQ(group_head_of(t, mid.slot, 9, values).first, -1);  // the walk starts at the parent

  // Dependents of a layout parent are noted and queued when a node under it is placed;
  // the placed node itself and dead ones are not.
  View parent = t.root_view().child(nullptr);
  View pass = parent.child(nullptr);
  // Being transparent, this node is skipped when the layout parent of `placed` is sought, so the
  // table entry under `parent` applies.
  t.node(pass.slot).transparent = true;
  View placed = pass.child(nullptr);
  View a = parent.child(nullptr), b = parent.child(nullptr), dead = parent.child(nullptr);
  renote_dependents(t, placed.slot);  // an empty table: nothing
  EXPECT_TRUE(take_place_again(t).empty());
  for (View v : {placed, a, b, dead}) add_dependent(t, parent.slot, v.slot);
  dead.remove();
  t.flush_detached();
  const int32_t changes = t.change_counter;
  renote_dependents(t, placed.slot);
  std::vector<NodeId> queued = take_place_again(t);
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0], a.id());
  EXPECT_EQ(queued[1], b.id());
  EXPECT_GE(t.change_counter, changes + 2);
  // Taking the queue empties it, so a second take returns nothing.
  EXPECT_TRUE(take_place_again(t).empty());
  renote_dependents(t, parent.slot);  // its layout parent has no entry
  EXPECT_TRUE(take_place_again(t).empty());
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(TreeQueries, AScrollMovePlacesTheNodesFollowingBoxesItHoldsAndTellsTheWindow) {
  Tree t;
  View outer = t.root_view().child(nullptr);
  View inner = outer.child(nullptr);
  View content = inner.child(nullptr);
  View bar = outer.child(nullptr);
  View elsewhere = t.root_view().child(nullptr);
  View other = elsewhere.child(nullptr);
  auto shift = [](double) { return Point{}; };
  // Each follower is tied to the box whose scrolling shifts it. Moving `outer` must also reach
  // `content`, since its box `inner` lies inside `outer`, but not `other` under `elsewhere`.
  set_scroll_mover(t, content.slot, inner.slot, shift);
  set_scroll_mover(t, bar.slot, outer.slot, shift);
  set_scroll_mover(t, other.slot, elsewhere.slot, shift);
  std::vector<NodeId> told;
  t.scroll_moved_hook = [&](NodeId id) { told.push_back(id); };
  auto placed = [&] {
    std::vector<int32_t> out = t.placing_list;
    // The queued flag has to be cleared along with the list, as the tree's own pass would
    // otherwise be mimicked by halves and the next case would start with nodes still marked.
    // Sorting makes the comparison independent of queue order.
    for (int32_t s : out) t.node(s).placing_queued = false;
    t.placing_list.clear();
    std::sort(out.begin(), out.end());
    return out;
  };
  struct Case {
    const char* name;
    View moved;
    std::vector<int32_t> marked;
  } cases[] = {
      {"the outer box: both boxes inside it", outer, {content.slot, bar.slot}},
      {"the inner box: its content only", inner, {content.slot}},
      {"a node no follower reads", content, {}},
  };
  for (const Case& c : cases) {
    // Throws away whatever the setup or the previous case left queued, so that the list read below
    // comes from this move alone.
    placed();
    told.clear();
    t.scroll_moved(c.moved.slot);
    std::vector<int32_t> want = c.marked;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(placed(), want) << c.name;
    // The window is told once per move with the id of the moved node, even when no follower had to
    // be placed.
    EXPECT_EQ(told, std::vector<NodeId>{c.moved.id()}) << c.name;
  }
  // A follower whose box went is not placed for it; a dead or unknown slot does nothing.
  told.clear();
  const int32_t gone = inner.slot;
  inner.remove();
  t.flush_detached();
  // Empties the queue after the removal. `content` went with `inner`, so the move of `outer` now
  // leaves just `bar`.
  placed();
  t.scroll_moved(outer.slot);
  EXPECT_EQ(placed(), std::vector<int32_t>{bar.slot});
  told.clear();
  // Covers a removed node's slot, a negative one and one past the end; each must return before the
  // hook is called or a node is queued.
  for (int32_t slot : {gone, -1, t.size() + 3}) t.scroll_moved(slot);
  EXPECT_TRUE(told.empty());
  EXPECT_TRUE(placed().empty());
}

}  // namespace
}  // namespace ulra
