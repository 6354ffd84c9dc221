// Shaping cache, auto-spacing, line layout, glyph atlas and faces, measured by
// the test host's fixed metrics (Latin 0.5 em, wide 1 em, space 0.25 em).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "signals/computed.h"
#include "signals/watch.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "text/text_record.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

class TextEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host = testing::install_test_host();
    host->slots.glyph_atlas_size.value = 2048;
    // Glyph metrics in the documented order: width, height, left, top, colour.
    host->slots.fetch_glyph.fn = [this](int32_t key, std::span<double> out) {
      for (double& d : out) d = 0;
      out[2] = glyph_width;
      out[3] = 10;
      out[4] = glyph_left;
      out[5] = -8;
      (void)key;
    };
    reset_text_engine();
  }
  std::shared_ptr<testing::TestHost> host;
  double glyph_width = 10;
  double glyph_left = 1;
};

std::vector<double> advances(const String& text, double size, double spacing = 0,
                             int32_t flags = 0) {
  return shape_text(text, size, 400, flags, spacing)->advances;
}

TEST_F(TextEngineTest, CacheHitReturnsTheSameSharedShapeWithoutAskingTheHost) {
  ShapedTextPtr first = shape_text(u"标签 Label", 14, 400, 0, 0);
  int asked = host->calls("shape_text");
  atlas_frame_start();
  ShapedTextPtr again = shape_text(u"标签 Label", 14, 400, 0, 0);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_EQ(host->calls("shape_text"), asked);
  EXPECT_EQ(again->last_use, text_engine().frame_stamp);
  // Another style is another entry.
  EXPECT_NE(shape_text(u"标签 Label", 15, 400, 0, 0).get(), first.get());
  // Tabular digits without digits share the entry of the plain style.
  EXPECT_EQ(shape_text(u"标签 Label", 14, 400, font_flags::tabular_digits, 0).get(), first.get());
  auto empty = shape_text(u"", 14, 400, 0, 0);
  EXPECT_EQ(empty->size(), 0u);
  EXPECT_EQ(shape_text(u"", 14, 400, 0, 0).get(), empty.get());
}

TEST_F(TextEngineTest, LetterSpacingAndMergedClusters) {
  auto s = shape_text(u"abc", 16, 400, 0, 2);
  EXPECT_EQ(s->advances, (std::vector<double>{10, 10, 10}));
  EXPECT_EQ(s->half_spacing, 1);
  bool spaced_flags = false;
  for (const auto& call : host->log)
    if (call.name == "shape_text" && call.args.find("abc") != std::string::npos)
      spaced_flags = call.args.find(", 400, 8,") != std::string::npos;
  EXPECT_TRUE(spaced_flags);
  // A host cluster that starts inside a grapheme joins the one before.
  host->slots.shape_text.fn = [](const String&, double, int32_t, int32_t, std::span<double> out) {
    const double clusters[] = {0, 1, 8, 1, 1, 1, 3, 2, 2, 1, 8, 3};
    for (int i = 0; i < 12; ++i) out[size_t(i)] = clusters[i];
    return 3;
  };
  auto merged = shape_text(u"e\u0301x", 16, 400, 0, 0);
  ASSERT_EQ(merged->size(), 2u);
  EXPECT_EQ(merged->lengths[0], 2);
  EXPECT_EQ(merged->advances[0], 11);
  // A -2 cluster after a keyed one: both share the mean, the second draws nothing.
  host->slots.shape_text.fn = [](const String&, double, int32_t, int32_t, std::span<double> out) {
    const double clusters[] = {0, 1, 8, 1, 1, 1, 4, -2};
    for (int i = 0; i < 8; ++i) out[size_t(i)] = clusters[i];
    return 2;
  };
  auto asked = shape_text(u"ab", 17, 400, 0, 0);
  EXPECT_EQ(asked->advances, (std::vector<double>{6, 6}));
  EXPECT_GE(asked->glyph_keys[0], 0);
  EXPECT_EQ(asked->glyph_keys[1], -1);
}

TEST_F(TextEngineTest, TextPastTheFirstBufferIsShapedWhole) {
  String long_text(10000, u'a');
  auto s = shape_text(long_text, 10, 400, 0, 0);
  ASSERT_EQ(s->size(), 10000u);
  EXPECT_EQ(s->starts.back(), 9999);
  EXPECT_DOUBLE_EQ(text_width(long_text, 10, 400, 0), 50000);
}

