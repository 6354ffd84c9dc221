// UTF-8 at the host's edge.
#include <gtest/gtest.h>

#include "hostapi/host_text.h"

namespace ulra {
namespace {

TEST(HostText, RoundTrips) {
  String texts[] = {u"", u"abc", u"国a", u"\U0001F600 e\u0301"};
  for (const String& t : texts) EXPECT_EQ(host_text::from_utf8(host_text::to_utf8(t)), t);
}

TEST(HostText, MalformedInputBecomesReplacementCharacters) {
  struct Case {
    std::string in;
    String out;
  } cases[] = {
      {"a\xff"
       "b",
       u"a\uFFFDb"},                            // not a lead byte
      {"\xe5\x9b", u"\uFFFD\uFFFD"},            // cut short
      {"\xc0\x80", u"\uFFFD\uFFFD"},            // overlong
      {"\xed\xa0\x80", u"\uFFFD\uFFFD\uFFFD"},  // a surrogate
  };
  for (const Case& c : cases) EXPECT_EQ(host_text::from_utf8(c.in), c.out) << c.in;
  EXPECT_EQ(host_text::to_utf8(String(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

}  // namespace
}  // namespace ulra
