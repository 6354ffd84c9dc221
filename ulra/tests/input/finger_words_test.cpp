// The word rules of finger selection and the short words of a window-tree record.
#include "input/finger_words.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "input/selection.h"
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

}  // namespace
}  // namespace ulra
