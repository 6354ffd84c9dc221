// The pointer routine: multi-click counting, clicks and double clicks, the press slop per
// platform, the back swipe from its area, release velocities, text-field presses and leave.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "input/pointer_events.h"
#include "input/selection.h"
#include "input/sideways_input.h"
#include "input/window_keys.h"
#include "made/made_parts.h"
#include "scroll/sideways.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;

// One control, id 1, covers 0 to 100 both ways, and each click handler run is kept in `clicks` by
// id. That is apart from `input().clicked`, which the pointer routine fills itself, so a test can
// tell a counted click from a handled one.
struct Pointer : InputFixture {
  std::vector<int32_t> clicks;
  Pointer() {
    // The override outlives the fixture object, so the destructor resets it. Otherwise a test that
    // sets it to false would decide the pointer kind for tests that run after it.
    pointer_is_mouse_override = true;
    draw(1, 0, 0, 100, 100);
    input().hooks.run_click = [this](int32_t id) { clicks.push_back(id); };
  }
  ~Pointer() override { pointer_is_mouse_override.reset(); }
  // The release comes 1 ms after the press, so the gap between two taps is simply the difference
  // of their `t`.
  static void tap(double x, double y, double t) {
    tree_pointer_event(pointer_kind::press, x, y, 0, 0, t);
    tree_pointer_event(pointer_kind::release, x, y, 0, 0, t + 1);
  }
};

// Both limits are inclusive: a second press 500 ms later still counts as 2 and one at 501 ms
// starts again at 1, while 4 px away still counts and 5 px does not.
TEST_F(Pointer, MultiClickCountNeedsTimeAndPlace) {
  struct Case {
    double dt, dx;
    int32_t count;
  } cases[] = {{500, 0, 2}, {501, 0, 1}, {100, 4, 2}, {100, 5, 1}};
  for (const Case& c : cases) {
    // Each case begins again at time 1000 and the same point. Without the reset its first press
    // would be measured against the second press of the case before, and the count would not start
    // from 1.
    input().last_press.reset();
    tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 1000);
    tree_pointer_event(pointer_kind::release, 10, 10, 0, 0, 1000);
    tree_pointer_event(pointer_kind::press, 10 + c.dx, 10, 0, 0, 1000 + c.dt);
    EXPECT_EQ(input().click_count, c.count) << c.dt << " " << c.dx;
    // The release ends the press before the next case starts. The count was read earlier, while
    // the button was still down, because it is settled at the press.
    tree_pointer_event(pointer_kind::release, 10 + c.dx, 10, 0, 0, 1000 + c.dt);
  }
}

// Three taps within 200 ms give one double click, not two. The second tap pairs with the first and
// uses it up, so the third finds nothing to pair with and becomes a new first click. If the pair
// were not used up, taps two and three would form a second double click.
TEST_F(Pointer, ADoubleClickUsesUpTheLastClick) {
  tap(10, 10, 0);
  tap(11, 10, 100);
  tap(11, 10, 200);
  EXPECT_EQ(input().clicked, (std::vector<int32_t>{1, 1, 1}));
  EXPECT_EQ(input().double_clicked, (std::vector<int32_t>{1}));
  EXPECT_EQ(input().last_click.id, 1);  // the third release started over
  EXPECT_EQ(clicks.size(), 3u);         // no double handler: the click handlers ran
}

