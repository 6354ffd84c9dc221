// Pointer events offered to the view tree: who owns a sequence, taps within the press slop,
// the long press left behind, a node that captures the pointer through a drag and second
// contacts, the host cursor, back availability, and the slow-event line of an event run.
#include <cmath>
#include <string>
#include <vector>

#include "../view/input_support.h"
#include "field/field_window.h"
#include "input/back_swipe.h"
#include "input/pointer_events.h"
#include "input/selection.h"
#include "runtime/event_scope.h"
#include "runtime/input.h"
#include "style/check.h"
#include "support.h"
#include "view/node_state.h"
#include "view/tree.h"
#include "window/side_tables.h"
#include "window_host/old_views.h"
#include "window_host/paint_pieces.h"
#include "window_host/window_host.h"
#include "window_input/back_target.h"
#include "window_input/pointer_dispatch.h"

namespace ulra {
namespace {

using namespace capture;
using test::HostInputFixture;

struct Pointer : HostInputFixture {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  std::pair<int32_t, std::optional<NodeId>> under{hit_case::nothing, std::nullopt};
  std::vector<std::array<int32_t, 2>> node_events;  // phase, pointer id
  int taps = 0, long_press_cancels = 0;
  std::vector<size_t> sample_counts;  // per node event
  Pointer() {
    current_view_tree = tree;
    pointer_dispatch = {};
    pointer_owner = {};
    cursor_sent = 0;
    window_tree_cursor = 0;
    pointer_over_words = false;
    PointerDispatchHooks& h = pointer_dispatch_hooks();
    h = {};
    h.hit_case = [this](Tree&, double, double) { return under; };
    h.node_pointer_event = [this](Tree&, NodeId, int32_t phase, double, double, double, int32_t id,
                                  const std::vector<std::array<double, 3>>& samples) {
      node_events.push_back({phase, id});
      sample_counts.push_back(samples.size());
      return true;
    };
    h.note_tap = [this](Tree&, double) { ++taps; };
    h.cancel_long_press = [this] { ++long_press_cancels; };
    h.request_frame = [] {};
  }
  ~Pointer() override {
    pointer_dispatch_hooks() = {};
    pointer_dispatch = {};
    node_cursor = nullptr;
  }
  bool send(int32_t kind, double x, double y, int32_t button = 0) {
    return route_view_pointer(kind, x, y, button, true);
  }
};

TEST_F(Pointer, APressOnAWindowTreeRegionLeavesTheSequenceToTheWindowTree) {
  region(50, 0, 0, 100, 100);
  end_paint();
  region_layer_of = [](int32_t) { return 5; };
  EXPECT_FALSE(send(0, 10, 10));
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<WindowOwned>(*pointer_dispatch.capture));
  EXPECT_FALSE(view_holds_pointer());
  EXPECT_FALSE(send(1, 20, 20));
  EXPECT_FALSE(send(1, 300, 300));
  EXPECT_FALSE(send(2, 300, 300));
  EXPECT_FALSE(pointer_dispatch.capture);
}

TEST_F(Pointer, EachEventTheViewTreeTakesCountsAPointerChange) {
  const View root = tree->root_view();
  const int32_t before = pointer_change_count(root);
  EXPECT_TRUE(send(0, 100, 100));
  EXPECT_TRUE(send(2, 100, 100));
  EXPECT_EQ(pointer_change_count(root), before + 2);
}

TEST_F(Pointer, AReleaseWithinTheSlopOfThePressIsATap) {
  struct Case {
    double dx, dy;
    int32_t button;
    int taps;
  } cases[] = {{6, 6, 0, 1}, {-6, 0, 0, 1}, {7, 0, 0, 0}, {0, -7, 0, 0}, {0, 0, 2, 0}};
  for (const Case& c : cases) {
    taps = 0;
    EXPECT_TRUE(send(0, 100, 100, c.button));
    EXPECT_TRUE(view_holds_pointer());
    EXPECT_TRUE(send(2, 100 + c.dx, 100 + c.dy, c.button));
    EXPECT_EQ(taps, c.taps) << c.dx << "," << c.dy << " button " << c.button;
    EXPECT_FALSE(pointer_dispatch.capture);
  }
  // A move beyond the slop in between ends the tap even when the release comes back.
  taps = 0;
  send(0, 100, 100);
  send(1, 110, 100);
  send(2, 100, 100);
  EXPECT_EQ(taps, 0);
}

// A finger tap the view tree takes clears a selection of its scope unless the window-tree
// record drawn there has flag 4 (words off); a mouse click leaves it to the scope rule.
TEST_F(Pointer, AFingerTapClearsTheSelectionUnlessTheRecordThereKeepsIt) {
  std::shared_ptr<SelectionWindow> kept = current_selection;
  current_selection = std::make_shared<SelectionWindow>();
  pointer_dispatch_hooks().in_selection_scope = [](Tree&, double, double) { return true; };
  // The record drawn there is a view node's: the press stays with the view tree.
  node_by_stable_id[3] = NodeId{1, 1};
  struct Case {
    const char* what;
    bool mouse;
    int32_t flags;
    bool cleared;
  } cases[] = {{"a finger tap", false, 0, true},
               {"a finger tap on words off", false, 4, false},
               {"a mouse click in the scope", true, 0, false}};
  for (const Case& c : cases) {
    WindowTree& w = window_tree();
    w.hit_ids = {3};
    w.hit_rects = {0, 0, 200, 200};
    w.hit_clips.assign(24, 0);
    w.hit_clips[0] = w.hit_clips[1] = -1e9;
    w.hit_clips[2] = w.hit_clips[3] = 1e9;
    w.hit_flags = {c.flags};
    TextSelection& s = text_selection();
    s.anchor.key.kind = WordsKey::run;
    s.anchor.key.id = 9;
    s.focus = s.anchor;
    s.picked = {{s.anchor.key, PickedRun{0, 3, String(u"abc"), {}}}};
    selection_window().sources.mouse_like = [m = c.mouse] { return m; };
    pointer_is_mouse_override = c.mouse;
    taps = 0;
    send(0, 100, 100);
    send(2, 100, 100);
    EXPECT_EQ(taps, 1) << c.what;
    EXPECT_EQ(text_selection().picked.empty(), c.cleared) << c.what;
  }
  pointer_is_mouse_override.reset();
  node_by_stable_id.erase(3);
  current_selection = kept;
}

TEST_F(Pointer, AFieldHoldsItsPressAndASecondaryPressOnItPlacesNoCaret) {
  View field = test::box(tree->root_view(), 0, 0, 200, 30);
  tree->set_size(400, 400, 0.0);
  under = {hit_case::field, field.id()};
  std::vector<std::string> calls;
  PointerDispatchHooks& h = pointer_dispatch_hooks();
  h.field_press_start = [&](NodeId, double x, double, double) {
    calls.push_back("start " + std::to_string(static_cast<int>(x)));
    return true;
  };
  h.field_press_move = [&](NodeId, double, double, double) {
    calls.push_back("move");
    return true;
  };
  h.field_press_end = [&](NodeId, double, double, bool released) {
    calls.push_back(released ? "end released" : "end");
  };
  EXPECT_TRUE(send(0, 20, 10));
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<capture::FieldPress>(*pointer_dispatch.capture));
  EXPECT_EQ(tree->press_target, field.id());
  EXPECT_FALSE(pointer_dispatch.tap_record);  // the field took the press
  EXPECT_TRUE(send(1, 40, 10));
  EXPECT_TRUE(send(2, 40, 10));
  EXPECT_EQ(calls, (std::vector<std::string>{"start 20", "move", "end released"}));
  EXPECT_FALSE(tree->press_target.slot >= 0);
  calls.clear();
  EXPECT_TRUE(send(0, 20, 10, 2));
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
  EXPECT_FALSE(pointer_dispatch.press_origin);
  EXPECT_TRUE(send(2, 20, 10, 2));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(taps, 0);
}

