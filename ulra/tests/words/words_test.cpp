// Rich text blocks: shaping runs into one cluster sequence, the shaped-runs cache, breaking into
// lines with kept layouts and the ellipsis, the node's kept layout, laid words queries, painting,
// watching words and the painted-line records. The test host measures Latin letters at half an
// em, ideographs at one em and spaces at a quarter em.
#include <gtest/gtest.h>

#include <cmath>

#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "words/laid_words.h"
#include "words/paint_words.h"
#include "words/text_block.h"
#include "words/watch_words.h"

namespace ulra {
namespace {

class WordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.glyph_atlas_size.value = 2048;
    host->slots.autospace_mode.value = 1;
    reset_text_engine();
    shaped_runs_cache().clear();
  }
  std::shared_ptr<testing::TestHost> host;
};

WordsRun run(String text) {
  WordsRun r;
  r.text = std::move(text);
  return r;
}

TextBlock block(std::vector<WordsRun> runs, double size = 20, bool wrap = true) {
  TextBlock b;
  b.runs = std::move(runs);
  b.size = size;
  b.wrap = wrap;
  return b;
}

TEST_F(WordsTest, RunsShapeIntoOneSequence) {
  WordsRun bold = run(u"cd");
  bold.weight = 700;
  auto s = TextBlock::shape_runs(block({run(u"ab"), bold}), true);
  EXPECT_EQ(s.text, u"abcd");
  EXPECT_EQ(s.run_start, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(s.run_first, (std::vector<int32_t>{0, 2}));
  EXPECT_EQ(s.run_end, (std::vector<int32_t>{2, 4}));
  EXPECT_EQ(s.break_class[0], 0);

  // CJK meeting Latin across runs gets the auto-space gap on the ideograph; a code run not.
  auto spaced = TextBlock::shape_runs(block({run(u"中"), run(u"a")}), true);
  EXPECT_DOUBLE_EQ(spaced.advance[0], 20 + 0.125 * 20);
  WordsRun code = run(u"a");
  code.code = true;
  auto plain = TextBlock::shape_runs(block({run(u"中"), code}), true);
  EXPECT_DOUBLE_EQ(plain.advance[0], 20);
  host->slots.autospace_mode.value = 2;
  reset_text_engine();
  EXPECT_DOUBLE_EQ(TextBlock::shape_runs(block({run(u"中"), run(u"a")}), true).advance[0], 20);

  // A figure is one cluster whatever its text; the next run continues after its whole text.
  WordsRun fig = run(u"xyz");
  fig.figure = InlineFigure{2, 1, 0.8, {}, {}};
  auto f = TextBlock::shape_runs(block({fig, run(u"b")}), true);
  ASSERT_EQ(f.size(), 2u);
  EXPECT_EQ(f.glyph_key[0], -2);
  EXPECT_EQ(f.first_char[0], 0xFFFC);
  EXPECT_DOUBLE_EQ(f.advance[0], 40);
  EXPECT_EQ(f.cluster_start[1], 3);
  // One figure run alone does not take the single-run path.
  auto alone = TextBlock::shape_runs(block({fig}), true);
  ASSERT_EQ(alone.run_figure.size(), 1u);
  EXPECT_TRUE(alone.run_figure[0]);
  EXPECT_DOUBLE_EQ(alone.run_figure[0]->width, 40);
}

TEST_F(WordsTest, ChipsGetHalfPixelInsets) {
  WordsRun chip = run(u"a");
  chip.ground = 0x112233FF;
  TextBlock b = block({chip}, 15);
  EXPECT_EQ(TextBlock::chip_insets(b, chip, 15), std::make_pair(4.5, 0.0));
  chip.chip_insets = std::vector<double>{0.25, 0, 0, 0};
  EXPECT_EQ(TextBlock::chip_insets(b, chip, 15), std::make_pair(4.0, 0.0));
  chip.chip_insets = std::vector<double>{0.25, 0, 0, 0.1};
  b.runs = {chip};
  auto s = TextBlock::shape_runs(b, true);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_DOUBLE_EQ(s.advance[0], 7.5 + 2 * 4 + 1.5);
  EXPECT_DOUBLE_EQ(s.x_offset[0], 4);
}

TEST_F(WordsTest, TheCacheFindsEqualBlocksAndEvictsByFrame) {
  TextBlock b = block({run(u"hello")});
  auto first = TextBlock::shaped(b);
  EXPECT_EQ(TextBlock::shaped(b).get(), first.get());
  text_engine().device_scale = 2;
  EXPECT_NE(TextBlock::shaped(b).get(), first.get());
  text_engine().device_scale = 1;
  // Blocks that differ only in link ink share a key: alternating replaces the entry.
  TextBlock linked = b;
  linked.link_ink = 0xFF0000FF;
  EXPECT_EQ(TextBlock::hash(b), TextBlock::hash(linked));
  auto a1 = TextBlock::shaped(b);
  auto l1 = TextBlock::shaped(linked);
  EXPECT_NE(a1.get(), l1.get());
  EXPECT_NE(TextBlock::shaped(b).get(), a1.get());
  // Full of entries all used in this frame: the next new block empties the cache first.
  shaped_runs_cache().clear();
  for (int i = 0; i < 1024; ++i)
    TextBlock::shaped(block({run(u"w" + std::u16string(1, char16_t(0x4E00 + i)))}));
  EXPECT_EQ(shaped_runs_cache().size(), 1024u);
  TextBlock::shaped(block({run(u"new")}));
  EXPECT_EQ(shaped_runs_cache().size(), 1u);
}

TEST_F(WordsTest, KeptLayoutsOutliveEviction) {
  RichWords node;
  node.words_block = block({run(u"alpha beta gamma")});
  LaidWordsPtr held = node_text_layout(node, 100);
  ASSERT_TRUE(held);
  String text = held->text();
  size_t lines = held->line_count();
  shaped_runs_cache().clear();
  atlas_frame_start();
  for (int i = 0; i < 1100; ++i)
    TextBlock::laid_at(block({run(String(1, char16_t(0x4E00 + i)))}), 50);
  EXPECT_EQ(held->text(), text);
  EXPECT_EQ(held->line_count(), lines);
  EXPECT_EQ(held->runs().size(), held->size());
  EXPECT_EQ(node_text_layout(node, 100).get(), held.get());
}

TEST_F(WordsTest, BreakingIntoLines) {
  auto empty = TextBlock::laid_at(block({run(u"")}), 100);
  ASSERT_EQ(empty->line_count(), 1u);
  EXPECT_EQ(empty->line_starts[0], 0);
  EXPECT_EQ(empty->line_ends[0], 0);
  EXPECT_EQ(empty->line_widths[0], 0);
  EXPECT_GT(empty->line_heights[0], 0);
  auto lf = TextBlock::laid_at(block({run(u"a\n")}), 100);
  ASSERT_EQ(lf->line_count(), 2u);
  EXPECT_EQ(lf->line_ends[0], 2);
  EXPECT_EQ(lf->line_starts[1], 2);
  // A word wider than the width is cut between clusters, one at least per line.
  auto cut = TextBlock::laid_at(block({run(u"abcdef")}), 25);
  EXPECT_EQ(cut->line_count(), 3u);
  auto narrow = TextBlock::laid_at(block({run(u"ab")}), 1);
  EXPECT_EQ(narrow->line_count(), 2u);
  // Two words: the break comes before the second; the width leaves the space out.
  auto two = TextBlock::laid_at(block({run(u"ab cd")}), 35);
  ASSERT_EQ(two->line_count(), 2u);
  EXPECT_EQ(two->line_ends[0], 3);
  EXPECT_DOUBLE_EQ(two->line_widths[0], 20);
  // A chip with insets that fits starts the next line whole; wider than the line it breaks.
  WordsRun chip = run(u"xyz");
  chip.ground = 0xFF;
  chip.chip_insets = std::vector<double>{0, 0, 0, 0};
  auto kept = TextBlock::laid_at(block({run(u"aaaa "), chip}), 60);
  ASSERT_EQ(kept->line_count(), 2u);
  EXPECT_EQ(kept->line_starts[1], 5);
  auto broken = TextBlock::laid_at(block({run(u"a "), chip}), 25);
  EXPECT_GE(broken->line_count(), 3u);
}

TEST_F(WordsTest, KeptLayoutsServeWidthsBetweenNaturalAndMade) {
  TextBlock b = block({run(u"aaaaaaaaaaaa")});  // 120 px
  auto at200 = TextBlock::laid_at(b, 200);
  EXPECT_EQ(TextBlock::laid_at(b, 150).get(), at200.get());
  auto at100 = TextBlock::laid_at(b, 100);
  EXPECT_NE(at100.get(), at200.get());
  TextBlock::laid_at(b, 90);
  TextBlock::laid_at(b, 80);
  EXPECT_EQ(TextBlock::shaped(b)->kept.size(), 3u);
  EXPECT_NE(TextBlock::laid_at(b, 200).get(), at200.get());  // the oldest was dropped
  TextBlock one = block({run(u"aaaa")}, 20, false);
  auto l = TextBlock::laid_at(one, 10);
  EXPECT_EQ(TextBlock::laid_at(one, 1000).get(), l.get());
}

TEST_F(WordsTest, EllipsisCutsAtTheLastAllowedLine) {
  TextBlock b = block({run(u"aa bb cc dd ee")});
  b.max_lines = 2;
  auto laid = TextBlock::laid_at(b, 30);
  ASSERT_EQ(laid->line_count(), 5u);
  TextBlock s = TextBlock::with_ellipsis(b, *laid, 30);
  ASSERT_EQ(s.runs.size(), 2u);
  EXPECT_EQ(s.runs[0].text, u"aa bb");
  EXPECT_EQ(s.runs[1].text, u"\u2026");
  // Through the node: three allowed lines of five, the last ending in the ellipsis run.
  RichWords node;
  node.words_block = b;
  node.words_block->max_lines = 3;
  auto L = node_text_layout(node, 30);
  EXPECT_EQ(L->line_count(), 3u);
  EXPECT_EQ(node.short_block->runs.back().text, u"\u2026");
  // One line 30 px too wide is shortened; 0.4 px short of its width it is not.
  RichWords line;
  line.words_block = block({run(u"aaaaaaaaaa")}, 20, false);  // 100 px
  EXPECT_EQ(node_text_layout(line, 70)->text().back(), u'\u2026');
  RichWords close;
  close.words_block = line.words_block;
  EXPECT_EQ(node_text_layout(close, 99.6)->text(), u"aaaaaaaaaa");
  EXPECT_EQ(close.laid_limit, 1e18);
  // Another link ink keeps the kept layout.
  auto kept = close.laid_words;
  close.words_block->link_ink = 0x123456FF;
  EXPECT_EQ(node_text_layout(close, 300).get(), kept.get());
}

TEST_F(WordsTest, AFigureAtTheCutIsDroppedSoTheLineFits) {
  // "aaaa" is 40 px, then a 30 px figure; the ellipsis is 10 px. At 45 px the cut falls
  // exactly where the figure starts.
  WordsRun fig = run(u"F");
  fig.figure = InlineFigure{1.5, 1, 0.8, {}, {}};
  TextBlock b = block({run(u"aaaa"), fig, run(u"b")}, 20, false);
  RichWords node;
  node.words_block = b;
  auto L = node_text_layout(node, 50);
  ASSERT_TRUE(node.short_block);
  for (const WordsRun& r : node.short_block->runs) EXPECT_FALSE(r.figure);
  EXPECT_LE(L->natural_width, 50.0);
  EXPECT_EQ(L->text(), u"aaaa\u2026");
}

TEST_F(WordsTest, LaidWordsQueries) {
  WordsRun long_run = run(u"aaaa bbbb cccc");
  TextBlock b = block({run(u"x "), long_run});
  auto L = TextBlock::laid_at(b, 45);
  auto pieces = L->line_runs(1);
  // "x " / "aaaa " / "bbbb " / "cccc": the run wraps over three lines, its spaces left out.
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0], (RunPiece{1, 2, 6}));
  EXPECT_EQ(pieces[2], (RunPiece{3, 12, 16}));
  // A piece of only spaces is left out.
  TextBlock sp = block({run(u"aa"), run(u"   "), run(u"bb")}, 20, false);
  EXPECT_TRUE(TextBlock::laid_at(sp, 1e9)->line_runs(1).empty());
  // A range over a line break gives two rectangles and never covers the break.
  auto two = TextBlock::laid_at(block({run(u"ab\ncd")}), 500);
  auto rects = two->range_rects(1, 4);
  ASSERT_EQ(rects.size(), 2u);
  EXPECT_DOUBLE_EQ(rects[0].x, 10);
  EXPECT_DOUBLE_EQ(rects[0].width, 10);
  EXPECT_DOUBLE_EQ(rects[1].x, 0);
  EXPECT_DOUBLE_EQ(rects[1].y, two->line_tops[1]);
  // Centring.
  auto one = TextBlock::laid_at(block({run(String(20, u'a'))}, 20, false), 1e9);  // 200 px
  EXPECT_DOUBLE_EQ(one->line_offset_at(5, 300), 50);
  EXPECT_DOUBLE_EQ(one->line_offset_at(5, -1), 0);
  EXPECT_DOUBLE_EQ(one->centring_offset(0, 10, 300), 60);
  EXPECT_EQ(one->range_width(1, 3), std::make_pair(10.0, 30.0));
  EXPECT_DOUBLE_EQ(TextBlock::min_content_width(block({run(u"ab cdef gh")})), 40);
}

