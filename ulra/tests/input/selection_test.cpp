// The text selection across nodes: drag, double and triple press, right-to-left runs,
// reversed drags, owners, runs that scrolled away, and the touch long press.
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/selection.h"
#include "support.h"

namespace ulra {
namespace {

using test::InputFixture;

// One line of text, 10 units per character, drawn in visual order: the characters of the
// right-to-left stretch [rtl_start, rtl_end) stand mirrored.
WordsKey run_key(int32_t id) {
  WordsKey k;
  k.kind = WordsKey::run;
  k.id = id;
  return k;
}

struct LineLayout : WordsLayout {
  int32_t length{0}, rtl_start{0}, rtl_end{0};
  // Mirroring keeps the stretch in its place and turns the order round inside it. For the stretch
  // from 4 to 7, character 4 is drawn at (4 + 7 - 1 - 4) * 10 = 60 and character 6 at 40.
  double visual_x(int32_t logical) const {
    if (logical >= rtl_start && logical < rtl_end)
      return (rtl_start + rtl_end - 1 - logical) * 10.0;
    return logical * 10.0;
  }
  // Points left of the line give 0 and points right of it give its length. In between, the cell
  // under `x` is matched to the character drawn there, and the half that was hit picks the offset
  // before or after it.
  int32_t offset_at(double x, double) const override {
    if (x <= 0) return 0;
    if (x >= length * 10.0) return length;
    int32_t cell = static_cast<int32_t>(x / 10);
    bool right_half = x - cell * 10 >= 5;
    for (int32_t i = 0; i < length; ++i) {
      // Comparing doubles for equality is sound here, as both sides are whole multiples of 10.
      if (visual_x(i) != cell * 10.0) continue;
      bool rtl = i >= rtl_start && i < rtl_end;
      // In a right-to-left character the leading side is on the right, so the halves swap. With
      // character 4 drawn at 60, x = 62 is its left half and gives 5, and x = 69 is its right half
      // and gives 4.
      return right_half != rtl ? i + 1 : i;
    }
    return length;
  }
  // One rectangle spans from the leftmost to the rightmost cell, even where the range is split on
  // screen. An empty range returns early, before the extreme start values of `l` and `r` could end
  // up in a rectangle.
  std::vector<Rect> range_rects(int32_t a, int32_t b) const override {
    if (b <= a) return {};
    double l = 1e9, r = -1e9;
    for (int32_t i = a; i < b; ++i) {
      l = std::min(l, visual_x(i));
      r = std::max(r, visual_x(i) + 10);
    }
    return {Rect{l, 0, r - l, 20}};
  }
  double line_width_at(double) const override { return length * 10.0; }
};

struct Selection : InputFixture {
  std::vector<SelectionWordsBox> boxes;
  bool mouse = true;
  std::map<double, std::function<void()>> timers;
  Selection() {
    // A new window for each test drops the selection, the signals and the sources of the one
    // before, so the sources have to be filled in again here.
    current_selection = std::make_shared<SelectionWindow>();
    SelectionSources& s = selection_window().sources;
    s.mouse_like = [this] { return mouse; };
    s.candidates = [this] { return boxes; };
    s.words_at = [this](double x, double y) -> std::optional<SelectionWordsBox> {
      // The search runs from the last box to the first, so a box added later covers an earlier one
      // at the same place. The right and bottom edges are exclusive, which gives a point between
      // two rows to the lower one.
      for (size_t i = boxes.size(); i-- > 0;) {
        const SelectionWordsBox& b = boxes[i];
        if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) return b;
      }
      return std::nullopt;
    };
    s.box_at_forced = s.words_at;
    // Nothing runs by itself: the work waits under its due time until a test calls it. The
    // function handed back cancels by erasing that entry, and two works due at the same time would
    // share one entry.
    s.schedule = [this](double at, std::function<void()> work) {
      timers[at] = std::move(work);
      return std::function<void()>([this, at] { timers.erase(at); });
    };
  }
  // A run at row `row` (20 units high) with path {row}.
  SelectionWordsBox& run(int32_t id, int32_t row, const String& text, int32_t rtl_start = 0,
                         int32_t rtl_end = 0, int32_t owner = 0) {
    auto laid = std::make_shared<LineLayout>();
    laid->length = int32_t(text.size());
    laid->rtl_start = rtl_start;
    laid->rtl_end = rtl_end;
    SelectionWordsBox b;
    b.key = run_key(id);
    b.owner = WordsOwner{false, owner};
    b.path = {row};
    b.laid = laid;
    b.text = text;
    b.origin_y = b.y0 = row * 20.0;
    b.x1 = text.size() * 10.0;
    b.y1 = b.y0 + 20;
    boxes.push_back(b);
    // The reference points into the vector, so it is good only until the next `run` call, which
    // may move the boxes. Tests that change a box do so at once.
    return boxes.back();
  }
  static void drag(double x0, double y0, double x1, double y1) {
    begin_text_selection(x0, y0, 1);
    selection_extend_to(x1, y1);
    end_selection_drag();
  }
};

TEST_F(Selection, DragAcrossRunsPicksInPathOrderEitherWay) {
  run(1, 0, u"alpha beta");
  run(2, 1, u"gamma");
  run(3, 2, u"delta epsilon");
  // The start lands on offset 6 of the first run, where "beta" begins, and the end on offset 4 of
  // the third. The run in between is picked whole, and the reversed drag must give the same text.
  drag(62, 5, 42, 45);
  EXPECT_EQ(selected_text(), u"beta\ngamma\ndelt");
  String forward = selected_text();
  drag(42, 45, 62, 5);
  EXPECT_EQ(selected_text(), forward);
  EXPECT_FALSE(text_selection().selecting);
}

TEST_F(Selection, SinglePressKeepsAnEmptyCaretRun) {
  run(1, 0, u"alpha");
  begin_text_selection(22, 5, 1);
  EXPECT_TRUE(text_selection().selecting);
  ASSERT_EQ(text_selection().picked.size(), 1u);
  // x = 22 lies in the left half of cell 2, so the caret is at 2. The run stays in `picked` with
  // an empty range, as the anchor for a later drag, while `picked_range_of` reports an empty range
  // as none.
  EXPECT_EQ(text_selection().picked[0].second.start, 2);
  EXPECT_EQ(text_selection().picked[0].second.end, 2);
  EXPECT_EQ(selected_text(), u"");
  EXPECT_FALSE(picked_range_of(run_key(1)).has_value());
}

TEST_F(Selection, DoubleAndTriplePressPickWordAndParagraph) {
  run(1, 0, u"one two\nthree four");
  // The newline takes a cell of its own, so the second paragraph starts at offset 8 and x = 112
  // falls in "three". Three presses stop at the newline and do not take the whole run.
  struct Case {
    int32_t count;
    double x;
    String want;
  } cases[] = {{2, 52, u"two"}, {2, 12, u"one"}, {3, 12, u"one two"}, {3, 112, u"three four"}};
  for (const Case& c : cases) {
    begin_text_selection(c.x, 5, c.count);
    EXPECT_EQ(selected_text(), c.want) << c.count << " at " << c.x;
    // Word and paragraph picks are complete at the press, so no drag is left open.
    EXPECT_FALSE(text_selection().selecting);
  }
}

// "abc DEF ghi" with DEF drawn right to left: the visual cells of D, E, F are 6, 5, 4.
TEST_F(Selection, RightToLeftRunsMapVisualPointsToLogicalOffsets) {
  run(1, 0, u"abc DEF ghi", 4, 7);
  begin_text_selection(62, 5, 2);  // on the cell that shows D
  EXPECT_EQ(selected_text(), u"DEF");
  // A drag from the left edge of the cell showing F (its trailing side) to the right edge
  // of the cell showing D (its leading side) covers the whole word.
  drag(41, 5, 69, 5);
  EXPECT_EQ(selected_text(), u"DEF");
  drag(12, 5, 52, 5);  // from inside "abc" into E's cell
  // The points map to offsets 1 and 6, so the pick takes D and E but not F, although F's cell lies
  // between them and "abc" on screen.
  EXPECT_EQ(selected_text(), u"bc DE");
  std::optional<Rect> bounds = selection_bounds(boxes);
  ASSERT_TRUE(bounds.has_value());
  EXPECT_EQ(bounds->x, 10);
  // D is drawn rightmost, at 60 to 70, so the bounds run from 10 to 70 and take in the cell of F,
  // which is not picked.
  EXPECT_EQ(bounds->width, 60);
}

TEST_F(Selection, OtherOwnersAreNeverPicked) {
  run(1, 0, u"alpha");
  // This run belongs to owner 7 and lies between two runs of owner 0. A drag keeps to the owner it
  // began in, so the run is stepped over without even an empty line in the text.
  run(2, 1, u"other layer", 0, 0, 7);
  run(3, 2, u"omega");
  drag(2, 5, 22, 45);
  EXPECT_EQ(selected_text(), u"alpha\nom");
}

TEST_F(Selection, ARunScrolledAwayStaysPickedInPathOrder) {
  run(1, 0, u"first");
  run(2, 1, u"middle");
  run(3, 2, u"last");
  begin_text_selection(2, 5, 1);
  selection_extend_to(22, 45);
  boxes.erase(boxes.begin() + 1);  // the middle row is no longer drawn
  // The middle run is no longer among the candidates, so its text can only come from what was
  // picked before. Its path still puts it between the other two, while the last run is picked
  // afresh, now up to offset 3.
  selection_extend_to(32, 45);
  end_selection_drag();
  EXPECT_EQ(selected_text(), u"first\nmiddle\nlas");
}

TEST_F(Selection, LongPressOnTouchPicksTheWord) {
  run(1, 0, u"tap here  now");
  mouse = false;
  int sent = 0;
  selection_window().sources.send_press = [&](double, double) { ++sent; };
  start_long_press(62, 5, 1000);
  note_press_dispatched();  // the host's pointer entry counts the press it dispatched
  // The press was at 1000, so the work is due 400 ms later.
  ASSERT_EQ(timers.count(1400), 1u);
  timers[1400]();
  EXPECT_EQ(sent, 1);
  EXPECT_EQ(selected_text(), u"here");
  EXPECT_TRUE(text_selection().touch_mode);
  EXPECT_TRUE(text_selection().first_word.has_value());
  // Widening keeps the first word whole.
  selection_extend_to(112, 5);
  // x = 112 lies inside "now", yet the pick goes to the end of that word: after a long press the
  // selection grows by whole words.
  EXPECT_EQ(selected_text(), u"here  now");
  selection_extend_to(22, 5);
  // Going back past the first word turns the selection round. "here" stays picked and "now" is let
  // go.
  EXPECT_EQ(selected_text(), u"tap here");
}

TEST_F(Selection, LongPressNeedsTouchAndNoNewerPress) {
  run(1, 0, u"word");
  start_long_press(12, 5, 0);
  EXPECT_TRUE(timers.empty());  // a mouse never long-presses
  mouse = false;
  start_long_press(12, 5, 0);
  ASSERT_EQ(timers.size(), 1u);
  // The first count is the press that started the timer. The second stands for a newer one, and
  // the waiting work must then do nothing.
  note_press_dispatched();
  note_press_dispatched();  // a second press came within 400 ms
  // The work is copied out of the map, so it stays alive even if running it cancels the timer and
  // erases its entry.
  auto work = timers.begin()->second;
  work();
  EXPECT_EQ(selected_text(), u"");
  // This timer is due at the same time as the one just run, whose entry was never erased. Both
  // have one key, so a single cancel is enough to leave the map empty.
  start_long_press(12, 5, 0);
  cancel_long_press();
  EXPECT_TRUE(timers.empty());
}

TEST_F(Selection, PickedRangeSignalsFollowTheSelection) {
  run(1, 0, u"alpha beta");
  WordsKey key = run_key(1);
  // Asking for the range before there is a selection is what creates the signal for this key, so
  // the first entry is the one that must change later.
  EXPECT_FALSE(picked_range(key).has_value());
  begin_text_selection(62, 5, 2);
  auto& sig = selection_window().range_signals.at(0).second;
  // "beta" is 6 to 10. Clearing empties the same signal and does not leave the old range in it,
  // and the generation goes up by one.
  EXPECT_EQ(sig.untracked(), std::make_optional(std::make_pair(6, 10)));
  clear_text_selection();
  EXPECT_FALSE(sig.untracked().has_value());
  EXPECT_EQ(text_selection().generation, 1);
}

// The window's own words boxes: what the last paint registered, judged at a point.
struct FrameWords : Selection {
  FrameWords() {
    SelectionSources& s = selection_window().sources;
    // With both sources taken away, the selection has to use the boxes registered by `paint`,
    // which is the path under test here.
    s.words_at = nullptr;
    s.candidates = nullptr;
  }
  // Paints the fixture's boxes as the last frame's.
  void paint() {
    // Boxes are registered one by one and count as the frame's words once the paint is ended, so a
    // change to `boxes` has no effect until the next `paint`.
    for (const SelectionWordsBox& b : boxes) register_words_box(b);
    end_words_paint();
  }
};

TEST_F(FrameWords, APointFindsTheTopmostBoxOfItsLayerInsideItsScrollBox) {
  run(1, 0, u"page text");
  // Both runs lie on row 0, so the point alone cannot decide between them. The layer does: 0 gives
  // the page's run and 4 this one.
  run(2, 0, u"layer text", 0, 0, 4).path = {1, 0};
  paint();
  int32_t layer = 0;
  std::optional<std::vector<int32_t>> scroll_path;
  SelectionSources& s = selection_window().sources;
  s.layer_at = [&](double, double) { return layer; };
  s.scroll_box_path_at = [&](double, double, int32_t) { return scroll_path; };
  EXPECT_EQ(window_words_at(5, 5)->key.id, 1);
  layer = 4;
  EXPECT_EQ(window_words_at(5, 5)->key.id, 2);
  // A box is inside a scroll box when its path begins with that box's path. The layer's run has
  // path {1, 0}, so {2} shuts it out and {1} lets it through.
  scroll_path = std::vector<int32_t>{2};  // the box lies outside that scroll box
  EXPECT_FALSE(window_words_at(5, 5).has_value());
  scroll_path = std::vector<int32_t>{1};
  EXPECT_TRUE(window_words_at(5, 5).has_value());
  EXPECT_FALSE(window_words_at(-1, 5).has_value());
  // While words are off, painting registers no boxes, so the same point finds nothing.
  push_words_off(true);
  paint();
  EXPECT_FALSE(window_words_at(5, 5).has_value());
}

TEST_F(FrameWords, ANoWordsRegionStartsNoSelectionButClearsTheOldOne) {
  run(1, 0, u"alpha beta");
  paint();
  begin_text_selection(62, 5, 2);
  ASSERT_EQ(selected_text(), u"beta");
  // The 32 marks the region as one without words. It covers x from 50 to 100, so the press at 62
  // falls in it and the one at 12 does not.
  draw(7, 50, 0, 100, 20, 0, 32);
  begin_text_selection(62, 5, 2);
  EXPECT_EQ(selected_text(), u"");
  EXPECT_TRUE(text_selection().picked.empty());
  begin_text_selection(12, 5, 2);  // outside the region
  EXPECT_EQ(selected_text(), u"alpha");
}

TEST_F(FrameWords, AViewTreeBoxWinsAndIsWidenedOnlyWithItsOwner) {
  run(1, 0, u"window");
  paint();
  // The window's run is already registered by the paint, so clearing `boxes` leaves it in place.
  // From here the vector holds only the view tree's box, at the same spot.
  boxes.clear();
  SelectionWordsBox& v = run(9, 0, u"view words", 0, 0, 2);
  v.owner = WordsOwner{true, 2};
  v.key.kind = WordsKey::keyed;
  selection_window().sources.view_boxes = [this](bool) { return boxes; };
  begin_text_selection(12, 5, 1);
  EXPECT_TRUE(selection_in_view_tree());
  selection_extend_to(42, 5);
  end_selection_drag();
  // The points map to offsets 1 and 4. In the window's own run they would have given "ind", so
  // this text shows which box was used for the press and for the widening.
  EXPECT_EQ(selected_text(), u"iew");
}

TEST_F(FrameWords, DraggingPastAScrollBoxEdgeScrollsItUntilTheRelease) {
  run(1, 0, u"alpha beta");
  paint();
  std::vector<double> speeds;
  SelectionSources& s = selection_window().sources;
  // The first number is the list to scroll and the second the sideways box, with 0 for none.
  s.scroll_at = [](double, double) { return std::make_pair(5, 0); };
  s.scroll_edges = [](int32_t) { return std::make_optional(std::make_pair(0.0, 100.0)); };
  s.drag_scroll = [&](int32_t, double v) { speeds.push_back(v); };
  begin_text_selection(12, 5, 1);
  // y = 120 is 20 past the lower edge, which gives (20 + 10) * 0.02 = 0.6. At y = 50 the pointer
  // is back inside, and the speed is set to 0.
  selection_drag_upkeep(16, 30, 120, true);
  selection_drag_upkeep(32, 30, 50, true);
  end_selection_drag();
  ASSERT_EQ(speeds.size(), 3u);
  EXPECT_NEAR(speeds[0], 0.6, 1e-12);
  EXPECT_EQ(speeds[1], 0);
  EXPECT_EQ(speeds[2], 0);  // the release stops it
  EXPECT_EQ(text_selection().scroll_id, 0);
}

TEST_F(FrameWords, ASidewaysBoxMovesByElapsedTimeAndSpeedWithinItsRange) {
  run(1, 0, u"alpha beta");
  paint();
  double offset = 10;
  SelectionSources& s = selection_window().sources;
  s.scroll_at = [](double, double) { return std::make_pair(0, 6); };
  s.sideways_rect = [](int32_t) {
    return std::make_optional(std::array<double, 4>{0, 0, 100, 20});
  };
  s.sideways_offset = [&](int32_t) { return std::make_optional(std::make_pair(offset, 50.0)); };
  s.set_sideways_offset = [&](int32_t, double v) { offset = v; };
  begin_text_selection(12, 5, 1);
  selection_drag_upkeep(100, 110, 5, true);  // speed (10 + 10) x 0.02 = 0.4 from now on
  EXPECT_EQ(offset, 10);
  // The 50 ms since the last call at a speed of 0.4 move the box by 20, from 10 to 30. The first
  // call moved nothing, as no time had yet passed at that speed. The next 100 ms would lead to 70
  // and are cut to 50.
  selection_drag_upkeep(150, 110, 5, true);
  EXPECT_NEAR(offset, 30, 1e-9);
  selection_drag_upkeep(250, 110, 5, true);
  EXPECT_EQ(offset, 50);  // clamped to the range
}

TEST_F(FrameWords, TheFarEndLiesWhereTheFocusEnded) {
  run(1, 0, u"alpha beta");
  run(2, 1, u"gamma");
  paint();
  drag(12, 5, 32, 25);
  std::optional<SelectionEnd> end = selection_end(boxes);
  ASSERT_TRUE(end.has_value());
  EXPECT_EQ(end->box.key.id, 2);
  // The focus is at offset 3 of the second run, so x is 30 and y is the top of its row. After the
  // reversed drag the far end is in the first run, at offset 1, although it then comes first in
  // the text.
  EXPECT_EQ(end->x, 30);
  EXPECT_EQ(end->y, 20);
  drag(32, 25, 12, 5);
  end = selection_end(boxes);
  EXPECT_EQ(end->box.key.id, 1);
  EXPECT_EQ(end->x, 10);
  begin_text_selection(12, 5, 1);
  EXPECT_FALSE(selection_end(boxes).has_value());  // not while selecting
}

TEST_F(FrameWords, PointerCursorByNodeAndWords) {
  run(1, 0, u"words");
  paint();
  draw(3, 0, 100, 50, 150, 0, 1);              // pressable
  // The cursor is stored plus one and above the lower flags, which leaves 0 free to mean that the
  // node carries none.
  draw(4, 60, 100, 90, 150, 0, (5 + 1) * 64);  // carries cursor 5
  draw(5, 100, 100, 150, 150);                 // a text field
  CursorSources c;
  c.is_text_field = [](int32_t id) { return id == 5; };
  c.disabled = [](int32_t id) { return id == 6; };
  WindowTree& w = window_tree();
  // The order of choice shows in the cases: the hovered node comes first, then the words under the
  // pointer, which give 2, and then the plain cursor 0. Node 6 is disabled, but the pressable node
  // 3 in its hover chain still gives 1.
  struct Case {
    int32_t hovered;
    std::vector<int32_t> chain;
    double px, py;
    int32_t cursor;
  } cases[] = {{3, {3}, 10, 110, 1}, {4, {4}, 70, 110, 5}, {5, {5}, 110, 110, 2},
               {0, {}, 12, 5, 2},    {0, {}, 300, 300, 0}, {6, {3, 6}, 10, 110, 1}};
  for (const Case& k : cases) {
    w.hovered_id = k.hovered;
    w.hover_chain = k.chain;
    w.pointer_x = k.px;
    w.pointer_y = k.py;
    EXPECT_EQ(choose_pointer_cursor(c), k.cursor) << k.hovered;
  }
  // A cursor from the view tree outranks the node's own: node 3 would give 1 and now gives 7.
  c.view_cursor = [](int32_t) { return std::make_optional(7); };
  w.hovered_id = 3;
  EXPECT_EQ(choose_pointer_cursor(c), 7);
  input().pressed = true;  // held over a node that does not keep the text cursor: it stays
  w.hovered_id = 5;
  EXPECT_EQ(choose_pointer_cursor(c), 7);
}

TEST_F(FrameWords, TheEditMenuIsPlacedInDevicePixels) {
  window_tree().scale = 2;
  host_set_edit_menu_scaled(3, 10, 20, 30, 40, 0);
  // All four numbers are multiplied by the scale of 2, while the 3 passed first is handed on
  // unscaled, at the end.
  EXPECT_EQ(host->last_args("set_edit_menu"), "true, 20, 40, 60, 80, 3");
}

// The long press against the view tree's press record.
struct LongPress : Selection {
  // `calls` keeps the order in which the sources are used. Only the node in slot 4 accepts long
  // presses, and slot 8 is always the node under the point.
  std::optional<LongPressTarget> target;
  std::vector<std::string> calls;
  LongPress() {
    mouse = false;
    SelectionSources& s = selection_window().sources;
    s.press_target = [this] { return target; };
    s.accepts_long_press = [](NodeId n) { return n.slot == 4; };
    s.deliver_long_press = [this](NodeId n, double, double) {
      calls.push_back("long " + std::to_string(n.slot));
    };
    s.node_accepts_hit = [](double, double) { return true; };
    s.take_press = [this] { calls.push_back("taken"); };
    s.send_press = [this](double, double) { calls.push_back("press"); };
    s.nodes_at = [](double, double) { return std::vector<NodeId>{NodeId{8, 1}}; };
  }
  void fire(double x) {
    start_long_press(x, 5, 0);
    note_press_dispatched();
    ASSERT_EQ(timers.size(), 1u);
    auto work = timers.begin()->second;
    // The map is emptied before the work runs, so a test can call `fire` twice and the check for
    // exactly one timer still holds.
    timers.clear();
    work();
  }
};

TEST_F(LongPress, AHandleThatAcceptsLongPressesAwayFromWordsTakesThePress) {
  target = LongPressTarget{LongPressTarget::handle, NodeId{4, 1}};
  fire(500);  // no words there
  // With no words at x = 500 the handle keeps the press for itself: it is marked as taken, none is
  // sent on, and the selection menu is put away.
  EXPECT_EQ(calls, (std::vector<std::string>{"long 4", "taken"}));
  EXPECT_EQ(host->last_args("set_selection_menu"), "0");
}

TEST_F(LongPress, APressWithoutANodePicksOnlyTheDeepestNodesWords) {
  // The run belongs to node 8, the same node `nodes_at` reports, so its word may be picked. Once
  // the run is given to node 9 the two differ and nothing is picked.
  run(1, 0, u"tap here").view_node = NodeId{8, 1};
  target = LongPressTarget{LongPressTarget::no_node, {}};
  fire(52);
  EXPECT_EQ(selected_text(), u"here");
  clear_text_selection();
  boxes[0].view_node = NodeId{9, 1};  // another node lies deeper
  fire(52);
  EXPECT_EQ(selected_text(), u"");
}

TEST_F(LongPress, OverWordsAHandleGetsTheLongPressAndTheWordIsPicked) {
  run(1, 0, u"tap here");
  target = LongPressTarget{LongPressTarget::handle, NodeId{4, 1}};
  fire(52);
  // Over words the press is sent on and not taken, so the handle hears of the long press and the
  // word is picked as well.
  EXPECT_EQ(calls, (std::vector<std::string>{"long 4", "press"}));
  EXPECT_EQ(selected_text(), u"here");
}

// Past an edge the speed is (distance + 10) * 0.02, negative on the near side: at -5 it is -(5 +
// 10) * 0.02 = -0.3. On the edge itself it is 0, so it starts with a jump and not from zero.
TEST(SelectionEdge, DragPastAnEdgeScrollsFasterFurtherOut) {
  struct Case {
    double at, speed;
  } cases[] = {{120, 0.6}, {100, 0}, {50, 0}, {0, 0}, {-5, -0.3}, {-10, -0.4}};
  for (const Case& c : cases)
    EXPECT_NEAR(selection_edge_speed(0, 100, c.at), c.speed, 1e-12) << c.at;
  // A box without any extent has nothing to scroll, so the speed is 0 even 150 past it.
  EXPECT_EQ(selection_edge_speed(50, 50, 200), 0);
}

}  // namespace
}  // namespace ulra
