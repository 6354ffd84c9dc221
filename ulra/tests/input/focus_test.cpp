// The window's focus: tab order with wrap-around and groups, arrows inside groups (right to
// left too), activation keys, the press rule and the per-frame key pass.
#include <vector>

#include "input/focus.h"
#include "input/layers.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;

// Holds the ids the lost-focus hook reported and builds the stop lists. Tests that step, press or
// send keys fill last_stops directly, so they need no frame built first; the fixup test fills
// frame_stops instead.
struct Focus : InputFixture {
  std::vector<int32_t> lost;
  Focus() {
    input().hooks.node_lost_focus = [this](int32_t id) { lost.push_back(id); };
  }
  // `keys` is a set of bits for the keys a stop takes while focused: in the tests below bit 1
  // takes Enter, and bit 4 takes Left and Page Down. Group 0 means no group, and owner 0 means no
  // layer entry.
  static FocusStop stop(int32_t id, int32_t group = 0, uint8_t keys = 0, bool on_press = false,
                        int32_t owner = 0) {
    FocusStop s;
    s.id = id;
    s.group = group;
    s.keys = keys;
    s.focus_on_press = on_press;
    s.owner_entry = owner;
    return s;
  }
  static int32_t focused() { return window_tree().focused_id; }
  static void stops(std::vector<FocusStop> list) { input().last_stops = std::move(list); }
};

TEST_F(Focus, TabAndShiftTabWrapAtBothEnds) {
  stops({stop(1), stop(2), stop(3)});
  // From 0 nothing is focused, so Tab enters at the first stop and Shift+Tab at the last. An id
  // with no stop, 99, also starts at the first instead of getting stuck.
  struct Case {
    int32_t from;
    bool backwards;
    int32_t to;
  } cases[] = {{0, false, 1}, {0, true, 3}, {1, false, 2}, {3, false, 1},
               {1, true, 3},  {2, true, 1}, {99, false, 1}};
  for (const Case& c : cases) {
    window_tree().focused_id = c.from;
    focus_step(c.backwards);
    EXPECT_EQ(focused(), c.to) << c.from << (c.backwards ? " back" : "");
    EXPECT_EQ(window_tree().focus_visible, 1);
  }
  // With no stops there is nowhere to go, and the focus stays on 2 rather than being cleared.
  stops({});
  window_tree().focused_id = 2;
  focus_step(false);
  EXPECT_EQ(focused(), 2);
}

TEST_F(Focus, GroupTakesOnePlaceAndIsEnteredAtItsRememberedMember) {
  stops({stop(1), stop(10, 5), stop(11, 5), stop(12, 5), stop(2)});
  input().focus_groups[5] = FocusGroup{0, false, 0, 0, 0};
  std::vector<int32_t> ids;
  for (const FocusStop& s : tab_order()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 10, 2}));
  window_tree().focused_id = 11;  // inside the group: Tab leaves it
  focus_step(false);
  EXPECT_EQ(focused(), 2);
  // Writing focused_id directly does not touch the group's memory, and leaving by Tab does not
  // record 11 either. move_focus does record its member, which is why the next entry from stop 1
  // lands on 12 and not on 10.
  EXPECT_EQ(input().focus_groups[5].last_member, 0);
  move_focus(12);
  EXPECT_EQ(input().focus_groups[5].last_member, 12);
  window_tree().focused_id = 1;
  focus_step(false);
  EXPECT_EQ(focused(), 12);
  // The remembered member is gone: the preferred one, else the first.
  stops({stop(1), stop(10, 5), stop(11, 5), stop(2)});
  input().focus_groups[5].preferred_member = 11;
  window_tree().focused_id = 1;
  focus_step(false);
  EXPECT_EQ(focused(), 11);
  // Clears both the remembered and the preferred member, so only the fallback to the first stop,
  // 10, is left.
  input().focus_groups[5] = FocusGroup{};
  window_tree().focused_id = 1;
  focus_step(false);
  EXPECT_EQ(focused(), 10);
}

