// Layers above the page: Escape closes from the top, presses outside close down to the first
// modal layer, the focus goes back where it was, and opening layers take the focus.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "input/focus.h"
#include "input/layers.h"
#include "support.h"
#include "view/tree.h"
#include "window/key_sort.h"
#include "window_input/hit_regions.h"

namespace ulra {
namespace {

using test::focus_stop;
using test::InputFixture;
using test::stack_item;

struct Layers : InputFixture {
  std::vector<std::pair<int32_t, int32_t>> closed;  // (id, reason)
  LayerEntry& add(int32_t id, int32_t layer, bool escape, bool outside = false,
                  bool modal = false) {
    LayerEntry e;
    e.id = id;
    e.layer = layer;
    e.closes_on_escape = escape;
    e.closes_on_outside_press = outside;
    e.modal = modal;
    input().layer_entries.push_back(e);
    input().layer_tokens[id] = id * 10;
    input().on_close[id] = {id * 10,
                            [this, id](int32_t reason) { closed.emplace_back(id, reason); }};
    return input().layer_entries.back();
  }
  void escape() {
    input().pending_keys = {{key_code::escape, 0}};
    settle_layers();
  }
  void press(double x, double y) {
    input().press_point = std::make_pair(x, y);
    settle_layers();
  }
};

TEST_F(Layers, EscapeClosesOnlyTheTopLayerEachTime) {
  add(1, 0, true);
  add(2, 1, true);
  escape();
  EXPECT_EQ(closed, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}}));
  EXPECT_TRUE(input().pending_keys.empty());  // the key was used up
  escape();
  EXPECT_EQ(closed, (std::vector<std::pair<int32_t, int32_t>>{{2, 0}, {1, 0}}));
  escape();
  EXPECT_EQ(closed.size(), 2u);
}

TEST_F(Layers, EscapeThatADismissHandlerTakesClosesNothingButIsConsumed) {
  add(1, 0, true).on_dismiss = [] { return true; };
  escape();
  EXPECT_TRUE(closed.empty());
  EXPECT_TRUE(input().pending_keys.empty());
  input().layer_entries[0].on_dismiss = nullptr;
  input().layer_entries[0].escape_guard = [] { return true; };
  escape();
  EXPECT_TRUE(closed.empty());
}

TEST_F(Layers, EscapeNeverReachesBelowTheTopModalOrFocusedLayer) {
  add(1, 0, true);
  add(2, 1, false, false, true);  // a modal layer that ignores Escape
  escape();
  EXPECT_TRUE(closed.empty());
  input().hooks.top_modal_layer = [] { return 1; };
  input().layer_entries[1].modal = false;
  escape();
  EXPECT_TRUE(closed.empty());  // layer 1 lies under the view tree's top modal layer
}

TEST_F(Layers, OutsidePressClosesDownToTheFirstModalLayer) {
  add(1, 0, false, true);
  add(2, 1, false, true, true);
  add(3, 2, false, true);
  add(4, 3, false, true).child_boxes = {{100, 100, 50, 50}};
  press(120, 120);  // inside layer 4's child box: nothing closes
  EXPECT_TRUE(closed.empty());
  press(10, 10);
  EXPECT_EQ(closed, (std::vector<std::pair<int32_t, int32_t>>{{4, 1}, {3, 1}, {2, 1}}));
}

TEST_F(Layers, PressOnTheAnchorDoesNotClose) {
  draw(9, 0, 0, 40, 20);
  draw(8, 5, 5, 15, 15);  // drawn inside the anchor
  add(1, 0, false, true).anchor_id = 9;
  press(2, 2);
  press(10, 10);
  EXPECT_TRUE(closed.empty());
  press(300, 300);
  EXPECT_EQ(closed.size(), 1u);
}

