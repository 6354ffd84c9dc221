// What the window host runs around a frame and an input: small targets grown near the
// pointer, nodes open for input, focus requests that wait for their node, the press gesture's
// long press, keyed records taking what was kept for them, and presses into text fields.
#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "input/back_swipe.h"
#include "input/selection.h"
#include "input/tree_queries.h"
#include "scroll/sideways.h"
#include "support.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using test::InputFixture;

// One line, 10 units a character.
struct Line : WordsLayout {
  int32_t length{0};
  int32_t offset_at(double x, double) const override {
    return std::clamp(int32_t(x / 10 + 0.5), 0, length);
  }
  std::vector<Rect> range_rects(int32_t a, int32_t b) const override {
    if (b <= a) return {};
    return {Rect{a * 10.0, 0, (b - a) * 10.0, 20}};
  }
  double line_width_at(double) const override { return length * 10.0; }
};

struct FrameParts : InputFixture {
  std::unique_ptr<Tree> tree = std::make_unique<Tree>();
  FrameParts() {
    current_selection = std::make_shared<SelectionWindow>();
    forget_focus_requests();
    forget_node_keys();
    tree->set_size(400, 300);
  }
  ~FrameParts() override {
    forget_focus_requests();
    forget_node_keys();
  }
  View placed(double x, double y, double w, double h) {
    View v = tree->root_view().child(nullptr);
    Node& n = tree->node(v.slot);
    n.placed_x = x;
    n.placed_y = y;
    n.placed_width = w;
    n.placed_height = h;
    return v;
  }
  // A window-tree record made by hand, outside any build.
  static int32_t record(int32_t kind) {
    WindowTree& w = window_tree();
    w.nodes.push_back(ui_node_new());
    int32_t i = int32_t(w.nodes.size()) - 1;
    w.nodes.back()->kind = kind;
    w.nodes.back()->slot = i;
    w.node_count = i + 1;
    return i;
  }
  static HitTarget press_on(View v) { return HitTarget{HitTarget::Press, v.id()}; }
};

TEST_F(FrameParts, SmallTargetsNearThePointerWinOverThePlainHit) {
  View page = placed(0, 0, 400, 300);
  View button = placed(100, 100, 10, 10);
  View other = placed(200, 100, 10, 10);
  PressCandidate near{1, BoundsBox{100, 100, 110, 110}, press_on(button)};
  PressCandidate far{1, BoundsBox{200, 100, 210, 110}, press_on(other)};
  BoundsBox page_box{0, 0, 400, 300};
  struct Case {
    double x, y;
    int32_t found_layer;
    View expect;
  } cases[] = {
      {125, 105, 0, button},  // 15 px right of the 10 px button: inside its 44 px reach
      {128, 105, 0, page},    // past the reach
      {105, 105, 1, page},    // the candidate is not above the found target's layer
      {160, 105, 0, page},    // between both, in neither reach
      {190, 105, 0, other},   // in the other one's reach
  };
  for (const Case& c : cases) {
    HitTarget got = grow_press_target(*tree, press_on(page), c.found_layer, page_box, {near, far},
                                      c.x, c.y, 44, 0);
    EXPECT_EQ(got.id, c.expect.id()) << c.x << "," << c.y;
  }
  // Where two reaches overlap the nearer box wins, whichever comes first.
  View close = placed(140, 100, 10, 10);
  PressCandidate closer{1, BoundsBox{140, 100, 150, 110}, press_on(close)};
  for (const auto& list :
       {std::vector<PressCandidate>{near, closer}, std::vector<PressCandidate>{closer, near}}) {
    EXPECT_EQ(grow_press_target(*tree, press_on(page), 0, page_box, list, 126, 105, 44, 0).id,
              close.id());
    EXPECT_EQ(grow_press_target(*tree, press_on(page), 0, page_box, list, 124, 105, 44, 0).id,
              button.id());
  }
  // A target that is not a node never wins; nothing to look at answers the plain target.
  PressCandidate none{1, BoundsBox{100, 100, 110, 110}, HitTarget{}};
  EXPECT_EQ(grow_press_target(*tree, press_on(page), 0, page_box, {none}, 125, 105, 44, 0).id,
            page.id());
  EXPECT_EQ(grow_press_target(*tree, press_on(page), 0, page_box, {}, 125, 105, 44, 0).id,
            page.id());
  // Limited to the found target's box: a candidate outside it is not looked at.
  BoundsBox small_box{0, 0, 50, 50};
  EXPECT_EQ(grow_press_target(*tree, press_on(page), 0, small_box, {near}, 125, 105, 44, 0).id,
            page.id());
  // Without a found target the search is not limited.
  EXPECT_EQ(grow_press_target(*tree, HitTarget{}, 0, small_box, {near}, 125, 105, 44, 0).id,
            button.id());
}