TEST_F(Pointer, APressOnAnOldViewLeavesItToTheWindowTreeWithTheNodeFoundThere) {
  View host_node = test::box(tree->root_view(), 0, 0, 200, 200);
  View inner = test::box(host_node, 10, 10, 50, 50);
  tree->set_size(400, 400, 0.0);
  region(77, 10, 10, 60, 60);
  end_paint();
  node_by_stable_id[77] = inner.id();
  under = {hit_case::old_view, host_node.id()};
  EXPECT_FALSE(send(0, 20, 20));
  ASSERT_TRUE(pointer_dispatch.capture);
  const WindowOwned* o = std::get_if<WindowOwned>(&*pointer_dispatch.capture);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->node, std::optional<NodeId>(inner.id()));
  // Outside the window tree's regions the old view's host node owns the press.
  send(2, 20, 20);
  EXPECT_FALSE(send(0, 150, 150));
  o = std::get_if<WindowOwned>(&*pointer_dispatch.capture);
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->node, std::optional<NodeId>(host_node.id()));
  send(2, 150, 150);
  node_by_stable_id.erase(77);
}

TEST_F(Pointer, OnlyAMoveOutOfTheSlopCancelsTheLongPress) {
  send(0, 100, 100);
  ASSERT_TRUE(pointer_dispatch.tap_record);
  send(1, 104, 96);
  send(1, 106, 106);
  EXPECT_EQ(long_press_cancels, 0);
  send(1, 107, 100);
  EXPECT_EQ(long_press_cancels, 1);
  send(2, 107, 100);
  EXPECT_FALSE(pointer_dispatch.tap_record);
}