TEST_F(TextEngineTest, HeldShapesSurviveEvictionAndFontChanges) {
  ShapedTextPtr held = shape_text(u"kept by a caller", 12, 400, 0, 0);
  auto layout = layout_text_lines(u"kept by a caller", 12, 400, 1000, true, 0, 0, 0, 0, 0);
  for (int i = 0; i < 6001; ++i) {
    if (i == 3000) atlas_frame_start();
    shape_text(u"t" + std::u16string(1, char16_t(0x4E00 + i)), 12, 400, 0, 0);
  }
  ShapedTextPtr fresh = shape_text(u"current frame", 12, 400, 0, 0);  // evicts the older half
  EXPECT_LT(text_engine().entry_count, 3100);
  EXPECT_EQ(shape_text(u"t\u4E00", 12, 400, 0, 0)->last_use, text_engine().frame_stamp);
  EXPECT_EQ(held->size(), 16u);  // still readable after its entry went
  EXPECT_EQ(layout->shaped->size(), 16u);
  int version = font_set_version().untracked();
  fonts_changed();
  EXPECT_EQ(font_set_version().untracked(), version + 1);
  EXPECT_EQ(text_engine().entry_count, 0);
  EXPECT_EQ(fresh->starts.size(), 13u);
}

TEST_F(TextEngineTest, FontChangeResetsCachesBeforeWatchersReshape) {
  auto shaped =
      Computed<const ShapedText*>([] { return shape_text(u"label", 12, 400, 0, 0).get(); });
  const ShapedText* before = shaped.get();
  ShapedTextPtr keep = shape_text(u"label", 12, 400, 0, 0);
  fonts_changed();
  const ShapedText* after = shaped.get();
  EXPECT_NE(after, before);
  EXPECT_EQ(text_engine().entry_count, 1);
  shaped.dispose();
  // A watcher told of the new version finds the caches already empty.
  int entries_seen = -1;
  Watch w = watch([&] { entries_seen = text_engine().entry_count; });
  w.run([] { (void)font_set_version().get(); });
  shape_text(u"stale", 12, 400, 0, 0);
  fonts_changed();
  EXPECT_EQ(entries_seen, 0);
  w.dispose();
}

TEST_F(TextEngineTest, MetricsKeyHoldsLargeSizes) {
  // With a 32-bit key these two would share an entry (their keys differ by 2^32).
  EXPECT_EQ(font_metrics_key(164.85, 976, 0) - font_metrics_key(60, 400, 0), int64_t(1) << 32);
  EXPECT_DOUBLE_EQ(font_metrics(60, 400, 0).ascent, 48);
  EXPECT_NEAR(font_metrics(164.85, 976, 0).ascent, 0.8 * 164.85, 1e-9);
  int asked = host->calls("font_metrics");
  font_metrics(13.04, 400, 0);
  font_metrics(13.09, 400, 0);
  EXPECT_EQ(host->calls("font_metrics"), asked + 1);
  font_metrics(13.1, 400, 0);
  EXPECT_EQ(host->calls("font_metrics"), asked + 2);
}

TEST_F(TextEngineTest, AutoSpacingAndSqueeze) {
  EXPECT_EQ(advances(u"国a", 16), (std::vector<double>{18, 8}));
  EXPECT_EQ(advances(u"3あ", 16), (std::vector<double>{10, 16}));
  EXPECT_EQ(advances(u"」「", 16), (std::vector<double>{8, 16}));
  EXPECT_EQ(advances(u"「「", 16), (std::vector<double>{8, 16}));
  EXPECT_EQ(advances(u"「」", 16), (std::vector<double>{16, 16}));
  glyph_width = 6;  // 1 + 6 <= 7.2: the mark sits in the left half of its em
  // The pause mark is drawn in the left half of its em: squeezed. The probe
  // shapes the marks while the text's own clusters are being adjusted.
  auto s = shape_text(u"中。」文", 16, 400, 0, 0);
  EXPECT_EQ(s->advances, (std::vector<double>{16, 8, 16, 16}));
  EXPECT_EQ(s->starts, (std::vector<int32_t>{0, 1, 2, 3}));
}