class PaintWordsTest : public WordsTest {
 protected:
  void SetUp() override {
    WordsTest::SetUp();
    painter.window = &instances;
    push_clip_none();
  }
  void TearDown() override { pop_clip(); }
  InstanceArray instances;
  WordsPainter painter;
};

TEST_F(PaintWordsTest, GlyphsOnlyInTheClipBandCentredInTheirColours) {
  TextBlock b = block({run(u"ab")}, 20, false);
  auto L = TextBlock::laid_at(b, 1e9);
  double h = L->line_heights[0];
  paint_words(painter, b, *L, 0, 100, {0x112233FF}, 1, 0, 99.9, nullptr, -1);
  EXPECT_EQ(instances.count, 0);  // wholly above... the band is below the clip
  paint_words(painter, b, *L, 0, 100, {0x112233FF}, 1, 100 + h, 500, nullptr, -1);
  EXPECT_EQ(instances.count, 2);  // touching the clip edge is drawn
  EXPECT_EQ(instances.at(0)[slot::kind], 1);
  EXPECT_DOUBLE_EQ(instances.at(0)[slot::red], 0x11 / 255.0);
  instances.reset();
  paint_words(painter, b, *L, 0, 0, {0x112233FF}, 1, -1e9, 1e9, nullptr, 300);
  double centred = instances.at(0)[slot::x];
  instances.reset();
  paint_words(painter, b, *L, 0, 0, {0x112233FF}, 1, -1e9, 1e9, nullptr, -1);
  EXPECT_DOUBLE_EQ(centred - instances.at(0)[slot::x], (300 - 20) / 2.0);
  // A space pushes nothing; a colour glyph is white in kind 3.
  instances.reset();
  auto sp = TextBlock::laid_at(block({run(u" ")}, 20, false), 1e9);
  paint_words(painter, block({run(u" ")}, 20, false), *sp, 0, 0, {0xFF}, 1, -1e9, 1e9, nullptr, -1);
  EXPECT_EQ(instances.count, 0);
  host->slots.fetch_glyph.fn = [](int32_t, std::span<double> out) {
    for (double& d : out) d = 0;
    out[2] = 10;
    out[3] = 10;
    out[5] = -8;
    if (out.size() > 6) out[6] = 1;
  };
  TextBlock emoji = block({run(u"😀")}, 20, false);
  auto E = TextBlock::laid_at(emoji, 1e9);
  paint_words(painter, emoji, *E, 0, 0, {0x112233FF}, 0.5, -1e9, 1e9, nullptr, -1);
  ASSERT_EQ(instances.count, 1);
  EXPECT_EQ(instances.at(0)[slot::kind], 3);
  EXPECT_DOUBLE_EQ(instances.at(0)[slot::red], 1);
  EXPECT_DOUBLE_EQ(instances.at(0)[slot::alpha], 0.5);
  // An effect with alpha 0 removes its glyph.
  instances.reset();
  paint_state().instance_hook = [](const LookQuery&) { return LookAnswer{0, 0, 0, 1, 1}; };
  paint_words(painter, b, *L, 0, 0, {0xFF}, 1, -1e9, 1e9, nullptr, -1);
  paint_state().instance_hook = nullptr;
  EXPECT_EQ(instances.count, 0);
}

