/*
 * Formats times, durations, ages and sizes for display and for file names. Inputs are doubles in
 * milliseconds, or bytes for sizes; they are rounded, brought into 32-bit range where needed, then
 * split into parts. Calendar texts first shift the instant by the local offset valid at that
 * instant and divide it into day and time of day, with civil_from_days giving the date.
 */
#include "rovel/store/text_format.h"

#include "native/files/files.h"
#include "rovel/store/data_folder.h"

#include <charconv>
#include <cmath>

namespace rovel {

namespace {

// Halves go up, so 2.5 gives 3 and -2.5 gives -2. The first line matters for the double just below
// 0.5: adding 0.5 to it rounds to 1, and floor would then give 1.
double nearest(double x) {
  if (x > -0.5 && x < 0.5) return 0;
  return std::floor(x + 0.5);
}

std::int64_t to_int(double x) {
  if (std::isnan(x)) return 0;
  return clamp_to_i32(x);
}

String num(std::int64_t n) { return from_utf8(std::to_string(n)); }

constexpr double day_ms = 86400000.0;
constexpr double kAgeAheadSeconds = 5;
constexpr double kOldestAgeSeconds = 366 * 86400.0;

double local_of(double t) { return t + 60000.0 * local_offset_minutes_at(t); }

}  // namespace

String two_digits(std::int64_t n) { return n <= 9 && n >= 0 ? u"0" + num(n) : num(n); }

// Rounds before splitting, so the carry comes out right: 59,500 ms is 60 s and reads "1:00", not
// "0:60". Negative durations read "0:00".
String duration_clock(double d) {
  std::int64_t s = to_int(nearest(std::max(d, 0.0) / 1000));
  std::int64_t h = s / 3600, m = (s % 3600) / 60, sec = s % 60;
  if (h <= 0) return num(m) + u":" + two_digits(sec);
  return num(h) + u":" + two_digits(m) + u":" + two_digits(sec);
}

String clock_text(double t, bool short_form) {
  double l = local_of(t);
  // floor, not truncation, keeps the time of day positive before 1970: one second before local
  // midnight of day 0 is day -1, second 86,399, "23:59:59".
  double day = std::floor(l / day_ms);
  auto s = std::int64_t(std::floor((l - day * day_ms) / 1000));
  std::int64_t h = s / 3600, m = (s % 3600) / 60;
  // The timeline labels thousands of times a zoom: the usual clock is written in place, with
  // no number texts joined; only a value outside it takes the general way.
  if (s >= 0 && s < 86400) {
    char16_t out[8];
    auto put = [&out](int at, std::int64_t n) {
      out[at] = static_cast<char16_t>(u'0' + n / 10);
      out[at + 1] = static_cast<char16_t>(u'0' + n % 10);
    };
    put(0, h);
    out[2] = u':';
    put(3, m);
    if (short_form) return String(out, 5);
    out[5] = u':';
    put(6, s % 60);
    return String(out, 8);
  }
  if (short_form) return two_digits(h) + u":" + two_digits(m);
  return two_digits(h) + u":" + two_digits(m) + u":" + two_digits(s % 60);
}

String file_stamp_text(double t) {
  double l = local_of(t);
  double day = std::floor(l / day_ms);
  CivilDate c = civil_from_days(std::int64_t(day));
  auto s = std::int64_t(std::floor((l - day * day_ms) / 1000));
  // Hyphens separate the clock parts because Windows does not allow a colon in a file name.
  return num(c.year) + u"-" + two_digits(c.month) + u"-" + two_digits(c.day) + u" " +
         two_digits(s / 3600) + u"-" + two_digits((s % 3600) / 60) + u"-" + two_digits(s % 60);
}

String ms_fraction_text(double t) {
  auto k = std::int64_t(std::floor(t - std::floor(t / 1000) * 1000));
  String digits = num(k);
  while (digits.size() < 3) digits = u"0" + digits;
  return u"." + digits;
}

String duration_words(double d) {
  if (d < 1000) return translate_text(u"不到 1 秒");
  if (d < 60000) {
    std::int64_t s = to_int(nearest(d / 1000));
    // From 59,500 ms on the seconds round to 60, which is said as one minute.
    if (s >= 60) return translate_format(u"{0} 分", {u"1"});
    return translate_format(u"{0} 秒", {num(s)});
  }
  std::int64_t m = to_int(nearest(d / 60000));
  if (m >= 60) return translate_format(u"{0} 小时 {1} 分", {num(m / 60), num(m % 60)});
  return translate_format(u"{0} 分", {num(m)});
}

String one_decimal(double x) {
  // 2.96 becomes 30 / 10 and prints as "3"; 2.54 prints as "2.5". to_chars ignores the locale, so
  // the separator stays a point.
  double r = nearest(10 * x) / 10;
  if (r == std::floor(r)) return num(to_int(r));
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, r);
  return from_utf8(std::string_view(buf, std::size_t(res.ptr - buf)));
}

