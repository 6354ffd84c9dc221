// The word rules of finger selection and the short words of a window-tree record.
#include "input/finger_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "input/pointer_events.h"
#include "input/selection.h"
#include "runtime/input.h"
#include "support.h"
#include "window/window_tree.h"

namespace ulra {
namespace {

TEST(FingerWords, TheWordUnderAFingerOrBesideIt) {
  struct Case {
    const char16_t* text;
    int32_t index;
    int32_t start, end;
  } cases[] = {
      {u"alpha beta", 2, 0, 5},       // inside a word
      {u"alpha  beta", 6, 0, 5},      // between words: the one to the left
      {u"   beta", 1, 3, 7},          // leading spaces: the one to the right
      {u"alpha\u3000beta", 5, 0, 5},  // the ideographic space is white space
      {u"alpha beta", 99, 6, 10},     // past the end: the last unit
      {u" \t\n ", 1, 0, 0},           // white space only: nothing
      {u"", 0, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(finger_word_around(c.text, c.index), std::make_pair(c.start, c.end))
        << std::u16string(c.text).size() << " at " << c.index;
  }
}

TEST(FingerWords, ShortWordsAreCutAtFortyUnitsAndNeverInsideASurrogatePair) {
  WindowTree w;
  auto add = [&](int32_t parent, String text) {
    w.nodes.push_back(std::make_unique<UiNode>());
    w.nodes.back()->parent = parent;
    w.nodes.back()->text = std::move(text);
  };
  const String fifty(50, u'a');
  String pair_at_cut(39, u'b');
  pair_at_cut += u"\U0001F600";  // units 39 and 40: a cut at 40 would split it
  pair_at_cut += String(10, u'c');
  add(-1, u"");               // 0: no words of its own
  add(5, u"not inside 0");    // 1: later but elsewhere
  add(0, u"line\nfeed");      // 2: the first later record inside 0
  add(-1, fifty);             // 3
  add(-1, pair_at_cut);       // 4
  add(-1, String(40, u'd'));  // 5: exactly 40 stays whole
  w.node_count = int32_t(w.nodes.size());
  EXPECT_EQ(node_short_words(w, 0), u"line feed");
  EXPECT_EQ(node_short_words(w, 3), String(40, u'a') + u"\u2026");
  EXPECT_EQ(node_short_words(w, 4), String(39, u'b') + u"\u2026");
  EXPECT_EQ(node_short_words(w, 5), String(40, u'd'));
  EXPECT_EQ(node_short_words(w, 99), u"");
}

// Select all picks every box of the selection's layer whole, from the first by node path
// to the last, and ends a drag; a box of another layer stays out; without a selection
// nothing changes.
TEST(FingerWords, SelectAllPicksEveryBoxOfTheSelectionsLayerWhole) {
  std::shared_ptr<SelectionWindow> kept = current_selection;
  current_selection = std::make_shared<SelectionWindow>();
  EXPECT_FALSE(select_all_words());
  auto make = [](int32_t id, std::vector<int32_t> path, String text, int32_t layer) {
    SelectionWordsBox b;
    b.key.kind = WordsKey::run;
    b.key.id = id;
    b.path = std::move(path);
    b.text = std::move(text);
    b.owner.number = layer;
    return b;
  };
  // In drawing order, not in path order.
  selection_window().words.last_boxes = {make(2, {0, 3}, u"gamma", 0), make(1, {0, 1}, u"alpha", 0),
                                         make(3, {0, 2}, u"over", 1), make(4, {1}, u"omega", 0)};
  TextSelection& s = text_selection();
  const SelectionWordsBox& first = selection_window().words.last_boxes[1];
  s.anchor = SelectionPoint{first.key, 1, first.path};
  s.focus = SelectionPoint{first.key, 3, first.path};
  s.picked = {{first.key, PickedRun{1, 3, u"alpha", first.path}}};
  s.selecting = true;
  s.handle = 2;
  ASSERT_TRUE(select_all_words());
  EXPECT_EQ(s.anchor.key.id, 1);
  EXPECT_EQ(s.anchor.offset, 0);
  EXPECT_EQ(s.focus.key.id, 4);
  EXPECT_EQ(s.focus.offset, 5);
  std::vector<int32_t> picked;
  for (const auto& [key, run] : s.picked) {
    picked.push_back(key.id);
    EXPECT_EQ(run.start, 0);
    EXPECT_EQ(run.end, static_cast<int32_t>(run.text.size()));
  }
  EXPECT_EQ(picked, (std::vector<int32_t>{2, 1, 4}));
  EXPECT_FALSE(s.selecting);
  EXPECT_EQ(s.handle, 0);
  current_selection = kept;
}

// One line of text, 10 units a character and 20 high.
struct FingerLine : WordsLayout {
  int32_t length{0};
  int32_t offset_at(double x, double) const override {
    return std::clamp(static_cast<int32_t>(x / 10), 0, length);
  }
  std::vector<Rect> range_rects(int32_t a, int32_t b) const override {
    if (b <= a) return {};
    return {Rect{a * 10.0, 0, (b - a) * 10.0, 20}};
  }
  double line_width_at(double) const override { return length * 10.0; }
};

// A window with words on the last frame, a finger (or a mouse) and a timer table.
struct FingerSelect : test::InputFixture {
  std::vector<SelectionWordsBox> boxes;
  bool mouse = false;
  std::map<double, std::function<void()>> timers;
  FingerSelect() {
    current_selection = std::make_shared<SelectionWindow>();
    SelectionSources& s = selection_window().sources;
    s.mouse_like = [this] { return mouse; };
    s.candidates = [this] { return boxes; };
    s.words_at = [this](double x, double y) -> std::optional<SelectionWordsBox> {
      for (size_t i = boxes.size(); i-- > 0;)
        if (boxes[i].x0 <= x && x < boxes[i].x1 && boxes[i].y0 <= y && y < boxes[i].y1)
          return boxes[i];
      return std::nullopt;
    };
    s.box_at_forced = s.words_at;
    s.schedule = [this](double at, std::function<void()> work) {
      timers[at] = std::move(work);
      return std::function<void()>([this, at] { timers.erase(at); });
    };
  }
  ~FingerSelect() override { current_selection = std::make_shared<SelectionWindow>(); }
  // The run `id` drawn as record `id` on row `row` (20 high), with the drawn flags given.
  void run(int32_t id, int32_t row, String text, int32_t flags = 0) {
    SelectionWordsBox b;
    b.key.kind = WordsKey::run;
    b.key.id = id;
    b.path = {row};
    b.text = text;
    auto laid = std::make_shared<FingerLine>();
    laid->length = static_cast<int32_t>(text.size());
    b.laid = laid;
    b.origin_y = row * 20.0;
    b.x0 = 0;
    b.y0 = row * 20.0;
    b.x1 = laid->length * 10.0;
    b.y1 = b.y0 + 20;
    boxes.push_back(b);
    draw(id, b.x0, b.y0, b.x1, b.y1, 0, flags);
  }
  // A window-tree press at (x, y) and time t, the pointer then at (px, py).
  void press(double x, double y, double t) {
    tree_pointer_event(pointer_kind::press, x, y, 0, 0, t);
    window_tree().pointer_x = x;
    window_tree().pointer_y = y;
  }
};

// A held finger picks its word at 400 ms with no pointer event: before that a frame is asked
// for at the press time + 400; it picks once a press; a finger that moved past the slop, a
// mouse and words drawn with flag 4 pick nothing.
TEST_F(FingerSelect, AHeldFingerPicksItsWordAt400MsOncePerPress) {
  run(1, 0, u"tap here  now");
  press(62, 5, 1000);
  finger_select_tick(1399);
  EXPECT_EQ(selected_text(), u"");
  EXPECT_EQ(window_tree().wished_frame_ms, 1400);
  finger_select_tick(1400);
  EXPECT_EQ(selected_text(), u"here");
  EXPECT_TRUE(text_selection().touch_mode);
  EXPECT_EQ(input().press_claimed_ms, 1000);  // the press is spent on the pick
  // The same press never picks again, even with the selection gone.
  clear_text_selection();
  input().press_claimed_ms = -1;
  finger_select_tick(1500);
  EXPECT_EQ(selected_text(), u"");

  struct Case {
    const char* what;
    bool mouse;
    double pointer_dx;
    int32_t flags;
  } cases[] = {{"moved past the slop", false, 6.5, 0},
               {"a mouse", true, 0, 0},
               {"words off where it is held", false, 0, 4}};
  double t = 5000;
  for (const Case& c : cases) {
    boxes.clear();
    window_tree().hit_ids.clear();
    window_tree().hit_rects.clear();
    window_tree().hit_clips.clear();
    window_tree().hit_flags.clear();
    run(1, 0, u"tap here  now", c.flags);
    mouse = c.mouse;
    tree_pointer_event(pointer_kind::release, 62, 5, 0, 0, t - 10);
    press(62, 5, t);
    window_tree().pointer_x += c.pointer_dx;
    finger_select_tick(t + 500);
    EXPECT_EQ(selected_text(), u"") << c.what;
    t += 5000;
  }
}

// The long-press timer and the frame's check are one pick: whichever comes first picks, and
// the other finds the press spent.
TEST_F(FingerSelect, TheTimerAndTheFramesCheckPickOnceBetweenThem) {
  run(1, 0, u"tap here  now");
  for (bool timer_first : {true, false}) {
    const double t = timer_first ? 1000 : 5000;
    tree_pointer_event(pointer_kind::release, 62, 5, 0, 0, t - 10);
    clear_text_selection();
    press(62, 5, t);
    start_long_press(62, 5, t);
    note_press_dispatched();
    ASSERT_EQ(timers.count(t + 400), 1u);
    auto fire = timers[t + 400];
    if (timer_first) fire();
    input().press_claimed_ms = -1;
    finger_select_tick(t + 450);
    if (!timer_first) fire();
    EXPECT_EQ(selected_text(), u"here") << timer_first;
    EXPECT_EQ(text_selection().generation, timer_first ? 1 : 2) << timer_first;
  }
}

// A word picked by the frame's check or by the long-press timer spends the window's press:
// its release clicks nothing and no drag follows.
TEST_F(FingerSelect, AWordPickEndsThePressSoItsReleaseClicksNothing) {
  run(1, 0, u"tap here  now");
  for (bool by_timer : {false, true}) {
    const double t = by_timer ? 5000 : 1000;
    clear_text_selection();
    input().clicked.clear();
    press(62, 5, t);
    if (by_timer) {
      start_long_press(62, 5, t);
      note_press_dispatched();
      ASSERT_EQ(timers.count(t + 400), 1u);
      timers[t + 400]();
    } else {
      finger_select_tick(t + 400);
    }
    EXPECT_EQ(selected_text(), u"here") << by_timer;
    EXPECT_EQ(input().press_target, 0) << by_timer;
    EXPECT_EQ(input().press_claimed_ms, t) << by_timer;
    tree_pointer_event(pointer_kind::release, 62, 5, 0, 0, t + 500);
    EXPECT_TRUE(input().clicked.empty()) << by_timer;
  }
}

// A hold on white space only picks nothing and leaves the selection there was.
TEST_F(FingerSelect, AHoldOnWhiteSpaceOnlyKeepsTheOldSelection) {
  run(1, 0, u"keep me");
  run(2, 1, u"      ");
  TextSelection& s = text_selection();
  s.anchor = SelectionPoint{boxes[0].key, 0, boxes[0].path};
  s.focus = SelectionPoint{boxes[0].key, 4, boxes[0].path};
  s.picked = {{boxes[0].key, PickedRun{0, 4, u"keep me", boxes[0].path}}};
  start_long_press(22, 25, 0);
  note_press_dispatched();
  ASSERT_EQ(timers.count(400), 1u);
  timers[400]();
  EXPECT_EQ(selected_text(), u"keep");
}

// A finger tap clears a selection that is not being dragged, whether or not its handles
// show, unless the tapped record was drawn with flag 4; a mouse's release leaves it.
TEST_F(FingerSelect, AFingerTapClearsTheSelectionUnlessTheRecordKeepsIt) {
  struct Case {
    const char* what;
    bool mouse;
    bool dragging;
    int32_t flags;
    bool cleared;
  } cases[] = {{"a tap elsewhere", false, false, 0, true},
               {"a tap on a record drawn with flag 4", false, false, 4, false},
               {"a tap while the selection is dragged", false, true, 0, false},
               {"a mouse click", true, false, 0, false}};
  double t = 0;
  for (const Case& c : cases) {
    boxes.clear();
    window_tree().hit_ids.clear();
    window_tree().hit_rects.clear();
    window_tree().hit_clips.clear();
    window_tree().hit_flags.clear();
    run(1, 0, u"alpha beta");
    draw(9, 0, 100, 200, 140, 0, c.flags);
    TextSelection& s = text_selection();
    s.anchor = SelectionPoint{boxes[0].key, 0, boxes[0].path};
    s.focus = SelectionPoint{boxes[0].key, 5, boxes[0].path};
    s.picked = {{boxes[0].key, PickedRun{0, 5, u"alpha beta", boxes[0].path}}};
    s.selecting = c.dragging;
    mouse = c.mouse;
    tree_pointer_event(pointer_kind::press, 50, 120, 0, 0, t);
    s.selecting = c.dragging;
    tree_pointer_event(pointer_kind::release, 50, 120, 0, 0, t + 50);
    EXPECT_EQ(text_selection().picked.empty(), c.cleared) << c.what;
    t += 1000;
  }
}

// A window without text fields of its own offers the host its selection's edit menu: its
// rectangle, commands 2 | 8 | 64 and the picked words; nothing while it is dragged; the menu
// goes away with the selection; the traits say whether there is selected text.
TEST_F(FingerSelect, TheSelectionOffersTheHostItsEditMenuEachFrame) {
  input_routes().fields = nullptr;
  run(1, 0, u"tap here  now");
  run(2, 1, u"second line");
  TextSelection& s = text_selection();
  s.anchor = SelectionPoint{boxes[0].key, 4, boxes[0].path};
  s.focus = SelectionPoint{boxes[1].key, 6, boxes[1].path};
  s.picked = {{boxes[0].key, PickedRun{4, 13, boxes[0].text, boxes[0].path}},
              {boxes[1].key, PickedRun{0, 6, boxes[1].text, boxes[1].path}}};
  s.selecting = true;
  EXPECT_FALSE(selection_edit_menu().has_value());
  push_field_reports();
  EXPECT_EQ(host->calls("set_edit_menu"), 0);
  s.selecting = false;
  std::optional<std::array<double, 5>> menu = selection_edit_menu();
  ASSERT_TRUE(menu.has_value());
  EXPECT_EQ(*menu, (std::array<double, 5>{0, 0, 130, 40, 74}));
  push_field_reports();
  EXPECT_EQ(host->calls("set_edit_menu"), 1);
  EXPECT_EQ(host->last_args("set_edit_menu").substr(0, 4), "true");
  EXPECT_NE(host->last_args("set_edit_menu_text").find("here  now"), std::string::npos);
  EXPECT_EQ(host->last_args("set_text_traits"), "2");
  push_field_reports();  // unchanged: nothing more is sent
  EXPECT_EQ(host->calls("set_edit_menu"), 1);
  clear_text_selection();
  push_field_reports();
  EXPECT_EQ(host->calls("set_edit_menu"), 2);
  EXPECT_EQ(host->last_args("set_edit_menu").substr(0, 5), "false");
  EXPECT_EQ(host->last_args("set_text_traits"), "0");
}

}  // namespace
}  // namespace ulra