TEST_F(Layers, ClosingGivesTheFocusBackOrLetsItGo) {
  add(1, 0, true);
  input().return_focus[1] = 7;
  input().last_stops = {focus_stop(7), focus_stop(11, 0, 1)};
  window_tree().focused_id = 11;
  escape();
  EXPECT_EQ(window_tree().focused_id, 7);
  EXPECT_TRUE(input().focus_returned);
  // The return id names nothing any more: the focus goes.
  current_input = std::make_shared<InputWindow>();
  add(1, 0, true);
  input().return_focus[1] = 7;
  input().last_stops = {focus_stop(11, 0, 1)};
  window_tree().focused_id = 11;
  escape();
  EXPECT_EQ(window_tree().focused_id, 0);
  EXPECT_FALSE(input().focus_returned);
}

TEST_F(Layers, ClosingALayerUnderAPressCancelsThePress) {
  add(1, 0, true);
  input().pressed = true;
  input().press_target = 1;
  escape();
  EXPECT_FALSE(input().pressed);
  EXPECT_TRUE(layer_closed(1));
  EXPECT_FALSE(node_enabled(input().layer_entries[0]));
}

TEST_F(Layers, ClosedOpeningsLeaveTheStack) {
  add(1, 0, true);
  add(2, 1, true);
  input().layer_stack = {stack_item(5, 20, 1), stack_item(4, 10, 0)};
  input().current_layer_index = 5;
  escape();
  ASSERT_EQ(input().layer_stack.size(), 1u);
  EXPECT_EQ(input().current_layer_index, 4);
}

TEST_F(Layers, OpeningLayersTakeTheFocus) {
  WindowTree& w = window_tree();
  LayerEntry menu;
  menu.id = 3;
  menu.focus_on_open = -1;
  input().new_layer_entries = {menu};
  input().frame_stops = {focus_stop(30, 0, 3), focus_stop(31, 0, 3)};
  focus_into_layer();
  EXPECT_EQ(w.focused_id, 30);
  focus_into_layer();  // done once per opening
  w.focused_id = 31;
  focus_into_layer();
  EXPECT_EQ(w.focused_id, 31);
  // -3 keeps a focus that is already inside.
  current_input = std::make_shared<InputWindow>();
  menu.focus_on_open = -3;
  input().new_layer_entries = {menu};
  input().frame_stops = {focus_stop(30, 0, 3)};
  w.focused_id = 30;
  focus_into_layer();
  EXPECT_EQ(w.focused_id, 30);
  current_input = std::make_shared<InputWindow>();
  input().new_layer_entries = {menu};
  w.focused_id = 8;
  focus_into_layer();
  EXPECT_EQ(w.focused_id, 3);
}

TEST_F(Layers, AFieldOutsideTheTopModalLayerLosesTheFocusAgain) {
  WindowTree& w = window_tree();
  input().hooks.is_text_field = [](int32_t id) { return id == 40; };
  LayerEntry dialog;
  dialog.id = 3;
  dialog.modal = true;
  input().new_layer_entries = {dialog};
  input().frame_stops = {focus_stop(40, 0, 0), focus_stop(30, 0, 3)};
  input().last_focused_id = 30;
  w.focused_id = 40;
  focus_into_layer();
  EXPECT_EQ(w.focused_id, 30);
}

TEST_F(Layers, ParentWalksStopOnCycles) {
  add(1, 0, false).parent = 2;
  add(2, 0, false).parent = 1;
  EXPECT_FALSE(layer_within(1, 9));
  EXPECT_TRUE(layer_within(1, 2));
  EXPECT_FALSE(blocked_by_ancestor(1));
}

