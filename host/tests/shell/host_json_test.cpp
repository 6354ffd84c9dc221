// The host's JSON reader and its two escapers.
#include <gtest/gtest.h>

#include <string>

#include "host/json/host_json.h"

namespace ulra::os {
namespace {

// Feeds short texts to the JSON reader and compares success and the kind letter, then looks
// members up by name and type, and last checks the two escapers on fixed buffers. The kind is
// compared just for texts that should parse, so failing rows carry 0.
struct ParseCase {
  const char* text;
  bool ok;
  char kind;
};

TEST(HostJson, ParsesOrFailsByTheReadersRules) {
  // Nesting may go 33 deep; the 34th bracket makes the whole text fail.
  std::string deep33(33, '['), deep34(34, '[');
  deep33 += std::string(33, ']');
  deep34 += std::string(34, ']');
  // The reader is lenient at the top level: "truex" passes because the x after the value is left
  // unread, while inside an array the same x stands where a comma or bracket must be. A lone minus
  // counts as a number.
  const ParseCase cases[] = {
      {"[]", true, 'a'},          {"{ }", true, 'o'},      {"[1,]", false, 0},
      {"{\"a\":1,}", false, 0},   {"truex", true, 't'},    {"[truex]", false, 0},
      {"-", true, 'n'},           {"\"abc", false, 0},     {"\"a\\", false, 0},
      {"\"\\u12g4\"", false, 0},  {"{\"a\" 1}", false, 0}, {"{a:1}", false, 0},
      {"  null", true, 'z'},      {"", false, 0},          {deep33.c_str(), true, 'a'},
      {deep34.c_str(), false, 0},
  };
  for (const ParseCase& c : cases) {
    JsonValue v;
    EXPECT_EQ(json_parse_text(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v.kind, c.kind) << c.text;
    }
  }
}

TEST(HostJson, StringsNumbersAndMembers) {
  JsonValue v;
  ASSERT_TRUE(json_parse_text(
      R"({"s":"\u00e9\ud83d\ude00\ud800x\/","n":1e3,"n":2,"b":true,"t":"x","w":1-2e+})", v));
  EXPECT_EQ(*v.string_member("s"), "\xC3\xA9\xF0\x9F\x98\x80\xED\xA0\x80x/");
  EXPECT_EQ(*v.number_member("n"), 1000.0);  // the first of two equal keys
  EXPECT_EQ(v.member("w")->text, "1-2e+");   // kept as it stood
  EXPECT_EQ(*v.bool_member("b"), true);
  EXPECT_FALSE(v.number_member("t"));  // another kind counts as absent
  EXPECT_FALSE(v.string_member("missing"));
}

TEST(HostJson, EscapersDifferOnLineFeedAndStopBeforeTheEnd) {
  char out[64];
  size_t pos = 0;
  json_escape("a\t\"b\n\\", out, pos, sizeof out);
  EXPECT_EQ(std::string(out, pos), "a\\u0009\\\"b\\n\\\\");
  size_t n = to_narrow_escaped(out, 0, sizeof out, u"\n\u00e9\"");
  EXPECT_EQ(std::string(out, n), "\\u000a\xC3\xA9\\\"");
  // Nearly full: stops at least 8 bytes before the end, never inside an escape.
  char small[16];
  pos = 0;
  json_escape("\x01\x01\x01", small, pos, sizeof small);
  // An escape takes six bytes. The first ends at 6; a second would end at 12, past the limit of 16
  // - 8 = 8.
  EXPECT_EQ(std::string(small, pos), "\\u0001");
  EXPECT_LE(pos + 8, sizeof small);
}

}  // namespace
}  // namespace ulra::os
