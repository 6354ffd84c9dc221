// The host's text engine on the machine's own fonts: metrics, clusters, fallback, faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "host/text/text_host.h"

namespace {

using ulra::String;
using ulra::os::TextHost;

// Checks how a TextHost turns a string into clusters, which font face serves each of them, and how
// runs get their ids. Shaping writes four numbers per cluster, its start, length, advance and run
// id, and the shape helper gathers them into this struct. Starts and lengths count UTF-16 units,
// and an id of -1 means there is nothing to draw. Ids come from one table per host that
// glyph_run_id shares with shaping; a change of face or an overfull table empties it and moves the
// atlas generation, after which earlier ids no longer hold.
struct Cluster {
  int start, length;
  double advance;
  int id;
};

// Shapes a text and unpacks the flat output. The room is counted in clusters, so a longer text is
// cut off at 64 unless the caller asks for more.
std::vector<Cluster> shape(TextHost& t, const String& text, double size = 16, int weight = 400,
                           int font = 0, size_t room = 64) {
  // The -7 is no valid start, length or id, so a place that was counted but not written shows up
  // in the checks.
  std::vector<double> out(room * 4, -7);
  int n = t.shape_text(text, size, weight, font, out);
  std::vector<Cluster> c;
  for (int i = 0; i < n; ++i)
    c.push_back({int(out[i * 4]), int(out[i * 4 + 1]), out[i * 4 + 2], int(out[i * 4 + 3])});
  return c;
}

TEST(TextMetrics, LatinBoxIsCentredOnTheCapitalAndCjkOnTheIdeograph) {
  TextHost t;
  // Noto Sans: ascent 1069, descent 293, H from 0 to 714 (units per em 1000).
  // Noto Sans CJK SC: ascent 1160, descent 288, 国 from -68 to 806 or so.
  for (double size : {12.0, 16.0, 20.5}) {
    SCOPED_TRACE(size);
    double m[6] = {-1, -1, -1, -1, -1, -1};
    t.font_metrics(size, 400, 0, m);
    // The box keeps the font's full height: at size 16 it is 1362 * 16 / 1000 = 21.792.
    EXPECT_NEAR(m[0] + m[1], (1069 + 293) * size / 1000, 1e-9);
    // Half the difference of ascent and descent is the height of the box's middle above the
    // baseline. H is 714 high, so its middle is at 357, or 5.712 at size 16, which makes the
    // ascent 16.608 and the descent 5.184.
    EXPECT_NEAR((m[0] - m[1]) / 2, 357 * size / 1000, 1e-9);  // the middle of H
    // Rounded to a whole number: 20.5 * 1.42 = 29.11 gives 29.
    EXPECT_EQ(m[2], std::floor(size * 1.42 + 0.5));
    EXPECT_GT(m[3] + m[4], 0);
    // The ideograph's box: its middle is the middle of 国's ink in the Chinese face.
    double c = (m[3] - m[4]) / 2 / size;
    // The ink from -68 to 806 has its middle at 369, or 0.369 em, well between these bounds.
    EXPECT_GT(c, 0.30);
    EXPECT_LT(c, 0.42);
    EXPECT_EQ(m[5], 0);
  }
  // A face that has 国 measures it itself: the Chinese face's Latin box is its own.
  double cjk[6];
  t.font_metrics(16, 400, 0x4, cjk);
  double latin[6];
  t.font_metrics(16, 400, 0, latin);
  // The ideograph's box has the same height whichever face the font word picks; only the Latin box
  // differs.
  EXPECT_NEAR(cjk[3] + cjk[4], latin[3] + latin[4], 1e-9);
  EXPECT_NE(cjk[0] + cjk[1], latin[0] + latin[1]);
}

TEST(TextShaping, ClusterMaps) {
  TextHost t;
  struct Case {
    const char16_t* text;
    std::vector<std::pair<int, int>> clusters;  // start, length
  };
  // Lengths are in UTF-16 units, so an emoji with a skin tone is two surrogate pairs and 4 long.
  // Arabic is listed in the order of the string, not in the order it is drawn.
  const Case cases[] = {
      {u"a b\n", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}},
      {u"e\u0301x", {{0, 2}, {2, 1}}},      // a mark joins its base
      {u"\U0001F600!", {{0, 2}, {2, 1}}},   // a surrogate pair is one cluster
      {u"\U0001F44D\U0001F3FD", {{0, 4}}},  // a skin tone joins the emoji
      {u"\u0645\u0631\u062D\u0628\u0627", {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}},  // Arabic
      {u"\u56FD\u5BB6", {{0, 1}, {1, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)).size());
    std::vector<Cluster> got = shape(t, c.text);
    // Has to stop the test on failure, since the loop below indexes both lists by the same number.
    ASSERT_EQ(got.size(), c.clusters.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].start, c.clusters[i].first) << i;
      EXPECT_EQ(got[i].length, c.clusters[i].second) << i;
      EXPECT_GE(got[i].advance, 0) << i;
    }
  }
  // Spaces keep their advance without a run; a line feed has neither.
  std::vector<Cluster> abn = shape(t, u"a b\n");
  EXPECT_GT(abn[1].advance, 0);
  EXPECT_EQ(abn[1].id, -1);
  EXPECT_EQ(abn[3].advance, 0);
  EXPECT_EQ(abn[3].id, -1);
  EXPECT_GE(abn[0].id, 0);
  EXPECT_GE(abn[2].id, 0);
  EXPECT_NE(abn[0].id, abn[2].id);
  // A tab reaches the next stop at four em.
  std::vector<Cluster> tab = shape(t, u"a\tb");
  // Stops are 4 * 16 = 64 apart, so the tab's advance is whatever a leaves of the first 64.
  EXPECT_NEAR(abn[0].advance + tab[1].advance, 64, 1e-9);
  EXPECT_EQ(tab[1].id, -1);
  // Ideographs are a full em in the Chinese face.
  EXPECT_NEAR(shape(t, u"\u56FD")[0].advance, 16, 1e-9);
}

