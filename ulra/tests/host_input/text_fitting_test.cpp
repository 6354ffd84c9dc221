// Text fitted into the widths it is given: labels by shorter alternatives or a cut with "…",
// lines cut to a line cap, words laid and measured for layout with their letter spacing and
// zoom, and which view-tree words can be selected.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../view/input_support.h"
#include "layout/engine.h"
#include "paint/line_breaks.h"
#include "paint/measure_words.h"
#include "style/style_record.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_input/lint_records.h"
#include "window_input/selectable_text.h"
#include "window_input/text_fit.h"
#include "words/rich_measure.h"

namespace ulra {
namespace {

std::string narrow(const String& s) { return std::string(s.begin(), s.end()); }

// At 20 px the test host's letters and "…" are 10 px wide and spaces 5 px.
struct TextFitting : ::testing::Test {
  std::shared_ptr<testing::TestHost> host = testing::install_test_host();
  TextFitting() { reset_text_engine(); }
  static TextLook look(int32_t wraps, int32_t max_lines = 0) {
    TextLook l;
    l.size = 20;
    l.line_height = 30;
    l.wraps = wraps;
    l.max_lines = max_lines;
    return l;
  }
  static WordsRun run(const String& text) {
    WordsRun r;
    r.text = text;
    return r;
  }
};

TEST_F(TextFitting, LabelsShowTheFirstTextThatFitsElseACutWithAnEllipsis) {
  struct Case {
    const char* name;
    String text;
    std::vector<String> shorter;
    double width, shown;
  } cases[] = {
      {"fits", u"abcdefghij", {}, 100, 100},
      {"0.4 px over stays whole", u"abcdefghij", {}, 99.6, 100},
      {"0.6 px over is cut", u"abcdefghij", {}, 99.4, 90},
      {"the first shorter one that fits", u"abcdefghij", {u"abcdef", u"abc"}, 65, 60},
      {"the last shorter one", u"abcdefghij", {u"abcdef", u"abc"}, 35, 30},
      {"the last one cut", u"abcdefghij", {u"abcdef", u"abc"}, 25, 20},
      {"too narrow for a letter: the ellipsis alone", u"abcdefghij", {}, 12, 10},
      {"a break in a label is one space", u"ab\ncd", {}, 100, 45},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(fitted_text_width(c.text, c.shorter, look(0), c.width, 1), c.shown) << c.name;
}

// A tree whose measure gives each code unit `per` times the size times the value.
std::unique_ptr<Tree> tree_measuring(double per) {
  auto t = std::make_unique<Tree>();
  t->plain_measure = [per](const String& s, const TextLook& look, double, double value) {
    return LaidSize{per * look.size * value * static_cast<double>(s.size()), look.size};
  };
  return t;
}

TEST_F(TextFitting, EachTreeFitsLabelsWithItsOwnMeasureUntilItIsGone) {
  std::unique_ptr<Tree> narrow_tree = tree_measuring(1), wide_tree = tree_measuring(3);
  const std::vector<String> label = {u"abcd", u"ab"};
  TextLook look7;
  look7.size = 7;
  const TextFitter& narrow_fit = text_fitter(*narrow_tree);
  const TextFitter& wide_fit = text_fitter(*wide_tree);
  EXPECT_DOUBLE_EQ(narrow_fit(label, look7, 35, 1), 28);     // "abcd"
  EXPECT_DOUBLE_EQ(narrow_fit(label, look7, 35, 1.25), 35);  // the value scales the measure
  EXPECT_DOUBLE_EQ(wide_fit(label, look7, 35, 1), 21);       // nothing fits: "…" alone
  EXPECT_DOUBLE_EQ(text_fitter(*narrow_tree)(label, look7, 35, 1), 28);

  const Tree* gone = narrow_tree.get();
  narrow_tree.reset();
  EXPECT_FALSE(holds_text_fitter(gone));
  EXPECT_TRUE(holds_text_fitter(wide_tree.get()));
  // A tree made now (perhaps where the old one lived) fits with its own measure.
  std::unique_ptr<Tree> next = tree_measuring(3);
  EXPECT_DOUBLE_EQ(text_fitter(*next)(label, look7, 35, 1), 21);
  forget_text_fitter(*wide_tree);
  EXPECT_FALSE(holds_text_fitter(wide_tree.get()));
  // A fitter asked for before its tree had a measure is made again once the measure is there.
  auto bare = std::make_unique<Tree>();
  EXPECT_DOUBLE_EQ(text_fitter(*bare)(label, look7, 35, 1), 0);
  bare->plain_measure = tree_measuring(1)->plain_measure;
  EXPECT_DOUBLE_EQ(text_fitter(*bare)(label, look7, 35, 1), 28);
}

TEST_F(TextFitting, LinesPastTheCapEndTheLastKeptLineInAnEllipsis) {
  struct Case {
    const char* name;
    String text;
    double width;
    int32_t max_lines;
    String laid;
    size_t lines;
  } cases[] = {
      {"within the cap", u"abcd efgh ijkl", 95, 2, u"abcd efgh ijkl", 2},
      {"no cap", u"abcd efgh ijkl", 95, 0, u"abcd efgh ijkl", 2},
      {"cut to one line", u"abcd efgh ijkl", 95, 1, u"abcd efgh\u2026", 1},
      // The last kept line fills with what follows while it fits; spaces before the cut go.
      {"cut to two lines", u"abcd efgh ij  klmnopqr", 95, 2, u"abcd efgh ij  klmno\u2026", 2},
      {"spaces before the cut", u"abcd efgh ijklmno   pqrs", 95, 2, u"abcd efgh ijklmno\u2026", 2},
      {"a kept line that starts with a break", u"abcd\n\nefgh", 95, 2, u"abcd\n\u2026", 2},
  };
  for (const Case& c : cases) {
    TextLayoutPtr l =
        layout_text_clamped(c.text, 20, 400, c.width, true, false, 30, 0, 0, 0, c.max_lines);
    EXPECT_EQ(narrow(l->text), narrow(c.laid)) << c.name;
    EXPECT_EQ(l->line_count(), c.lines) << c.name;
  }
  // Text that does not wrap is never cut to lines.
  EXPECT_EQ(layout_text_clamped(u"abcd\nefgh", 20, 400, 30, false, false, 30, 0, 0, 0, 1)->text,
            u"abcd\nefgh");
}

TEST_F(TextFitting, WordsOfANodeAreCutOnlyWhenTheirLinesDoNotFit) {
  struct Case {
    const char* name;
    String text;
    int32_t wraps, max_lines;
    double width;
    bool ellipsised;
    size_t lines;
  } cases[] = {
      {"one line 0.4 px over", u"abcdefghij", 0, 0, 99.6, false, 1},
      {"one line 0.6 px over", u"abcdefghij", 0, 0, 99.4, true, 1},
      {"three lines under a cap of two", u"abcd efgh ijkl", 1, 2, 45, true, 2},
      {"three lines without a cap", u"abcd efgh ijkl", 1, 0, 45, false, 3},
      {"a break in words that do not wrap", u"abcd\nefgh", 0, 0, 200, false, 1},
  };
  for (const Case& c : cases) {
    TextLines t = text_lines_at_width({run(c.text)}, look(c.wraps, c.max_lines), c.width, 1, false);
    EXPECT_EQ(t.ellipsised, c.ellipsised) << c.name;
    EXPECT_EQ(t.laid->line_count(), c.lines) << c.name;
  }
  // Raw words keep their break; the node's block is the one before the cut.
  TextLines raw = text_lines_at_width({run(u"abcd\nefgh")}, look(0), 200, 1, true);
  EXPECT_EQ(raw.laid->line_count(), 2u);
  TextLines cut = text_lines_at_width({run(u"abcdefghij")}, look(0), 50, 1, false);
  EXPECT_EQ(cut.block.runs.at(0).text, u"abcdefghij");
}

TEST_F(TextFitting, LetterSpacingFollowsItsKindAndTheZoom) {
  struct Case {
    int32_t kind;
    double spacing, zoom, px;
  } cases[] = {
      {0, 0.1, 1, 2},                // a tenth of the 20 px size
      {0, 0.1, 3, 6},                // of the zoomed size
      {1, 3, 1, 3},   {1, 3, 3, 3},  // fixed pixels stay
      {2, 3, 1, 3},   {2, 3, 3, 9},  // pixels that follow the text
  };
  for (const Case& c : cases) {
    TextLook l = look(0);
    l.spacing_kind = c.kind;
    l.spacing = c.spacing;
    EXPECT_DOUBLE_EQ(letter_spacing_px(c.zoom, l), c.px) << c.kind << " at " << c.zoom;
  }
  // The spacing widens every letter of the laid words.
  TextLook spaced = look(0);
  spaced.spacing_kind = 1;
  spaced.spacing = 2;
  EXPECT_DOUBLE_EQ(measure_words_natural({run(u"abcd")}, spaced, 1).first,
                   measure_words_natural({run(u"abcd")}, look(0), 1).first + 8);
}

TEST_F(TextFitting, WordsAreMeasuredForLayoutAsTheyAreLaid) {
  // Unbounded: the natural size, with a wrapping node's break kept and a plain one's folded.
  EXPECT_EQ(measure_words_natural({run(u"ab cd")}, look(1), 1), std::make_pair(45.0, 30.0));
  EXPECT_EQ(measure_words_natural({run(u"ab\ncd")}, look(1), 1), std::make_pair(20.0, 60.0));
  EXPECT_EQ(measure_words_natural({run(u"ab\ncd")}, look(0), 1), std::make_pair(45.0, 30.0));
  // Keeping the breaks of words that do not wrap lays them on their own lines.
  EXPECT_EQ(measure_words_at({run(u"ab\ncd")}, look(0), true, 200, 1).second, 60.0);
  // A soft wrap takes the offered width; the baselines go to the layout as the words are laid.
  g_layout.reported_first = -1;
  EXPECT_EQ(measure_words_at({run(u"abcd efgh")}, look(1), false, 60, 1).first, 60.0);
  EXPECT_GT(g_layout.reported_first, 0);
  // The one-line measure lays at the zoomed size and never wraps.
  TextLayoutPtr one = measure_one_line_zoomed(look(1), 2)(u"ab cd");
  EXPECT_EQ(one->line_count(), 1u);
  EXPECT_DOUBLE_EQ(one->width, measure_one_line_zoomed(look(1), 1)(u"ab cd")->width *
                                   zoomed_size_if(2, 20) / 20);
}

TEST_F(TextFitting, FieldMetricsAndBreakClasses) {
  TextFieldMetrics m = text_field_metrics(20, 0, 3, 1.5, 1, 1);
  EXPECT_EQ(m.size_px, 20);
  EXPECT_EQ(m.line_height, 30);
  EXPECT_TRUE(m.multiline);
  EXPECT_EQ(m.one_line_height, 30);
  EXPECT_EQ(m.height, 90);
  EXPECT_EQ(text_field_metrics(20, 24, 1, 1.5, 1, 2).line_height, 48);
  EXPECT_FALSE(text_field_metrics(20, 24, 1, 1.5, 1, 2).multiline);
  // Without a leading the font's own line height is used.
  EXPECT_GT(text_field_metrics(20, 0, 1, 0, 1, 1).line_height, 0);

  const String text = u"ab cd\nef";
  TextLayoutPtr l = layout_text_lines(text, 20, 400, 1e9, false, 0, 30, 0, 0, 0);
  const std::vector<int32_t>& classes = break_classes_at_positions(*l, text);
  ASSERT_EQ(classes.size(), text.size());
  EXPECT_EQ(classes[0], 0);
  EXPECT_EQ(classes[1], 0);  // inside a word
  EXPECT_EQ(classes[3], 1);  // after a space
  EXPECT_EQ(classes[6], 2);  // after a line feed
  EXPECT_EQ(&break_classes_at_positions(*l, text), &classes);
}

TEST_F(TextFitting, ATextStylesSizesComeFromItsSizeTokenAndItsOwnLeading) {
  TextStyle style;
  EXPECT_EQ(text_style_sizes(style),
            std::make_pair(std::optional<double>{}, std::optional<double>{}));
  TextSize exact;
  exact.tag = TextSize::Exact;
  exact.size = 20;
  exact.leading = 28;
  style.size = exact;
  EXPECT_EQ(text_style_sizes(style),
            std::make_pair(std::optional<double>(20), std::optional<double>(28)));
  Leading own;
  own.tag = Leading::Exact;
  own.x = 32;
  style.leading = own;
  EXPECT_EQ(text_style_sizes(style).second, 32);
}

// Words nodes placed in a real tree, some inside a scope that lets them be selected.
struct SelectableWords : TextFitting {
  std::shared_ptr<Tree> tree = std::make_shared<Tree>();
  SelectableWords() { current_window_tree = WindowTree::make(); }
  ~SelectableWords() override { current_window_tree.reset(); }
  View words(View parent, double x, double y, double w, double h, const String& text) {
    View v = test::box(parent, x, y, w, h);
    set_words(v, text);
    set_words_look(v, look(1));
    return v;
  }
  void lay_out() {
    tree->set_size(400, 400, 0.0);
    tree->frame(0);
  }
};

TEST_F(SelectableWords, OnlyWordsInASelectableScopeAreCollectedAndCutToTheirClip) {
  View root = tree->root_view();
  View page = test::box(root, 0, 0, 400, 400);
  View clip = test::box(page, 10, 10, 100, 50);
  tree->node(clip.slot).paint.clips = true;
  View cut = words(clip, 60, 20, 80, 40, u"cut by the clip");
  View plain = words(page, 10, 200, 80, 30, u"outside");
  View refused = test::box(page, 200, 0, 200, 100);
  View inner = words(refused, 0, 0, 80, 30, u"refused");
  set_selection_scope(page, SelectionScope{});
  set_selection_scope(refused, SelectionScope{false, nullptr, nullptr});
  lay_out();

  std::vector<SelectableText> got = collect_selectable_text(*tree);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].node, cut.id());
  EXPECT_EQ(got[0].x, 70);
  EXPECT_EQ(got[0].y, 30);
  // Left and top are the node's, right and bottom its clip's.
  EXPECT_EQ(got[0].visible, (std::array<double, 4>{70, 30, 110, 60}));
  EXPECT_EQ(got[0].wrap_width, 80);
  EXPECT_EQ(got[0].laid->text(), u"cut by the clip");
  EXPECT_EQ(got[1].node, plain.id());
  (void)inner;

