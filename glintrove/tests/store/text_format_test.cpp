#include "store_fixture.h"

#include "rovel/store/text_format.h"

#include <cmath>
#include <ctime>

namespace rovel::testing {

namespace {
struct Zone {
  explicit Zone(const char* tz) {
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  ~Zone() {
    ::unsetenv("TZ");
    ::tzset();
  }
};
}  // namespace

TEST(TextFormat, DurationsAndSizes) {
  struct Case {
    String got, want;
  };
  Case cases[] = {
      {duration_clock(-5000), u"0:00"},
      {duration_clock(59600), u"1:00"},
      {duration_clock(65400), u"1:05"},
      {duration_clock(3599600), u"1:00:00"},
      {duration_clock(3723000), u"1:02:03"},
      {duration_words(999), u"不到 1 秒"},
      {duration_words(59500), u"1 分"},
      {duration_words(89999), u"1 分"},
      {duration_words(3570000), u"1 小时 0 分"},
      {duration_words(30000), u"30 秒"},
      {span_words(30000), u"30 秒"},
      {span_words(150000), u"2.5 分钟"},
      {span_words(1800000), u"30 分钟"},
      {span_words(5400000), u"1.5 小时"},
      {span_words(7200000), u"2 小时"},
      {size_text(0), u"1 KB"},
      {size_text(500), u"1 KB"},
      {size_text(1000000), u"977 KB"},
      {size_text(1048576), u"1 MB"},
      {size_text(1073741824), u"1.0 GB"},
      {size_text(1073217536), u"1024 MB"},
      {size_text(5.0 * 1073741824), u"5.0 GB"},
      {two_digits(10), u"10"},
      {two_digits(0), u"00"},
      {ms_fraction_text(1234567.8), u".567"},
      {ms_fraction_text(5), u".005"},
      {one_decimal(3), u"3"},
      {one_decimal(2.46), u"2.5"},
      {month_day_text(1, 31), u"1月31日"},
  };
  for (const auto& c : cases) EXPECT_EQ(u8(c.got), u8(c.want));
  EXPECT_EQ(parse_digits(u"a2025", 1, 4), 2025);
  EXPECT_FALSE(parse_digits(u"20x5", 0, 4));
  EXPECT_FALSE(parse_digits(u"20", 0, 4));
  CivilDate d = civil_from_days(19999);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 10);
  EXPECT_EQ(d.day, 3);
}

TEST(TextFormat, EachInstantUsesItsOwnUtcOffset) {
  Zone zone("Europe/Berlin");
  double winter = 1704103507000.0;  // 2024-01-01 10:05:07 UTC
  double summer = 1719828307000.0;  // 2024-07-01 10:05:07 UTC
  EXPECT_EQ(u8(clock_text(winter, false)), "11:05:07");
  EXPECT_EQ(u8(clock_text(summer, false)), "12:05:07");
  EXPECT_EQ(u8(clock_text(summer, true)), "12:05");
  EXPECT_EQ(u8(file_stamp_text(summer)), "2024-07-01 12-05-07");
  EXPECT_EQ(u8(file_stamp_text(winter)), "2024-01-01 11-05-07");
}

TEST(TextFormat, AgesAndDays) {
  Zone zone("UTC");
  double now = native::wall_clock_ms();
  EXPECT_EQ(age_words(now + 60000), u"刚刚");
  EXPECT_EQ(age_words(now - 30000), u"30 秒前");
  EXPECT_EQ(age_words(now - 125000), u"2 分钟前");
  EXPECT_EQ(age_words(now - 3600000 * 2 - 60000 * 5 - 500), u"2 小时 5 分前");
  EXPECT_EQ(age_words(now - 3600000 - 10000), u"1 小时前");
  EXPECT_EQ(day_words(now), u"今天");
  EXPECT_EQ(day_words(now - 86400000), u"昨天");
  CivilDate d = civil_from_days(std::int64_t(std::floor((now - 2 * 86400000.0) / 86400000.0)));
  EXPECT_EQ(day_words(now - 2 * 86400000), month_day_text(d.month, d.day));
}

TEST(TextFormat, EnglishFormsComeFromTheTable) {
  add_translation(u"{0}月{1}日", u"{2} {1}");
  set_interface_english(true);
  EXPECT_EQ(month_day_text(1, 31), u"Jan 31");
  EXPECT_EQ(translate_text(u"未知"), u"未知");
  set_interface_english(false);
}

}  // namespace rovel::testing