// Two quick clicks close together are a double click only when both land on one control: a
// second click on the neighbouring control is a first click of its own.
TEST_F(Pointer, TwoQuickClicksAreADoubleClickOnlyOnTheSameControl) {
  draw(2, 100, 0, 200, 100);
  std::vector<int32_t> doubles;
  // Returning true tells the routine that the double click was handled, so the click handler is
  // not run for the second tap. That is why two taps on control 1 leave one entry in `clicks` and
  // one in `doubles`.
  input().hooks.run_double_click = [&](int32_t id) {
    doubles.push_back(id);
    return true;
  };
  // The controls meet at x = 100. The middle case has 3 px between its taps, near enough for a
  // double click by distance alone, so only the change of control can be what prevents it.
  struct Case {
    double first_x, second_x;
    std::vector<int32_t> doubles, clicks;
  } cases[] = {
      {97, 99, {1}, {1}},     // both on the first control
      {98, 101, {}, {1, 2}},  // 3 px apart, across the edge
      {101, 103, {2}, {2}},   // both on the second
  };
  double t = 0;
  for (const Case& c : cases) {
    doubles.clear();
    clicks.clear();
    // The last click is cleared and the time moves on by 10000 ms for each case, so the first tap
    // of a case cannot pair with a tap of the one before.
    input().last_click = {};
    tap(c.first_x, 10, t);
    tap(c.second_x, 10, t + 100);
    t += 10000;
    EXPECT_EQ(doubles, c.doubles) << c.first_x << " then " << c.second_x;
    EXPECT_EQ(clicks, c.clicks) << c.first_x << " then " << c.second_x;
  }
}

// A finished tap runs the tapped node's tap action; a node without one has its motion states
// forgotten. A press that ends on another node is no tap of either.
TEST_F(Pointer, AFinishedTapRunsItsTapActionOrForgetsTheNodesMotionStates) {
  draw(2, 100, 0, 200, 100);
  reset_window_keys();
  int ran = 0;
  set_tap_action(1, [&] { ++ran; });
  // `ran` is how often node 1's action ran in this case, and the two `kept` flags say whether each
  // node still has its motion state afterwards. Node 2 has no action, so a tap there is the one
  // case that loses a state, and it loses only its own.
  struct Case {
    const char* name;
    double from_x, to_x;
    int ran;
    bool kept_1, kept_2;
  } cases[] = {
      {"a tap on the node with an action", 10, 10, 1, true, true},
      {"a tap on the node without one", 150, 150, 0, true, false},
      {"a press that ends elsewhere", 150, 50, 0, true, true},
  };
  double t = 0;
  for (const Case& c : cases) {
    ran = 0;
    // Both states are set anew for each case, since the tap on node 2 drops that node's state and
    // the next case expects it to be there.
    set_made_node_state(1, std::make_shared<int>(1));
    set_made_node_state(2, std::make_shared<int>(2));
    // In the last case the press is on node 2 at x = 150 and the release on node 1 at x = 50. Node
    // 1's action must not run, although the release is on it, and node 2 must keep its state,
    // although the press was on it.
    tree_pointer_event(pointer_kind::press, c.from_x, 10, 0, 0, t);
    tree_pointer_event(pointer_kind::release, c.to_x, 10, 0, 0, t + 1);
    t += 10000;
    EXPECT_EQ(ran, c.ran) << c.name;
    EXPECT_EQ(made_node_state(1) != nullptr, c.kept_1) << c.name;
    EXPECT_EQ(made_node_state(2) != nullptr, c.kept_2) << c.name;
  }
  forget_node_motions(1);
  reset_window_keys();
}

// The same 7 px move, from 10 to 17, stays within the slop on platform 2 and goes past it on
// platform 3.
TEST_F(Pointer, SlopDependsOnThePlatform) {
  for (auto [platform, moved] : {std::pair{2, false}, {3, true}}) {
    input().platform_kind = platform;
    tree_pointer_event(pointer_kind::press, 10, 10, 0, 0, 0);
    tree_pointer_event(pointer_kind::move, 17, 10, 0, 0, 16);
    EXPECT_EQ(input().moved, moved) << platform;
    // Releasing ends the press, so the next platform is judged from a fresh press point and not
    // from a gesture that is already under way.
    tree_pointer_event(pointer_kind::release, 17, 10, 0, 0, 32);
  }
}