// Records of a window tree: a root and its children in the given order; a record whose
// number is listed starts a layer (-99: a layer whose number is not known yet).
struct LayerOrder : Layers {
  std::map<int32_t, int32_t> layer_numbers;
  void records(int32_t count) {
    WindowTree& w = window_tree();
    w.nodes.clear();
    for (int32_t i = 0; i < count; ++i) {
      w.nodes.push_back(ui_node_new());
      w.nodes.back()->slot = i;
    }
    for (int32_t i = 1; i < count; ++i) {
      w.nodes[size_t(i)]->parent = 0;
      w.nodes[size_t(i)]->next_sibling = i + 1 < count ? i + 1 : -1;
    }
    w.nodes[0]->first_child = count > 1 ? 1 : -1;
    w.nodes[0]->last_child = count - 1;
    input().hooks.starts_layer = [this](int32_t r) { return layer_numbers.count(r) != 0; };
    input().hooks.entry_layer = [this](int32_t r) -> std::optional<int32_t> {
      auto it = layer_numbers.find(r);
      if (it == layer_numbers.end() || it->second == -99) return std::nullopt;
      return it->second;
    };
  }
  static std::vector<int32_t> children() {
    std::vector<int32_t> out;
    const WindowTree& w = window_tree();
    for (int32_t c = w.nodes[0]->first_child; c >= 0; c = w.nodes[size_t(c)]->next_sibling)
      out.push_back(c);
    return out;
  }
};

TEST_F(LayerOrder, PlainChildrenFirstThenLayersByNumberAndTheStackTopFirst) {
  records(6);
  // 1 plain, 2 layer 5, 3 layer 2, 4 plain, 5 unknown (takes 2's number from 3)
  layer_numbers = {{2, 5}, {3, 2}, {5, -99}};
  LayerEntry a, b, c;
  a.id = 20, a.record_index = 2;
  b.id = 30, b.record_index = 3;
  c.id = 50, c.record_index = 5;
  input().new_layer_entries = {a, b, c};
  input().layer_tokens = {{20, 7}, {30, 8}, {50, 9}};
  input().layer_stack_building = {stack_item(3, 8, 0), stack_item(2, 7, 0), stack_item(9, 0, 4),
                                  stack_item(5, 9, 0)};
  order_layers();
  EXPECT_EQ(children(), (std::vector<int32_t>{1, 4, 3, 5, 2}));
  EXPECT_EQ(window_tree().nodes[0]->last_child, 2);
  std::vector<int32_t> entries;
  for (const LayerEntry& e : input().new_layer_entries) entries.push_back(e.id);
  EXPECT_EQ(entries, (std::vector<int32_t>{30, 50, 20}));
  std::vector<std::pair<int32_t, int32_t>> stack;  // (index, layer)
  for (const LayerStackItem& i : input().layer_stack_building) stack.emplace_back(i.index, i.layer);
  EXPECT_EQ(stack, (std::vector<std::pair<int32_t, int32_t>>{{2, 5}, {9, 4}, {5, 2}, {3, 2}}));
}

TEST_F(LayerOrder, NothingMovesWithoutNewEntries) {
  records(3);
  layer_numbers = {{1, 4}};
  order_layers();
  EXPECT_EQ(children(), (std::vector<int32_t>{1, 2}));
}

// Records 1 to 5 under the root; 2 starts layer 5, 4 starts a layer whose number is not known
// yet, 3 holds 6 and 6 holds 7. A record paints in its top-level record's layer: its own, or
// the nearest earlier layer's, or the page's (0) before any.
TEST_F(LayerOrder, ARecordPaintsInTheLayerOfItsTopLevelRecord) {
  records(8);
  WindowTree& w = window_tree();
  w.nodes[5]->next_sibling = -1;
  w.nodes[6]->parent = 3, w.nodes[6]->next_sibling = -1;
  w.nodes[7]->parent = 6, w.nodes[7]->next_sibling = -1;
  w.nodes[3]->first_child = 6, w.nodes[6]->first_child = 7;
  w.node_count = 8;
  layer_numbers = {{2, 5}, {4, -99}};
  struct Case {
    int32_t record, layer;
  } cases[] = {{1, 0}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}, {7, 5}, {8, -1}, {-1, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record);
    EXPECT_EQ(layer_root_of(w, c.record), c.layer);
  }
  EXPECT_EQ(child_layer(w, 0, 3), 5);
  EXPECT_EQ(child_layer(w, 3, 6), 0) << "a child of a plain record starts at the page's";
  EXPECT_EQ(child_layer(w, 0, 6), -1) << "not the root's child";
  // A record cut off from the root paints in no layer.
  w.nodes[3]->parent = -1;
  EXPECT_EQ(layer_root_of(w, 7), -1);
}

