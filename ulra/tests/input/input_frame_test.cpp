// The window's keys of a frame: keys no route took wait for the next tree pass, which hands
// them to the focus pass and the layers once.
#include <functional>
#include <utility>
#include <vector>

#include "app/window_parts.h"
#include "field/field_window.h"
#include "frame_watch/frame_watch.h"
#include "input/focus.h"
#include "input/input_frame.h"
#include "input/layers.h"
#include "input/selection.h"
#include "input/window_queries.h"
#include "runtime/input.h"
#include "support.h"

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

TEST_F(KeysThroughTheWindow, KeysTheFocusedFieldEditsWithAreMarkedHandled) {
  host->slots.shortcut_platform.value = 3;  // Ctrl is the shortcut key
  input().hooks.is_text_field = [](int32_t id) { return id == 3; };
  window_tree().focused_id = 3;
  struct Case {
    int32_t code, modifiers;
    bool handled;
  };
  const Case cases[] = {
      {key_code::backspace, 0, true},      {key_code::left, modifier::shift, true},
      {key_code::enter, 0, true},          {key_code::escape, 0, false},
      {key_code::tab, 0, false},           {1000 + 'z', modifier::ctrl, true},  // undo
      {1000 + 'q', modifier::ctrl, false},
  };
  for (const Case& c : cases) {
    input().pending_keys.clear();
    input_routes().route_key(c.code, c.modifiers);
    ASSERT_EQ(input().pending_keys.size(), 1u) << c.code;
    EXPECT_EQ(input().pending_keys[0].handled, c.handled) << c.code;
  }
  window_tree().focused_id = 0;  // not a field: nothing is the field's
  input().pending_keys.clear();
  input_routes().route_key(key_code::backspace, 0);
  ASSERT_EQ(input().pending_keys.size(), 1u);
  EXPECT_FALSE(input().pending_keys[0].handled);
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