TEST_F(FrameParts, ParkedAndBlockedNodesAreNotOpenForInput) {
  View row = placed(0, 0, 100, 20);
  View label = row.child(nullptr);
  EXPECT_TRUE(live_not_parked(*tree, label.id()));
  EXPECT_TRUE(id_open_for_input(*tree, label.id()));
  tree->node(row.slot).parked_mark = true;
  // Parking counts only while the tree tracks it.
  EXPECT_TRUE(live_not_parked(*tree, label.id()));
  tree->parked_count = 1;
  EXPECT_FALSE(live_not_parked(*tree, label.id()));
  EXPECT_FALSE(slot_not_parked(*tree, label.slot));
  EXPECT_FALSE(id_open_for_input(*tree, label.id()));
  EXPECT_TRUE(slot_not_parked(*tree, -1));
  tree->node(row.slot).parked_mark = false;
  tree->parked_count = 0;
  NodeId stale = label.id();
  label.remove();
  EXPECT_FALSE(live_not_parked(*tree, stale));
  EXPECT_FALSE(id_open_for_input(*tree, stale));
  EXPECT_EQ(tree->over_all_root(stale), -1);
  tree->node(row.slot).over_all = true;
  View inner = row.child(nullptr);
  EXPECT_EQ(tree->over_all_root(inner.id()), row.slot);
}

TEST_F(FrameParts, FocusRequestsWaitForParkedNodesAndTheLastOpenOneWins) {
  View a = placed(0, 0, 10, 10), b = placed(0, 20, 10, 10), parked = placed(0, 40, 10, 10);
  std::map<int32_t, NodeId> ids{{1, a.id()}, {2, b.id()}, {3, parked.id()}};
  std::vector<int32_t> focused;
  int changed = 0;
  std::set<int32_t> can{1, 2};
  FocusRequestSources s;
  s.node_of = [&](int32_t id) -> std::optional<NodeId> {
    auto it = ids.find(id);
    if (it == ids.end()) return std::nullopt;
    return it->second;
  };
  s.can_take_focus = [&](NodeId n) {
    for (auto [id, node] : ids)
      if (node == n) return can.count(id) != 0;
    return false;
  };
  s.focus = [&](int32_t id) { focused.push_back(id); };
  s.fields_changed = [&] { ++changed; };
  tree->node(parked.slot).parked_mark = true;
  tree->parked_count = 1;
  request_focus(1);
  request_focus(3);
  request_focus(2);
  request_focus(9);  // no node: dropped
  apply_focus_requests(tree.get(), s);
  EXPECT_EQ(focused, std::vector<int32_t>{2});
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(pending_focus_requests(), std::vector<int32_t>{3});
  EXPECT_FALSE(focus_requested(1));
  EXPECT_FALSE(focus_requested(9));
  // Unparked, it takes the focus at the next pass.
  tree->node(parked.slot).parked_mark = false;
  can.insert(3);
  apply_focus_requests(tree.get(), s);
  EXPECT_EQ(focused, (std::vector<int32_t>{2, 3}));
  EXPECT_TRUE(pending_focus_requests().empty());
  // A withdrawn wish is dropped; without a tree every request goes.
  request_focus(1);
  withdraw_focus_request(1);
  apply_focus_requests(tree.get(), s);
  EXPECT_EQ(focused.size(), 2u);
  request_focus(2);
  apply_focus_requests(nullptr, s);
  EXPECT_TRUE(pending_focus_requests().empty());
}

TEST_F(FrameParts, AFieldIsUnderThePointerOnlyInsideItsScrollEntry) {
  window_tree().scroll_boxes.push_back(WindowTree::ScrollBox{1, 7, {10, 10, 50, 30}});
  EXPECT_EQ(field_id_at(7, 20, 20), std::optional<int32_t>(7));
  EXPECT_EQ(field_id_at(7, 60, 20), std::nullopt);
  EXPECT_EQ(field_id_at(8, 20, 20), std::nullopt);
  EXPECT_EQ(field_id_at(std::nullopt, 20, 20), std::nullopt);
}

