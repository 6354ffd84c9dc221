// The word rules of finger selection and the short words of a window-tree record.
#include "input/finger_words.h"

#include <gtest/gtest.h>

#include <memory>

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

}  // namespace
}  // namespace ulra
