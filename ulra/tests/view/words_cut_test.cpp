// Words cut by their laid box, the rule on reading that in a binding, the accessibility
// description's defaults and the reach of a node.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "view/binding.h"
#include "view/describe.h"
#include "view/node_state.h"
#include "view/tree.h"
#include "view/words_cut.h"

namespace ulra {
namespace {

// 10 px a character on one line of 20 px; wrapping words take as many lines as they need.
LaidSize ten_a_character(const String& s, const TextLook& look, double width, double scale) {
  double w = static_cast<double>(s.size()) * 10 * scale;
  // A negative width means no limit. Words that don't wrap report their full width even when it is
  // past the given one, which is how an overrun can be noticed.
  if (look.wraps == 0 || width < 0 || w <= width) return {w, 20};
  // Rounds up to whole lines: 100 px of words in a width of 50 give 149 / 50, cut down to 2.
  int lines = static_cast<int>((w + width - 1) / width);
  return {width, 20.0 * lines};
}

TextLook look(bool wraps) {
  TextLook l;
  l.wraps = wraps ? 1 : 0;
  return l;
}

View words_at(View parent, const char16_t* words, bool wraps, double w, double h) {
  View v = parent.child(nullptr);
  set_words(v, String(words));
  set_words_look(v, look(wraps));
  // The box is written by hand and no frame is run, so the tests decide exactly how much room the
  // words were given.
  Node& n = v.tree->node(v.slot);
  n.layout.width = w;
  n.layout.height = h;
  return v;
}

TEST(WordsCut, AWordIsCutOnlyPastHalfAPixelAndWrappedWordsByTheirHeight) {
  struct Case {
    const char16_t* words;
    bool wraps;
    double w, h;
    bool cut;
  } cases[] = {
      {u"abcde", false, 50, 20, false},      // fits exactly
      {u"abcde", false, 49.6, 20, false},    // within half a pixel
      {u"abcde", false, 49.4, 20, true},     // 0.6 px more than it was given
      {u"abcdefghij", true, 50, 40, false},  // two lines, room for two
      {u"abcdefghij", true, 50, 20, true},   // two lines, room for one
      {u"", false, 0, 0, false},
  };
  for (const Case& c : cases) {
    Tree t;
    t.plain_measure = ten_a_character;
    View v = words_at(t.root_view(), c.words, c.wraps, c.w, c.h);
    EXPECT_EQ(node_words_cut(t, v.slot), c.cut) << c.w << " x " << c.h;
  }
}

TEST(WordsCut, TheLineLimitIsLiftedAndAFittedVariantCountsAsCut) {
  Tree t;
  t.plain_measure = [](const String& s, const TextLook& l, double w, double sc) {
    LaidSize got = ten_a_character(s, l, w, sc);
    // Under this limit the words measure 20 high and would seem to fit their box. They count as
    // cut only if the query measures without the limit, finding two lines and 40.
    if (l.max_lines >= 1) got.height = std::min(got.height, 20.0 * l.max_lines);
    return got;
  };
  View v = words_at(t.root_view(), u"abcdefghij", true, 50, 20);
  TextLook one = look(true);
  one.max_lines = 1;
  set_words_look(v, one);
  EXPECT_TRUE(node_words_cut(t, v.slot));
  View w = words_at(t.root_view(), u"ab", false, 100, 20);
  // The words need 20 px and have 100, so the fitted variant alone is what makes the answer true.
  t.node(w.slot).paint.words_fitted = String(u"a…");
  EXPECT_TRUE(node_words_cut(t, w.slot));
}

TEST(WordsCut, TheWalkFindsACutDeepInsideButNotOutOfTheFlowOrMarked) {
  Tree t;
  t.plain_measure = ten_a_character;
  View outer = t.root_view().child(nullptr);
  View middle = outer.child(nullptr);
  words_at(middle, u"fits", false, 40, 20);
  View deep = words_at(middle.child(nullptr), u"too long", false, 30, 20);
  EXPECT_TRUE(text_cut_in(t, outer.slot));
  // Position 1 takes the node out of the flow, and the walk then passes over its overrun of 80 px
  // in 30.
  t.node(deep.slot).layout.style.position = 1;
  EXPECT_FALSE(text_cut_in(t, outer.slot));
  // Put back into the flow first, so that the mark on the ancestor is the only thing left to hide
  // the cut.
  t.node(deep.slot).layout.style.position = 0;
  t.node(middle.slot).not_shown = true;
  EXPECT_FALSE(text_cut_in(t, outer.slot));
}

TEST(WordsCut, TheQueryAsksForAFrameAndAGoneViewAnswersFalseWithoutOne) {
  Tree t;
  t.plain_measure = ten_a_character;
  View v = words_at(t.root_view(), u"too long", false, 30, 20);
  // Building the view may already have asked for a frame, so the flag is lowered to see what the
  // query itself does.
  t.frame_wanted = false;
  EXPECT_TRUE(words_cut_now(v));
  EXPECT_TRUE(t.frame_wanted);
  t.root_view().remove_child(v);
  t.frame_wanted = false;
  EXPECT_FALSE(words_cut_now(v));
  EXPECT_FALSE(t.frame_wanted);
}

TEST(WordsCut, ReadInABindingOfATracedNodeIsReportedOnceWithItsPlaceAndStillAnswers) {
  Tree t;
  t.plain_measure = ten_a_character;
  View label = words_at(t.root_view(), u"too long", false, 30, 20);
  View card = t.root_view().child(nullptr);
  std::vector<std::string> reports;
  set_rule_hook([&](const std::string& m) { reports.push_back(m); });
  // Plays the part of a running binding of card. The words read belong to label, but the report
  // names the node whose binding does the reading.
  t.binding_node_slot = card.slot;
  EXPECT_TRUE(words_cut_now(label));  // no trace record: an ordinary read
  EXPECT_TRUE(reports.empty());
  node_extra(t.node(card.slot)).trace = TraceRecord{"app/src/card.mbt:7:3-7:20@app", {}, {}};
  EXPECT_TRUE(words_cut_now(label));
  // The same read from the same place again: it still answers, but adds no second report.
  EXPECT_TRUE(words_cut_now(label));
  t.binding_node_slot = -1;
  set_rule_hook(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  // The place is rebuilt from the trace: the part after @ goes in front as a folder, and of the
  // positions only the first line number, 7, is kept.
  EXPECT_EQ(reports[0],
            "WORDSCUT words_cut_now read in a binding of a node made at app/app/src/card.mbt:7: "
            "it is read only at a change's moment (a handler, what reacts to a change), never as "
            "what is made is worked out (layout goes one way: ulra's src/view/words_cut)");
  // Strict rules throw even for a place that has already been reported. The flag and the binding
  // slot are both reset afterwards.
  set_strict_rules(true);
  t.binding_node_slot = card.slot;
  EXPECT_THROW(words_cut_now(label), RuleBreach);
  t.binding_node_slot = -1;
  set_strict_rules(false);
}

TEST(AccessInfo, ARoleAndALabelFillTheRestWithDefaults) {
  std::shared_ptr<const SaysRecord> r = access_info(2, u"Save");
  EXPECT_EQ(r->role, 2);
  EXPECT_EQ(r->label, u"Save");
  EXPECT_EQ(r->value_text, u"");
  EXPECT_EQ(r->description, u"");
  EXPECT_FALSE(r->range);
  EXPECT_FALSE(r->checked);
  // For these three states -1 means not stated, which keeps it apart from a plain no.
  EXPECT_EQ(r->expanded, -1);
  EXPECT_EQ(r->selected, -1);
  EXPECT_EQ(r->pressed, -1);
  EXPECT_TRUE(r->actions.empty());
  std::shared_ptr<const SaysRecord> s =
      access_info(8, u"Volume", u"40", u"Up and down keys", SaysRange{0, 40, 100});
  EXPECT_EQ(s->value_text, u"40");
  EXPECT_EQ(s->description, u"Up and down keys");
  ASSERT_TRUE(s->range);
  EXPECT_EQ(s->range->now, 40);
}

TEST(OutOfReach, GoneDetachedAndMarkedNodesAreOutOfReach) {
  Tree t;
  View a = t.root_view().child(nullptr);
  View b = a.child(nullptr);
  EXPECT_FALSE(out_of_reach(b));
  t.node(a.slot).not_shown = true;
  EXPECT_TRUE(out_of_reach(b));
  t.node(a.slot).not_shown = false;
  t.node(a.slot).parent = -1;  // a chain that no longer reaches the root
  EXPECT_TRUE(out_of_reach(b));
  // Slot 0 is the root. The link is restored so that the removal below works on a whole tree.
  t.node(a.slot).parent = 0;
  // The copy keeps the id that the child had before its slot was given up.
  View stale = b;
  a.remove_child(b);
  View reused = a.child(nullptr);
  // The last two checks mean something only if the new child took over the same slot. The old view
  // must then be told apart by its id, since a lookup by slot would find a live node.
  ASSERT_EQ(reused.slot, stale.slot);
  EXPECT_TRUE(out_of_reach(stale));
  EXPECT_FALSE(out_of_reach(reused));
}

}  // namespace
}  // namespace ulra