TEST_F(TextEngineTest, CentredPauseMarksAndSwitchedOffSpacing) {
  glyph_left = 4;  // 4 + 10 > 7.2: centred, as in Taiwan and Hong Kong fonts
  EXPECT_EQ(advances(u"。」", 16), (std::vector<double>{16, 16}));
  host->slots.autospace_mode.value = 2;
  reset_shaping_caches();
  EXPECT_EQ(advances(u"国a", 16), (std::vector<double>{16, 8}));
  host->slots.autospace_mode.value = 1;
  reset_shaping_caches();
  EXPECT_EQ(advances(u"国a", 16), (std::vector<double>{16, 8}));
}

std::vector<int32_t> starts_at(double width, const String& text) {
  return layout_text_lines(text, 10, 400, width, true, 0, 0, 0, 0, 0)->line_starts;
}

TEST_F(TextEngineTest, WrapsMixedChineseAndLatinAroundEachBreak) {
  // 中10 文11.25 a5 b5 c5 space2.5 d5 e5 f6.25 中10 文10: right edges 10, 21.25, ..., 55, 65, 75.
  const String text = u"中文abc def中文";
  struct Case {
    double width;
    std::vector<int32_t> lines;
  } cases[] = {
      {75, {0}},
      {74.9, {0, 10}},
      {65, {0, 10}},
      {64.9, {0, 9}},
      {55, {0, 9}},
      {54.9, {0, 6}},
      {38.75, {0, 6}},
      {21.25, {0, 2, 6, 9}},
      {21.2, {0, 1, 2, 6, 9}},
      // Words wider than the width are cut before the cluster that overflows; the space never
      // breaks.
      {5, {0, 1, 2, 3, 4, 6, 7, 8, 9, 10}},
  };
  for (const auto& c : cases) EXPECT_EQ(starts_at(c.width, text), c.lines) << c.width;
  auto two = layout_text_lines(text, 10, 400, 54.9, true, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(two->line_widths[0], 36.25);  // the trailing space hangs
  EXPECT_DOUBLE_EQ(two->xs[6], 0);
  EXPECT_DOUBLE_EQ(two->xs[9], 16.25);
  // Squeezed punctuation changes where the line breaks.
  EXPECT_EQ(starts_at(35, u"好」「好"), (std::vector<int32_t>{0}));
  EXPECT_EQ(starts_at(34.9, u"好」「好"),
            (std::vector<int32_t>{0, 2}));  // never after the opening mark
}

TEST_F(TextEngineTest, LineBoxesHardBreaksAndReuse) {
  auto l = layout_text_lines(u"ab\n", 10, 400, 100, true, 0, 0, 0, 0, 0);
  EXPECT_EQ(l->line_count(), 2u);
  EXPECT_EQ(l->position_of(3), (std::pair<double, int32_t>{0, 1}));
  EXPECT_EQ(layout_text_lines(u"a\r\nb", 10, 400, 100, true, 0, 0, 0, 0, 0)->line_count(), 2u);
  EXPECT_EQ(layout_text_lines(u"a\rb", 10, 400, 100, true, 0, 0, 0, 0, 0)->line_count(), 2u);
  // A text that fits measures its trailing spaces.
  EXPECT_DOUBLE_EQ(layout_text_lines(u"ab  ", 10, 400, 100, true, 0, 0, 0, 0, 0)->width, 15);
  // Line box: 14 px natural height, ascent 8, descent 2.
  auto box = layout_text_lines(u"x", 10, 400, 100, true, 0, 0, 0, 0, 0);
  EXPECT_DOUBLE_EQ(box->line_height, 14);
  EXPECT_DOUBLE_EQ(box->baseline, 10);
  // A layout kept for 200 whose widest line is 150 serves 160 and 200, not 149 or 201.
  String words = u"aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa aaaaaaaaaa";
  auto kept = layout_text_lines(words, 10, 400, 200, true, 0, 0, 0, 0, 0);
  EXPECT_LE(kept->width, 200);
  double widest = kept->width;
  EXPECT_EQ(layout_text_lines(words, 10, 400, 200, true, 0, 0, 0, 0, 0).get(), kept.get());
  EXPECT_EQ(layout_text_lines(words, 10, 400, widest + 0.005, true, 0, 0, 0, 0, 0).get(),
            kept.get());
  EXPECT_NE(layout_text_lines(words, 10, 400, 201, true, 0, 0, 0, 0, 0).get(), kept.get());
}

TEST_F(TextEngineTest, BidiRunsArePlacedInVisualOrder) {
  auto l = layout_text_lines(u"ab \u05D0\u05D1\u05D2 cd", 10, 400, 500, true, 0, 0, 0, 0, 0);
  ASSERT_EQ(l->levels.size(), 9u);
  EXPECT_EQ(l->levels[3], 1);
  EXPECT_DOUBLE_EQ(l->xs[3], 22.5);  // the first Hebrew letter is the rightmost of the three
  EXPECT_DOUBLE_EQ(l->xs[5], 12.5);
  EXPECT_DOUBLE_EQ(l->xs[7], 30);
  // At an odd level the right half of a letter is before it.
  EXPECT_EQ(l->index_at(26, 1), 3);
  EXPECT_EQ(l->index_at(23, 1), 4);
  // Mirrored brackets in right-to-left text draw the mirrored glyph.
  auto s = shape_text(u"\u05D0(\u05D1", 10, 400, 0, 0);
  EXPECT_EQ(host->runs[size_t(s->glyph_keys[1]) - 1].text, u")");
}

TEST_F(TextEngineTest, AtlasShelves) {
  GlyphAtlas big(2048), small(300);
  EXPECT_EQ(big.cells.size(), 16u);
  EXPECT_EQ(big.cell_size, 512);
  EXPECT_EQ(small.cells.size(), 1u);
  EXPECT_EQ(small.cell_size, 300);
  std::vector<int32_t> evicted;
  auto on_evict = [&](int32_t k) { evicted.push_back(k); };
  auto a = big.alloc(1, 10, 10, on_evict);
  auto b = big.alloc(2, 10, 10, on_evict);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->x, 0);
  EXPECT_EQ(b->x, 11);
  EXPECT_EQ(a->shelf, b->shelf);
  big.alloc(3, 5, 12, on_evict);
  EXPECT_EQ(big.cells[0].top, 13);
  big.alloc(4, 5, 30, on_evict);
  EXPECT_EQ(big.cells[0].top, 31);
  // A full atlas whose every shelf was used this frame has no room.
  GlyphAtlas tiny(20);
  EXPECT_TRUE(tiny.alloc(1, 20, 20, on_evict));
  EXPECT_FALSE(tiny.alloc(2, 20, 20, on_evict));
  tiny.next_frame();
  EXPECT_TRUE(tiny.alloc(3, 20, 20, on_evict));
  EXPECT_EQ(evicted, (std::vector<int32_t>{1}));
}