TEST_F(Focus, ArrowsInsideGroupsFollowAxisWrapAndDirection) {
  stops({stop(10, 5), stop(11, 5), stop(12, 5)});
  // Axis 0 answers Right and Left, axis 1 answers Down, and axis 2 answers Down as well; Home and
  // End work across the axes tried. Right to left swaps the arrows, so Right from 11 gives 10. At
  // an end without wrapping the answer is the same member (Left from 10 gives 10): the key still
  // belongs to the group, unlike a 0 row.
  struct Case {
    int32_t axis;
    bool wraps;
    bool rtl;
    int32_t from, code;
    int32_t to;  // 0: the key is not the group's
  } cases[] = {
      {0, false, false, 10, key_code::right, 11}, {0, false, true, 11, key_code::right, 10},
      {0, false, true, 11, key_code::left, 12},   {1, false, false, 10, key_code::right, 0},
      {1, false, false, 10, key_code::down, 11},  {0, false, false, 10, key_code::down, 0},
      {0, false, false, 10, key_code::left, 10},  {0, true, false, 10, key_code::left, 12},
      {2, true, false, 12, key_code::down, 10},   {1, false, false, 11, key_code::home, 10},
      {0, false, false, 10, key_code::end, 12},   {2, false, false, 10, key_code::enter, 0},
  };
  for (const Case& c : cases) {
    input().focus_groups[5] = FocusGroup{c.axis, c.wraps, 0, 0, 0};
    window_tree().rtl = c.rtl ? 1 : 0;
    window_tree().focused_id = c.from;
    std::optional<int32_t> t = group_key_target(c.code);
    EXPECT_EQ(t.value_or(0), c.to) << "axis " << c.axis << " code " << c.code << " from " << c.from;
  }
}

TEST_F(Focus, KeyPassHandlesTraversalAndActivationButNotModifiedKeys) {
  stops({stop(1, 0, 1), stop(2, 0, 2), stop(3)});
  std::vector<int32_t> taps;
  window_tree().focused_id = 1;
  // Only the plain Enter counts: Shift+Enter and Ctrl+Tab carry modifiers, and stop 1 lacks the
  // bit for Space. Hence a single tap of id 1.
  input().frame_keys = {{key_code::enter, 0},
                        {key_code::enter, modifier::shift},
                        {key_code::tab, modifier::ctrl},
                        {key_code::space, 0}};
  focus_requests();
  std::vector<bool> handled;
  for (const KeyPress& k : input().frame_keys) handled.push_back(k.handled);
  EXPECT_EQ(handled, (std::vector<bool>{true, false, false, false}));
  EXPECT_EQ(input().tapped_ids, std::vector<int32_t>{1});
  // Keys are taken in order, each against the focus the one before it left: Shift+Tab wraps from 1
  // to 3, and Space is then judged by stop 3.
  input().frame_keys = {{key_code::tab, modifier::shift}, {key_code::space, 0}};
  focus_requests();
  EXPECT_EQ(focused(), 3);
  EXPECT_TRUE(input().frame_keys[0].handled);
  EXPECT_FALSE(input().frame_keys[1].handled);  // stop 3 has no Space bit
  // A text field that keeps Tab keeps it from traversal.
  input().hooks.is_text_field = [](int32_t id) { return id == 3; };
  input().hooks.field_kept_keys = [](int32_t) { return std::vector<int32_t>{key_code::tab}; };
  // The plain Tab stays with field 3, so the focus is still there when Shift+Tab moves it back to
  // 2. Keeping Tab does not keep its shifted form.
  input().frame_keys = {{key_code::tab, 0}, {key_code::tab, modifier::shift}};
  focus_requests();
  EXPECT_FALSE(input().frame_keys[0].handled);
  EXPECT_TRUE(input().frame_keys[1].handled);
  EXPECT_EQ(focused(), 2);
}

TEST_F(Focus, StopTakesItsOwnKeys) {
  stops({stop(1, 0, 4), stop(2, 0, 1)});
  // The same Left that stop 1 takes is refused once a modifier is held, and with nothing focused
  // no key is taken.
  struct Case {
    int32_t focused, code, mods;
    bool takes;
  } cases[] = {{1, key_code::left, 0, true},   {1, key_code::page_down, 0, true},
               {1, key_code::enter, 0, false}, {1, key_code::left, 1, false},
               {2, key_code::enter, 0, true},  {2, key_code::left, 0, false},
               {0, key_code::left, 0, false}};
  for (const Case& c : cases) {
    window_tree().focused_id = c.focused;
    EXPECT_EQ(stop_takes_key(c.code, c.mods), c.takes) << c.focused << " " << c.code;
  }
}

