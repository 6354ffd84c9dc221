// The window's keys of a frame: keys no route took wait for the next tree pass, which hands
// them to the focus pass and the layers once.
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "app/window_parts.h"
#include "field/field_window.h"
#include "frame_watch/frame_watch.h"
#include "input/focus.h"
#include "input/hover_timing.h"
#include "input/input_frame.h"
#include "input/key_routing.h"
#include "input/layers.h"
#include "input/selection.h"
#include "input/window_keys.h"
#include "input/window_queries.h"
#include "runtime/input.h"
#include "support.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

using test::focus_stop;
using test::InputFixture;

struct KeysOfAFrame : InputFixture {
  KeysOfAFrame() { current_selection = std::make_shared<SelectionWindow>(); }
  static std::vector<int32_t> codes(const std::vector<KeyPress>& keys) {
    std::vector<int32_t> out;
    for (const KeyPress& k : keys) out.push_back(k.code);
    return out;
  }
};

TEST_F(KeysOfAFrame, QueuedKeysAreOneFramesKeysInOrderAndOnlyThatFrames) {
  InputFrame::queue_key(key_code::tab, modifier::shift, false);
  InputFrame::queue_key(key_code::backspace, 0, true);
  EXPECT_TRUE(input().frame_keys.empty());  // not before the tree pass
  InputFrame::start_frame();
  ASSERT_EQ(codes(input().frame_keys), (std::vector<int32_t>{key_code::tab, key_code::backspace}));
  EXPECT_EQ(input().frame_keys[0].modifiers, modifier::shift);
  EXPECT_FALSE(input().frame_keys[0].handled);
  EXPECT_TRUE(input().frame_keys[1].handled);
  EXPECT_TRUE(input().pending_keys.empty());
  InputFrame::queue_key(key_code::enter, 0, false);
  InputFrame::start_frame();
  EXPECT_EQ(codes(input().frame_keys), std::vector<int32_t>{key_code::enter});
  InputFrame::start_frame();
  EXPECT_TRUE(input().frame_keys.empty());
}

TEST_F(KeysOfAFrame, ABuildPassStartsWithNoWordsOffAndNoWordsBoxesButKeepsTheLastPaints) {
  push_words_off(true);
  register_words_box(SelectionWordsBox{});
  end_words_paint();  // the last paint's one box is kept
  push_words_off(false);
  register_words_box(SelectionWordsBox{});
  InputFrame::clear_pass();
  const WordsFrame& f = selection_window().words;
  EXPECT_TRUE(f.words_off_stack.empty());
  EXPECT_TRUE(f.boxes.empty());
  EXPECT_EQ(f.last_boxes.size(), 1u);
}

// Through the window's own key handling: what no route takes reaches the layers at once
// (Escape) and the focus pass of the next frame, marked when the focused field keeps it.
struct KeysThroughTheWindow : KeysOfAFrame {
  std::vector<int32_t> closed;
  KeysThroughTheWindow() {
    install_window_parts();
    install_input_parts();  // this fixture's input record gets the window's hooks
  }
  void layer(int32_t id) {
    LayerEntry e;
    e.id = id;
    e.closes_on_escape = true;
    input().layer_entries.push_back(e);
    input().layer_tokens[id] = id * 10;
    input().on_close[id] = {id * 10, [this, id](int32_t) { closed.push_back(id); }};
  }
};

TEST_F(KeysThroughTheWindow, EscapeClosesTheTopLayerAndEnterActivatesTheFocusedStopNextFrame) {
  layer(5);
  default_key(key_code::escape, 0);
  EXPECT_EQ(closed, std::vector<int32_t>{5});
  // Enter waits for the tree pass, whose focus pass taps the focused stop.
  input().last_stops = {focus_stop(1, 0, 0, 1)};
  window_tree().focused_id = 1;
  default_key(key_code::enter, 0);
  EXPECT_TRUE(input().tapped_ids.empty());
  for (auto& step : frame_watch_steps().before_tree) step();
  EXPECT_EQ(input().tapped_ids, std::vector<int32_t>{1});
  ASSERT_EQ(codes(input().frame_keys), std::vector<int32_t>{key_code::enter});
  EXPECT_TRUE(input().frame_keys[0].handled);
}

// A field takes Enter, Space and the caret keys by its key bits; an editor (an entry kind
// other than 0) takes every key; nothing else is the field's, so it goes on to the focus pass
// and the scroll keys.
TEST_F(KeysThroughTheWindow, WhatTheFocusedFieldTakesFollowsItsEntryKindAndKeyBits) {
  FieldWindow fields;
  FieldWindow* const saved = input_routes().fields;
  input_routes().fields = &fields;
  TextFieldPtr field = fields.make_field(3);
  window_tree().focused_id = 3;
  using B = std::vector<int32_t>;
  const B caret = {key_code::left, key_code::right, key_code::up,      key_code::down,
                   key_code::home, key_code::end,   key_code::page_up, key_code::page_down};
  const B others = {key_code::backspace, key_code::del, key_code::escape, key_code::tab, 12, 1000};
  struct Case {
    const char* name;
    int32_t kind, bits;
    bool enter, space, caret, others;
  } cases[] = {
      {"a field with no key bits", 0, 0, false, false, false, false},
      {"Enter", 0, field_key_bit::enter, true, false, false, false},
      {"Space", 0, field_key_bit::space, false, true, false, false},
      {"the caret keys", 0, field_key_bit::caret, false, false, true, false},
      {"a field as made", 0, TextField{}.key_bits, true, true, true, false},
      {"an editor", 1, 0, true, true, true, true},
  };
  auto taken = [&](int32_t code) {
    input().pending_keys.clear();
    input_routes().route_key(code, 0);
    return input().pending_keys.size() == 1 && input().pending_keys[0].handled;
  };
  for (const Case& c : cases) {
    field->entry_kind = c.kind;
    field->key_bits = c.bits;
    EXPECT_EQ(focused_field_takes_key(key_code::enter), c.enter) << c.name;
    EXPECT_EQ(focused_field_takes_key(key_code::space), c.space) << c.name;
    for (int32_t code : caret) EXPECT_EQ(focused_field_takes_key(code), c.caret) << c.name << code;
    for (int32_t code : others)
      EXPECT_EQ(focused_field_takes_key(code), c.others) << c.name << " " << code;
  }
  // Through the window's key handling, the queued key is marked with the answer.
  field->entry_kind = 0;
  field->key_bits = field_key_bit::caret;
  EXPECT_TRUE(taken(key_code::down));
  EXPECT_FALSE(taken(key_code::backspace));
  // No live focused field: nothing is the field's.
  window_tree().focused_id = 0;
  EXPECT_FALSE(focused_field_takes_key(key_code::down));
  window_tree().focused_id = 9;
  EXPECT_FALSE(focused_field_takes_key(key_code::down));
  window_tree().focused_id = 0;
  input_routes().fields = saved;
}