TEST_F(PaintWordsTest, RunColoursPreferOwnInkThenLinkThenCode) {
  WordsRun own = run(u"a"), link = run(u"b"), code = run(u"c"), plain = run(u"d");
  own.ink = 0x01;
  link.link_target = u"x";
  code.code = true;
  TextBlock b = block({own, link, code, plain});
  b.link_ink = 0x02;
  b.code_ink = 0x03;
  EXPECT_EQ(TextBlock::run_colors(b, 0x09), (std::vector<uint32_t>{0x01, 0x02, 0x03, 0x09}));
  b.code_ink = 0;
  EXPECT_EQ(TextBlock::run_colors(b, 0x09)[2], 0x09u);
}

TEST_F(WordsTest, WatchesJoinTheirRichNodesAndWakeReadersOnChange) {
  auto laid = [](const String& s) { return TextBlock::laid_at(block({run(s)}, 20, false), 1e9); };
  std::vector<WatchTreeNode> nodes(3);
  nodes[0].children = {1, 2};
  nodes[0].watch = WordsWatch{u"k", 1, 4, 0xFF, 3};
  nodes[1].kind = nodes[2].kind = kRichNodeKind;
  nodes[1].laid = laid(u"ab");
  nodes[2].laid = laid(u"cd");
  nodes[2].y = 30;
  WordsWatchState st;
  std::vector<std::string> dirty;
  st.mark_layout_dirty = [&](const std::string& reason, const std::string&) {
    dirty.push_back(reason);
  };
  watch_words(st, nodes);
  const WordsRecord* r = st.record(u"k");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->text, u"ab\ncd");
  EXPECT_EQ(r->parts[1].offset, 3);
  EXPECT_EQ(st.words_selection[1].start, 1);
  EXPECT_EQ(st.words_selection[1].end, 2);
  EXPECT_TRUE(st.words_selection[1].starts_here);
  EXPECT_FALSE(st.words_selection[1].ends_here);
  EXPECT_EQ(st.words_selection[2].end, 1);
  EXPECT_TRUE(st.words_selection[2].ends_here);
  st.words_of_reads[u"k"] = true;
  st.words_shape_of_reads[u"k"] = true;
  // Moving wakes words_of readers, not words_shape_of readers.
  nodes[2].y = 40;
  watch_words(st, nodes);
  EXPECT_EQ(dirty, (std::vector<std::string>{"words_of \"k\""}));
  // A clock that keeps every width still wakes both kinds of readers.
  dirty.clear();
  nodes[1].laid = laid(u"12:05");
  watch_words(st, nodes);
  dirty.clear();
  nodes[1].laid = laid(u"12:06");
  watch_words(st, nodes);
  EXPECT_EQ(dirty, (std::vector<std::string>{"words_of \"k\""}));
  st.words_of_reads.clear();
  dirty.clear();
  nodes[1].laid = laid(u"12:07");
  watch_words(st, nodes);
  EXPECT_EQ(dirty, (std::vector<std::string>{"words_shape_of \"k\""}));
  // Nothing watched: no records.
  for (auto& n : nodes) n.watch.reset();
  watch_words(st, nodes);
  EXPECT_TRUE(st.words_records.empty());
}