TEST_F(Pointer, ACapturingNodeKeepsThePointerThroughADragAndCountsSecondContacts) {
  NodeId knob{4, 1};
  under = {hit_case::raw, knob};
  node_cursor = [knob](Tree&, NodeId n) { return n == knob ? 5 : 0; };
  EXPECT_TRUE(send(0, 50, 50));
  under = {hit_case::nothing, std::nullopt};  // the drag leaves the node
  EXPECT_TRUE(send(1, 400, 60));
  update_host_cursor();
  EXPECT_EQ(cursor_sent, 5);
  EXPECT_TRUE(send(4, 410, 60));  // second finger
  EXPECT_TRUE(send(6, 410, 60));
  EXPECT_TRUE(send(4, 420, 60));  // another second finger gets the next id
  EXPECT_TRUE(send(8, 400, 60));  // the first finger lifts: the second becomes the primary
  EXPECT_TRUE(send(1, 430, 60));
  EXPECT_TRUE(send(2, 430, 60));
  using E = std::array<int32_t, 2>;
  EXPECT_EQ(node_events,
            (std::vector<E>{{0, 0}, {1, 0}, {0, 1}, {2, 1}, {0, 2}, {2, 0}, {1, 2}, {2, 2}}));
  EXPECT_FALSE(pointer_dispatch.capture);
  // A node that does not take a move gives the sequence back to the view tree's press.
  under = {hit_case::raw, knob};
  send(0, 50, 50);
  pointer_dispatch_hooks().node_pointer_event =
      [](Tree&, NodeId, int32_t, double, double, double, int32_t,
         const std::vector<std::array<double, 3>>&) { return false; };
  send(1, 60, 50);
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
}

// A move over a node is a move over the nodes that hold it: the move handlers of the node under
// the pointer and of its ancestors run, innermost first, once per move and not when the pointer
// stands still.
TEST_F(Pointer, AMoveRunsTheMoveHandlersUnderThePointerAndOfTheirAncestors) {
  View outer = test::box(tree->root_view(), 0, 0, 200, 200);
  View button = test::box(outer, 10, 10, 50, 50);
  button.on_press([] {});
  std::vector<std::string> ran;
  tree->root_view().on_pointer_move([&] { ran.push_back("root"); });
  outer.on_pointer_move([&] { ran.push_back("outer"); });
  button.on_pointer_move([&] { ran.push_back("button"); });
  tree->set_size(400, 400, 0.0);
  pointer_position = std::make_pair(20.0, 20.0);
  refresh_pointer_over(*tree, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"button", "outer", "root"}));
  ran.clear();
  refresh_pointer_over(*tree, 0);
  EXPECT_TRUE(ran.empty()) << "the pointer did not move";
  pointer_position = std::make_pair(300.0, 300.0);
  refresh_pointer_over(*tree, 0);
  EXPECT_EQ(ran, (std::vector<std::string>{"root"}));
  pointer_position.reset();
}

TEST_F(Pointer, TheHostCursorFollowsTheOwnerAndIsToldOnlyWhenItChanges) {
  EXPECT_EQ(cursor_ordinal(3), 3);
  EXPECT_EQ(cursor_ordinal(9), 9);
  EXPECT_EQ(cursor_ordinal(12), 10);
  EXPECT_EQ(cursor_ordinal(-1), 10);
  pointer_over_words = true;
  update_host_cursor();
  EXPECT_EQ(cursor_sent, 2);  // selectable words with nothing else under the pointer
  update_host_cursor();
  EXPECT_EQ(host->calls("set_cursor"), 1);
  window_tree_cursor = 3;
  pointer_dispatch.capture = WindowOwned{};
  update_host_cursor();
  EXPECT_EQ(cursor_sent, 3);  // a window-tree press holds: the window tree's cursor
  pointer_dispatch.capture.reset();
  pointer_owner.window_tree = true;
  window_tree_cursor = 0;
  update_host_cursor();
  EXPECT_EQ(cursor_sent, 0);  // no beam over the window tree's own words
  EXPECT_EQ(host->calls("set_cursor"), 3);
}

