// Masking of log lines: secrets, e-mail addresses, user folders, URLs and opaque tokens.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "host/log/redact.h"

namespace ulra::os {
namespace {

// Sends whole log lines through the masking and looks at what comes out. A table fixes the exact
// result for single rules and their near misses, a long text checks the cut at 4096 bytes, and a
// seeded mix of shapes and prefixes checks that a known value is gone wherever it stood.
struct Case {
  const char* in;
  const char* out;
};

TEST(Redact, MasksByTheRules) {
  // The rows come in contrasts. A core trace line vanishes only when the tag is at the very start.
  // A query value ends at the &, but Authorization is cut to the end of the line. An address needs
  // a name on both sides of the domain's dot. A run of letters and digits is cut once it is one
  // character longer than the row that is kept, and a slash breaks the run.
  const Case cases[] = {
      {"[CORE TRACE] x", ""},
      {" [core trace] x", " [core trace] x"},
      {"token:   ", "token:   "},
      {"{\\\"token\\\":\\\"abc\\\",\\\"n\\\":1}", "{\\\"token\\\":<cut>,\\\"n\\\":1}"},
      {"password='a b' rest", "password=<cut> rest"},
      {"mytoken=abc&x=1", "mytoken=<cut>&x=1"},
      {"Authorization: Basic abc, more", "Authorization: <cut>"},
      {"see https://me:pw@host.example:8080/p?q=1#f now",
       "see https://host.example:8080/<cut> now"},
      {"https://host.example", "https://host.example"},
      {"mail a.b@c.example.org!", "mail <email>!"},
      {"a@b. c@.com d@b.c", "a@b. c@.com <email>"},
      {"Bearer abc.def, x", "Bearer <cut>, x"},
      {"k aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 z", "k aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 z"},
      {"k aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa1 z", "k <cut> z"},
      {"k aaaaaaaaaaaaaaaaaa/aaaaaaaaaaaaaaaaaaa1 z",
       "k aaaaaaaaaaaaaaaaaa/aaaaaaaaaaaaaaaaaaa1 z"},
      {"C:\\Users\\bob\\AppData\\x", "C:\\Users\\<cut>\\AppData\\x"},
      {"C:\\\\Users\\\\bob\\\\x", "C:\\\\Users\\\\<cut>\\\\x"},
      {"open /home/alice/Videos/a.mp4", "open /home/<cut>/Videos/a.mp4"},
      {"/Users/carol/x", "/Users/<cut>/x"},
      {"a\tb\x7f", "a b "},
  };
  for (const Case& c : cases) EXPECT_EQ(redacted(c.in), c.out) << c.in;
}

TEST(Redact, LongTextIsCutWithoutAPartialCharacter) {
  // The first wide character would take bytes 4095 to 4097, one past the limit, so it is dropped
  // whole and 4094 bytes remain.
  std::string text(4094, 'a');
  text += "\xE4\xBD\xA0\xE5\xA5\xBD";  // two three-byte characters across the 4096 mark
  text += std::string(900, 'b');
  std::string out = redacted(text);
  EXPECT_EQ(out.size(), 4094u);
  char buf[4096];
  size_t n = redact_log_line(text.data(), text.size(), buf, 4096);
  EXPECT_EQ(n, 4094u);
}

TEST(Redact, ASeededCorpusLeaksNothing) {
  // Lines built from secrets in many settings; no secret may survive in any of them.
  std::mt19937 rng(1234);
  // Shorter than the run the table above leaves alone, so the rule for long tokens cannot hide it:
  // the shape around it has to be recognised.
  const char* secret = "S3cr3tValue9";
  const char* shapes[] = {
      "token=%s",
      "\"password\":\"%s\"",
      "{\\\"api_key\\\":\\\"%s\\\"}",
      "Authorization: Bearer %s",
      "cookie: sid=%s",
      "https://u:%s@h.example/x",
      "https://h.example/cb?code=%s",
      "Bearer %s",
      "/home/%s/x",
      "C:\\Users\\%s\\x",
      "%s@example.com",
      "passwd = '%s'",
      "privatekey:%s",
      "x-signature=%s&y",
      "credentials=%s;",
  };
  // Text in front, a tab included, must not keep a rule from finding its key.
  const char* around[] = {"", "win: ", "[info] ", "view 3: ", "x y ", "\t"};
  int lines = 0;
  for (int round = 0; round < 400; ++round) {
    // The generator's sequence is fixed by the standard for a given seed, so a failing line comes
    // up again on the next run.
    const char* shape = shapes[rng() % std::size(shapes)];
    std::string line = around[rng() % std::size(around)];
    char piece[256];
    std::snprintf(piece, sizeof piece, shape, secret);
    line += piece;
    if (rng() % 2) line += " and the rest";
    std::string out = redacted(line);
    EXPECT_EQ(out.find(secret), std::string::npos) << line << " -> " << out;
    ++lines;
  }
  EXPECT_EQ(lines, 400);
}

}  // namespace
}  // namespace ulra::os