TEST_F(Focus, PressGivesTakesOrKeepsTheFocus) {
  stops({stop(1, 0, 0, true), stop(2), stop(3, 0, 0, true)});
  input().hooks.is_text_field = [](int32_t id) { return id == 3; };
  // Pressing 1 or 3, which focus on press, gives them the focus. Pressing plain stop 2 or nothing
  // (0) clears it from stop 1, but a focused text field, 3, keeps it when 2 is pressed.
  struct Case {
    int32_t focused, pressed, after;
  } cases[] = {{2, 1, 1}, {1, 2, 0}, {3, 2, 3}, {0, 3, 3}, {1, 0, 0}};
  for (const Case& c : cases) {
    window_tree().focused_id = c.focused;
    // Set before each press so the check below proves that a press hides the focus mark which
    // focus_step turns on.
    window_tree().focus_visible = 1;
    press_focus(c.pressed);
    EXPECT_EQ(focused(), c.after) << c.focused << " pressed " << c.pressed;
    EXPECT_EQ(window_tree().focus_visible, 0);
  }
}

TEST_F(Focus, FixupLetsAGoneFieldGoAndPrunesOldGroups) {
  input().hooks.is_text_field = [](int32_t id) { return id == 4; };
  // Every node is reported gone, so only a stop in the frame can hold the focus on 4. None is
  // added between the two calls, and the second one lets it go and reports the loss.
  input().hooks.focus_node_gone = [](int32_t) { return true; };
  window_tree().focused_id = 4;
  input().frame_stops = {stop(4)};
  focus_fixup();
  EXPECT_EQ(focused(), 4);  // rebuilt under the same id: it still has a stop
  focus_fixup();
  EXPECT_EQ(focused(), 0);
  EXPECT_EQ(lost, std::vector<int32_t>{4});
  input().focus_groups[1].seen_frame = 0;
  input().focus_groups[2].seen_frame = 1;
  window_tree().frame_count = 121;
  focus_fixup();
  EXPECT_EQ(input().focus_groups.size(), 2u);  // only at multiples of 120
  window_tree().frame_count = 240;
  // At frame 240 group 1 was last seen 121 frames ago and group 2 exactly 120, so the pair pins
  // the limit: 120 is still kept, 121 is dropped.
  input().focus_groups[1].seen_frame = 119;
  input().focus_groups[2].seen_frame = 120;
  focus_fixup();
  EXPECT_EQ(input().focus_groups.count(1), 0u);
  EXPECT_EQ(input().focus_groups.count(2), 1u);
}

TEST_F(Focus, AccessibilityFocusRequestsAreTakenOnce) {
  // Both entries move to access_actions_now for one pass, and the focus ends on 6. The next pass
  // has nothing pending and empties that list, so an action is not seen twice.
  input().pending_access_actions = {{5, 0}, {6, 6}};
  focus_requests();
  EXPECT_EQ(focused(), 6);
  EXPECT_EQ(input().access_actions_now.size(), 2u);
  EXPECT_TRUE(input().pending_access_actions.empty());
  focus_requests();
  EXPECT_TRUE(input().access_actions_now.empty());
}

TEST_F(Focus, ATrappingLayerKeepsTheTabOrderInside) {
  LayerEntry sheet;
  sheet.id = 50;
  sheet.holds_focus = true;
  sheet.layer = 1;
  input().layer_entries = {sheet};
  // Stops 51 and 52 belong to the sheet through owner 50, while stop 1 lies outside it. Tab from
  // 52 therefore wraps to 51, not to 1.
  stops({stop(1), stop(51, 0, 0, false, 50), stop(52, 0, 0, false, 50)});
  std::vector<int32_t> ids;
  for (const FocusStop& s : tab_order()) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<int32_t>{51, 52}));
  window_tree().focused_id = 52;
  focus_step(false);
  EXPECT_EQ(focused(), 51);
}

}  // namespace
}  // namespace ulra