// The window tree follows the pointer only while it owns it: over a view node its hover goes,
// and a held press keeps the position and the hover as they were.
TEST_F(Pointer, TheWindowTreesHoverGoesWhenTheViewTreeTakesThePointer) {
  region(50, 0, 0, 100, 100);
  end_paint();
  View button = test::box(tree->root_view(), 200, 200, 50, 50);
  button.on_press([] {});
  tree->set_size(400, 400, 0.0);
  // The window tree's own move over its region, and the paint after it, hover the region.
  tree_pointer_event(pointer_kind::move, 10, 10, 0, 0, 0);
  hover_at(w(), w().pointer_x, w().pointer_y);
  ASSERT_EQ(w().hovered_id, 50);
  pointer_position = std::make_pair(10.0, 10.0);
  refresh_pointer_over(*tree, 1);
  EXPECT_TRUE(pointer_owner.window_tree);
  EXPECT_EQ(w().hovered_id, 50);
  EXPECT_EQ(w().pointer_x, 10);
  pointer_position = std::make_pair(220.0, 220.0);
  refresh_pointer_over(*tree, 0);
  EXPECT_FALSE(pointer_owner.window_tree);
  EXPECT_EQ(pointer_owner.node, button.id());
  EXPECT_EQ(w().hovered_id, 0) << "a region left behind kept its hover";
  EXPECT_EQ(w().pointer_x, -1);
  // A press held on the region: moving onto the node changes neither.
  pointer_position = std::make_pair(10.0, 10.0);
  refresh_pointer_over(*tree, 1);
  input().pressed = true;
  pointer_position = std::make_pair(220.0, 220.0);
  refresh_pointer_over(*tree, 0);
  EXPECT_EQ(w().hovered_id, 50);
  EXPECT_EQ(w().pointer_x, 10);
  input().pressed = false;
  pointer_position.reset();
}

TEST_F(Pointer, EachRouteMakesItsOwnerAndTheWindowTreeKeepsThePositionOnlyWhenItOwns) {
  region(50, 0, 0, 100, 100);
  end_paint();
  const NodeId node{3, 1};
  struct Case {
    int32_t route;
    bool full_window;
    bool window_owns;
    bool node_owns;
  } cases[] = {
      {owner_route::node, false, false, true},
      {owner_route::held, false, false, true},
      {owner_route::window_tree, false, true, false},
      {owner_route::nobody, false, false, false},
      {owner_route::nobody, true, false, false},
      {7, false, false, false},
      {7, true, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.route * 10 + c.full_window);
    full_window_old_view = c.full_window;
    w().set_pointer_position(std::make_pair(20.0, 20.0));
    set_pointer_owner(c.route, node, 30, 30);
    EXPECT_EQ(pointer_owner.window_tree, c.window_owns);
    EXPECT_EQ(pointer_owner.node.has_value(), c.node_owns);
    EXPECT_EQ(w().pointer_x, c.window_owns ? 30 : -1);
    EXPECT_EQ(w().hovered_id, c.window_owns ? 50 : 0);
  }
  full_window_old_view = false;
}

TEST_F(Pointer, ANodeHoldingThePointerKeepsOwningItWhereverThePointerHits) {
  View held = test::box(tree->root_view(), 0, 0, 50, 50);
  View other = test::box(tree->root_view(), 100, 100, 50, 50);
  other.on_press([] {});
  tree->set_size(400, 400, 0.0);
  PointHit hit = tree->hit_test(120, 120, false);
  refresh_pointer_owner(*tree, 120, 120, hit);
  EXPECT_EQ(pointer_owner.node, other.id());
  pointer_dispatch.capture = NodeCapture{held.id()};
  refresh_pointer_owner(*tree, 120, 120, hit);
  EXPECT_EQ(pointer_owner.node, held.id());
  // A holder that went no longer owns anything.
  pointer_dispatch.capture = NodeCapture{NodeId{40, 9}};
  refresh_pointer_owner(*tree, 120, 120, hit);
  EXPECT_EQ(pointer_owner.node, other.id());
}