// Select all widens the window's selection over its words unless the focused field has a
// selection of its own, which then keeps the key.
TEST_F(KeysThroughTheWindow, SelectAllTakesTheWindowsWordsUnlessTheFocusedFieldHasASelection) {
  FieldWindow fields;
  FieldWindow* const saved = input_routes().fields;
  input_routes().fields = &fields;
  TextFieldPtr field = fields.make_field(3);
  field->text = u"hello";
  SelectionWordsBox box;
  box.key.kind = WordsKey::run;
  box.key.id = 1;
  box.path = {0, 1};
  box.text = u"alpha";
  struct Case {
    const char* name;
    int32_t focused, anchor, caret;
    bool routed;
  } cases[] = {
      {"no focus", 0, 0, 0, true},
      {"a focused field with a caret only", 3, 2, 2, true},
      {"a focused field with a selection", 3, 1, 4, false},
  };
  for (const Case& c : cases) {
    selection_window().words.last_boxes = {box};
    TextSelection& s = text_selection();
    s.anchor = SelectionPoint{box.key, 1, box.path};
    s.focus = SelectionPoint{box.key, 3, box.path};
    s.picked = {{box.key, PickedRun{1, 3, u"alpha", box.path}}};
    window_tree().focused_id = c.focused;
    field->anchor = c.anchor;
    field->caret = c.caret;
    EXPECT_EQ(route_key(12, 0), c.routed) << c.name;
    ASSERT_EQ(s.picked.size(), 1u) << c.name;
    EXPECT_EQ(s.picked.begin()->second.start, c.routed ? 0 : 1) << c.name;
  }
  window_tree().focused_id = 0;
  input_routes().fields = saved;
}

// A key handler the focused window-tree node registered this frame takes its keys before
// any route; without one the key goes on to the routes and the next frame's focus pass.
TEST_F(KeysThroughTheWindow, TheFocusedNodesKeyHandlerTakesItsKeysFirst) {
  reset_window_keys();
  std::vector<int32_t> got;
  struct Case {
    const char* name;
    int32_t focused;
    bool takes, taken;
  } cases[] = {
      {"a handler that takes the key", 4, true, true},
      {"a handler that leaves it", 4, false, false},
      {"another node focused", 5, true, false},
  };
  for (const Case& c : cases) {
    got.clear();
    input().pending_keys.clear();
    set_window_key_handler(window_tree(), 4, [&, takes = c.takes](int32_t key, int32_t) {
      got.push_back(key);
      return takes;
    });
    window_tree().focused_id = c.focused;
    default_key(40, 0);
    EXPECT_EQ(got.size(), c.focused == 4 ? 1u : 0u) << c.name;
    EXPECT_EQ(input().pending_keys.empty(), c.taken) << c.name;
  }
  window_tree().focused_id = 0;
  reset_window_keys();
}

// The window's steps after each paint bring its hover timing up to the frame.
TEST_F(KeysThroughTheWindow, EachPaintUpdatesTheWindowsHoverTiming) {
  *current_hover_timing = HoverTiming{};
  window_tree().frame_ms = 480;
  window_tree().hovered_id = 7;
  window_host_hooks().after_paint(window_tree());
  EXPECT_EQ(current_hover_timing->hover_since, (std::map<int32_t, double>{{7, 480}}));
  *current_hover_timing = HoverTiming{};
}

TEST_F(KeysOfAFrame, TheFocusedFieldHasASelectionOnlyWhenItsTwoEndsDiffer) {
  FieldWindow fields;
  TextFieldPtr f = fields.make_field(3);
  f->text = u"hello";
  struct Case {
    int32_t focused, anchor, caret;
    bool with_fields, has;
  };
  const Case cases[] = {
      {3, 1, 4, true, true},   {3, 4, 1, true, true},  {3, 2, 2, true, false},
      {0, 1, 4, true, false},  {7, 1, 4, true, false},  // the focus is on no field
      {3, 1, 4, false, false},
  };
  for (const Case& c : cases) {
    window_tree().focused_id = c.focused;
    f->anchor = c.anchor;
    f->caret = c.caret;
    EXPECT_EQ(focused_field_has_selection(c.with_fields ? &fields : nullptr), c.has)
        << c.focused << " " << c.anchor << " " << c.caret;
  }
}

}  // namespace
}  // namespace ulra
