#pragma once
// The texts in which times, durations, dates, ages and sizes are shown.

#include "rovel/common/app_shell.h"

#include <cstdint>
#include <optional>

namespace rovel {

struct CivilDate {
  std::int64_t year{1970};
  std::int32_t month{1};
  std::int32_t day{1};
};

String two_digits(std::int64_t n);
String duration_clock(double d);
String clock_text(double t, bool short_form);
String file_stamp_text(double t);
String ms_fraction_text(double t);
String duration_words(double d);
String span_words(double d);
String one_decimal(double x);
// How long ago, in words; empty for a moment more than a few seconds ahead of the clock or
// more than a year back.
String age_words(double t);
// How long until the age words of t next change (a moment past the change), by the clock.
double age_words_change_ms(double t);
String day_words(double t);
String month_day_text(std::int32_t month, std::int32_t day);
String size_text(double b);
CivilDate civil_from_days(std::int64_t z);
// Local time minus UTC now (kept for a second), and at a given instant, so that a date
// on the other side of a daylight-saving change reads right.
std::int32_t local_offset_minutes();
std::int32_t local_offset_minutes_at(double t);
std::optional<std::int64_t> parse_digits(const String& text, std::size_t start, std::int32_t count);

}  // namespace rovel
