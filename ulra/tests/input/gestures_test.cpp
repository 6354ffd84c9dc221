// Move states, the drag hook, the Hand's published pointer state, the back swipe's phases,
// the pointer cancel and hover timing.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "input/back_swipe.h"
#include "input/hand.h"
#include "input/hover_timing.h"
#include "input/input_window.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;
using Gestures = InputFixture;

TEST_F(Gestures, MoveStateStartsAlongItsAxisOnly) {
  struct Case {
    int32_t axis;
    double dx, dy;
    bool drags;
  } cases[] = {{1, 20, 0, false}, {1, 0, 7, true}, {1, 0, 6, false}, {2, 7, 0, true},
               {2, 0, 20, false}, {3, 5, 5, true}, {3, 4, 4, false}, {0, 50, 50, false}};
  for (const Case& c : cases) {
    input().move_states[1] = MoveState{c.axis};
    ASSERT_TRUE(move_state_press(1, 100, 100));
    EXPECT_EQ(move_state_move(1, 100 + c.dx, 100 + c.dy), c.drags)
        << c.axis << " " << c.dx << "," << c.dy;
  }
  EXPECT_FALSE(move_state_press(2, 0, 0));
}

TEST_F(Gestures, MoveStateTotalsReleaseAndTap) {
  input().move_states[1] = MoveState{1};
  move_state_press(1, 0, 0);
  move_state_move(1, 0, 10);  // starts dragging; the step that started it is not counted
  move_state_move(1, 0, 15);
  move_state_release(1, 0, 15, 0.5, -2, false);
  const MoveState& m = input().move_states[1];
  EXPECT_EQ(m.total_y, 5);
  EXPECT_TRUE(m.flung);
  EXPECT_EQ(m.release_vy, -2);
  // A press a list claimed is no tap; an unclaimed one is.
  for (bool claimed : {true, false}) {
    move_state_press(1, 0, 0);
    move_state_release(1, 0, 0, 0, 0, claimed);
    EXPECT_EQ(input().move_states[1].tapped, !claimed);
  }
}

TEST_F(Gestures, DragHookGetsStartMoveAndEndOrCancel) {
  std::vector<DragHookEvent::Kind> got;
  input().drag_handlers[5] = [&](const DragHookEvent& e) { got.push_back(e.kind); };
  for (bool cancelled : {false, true}) {
    got.clear();
    drag_begin(5, 1, 1);
    pointer_grab_move(2, 2);
    release_pointer_grab(3, 3, cancelled);
    release_pointer_grab(3, 3, cancelled);  // the grab is gone: nothing more
    std::vector<DragHookEvent::Kind> want{DragHookEvent::start, DragHookEvent::move,
                                          cancelled ? DragHookEvent::cancel : DragHookEvent::end};
    EXPECT_EQ(got, want);
  }
}

TEST_F(Gestures, ADragStartNotesItsReadOfTheLastFrameOnlyWhileLabelsAreCollected) {
  input().drag_handlers[5] = [](const DragHookEvent&) {};
  input().drag_handlers[0] = [](const DragHookEvent&) {};
  FrameWatchReads& reads = frame_watch_reads();
  reads = FrameWatchReads{};
  drag_begin(5, 1, 1);
  EXPECT_EQ(reads.count, 0);
  reads.collecting = true;
  drag_begin(0, 1, 1);  // node 0 has no drawn target to read
  drag_begin(7, 1, 1);  // no handler: nothing read
  EXPECT_EQ(reads.count, 0);
  drag_begin(5, 1, 1);
  EXPECT_EQ(reads.count, 1);
  EXPECT_TRUE(reads.latest.starts_with("where the last frame drew a target, read at "));
  EXPECT_NE(reads.latest.find("hand.cpp"), std::string::npos);
  note_read_label("a label");
  EXPECT_EQ(reads.count, 2);
  EXPECT_EQ(reads.latest, "a label");
  release_pointer_grab(1, 1, true);
  reads = FrameWatchReads{};
}

TEST_F(Gestures, PointerDraggedPassesAtEightPixels) {
  WindowTree& w = window_tree();
  input().pressed = true;
  for (auto [d, want] : {std::pair{7.0, false}, {8.0, false}, {9.0, true}}) {
    w.pointer_x = 100 + d;
    w.pointer_y = 100;
    publish_hover(w, {100, 100}, 0);
    EXPECT_EQ(hand().pointer_dragged.untracked(), want) << d;
  }
  w.focused_id = 4;
  w.focus_visible = 1;
  publish_focus(w);
  EXPECT_EQ(hand().focused.untracked(), 4);
  EXPECT_EQ(hand().focus_visible_ids.untracked(), std::vector<int32_t>{4});
}