TEST(TextShaping, RoomAndEmptyText) {
  TextHost t;
  // Four numbers make one cluster, so seven still hold only one whole cluster and the rest of the
  // text is dropped.
  std::vector<double> four(4), seven(7), none;
  EXPECT_EQ(t.shape_text(u"abc", 16, 400, 0, four), 1);
  EXPECT_EQ(t.shape_text(u"abc", 16, 400, 0, seven), 1);
  EXPECT_EQ(t.shape_text(u"abc", 16, 400, 0, none), 0);
  EXPECT_EQ(t.shape_text(u"", 16, 400, 0, seven), 0);
  std::vector<double> one(4);
  EXPECT_EQ(t.shape_text(u" ", 16, 400, 0, one), 1);
  EXPECT_EQ(one[3], -1);
}

TEST(TextShaping, LigaturesFollowTheFontWord) {
  TextHost t;
  // "fi" joins into one cluster unless bit 3 turns ligatures off.
  std::vector<Cluster> on = shape(t, u"fi", 16, 400, 0);
  std::vector<Cluster> off = shape(t, u"fi", 16, 400, 0x8);
  EXPECT_EQ(on.size(), 1u);
  EXPECT_EQ(off.size(), 2u);
}

TEST(TextFallback, ChineseLatinArabicAndEmojiInOneString) {
  TextHost t;
  String text = u"国a \u0645\u0631\u062D\u0628\u0627 \U0001F600";
  std::vector<std::string> families = t.cluster_families(text, 16, 400, 0);
  std::vector<Cluster> clusters = shape(t, text);
  ASSERT_EQ(families.size(), clusters.size());
  // The string has 11 UTF-16 units but 10 clusters: the emoji at unit 9 takes two. The spaces are
  // clusters 2 and 8, which is why the loop at the end leaves them out.
  ASSERT_EQ(families.size(), 10u);
  EXPECT_EQ(families[0], "Noto Sans CJK SC");
  EXPECT_EQ(families[1], "Noto Sans");
  for (int i = 3; i < 8; ++i) EXPECT_EQ(families[i], "DejaVu Sans") << i;  // Arabic
  EXPECT_EQ(families[9], "Noto Color Emoji");
  for (const Cluster& c : clusters)
    if (c.start != 2 && c.start != 8) {
      EXPECT_GE(c.id, 0);
    }
}

