// Key maps and key routing over a small view tree: the focused node first, then its
// ancestors, then the other nodes; the tree's key map before the global one; sequences that
// stay pending, end and time out; and the routing rules for Tab, stops, devices and layers.
#include <string>
#include <vector>

#include "input/focus.h"
#include "input/key_routing.h"
#include "input/keymap.h"
#include "input/window_keys.h"
#include "support.h"
#include "view/tree.h"

namespace ulra {
namespace {

using test::focus_stop;
using test::InputFixture;
using test::stack_item;

// Sends keys and commands at a small tree (root, page, row, leaf) and checks who was called, in
// what order, and whether the key was reported as taken. Command handlers write into one shared
// list, so a test reads the routing order straight from it. The first half calls the key maps
// directly with a node as the focus. The routing tests start one step earlier, from the window's
// focused id, which hooks translate to a node. A started key sequence lives in the tree's key map
// state and carries over from one call to the next, so the order of the key calls inside a test
// matters.
constexpr int32_t ctrl = modifier::ctrl;
// Character keys are coded as 1000 plus the character, so 's' (115) is 1115. The routing tests
// below compare such numbers as text.
Chord ctrl_of(char c) { return Chord{1000 + c, ctrl}; }

struct Keys : InputFixture {
  std::unique_ptr<Tree> tree = std::make_unique<Tree>();
  View page = tree->root_view().child(nullptr);
  View row = page.child(nullptr);
  View leaf = row.child(nullptr);
  std::vector<std::string> calls;
  // Key map state and focus are looked up by tree, so both are dropped here in the destructor
  // body, while the tree still exists; the members are destroyed only after it.
  ~Keys() override {
    forget_keymap_state(*tree);
    forget_tree_focus(*tree);
  }
  // A node answering a command; `take` says whether it takes it.
  void answer(View v, const std::string& command, const std::string& who, bool take = true) {
    // The call is recorded before the handler answers, so a handler that declines still shows up
    // in the list. The null last field is the enabled check; leaving it empty makes the handler
    // count as enabled.
    node_key_entry(*tree, v.id())
        .kept_commands.push_back({command,
                                  [this, who, take](const CommandEvent& e) {
                                    calls.push_back(who + ":" + e.command);
                                    return take;
                                  },
                                  nullptr});
  }
  // A missing focus means the leaf, so this helper cannot send a key with nothing focused. It also
  // passes no extra context names; a test that needs one calls dispatch_key itself.
  bool key(int32_t code, int32_t mods = 0, std::optional<NodeId> focus = std::nullopt,
           double t = 0) {
    return dispatch_key(*tree, code, mods, t, focus ? focus : std::optional<NodeId>(leaf.id()), {});
  }
  KeymapState& state() { return keymap_state(*tree); }
};

TEST_F(Keys, FocusedNodeThenAncestorsThenTheRest) {
  View other = tree->root_view().child(nullptr);
  set_keymap(*tree, Keymap{{{{ctrl_of('s')}, "save", {}}}, std::nullopt});
  // Handlers are added in the order other, page, leaf, the reverse of the expected calls, so the
  // result cannot come from registration order. The row has no handler and is passed over.
  answer(other, "save", "other");
  answer(page, "save", "page", false);
  answer(leaf, "save", "leaf", false);
  // Leaf and page both decline, so the key counts as taken only because the node outside the focus
  // path accepts it.
  EXPECT_TRUE(key(1000 + 's', ctrl));
  EXPECT_EQ(calls, (std::vector<std::string>{"leaf:save", "page:save", "other:save"}));
  calls.clear();
  EXPECT_FALSE(key(1000 + 'x', ctrl));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Keys, TreeMapBeatsGlobalOnEveryNodeAndLaterBindingsComeFirst) {
  // Both bindings share one chord. The later one is tried first; its handler declines, so the
  // earlier one gets its turn. The page's handler for the global binding of that chord stays
  // uncalled, since the tree's map already had a taker.
  set_keymap(*tree,
             Keymap{{{{Chord{16, 0}}, "first", {}}, {{Chord{16, 0}}, "second", {}}}, std::nullopt});
  answer(page, "scroll.page_down", "page");
  answer(leaf, "first", "leaf");
  answer(leaf, "second", "leaf", false);
  EXPECT_TRUE(key(16));
  EXPECT_EQ(calls, (std::vector<std::string>{"leaf:second", "leaf:first"}));
  calls.clear();
  // An empty key map takes the tree's own bindings away, and the same chord now falls through to
  // the global scroll binding.
  set_keymap(*tree, Keymap{});
  EXPECT_TRUE(key(16));
  EXPECT_EQ(calls, (std::vector<std::string>{"page:scroll.page_down"}));
  // The global bindings are silent while a text field is focused.
  calls.clear();
  EXPECT_FALSE(dispatch_key(*tree, 16, 0, 0, leaf.id(), {"Field"}));
  EXPECT_TRUE(calls.empty());
}

TEST_F(Keys, SequencesPendEndAndTimeOut) {
  Keymap map{{{{ctrl_of('k'), ctrl_of('c')}, "comment", {}}}, 1000.0};
  set_keymap(*tree, map);
  answer(leaf, "comment", "leaf");
  // The first chord is reported as taken although no command has run yet: it is held as the start
  // of a sequence.
  EXPECT_TRUE(key(1000 + 'k', ctrl, std::nullopt, 10));
  EXPECT_EQ(state().pending.untracked(), std::vector<Chord>{ctrl_of('k')});
  EXPECT_TRUE(key(1000 + 'c', ctrl, std::nullopt, 20));
  EXPECT_TRUE(state().pending.untracked().empty());
  EXPECT_EQ(state().status.untracked(), (KeyStatus{KeyStatus::ran, "comment"}));
  // Two ways to break off after the first chord: a chord that does not continue the sequence ends
  // it and is left untaken, while Escape ends it and is used up.
  struct Case {
    Chord next;
    bool taken;
    KeyStatus::Kind status;
  } cases[] = {{Chord{1000 + 'x', 0}, false, KeyStatus::abandoned},
               {Chord{17, 0}, true, KeyStatus::escaped}};
  for (const Case& c : cases) {
    EXPECT_TRUE(key(1000 + 'k', ctrl));
    EXPECT_EQ(key(c.next.code, c.next.mods), c.taken);
    EXPECT_TRUE(state().pending.untracked().empty());
    EXPECT_EQ(state().status.untracked().kind, c.status);
  }
  EXPECT_FALSE(key(17));  // Escape with nothing pending is an ordinary key
  // Focus moved while pending.
  EXPECT_TRUE(key(1000 + 'k', ctrl, leaf.id()));
  // This chord would not continue the sequence either, so seeing focus_moved instead of abandoned
  // shows that the change of focus is what gets reported. Moving to an ancestor of the old focus
  // counts as a move.
  key(1000 + 'q', 0, row.id());
  EXPECT_EQ(state().status.untracked().kind, KeyStatus::focus_moved);
  // An equal key map keeps the sequence; a different one ends it.
  EXPECT_TRUE(key(1000 + 'k', ctrl));
  set_keymap(*tree, map);
  EXPECT_FALSE(state().pending.untracked().empty());
  set_keymap(*tree, Keymap{});
  EXPECT_EQ(state().status.untracked().kind, KeyStatus::keymap_changed);
}

TEST_F(Keys, PrefixWithoutAnEnabledHandlerIsNotPending) {
  set_keymap(*tree, Keymap{{{{ctrl_of('k'), ctrl_of('c')}, "comment", {}}}, std::nullopt});
  // The handler would take the command, but its enabled check says no. The first chord must then
  // pass through untaken, or the key would be swallowed for a sequence that nobody can finish.
  node_key_entry(*tree, leaf.id())
      .kept_commands.push_back(
          {"comment", [](const CommandEvent&) { return true; }, [] { return false; }});
  EXPECT_FALSE(key(1000 + 'k', ctrl));
  EXPECT_TRUE(state().pending.untracked().empty());
}

TEST_F(Keys, ConditionsAndContextKeys) {
  auto holds = [](const When& w, std::vector<std::string> keys) {
    return w.holds(
        [&](const std::string& n) { return std::find(keys.begin(), keys.end(), n) != keys.end(); });
  };
  // With no parts to test, "any" is false and "all" is true.
  EXPECT_FALSE(holds(When{When::any, {}, {}}, {}));
  EXPECT_TRUE(holds(When{When::all, {}, {}}, {}));
  EXPECT_TRUE(holds(When::not_of(When::key_of("Field")), {"x"}));
  EXPECT_FALSE(holds(When{When::all, {}, {When::key_of("a"), When::key_of("b")}}, {"a"}));
  node_key_entry(*tree, page.id()).kept_keys.push_back("Editor");
  // The name was put on the page but is asked for at the leaf: context names are inherited from
  // ancestors. The list in the third argument adds names that hold without any node carrying them.
  EXPECT_TRUE(context_key_holds(*tree, leaf.slot, {}, "Editor"));
  EXPECT_FALSE(context_key_holds(*tree, page.slot, {}, "Other"));
  EXPECT_TRUE(context_key_holds(*tree, page.slot, {"Other"}, "Other"));
}

// Routing from the window: Tab moves the focus, a device keeps every key, a stop keeps its
// own, a modal layer above the page keeps keys from it, and the rest reach the key maps.
struct Routing : Keys {
  Routing() {
    input().hooks.view_tree = [this] { return tree.get(); };
    // Only window id 3 stands for a node, the leaf. Id 1 is a stop with no node behind it.
    input().hooks.view_node_of = [this](int32_t id) -> std::optional<NodeId> {
      if (id == 3) return leaf.id();
      return std::nullopt;
    };
    // The order of this list is the Tab order: forward from 1 to 3, and back with Shift.
    input().last_stops = {focus_stop(1), focus_stop(3)};
  }
};

TEST_F(Keys, KeymapContextClearsAddsOnceAndLeavesNodesWithoutARecordAlone) {
  // With nothing to add, a node with no record (or one of an older generation) gets none.
  keymap_context(*tree, row.id(), true, std::nullopt, std::nullopt);
  EXPECT_EQ(state().entries.count(row.slot), 0u);
  keymap_context(*tree, row.id(), false, "Editor", std::nullopt);
  // The same name is passed a second time along with a binding; the name must stay single while
  // the binding is added. The binding comes without a condition and is stored as one that holds at
  // all times.
  keymap_context(*tree, row.id(), false, "Editor",
                 std::make_pair(std::vector<Chord>{ctrl_of('s')}, std::string("save")));
  NodeKeyEntry& e = state().entries[row.slot];
  EXPECT_EQ(e.built_keys, std::vector<std::string>{"Editor"});
  ASSERT_EQ(e.added_bindings.size(), 1u);
  EXPECT_EQ(e.added_bindings[0].command, "save");
  EXPECT_EQ(e.added_bindings[0].when.kind, When::always);
  EXPECT_TRUE(context_key_holds(*tree, leaf.slot, {}, "Editor"));
  // The island's next build starts with a clear: what the last build added is gone.
  keymap_context(*tree, row.id(), true, std::nullopt, std::nullopt);
  EXPECT_TRUE(state().entries[row.slot].built_keys.empty());
  EXPECT_TRUE(state().entries[row.slot].added_bindings.empty());
  // The slot is right but the generation is one ahead, so the id does not name the node now in
  // that slot, and its record must stay untouched.
  keymap_context(*tree, NodeId{row.slot, row.generation + 1}, false, "Stale", std::nullopt);
  EXPECT_TRUE(state().entries[row.slot].built_keys.empty());
}

TEST_F(Keys, ABoundKeyWithoutAConditionAppliesWhereverTheNodesMapIsAsked) {
  answer(page, "save", "page");
  bind_key(page, {ctrl_of('s')}, "save");
  bind_key(page, {ctrl_of('s')}, "save");  // a builder run again binds it once
  EXPECT_EQ(state().entries[page.slot].bindings.size(), 1u);
  // Reached from the focused leaf below it, with no key map of the tree's own.
  EXPECT_TRUE(key(1000 + 's', ctrl));
  EXPECT_EQ(calls, std::vector<std::string>{"page:save"});
  // A condition that does not hold keeps the binding quiet; a focus outside the node
  // leaves its map out.
  calls.clear();
  answer(leaf, "open", "leaf");
  bind_key(row, {ctrl_of('o')}, "open", When::key_of("Editor"));
  EXPECT_FALSE(key(1000 + 'o', ctrl));
  // The condition was given for the row's binding, and a name on the row itself satisfies it. The
  // key pressed before this line failed only for lack of that name.
  node_key_entry(*tree, row.id()).kept_keys.push_back("Editor");
  EXPECT_TRUE(key(1000 + 'o', ctrl));
  View other = tree->root_view().child(nullptr);
  answer(other, "open", "other");
  // This node does handle "open", but the row that binds the chord is not among its ancestors, so
  // the chord means nothing here.
  EXPECT_FALSE(key(1000 + 'o', ctrl, other.id()));
  EXPECT_EQ(calls, std::vector<std::string>{"leaf:open"});
  // A dead view binds nothing.
  View dead = View::dead(tree.get());
  EXPECT_EQ(bind_key(dead, {ctrl_of('d')}, "save"), dead);
}

TEST_F(Keys, RunCommandWithoutAHandlerAnswersNoAndStillSettlesTheTree) {
  // The answer is no, yet the tree's timers have still been brought up to the given time, 250.
  EXPECT_FALSE(run_command(*tree, "nothing", 250, leaf.id()));
  EXPECT_GE(tree->timers_time, 250);
  answer(page, "save", "page");
  EXPECT_TRUE(run_command(*tree, "save", 300, leaf.id()));
  EXPECT_EQ(calls, std::vector<std::string>{"page:save"});
}

TEST_F(Keys, WindowKeyHandlersLastOneFrameAndTapActionsRunOnce) {
  WindowTree& w = window_tree();
  reset_window_keys();
  std::vector<int32_t> got;
  auto take = [&](int32_t k, int32_t) {
    got.push_back(k);
    return true;
  };
  set_window_key_handler(w, 5, take);
  EXPECT_TRUE(send_key(w, 5, 40, 0));
  EXPECT_FALSE(send_key(w, 0, 41, 0));
  EXPECT_FALSE(send_key(w, 6, 42, 0));  // no handler
  w.excluded_ids.push_back(5);
  EXPECT_FALSE(send_key(w, 5, 43, 0));
  w.excluded_ids.clear();
  // Registered in the frame before and not again: neither called nor kept.
  ++w.frame_count;
  EXPECT_FALSE(send_key(w, 5, 44, 0));
  // Handler 7 belongs to the frame that is about to end. After the count goes up it is stale and
  // dropped, while 5 is registered anew for the new frame and works again. Of all the keys sent,
  // only 40 and 46 arrive.
  set_window_key_handler(w, 7, take);
  ++w.frame_count;
  drop_stale_key_handlers(w);
  set_window_key_handler(w, 5, take);
  EXPECT_FALSE(send_key(w, 7, 45, 0));
  EXPECT_TRUE(send_key(w, 5, 46, 0));
  EXPECT_EQ(got, (std::vector<int32_t>{40, 46}));

  int taps = 0;
  EXPECT_FALSE(run_tap_action(9));
  set_tap_action(9, [&] { ++taps; });
  EXPECT_TRUE(run_tap_action(9));
  EXPECT_EQ(taps, 1);

  note_scope_read(2, 11);  // no scope: not noted
  // Reads are noted under the scope that is current at the time, in the order they happen. A scope
  // that noted nothing has no list at all, not an empty one.
  set_current_scope(std::make_pair(1, 3));
  note_scope_read(2, 11);
  note_scope_read(2, 12);
  set_current_scope(std::nullopt);
  ASSERT_NE(scope_reads({1, 3}), nullptr);
  EXPECT_EQ(*scope_reads({1, 3}), (std::vector<std::pair<int32_t, int32_t>>{{2, 11}, {2, 12}}));
  EXPECT_EQ(scope_reads({1, 4}), nullptr);
  reset_window_keys();
}

TEST_F(Routing, TabMovesTheFocusUnlessAKeyMapTakesIt) {
  window_tree().focused_id = 1;
  EXPECT_TRUE(route_key(key_code::tab, 0));
  EXPECT_EQ(window_tree().focused_id, 3);
  EXPECT_TRUE(route_key(key_code::tab, modifier::shift));
  EXPECT_EQ(window_tree().focused_id, 1);
  EXPECT_FALSE(route_key(key_code::tab, ctrl));  // not a traversal key
  window_tree().focused_id = 3;
  // Chord code 18 is what a plain Tab becomes for the key maps. They are asked before the focus
  // moves, so a handler that takes the command keeps the focus on 3.
  set_keymap(*tree, Keymap{{{{Chord{18, 0}}, "indent", {}}}, std::nullopt});
  answer(leaf, "indent", "leaf");
  EXPECT_TRUE(route_key(key_code::tab, 0));
  EXPECT_EQ(window_tree().focused_id, 3);
  EXPECT_EQ(calls, std::vector<std::string>{"leaf:indent"});
}

TEST_F(Routing, FieldsThatKeepTabAndDevices) {
  input().hooks.is_text_field = [](int32_t id) { return id == 3; };
  // The field keeps plain Tab only; with Shift the key still moves the focus, from 3 to 1.
  input().hooks.field_kept_keys = [](int32_t) { return std::vector<int32_t>{key_code::tab}; };
  window_tree().focused_id = 3;
  EXPECT_FALSE(route_key(key_code::tab, 0));
  EXPECT_EQ(window_tree().focused_id, 3);
  EXPECT_TRUE(route_key(key_code::tab, modifier::shift));
  EXPECT_EQ(window_tree().focused_id, 1);
  // Indexing alone creates the device entry for id 1, which now has the focus. From then on the
  // router declines even Tab, leaving the keys to the device.
  input().devices[1];
  EXPECT_FALSE(route_key(key_code::tab, 0));
  EXPECT_FALSE(route_key(1000 + 'a', ctrl));
}

TEST_F(Routing, KeysReachTheFocusedNodeItsAncestorsAndTheTreeKeyMap) {
  window_tree().focused_id = 3;
  std::vector<std::string> raw;
  // Raw key handlers run from the focused node upwards, before the tree's key map. For 'r' (1114)
  // the leaf declines and the row takes it; for 'm' (1109) both decline and the key map gets its
  // chance.
  tree->node(row.slot).cold().key_handler = [&](int32_t code) {
    raw.push_back("row:" + std::to_string(code));
    return code == 1000 + 'r';
  };
  tree->node(leaf.slot).cold().key_handler = [&](int32_t code) {
    raw.push_back("leaf:" + std::to_string(code));
    return false;
  };
  set_keymap(*tree, Keymap{{{{Chord{1000 + 'm', 0}}, "mapped", {}}}, std::nullopt});
  answer(page, "mapped", "page");
  EXPECT_TRUE(route_key(1000 + 'r', 0));
  EXPECT_EQ(raw, (std::vector<std::string>{"leaf:1114", "row:1114"}));
  raw.clear();
  EXPECT_TRUE(route_key(1000 + 'm', 0));
  EXPECT_EQ(raw, (std::vector<std::string>{"leaf:1109", "row:1109"}));
  EXPECT_EQ(calls, std::vector<std::string>{"page:mapped"});
  EXPECT_FALSE(route_key(1000 + 'z', 0));
}

TEST_F(Routing, StopsKeepTheirKeysAndModalLayersKeepKeysFromThePage) {
  input().last_stops = {focus_stop(3, 0, 0, 4)};
  window_tree().focused_id = 3;
  EXPECT_FALSE(route_key(key_code::left, 0));
  input().last_stops = {focus_stop(3)};
  // The focus stays on the leaf in the page while the dialog is up. The same key is sent again
  // once the dialog is gone, so the modal layer is the only difference between the two answers.
  LayerEntry dialog;
  dialog.id = 9;
  dialog.modal = true;
  dialog.layer = 2;
  input().layer_entries = {dialog};
  set_keymap(*tree, Keymap{{{{Chord{1000 + 'm', 0}}, "mapped", {}}}, std::nullopt});
  answer(page, "mapped", "page");
  EXPECT_FALSE(route_key(1000 + 'm', 0));
  EXPECT_TRUE(calls.empty());
  input().layer_entries.clear();
  EXPECT_TRUE(route_key(1000 + 'm', 0));
}

TEST_F(Routing, EnterActivatesTheFocusedViewNodeOrFallsToTheDefault) {
  window_tree().focused_id = 3;
  int ran = 0;
  tree->node(leaf.slot).cold().activate = [&] { ++ran; };
  tree->node(leaf.slot).focusable = true;
  tree->focused = leaf.id();
  EXPECT_TRUE(route_key(key_code::enter, 0));
  EXPECT_EQ(ran, 1);
  tree->node(leaf.slot).cold().activate = nullptr;
  bool defaulted = false;
  // The assignment both sets the flag and gives the hook's answer, true, which is why the key
  // counts as taken once the leaf has no action of its own.
  input().hooks.default_enter = [&](std::optional<NodeId>) { return defaulted = true; };
  EXPECT_TRUE(route_key(key_code::enter, 0));
  EXPECT_TRUE(defaulted);
}

}  // namespace
}  // namespace ulra
