#include "store_fixture.h"

#include "rovel/store/file_trouble.h"
#include "rovel/store/text_format.h"

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>

#include "../time_zone.h"

namespace rovel::testing {

// What a failed write or save tells the user: words, in both languages, whatever code space
// the failure came from; a number only beside "unexpected" for what no word fits.
TEST(TextFormat, FailuresInWords) {
  auto file_code = [](std::uint32_t n) { return static_cast<std::int32_t>(0x80070000u | n); };
  struct Case {
    String zh, en;  // the words, with the interface in Chinese and in English
    const char *want_zh, *want_en;
  };
  auto both = [](const std::function<String()>& words, const char* zh, const char* en) {
    String in_chinese = words();
    set_interface_english(true);
    String in_english = words();
    set_interface_english(false);
    return Case{in_chinese, in_english, zh, en};
  };
  const Case cases[] = {
      both([] { return errno_words(ENOSPC); }, "磁盘已满", "disk full"),
      both([] { return errno_words(EDQUOT); }, "磁盘已满", "disk full"),
      both([] { return errno_words(EACCES); }, "没有写入权限", "no permission to write"),
      both([] { return errno_words(ENOENT); }, "文件或文件夹不在了", "file or folder gone"),
      both([] { return errno_words(EBUSY); }, "文件正被占用", "file in use"),
      both([] { return errno_words(EROFS); }, "磁盘只能读", "read-only disk"),
      both([] { return errno_words(EXDEV); }, "意外的错误 18", "unexpected error 18"),
      // The save functions' codes: the file code space, negated errno values, their own.
      both([&] { return result_words(file_code(112)); }, "磁盘已满", "disk full"),
      both([] { return result_words(-28); }, "磁盘已满", "disk full"),
      both([] { return result_words(-13); }, "没有写入权限", "no permission to write"),
      both([&] { return result_words(file_code(5)); }, "没有写入权限", "no permission to write"),
      both([&] { return result_words(file_code(3)); }, "文件或文件夹不在了", "file or folder gone"),
      both([&] { return result_words(file_code(32)); }, "文件正被占用", "file in use"),
      both([] { return result_words(-16); }, "文件正被占用", "file in use"),
      both([] { return result_words(-1094995529); }, "录像读不出来", "recording unreadable"),
      both([] { return result_words(static_cast<std::int32_t>(0x80004005u)); },
           "意外的错误 0x80004005", "unexpected error 0x80004005"),
  };
  for (const Case& c : cases) {
    EXPECT_EQ(u8(c.zh), c.want_zh);
    EXPECT_EQ(u8(c.en), c.want_en);
  }
}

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

// The clock read against the system's own local time, second by second across a change of
// the clocks, in zones whole, half and three quarters of an hour off UTC and on either side.
TEST(TextFormat, ClockTextMatchesTheLocalClockEverywhere) {
  for (const char* tz : {"UTC", "Europe/Berlin", "America/St_Johns", "Asia/Kathmandu"}) {
    Zone zone(tz);
    // 2024-03-31 and 2024-11-03 hold changes in Berlin and St John's; the steps hit every
    // second of the minute and a spread of milliseconds.
    for (double from : {1711846800000.0, 1730606400000.0, 0.0, -86400000.0 * 400 + 123}) {
      for (double t = from - 3 * 3600000.0; t < from + 3 * 3600000.0; t += 61013) {
        auto secs = static_cast<std::time_t>(std::floor(t / 1000));
        std::tm tm{};
        ::localtime_r(&secs, &tm);
        char hms[16], hm[16];
        std::snprintf(hms, sizeof hms, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
        std::snprintf(hm, sizeof hm, "%02d:%02d", tm.tm_hour, tm.tm_min);
        ASSERT_EQ(u8(clock_text(t, false)), hms) << tz << " at " << t;
        ASSERT_EQ(u8(clock_text(t, true)), hm) << tz << " at " << t;
      }
    }
  }
}

// 2024-10-03 00:30:00 UTC, half an hour into the day.
constexpr const char* kNow = "1727915400000";
constexpr double kNowMs = 1727915400000.0;

TEST(TextFormat, AgesAndDays) {
  const char* given = std::getenv("ROVEL_NOW");
  if (!given || std::string(given) != kNow) {
    // The clock takes its starting point on its first read in a process, so the checks
    // run in a fresh copy of this test program with the clock set.
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("ROVEL_NOW", kNow, 1);
      ::execl("/proc/self/exe", "store-tests", "--gtest_filter=TextFormat.AgesAndDays",
              "--gtest_brief=1", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the checks at " << kNow;
    return;
  }
  const double s = 1000, min = 60 * s, h = 60 * min, day = 24 * h;
  // Half a second of margin: the clock runs on from its start while the checks run.
  struct Case {
    double ago;
    const char16_t* want;
  } ages[] = {
      {-4.5 * s, u"刚刚"},  // the clocks' small disagreement
      {-min, u""},          // ahead of the clock: no age
      {-400 * day, u""},
      {4.5 * s, u"刚刚"},
      {5.5 * s, u"5 秒前"},
      {30.5 * s, u"30 秒前"},
      {59.5 * s, u"59 秒前"},
      {60.5 * s, u"1 分钟前"},
      {125.5 * s, u"2 分钟前"},
      {h - 0.5 * s, u"59 分钟前"},
      {h + 0.5 * s, u"1 小时前"},
      {2 * h + 5 * min + 0.5 * s, u"2 小时 5 分前"},
      {26 * h + 0.5 * s, u"26 小时前"},
      {47 * h + 59 * min + 0.5 * s, u"47 小时 59 分前"},
      {48 * h + 0.5 * s, u"2 天前"},
      {30 * day + 5 * h, u"30 天前"},
      {365 * day, u"365 天前"},
      {367 * day, u""},  // further back than a year: the date says it
      {kNowMs, u""},     // the start of 1970
  };
  for (const Case& c : ages) EXPECT_EQ(u8(age_words(kNowMs - c.ago)), u8(c.want)) << c.ago;
  // The words hold until the moment their next change is told and differ from it on; a title
  // woken each minute over a days-old moment would wake for nothing.
  for (const Case& c : ages) {
    if (c.ago > 366 * day) continue;
    const double t = kNowMs - c.ago, wait = age_words_change_ms(t);
    EXPECT_EQ(u8(age_words(t - (wait - 300))), u8(age_words(t))) << c.ago;
    EXPECT_NE(u8(age_words(t - wait)), u8(age_words(t))) << c.ago;
  }
  EXPECT_GT(age_words_change_ms(kNowMs - 3.5 * day), 11 * h);
  struct DayCase {
    const char* zone;
    double t;
    const char16_t* want;
  } days[] = {
      {"UTC", kNowMs, u"今天"},
      {"UTC", kNowMs - 30 * min, u"今天"},  // midnight
      {"UTC", kNowMs - 30 * min - 1, u"昨天"},
      {"UTC", kNowMs - day, u"昨天"},
      {"UTC", kNowMs - day - 30 * min - 1, u"10月1日"},
      {"UTC", kNowMs - 2 * day, u"10月1日"},
      {"UTC", kNowMs + day, u"10月4日"},
      {"UTC", kNowMs - 366 * day, u"10月3日"},
      // 23:50 the day before in UTC is 07:50 of the same day in Shanghai.
      {"UTC", kNowMs - 40 * min, u"昨天"},
      {"Asia/Shanghai", kNowMs - 40 * min, u"今天"},
      // Now is 20:30 the day before in New York.
      {"America/New_York", kNowMs, u"今天"},
      {"America/New_York", kNowMs - 21 * h, u"昨天"},
      // 2024-01-15 22:30 UTC is 23:30 in Berlin's winter time, not 00:30 the next day.
      {"Europe/Berlin", 1705357800000.0, u"1月15日"},
  };
  for (const DayCase& c : days) {
    Zone zone(c.zone);
    EXPECT_EQ(u8(day_words(c.t)), u8(c.want)) << c.zone << " " << c.t;
  }
}

TEST(TextFormat, EnglishFormsComeFromTheTable) {
  set_interface_english(true);
  EXPECT_EQ(month_day_text(1, 31), u"Jan 31");
  EXPECT_EQ(translate_text(u"未知"), u"未知");
  set_interface_english(false);
}

}  // namespace rovel::testing
