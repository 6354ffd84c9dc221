// The view tree's focus: signals written only on change, the focus that goes with a removed
// subtree and comes back to a node shown again, tab candidates in pre-order, the modal rule of
// the hand-over, activation only of the focused node, reachable signals and focus notes.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/tree_focus.h"
#include "signals/watch.h"
#include "view/binding.h"
#include "view/node_state.h"
#include "view/tree.h"

namespace ulra {
namespace {

struct TreeFocus : ::testing::Test {
  std::unique_ptr<Tree> tree = std::make_unique<Tree>();
  View page = tree->root_view().child(nullptr);
  View a = page.child(nullptr);
  View b = page.child(nullptr);
  ~TreeFocus() override { forget_tree_focus(*tree); }
  void focusable(View v, bool tab_stop = true) {
    tree->node(v.slot).focusable = true;
    tree->node(v.slot).tab_stop = tab_stop;
  }
};

TEST_F(TreeFocus, SignalsChangeOnlyWithTheFocusOrItsKind) {
  focusable(a);
  // Readers that count the changes they hear, reading again after each.
  int has = 0, look = 0;
  Watch has_watch([&] { ++has; }), look_watch([&] { ++look; });
  auto read = [&] {
    has_watch.run([&] { is_focused(a); });
    look_watch.run([&] { focused(a); });
  };
  read();
  ASSERT_TRUE(try_focus(*tree, a.id(), 1));
  EXPECT_EQ(is_focused(a), true);
  EXPECT_EQ(focused(a), 1);
  read();
  int has_after = has, look_after = look;
  size_t events = tree->placed_events.size();
  set_tree_focus(*tree, a.id(), 1);  // the same focus with the same kind
  read();
  EXPECT_EQ(has, has_after);
  EXPECT_EQ(look, look_after);
  EXPECT_EQ(tree->placed_events.size(), events);
  set_tree_focus(*tree, a.id(), 0);  // only the kind changes
  read();
  EXPECT_EQ(has, has_after);
  EXPECT_EQ(look, look_after + 1);
  EXPECT_EQ(focused(a), 0);
  EXPECT_EQ(tree->placed_events.size(), events);
}

TEST_F(TreeFocus, RemovingAnAncestorDropsTheFocusAndTellsOnce) {
  focusable(a);
  std::vector<NodeId> lost;
  set_focus_lost_hook(*tree, [&](NodeId id) { lost.push_back(id); });
  try_focus(*tree, a.id(), 1);
  drop_focus_under(*tree, b.slot);  // not an ancestor
  EXPECT_TRUE(focus_snapshot(*tree).first.has_value());
  drop_focus_under(*tree, page.slot);
  drop_focus_under(*tree, page.slot);
  EXPECT_FALSE(focus_snapshot(*tree).first.has_value());
  EXPECT_EQ(lost, (std::vector<NodeId>{a.id()}));
}

TEST_F(TreeFocus, PressesTurnedOffDropAFocusInsideOnly) {
  focusable(a);
  std::vector<NodeId> lost;
  set_focus_lost_hook(*tree, [&](NodeId id) { lost.push_back(id); });
  try_focus(*tree, a.id(), 1);
  b.apply_presses(false);  // beside the focus
  EXPECT_TRUE(focus_snapshot(*tree).first.has_value());
  page.apply_presses(true);
  EXPECT_TRUE(focus_snapshot(*tree).first.has_value());
  page.apply_presses(false);
  EXPECT_FALSE(focus_snapshot(*tree).first.has_value());
  EXPECT_EQ(lost, (std::vector<NodeId>{a.id()}));
}

TEST_F(TreeFocus, TabCandidatesComeInPreOrderWithGroupsBeforeTheirMembers) {
  View member = b.child(nullptr);
  focusable(a, false);  // focusable, not a tab stop
  set_focus_group(*tree, b.id(), true);
  focusable(member);
  set_activation_keys(*tree, member.id(), activation_key::enter);
  std::vector<TabCandidate> want{{b.id(), true, 3}, {member.id(), false, 1}};
  EXPECT_EQ(tab_candidates(*tree), want);
  EXPECT_TRUE(try_focus(*tree, a.id(), 0));  // still takes the focus
}

// A page laid over others hides what it covers: nothing there is a stop, nor keeps the focus.
TEST_F(TreeFocus, HiddenBranchesHoldNoTabStopAndLoseTheFocusInside) {
  View covered = page.child(nullptr);
  View inside = covered.child(nullptr);
  focusable(a);
  focusable(inside);
  try_focus(*tree, inside.id(), 1);
  std::vector<NodeId> lost;
  set_focus_lost_hook(*tree, [&](NodeId id) { lost.push_back(id); });
  std::vector<TabCandidate> both{{a.id(), false, 3}, {inside.id(), false, 3}};
  EXPECT_EQ(tab_candidates(*tree), both);
  set_hides(covered, true);
  EXPECT_EQ(tab_candidates(*tree), (std::vector<TabCandidate>{{a.id(), false, 3}}));
  EXPECT_FALSE(focus_snapshot(*tree).first.has_value());
  EXPECT_EQ(lost, (std::vector<NodeId>{inside.id()}));
  set_hides(covered, false);
  EXPECT_EQ(tab_candidates(*tree), both);
}

TEST_F(TreeFocus, AModalLayerRefusesNodesOutsideItUnlessItsRootAllows) {
  View dialog = tree->root_view().child(nullptr);
  View inside = dialog.child(nullptr);
  focusable(a);
  focusable(inside);
  apply_modal(dialog, true);
  EXPECT_TRUE(try_focus(*tree, inside.id(), 1));
  EXPECT_FALSE(try_focus(*tree, a.id(), 1));
  EXPECT_EQ(focus_snapshot(*tree).first, inside.id());  // a refusal changes nothing
  set_modal_focus_mark(*tree, dialog.id(), true);
  EXPECT_TRUE(try_focus(*tree, a.id(), 1));
}

TEST_F(TreeFocus, OnlyTheFocusedNodeIsActivatedByKey) {
  focusable(a);
  focusable(b);
  int ran = 0;
  tree->node(a.slot).cold().activate = [&] { ++ran; };
  tree->node(b.slot).cold().activate = [&] { ++ran; };
  try_focus(*tree, b.id(), 1);
  EXPECT_FALSE(activate_by_key(*tree, a.id(), 0));
  EXPECT_EQ(ran, 0);
  EXPECT_TRUE(activate_by_key(*tree, b.id(), 0));
  EXPECT_EQ(ran, 1);
}

TEST_F(TreeFocus, AHiddenNodeGetsItsFocusBackThroughTheRequestHook) {
  focusable(a);
  std::vector<std::pair<NodeId, int32_t>> asked;
  set_focus_request_hook(*tree, [&](NodeId id, int32_t kind) { asked.emplace_back(id, kind); });
  try_focus(*tree, a.id(), 1);
  tree->node(a.slot).not_shown = true;
  mark_out_focus(*tree, a.slot);
  EXPECT_FALSE(focus_snapshot(*tree).first.has_value());
  restore_focus(*tree);  // still marked out
  EXPECT_TRUE(asked.empty());
  tree->node(a.slot).not_shown = false;
  restore_focus(*tree);
  EXPECT_EQ(asked, (std::vector<std::pair<NodeId, int32_t>>{{a.id(), 1}}));
  restore_focus(*tree);  // asked once
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(TreeFocus, AFocusTakenMeanwhileIsNotGivenBack) {
  focusable(a);
  focusable(b);
  try_focus(*tree, a.id(), 1);
  tree->node(a.slot).not_shown = true;
  mark_out_focus(*tree, a.slot);
  try_focus(*tree, b.id(), 1);  // a new target empties the focus to restore
  tree->node(a.slot).not_shown = false;
  restore_focus(*tree);
  EXPECT_EQ(focus_snapshot(*tree).first, b.id());
}

TEST_F(TreeFocus, ReachableSignalsFollowTheSubtreesThatChanged) {
  View inner = a.child(nullptr);
  EXPECT_EQ(reachable(*tree, inner.id()), 1);
  int structure_changes = 0;
  set_structure_hook(*tree, [&] { ++structure_changes; });
  tree->node(a.slot).hides = true;
  note_focus_structure_change(*tree, a.slot);
  refresh_reachable_batched(*tree);
  EXPECT_EQ(reachable(*tree, inner.id()), 0);
  tree->node(a.slot).hides = false;
  note_focus_structure_change(*tree, a.slot);
  refresh_reachable_batched(*tree);
  EXPECT_EQ(reachable(*tree, inner.id()), 1);
  EXPECT_EQ(structure_changes, 2);  // the window host hears each change
}

TEST_F(TreeFocus, FocusNotesAreFlushedOnceWithoutRepeatsAndClaimsInTreeOrder) {
  std::vector<NodeId> nodes;
  std::vector<NodeId> claims;
  int flushes = 0;
  set_focus_notes_hook(*tree, [&](const std::vector<NodeId>& n, const std::vector<FocusClaim>& c) {
    ++flushes;
    nodes = n;
    claims.clear();
    for (const FocusClaim& k : c) claims.push_back(k.node);
  });
  tree_focus(*tree).index_path = [this](int32_t slot) -> std::optional<std::vector<int32_t>> {
    if (slot == a.slot) return std::vector<int32_t>{0, 0};
    if (slot == b.slot) return std::vector<int32_t>{0, 1};
    return std::nullopt;
  };
  flush_focus_notes(*tree);
  EXPECT_EQ(flushes, 0);
  note_focus_node(*tree, b.id());
  note_focus_node(*tree, a.id());
  note_focus_node(*tree, b.id());
  claim_focus_of(*tree, {b.id(), nullptr});
  claim_focus_of(*tree, {a.id(), nullptr});
  claim_focus_of(*tree, {b.id(), nullptr});
  claim_focus_of(*tree, {page.id(), nullptr});  // no index path: dropped
  flush_focus_notes(*tree);
  EXPECT_EQ(flushes, 1);
  EXPECT_EQ(nodes, (std::vector<NodeId>{b.id(), a.id()}));
  EXPECT_EQ(claims, (std::vector<NodeId>{a.id(), b.id()}));
}

TEST_F(TreeFocus, DeadIdsAnswerNothing) {
  NodeId dead{a.slot, a.id().generation + 7};
  EXPECT_FALSE(can_take_focus(*tree, dead));
  EXPECT_FALSE(takes_keys(*tree, dead));
  EXPECT_EQ(activation_keys_of(*tree, dead), 0);
  EXPECT_FALSE(try_focus(*tree, dead, 1));
  EXPECT_EQ(reachable(*tree, dead), 0);
}

// The answers asked of single nodes: a row of a keyed list keeps its own focus order, so a
// focusable node inside one does not count as focusable here; a node without a laid box, or
// under a hidden one, cannot take the focus now.
TEST_F(TreeFocus, NodeAnswersFollowListRowsBoxesAndHiding) {
  View row = page.child(nullptr);
  View in_row = row.child(nullptr);
  View hidden = b.child(nullptr);
  for (View v : {a, in_row, hidden}) focusable(v);
  tree->node(row.slot).keyed_row = true;
  tree->node(b.slot).hides = true;
  for (View v : {page, a, b, row, in_row, hidden}) {
    tree->node(v.slot).placed_width = 10;
    tree->node(v.slot).placed_height = 10;
  }
  NodeId dead{a.slot, a.id().generation + 7};
  struct Case {
    const char* what;
    NodeId id;
    bool flag;
  } cases[] = {{"plain", a.id(), true},
               {"inside a list row", in_row.id(), false},
               {"not focusable", b.id(), false},
               {"dead", dead, false}};
  for (const Case& c : cases) EXPECT_EQ(focusable_flag(*tree, c.id), c.flag) << c.what;

  ASSERT_TRUE(tree->is_presented(a.id()));
  EXPECT_TRUE(can_focus_now(*tree, a.id()));
  EXPECT_FALSE(can_focus_now(*tree, hidden.id())) << "under a hidden node";
  EXPECT_FALSE(can_focus_now(*tree, dead));
  tree->node(a.slot).placed_width = 0;
  EXPECT_FALSE(can_focus_now(*tree, a.id())) << "no laid box";
}

}  // namespace
}  // namespace ulra
