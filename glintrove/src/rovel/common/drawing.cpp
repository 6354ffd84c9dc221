/*
 * Builds path strings for rectangles and hatching, and turns a length into whole quarter units.
 * Both path builders send every coordinate through one number writer, so a path holds at most one
 * decimal per number and no exponent. Nothing is kept between calls.
 */
#include "rovel/common/drawing.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace rovel {

void append_path_number(String& out, double v) {
  double r = std::floor(v * 10 + 0.5) / 10;
  if (!std::isfinite(r)) r = 0;
  if (r == 0) r = 0;  // no "-0"
  long long tenths = std::llround(r * 10);
  // Written from the last digit back: pictures of the timeline write thousands of numbers a
  // zoom step, which a formatted print makes the larger part of their cost.
  char16_t buf[24];
  char16_t* end = buf + 24;
  char16_t* p = end;
  // Negated as unsigned, so even the smallest long long has a magnitude.
  unsigned long long a = tenths < 0 ? 0ull - static_cast<unsigned long long>(tenths)
                                    : static_cast<unsigned long long>(tenths);
  if (a % 10 != 0) {
    *--p = static_cast<char16_t>(u'0' + a % 10);
    *--p = u'.';
  }
  a /= 10;
  do {
    *--p = static_cast<char16_t>(u'0' + a % 10);
    a /= 10;
  } while (a != 0);
  if (tenths < 0) *--p = u'-';
  out.append(p, end);
}

String rect_path(double x, double y, double w, double h) {
  String s;
  s.reserve(32);
  s += u'M';
  append_path_number(s, x);
  s += u' ';
  append_path_number(s, y);
  s += u'H';
  append_path_number(s, x + w);
  s += u'V';
  append_path_number(s, y + h);
  s += u'H';
  append_path_number(s, x);
  s += u'Z';
  return s;
}

String hatch_path(double x, double w, double h) {
  String s;
  if (!(w > 0) || !(h > 0) || !std::isfinite(x + w + h)) return s;
  // k is where a stripe meets y = h. With x = 0, w = 10, h = 10 it runs from -17; -17 and -10 miss
  // the box, -3 gives "M0 7L7 0" and 4 gives "M4 10L10 4".
  for (double k = std::floor(x / 7) * 7 - h - 7; k < x + w; k += 7) {
    double lo = std::max(k, x), hi = std::min(x + w, k + h);
    if (!(hi > lo)) continue;
    s += u'M';
    append_path_number(s, lo);
    s += u' ';
    append_path_number(s, h - (lo - k));
    s += u'L';
    append_path_number(s, hi);
    s += u' ';
    append_path_number(s, h - (hi - k));
  }
  return s;
}

int32_t quarter_units(double v) {
  if (std::isnan(v)) return 0;
  double q = std::round(std::max(v, 0.0) * 4);
  // Checked before the cast, since converting a double outside the int32_t range is undefined.
  if (q >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return int32_t(q);
}

}  // namespace rovel