  // A scope whose read-back test says no hides its words from the collection only.
  set_selection_scope(page, SelectionScope{true, [] { return false; }, nullptr});
  EXPECT_TRUE(collect_selectable_text(*tree).empty());
  EXPECT_TRUE(point_over_selectable_text(*tree, 20, 210));
}

TEST_F(SelectableWords, APointIsOverSelectableWordsInsideTheWordsAndTheirClip) {
  View root = tree->root_view();
  View page = test::box(root, 0, 0, 400, 400);
  View clip = test::box(page, 10, 10, 100, 50);
  tree->node(clip.slot).paint.clips = true;
  words(clip, 60, 20, 80, 40, u"cut by the clip");
  View hidden = words(page, 200, 200, 80, 30, u"hidden");
  tree->node(hidden.slot).paint.alpha = 0;
  View refused = test::box(page, 200, 0, 200, 100);
  words(refused, 0, 0, 80, 30, u"refused");
  set_selection_scope(page, SelectionScope{});
  set_selection_scope(refused, SelectionScope{false, nullptr, nullptr});
  lay_out();
  struct Case {
    const char* name;
    double x, y;
    bool over;
  } cases[] = {
      {"inside the words and the clip", 80, 40, true},
      {"inside the words past the clip", 120, 40, false},
      {"the clip's right edge is outside", 110, 40, false},
      {"the words' left edge is inside", 70, 40, true},
      {"a transparent node", 210, 210, false},
      {"a scope that refuses", 210, 10, false},
      {"nothing there", 300, 300, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(point_over_selectable_text(*tree, c.x, c.y), c.over) << c.name;
  // A pointer test that says no, at the same place.
  set_selection_scope(page, SelectionScope{true, nullptr, [] { return false; }});
  EXPECT_FALSE(point_over_selectable_text(*tree, 80, 40));
}

TEST_F(SelectableWords, ATextRecordLaysItsNodesWordsAsAFrameWould) {
  View root = tree->root_view();
  View label = words(root, 0, 0, 100, 30, u"abcdefghij");
  set_words_look(label, look(0));
  View para = words(root, 0, 40, 95, 60, u"abcd efgh ijkl");
  set_words_look(para, look(1, 1));
  View two = words(root, 0, 100, 100, 30, u"two\nlines");
  set_words_look(two, look(0));
  lay_out();
  struct Case {
    const char* name;
    View node;
    double width;
    String laid;
    bool clamped;
  } cases[] = {
      {"0.4 px wider stays whole", label, 99.6, u"abcdefghij", false},
      {"0.6 px wider is cut", label, 99.4, u"abcdefgh\u2026", false},
      {"past the line cap", para, 95, u"abcd efgh\u2026", true},
      {"a break in words that do not wrap", two, 200, u"two lines", false},
  };
  for (const Case& c : cases) {
    PlacedEntry e;
    e.node = c.node.id();
    e.width = c.width;
    e.height = 30;
    PlacedMap placed{{c.node.slot, e}};
    UiNode record;
    fill_text_record(window_tree(), record, e, placed, *tree);
    EXPECT_EQ(record.kind, 1) << c.name;
    ASSERT_TRUE(record.placed_text) << c.name;
    EXPECT_EQ(narrow(record.placed_text->text), narrow(c.laid)) << c.name;
    EXPECT_EQ(record.text_clamped, c.clamped) << c.name;
    // Not placed: the record stays as it is.
    UiNode untouched;
    fill_text_record(window_tree(), untouched, e, {}, *tree);
    EXPECT_EQ(untouched.kind, 0);
  }
}

}  // namespace
}  // namespace ulra
