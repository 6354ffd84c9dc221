// The host's element table: reading the tree text, merging pushes, the changes a client is
// told about and when, and the answers worked out from one element.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "host/a11y/access_answers.h"
#include "host/a11y/access_tree.h"
#include "host/a11y/host_access.h"
#include "host/window/shell.h"

namespace ulra::os::a11y {
namespace {

// "|" stands for the field separator and ";" for the line feed.
std::string text(std::string s) {
  // Names and roles passed through here cannot hold a literal "|" or ";", since each one becomes a
  // separator.
  for (char& c : s) {
    if (c == '|') c = '\x1f';
    if (c == ';') c = '\n';
  }
  return s;
}

// A record line: id, role, states, x, y, w, h, name, children; the rest defaulted.
std::string rec(int id, const std::string& role, const std::string& states, double x, double y,
                double w, double h, const std::string& name, const std::string& kids,
                const std::string& range = "||", const std::string& actions = "", int node = 0) {
  // %g drops a zero fraction, so 400.0 is written "400". Four numbers of at most 13 characters
  // each, with three separators and the end mark, stay well within the 96 bytes.
  char geo[96];
  std::snprintf(geo, sizeof geo, "%g|%g|%g|%g", x, y, w, h);
  // The "|||" after the name leaves two text fields empty. The default range "||" is three empty
  // fields (least, current, greatest), so a plain record has no range but keeps its field count.
  return "N|" + std::to_string(id) + "|" + role + "|" + states + "|" + geo + "|" + name + "|||" +
         range + "|" + actions + "|" + std::to_string(node) + "|" + kids + ";";
}

// Runs a tree with no event loop. Work the tree posts is only collected in `posted`, so a test can
// push several times, look at the queue and then choose when the raise happens; what is raised
// ends up in `raised`.
struct Table : ::testing::Test {
  AccessTree tree;
  bool listening = true;
  std::vector<std::function<void()>> posted;
  std::vector<RaisedEvents> raised;
  void SetUp() override {
    // The hooks are given in the order post, listening, raise. The second reads `listening` at
    // each call, so a test can flip the flag after SetUp and the tree sees the new value.
    tree.set_hooks({[this](std::function<void()> f) { posted.push_back(std::move(f)); },
                    [this] { return listening; },
                    [this](RaisedEvents e) { raised.push_back(std::move(e)); }});
  }
  void push(const std::string& t) { tree.push(text(t)); }
  void run_posted() {
    // The list is moved out before it runs because a call may post again, and growing the vector
    // while looping over it would invalidate the loop. Work posted meanwhile waits for the next
    // run_posted.
    auto calls = std::move(posted);
    posted.clear();
    for (auto& c : calls) c();
  }
  // A window with a group (1) holding a button (2) and a list (3) with two rows (4, 5).
  void base() {
    // In the header the first number is 1 for a full push, which replaces the table, and 0 for a
    // merge into it; the second is the focused id. Positions in records are relative to the
    // parent.
    push("T|1|0;" + rec(0, "Group", "", 0, 0, 400, 300, "", "1,3") +
         rec(1, "Group", "", 10, 10, 200, 100, "Bar", "2") +
         rec(2, "Button", "", 5, 5, 30, 20, "Play", "", "||", "af", 77) +
         rec(3, "Listbox", "", 10, 120, 200, 100, "Clips", "4,5") +
         rec(4, "Option", "", 0, 0, 200, 20, "A", "") +
         rec(5, "Option", "s", 0, 20, 200, 20, "B", ""));
    // Flushes what the first push caused, so that a test sees only the events of its own pushes.
    run_posted();
    raised.clear();
  }
};

TEST_F(Table, TextsThatAreNoPushChangeNothing) {
  base();
  // In turn: no text, a record without a header, an unknown header letter, a header without its
  // focus field, and a header that is not on the first line.
  for (const char* bad : {"", "N|1|Group", "X|1|0;", "T|1;", ";T|1|0;"}) {
    push(bad);
    EXPECT_EQ(tree.size(), 6u) << bad;
  }
  // A refused text is not counted either: the one push is that of base().
  EXPECT_EQ(tree.pushes(), 1u);
}

TEST_F(Table, FieldsAreReadAsNumbersAndShortLinesAreSkipped) {
  // Numbers are read from the front of a field: " 12abc" gives 12, "1e1" gives 10, and "x" gives
  // 0. The empty entry in "5,,7" becomes child 0 instead of vanishing. "N|9|Group" has too few
  // fields, so no element 9 is made.
  push("T|1| 12abc;" + rec(0, "Group", "", 0, 0, 1, 1, "", "5,,7") + "N|9|Group;" +
       "N|5|Text||1e1|x|2.9|-3|n|v|d|0|0.5|1|a|-42.7|;junk;");
  AccessElement e;
  ASSERT_TRUE(tree.element(0, e));
  EXPECT_EQ(e.children, (std::vector<int32_t>{5, 0, 7}));
  EXPECT_FALSE(tree.element(9, e));
  ASSERT_TRUE(tree.element(5, e));
  EXPECT_EQ(e.x, 10);
  EXPECT_EQ(e.y, 0);  // no number
  EXPECT_EQ(e.node_id, -42);
  EXPECT_TRUE(e.has_range);
  EXPECT_EQ(e.range_now, 0.5);
  EXPECT_EQ(e.parent, 0);
  // The focus id is kept as sent, though the table has no element 12.
  EXPECT_EQ(tree.last_focus(), 12);
  // to_id cuts the fraction toward zero, turns NaN into 0 and stops at the ends of the 32-bit
  // range, where a plain cast from double would be undefined.
  EXPECT_EQ(to_id(NAN), 0);
  EXPECT_EQ(to_id(1e12), 2147483647);
  EXPECT_EQ(to_id(-1e12), -2147483647 - 1);
  EXPECT_EQ(to_id(-2.9), -2);
}

TEST_F(Table, AFullPushOfTheHeaderAloneEmptiesTheTableAndSaysSo) {
  base();
  // hand_out marks an element as held by a client. Removing the element must also drop that mark,
  // which handed(2) checks below.
  tree.hand_out(2);
  push("T|1|0;");
  EXPECT_EQ(tree.size(), 0u);
  EXPECT_FALSE(tree.handed(2));
  run_posted();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_TRUE(raised[0].structure);
}

TEST_F(Table, AMoveBetweenParentsKeepsTheElementItsSubtreeAndItsClient) {
  base();
  tree.hand_out(3);
  // The root's record drops 3 before the record of 1 takes it up, so whether a child was dropped
  // can only be settled once the whole push is read. Element 3 and its rows are not sent again and
  // must survive.
  push("T|0|0;" + rec(0, "Group", "", 0, 0, 400, 300, "", "1") +
       rec(1, "Group", "", 10, 10, 200, 100, "Bar", "2,3"));
  AccessElement e;
  ASSERT_TRUE(tree.element(3, e));
  EXPECT_EQ(e.parent, 1);
  EXPECT_TRUE(tree.element(4, e));
  EXPECT_TRUE(tree.handed(3));
  EXPECT_EQ(tree.children_of(1), (std::vector<int32_t>{2, 3}));
}

TEST_F(Table, ADroppedChildTakesItsSubtreeUnlessAnotherRecordListsIt) {
  base();
  tree.hand_out(4);
  push("T|0|0;" + rec(0, "Group", "", 0, 0, 400, 300, "", "1"));
  EXPECT_EQ(tree.size(), 3u);  // 0, 1, 2 are left
  AccessElement e;
  EXPECT_FALSE(tree.element(3, e));
  EXPECT_FALSE(tree.element(5, e));
  EXPECT_FALSE(tree.handed(4));
}

TEST_F(Table, ChangesReachClientsOnlyForHeldElementsAndMergeBeforeTheRaise) {
  base();
  tree.hand_out(2);
  tree.hand_out(4);
  // 2 goes Play -> Pause -> Play before the raise runs; 4 gets selected; 5 (not held) renamed.
  push("T|0|0;" + rec(2, "Button", "", 5, 5, 30, 20, "Pause", "", "||", "af", 77));
  // The second push takes the name of 2 back to where it began, so its two changes cancel out and
  // only the selection of 4 is left to raise.
  push("T|0|0;" + rec(2, "Button", "", 5, 5, 30, 20, "Play", "", "||", "af", 77) +
       rec(4, "Option", "s", 0, 0, 200, 20, "A", "") +
       rec(5, "Option", "s", 0, 20, 200, 20, "Bee", ""));
  EXPECT_EQ(posted.size(), 1u);  // one raise for both pushes
  run_posted();
  ASSERT_EQ(raised.size(), 1u);
  ASSERT_EQ(raised[0].changes.size(), 1u);
  EXPECT_EQ(raised[0].changes[0].id, 4);
  EXPECT_EQ(raised[0].changes[0].property, AccessChange::Selected);
  EXPECT_EQ(raised[0].changes[0].new_int, 1);
  // No child list changed in either push, so the structure flag stays off.
  EXPECT_FALSE(raised[0].structure);
}

TEST_F(Table, AStillPushPostsNoRaise) {
  base();
  tree.hand_out(2);
  // The record equals the one in base() field for field. Sending an element again is not a change
  // in itself.
  push("T|0|0;" + rec(2, "Button", "", 5, 5, 30, 20, "Play", "", "||", "af", 77));
  EXPECT_TRUE(posted.empty());
}

TEST_F(Table, FocusRaisesOnTheNewElementAndNotForNone) {
  base();
  // A merge push of the header alone leaves the elements as they are and moves only the focus.
  push("T|0|2;");
  run_posted();
  ASSERT_EQ(raised.size(), 1u);
  EXPECT_EQ(raised[0].focus, 2);
  EXPECT_TRUE(tree.handed(2));  // the client is handed the focused element
  push("T|0|0;");
  run_posted();
  ASSERT_EQ(raised.size(), 2u);
  EXPECT_EQ(raised[1].focus, 0);
}

TEST_F(Table, ChildrenAddedUnderAHeldParentAreTold) {
  base();
  tree.hand_out(3);
  // Only the parent 3 is held; neither 5 nor 6 needs to be. The child list goes from 4,5 to 4,6,
  // which is told as the removal of 5 first and then the addition of 6 at index 1.
  push("T|0|0;" + rec(3, "Listbox", "", 10, 120, 200, 100, "Clips", "4,6") +
       rec(6, "Option", "", 0, 20, 200, 20, "C", ""));
  run_posted();
  ASSERT_EQ(raised.size(), 1u);
  ASSERT_EQ(raised[0].children.size(), 2u);
  EXPECT_FALSE(raised[0].children[0].added);
  EXPECT_EQ(raised[0].children[0].child, 5);
  EXPECT_TRUE(raised[0].children[1].added);
  EXPECT_EQ(raised[0].children[1].child, 6);
  EXPECT_EQ(raised[0].children[1].index, 1);
  EXPECT_TRUE(raised[0].structure);
}

TEST_F(Table, WithNoClientPushesStillMergeAndQueueNothing) {
  // Set before base(), so that the first push already finds no client.
  listening = false;
  base();
  tree.hand_out(2);
  push("T|0|2;" + rec(2, "Button", "", 5, 5, 30, 20, "Pause", "", "||", "af", 77));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(tree.pending_changes(), 0u);
  EXPECT_EQ(tree.last_focus(), 2);
  AccessElement e;
  ASSERT_TRUE(tree.element(2, e));
  EXPECT_EQ(e.name, "Pause");
}

TEST_F(Table, ThePendingListHoldsAtMost4096Changes) {
  // Each change has an id of its own, so none can merge with another and the 5000 calls really do
  // run past the limit.
  for (int i = 0; i < 5000; ++i) {
    AccessChange c;
    c.id = i;
    c.property = AccessChange::Name;
    c.new_text = "x";
    tree.queue_change_locked(c);
  }
  EXPECT_EQ(tree.pending_changes(), kMostPendingChanges);
}

TEST_F(Table, ARaiseThatMeetsNewWorkPostsItselfAgain) {
  base();
  tree.hand_out(2);
  // The new raise hook pushes from inside the raise, so the tree has to accept a push while it is
  // raising.
  tree.set_hooks({[this](std::function<void()> f) { posted.push_back(std::move(f)); },
                  [this] { return listening; },
                  [this](RaisedEvents e) {
                    raised.push_back(std::move(e));
                    // The event is stored before this check, so a size of 1 means the first raise;
                    // the second one pushes nothing.
                    if (raised.size() == 1)
                      tree.push(text("T|0|0;" + rec(2, "Button", "", 5, 5, 30, 20, "Stop", "", "||",
                                                    "af", 77)));
                  }});
  push("T|0|0;" + rec(2, "Button", "", 5, 5, 30, 20, "Pause", "", "||", "af", 77));
  run_posted();
  // The push made during the raise posted one new call, which the first run_posted left in the
  // queue.
  ASSERT_EQ(posted.size(), 1u);
  run_posted();
  ASSERT_EQ(raised.size(), 2u);
  ASSERT_EQ(raised[1].changes.size(), 1u);
  // The old text is "Pause", not "Play": the second raise starts from what the first one already
  // told.
  EXPECT_EQ(raised[1].changes[0].old_text, "Pause");
  EXPECT_EQ(raised[1].changes[0].new_text, "Stop");
}

// A transparent container (3) under the root holding a button (4); a group (1) with a button.
struct Geometry : Table {
  void SetUp() override {
    // The base SetUp has to run first, as it installs the hooks that the push below relies on.
    Table::SetUp();
    push("T|1|0;" + rec(0, "Group", "", 0, 0, 400, 300, "", "1,3,7") +
         rec(1, "Group", "", 10, 10, 200, 100, "Bar", "2") +
         rec(2, "Button", "", 5, 5, 30, 20, "Play", "") +
         rec(3, "ScrollArea", "v", 0, 150, 400, 150, "", "4") +
         rec(4, "Button", "", 20, 10, 40, 20, "Deep", "") +
         rec(7, "Image", "", 300, 0, 0, 50, "flat", ""));
  }
};

TEST_F(Geometry, HitTestsTakeTheSmallestAndPassOverContainers) {
  // The button 2 sits at 10+5 in both directions and spans 15 to 45 across and 15 to 35 down. At
  // (16, 16) it and the group both match, and the smaller wins. At (200, 200) the root also covers
  // the point, yet the answer is -1.
  struct Case {
    double x, y;
    int32_t hit;
  } cases[] = {{16, 16, 2},     // the button inside the group
               {100, 50, 1},    // the group outside its button
               {25, 165, 4},    // inside the container's child
               {200, 200, -1},  // inside the container alone
               {300, 10, -1},   // a zero-width element is never hit
               {45, 35, 1},     // half-open: past the button's right and bottom edges
               {44.9, 34.9, 2}};
  for (const Case& c : cases) EXPECT_EQ(tree.element_at(c.x, c.y), c.hit) << c.x << "," << c.y;
  double x = 0, y = 0;
  ASSERT_TRUE(tree.origin(4, x, y));
  // Offsets add up along the parents, containers included: 0+0+20 across and 0+150+10 down.
  EXPECT_EQ(x, 20);
  EXPECT_EQ(y, 160);
}

TEST_F(Geometry, NavigationSeesThroughContainers) {
  // The container 3 is replaced in place by its child 4, so the order of the siblings is kept.
  EXPECT_EQ(tree.children_of(0), (std::vector<int32_t>{1, 4, 7}));
  EXPECT_EQ(tree.visible_parent(4), 0);
  EXPECT_EQ(tree.visible_parent(2), 1);
}

AccessElement element(const std::string& role, const std::string& states,
                      const std::string& actions, int node = 9) {
  AccessElement e;
  e.role = role;
  e.states = states;
  e.actions = actions;
  e.node_id = node;
  // The size must not be zero: an element without width does not count as showing, as the flat
  // image further down checks.
  e.w = e.h = 10;
  return e;
}

TEST(Answers, ActionsFollowTheElementsStatesAndLetters) {
  struct Case {
    const char* role;
    const char* states;
    const char* actions;
    const char* first_name;
    const char* request;
  } cases[] = {
      {"Button", "", "af", "click", "activate"},
      {"Button", "d", "", "", ""},                   // no "a": nothing offered
      {"Checkbox", "c", "a", "toggle", "activate"},  // a check box toggles, never clicks
      {"Switch", "cCd", "", "toggle", "!"},          // refused while disabled
      {"Combobox", "e", "ae", "expand or contract", "expand"},
      {"Combobox", "eE", "ac", "expand or contract", "collapse"},
      {"MenuItem", "e", "a", "expand or contract", "activate"},  // no "e" letter
      {"Tab", "s", "a", "click", "activate"},
  };
  // Index 0 is asked for even when the list is empty, as for the button without "a", and must then
  // give an empty request. "!" is a different answer: the action is listed but refused.
  for (const Case& c : cases) {
    AccessElement e = element(c.role, c.states, c.actions);
    std::vector<ClientAction> list = actions_of(e);
    EXPECT_EQ(list.empty() ? "" : list[0].name, c.first_name) << c.role << c.states;
    EXPECT_EQ(action_request(e, 0), c.request) << c.role << c.states;
  }
  AccessElement tab = element("Tab", "s", "a");
  EXPECT_EQ(action_request(tab, 1), "");  // select on a selected tab does nothing
  // An index past the end of the list gives an empty request too.
  EXPECT_EQ(action_request(tab, 7), "");
}

TEST(Answers, OneValueCallIsOneStep) {
  AccessElement s = element("Slider", "", "id");
  s.has_range = true;
  s.range_min = 0;
  s.range_now = 40;
  s.range_max = 100;
  // Only the direction from the current value counts: 1000 lies beyond the maximum of 100 and
  // still gives a single increment.
  EXPECT_EQ(value_request(s, 1000), "increment");
  EXPECT_EQ(value_request(s, 39.9), "decrement");
  EXPECT_EQ(value_request(s, 40), "");
  // With "d" alone a step up is not offered, so a target above the current 40 asks for nothing.
  s.actions = "d";
  EXPECT_EQ(value_request(s, 90), "");
}

TEST(Answers, StatesAndRoles) {
  EXPECT_EQ(role_of("Button"), role::PushButton);
  EXPECT_EQ(role_of("Switch"), role::ToggleButton);
  EXPECT_EQ(role_of("Slider"), role::Slider);
  EXPECT_EQ(role_of("button"), role::Panel);  // exact names only
  // States are bits over two 32-bit words: state 33 would be bit 1 of the second word.
  auto has = [](std::array<uint32_t, 2> w, uint32_t s) { return (w[s / 32] >> (s % 32)) & 1; };
  std::array<uint32_t, 2> on = state_words(element("Switch", "cC", "af"), true);
  EXPECT_TRUE(has(on, state::Checked));
  EXPECT_TRUE(has(on, state::Checkable));
  EXPECT_TRUE(has(on, state::Focused));
  EXPECT_TRUE(has(on, state::Enabled));
  // "M" without "C" reads as indeterminate and not as checked.
  std::array<uint32_t, 2> off = state_words(element("Checkbox", "cMd", ""), false);
  EXPECT_FALSE(has(off, state::Checked));
  EXPECT_TRUE(has(off, state::Indeterminate));
  EXPECT_FALSE(has(off, state::Enabled));
  EXPECT_FALSE(has(off, state::Focusable));
  AccessElement flat = element("Image", "", "");
  flat.w = 0;
  EXPECT_FALSE(has(state_words(flat, false), state::Showing));
}

TEST(Answers, EventTexts) {
  EXPECT_EQ(action_event_text(42, "activate"), "{\"id\":42,\"action\":\"activate\"}");
  EXPECT_EQ(action_event_text(0, "activate"), "");
  EXPECT_EQ(set_text_event_text(-5, u"a\"b\\c\nd\U0001F600\xD800z"),
            "{\"id\":-5,\"action\":\"set_text\",\"text\":\"a\\\"b\\\\c\\u000ad\xF0\x9F\x98\x80"
            "\xED\xA0\x80z\"}");
  // The length is passed so that the NUL becomes part of the string; the text sent ends in front
  // of it.
  EXPECT_EQ(set_text_event_text(3, std::u16string(u"ab\0cd", 5)),
            "{\"id\":3,\"action\":\"set_text\",\"text\":\"ab\"}");
  EXPECT_EQ(set_text_event_text(0, u"x"), "");
  EXPECT_EQ(utf16_of("a\xE4\xB8\xADz"), u"a中z");
}

}  // namespace
}  // namespace ulra::os::a11y