TEST_F(FrameParts, ALongPressIsReportedOnceAfter400MsWithin8Px) {
  std::vector<std::array<double, 2>> reports;
  std::vector<double> wakes;
  input().hooks.long_press = [&](double x, double y, int32_t) { reports.push_back({x, y}); };
  input().hooks.wake_after = [&](double ms) { wakes.push_back(ms); };
  auto press = [](double x, double y, double t) {
    InputWindow& in = input();
    in.pressed = true;
    in.press_x = x;
    in.press_y = y;
    in.press_ms = t;
    window_tree().pointer_x = x;
    window_tree().pointer_y = y;
  };
  press(50, 50, 1000);
  press_state_step(1100);
  ASSERT_EQ(wakes.size(), 1u);
  EXPECT_DOUBLE_EQ(wakes[0], 300);
  window_tree().pointer_x = 58;  // 8 px away still counts
  press_state_step(1399.999);
  press_state_step(1500);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0][0], 50);
  // A press that wandered off is never reported.
  input().pressed = false;
  press_state_step(1600);
  press(100, 100, 2000);
  window_tree().pointer_x = 109;
  press_state_step(2500);
  EXPECT_EQ(reports.size(), 1u);
  // A new press starts a new gesture.
  press(10, 10, 3000);
  press_state_step(3400);
  EXPECT_EQ(reports.size(), 2u);
}

TEST_F(FrameParts, AKeyedRecordTakesTheFlagsAndSidewaysStateKeptForIt) {
  WindowTree& w = window_tree();
  record(0);
  int32_t rec = record(0);
  w.node(rec).key = 77;
  w.node(rec).sideways_id = 5;
  auto box = std::make_shared<SidewaysBox>();
  box->offset = 12;
  keep_pending_sideways(77, box);
  keep_pending_flags(77, 4);
  index_node_key(rec);
  EXPECT_EQ(indexed_record(77), rec);
  EXPECT_EQ(record_drawn_flags(rec), 4);
  ASSERT_TRUE(w.sideways_boxes.count(5));
  EXPECT_EQ(w.sideways_boxes[5]->offset, 12);
  // Flags kept later merge: the low bits add up, a cursor replaces the old one.
  keep_pending_flags(77, 1 | 3 * 64);
  EXPECT_EQ(record_drawn_flags(rec), 1 | 3 * 64);
  forget_node_keys();
  keep_pending_flags(77, 2 * 64);
  keep_pending_flags(78, 1);
  index_node_key(rec);
  EXPECT_EQ(record_drawn_flags(rec), 2 * 64);
  keep_pending_flags(77, 32);
  EXPECT_EQ(record_drawn_flags(rec), 32);
}

TEST_F(FrameParts, APressGoesIntoATextFieldOnlyWhileSomeoneListens) {
  draw(1, 0, 0, 200, 200);   // the page
  draw(2, 10, 10, 100, 40);  // the field
  draw(3, 20, 15, 30, 25);   // a mark drawn above the field
  input().hooks.is_text_field = [](int32_t id) { return id == 2; };
  press_into_text_field(50, 20);
  const auto& presses = selection_window().words.presses;
  ASSERT_EQ(presses.size(), 1u);
  EXPECT_EQ(presses[0].ids, std::vector<int32_t>{2});
  EXPECT_EQ(window_tree().pointer_x, 50);
  EXPECT_EQ(window_tree().focused_id, 0);
  std::vector<int32_t> told;
  input().press_listeners.push_back(
      [&](int32_t id, double, double, int32_t) { told.push_back(id); });
  press_into_text_field(50, 20);
  EXPECT_EQ(window_tree().focused_id, 2);
  EXPECT_EQ(told, std::vector<int32_t>{2});
  // A press on the mark drawn above the field finds the mark: no field takes it.
  press_into_text_field(25, 20);
  EXPECT_EQ(presses.back().ids, (std::vector<int32_t>{3}));
  EXPECT_EQ(told.size(), 1u);
  EXPECT_TRUE(focused_is_text_field());
}