TEST_F(Pointer, ADecisionHandsTheSequenceToANodeOrToTheWindowTree) {
  int frames = 0;
  pointer_dispatch_hooks().request_frame = [&] { ++frames; };
  pointer_dispatch.capture_pointer_ids = {4, 5, 6};
  apply_pointer_decision({PointerDecision::to_node, NodeId{2, 1}}, 5, 5, 0);
  ASSERT_TRUE(pointer_dispatch.capture);
  ASSERT_TRUE(std::holds_alternative<NodeCapture>(*pointer_dispatch.capture));
  EXPECT_EQ(std::get<NodeCapture>(*pointer_dispatch.capture).node, (NodeId{2, 1}));
  EXPECT_EQ(pointer_dispatch.capture_pointer_ids, (std::array<int32_t, 3>{0, -1, 1}));
  EXPECT_EQ(frames, 1);
  // No decision changes nothing.
  apply_pointer_decision({}, 5, 5, 0);
  EXPECT_TRUE(std::holds_alternative<NodeCapture>(*pointer_dispatch.capture));
  // To the window tree, noted with the old view that owns the input; the router hands it the
  // press itself.
  take_input_kind();
  apply_pointer_decision({PointerDecision::to_window_tree, NodeId{7, 2}, 3}, 5, 5, 0);
  ASSERT_TRUE(std::holds_alternative<WindowOwned>(*pointer_dispatch.capture));
  EXPECT_EQ(std::get<WindowOwned>(*pointer_dispatch.capture).view, 3);
  EXPECT_EQ(std::get<WindowOwned>(*pointer_dispatch.capture).node, (NodeId{7, 2}));
  EXPECT_EQ(take_input_kind(), 3);
  EXPECT_FALSE(input().pressed);
  // Handed over mid-gesture: the window tree hears the press where it began, then the move.
  apply_pointer_decision({PointerDecision::to_window_tree}, 40, 30, 100,
                         std::make_pair(10.0, 12.0));
  EXPECT_TRUE(input().pressed);
  EXPECT_EQ(input().press_x, 10);
  EXPECT_EQ(input().press_y, 12);
  EXPECT_EQ(w().pointer_x, 40);
  EXPECT_EQ(w().pointer_y, 30);
  EXPECT_EQ(take_input_kind(), -1);
}

TEST_F(Pointer, EachOldViewPassOverAViewTreeIsCounted) {
  const int32_t before = old_view_pass_count;
  check_old_view_placements(w());
  EXPECT_EQ(old_view_pass_count, before + 1);
  current_view_tree.reset();
  check_old_view_placements(w());
  EXPECT_EQ(old_view_pass_count, before + 1);
}

// The press block's field and selection branches, with the window's own field hooks where a
// real field record shows the outcome.
struct PressBlock : Pointer {
  FieldWindow fields;
  View field;
  int32_t id{0};
  std::vector<std::string> calls;
  int long_presses = 0, holds = 0;
  PressBlock() {
    current_selection = std::make_shared<SelectionWindow>();
    field = test::box(tree->root_view(), 0, 0, 200, 30);
    tree->set_size(400, 400, 0.0);
    id = stable_id_of(field.id());
    input_routes() = InputRoutes{};
    input_routes().fields = &fields;
    PointerDispatchHooks& h = pointer_dispatch_hooks();
    fill_field_pointer_hooks(h);
    h.field_press_start = [this](NodeId, double, double, double) {
      calls.push_back("caret");
      return true;
    };
    h.start_long_press = [this](Tree&, double, double, double) { ++long_presses; };
    h.start_hold = [this](Tree&, double, double, double) { ++holds; };
    pointer_is_mouse_override = true;
  }
  ~PressBlock() override {
    input_routes() = InputRoutes{};
    pointer_is_mouse_override.reset();
  }
  void on_field() { under = {hit_case::field, field.id()}; }
  // A shown selection with an anchor, made in view layer 0.
  static void select_something() {
    TextSelection& s = text_selection();
    s.anchor.key.kind = WordsKey::run;
    s.anchor.key.id = 9;
    s.focus = s.anchor;
    s.picked = {{s.anchor.key, PickedRun{0, 3, String(u"abc"), {}}}};
    s.owner = WordsOwner{true, 0};
  }
};

TEST_F(PressBlock, AMousePressOnAFieldsThumbDragsTheBarInsteadOfPlacingACaret) {
  fields.presses[id];
  fields.scrolls[id];
  fields.bars[id] = FieldBar{190, 0, 6, 30};
  fields.bars[id].showing = true;
  on_field();
  EXPECT_TRUE(send(0, 192, 10));
  EXPECT_TRUE(fields.presses[id].bar_drag);
  EXPECT_TRUE(std::holds_alternative<capture::FieldPress>(*pointer_dispatch.capture));
  EXPECT_TRUE(calls.empty());
  send(2, 192, 10);
  // Off the thumb, and on it with a finger, the press places the caret.
  EXPECT_TRUE(send(0, 50, 10));
  send(2, 50, 10);
  pointer_is_mouse_override = false;
  fields.presses[id] = {};
  EXPECT_TRUE(send(0, 192, 10));
  EXPECT_FALSE(fields.presses[id].bar_drag);
  EXPECT_EQ(calls, (std::vector<std::string>{"caret", "caret"}));
}