TEST_F(TextEngineTest, GlyphScaleChangesAndTooLargeGlyphs) {
  text_engine().generation_seen = 7;
  int generation_calls = host->calls("atlas_generation");
  GlyphPlace p = place_glyph(5, 1);
  EXPECT_GE(p.shelf, 0);
  GlyphPlace q = place_glyph(5, 2);
  EXPECT_GE(q.shelf, 0);
  EXPECT_EQ(q.scale, 2);
  ASSERT_EQ(host->lines.size(), 1u);
  EXPECT_EQ(host->lines[0], "GLYPHSCALE placed at 1, drawn at 2, generation 7");
  EXPECT_EQ(host->calls("atlas_generation"), generation_calls);
  place_glyph(5, 1);
  EXPECT_EQ(host->lines.size(), 1u);  // logged once in the process
  // Too large at 2, fits again at 1.
  glyph_width = 300;
  EXPECT_EQ(place_glyph(6, 2).shelf, -1);
  EXPECT_EQ(place_glyph(6, 2).shelf, -1);
  EXPECT_GE(place_glyph(6, 1).shelf, 0);
}

TEST_F(TextEngineTest, FullAtlasFlushesAtMostEveryOtherFrame) {
  host->slots.glyph_atlas_size.value = 10;  // one cell: one 10 x 10 glyph per frame
  EXPECT_GE(place_glyph(1, 1).shelf, 0);
  EXPECT_EQ(place_glyph(2, 1).shelf, -1);  // full of glyphs used in this frame
  EXPECT_TRUE(text_engine().atlas_filled);
  atlas_frame_start();
  EXPECT_TRUE(text_engine().places.empty());  // flushed
  EXPECT_GE(place_glyph(2, 1).shelf, 0);
  EXPECT_EQ(place_glyph(3, 1).shelf, -1);
  atlas_frame_start();  // right after a flush: held
  EXPECT_TRUE(text_engine().atlas_busy);
  EXPECT_FALSE(text_engine().places.empty());
  text_engine().atlas_filled = true;
  atlas_frame_start();  // still held while frames keep overflowing
  EXPECT_FALSE(text_engine().places.empty());
  atlas_frame_start();  // a quiet frame lets go
  EXPECT_FALSE(text_engine().atlas_busy);
  text_engine().atlas_filled = true;
  atlas_frame_start();
  EXPECT_TRUE(text_engine().places.empty());
}