TEST_F(WordsTest, TwoWatchesOnOneKeySettleAndKeepTheFirst) {
  std::vector<std::string> rules;
  set_rule_hook([&](const std::string& m) { rules.push_back(m); });
  std::vector<WatchTreeNode> nodes(4);
  nodes[0].watch = WordsWatch{u"dup"};
  nodes[0].children = {1};
  nodes[2].watch = WordsWatch{u"dup"};
  nodes[2].children = {3};
  nodes[1].kind = nodes[3].kind = kRichNodeKind;
  nodes[1].laid = TextBlock::laid_at(block({run(u"first")}, 20, false), 1e9);
  nodes[3].laid = TextBlock::laid_at(block({run(u"second one")}, 20, false), 1e9);
  WordsWatchState st;
  int dirty = 0;
  st.mark_layout_dirty = [&](const std::string&, const std::string&) { ++dirty; };
  st.words_of_reads[u"dup"] = true;
  st.words_shape_of_reads[u"dup"] = true;
  for (int frame = 0; frame < 3; ++frame) watch_words(st, nodes);
  EXPECT_EQ(dirty, 0);
  EXPECT_EQ(st.record(u"dup")->text, u"first");
  EXPECT_EQ(rules.size(), 1u);
  set_rule_hook(nullptr);
  // A rich node nested in another's subtree is not collected on its own.
  std::vector<WatchTreeNode> nest(3);
  nest[0].children = {1};
  nest[1].kind = kRichNodeKind;
  nest[1].children = {2};
  nest[2].kind = kRichNodeKind;
  std::vector<int32_t> out;
  rich_nodes_under(nest, 0, out);
  EXPECT_EQ(out, (std::vector<int32_t>{1}));
}