// `back_swipe` is 1 once a press lands in the area and 2 once the swipe has begun. The handler
// sees phase 0 at the start, 1 while the finger moves and 2 at the release.
TEST_F(Pointer, BackSwipeStartsRightwardsAndIsGivenUpVertically) {
  std::vector<int32_t> phases;
  input().hooks.back_swipe_area = std::array<double, 4>{0, 0, 30, 100};
  input().hooks.back_target_now = [&]() -> std::optional<BackTarget> {
    BackTarget t;
    t.handler = [&](int32_t p, double, double, double, double) { phases.push_back(p); };
    return t;
  };
  tree_pointer_event(pointer_kind::press, 10, 50, 0, 0, 0);
  EXPECT_EQ(input().back_swipe, 1);
  // 7 px to the right against 2 px down counts as a rightward move and starts the swipe. From then
  // on the gesture belongs to the swipe, so its release gives no click.
  tree_pointer_event(pointer_kind::move, 17, 52, 0, 0, 16);
  EXPECT_EQ(input().back_swipe, 2);
  tree_pointer_event(pointer_kind::move, 40, 52, 0, 0, 32);
  tree_pointer_event(pointer_kind::release, 60, 52, 0, 0, 48);
  EXPECT_EQ(phases, (std::vector<int32_t>{0, 1, 1, 2}));
  EXPECT_TRUE(input().clicked.empty());
  phases.clear();
  tree_pointer_event(pointer_kind::press, 10, 50, 0, 0, 100);
  // 7 px straight down gives the swipe up for the rest of this press. The next move goes 20 px to
  // the right and still does not bring it back, and the handler is never called.
  tree_pointer_event(pointer_kind::move, 10, 57, 0, 0, 116);
  tree_pointer_event(pointer_kind::move, 30, 57, 0, 0, 132);
  EXPECT_EQ(input().back_swipe, 0);
  EXPECT_TRUE(phases.empty());
}

TEST_F(Pointer, ReleaseVelocityIsClampedForTheFling) {
  double flung = 0;
  input().hooks.drag_candidates = [](double, double) { return std::vector<int32_t>{5}; };
  // The scroll steps are accepted and dropped, since this test looks only at the velocity handed
  // over at the release.
  input().hooks.scroll_list = [](int32_t, double) {};
  input().hooks.release_list = [&](int32_t, double v) { flung = v; };
  tree_pointer_event(pointer_kind::press, 50, 10, 0, 0, 0);
  // The pointer goes from y = 10 to y = 90 in 4 ms, 20 px per millisecond, far quicker than a hand
  // moves, so the measured velocity must hit the limit.
  for (int i = 1; i <= 4; ++i) tree_pointer_event(pointer_kind::move, 50, 10 + 20 * i, 0, 0, i);
  EXPECT_TRUE(input().dragging);
  tree_pointer_event(pointer_kind::release, 50, 100, 0, 0, 5);
  // The sign is the list's and not the finger's: a finger moving down gives a negative velocity.
  // The clamp therefore has to hold on the negative side as well.
  EXPECT_EQ(flung, -release_velocity_limit);
  EXPECT_TRUE(input().clicked.empty());
}

TEST_F(Pointer, TextFieldPressPlacesTheCaretOrExtends) {
  // The field is drawn after node 1 and lies over its top left corner, so a press at (5, 5)
  // belongs to the field.
  draw(2, 0, 0, 50, 20);
  input().hooks.is_text_field = [](int32_t id) { return id == 2; };
  std::vector<std::pair<int32_t, bool>> presses;  // (count, shift)
  input().hooks.field_press = [&](int32_t, double, double, int32_t count, bool shift) {
    presses.emplace_back(count, shift);
  };
  tree_pointer_event(pointer_kind::press, 5, 5, 0, modifier::shift, 0);
  tree_pointer_event(pointer_kind::release, 5, 5, 0, 0, 1);
  tree_pointer_event(pointer_kind::press, 5, 5, 0, 0, 100);
  tree_pointer_event(pointer_kind::release, 5, 5, 0, 0, 101);
  // This press is not released, yet it is in the list below: the field is told at the press, with
  // the count so far. The presses are 100 ms apart on one spot, so the count climbs to 3, and
  // shift is passed on only for the press that carried it.
  tree_pointer_event(pointer_kind::press, 5, 5, 0, 0, 200);
  EXPECT_EQ(presses, (std::vector<std::pair<int32_t, bool>>{{1, true}, {2, false}, {3, false}}));
  EXPECT_EQ(window_tree().focused_id, 2);
}