String span_words(double d) {
  if (d < 60000) return translate_format(u"{0} 秒", {num(to_int(nearest(d / 1000)))});
  if (d < 600000) return translate_format(u"{0} 分钟", {one_decimal(d / 60000)});
  if (d < 3600000) return translate_format(u"{0} 分钟", {num(to_int(nearest(d / 60000)))});
  return translate_format(u"{0} 小时", {one_decimal(d / 3600000)});
}

String age_words(double t) {
  double ago = std::floor((native::wall_clock_ms() - t) / 1000);
  // Only the clocks' small disagreement makes a moment ahead of now "just now"; a moment further
  // ahead, or further back than a year, has no age worth saying (its date says it).
  if (!(ago >= -kAgeAheadSeconds && ago <= kOldestAgeSeconds)) return {};
  auto s = std::int64_t(ago);
  if (s < 5) return translate_text(u"刚刚");
  if (s < 60) return translate_format(u"{0} 秒前", {num(s)});
  if (s < 3600) return translate_format(u"{0} 分钟前", {num(s / 60)});
  if (s >= 48 * 3600) return translate_format(u"{0} 天前", {num(s / 86400)});
  std::int64_t h = s / 3600, m = (s % 3600) / 60;
  if (m != 0) return translate_format(u"{0} 小时 {1} 分前", {num(h), num(m)});
  return translate_format(u"{0} 小时前", {num(h)});
}

// The thresholds here must match those in age_words, or a label would refresh at the wrong time.
// At 61,500 ms the step is a minute, 1,500 ms of it are gone, and the answer is 58,501; the extra
// 1 lands just past the change.
double age_words_change_ms(double t) {
  double ago = native::wall_clock_ms() - t;
  if (!std::isfinite(ago)) return 1000;
  // Ahead of the clock: nothing until the few seconds of "just now", which last until 5 s back.
  if (ago < -kAgeAheadSeconds * 1000) return -kAgeAheadSeconds * 1000 - ago + 1;
  if (ago < 5000) return 5000 - ago + 1;
  // The words count seconds, then minutes (hours with their minutes), then whole days.
  double step = ago < 60000 ? 1000 : ago < 48 * 3600000.0 ? 60000 : 86400000.0;
  return step - std::fmod(ago, step) + 1;
}

String day_words(double t) {
  double now = native::wall_clock_ms();
  auto a = std::int64_t(std::floor(local_of(t) / day_ms));
  auto c = std::int64_t(std::floor(local_of(now) / day_ms));
  if (a == c) return translate_text(u"今天");
  if (c == a + 1) return translate_text(u"昨天");
  CivilDate d = civil_from_days(a);
  return month_day_text(d.month, d.day);
}

String month_day_text(std::int32_t month, std::int32_t day) {
  static const char16_t* const names[] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                          u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Dec"};
  // Wraps a month outside 1 to 12 into the table: 0 gives index 11. The name goes in as {2}, for
  // translations that spell the month.
  std::int32_t k = ((month - 1) % 12 + 12) % 12;
  return translate_format(u"{0}月{1}日", {num(month), num(day), names[k]});
}

String size_text(double b) {
  double v = b / 1048576.0;
  if (v >= 1024) {
    // Counts tenths of a GB: 1,536 MB gives 15, shown as "1.5 GB".
    std::int64_t t = to_int(nearest(v / 102.4));
    return num(t / 10) + u"." + num(t % 10) + u" GB";
  }
  if (v < 0.995) {
    std::int64_t k = std::max<std::int64_t>(1, to_int(nearest(b / 1024)));
    return num(k) + u" KB";
  }
  return num(to_int(nearest(v))) + u" MB";
}

// Takes days since 1970-01-01. The shift moves day 0 to 1 March of year 0, so a leap day ends its
// year, and 146,097 days make one 400-year era. For z = 0 the era is 4, yoe 369, doy 306 and mp
// 10: 1 January, with the year raised by one to 1970 because January and February belong to the
// March-based year before.
CivilDate civil_from_days(std::int64_t z) {
  z += 719468;
  std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  CivilDate c;
  c.day = std::int32_t(doy - (153 * mp + 2) / 5 + 1);
  c.month = std::int32_t(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + 400 * era + (c.month <= 2 ? 1 : 0);
  return c;
}

std::int32_t local_offset_minutes() {
  static double taken = -1e18;
  static std::int32_t kept = 0;
  double now = native::wall_clock_ms();
  // The second test drops the kept offset when the clock has been set back.
  if (now - taken < 1000 && now >= taken) return kept;
  kept = native::local_offset_now();
  taken = now;
  return kept;
}

std::int32_t local_offset_minutes_at(double t) { return native::local_offset_at(t); }

// Needs exactly `count` digits from `start`: "07" with 2 gives 7, a short text or a sign gives
// nullopt. Keep count at 18 or below, where the result is sure to fit.
std::optional<std::int64_t> parse_digits(const String& text, std::size_t start,
                                         std::int32_t count) {
  if (count <= 0) return 0;
  if (start + std::size_t(count) > text.size()) return std::nullopt;
  std::int64_t v = 0;
  for (std::size_t k = start; k < start + std::size_t(count); ++k) {
    if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    v = v * 10 + (text[k] - u'0');
  }
  return v;
}

}  // namespace rovel