TEST_F(Layers, TheLayerTakingKeysIsTheTopmostModalOneAboveTheFloor) {
  add(1, 0, false);
  add(2, 3, false, false, true);
  add(3, 5, false);
  EXPECT_EQ(layer_taking_keys(), 2);
  EXPECT_EQ(layer_taking_keys(4), 0);
  input().layer_entries[1].disabled = true;
  EXPECT_EQ(layer_taking_keys(), 0);
}

TEST_F(Layers, RingAndPointerOverStopsInALayer) {
  add(1, 0, false);
  LayerEntry& inner = add(2, 1, false);
  inner.parent = 1;
  WindowTree& w = window_tree();
  w.nodes.push_back(ui_node_new());
  UiNode& r = *w.nodes.back();
  r.x = 10, r.y = 10, r.laid_width = 20, r.laid_height = 20;
  FocusStop s = focus_stop(7, 0, 2);
  s.record_index = 0;
  input().last_stops = {s};
  w.focused_id = 7;
  w.focus_visible = 0;
  EXPECT_FALSE(ring_in_layer(1));
  w.focus_visible = 1;
  EXPECT_TRUE(ring_in_layer(1));
  EXPECT_FALSE(ring_in_layer(3));
  w.pointer_x = 15, w.pointer_y = 29;
  EXPECT_TRUE(pointer_over_stop_in(1));
  EXPECT_TRUE(pointer_over_stop_in(2));
  w.pointer_y = 30;  // the bottom edge is outside
  EXPECT_FALSE(pointer_over_stop_in(1));
  w.pointer_y = 15;
  input().layer_entries[1].disabled = true;  // the walk goes over enabled entries only
  EXPECT_FALSE(pointer_over_stop_in(1));
}

// The focus trap is the topmost layer that holds the focus and is still open and enabled.
TEST_F(Layers, TheTopEnabledLayerSkipsLayersClosedDisabledHiddenOrNotHoldingTheFocus) {
  struct Case {
    const char* name;
    void (*spoil)(InputWindow&);  // done to the top layer (id 3)
    int32_t index;                // of the answer in the layer list
  } cases[] = {
      {"open", [](InputWindow&) {}, 2},
      {"closed", [](InputWindow& in) { in.closed_tokens[3] = in.layer_tokens[3]; }, 1},
      {"disabled", [](InputWindow& in) { in.layer_entries[2].disabled = true; }, 1},
      {"hidden", [](InputWindow& in) { in.hidden_layers.insert(3); }, 1},
      {"not holding the focus", [](InputWindow& in) { in.layer_entries[2].holds_focus = false; },
       1},
  };
  for (const Case& c : cases) {
    input() = InputWindow{};
    for (int32_t id : {1, 2, 3}) add(id, id, false).holds_focus = id != 1;
    c.spoil(input());
    EXPECT_EQ(top_enabled_layer_index(), c.index) << c.name;
    ASSERT_NE(top_enabled_layer(), nullptr) << c.name;
    EXPECT_EQ(top_enabled_layer()->id, c.index + 1) << c.name;
  }
  input().layer_entries[1].disabled = true;
  EXPECT_EQ(top_enabled_layer_index(), -1);  // the bottom one holds no focus
  EXPECT_EQ(top_enabled_layer(), nullptr);
}