TEST(TextRuns, SameKeySameIdUntilTheGenerationMoves) {
  TextHost t;
  int a = t.glyph_run_id(u"ab", 16, 400, 0);
  EXPECT_EQ(t.glyph_run_id(u"ab", 16, 400, 0), a);
  // The next double after 16 already counts as another size, so sizes are compared exactly and not
  // rounded.
  EXPECT_NE(t.glyph_run_id(u"ab", std::nextafter(16.0, 17.0), 400, 0), a);
  EXPECT_NE(t.glyph_run_id(u"ab", 16, 700, 0), a);
  EXPECT_NE(t.glyph_run_id(u"ab", 16, 400, 1), a);
  EXPECT_NE(t.glyph_run_id(u"abc", 16, 400, 0), a);
  // Runs from shaping and from glyph_run_id are one table.
  EXPECT_EQ(shape(t, u"ab x")[0].id, t.glyph_run_id(u"a", 16, 400, 0));
}

TEST(TextRuns, TheTableResetsPastItsBound) {
  TextHost t;
  int g = t.atlas_generation();
  String s = u"r";
  // Makes 65537 different keys: the character repeats after 20000 steps, but by then the integer
  // division has raised the size by one, from 8 up to 11.
  for (int i = 0; i <= 65536; ++i)
    t.glyph_run_id(s + char16_t(0x4E00 + i % 20000), 8 + i / 20000, 400, 0);
  EXPECT_EQ(t.run_count(), 65537);
  // Ids start again from 0 after the reset, so an old id could name another run; the moved
  // generation tells holders of old ids to drop them.
  EXPECT_EQ(t.atlas_generation(), g + 1);
  EXPECT_EQ(t.glyph_run_id(u"fresh", 16, 400, 0), 0);
}

TEST(TextFaces, FontWordsChooseFamiliesAndSlots) {
  bool loaded[16] = {};
  struct Case {
    int word;
    bool slot1, slot2, slot3, slot5;
    int slot;
  };
  // The same word gives different slots depending on what is loaded: 0x10 takes slot 2 if it is
  // there and falls back to slot 1, and 0x302 takes slot 3 or else 0. Slot 0 stands for no loaded
  // face. A loaded slot 3 does not serve 0x502, nor slot 1 the word 0x14.
  const Case cases[] = {
      {0x0, false, false, false, false, 0},  {0x0, true, false, false, false, 1},
      {0x302, false, false, true, false, 3}, {0x302, false, false, false, false, 0},
      {0x502, false, false, true, false, 0}, {0x14, true, false, false, false, 0},
      {0x10, true, true, false, false, 2},   {0x10, true, false, false, false, 1},
      {0x2, true, false, true, false, 3},    {0x500, true, false, false, true, 5},
  };
  for (const Case& c : cases) {
    // Only these four entries are ever set, and each case sets all of them, so nothing carries
    // over from the case before.
    loaded[1] = c.slot1, loaded[2] = c.slot2, loaded[3] = c.slot3, loaded[5] = c.slot5;
    EXPECT_EQ(ulra::os::face_slot_for(c.word, loaded), c.slot) << std::hex << c.word;
  }

  TextHost t;
  EXPECT_EQ(t.family_for(16, 400, 0), "Noto Sans");
  EXPECT_EQ(t.family_for(16, 400, 0x2), "Noto Sans Mono");
  EXPECT_EQ(t.family_for(16, 400, 0x4), "Noto Sans CJK SC");
  EXPECT_EQ(t.family_for(16, 400, 0x502), "Noto Sans Mono");
  std::string mono = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  EXPECT_TRUE(t.add_font_file(3, ulra::Bytes(mono.begin(), mono.end()), 0));
  EXPECT_EQ(t.family_for(16, 400, 0x302), "DejaVu Sans Mono");
  EXPECT_EQ(t.family_for(16, 400, 0x2), "DejaVu Sans Mono");
  std::string missing = "/nonexistent/font.ttf";
  EXPECT_FALSE(t.add_font_file(3, ulra::Bytes(missing.begin(), missing.end()), 0));
  EXPECT_EQ(t.family_for(16, 400, 0x2), "DejaVu Sans Mono");  // the slot keeps its face
  // Slots run from 0 to 15, so 16 is refused although the file itself loads.
  EXPECT_FALSE(t.add_font_file(16, ulra::Bytes(mono.begin(), mono.end()), 0));
  // With the slot empty, the word goes back to the system's monospace family.
  t.drop_font(3);
  EXPECT_EQ(t.family_for(16, 400, 0x302), "Noto Sans Mono");

  EXPECT_TRUE(t.set_font_family(1, u"Segoe UI Variable"));  // the UI family's counterpart
  EXPECT_EQ(t.family_for(16, 400, 0), "Noto Sans");
  EXPECT_TRUE(t.set_font_family(1, u"DejaVu Sans"));
  EXPECT_EQ(t.family_for(16, 400, 0), "DejaVu Sans");
  EXPECT_EQ(t.family_for(16, 400, 0x14), "Noto Sans CJK SC");  // bit 2, slot 2 unloaded
  EXPECT_FALSE(t.set_font_family(1, u"No Such Family Here"));
  EXPECT_FALSE(t.set_font_family(1, String(128, u'a')));
  // Slot 0 cannot be given a family. After these three refusals slot 1 must still hold the last
  // family that was accepted.
  EXPECT_FALSE(t.set_font_family(0, u"DejaVu Sans"));
  EXPECT_EQ(t.family_for(16, 400, 0), "DejaVu Sans");
}