TEST_F(WordsTest, PaintedLinesSpansAndMovedClips) {
  auto lay = layout_text_lines(u"  ab  \n   \ncd", 20, 400, 1e9, false, 0, 0, 0, 0, 0);
  auto lines = painted_lines_of(*lay, 10, 0, nullptr, 0, 1e9);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].text, u"ab");
  EXPECT_DOUBLE_EQ(lines[0].x_start, 10 + 10);
  EXPECT_DOUBLE_EQ(lines[0].x_end, 10 + 30);
  // A line touching the visible range only at its edge is still recorded.
  double H = lay->line_height;
  EXPECT_EQ(painted_lines_of(*lay, 0, 0, nullptr, H, H).size(), 1u);
  std::vector<std::optional<std::pair<double, double>>> spans(2);
  note_cluster_span(spans, 0, 10, 0, 10, 12);
  EXPECT_FALSE(spans[0]);
  note_cluster_span(spans, 1, 10, 20, 15, 25);
  EXPECT_EQ(spans[1], std::make_pair(0.25, 0.75));
  // Unbounded edges stay unbounded.
  double n[24] = {};
  n[0] = -5e8;
  n[1] = 10;
  n[2] = 100;
  n[3] = 5e8;
  ClipMover m{5, 7, 0, -5e8, -1e9, 1e9, 5e8};
  push_clip_none();
  retranslate_clip(m, n, 0);
  EXPECT_EQ(n[0], -1e9);
  EXPECT_EQ(n[1], 17);
  EXPECT_EQ(n[2], 105);
  EXPECT_EQ(n[3], 1e9);
  pop_clip();
}

}  // namespace
}  // namespace ulra