TEST_F(TextEngineTest, SubpixelVariantsAndSizes) {
  EXPECT_EQ(subpixel_variant(9, 10.1, 1, 1), 9);
  EXPECT_EQ(subpixel_variant(9, 10.3, 1, 1), 9 | (1 << 26));
  EXPECT_EQ(subpixel_variant(9, 10.6, 1, 1), 9 | (2 << 26));
  EXPECT_EQ(subpixel_variant(9, 10.8, 1, 1), 9 | (3 << 26));
  EXPECT_DOUBLE_EQ(zoomed_size(1.02, 16), 16.32);
  EXPECT_DOUBLE_EQ(zoomed_size(1.15, 14), 16.4);
  EXPECT_DOUBLE_EQ(zoomed_size(2, 50), 20.0 * 62 / 70 + 38);
  EXPECT_DOUBLE_EQ(zoomed_size(2.5, 10), 25);
  EXPECT_EQ(string_fnv_hash(u""), 0xcbf29ce484222325ull);
  EXPECT_EQ(string_fnv_hash(u"a"), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(string_fnv_hash(u"\U0001F600"), string_fnv_hash(u"\U0001F600"));
}

TEST_F(TextEngineTest, FacesFromTheEnvironment) {
  host->env_vars[u"ULRA_FACES"] =
      u"1:fonts/ui.ttf;3:local:Noto Sans Mono;0:x.ttf;16:y.ttf;C:\\f.ttc";
  host->slots.add_font_file.value = true;
  host->slots.set_font_family.value = true;
  int version = font_set_version().untracked();
  load_env_faces();
  load_env_faces();
  EXPECT_EQ(font_set_version().untracked(), version + 2);
  EXPECT_TRUE(text_engine().faces_loaded[1]);
  EXPECT_TRUE(text_engine().faces_loaded[3]);
  EXPECT_EQ(host->calls("add_font_file"), 1);
}

TEST_F(TextEngineTest, ThemeAsksForTabularDigits) {
  EXPECT_EQ(theme_tabular_flag(), font_flags::tabular_digits);  // the light theme's default
  // The flag reaches the host only for text with digits.
  shape_text(u"12:30", 12, 400, theme_tabular_flag(), 0);
  bool tabular = false;
  for (const auto& call : host->log)
    if (call.name == "shape_text" && call.args.find("12:30") != std::string::npos)
      tabular = call.args.find(", 400, 32,") != std::string::npos;
  EXPECT_TRUE(tabular);
}

TEST_F(TextEngineTest, FullWidthQuotesInLatinTextAreReshapedByRuns) {
  // A CJK default font: curly quotes come out a full em unless proportional forms are asked for.
  host->slots.autospace_mode.value = 0;
  int shaped_calls = 0;
  host->slots.shape_text.fn = [&](const String& text, double size, int32_t, int32_t flags,
                                  std::span<double> out) {
    ++shaped_calls;
    size_t n = std::min(text.size(), out.size() / 4);
    for (size_t i = 0; i < n; ++i) {
      char16_t c = text[i];
      bool quote = c == 0x201C || c == 0x201D;
      out[i * 4] = double(i);
      out[i * 4 + 1] = 1;
      out[i * 4 + 2] = quote && !(flags & font_flags::proportional_punctuation) ? size : size / 2;
      out[i * 4 + 3] = c == ' ' ? -1 : 1;
    }
    return int32_t(n);
  };
  auto s = shape_text(u"say \u201Chi\u201D", 10, 400, 0, 0);
  EXPECT_EQ(s->advances[4], 5);
  EXPECT_EQ(s->advances[7], 5);
  EXPECT_EQ(shaped_calls, 2);  // the whole text, then its one Latin run
  // In CJK context the full-width forms stay.
  auto cjk = shape_text(u"\u4E2D\u201C\u6587\u201D", 10, 400, 0, 0);
  EXPECT_EQ(cjk->advances[1], 10);
  // Marks that once measured narrow are not measured again.
  host->slots.shape_text.fn = nullptr;
  shape_text(u"a \u201Cb\u201D", 12, 500, 0, 0);
  int64_t key = 500 | (int64_t(0) << 12);
  EXPECT_EQ(text_engine().punctuation_widths[key], 4 | 8);
}

TEST_F(TextEngineTest, EllipsisAndBalancedLines) {
  auto relayout_text = [](const String& t) {
    return layout_text_lines(t, 10, 400, 1e9, false, 0, 0, 0, 0, 0);
  };
  auto full = relayout_text(u"abcdefgh");
  EXPECT_EQ(ellipsize_text(u"abcdefgh", full, 3, relayout_text)->text, u"\u2026");
  EXPECT_EQ(ellipsize_text(u"abcdefgh", full, 20, relayout_text)->text, u"abc\u2026");
  EXPECT_EQ(ellipsize_text(u"ab  cdefgh", relayout_text(u"ab  cdefgh"), 19, relayout_text)->text,
            u"ab\u2026");
  EXPECT_EQ(ellipsize_text(u"ab  cdefgh", relayout_text(u"ab  cdefgh"), 25, relayout_text)->text,
            u"ab  c\u2026");
  EXPECT_EQ(
      fit_shorter_or_ellipsize(u"abcdefgh", full, {u"abcdefg", u"abc"}, 20, relayout_text)->text,
      u"abc");
  const String words = u"aaaa bbbb cccc dddd eeee ffff gggg";
  auto at = [&](double w) { return layout_text_lines(words, 10, 400, w, true, 0, 0, 0, 0, 0); };
  auto wide = at(100);
  int relayouts = 0;
  auto balanced = TextLayout::balanced(wide, [&](double w) {
    ++relayouts;
    return at(w);
  });
  // Four words and three are as even as seven words on two lines get.
  EXPECT_EQ(balanced->line_count(), 2u);
  EXPECT_EQ(balanced->width, wide->width);
  EXPECT_LE(relayouts, 12);
  // Four words and one balance to three and two: 20 px words, 2.5 px spaces.
  const String five = u"aaaa bbbb cccc dddd eeee";
  auto greedy = layout_text_lines(five, 10, 400, 100, true, 0, 0, 0, 0, 0);
  ASSERT_EQ(greedy->line_widths, (std::vector<double>{87.5, 20}));
  relayouts = 0;
  auto even = TextLayout::balanced(greedy, [&](double w) {
    ++relayouts;
    return layout_text_lines(five, 10, 400, w, true, 0, 0, 0, 0, 0);
  });
  EXPECT_EQ(even->line_widths, (std::vector<double>{65, 42.5}));
  EXPECT_EQ(even->width, 65);
  EXPECT_LE(relayouts, 12);
}

TEST_F(TextEngineTest, FirstAtlasGenerationDoesNotRaiseTheVersion) {
  auto restarts = [this] {
    return std::count_if(host->lines.begin(), host->lines.end(), [](const std::string& l) {
      return l.rfind("ATLAS restart host frame=", 0) == 0;
    });
  };
  int version = font_set_version().untracked();
  atlas_generation_check(3);
  EXPECT_EQ(font_set_version().untracked(), version);
  shape_text(u"x", 10, 400, 0, 0);
  atlas_generation_check(3);
  EXPECT_EQ(font_set_version().untracked(), version) << "the same generation changes nothing";
  EXPECT_EQ(restarts(), 0) << "the first generation is no restart";
  atlas_generation_check(4);
  EXPECT_EQ(font_set_version().untracked(), version + 1);
  EXPECT_EQ(text_engine().entry_count, 1) << "the shaped text is kept";
  EXPECT_EQ(restarts(), 1) << "a moved generation starts the atlas over and says so";
}

// When the host starts its runs over, every shaped text keeps its clusters and layout and
// draws the same runs as before under their new ids; nothing is shaped again and every glyph
// is placed anew.
TEST_F(TextEngineTest, AnAtlasThatStartsOverKeepsTheShapesAndDrawsTheSameRuns) {
  // One cluster a unit, a mark with the one before; 'x' asks the framework for its run, which
  // then spans the cluster before it; curly quotes come out a full em unless proportional
  // forms are asked for, so Latin text around them is shaped again by runs.
  host->slots.shape_text.fn = [this](const String& text, double size, int32_t weight, int32_t font,
                                     std::span<double> out) {
    int32_t n = 0;
    for (size_t i = 0; i < text.size() && size_t(n + 1) * 4 <= out.size();) {
      size_t len = i + 1 < text.size() && text[i + 1] == 0x301 ? 2 : 1;
      const char16_t c = text[i];
      const bool quote = c == 0x201C || c == 0x201D;
      double* o = &out[size_t(n) * 4];
      o[0] = double(i);
      o[1] = double(len);
      o[2] = quote && !(font & font_flags::proportional_punctuation) ? size : size / 2;
      o[3] = c == ' '   ? -1
             : c == 'x' ? -2
                        : host->glyph_run_id(text.substr(i, len), size, weight, font);
      ++n;
      i += len;
    }
    return n;
  };
  std::vector<int32_t> fetched;
  host->slots.fetch_glyph.fn = [&](int32_t key, std::span<double> out) {
    for (double& d : out) d = 0;
    out[2] = out[3] = 8;
    fetched.push_back(key);
  };
  const String texts[] = {
      u"held away",           // out of the cache, still held by a layout
      u"Label 12",            // plain clusters
      u"标签 Label",          // wide text, grouped clusters
      u"e\u0301t\u00e9",      // a mark inside its cluster
      u"\u05d0(\u05d1)",      // right to left: the brackets draw mirrored
      u"wax ox",              // runs over two clusters
      u"say \u201chi\u201d",  // shaped again with proportional quotes
  };
  atlas_generation_check(1);
  struct Seen {
    ShapedTextPtr shape;
    TextLayoutPtr layout;
    std::vector<double> advances;
    std::vector<testing::TestRun> runs;  // the run each cluster draws, none for -1
  };
  auto runs_of = [&](const ShapedText& s) {
    std::vector<testing::TestRun> out;
    for (int32_t key : s.glyph_keys) {
      if (key < 0) {
        out.push_back({u"", 0, 0, -1});
        continue;
      }
      EXPECT_GE(key, 1);
      EXPECT_LE(size_t(key), host->runs.size());
      out.push_back(key >= 1 && size_t(key) <= host->runs.size() ? host->runs[size_t(key) - 1]
                                                                 : testing::TestRun{});
    }
    return out;
  };
  std::vector<Seen> seen;
  for (const String& t : texts) {
    ShapedTextPtr s = shape_text(t, 12, 400, 0, 0);
    TextLayoutPtr l = layout_text_lines(t, 12, 400, 500, false, 0, 0, 0, 0, 0);
    for (int32_t key : s->glyph_keys)
      if (key >= 0) place_glyph(key, 1);
    seen.push_back({s, l, s->advances, runs_of(*s)});
    if (seen.size() == 1) {
      atlas_frame_start();
      evict_shape_cache();
      ASSERT_EQ(text_engine().entry_count, 0);
    }
  }
  EXPECT_EQ(seen[4].runs[1].text, u")") << "the opening bracket draws as a closing one";
  EXPECT_EQ(seen[5].runs[1].text, u"ax");
  EXPECT_TRUE(seen[6].runs[4].font & font_flags::proportional_punctuation);
  const int shaped = host->calls("shape_text");
  const int version = font_set_version().untracked();
  // The host starts over: ids are handed out anew, a stranger's run first.
  host->runs.clear();
  host->glyph_run_id(u"q", 30, 700, 0);
  atlas_generation_check(2);
  EXPECT_EQ(font_set_version().untracked(), version + 1);
  EXPECT_TRUE(text_engine().places.empty()) << "placements are dropped";
  fetched.clear();
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(i);
    // What a kept layout draws, before anything asks for the text again.
    const ShapedTextPtr& s = seen[i].layout->shaped;
    EXPECT_EQ(s.get(), seen[i].shape.get());
    if (i > 0) {
      EXPECT_EQ(shape_text(texts[i], 12, 400, 0, 0).get(), seen[i].shape.get());
      EXPECT_EQ(layout_text_lines(texts[i], 12, 400, 500, false, 0, 0, 0, 0, 0).get(),
                seen[i].layout.get());
    }
    EXPECT_EQ(s->advances, seen[i].advances);
    std::vector<testing::TestRun> now = runs_of(*s);
    ASSERT_EQ(now.size(), seen[i].runs.size());
    for (size_t k = 0; k < now.size(); ++k) {
      EXPECT_EQ(now[k].text, seen[i].runs[k].text) << k;
      EXPECT_EQ(now[k].size, seen[i].runs[k].size) << k;
      EXPECT_EQ(now[k].font, seen[i].runs[k].font) << k;
    }
    // The glyphs drawn now are fetched for the new ids.
    for (int32_t key : s->glyph_keys)
      if (key >= 0) {
        EXPECT_GT(place_glyph(key, 1).width, 0);
      }
  }
  EXPECT_EQ(host->calls("shape_text"), shaped) << "no text is shaped again";
  for (int32_t key : fetched) EXPECT_NE(host->runs[size_t(key & kGlyphRunMask) - 1].text, u"q");
  EXPECT_FALSE(fetched.empty());
}