TEST(TextFaces, AFaceChangeMovesTheGenerationTwiceAndStalesRuns) {
  TextHost t;
  // Puts one run in the table, so that the count of 0 below shows it was emptied.
  t.glyph_run_id(u"a", 16, 400, 0);
  int g = t.atlas_generation();
  ASSERT_TRUE(t.set_font_family(2, u"DejaVu Sans"));
  // One change of face moves the generation by two, unlike a scale change or a full table, which
  // move it by one.
  EXPECT_EQ(t.atlas_generation(), g + 2);
  EXPECT_EQ(t.run_count(), 0);
  std::vector<double> out(7, -1);
  t.fetch_glyph(5, out);
  for (double v : out) EXPECT_EQ(v, 0);
}

TEST(TextFaces, FamilyListIsSortedJson) {
  EXPECT_EQ(ulra::os::family_list_json({}), u"[]");
  // Quotes and backslashes are escaped, while a tab inside a name becomes a space.
  EXPECT_EQ(ulra::os::family_list_json({u"A \"B\"", u"C\\D\tE"}),
            u"[\"A \\\"B\\\"\",\"C\\\\D E\"]");
  TextHost t;
  String list = t.font_families();
  ASSERT_GE(list.size(), 2u);
  EXPECT_EQ(list.front(), u'[');
  EXPECT_EQ(list.back(), u']');
  EXPECT_NE(list.find(u"\"Noto Sans\""), String::npos);
  EXPECT_NE(list.find(u"\"DejaVu Sans\""), String::npos);
  // Compares positions in the text of the list, which shows the order without parsing the JSON.
  EXPECT_LT(list.find(u"\"DejaVu Sans\""), list.find(u"\"Noto Sans\""));
}

TEST(TextFaces, UiFamilyByOpticalSize) {
  ulra::os::UiFamilies ui{"Text", "Small", "Display", true, true};
  // The limits belong to the larger range: 10.5 is already Text and 20 is already Display.
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 10.4), "Small");
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 10.5), "Text");
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 19.9), "Text");
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 20), "Display");
  // A family that is not available gives way to Text at both ends of the range.
  ui.small_available = ui.display_available = false;
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 8), "Text");
  EXPECT_EQ(ulra::os::ui_family_for_size(ui, 30), "Text");
}

}  // namespace