struct Swipe : InputFixture {
  std::vector<std::pair<int32_t, double>> phases;
  bool live = true;
  Swipe() {
    input().hooks.back_target_now = [this]() -> std::optional<BackTarget> {
      if (!offered) return std::nullopt;
      BackTarget t;
      t.origin = 10;
      t.width = 300;
      t.handler = [this](int32_t phase, double dx, double, double, double) {
        phases.emplace_back(phase, dx);
      };
      return t;
    };
    input().hooks.back_target_live = [this](const BackTarget&) { return live; };
  }
  bool offered = true;
};

TEST_F(Swipe, PhasesReachTheTargetThatBegan) {
  EXPECT_TRUE(wheel_back(0, 20, 0, -1));
  EXPECT_TRUE(wheel_back(1, 50, 16, -1));
  EXPECT_TRUE(wheel_back(2, 80, 32, -1));
  std::vector<std::pair<int32_t, double>> want{{0, 10}, {1, 40}, {2, 70}};
  EXPECT_EQ(phases, want);
  EXPECT_FALSE(input().back_target.has_value());
}

// Updates and the end of a gesture whose begin found no target reach no handler, even when
// a target turns up meanwhile.
TEST_F(Swipe, NoUpdateOrEndWithoutABegin) {
  offered = false;
  EXPECT_FALSE(wheel_back(0, 20, 0, -1));
  offered = true;
  EXPECT_FALSE(wheel_back(1, 50, 16, -1));
  EXPECT_FALSE(wheel_back(2, 80, 32, -1));
  EXPECT_FALSE(wheel_back(4, 80, 32, -1));
  EXPECT_TRUE(phases.empty());
}

TEST_F(Swipe, ATargetThatWentGetsOneCancelThenSilence) {
  wheel_back(0, 20, 0, -1);
  live = false;
  EXPECT_FALSE(wheel_back(1, 30, 16, -1));
  live = true;
  EXPECT_FALSE(wheel_back(1, 40, 32, -1));
  EXPECT_FALSE(wheel_back(2, 50, 48, -1));
  std::vector<std::pair<int32_t, double>> want{{0, 10}, {3, 20}};
  EXPECT_EQ(phases, want);
  EXPECT_FALSE(input().back_swallow);
  EXPECT_TRUE(wheel_back(0, 20, 64, -1));  // the next gesture begins afresh
}

TEST_F(Swipe, CancelDuringAScrollBarDragOnlyEndsThatDrag) {
  InputWindow& in = input();
  in.bar_drag = 3;
  in.pressed = true;
  in.back_swipe = 2;
  in.back_target = BackTarget{};
  in.pending_tap_field = 9;
  pointer_cancel(1, 1, 0);
  EXPECT_EQ(in.bar_drag, 0);
  EXPECT_FALSE(in.pressed);
  EXPECT_EQ(in.back_swipe, 2);
  EXPECT_EQ(in.pending_tap_field, 9);
  pointer_cancel(1, 1, 0);
  EXPECT_EQ(in.back_swipe, 0);
  EXPECT_EQ(in.pending_tap_field, 0);
}

TEST(HoverTimingTest, HoverStartsAndLeavesKeepTheirTimes) {
  HoverTiming t;
  std::unordered_set<int32_t> drawn{1, 2};
  update_hover(t, {1}, false, 100, {}, false, drawn);
  update_hover(t, {1, 2}, true, 150, {}, false, drawn);
  EXPECT_EQ(t.hover_since.at(1), 100);
  EXPECT_EQ(t.hover_since.at(2), 150);
  EXPECT_EQ(t.press_changed_ms, 150);
  update_hover(t, {}, true, 200, {}, true, drawn);
  EXPECT_TRUE(t.hover_since.empty());
  EXPECT_EQ(t.hover_left.at(1), 200);
  EXPECT_EQ(t.press_changed_ms, 150);
  update_hover(t, {}, true, 216, {}, true, {2});  // 1 no longer drawn
  EXPECT_EQ(t.hover_left.count(1), 0u);
  EXPECT_EQ(t.hover_left.at(2), 200);
  update_hover(t, {2}, true, 232, {}, false, drawn);  // re-entering leaves hover_left
  EXPECT_EQ(t.hover_left.count(2), 0u);
  EXPECT_EQ(t.hover_since.at(2), 232);
}