TEST_F(PressBlock, APressOnTheFocusedFieldsHandleIsAllThePressDoes) {
  std::vector<std::array<double, 2>> handle_presses;
  pointer_dispatch_hooks().field_handle_press = [&](double x, double y, double) {
    handle_presses.push_back({x, y});
    return x < 10;
  };
  on_field();
  EXPECT_TRUE(send(0, 5, 10));
  EXPECT_FALSE(pointer_dispatch.capture);
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(long_presses, 0);
  EXPECT_EQ(holds, 0);
  // Elsewhere the field gets its press; a secondary press never asks the handles.
  EXPECT_TRUE(send(0, 50, 10));
  send(2, 50, 10);
  EXPECT_TRUE(send(0, 5, 10, 2));
  EXPECT_EQ(handle_presses.size(), 2u);
  EXPECT_EQ(calls, (std::vector<std::string>{"caret"}));
}

TEST_F(PressBlock, APrimaryPressTakesTheFocusFromAViewNodeWhereItLandsOffPlainNodes) {
  View plain = test::box(tree->root_view(), 0, 100, 50, 50);
  const int32_t view_node = stable_id_of(plain.id());
  const int32_t record = 40;
  w().id_map[record] = {};
  struct Case {
    const char* name;
    int32_t focused, hit, button, after;
  } cases[] = {
      {"nothing", view_node, hit_case::nothing, 0, 0},
      {"field", view_node, hit_case::field, 0, 0},
      {"raw node", view_node, hit_case::raw, 0, 0},
      {"plain node", view_node, hit_case::node, 0, view_node},
      {"secondary", view_node, hit_case::nothing, 2, view_node},
      {"window record", record, hit_case::nothing, 0, record},
  };
  for (const Case& c : cases) {
    w().focused_id = c.focused;
    w().focus_visible = 1;
    under = {c.hit, c.hit == hit_case::nothing ? std::nullopt : std::optional(field.id())};
    send(0, 10, 10, c.button);
    send(3, 10, 10, c.button);
    EXPECT_EQ(w().focused_id, c.after) << c.name;
    if (c.button == 0 && c.hit != hit_case::node) {
      EXPECT_EQ(w().focus_visible, 0) << c.name;
    }
  }
}

TEST_F(PressBlock, APressFollowsTheShownSelection) {
  PointerDispatchHooks& h = pointer_dispatch_hooks();
  bool inside = false, in_scope = true, dragging = false;
  h.inside_text_selection = [&](double, double) { return inside; };
  h.in_selection_scope = [&](Tree&, double, double) { return in_scope; };
  input().hooks.selection_dragging = [&] { return dragging; };
  select_something();
  // On the selection the window tree takes the press (its edit menu, its drag).
  inside = true;
  EXPECT_FALSE(send(0, 10, 10));
  EXPECT_TRUE(std::holds_alternative<WindowOwned>(*pointer_dispatch.capture));
  send(3, 10, 10);
  inside = false;
  // A drag selection running out of scope: the press only arms the long press.
  dragging = true;
  in_scope = false;
  EXPECT_TRUE(send(0, 10, 10));
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
  EXPECT_TRUE(pointer_dispatch.press_origin);
  EXPECT_EQ(long_presses, 1);
  EXPECT_EQ(holds, 0);
  EXPECT_FALSE(text_selection().picked.empty());
  send(3, 10, 10);
  // A tap out of scope clears a shown selection; one in scope keeps it.
  dragging = false;
  in_scope = true;
  send(0, 10, 10);
  send(2, 10, 10);
  EXPECT_FALSE(text_selection().picked.empty());
  in_scope = false;
  send(0, 10, 10);
  send(2, 10, 10);
  EXPECT_TRUE(text_selection().picked.empty());
  // A drag selection that shows nothing is cleared by a press out of scope.
  select_something();
  text_selection().picked.clear();
  dragging = true;
  send(0, 10, 10);
  EXPECT_EQ(text_selection().anchor.key.kind, WordsKey::none);
}

TEST_F(PressBlock, AMouseCaretInAFieldClearsTheSelectionAndAFingerCaretKeepsIt) {
  on_field();
  for (bool mouse : {false, true}) {
    select_something();
    pointer_is_mouse_override = mouse;
    send(0, 50, 10);
    send(2, 50, 10);
    EXPECT_EQ(text_selection().picked.empty(), mouse) << "mouse " << mouse;
  }
}

