/*
 * Checks the JSON reader and writer against fixed texts and, in places, against each other. A
 * failed parse tests false, while a good one is reached through a pointer-like result whose
 * members keep the order of the text. Written output is compared byte for byte, so spacing,
 * escapes and number form are all pinned. The tests share no state.
 */
#include "json/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using ulra::JsonKind;
using ulra::parse_json;
using ulra::write_json;

TEST(Json, ReadsEveryKindAndKeepsMemberOrder) {
  auto v = parse_json(" {\"b\":1,\"a\":[true,false,null,\"x\"],\"c\":{\"d\":-2.5e3}} ");
  ASSERT_TRUE(v);
  ASSERT_TRUE(v->is_object());
  ASSERT_EQ(v->members.size(), 3u);
  EXPECT_EQ(v->members[0].first, "b");
  EXPECT_EQ(v->members[1].first, "a");
  EXPECT_EQ(v->find_number("b")->number, 1);
  EXPECT_EQ(v->find_array("a")->items.size(), 4u);
  EXPECT_EQ(v->find_object("c")->find_number("d")->number, -2500);
  EXPECT_EQ(v->find_number("a"), nullptr);  // wrong kind counts as absent
  // Numbers are held as doubles, so -2.5e3 comes back as -2500, not in its source spelling.
  EXPECT_EQ(write_json(*v), "{\"b\":1,\"a\":[true,false,null,\"x\"],\"c\":{\"d\":-2500}}");
}

TEST(Json, RejectsBadText) {
  // Only blanks may follow one complete value, hence "{} x" fails. The \n in "a\nb" is a raw line
  // feed inside the string.
  const char* bad[] = {
      "",    " ",           "{",       "}",        "[1,]", "{\"a\":1,}", "{\"a\" 1}",
      "01",  "1.",          ".5",      "-",        "+1",   "1e",         "tru",
      "nul", "\"abc",       "\"\\x\"", "\"a\nb\"", "{} x", "[1] [2]",    "{a:1}",
      "'a'", "\"\\u12g4\"", "NaN",     "Infinity",
  };
  for (const char* text : bad) EXPECT_FALSE(parse_json(text)) << text;
}

TEST(Json, NestingLimit) {
  // The brackets balance in both texts, so only depth can make the second fail.
  std::string ok(1024, '['), deep(1025, '[');
  ok += std::string(1024, ']');
  deep += std::string(1025, ']');
  EXPECT_TRUE(parse_json(ok));
  EXPECT_FALSE(parse_json(deep));
}

TEST(Json, StringEscapes) {
  auto v = parse_json("\"a\\\"b\\\\c\\/\\n\\u00e9\\ud83d\\ude00\\ud800x\"");
  ASSERT_TRUE(v);
  // The pair d83d, de00 joins into one four-byte character; the lone d800 becomes U+FFFD and the x
  // after it survives.
  EXPECT_EQ(v->text, "a\"b\\c/\n\xC3\xA9\xF0\x9F\x98\x80\xEF\xBF\xBDx");
  // Raw multi-byte text passes through unchanged.
  EXPECT_EQ(parse_json("\"\xE6\xBE\x9C\"")->text, "\xE6\xBE\x9C");
}

TEST(Json, WriterEscapesEverythingItMust) {
  std::string raw = "q\"b\\\x01\x1f\t\n\r\b\f/\xE6\xBE\x9C";
  std::string out;
  ulra::write_json_string(out, raw);
  EXPECT_EQ(out, "\"q\\\"b\\\\\\u0001\\u001f\\t\\n\\r\\b\\f/\xE6\xBE\x9C\"");
  auto back = parse_json(out);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->text, raw);
}

TEST(Json, Numbers) {
  struct {
    double n;
    const char* text;
  } cases[] = {
      {0, "0"},
      {-0.0, "0"},
      {42, "42"},
      {-7, "-7"},
      {2.5, "2.5"},
      {0.1, "0.1"},
      {1733000000123.0, "1733000000123"},
      {NAN, "null"},
      {INFINITY, "null"},
  };
  for (auto& c : cases) EXPECT_EQ(ulra::json_number_text(c.n), c.text) << c.n;
  // Overflow yields infinity instead of a failure, and infinity is written as null.
  EXPECT_EQ(parse_json("1e400")->number, HUGE_VAL);
  EXPECT_EQ(parse_json("-1e400")->number, -HUGE_VAL);
  EXPECT_EQ(parse_json("1e-400")->number, 0);
  EXPECT_EQ(parse_json("123456789012345678901234567890")->number, 1.2345678901234568e29);
}

TEST(Json, LenientOptions) {
  ulra::JsonReadOptions lenient;
  lenient.allow_comments = true;
  lenient.allow_trailing_commas = true;
  auto v = parse_json("// head\n{\"a\":[1,2,],/* note */\"b\":2,}", lenient);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find_array("a")->items.size(), 2u);
  // An unclosed comment fails even after a complete value.
  EXPECT_FALSE(parse_json("{\"a\":1}/* open", lenient));
}

TEST(Json, DuplicateKeysLastWinsAndSetReplacesFirst) {
  auto v = parse_json("{\"a\":1,\"a\":2}");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->find_number("a")->number, 2);
  ulra::JsonValue o = ulra::JsonValue::object();
  o.set("x", ulra::JsonValue::of_number(1));
  o.set("y", ulra::JsonValue::of_text("t"));
  // Replacing keeps x ahead of y, though the value changes kind.
  o.set("x", ulra::JsonValue::of_bool(true));
  EXPECT_EQ(write_json(o), "{\"x\":true,\"y\":\"t\"}");
  EXPECT_TRUE(o.erase("x"));
  EXPECT_EQ(write_json(o), "{\"y\":\"t\"}");
}