// A leave during a press must not disturb the pointer position, as the gesture goes on outside the
// window. Once the button is up, a leave sets both coordinates to -1, the value for no pointer.
TEST_F(Pointer, LeaveKeepsThePointerWhilePressed) {
  tree_pointer_event(pointer_kind::press, 10, 20, 0, 0, 0);
  tree_pointer_event(pointer_kind::leave, 0, 0, 0, 0, 1);
  EXPECT_EQ(window_tree().pointer_x, 10);
  tree_pointer_event(pointer_kind::release, 10, 20, 0, 0, 2);
  tree_pointer_event(pointer_kind::leave, 0, 0, 0, 0, 3);
  EXPECT_EQ(window_tree().pointer_x, -1);
  EXPECT_EQ(window_tree().pointer_y, -1);
}

// Button 2 goes to its own hook, once for the press and not again for the release. The position
// stays at -1 even though the events carried (30, 30), and no press is recorded.
TEST_F(Pointer, SecondaryButtonTouchesNoPointerState) {
  int secondary = 0;
  input().hooks.secondary_press = [&](double, double) { ++secondary; };
  tree_pointer_event(pointer_kind::press, 30, 30, 2, 0, 0);
  tree_pointer_event(pointer_kind::release, 30, 30, 2, 0, 1);
  EXPECT_EQ(secondary, 1);
  EXPECT_FALSE(input().pressed);
  EXPECT_EQ(window_tree().pointer_x, -1);
}

TEST_F(Pointer, TouchLogLineWhenTheScrollLogIsOn) {
  EXPECT_EQ(touch_log_line(1, 16.5, 10, 20.25, 1000), "TOUCH 1 16.5 10 20.25 1000");
  host->env_vars[u"ULRA_SCROLL_LOG"] = u"1";
  // The log is reset once the variable is set, and the host's lines are cleared just before the
  // move, so the single line counted below can only come from that move.
  scroll_log_reset();
  host->lines.clear();
  tree_pointer_event(pointer_kind::move, 3, 4, 0, 0, 7);
  scroll_log_reset();
  ASSERT_EQ(host->lines.size(), 1u);
  // `rfind` with position 0 is a test for a prefix. The last field of the line is left out because
  // this test does not control its value.
  EXPECT_EQ(host->lines[0].rfind("TOUCH 1 7 3 4 ", 0), 0u);
}

// Scrolling's side of a gesture, seen through the hooks it is reached by.
struct Scrolling : Pointer {
  std::vector<std::string> calls;
  Scrolling() {
    InputHooks& h = input().hooks;
    // Both candidates lie under each point: 5 is a vertical list and 6 a sideways box. Which of
    // them gets the drag is left to each test.
    h.drag_candidates = [](double, double) { return std::vector<int32_t>{5, 6}; };
    h.is_sideways = [](int32_t id) { return id == 6; };
    h.sideways_reset = [this](int32_t id) { calls.push_back("reset " + std::to_string(id)); };
    // The step is cut to a whole number so that it can be compared as text. The result tells the
    // routine whether the box moved, which here is so for any step other than 0.
    h.sideways_drag = [this](int32_t id, double dx, double) {
      calls.push_back("sideways " + std::to_string(id) + " " + std::to_string(int(dx)));
      return dx != 0;
    };
    // Only the direction of the fling is recorded, because its exact size depends on how velocity
    // is measured and is not the point of these tests.
    h.sideways_fling = [this](int32_t id, double vx, double) {
      calls.push_back("fling " + std::to_string(id) + (vx > 0 ? " +" : " 0"));
    };
    h.scroll_list = [this](int32_t id, double) { calls.push_back("list " + std::to_string(id)); };
    h.release_list = [this](int32_t id, double) {
      calls.push_back("release " + std::to_string(id));
    };
  }
};