TEST(HoverTimingTest, WatchedStatesChangeTheirTimeOnlyOnChange) {
  HoverTiming t;
  update_hover(t, {}, false, 10, {{5, true, false}}, false, {});
  update_hover(t, {}, false, 20, {{5, true, true}}, false, {});
  EXPECT_EQ(t.over_state.at(5), std::make_pair(true, 10.0));
  EXPECT_EQ(t.lit_state.at(5), std::make_pair(true, 20.0));
  update_hover(t, {}, false, 30, {}, true, {});
  EXPECT_TRUE(t.over_state.empty());
}

// The window's update reads its own state: the hovered chain and node, the press, each
// layer entry's pointer-over (a stop of the layer under the pointer) and ring (the shown
// ring on a focus inside the layer), and, pruning, the ids the last frame drew.
TEST_F(Gestures, TheWindowsHoverUpdateReadsItsHoverPressLayersAndDrawnIds) {
  *current_hover_timing = HoverTiming{};
  WindowTree& w = window_tree();
  InputWindow& in = input();
  w.nodes.push_back(std::make_unique<UiNode>());
  UiNode& r = *w.nodes.back();
  r.x = 0, r.y = 0, r.laid_width = 50, r.laid_height = 50;
  LayerEntry a, b;
  a.id = 5;
  b.id = 6;
  in.layer_entries = {a, b};
  FocusStop stop = test::focus_stop(7, 0, 5);
  stop.record_index = int32_t(w.nodes.size()) - 1;
  in.last_stops = {stop};
  w.hover_chain = {3};
  w.hovered_id = 7;
  w.pointer_x = 10, w.pointer_y = 10;
  w.focused_id = 7;
  w.focus_visible = 1;
  in.pressed = true;
  update_hover(100, false);
  const HoverTiming& t = *current_hover_timing;
  EXPECT_EQ(t.hover_since, (std::map<int32_t, double>{{3, 100}, {7, 100}}));
  EXPECT_EQ(t.press_changed_ms, 100);
  EXPECT_EQ(t.over_state.at(5), std::make_pair(true, 100.0));
  EXPECT_EQ(t.lit_state.at(5), std::make_pair(true, 100.0));
  EXPECT_EQ(t.over_state.at(6), std::make_pair(false, 100.0));
  EXPECT_EQ(t.lit_state.at(6), std::make_pair(false, 100.0));
  // The pointer leaves: 3 stays in the leaving list while drawn, 7 goes once not drawn.
  w.hover_chain.clear();
  w.hovered_id = 0;
  w.pointer_x = 80;
  w.focus_visible = 0;
  w.hit_ids = {3};
  update_hover(200, true);
  EXPECT_TRUE(t.hover_since.empty());
  EXPECT_EQ(t.hover_left, (std::map<int32_t, double>{{3, 200}}));
  EXPECT_EQ(t.over_state.at(5), std::make_pair(false, 200.0));
  EXPECT_EQ(t.lit_state.at(5), std::make_pair(false, 200.0));
  *current_hover_timing = HoverTiming{};
}

TEST_F(Gestures, HoverTargetPrefersTheFocusedFieldsHandle) {
  draw(1, 0, 0, 50, 50);
  draw(2, 0, 0, 50, 50);
  window_tree().focused_id = 1;
  HoverSources s;
  EXPECT_EQ(hover_target_at(5, 5, 0, s), 2);
  s.on_focused_handle = [](double, double) { return true; };
  EXPECT_EQ(hover_target_at(5, 5, 0, s), 1);
  EXPECT_EQ(hover_target_at(80, 80, 9, HoverSources{}), 9);
}