// A layer holds a point inside one of its children's boxes: left and top edges in, right and
// bottom edges out.
TEST_F(Layers, ALayerHoldsPointsInItsChildBoxesUpToButNotOnTheRightAndBottomEdges) {
  LayerEntry& e = add(1, 0, false, true);
  e.child_boxes = {{100, 100, 50, 50}, {300, 0, 10, 10}};
  struct Case {
    double x, y;
    bool in;
  } cases[] = {
      {100, 100, true},   {149.9, 149.9, true}, {150, 120, false}, {120, 150, false},
      {99.9, 120, false}, {305, 5, true},       {310, 5, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(press_inside_layer(input().layer_entries[0], c.x, c.y), c.in) << c.x << "," << c.y;
}

// A layer with an anchor holds the anchor and the points of the anchor's hit regions; one
// without holds its view's window box while the view lives; right and bottom edges are out.
TEST_F(Layers, ALayerHoldsItsAnchorsHitRegionsOrItsLiveViewsBox) {
  Tree tree;
  View v = tree.root_view().child(nullptr);
  Node& n = tree.node(v.slot);
  n.placed_x = 100;
  n.placed_y = 100;
  n.placed_width = 50;
  n.placed_height = 50;
  input().hooks.view_tree = [&tree] { return &tree; };
  draw(8, 0, 0, 300, 300);
  draw(7, 10, 10, 40, 40);
  LayerEntry anchored, viewed, bare;
  anchored.anchor_id = 7;
  anchored.safe_node = v.id();
  viewed.safe_node = v.id();
  struct Case {
    const LayerEntry* e;
    int32_t id;
    double x, y;
    bool in;
  } cases[] = {
      {&anchored, 7, 500, 500, true},   {&anchored, 0, 10, 10, true},
      {&anchored, 0, 39.9, 39.9, true}, {&anchored, 0, 40, 20, false},
      {&anchored, 0, 20, 40, false},    {&anchored, 0, 120, 120, false},
      {&viewed, 0, 100, 100, true},     {&viewed, 0, 149.9, 149.9, true},
      {&viewed, 0, 150, 120, false},    {&viewed, 0, 120, 150, false},
      {&viewed, 7, 20, 20, false},      {&bare, 0, 20, 20, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(layer_contains_point(window_tree(), *c.e, c.id, c.x, c.y), c.in)
        << (c.e == &anchored ? "anchored "
            : c.e == &viewed ? "viewed "
                             : "bare ")
        << c.x << "," << c.y;
  v.remove();
  EXPECT_FALSE(layer_contains_point(window_tree(), viewed, 0, 120, 120));
  input().hooks.view_tree = nullptr;
}

// Layers of one number keep the order they came in, whichever list holds them.
TEST(KeySort, EqualKeysKeepTheOrderTheyCameIn) {
  struct Case {
    const char* name;
    std::vector<int32_t> items;  // a key of item / 10
    std::vector<int32_t> sorted;
  } cases[] = {
      {"empty", {}, {}},
      {"one", {7}, {7}},
      {"equal keys", {23, 21, 22}, {23, 21, 22}},
      {"mixed", {31, 12, 33, 11, 2, 32}, {2, 12, 11, 31, 33, 32}},
      {"descending", {40, 30, 20, 10}, {10, 20, 30, 40}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> ints = c.items;
    sort_ints_by_key(ints, [](int32_t v) { return v / 10; });
    EXPECT_EQ(ints, c.sorted) << c.name;
    std::vector<std::pair<int32_t, std::string>> objects;
    for (int32_t v : c.items) objects.emplace_back(v / 10, std::to_string(v));
    sort_objects_by_key(objects, [](const auto& o) { return o.first; });
    std::vector<int32_t> back;
    for (const auto& o : objects) back.push_back(std::stoi(o.second));
    EXPECT_EQ(back, c.sorted) << c.name;
  }
}

}  // namespace
}  // namespace ulra