TEST_F(Scrolling, ASidewaysOwnerScrollsByEachMoveAndIsFlungAtTheEnd) {
  // The outer list refuses a sideways move; the sideways box inside owns the drag.
  input().hooks.decide_drag_owner = [](const std::vector<int32_t>&, double dx, double) {
    return std::fabs(dx) > 6 ? 6 : 0;
  };
  tree_pointer_event(pointer_kind::press, 50, 50, 0, 0, 0);
  tree_pointer_event(pointer_kind::move, 53, 50, 0, 0, 5);  // not decided yet
  tree_pointer_event(pointer_kind::move, 60, 50, 0, 0, 10);
  tree_pointer_event(pointer_kind::move, 70, 50, 0, 0, 15);
  EXPECT_TRUE(input().dragging);
  tree_pointer_event(pointer_kind::release, 80, 50, 0, 0, 20);
  // The first sideways step is 7, from 53 to 60, and not the 10 px since the press: the box
  // follows each move from the previous one, undecided moves included. The release at 80 adds no
  // further step and only flings. List 5 gets no call at all.
  EXPECT_EQ(calls,
            (std::vector<std::string>{"reset 6", "sideways 6 7", "sideways 6 10", "fling 6 +"}));
  EXPECT_TRUE(input().clicked.empty());
}

// Catching happens at the press itself, so the drag is on before any move. The press is claimed at
// its own time and gets no target, which is why a release on the same spot neither clicks nor
// leaves a release point.
TEST_F(Scrolling, APressOnAMovingListCatchesItAndTheReleaseIsNoClick) {
  std::vector<std::pair<int32_t, bool>> caught;
  // Without this hook no candidate counts as sideways, so the moving list 5 is the one the press
  // can catch.
  input().hooks.is_sideways = nullptr;
  input().hooks.list_moving = [](int32_t id) { return id == 5; };
  input().hooks.catch_list = [&](int32_t id, bool owner) { caught.emplace_back(id, owner); };
  tree_pointer_event(pointer_kind::press, 50, 50, 0, 0, 0);
  EXPECT_EQ(caught, (std::vector<std::pair<int32_t, bool>>{{5, true}}));
  EXPECT_TRUE(input().dragging);
  EXPECT_EQ(input().press_claimed_ms, input().press_ms);
  EXPECT_EQ(input().press_target, 0);
  tree_pointer_event(pointer_kind::release, 50, 50, 0, 0, 10);
  EXPECT_TRUE(input().clicked.empty());
  EXPECT_FALSE(input().release_point.has_value());
}

// List 5 drops out of the candidates and only the sideways box 6 remains. The press lies well
// inside the back swipe area, so its position is not what keeps the swipe from starting.
TEST_F(Scrolling, WithDragScrollOffListsOwnNoDragAndNoBackSwipeStarts) {
  input().drag_scroll = false;
  input().hooks.back_swipe_area = std::array<double, 4>{0, 0, 100, 100};
  tree_pointer_event(pointer_kind::press, 50, 50, 0, 0, 0);
  EXPECT_EQ(input().drag_candidates, (std::vector<int32_t>{6}));
  EXPECT_EQ(input().back_swipe, 0);
}

TEST_F(Scrolling, BarDragFollowsThePointerAndItsReleaseOnlyEndsIt) {
  std::vector<std::string> bars;
  input().hooks.bar_hover = [&](double x, double) {
    bars.push_back("hover " + std::to_string(int(x)));
  };
  input().hooks.bar_drag_move = [&](int32_t b, double, double y) {
    bars.push_back("drag " + std::to_string(b) + " " + std::to_string(int(y)));
  };
  input().hooks.release_bar_drag = [&](int32_t b) { bars.push_back("end " + std::to_string(b)); };
  tree_pointer_event(pointer_kind::move, 20, 30, 0, 0, 0);
  // The bar drag is set up by hand, with `pressed` as well, to enter the routine in the middle of
  // a drag without having to hit a bar.
  input().bar_drag = 9;
  input().pressed = true;
  tree_pointer_event(pointer_kind::move, 20, 40, 0, 0, 1);
  tree_pointer_event(pointer_kind::release, 20, 45, 0, 0, 2);
  tree_pointer_event(pointer_kind::leave, 0, 0, 0, 0, 3);
  // While the bar is dragged its moves go to the drag hook and no longer to the hover hook. The
  // release at y = 45 ends the drag without a last step, and the leave reports a hover at -1 so
  // that a highlighted bar lets go.
  EXPECT_EQ(bars, (std::vector<std::string>{"hover 20", "drag 9 40", "end 9", "hover -1"}));
  EXPECT_EQ(input().bar_drag, 0);
  EXPECT_FALSE(input().pressed);
  EXPECT_TRUE(input().clicked.empty());
}

