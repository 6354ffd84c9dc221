// The script language's small rules: numbers, points, lines, keys, modifiers, paste text.
#include <gtest/gtest.h>

#include <cmath>

#include "drive/contrast.h"
#include "drive/script_text.h"

namespace ulra {
namespace {

// Characters other than digits, points and minus signs are skipped, so "1e3" is 13 and "1,500" is
// 1500. A minus anywhere makes the whole number negative, and a second point starts the fraction
// again: 1 + 0.2 + 0.3 = 1.5.
TEST(DriveScript, NumbersReadLeniently) {
  struct Case {
    const char* text;
    double value;
  } cases[] = {{"1e3", 13}, {"1.2.3", 1.5}, {"1-2", -12},    {"12.5", 12.5}, {"-3", -3},
               {"x", 0},    {"", 0},        {"1,500", 1500}, {"1.5ms", 1.5}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(drive_number(c.text), c.value) << c.text;
  // Whole numbers are held to the 32-bit range instead of overflowing, cut towards zero, and 0 for
  // a value that is not a number.
  EXPECT_EQ(drive_whole(1e12), 2147483647);
  EXPECT_EQ(drive_whole(-1e12), -2147483647 - 1);
  EXPECT_EQ(drive_whole(std::nan("")), 0);
  EXPECT_EQ(drive_whole(-2.7), -2);
}

TEST(DriveScript, PointLiteralsNeedAComma) {
  auto p = drive_point_literal("@100,40");
  ASSERT_TRUE(p);
  EXPECT_EQ(*p, std::make_pair(100.0, 40.0));
  EXPECT_FALSE(drive_point_literal("@100"));
  EXPECT_TRUE(has_word_prefix("icon:x"));
  // A prefix needs at least one letter before the colon, and a capital is not accepted.
  EXPECT_FALSE(has_word_prefix(":x"));
  EXPECT_FALSE(has_word_prefix("Icon:x"));
}

TEST(DriveScript, LinesKeepEmptyPiecesAndLoseNow) {
  std::vector<std::string> lines = split_script(" \ttap a \r\n\n# note\nnow  until b \t\n");
  // The line break at the end leaves a fifth, empty piece. Empty pieces are kept so that a line's
  // number in a failure is its number in the script.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "tap a");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[4], "");
  EXPECT_TRUE(parse_line(lines[1]).comment);
  EXPECT_TRUE(parse_line(lines[2]).comment);
  // A leading "now" is dropped with all the spaces after it, from the shown text as well.
  ScriptLine l = parse_line(lines[3]);
  EXPECT_EQ(l.word, "until");
  EXPECT_EQ(l.args, "b");
  EXPECT_EQ(l.shown, "until b");
  EXPECT_EQ(split_spaces("a  b"), (std::vector<std::string>{"a", "", "b"}));
}

// A single character gives 1000 plus its code and keeps its case, while named keys have small
// codes and must be in lower case. The bits are 1 for shift, 2 for ctrl and 4 for alt. In
// "shift++" the last plus is the key, 1000 + 43.
TEST(DriveScript, KeyNamesAndModifierWords) {
  struct Case {
    const char* name;
    int32_t code, bits;  // code -1: no key
  } cases[] = {{"ctrl+a", 1097, 2},     {"shift++", 1043, 1}, {"shift+A", 1065, 1},
               {"enter", 7, 0},         {"esc", 17, 0},       {"space", 1032, 0},
               {"ctrl+", -1, 0},        {"hyper+a", -1, 0},   {"Enter", -1, 0},
               {"alt+pagedown", 16, 4}, {"ctrl+copy", 13, 2}};
  for (const Case& c : cases) {
    auto k = drive_key_code(c.name, false);
    if (c.code < 0) {
      EXPECT_FALSE(k) << c.name;
      continue;
    }
    ASSERT_TRUE(k) << c.name;
    EXPECT_EQ(k->first, c.code) << c.name;
    EXPECT_EQ(k->second, c.bits) << c.name;
  }
  // The flag decides what cmd means: ctrl's bit when false, a bit of its own, 8, when true.
  EXPECT_EQ(drive_key_code("cmd+a", false)->second, 2);
  EXPECT_EQ(drive_key_code("cmd+a", true)->second, 8);
  EXPECT_EQ(parse_mods("none", false), 0);
  EXPECT_EQ(parse_mods("shift+alt", false), 5);
  // Nothing given and an unknown word both yield -1, since 0 already means "none".
  EXPECT_EQ(parse_mods("", false), -1);
  EXPECT_EQ(parse_mods("shift+hyper", false), -1);
  EXPECT_EQ(wheel_mods("ctrl+shift").first * 16, 48);
  EXPECT_EQ(wheel_mods("cmd").first, 8);
  // On failure the second value is the word that was not understood, for use in the message.
  EXPECT_EQ(wheel_mods("meta"), std::make_pair(-1, std::string("meta")));
}

TEST(DriveScript, PasteRepeatsUpToACap) {
  EXPECT_EQ(*repeat_to(u"ab", 5), u"ababab");
  EXPECT_EQ(*repeat_to(u"ab", 0), u"");
  EXPECT_EQ(*repeat_to(u"ab", -4), u"");
  EXPECT_EQ(repeat_to(u"ab", kPasteMost)->size(), kPasteMost);
  EXPECT_FALSE(repeat_to(u"ab", 2147483647));
  // Whole texts of three characters cannot make exactly 1048576: 349525 of them fall one short and
  // one more makes 1048578, past the cap, so the request is refused and not cut.
  EXPECT_FALSE(repeat_to(u"abc", kPasteMost));  // one text past the cap
}

// A decoded step looks at images and a ready step at views, except that "pdf" asks for an image of
// a PDF page. "#3" means the view's number and "2" its kind, both compared whole, so 31 and 12 do
// not match.
TEST(DriveScript, DecodedAndReadyMatchTheirDescriptions) {
  struct Case {
    const char* step;
    const char* text;
    const char* description;
    bool match;
  } cases[] = {
      {"decoded", "a.png", "image /x/a.png", true},
      {"decoded", "a.png", "image /x/ba.png", true},  // ends with it
      {"decoded", "x/a", "image /x/a.png (1)", false},
      {"decoded", "a.png", "view 3 (kind 2, a.png)", false},
      {"decoded", "PDF", "image doc.pdf (PDF 2)", true},
      {"ready", "pdf", "image doc.pdf (PDF 2)", true},
      {"ready", "pdf", "view 3 (kind 2, pdf)", false},  // "pdf" asks for a document page
      {"ready", "#3", "view 3 (kind 2, web)", true},
      {"ready", "#3", "view 31 (kind 2, web)", false},
      {"ready", "2", "view 3 (kind 2, web)", true},
      {"ready", "2", "view 3 (kind 12, web)", false},
      {"ready", "web", "view 3 (kind 2, web)", true},
      {"ready", "web", "image web", false},
      {"ready", "", "view 3 (kind 2, )", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drive_line_matches(c.step, c.text, c.description), c.match)
        << c.step << " " << c.text << " / " << c.description;
}

TEST(DriveScript, Base64ScriptsReadBothAlphabets) {
  EXPECT_EQ(decode_b64("dGFwIGE="), "tap a");
  EXPECT_EQ(decode_b64("-_-_"), decode_b64("+/+/"));
  // One character outside the alphabet voids the whole text; it is not skipped.
  EXPECT_EQ(decode_b64("a*b"), "");
}

TEST(DriveContrast, RatiosAndTheirText) {
  // Each luminance has 0.05 added before dividing, so white on black is 1.05 / 0.05 = 21, the
  // highest ratio there is.
  EXPECT_NEAR(contrast_ratio({0, 0, 0}, {1, 1, 1}), 21, 1e-9);
  EXPECT_EQ(ratio_text(1), "1.00");
  EXPECT_EQ(ratio_text(4.5), "4.50");
  EXPECT_EQ(ratio_text(4.567), "4.57");
  EXPECT_EQ(ratio_text(12.05), "12.05");
  EXPECT_EQ(min_text_ratio(14, 400), 4.5);
  // Large text needs just 3: from size 24 at any weight, or from 18.66 when bold. At 18.66 and
  // weight 400 it is still 4.5.
  EXPECT_EQ(min_text_ratio(18.66, 700), 3);
  EXPECT_EQ(min_text_ratio(18.66, 400), 4.5);
  EXPECT_EQ(min_text_ratio(24, 100), 3);
  // Half of 255 is 127.5, which rounds up to 128, or 80 in hex.
  EXPECT_EQ(colour_hex({1, 0.5, 0}), "#ff8000");
}

}  // namespace
}  // namespace ulra