namespace ulra::os::a11y {
namespace {

TEST(HostPush, OnlyTheMainWindowsPushesAreTaken) {
  Shell& s = shell();
  // shell() hands out a reference, so the selected window would carry over to later tests; it is
  // put back at the end.
  int was = s.current_index();
  s.select(1);
  // The literal is split because a hex escape takes every hex digit that follows: "\x1f" directly
  // before "1" would be read as one longer escape. "\x1fGroup" can stay whole, as G is no hex
  // digit.
  host_set_accessibility_tree(
      u"T\x1f"
      u"1\x1f"
      u"0\nN\x1f"
      u"0\x1fGroup\x1f\x1f"
      u"0\x1f"
      u"0\x1f"
      u"10\x1f"
      u"10\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f"
      u"0\x1f\n");
  EXPECT_EQ(host_access_tree().size(), 0u);
  EXPECT_FALSE(host_accessibility_listening());
  s.select(0);
  host_set_accessibility_tree(
      u"T\x1f"
      u"1\x1f"
      u"0\nN\x1f"
      u"0\x1fGroup\x1f\x1f"
      u"0\x1f"
      u"0\x1f"
      u"10\x1f"
      u"10\x1f\x1f\x1f\x1f\x1f\x1f\x1f\x1f"
      u"0\x1f\n");
  // The push is taken although no client is listening, so the table is already filled when one
  // arrives.
  EXPECT_EQ(host_access_tree().size(), 1u);
  s.select(was);
}

}  // namespace
}  // namespace ulra::os::a11y
