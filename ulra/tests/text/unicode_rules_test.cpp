#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/bidi.h"
#include "text/grapheme.h"
#include "text/line_break.h"
#include "text/punctuation_context.h"
#include "text/unicode_data.h"
#include "text/unicode_tables.h"

namespace ulra {
namespace {

using B = std::vector<int32_t>;

TEST(UnicodeTables, DirectArrayAndFastPathAgreeWithSearch) {
  const UnicodeTables& t = unicode_tables();
  for (const UnicodeRangeTable* table : {&t.line_break, &t.bidi, &t.grapheme}) {
    for (int32_t cp = 0; cp <= 0x10FFFF; ++cp)
      ASSERT_EQ(range_table_get(*table, cp), range_table_search(*table, cp)) << cp;
    RangeLookup fast(*table);
    for (int32_t cp = 0; cp <= 0x10FFFF; ++cp)
      ASSERT_EQ(fast(cp), range_table_search(*table, cp)) << cp;
  }
}

// One database for every table, 16.0 or later: the aksara classes of line breaking, the
// conjunct property of graphemes and the values that 16.0 changed.
TEST(UnicodeTables, ValuesOfOneDatabaseOfSixteenOrLater) {
  EXPECT_GE(std::stoi(unicode_data::kUcdVersion), 16) << unicode_data::kUcdVersion;
  const struct {
    int32_t cp;
    int32_t line_break;
  } classes[] = {
      {0x1B05, kLbAK}, {0x1B50, kLbAS}, {0x11003, kLbAP}, {0x1BF2, kLbVF},  {0x1B44, kLbVI},
      {0x25CC, kLbAL}, {0x2010, kLbHH}, {0x0600, kLbNU},  {0x10D40, kLbNU},  // Garay digits, new
                                                                             // in 16.0
  };
  for (const auto& c : classes)
    EXPECT_EQ(line_break_value(c.cp) & 63, c.line_break) << std::hex << c.cp;
  const struct {
    int32_t cp;
    int32_t grapheme, incb;
  } graphemes[] = {
      {0x0915, 0, 2},  // Consonant
      {0x094D, 4, 1},  // Linker
      {0x034F, 4, 3},  // Extend
      {0x0CC0, 4, 3},  // a spacing mark before 16.0
  };
  for (const auto& g : graphemes) {
    EXPECT_EQ(grapheme_class(grapheme_props(g.cp)), g.grapheme) << std::hex << g.cp;
    EXPECT_EQ(grapheme_incb(grapheme_props(g.cp)), g.incb) << std::hex << g.cp;
  }
  // Aksara letters side by side may break; before a final virama they hold together.
  EXPECT_NE(line_break_opportunities(u"\u1B13\u1B13")[1], 0);
  auto held = line_break_opportunities(u"\u1B13\u1B13\u1BF2");
  EXPECT_EQ(held[1], 0);
  EXPECT_EQ(held[2], 0);
}

TEST(UnicodeTables, RangeStartsAndUnpacking) {
  // Alphabet "0-9A-Za-z-_": 'A' = 10, 'y' = 60 (continuation, low bits 28).
  // Ranges: start 0 value 1; +10 -> 10 value 2; +(28 + 1*32) = 70 value 3.
  UnicodeRangeTable t = unpack_range_table("01 A2 y1 3");
  ASSERT_EQ(t.starts, (std::vector<int32_t>{0, 10, 70}));
  EXPECT_EQ(range_table_search(t, 9), 1);
  EXPECT_EQ(range_table_search(t, 10), 2);
  EXPECT_EQ(range_table_search(t, 69), 2);
  EXPECT_EQ(range_table_get(t, 70), 3);
  EXPECT_EQ(range_table_get(t, 0x10FFFF), 3);
}

TEST(Grapheme, CodePointsAndClusters) {
  std::u16string pair = u"a\U0001F600b";
  EXPECT_EQ(code_point_at(pair, 1), 0x1F600);
  EXPECT_EQ(code_point_at(pair, 2), 0xDE00);  // the low half alone
  EXPECT_EQ(code_point_before(pair, 3), 1);
  EXPECT_EQ(code_point_before(pair, 1), 0);
  EXPECT_EQ(code_point_before(pair, 0), -1);
  std::u16string lone =
      u"\xD800"
      u"a";
  EXPECT_EQ(code_point_at(lone, 0), 0xD800);

  struct Case {
    std::u16string text;
    B boundaries;
  } cases[] = {
      {u"", {}},
      {u"a", {0, 1}},
      {u"\r\n", {0, 2}},
      {u"\n\r", {0, 1, 2}},
      {u"\U0001F1E8\U0001F1F3\U0001F1FA\U0001F1F8", {0, 4, 8}},
      {u"\U0001F1E8\U0001F1F3\U0001F1FA", {0, 4, 6}},
      {u"\U0001F468\u200D\U0001F469", {0, 5}},
      {u"a\u200D\U0001F469", {0, 2, 4}},
      {u"\u1100\u1161\u11A8", {0, 3}},
      {u"\u0915\u094D\u0937", {0, 3}},        // consonant, virama, consonant
      {u"\u094D\u0937", {0, 2}},              // a virama at the start joins too
      {u"\u0915\u094D\u0951\u0937", {0, 4}},  // InCB Extend between
      {u"\xD800"
       u"a",
       {0, 1, 2}},
      {u"e\u0301\u0302x", {0, 3, 4}},
  };
  for (const auto& c : cases) EXPECT_EQ(grapheme_boundaries(c.text), c.boundaries);

  std::u16string comb = u"ae\u0301\u0302";
  EXPECT_EQ(grapheme_prev(comb, 4), 1);
  EXPECT_EQ(grapheme_prev(comb, 0), 0);
  EXPECT_EQ(grapheme_next(comb, 4), 4);
  EXPECT_EQ(grapheme_next(comb, -3), 1);
  EXPECT_EQ(grapheme_next(pair, 1), 3);
}

TEST(Grapheme, ClampedIndicesFromOutsideInput) {
  std::u16string t = u"ab";
  EXPECT_EQ(clamp_text_index(t, 7), 1);
  EXPECT_EQ(clamp_text_index(t, -2), 0);
  EXPECT_EQ(clamp_text_index(u"", 0), -1);
  EXPECT_EQ(code_point_at(t, clamp_text_index(t, 99)), u'b');
  EXPECT_DEATH(code_point_at(t, 2), "index outside the text");
}

TEST(LineBreak, Opportunities) {
  using O = std::vector<uint8_t>;
  struct Case {
    std::u16string text;
    O expected;
  } cases[] = {
      {u"", {0}},
      {u"a", {0, 2}},
      {u"a b", {0, 0, 1, 2}},
      {u"a\nb", {0, 0, 2, 2}},
      {u"\r\n", {0, 0, 2}},
      {u" \u0301a", {0, 1, 0, 2}},  // a mark after a space is a letter
      {u"(a)", {0, 0, 0, 2}},
      {u"$(12)", {0, 0, 0, 0, 0, 2}},
      {u"12.3%", {0, 0, 0, 0, 0, 2}},
      {u"a .5", {0, 0, 1, 0, 2}},  // break before the full stop
      {u"\U0001F600", {0, 0, 2}},
      {u"\U0001F1E8\U0001F1F3\U0001F1FA", {0, 0, 0, 0, 1, 0, 2}},
      {u"a\u00AD\u00A0b", {0, 0, 0, 0, 2}},  // BA then GL: no break
      {u"\u4E2D\u6587", {0, 1, 2}},
      {u"\u4E2D\u3002\u6587", {0, 0, 1, 2}},  // no break before the ideographic full stop
      {u"\u05D0-a", {0, 0, 0, 2}},            // Hebrew letter and hyphen hold on to a letter
      {u"\u05D0\u0308-a", {0, 0, 0, 0, 2}},   // also with a mark on the Hebrew letter
      {u"\u05D0-\u05D1", {0, 0, 1, 2}},       // but not to another Hebrew letter
      {u"a-b", {0, 0, 1, 2}},                 // a Latin letter and hyphen break
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_break_opportunities(c.text), c.expected) << int(c.text.size());
}

TEST(Bidi, LevelsOrderAndMirrors) {
  EXPECT_FALSE(has_rtl(u"plain Latin text").has_value());
  // A Hebrew word in a Latin sentence.
  auto b = has_rtl(u"ab \u05D0\u05D1 cd");
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(b->levels, (std::vector<uint8_t>{0, 0, 0, 1, 1, 0, 0, 0}));
  EXPECT_EQ(b->paragraph_levels[0], 0);
  // A Hebrew sentence ending in a full stop.
  auto h = bidi_paragraph(u"\u05D0\u05D1.", -1);
  EXPECT_EQ(h.levels, (std::vector<uint8_t>{1, 1, 1}));
  // Digits after Arabic letters become AN and get level 2.
  auto a = bidi_paragraph(u"\u0627\u0628 12", -1);
  EXPECT_EQ(a.levels[3], 2);
  EXPECT_EQ(a.levels[4], 2);
  // Brackets in a right-to-left paragraph follow the strong character before them.
  auto latin_before = bidi_paragraph(u"\u05D0 a (b) \u05D1", 1);
  EXPECT_EQ(latin_before.levels[4], 2);
  auto hebrew_before = bidi_paragraph(u"\u05D0 (b) \u05D1", 1);
  EXPECT_EQ(hebrew_before.levels[2], 1);
  auto angle = bidi_paragraph(u"\u05D0 a \u2329b\u3009 \u05D1", 1);
  EXPECT_EQ(angle.levels[4], 2);
  EXPECT_EQ(angle.levels[6], 2);
  // Deep embeddings stop at 125 and the PDFs unwind only what was pushed.
  std::u16string deep(130, u'\u202B');
  deep += u"\u05D0";
  deep += std::u16string(130, u'\u202C');
  deep += u"y";
  auto d = bidi_paragraph(deep, 0);
  EXPECT_EQ(d.levels[130], 125);
  EXPECT_EQ(d.levels[261], 0);
  // Trailing spaces of a right-to-left line take the paragraph level.
  auto t = bidi_paragraph(u"\u05D0 abc  ", 1);
  auto line = bidi_line_levels(t, 0, t.levels.size());
  EXPECT_EQ(line[5], 1);
  EXPECT_EQ(line[6], 1);
  EXPECT_EQ(line[2], 2);
  EXPECT_EQ(bidi_visual_order({0, 1, 1, 2, 0}, 0, 5), (std::vector<int32_t>{0, 3, 2, 1, 4}));
  // Two paragraphs of opposite directions.
  auto two = bidi_paragraph(u"\u05D0\u2029a", -1);
  EXPECT_EQ(two.paragraph_levels[0], 1);
  EXPECT_EQ(two.paragraph_levels[2], 0);
  EXPECT_EQ(mirror_char('('), ')');
  EXPECT_EQ(mirror_char('a'), 'a');
  EXPECT_EQ(mirror_char(0x1DB03), 0x1DB04);
  EXPECT_EQ(mirror_char(0x1DB10), 0x221D);
  EXPECT_EQ(paired_bracket_of(0x2E62), (std::pair<int32_t, int32_t>{0x2E63, 1}));
  EXPECT_EQ(paired_bracket_of('a'), (std::pair<int32_t, int32_t>{0, 0}));
}

TEST(PunctuationContext, Runs) {
  using R = std::vector<ContextRun>;
  EXPECT_EQ(punctuation_context_runs(u"plain \"ascii\""), (R{{0, 13, 0}}));
  EXPECT_EQ(punctuation_context_runs(u"say \u201Chi\u201D"), (R{{0, 8, 1}}));
  // CJK, a quoted Latin word, CJK: one run of CJK context.
  EXPECT_EQ(punctuation_context_runs(u"\u4E2D\u201Cab\u201D\u6587"), (R{{0, 6, 0}}));
  // Latin words, a quoted word, a space, then CJK.
  std::u16string mixed = u"a \u201Cb\u201D \u4E2D";
  EXPECT_EQ(punctuation_context_runs(mixed), (R{{0, 5, 1}, {5, 7, 0}}));
  // A closing mark without an opening one keeps its own mark.
  std::u16string closing = u"\u4E2D\u201D a\u201D";
  auto runs = punctuation_context_runs(closing);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].latin, 0);
  EXPECT_EQ(runs[1], (ContextRun{3, 5, 1}));
  EXPECT_EQ(script_side_at(u"\U00020000", 1), kSideCjk);
  EXPECT_EQ(script_side_at(u"\U0001F600", 1), kSideNeutral);
}

}  // namespace
}  // namespace ulra