TEST_F(Pointer, HoverFollowsAMouseMoveOnly) {
  int hovers = 0;
  input().hooks.hover_at = [&](double, double) { ++hovers; };
  tree_pointer_event(pointer_kind::move, 5, 5, 0, 0, 0);
  // From here the pointer counts as touch, and the second move must leave the hover count at 1.
  pointer_is_mouse_override = false;
  tree_pointer_event(pointer_kind::move, 6, 5, 0, 0, 1);
  EXPECT_EQ(hovers, 1);
}

// The focused field's handles: a grab takes the press from everything else.
struct Handles : Pointer {
  std::vector<std::string> calls;
  Handles() {
    draw(2, 0, 0, 50, 20);
    InputHooks& h = input().hooks;
    h.is_text_field = [](int32_t id) { return id == 2; };
    // Kind 1 is the caret handle, at x from 60 up to 70, and kind 2 answers from 80 up to 90. Both
    // lie outside the field's own rectangle, so it is the focus set below that makes them
    // reachable. The 30 in the hit is the y that the handle stands for.
    h.field_handle_at = [](int32_t, double x, double) -> std::optional<InputHooks::HandleHit> {
      if (x >= 60 && x < 70) return InputHooks::HandleHit{1, 30};
      if (x >= 80 && x < 90) return InputHooks::HandleHit{2, 30};
      return std::nullopt;
    };
    h.field_handle_drag = [this](int32_t f, int32_t kind, double x, double y, double) {
      calls.push_back("drag " + std::to_string(f) + " " + std::to_string(kind) + " " +
                      std::to_string(int(x)) + "," + std::to_string(int(y)));
    };
    h.edit_menu = [this](int32_t, int32_t how) { calls.push_back("menu " + std::to_string(how)); };
    window_tree().focused_id = 2;
  }
};

// The press at y = 40 is 10 below the handle's own y of 30, and that offset is kept: the move to y
// = 52 is reported as 42. Without it the caret would jump by 10 at the first move. The field keeps
// its focus though the press is outside it.
TEST_F(Handles, AHandleDragFollowsThePointerAtTheGrabOffset) {
  tree_pointer_event(pointer_kind::press, 85, 40, 0, 0, 0);
  EXPECT_EQ(input().handle_field, 2);
  EXPECT_EQ(input().handle_kind, 2);
  EXPECT_EQ(input().press_target, 0);
  tree_pointer_event(pointer_kind::move, 95, 52, 0, 0, 5);
  tree_pointer_event(pointer_kind::release, 95, 52, 0, 0, 10);
  EXPECT_EQ(calls, (std::vector<std::string>{"menu 0", "drag 2 2 95,42", "menu 1"}));
  EXPECT_EQ(input().handle_field, 0);
  EXPECT_EQ(window_tree().focused_id, 2);
}

// The menu is hidden at the press with 0. A release within the slop then asks for 2, the toggle,
// where a real drag ends with 1. Only the first and last calls are checked, so drag steps in
// between are allowed.
TEST_F(Handles, ATapOnTheCaretHandleTogglesTheMenu) {
  tree_pointer_event(pointer_kind::press, 65, 40, 0, 0, 0);
  tree_pointer_event(pointer_kind::move, 67, 41, 0, 0, 5);  // within the slop
  tree_pointer_event(pointer_kind::release, 67, 41, 0, 0, 10);
  EXPECT_EQ(calls.front(), "menu 0");
  EXPECT_EQ(calls.back(), "menu 2");
}