// The wheel route: the back swipe first, then the tree's routing, then the window tree.
struct Wheel : InputFixture {
  std::vector<std::string> calls;
  std::optional<int32_t> tree_answer;  // none: the tree does not take the wheel
  bool tree_scrolls = false;
  bool window_takes = true;  // what the window tree's targets answer when asked
  Wheel() {
    InputHooks& h = input().hooks;
    h.tree_wheel = [this](double, double, double, double, int32_t flags,
                          const std::function<bool(NodeId)>& scroll) -> std::optional<int32_t> {
      calls.push_back("tree " + std::to_string(flags));
      if (tree_answer && tree_scrolls) scroll(NodeId{4, 0});
      return tree_answer;
    };
    auto layer_name = [](std::optional<NodeId> layer) {
      return layer ? " in " + std::to_string(layer->slot) : std::string();
    };
    h.wheel_scroll_possible_at = [this, layer_name](double, double, double, double, int32_t,
                                                    bool back, std::optional<NodeId> layer) {
      calls.push_back(std::string(back ? "ask back" : "ask") + layer_name(layer));
      return window_takes;
    };
    h.wheel_scroll_at = [this, layer_name](double, double, double, double dy, int32_t, bool back,
                                           std::optional<NodeId> layer) {
      calls.push_back(std::string(back ? "scroll back " : "scroll ") + std::to_string(int(dy)) +
                      layer_name(layer));
      return window_takes;
    };
    h.wheel_nodes = [this](double, double, double, double) { calls.push_back("nodes"); };
  }
};

TEST_F(Wheel, TheBackSwipeGestureTakesItFirst) {
  input().hooks.wheel_back_gesture = [](double, double, double dx, double, int32_t) {
    return dx < -10;
  };
  input().last_wheel_target = 9;
  EXPECT_TRUE(wheel_entry(5, 5, -20, 0, 0));
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(input().last_wheel_target, 0);  // emptied before each step
  EXPECT_TRUE(wheel_entry(5, 5, 2, 0, 0));
  EXPECT_EQ(calls, (std::vector<std::string>{"tree 0", "scroll 0", "nodes"}));
}

TEST_F(Wheel, OutcomesOfTheTreeRouting) {
  struct Case {
    std::optional<int32_t> tree;
    bool scrolls, back, window;
    int32_t state;
    bool answer;
    std::vector<std::string> calls;
  } cases[] = {
      // A layer the tree hosts is asked before it scrolls.
      {1, true, false, true, 2, true, {"tree 2", "ask in 4", "scroll 7 in 4"}},
      // A layer that would not take it is not scrolled; the window tree's regions are next.
      {0, true, false, false, 1, false, {"tree 2", "ask in 4", "scroll 7"}},
      {1, false, false, true, 1, true, {"tree 2"}},
      {0, false, false, true, 1, true, {"tree 2", "scroll 7"}},
      {std::nullopt, false, false, true, 3, true, {"tree 2", "scroll 7", "nodes"}},
      // On the back swipe's behalf nothing scrolls that would not take the step.
      {std::nullopt, false, true, false, 3, false, {"tree 2", "ask back", "nodes"}},
      {std::nullopt, false, true, true, 3, true, {"tree 2", "ask back", "scroll back 7", "nodes"}},
      {1, true, true, false, 1, true, {"tree 2", "ask back in 4"}},
  };
  for (const Case& c : cases) {
    calls.clear();
    tree_answer = c.tree;
    tree_scrolls = c.scrolls;
    window_takes = c.window;
    EXPECT_EQ(wheel_route(5, 5, 0, 7, 0x21, c.back), c.answer);
    EXPECT_EQ(input().wheel_state, c.state);
    EXPECT_EQ(calls, c.calls);
  }
}

TEST_F(Wheel, PhasesThreeAndFourAddTheirFlagBits) {
  wheel_entry(0, 0, 0, 1, 0x13);
  wheel_entry(0, 0, 0, 1, 0x14);
  EXPECT_EQ(calls[0], "tree " + std::to_string(1 | wheel_flag::phase_3));
  EXPECT_EQ(calls[3], "tree " + std::to_string(1 | wheel_flag::phase_4));
}

// A handler of the tree took it and nothing scrolled: no window-tree step notes it.
TEST_F(Wheel, AnUnscrolledTreeWheelIsNotedOnItsChannel) {
  host->env_vars[u"ULRA_DRAW_LOG"] = u"1";
  draw_log_reset();
  tree_answer = 1;
  host->lines.clear();
  wheel_entry(4, 5, 0, 7, 0);
  ASSERT_FALSE(host->lines.empty());
  EXPECT_NE(host->lines.back().find("wheel"), std::string::npos);
}

TEST_F(Swipe, TheHostHearsOfBackAvailabilityOnlyWhenItChanges) {
  host->clear_log();
  offered = true;
  update_back_enabled();
  update_back_enabled();
  offered = false;
  update_back_enabled();
  EXPECT_EQ(host->calls("set_back_enabled"), 2);
  EXPECT_EQ(host->last_args("set_back_enabled"), "false");
}

}  // namespace
}  // namespace ulra