// One blur pass along a column of a grid: neighbours past the ends count as zero, the divisor
// stays 2r + 1, and the other columns are left alone.
TEST_F(TextEngineTest, ABoxBlurPassAveragesAlongItsStride) {
  std::vector<double> grid = {3, 9, 0, 9, 0, 9, 6, 9};  // two columns, the second all 9
  std::vector<double> scratch;
  box_blur_pass(grid, 0, 2, 4, 1, scratch);
  EXPECT_EQ(grid, (std::vector<double>{1, 9, 1, 9, 2, 9, 2, 9}));
  std::vector<double> row = {5, 10};
  box_blur_pass(row, 0, 1, 2, 3, scratch);  // a radius wider than the row
  EXPECT_EQ(row, (std::vector<double>{15.0 / 7, 15.0 / 7}));
}

// The text record: one "TEXTREC " line for each distinct text question, only under "1".
std::vector<std::string> text_record_lines(const testing::TestHost& host) {
  std::vector<std::string> out;
  for (const std::string& l : host.lines)
    if (l.rfind("TEXTREC ", 0) == 0) out.push_back(l);
  return out;
}

TEST_F(TextEngineTest, TheTextRecordIsOnOnlyUnderExactlyOne) {
  struct Case {
    const char16_t* value;
    bool on;
  } cases[] = {{u"1", true}, {u"true", false}, {u"1 ", false}, {u"0", false}, {u"", false}};
  for (const Case& c : cases) {
    text_record_forget();
    reset_text_engine();
    host->lines.clear();
    host->env_vars[u"ULRA_TEXT_RECORD"] = c.value;
    EXPECT_EQ(text_record_enabled(), c.on);
    font_metrics(15, 400, 0);
    EXPECT_EQ(text_record_lines(*host).size(), c.on ? 1u : 0u);
  }
  // The switch is asked once and kept.
  host->env_vars[u"ULRA_TEXT_RECORD"] = u"1";
  EXPECT_FALSE(text_record_enabled());
  text_record_forget();
}