TEST_F(PressBlock, AnEmptyPressInAWindowThatIsOneOldViewGoesToTheWindowTreeWithItsNode) {
  View island = test::box(tree->root_view(), 0, 0, 400, 400);
  auto view = std::make_shared<OldView>();
  view->node = island.id();
  old_views = {view};
  full_window_old_view = true;
  for (bool placed : {false, true}) {
    old_view_placements.clear();
    if (placed) old_view_placements.push_back(OldViewPlacement{island.id()});
    EXPECT_EQ(send(0, 10, 10), !placed);
    const auto* owned = std::get_if<WindowOwned>(&*pointer_dispatch.capture);
    EXPECT_EQ(owned != nullptr, placed);
    if (owned) {
      EXPECT_EQ(owned->node, island.id());
    }
    send(3, 10, 10);
  }
  full_window_old_view = false;
  old_views.clear();
  old_view_placements.clear();
}

TEST_F(Pointer, BackUnavailableIsToldOnceForRepeatedFrames) {
  for (int frame = 0; frame < 3; ++frame) update_back_enabled();
  EXPECT_EQ(host->calls("set_back_enabled"), 1);
}

struct EventRuns : HostInputFixture {
  std::vector<std::string> lines;
  EventRuns() {
    host->slots.perf_log_state.value = 1;
    host->slots.perf_log_line.fn = [this](const String& s) {
      lines.emplace_back(s.begin(), s.end());
    };
  }
};

TEST_F(EventRuns, OnlyAnOutermostEventOfAtLeast24MsWritesItsLine) {
  struct Case {
    double ms;
    size_t lines;
  } cases[] = {{23.9, 0}, {24.0, 1}, {31.44, 1}};
  for (const Case& c : cases) {
    lines.clear();
    log_frame_event(
        nullptr, [&] { host->advance(c.ms); }, "pointer", false);
    EXPECT_EQ(lines.size(), c.lines) << c.ms;
  }
  EXPECT_EQ(lines.back(),
            "event: kind=pointer in_frame=0 ms=31.4 tree_made=0 tree_gone=0 tree_bound=0 "
            "tree_laid=0 tree_alive=0->0 mem=-1->-1MB");
  lines.clear();
  int order = 0, before_at = 0, after_at = 0;
  log_frame_event([&] { before_at = ++order; },
                  [&] {
                    after_at = ++order;
                    log_frame_event(
                        nullptr, [&] { host->advance(30); }, "key", false);
                  },
                  "pointer", false);
  EXPECT_EQ(before_at, 1);
  EXPECT_EQ(after_at, 2);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("event: kind=pointer ", 0), 0u);
}

TEST_F(EventRuns, TheLineOfTheWorkedExample) {
  EventCounts c{12, 3, 40, 2, 812, 821};
  EXPECT_EQ(slow_event_line("pointer", 0, 31.44, c, 143.4, 143.6),
            "event: kind=pointer in_frame=0 ms=31.4 tree_made=12 tree_gone=3 tree_bound=40 "
            "tree_laid=2 tree_alive=812->821 mem=143->144MB");
  struct Case {
    double in, out;
  } cases[] = {{0.3, 0}, {-0.3, -0.0}, {2.5, 3}, {-2.5, -2}, {1e300, 1e300}};
  for (const Case& k : cases) EXPECT_EQ(nearest_number(k.in), k.out) << k.in;
  EXPECT_TRUE(std::signbit(nearest_number(-0.3)));
  EXPECT_TRUE(std::isnan(nearest_number(std::nan(""))));
  // Times and sizes past any integer are written as numbers, never through a cast.
  const std::string huge = slow_event_line("key", 1, 1e300, {}, std::nan(""), 5e15);
  EXPECT_NE(huge.find("in_frame=1 ms=" + style_number_text(1e300) + " "), std::string::npos);
  EXPECT_NE(huge.find("mem=" + style_number_text(std::nan("")) + "->" + style_number_text(5e15)),
            std::string::npos);
}