TEST_F(Handles, ATouchPressOnASelectionHandleIsClaimed) {
  pointer_is_mouse_override = false;
  input().hooks.touch_handle_press = [](double x, double) { return x > 95; };
  // At x = 97 no field handle answers, so the claim comes from the touch hook alone. It settles
  // the drag owner at once, which keeps a list from taking the gesture over, and `handle_field`
  // stays 0.
  tree_pointer_event(pointer_kind::press, 97, 90, 0, 0, 0);
  EXPECT_TRUE(input().drag_owner_decided);
  EXPECT_EQ(input().press_claimed_ms, input().press_ms);
  EXPECT_EQ(input().handle_field, 0);
  EXPECT_EQ(input().press_target, 0);
}

TEST_F(Pointer, ANodeSelectionCollapsesTheFocusedFieldsOwnAndAFieldPressClearsIt) {
  draw(2, 0, 0, 50, 20);
  bool active = false;
  std::vector<std::string> calls;
  InputHooks& h = input().hooks;
  h.is_text_field = [](int32_t id) { return id == 2; };
  // The flag plays the part of a real selection: a press on words turns it on, and the routine
  // reads it back through `selection_active` to decide whether the field's own selection must go.
  h.selection_press = [&](double, double, int32_t) { active = true; };
  h.selection_active = [&] { return active; };
  h.collapse_field_selection = [&](int32_t f) { calls.push_back("collapse " + std::to_string(f)); };
  h.clear_selection = [&] {
    active = false;
    calls.push_back("clear");
  };
  window_tree().focused_id = 2;
  tree_pointer_event(pointer_kind::press, 70, 70, 0, 0, 0);
  tree_pointer_event(pointer_kind::release, 70, 70, 0, 0, 1);
  // With the node selection active, a press in the field has to clear it, so that at most one of
  // the two selections shows.
  tree_pointer_event(pointer_kind::press, 5, 5, 0, 0, 1000);
  EXPECT_EQ(calls, (std::vector<std::string>{"collapse 2", "clear"}));
}

// The window's own sideways boxes, reached through the installed hooks.
TEST_F(Pointer, ADragScrollsTheWindowsSidewaysBoxAndItsReleaseFlingsIt) {
  auto box = std::make_shared<SidewaysBox>();
  box->axis = 0;
  box->max_offset = 100;
  box->offset = 50;
  window_tree().sideways_boxes[6] = box;
  SelectionSources sources;
  // One call fills both sides: the gesture hooks that scroll and fling the box, and the
  // `sideways_offset` source, which reports the offset together with the largest one allowed, here
  // 100.
  install_sideways_hooks(input().hooks, sources);
  input().hooks.drag_candidates = [](double, double) { return std::vector<int32_t>{6}; };
  tree_pointer_event(pointer_kind::press, 50, 50, 0, 0, 0);
  tree_pointer_event(pointer_kind::move, 40, 50, 0, 0, 5);
  EXPECT_EQ(box->offset, 54);  // 10 px less the 6 px slop: the content does not jump by it
  EXPECT_TRUE(box->dragging);
  // This second move gives the velocity measurement more to work with before the release. The
  // finger goes left while the offset grows, so the velocity checked below is positive.
  tree_pointer_event(pointer_kind::move, 30, 50, 0, 0, 10);
  tree_pointer_event(pointer_kind::release, 20, 50, 0, 0, 15);
  EXPECT_FALSE(box->dragging);
  EXPECT_GT(box->velocity, 0);  // the content keeps moving the way the finger went
  EXPECT_TRUE(box->fling_pending());
  EXPECT_TRUE(input().clicked.empty());
  ASSERT_TRUE(sources.sideways_offset(6).has_value());
  EXPECT_EQ(sources.sideways_offset(6)->second, 100);
}

}  // namespace
}  // namespace ulra
