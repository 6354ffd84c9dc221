/*
 * Formats a double by trying precisions upward until strtod reads the same value back, with whole
 * numbers below 1e15 printed directly.
 */
#include "view/number_text.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "hostapi/host_text.h"

namespace ulra {

std::string number_text_utf8(double v) {
  char buf[40];
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", v);
  else
    std::snprintf(buf, sizeof buf, "%.17g", v);
  for (int p = 1; p <= 17 && !(v == std::floor(v) && std::fabs(v) < 1e15); ++p) {
    char t[40];
    std::snprintf(t, sizeof t, "%.*g", p, v);
    if (std::strtod(t, nullptr) == v) return t;
  }
  // Reached by whole numbers, and by NaN, which equals nothing strtod returns.
  return buf;
}

String number_text(double v) { return host_text::from_utf8(number_text_utf8(v)); }

}  // namespace ulra