TEST_F(Pointer, ADragTakeOverReplaysThePressWithoutTheCurrentMoveTwice) {
  NodeId list{6, 1};
  pointer_dispatch_hooks().drag_claimant = [list](Tree&, const std::vector<RouteEntry>&, double,
                                                  double dy) -> std::optional<NodeId> {
    if (std::fabs(dy) > 10) return list;
    return std::nullopt;
  };
  TapRecord r;
  r.x = 100;
  r.y = 100;
  r.route = {RouteEntry{list, 0}};
  r.samples = {{0, 100, 100}, {5, 100, 104}, {9, 100, 120}};
  pointer_dispatch.tap_record = r;
  pointer_dispatch.capture = WindowOwned{};
  EXPECT_FALSE(take_over_drag(*tree, 100, 104, 5));  // not far enough: nobody claims
  EXPECT_TRUE(take_over_drag(*tree, 100, 120, 9));
  ASSERT_TRUE(pointer_dispatch.capture);
  EXPECT_TRUE(std::holds_alternative<NodeCapture>(*pointer_dispatch.capture));
  EXPECT_FALSE(pointer_dispatch.tap_record);
  using E = std::array<int32_t, 2>;
  EXPECT_EQ(node_events, (std::vector<E>{{0, 0}, {1, 0}}));
  ASSERT_EQ(node_events.size(), 2u);
  // The press replays with the samples before this move; the move goes alone.
  EXPECT_EQ(sample_counts, (std::vector<size_t>{2, 0}));
  EXPECT_FALSE(take_over_drag(*tree, 100, 140, 12));  // the record is used up
}

TEST_F(Pointer, CancellingWithAFilterThatKeepsEverythingChangesNothing) {
  NodeId gone{8, 1};
  int cancels = 0;
  BackTarget b;
  b.node = gone;
  b.width = 300;
  b.handler = [&](int32_t phase, double, double, double, double velocity) {
    EXPECT_EQ(phase, 3);
    EXPECT_EQ(velocity, -1);
    ++cancels;
  };
  input().back_target = b;
  pointer_dispatch.capture = WindowOwned{2, gone};
  int frames = 0;
  pointer_dispatch_hooks().request_frame = [&] { ++frames; };
  auto keep = [](std::optional<NodeId>) { return false; };
  auto drop = [gone](std::optional<NodeId> n) { return n == gone; };
  cancel_pointer_where(50, keep, keep);
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(input().back_target);
  EXPECT_TRUE(std::holds_alternative<WindowOwned>(*pointer_dispatch.capture));
  // A swipe driven by a press is not cancelled from outside.
  input().back_swipe = 2;
  cancel_pointer_where(50, keep, drop);
  EXPECT_EQ(cancels, 0);
  input().back_swipe = 0;
  cancel_pointer_where(50, drop, drop);
  EXPECT_EQ(cancels, 1);
  EXPECT_FALSE(input().back_target);
  EXPECT_TRUE(input().back_swallow);
  EXPECT_TRUE(std::holds_alternative<ViewPress>(*pointer_dispatch.capture));
  EXPECT_EQ(frames, 1);
  cancel_pointer_where(60, drop, drop);
  EXPECT_EQ(cancels, 1);  // heard once
}

TEST_F(Pointer, TheBackTargetPrefersAViewNodeOverAWindowHandlerInALowerLayer) {
  w().width = 800;
  w().back_handler = [] {};
  w().back_handler_record = 5;  // no such record: the whole window
  std::optional<BackCandidate> own = window_back_candidate(w());
  ASSERT_TRUE(own);
  EXPECT_EQ(own->origin_x, 0);
  EXPECT_EQ(own->width, 800);
  View page = test::box(tree->root_view(), 0, 0, 100, 100);  // in no layer: -1
  back_target_hooks().back_node = [&](Tree&) -> std::optional<NodeId> { return page.id(); };
  auto number = [](int32_t n) { return LayerLook{n, std::nullopt}; };
  struct Case {
    std::vector<LayerLook> layers;
    bool window_wins;
  } cases[] = {{{}, false},
               {{number(-2)}, false},
               {{number(-1)}, true},
               {{number(3), number(-5)}, true},
               // A noted node's layer counts, not the number beside it.
               {{{-5, page.id()}}, true}};
  for (const Case& c : cases) {
    back_handler_layers = c.layers;
    std::optional<BackCandidate> t = back_target(false);
    ASSERT_TRUE(t);
    EXPECT_EQ(!t->from_view_tree, c.window_wins) << c.layers.size();
  }
  back_handler_layers = {{4, page.id()}};
  std::shared_ptr<Tree> shown = current_view_tree;
  current_view_tree.reset();
  EXPECT_EQ(top_layer_number(), -1);  // a noted node without a view tree
  current_view_tree = shown;
  back_handler_layers.clear();
  w().back_handler = nullptr;
  std::optional<BackCandidate> only = back_target(false);
  ASSERT_TRUE(only);
  EXPECT_TRUE(only->from_view_tree);
  back_target_hooks() = {};
  EXPECT_FALSE(back_target(false));
}

}  // namespace
}  // namespace ulra