TEST_F(FrameParts, ReadBackValuesOfTheSelection) {
  WindowTree& w = window_tree();
  record(0);
  int32_t text = record(7);
  UiNode& r = w.node(text);
  r.x = 40;
  r.y = 60;
  r.padding = {4, 2, 0, 0};
  r.text = u"hello";
  r.laid_width = 50;
  r.laid_height = 20;
  w.node(0).first_child = text;
  int32_t excluded = record(7);
  w.node(excluded).text = u"…";
  w.node(excluded).x = 0;
  w.node(excluded).laid_width = 300;
  w.node(excluded).y = 60;
  w.node(excluded).laid_height = 20;
  w.node(text).next_sibling = excluded;
  w.node(0).laid_width = 0;
  // The extent within a band: the excluded text and records outside the band do not count.
  auto extent = drawn_extent_in_band(0, 50, 90, u"…", {});
  ASSERT_TRUE(extent);
  EXPECT_EQ(extent->first, 40);
  EXPECT_EQ(extent->second, 90);
  EXPECT_FALSE(drawn_extent_in_band(0, 200, 300, u"…", {}));
  EXPECT_FALSE(drawn_extent_in_band(0, 50, 90, u"…", [](int32_t) { return 0.0; }));
  // The far end's shift from its record's content origin; the fallback without an end.
  EXPECT_EQ(selection_end_shift({}, {}, {7, 8}), (std::pair<double, double>{7, 8}));
  SelectionWordsBox box;
  box.key.kind = WordsKey::run;
  box.key.id = 31;
  auto laid = std::make_shared<Line>();
  laid->length = 5;
  box.laid = laid;
  box.text = u"hello";
  box.origin_x = 50;
  box.origin_y = 65;
  box.x0 = 44;
  box.y0 = 62;
  box.x1 = 90;
  box.y1 = 82;
  TextSelection& sel = text_selection();
  sel.anchor = SelectionPoint{box.key, 1, {}};
  sel.focus = SelectionPoint{box.key, 4, {}};
  sel.picked = {{box.key, PickedRun{1, 4, box.text, {}}}};
  auto run_of = [text](int32_t record) { return record == text ? 31 : 0; };
  EXPECT_EQ(selection_end_shift({box}, run_of, {7, 8}), (std::pair<double, double>{6, 3}));
  EXPECT_EQ(selection_end_shift({box}, [](int32_t) { return 0; }, {7, 8}),
            (std::pair<double, double>{7, 8}));
  sel.selecting = true;
  EXPECT_EQ(selection_end_shift({box}, run_of, {7, 8}), (std::pair<double, double>{7, 8}));
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

using WindowParts = FrameParts;

TEST_F(WindowParts, TheTreePassRunsTheInputStepsBeforeAndAfterItsPaint) {
  std::vector<std::string> seen;
  input().hooks.long_press = [&](double, double, int32_t) { seen.push_back("long press"); };
  input().hooks.wake_after = [&](double) { seen.push_back("wake"); };
  install_input_parts();
  // Hooks set first are kept; the empty ones are filled.
  EXPECT_TRUE(input().hooks.is_text_field);
  EXPECT_TRUE(input().hooks.is_sideways);
  EXPECT_TRUE(selection_window().sources.words_at);
  InputWindow& in = input();
  in.pressed = true;
  in.press_ms = 0;
  window_tree().frame_ms = 500;
  for (auto& step : frame_watch_steps().before_tree) step();
  EXPECT_EQ(seen, std::vector<std::string>{"long press"});
  // After the paint the layers built in this frame become the window's.
  LayerEntry e;
  e.id = 4;
  in.new_layer_entries.push_back(e);
  request_focus(99);  // no node behind it: dropped after the pass
  ASSERT_TRUE(window_host_hooks().after_paint);
  window_host_hooks().after_paint(window_tree());
  ASSERT_EQ(in.layer_entries.size(), 1u);
  EXPECT_EQ(in.layer_entries[0].id, 4);
  EXPECT_TRUE(in.new_layer_entries.empty());
  EXPECT_TRUE(pending_focus_requests().empty());
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A wheel step from the host reaches the view tree's handlers, innermost first, with the
// modifier bits above the phase; what they leave goes on to the window tree's scrolling.
TEST_F(WindowParts, TheWheelReachesTheViewTreesHandlersBeforeTheWindowTreesScrolling) {
  install_input_parts();
  auto saved = current_view_tree;
  auto t = std::make_shared<Tree>();
  current_view_tree = t;
  View box = t->root_view().child(nullptr);
  ulra::set_width(t->node(box.slot).layout.style, points(100));
  ulra::set_height(t->node(box.slot).layout.style, points(50));
  t->mark_placing(box.slot);
  t->set_size(400, 300, 0.0);
  std::vector<std::string> got;
  bool takes = true;
  box.on_wheel([&](const WheelEvent& e) {
    got.push_back(std::to_string(int(e.local_x)) + " " + std::to_string(int(e.dy)) + " " +
                  std::to_string(e.flags & 15));
    return takes;
  });
  int scrolled = 0;
  input().hooks.wheel_scroll_at = [&](double, double, double, double, int32_t, bool,
                                      std::optional<NodeId>) {
    ++scrolled;
    return false;
  };
  // Ctrl (32 from the host: 2 once the phase bits are shifted out) over the box.
  EXPECT_TRUE(wheel_route(30, 20, 0, 100, 4 + 32, false));
  EXPECT_EQ(got, std::vector<std::string>{"30 100 2"});
  EXPECT_EQ(scrolled, 0);
  // A handler that refuses leaves the step to the window tree's scrolling.
  takes = false;
  got.clear();
  EXPECT_FALSE(wheel_route(30, 20, 0, 100, 4, false));
  EXPECT_EQ(got, std::vector<std::string>{"30 100 0"});
  // Outside every handler the view tree takes nothing.
  got.clear();
  EXPECT_FALSE(wheel_route(300, 200, 0, 100, 4, false));
  EXPECT_TRUE(got.empty());
  // Both steps the view tree left went on to the window tree.
  EXPECT_EQ(scrolled, 2);
  current_view_tree = saved;
}

using EndOfPaint = FrameParts;

TEST_F(EndOfPaint, TheHoverFollowsAHoveringPointerAndTheHostHearsOfEachNewCursorOnce) {
  std::vector<std::pair<double, double>> refreshed;
  input().hooks.hover_at = [&](double x, double y) {
    refreshed.emplace_back(x, y);
    window_tree().hovered_id = x < 100 ? 7 : 0;
  };
  bool hovers = true;
  selection_window().sources.mouse_like = [&] { return hovers; };
  draw(7, 0, 0, 100, 100, 0, 1);  // a pressable target
  WindowTree& w = window_tree();
  CursorSources none;
  struct Step {
    const char* what;
    double x, y;
    bool held, hovers;
    int32_t cursor;
    int calls;  // set_cursor calls so far
    size_t refreshes;
  };
  const Step steps[] = {
      {"over the target", 50, 50, false, true, 1, 1, 1},
      {"again: the host is not told twice", 50, 50, false, true, 1, 1, 2},
      {"moved off while held: nothing refreshed, the cursor stays", 150, 50, true, true, 1, 1, 2},
      {"released off the target", 150, 50, false, true, 0, 2, 3},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    w.pointer_x = s.x;
    w.pointer_y = s.y;
    input().pressed = s.held;
    hovers = s.hovers;
    end_paint_pointer(none);
    EXPECT_EQ(host->calls("set_cursor"), s.calls);
    EXPECT_EQ(refreshed.size(), s.refreshes);
    EXPECT_EQ(selection_window().words.cursor, s.cursor);
  }
  EXPECT_EQ(refreshed.back(), (std::pair<double, double>{150, 50}));
  // A pointer that does not hover (touch) is forgotten at the end of the paint.
  w.hovered_id = 7;
  w.hover_chain = {3};
  hovers = false;
  end_paint_pointer(none);
  EXPECT_EQ(w.hovered_id, 0);
  EXPECT_TRUE(w.hover_chain.empty());
  EXPECT_EQ(w.pointer_x, -1);
  EXPECT_EQ(w.pointer_y, -1);
  EXPECT_EQ(refreshed.size(), 3u);  // nothing refreshed for it
}

TEST_F(EndOfPaint, TheWindowPartsRunItAfterThePaint) {
  install_input_parts();
  draw(7, 0, 0, 100, 100, 0, 1);
  window_tree().pointer_x = 20;
  window_tree().pointer_y = 20;
  selection_window().sources.mouse_like = [] { return true; };
  ASSERT_TRUE(window_host_hooks().after_paint);
  window_host_hooks().after_paint(window_tree());
  // The window parts' hover refresh found the target, and its hand went to the host.
  EXPECT_EQ(window_tree().hovered_id, 7);
  EXPECT_EQ(host->calls("set_cursor"), 1);
  EXPECT_EQ(selection_window().words.cursor, 1);
}

}  // namespace
}  // namespace ulra