TEST_F(TextEngineTest, EachTextQuestionIsRecordedOnceWithItsAnswer) {
  text_record_forget();
  host->env_vars[u"ULRA_TEXT_RECORD"] = u"1";
  EXPECT_EQ("m" + text_record_key(15, 400, 0), "m15|400|0");
  EXPECT_EQ(text_record_key(13.5, 600, 2), "13.5|600|2");
  font_metrics(15, 400, 0);
  std::vector<std::string> lines = text_record_lines(*host);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("TEXTREC {\"m\":[15,400,0],\"r\":[", 0), 0u) << lines[0];
  // The same text at the same size shaped again (its cache emptied) writes no second line.
  shape_text(u"ab", 14, 400, 0, 0);
  reset_text_engine();
  shape_text(u"ab", 14, 400, 0, 0);
  font_metrics(15, 400, 0);
  lines = text_record_lines(*host);
  int shaped = 0;
  for (const std::string& l : lines) {
    EXPECT_EQ(l.find(' ', 8), std::string::npos) << "compact: " << l;
    if (l.rfind("TEXTREC {\"s\":[14,400,0,\"ab\"],\"r\":[", 0) == 0) ++shaped;
  }
  EXPECT_EQ(shaped, 1);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) { return l.rfind("TEXTREC {\"m\"", 0) == 0; }),
            1);
  text_record_forget();
}

}  // namespace
}  // namespace ulra
