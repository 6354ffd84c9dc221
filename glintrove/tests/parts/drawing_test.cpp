#include <gtest/gtest.h>

#include <vector>

#include <string>

#include <cstdio>

#include <cmath>
#include <limits>

#include "rovel/common/drawing.h"

namespace rovel {
namespace {

TEST(RectPath, NumbersToOneDecimalInTheirShortestForm) {
  EXPECT_EQ(rect_path(10, 20.25, 5, 3), u"M10 20.3H15V23.3H10Z");
  EXPECT_EQ(rect_path(0, 0, 0.04, 32), u"M0 0H0V32H0Z");
  EXPECT_EQ(rect_path(-0.04, -1.25, 1, 1), u"M0 -1.2H1V-0.2H0Z");
  EXPECT_EQ(rect_path(1.05, 0, 0, 0), u"M1.1 0H1.1V0H1.1Z");
}

// Path numbers read as the formatted print of their tenths reads them, across signs, the
// rounding edges, whole numbers, large values and what is not a number.
TEST(PathNumber, WritesWhatAFormattedPrintWrites) {
  auto printed = [](double v) {
    double r = std::floor(v * 10 + 0.5) / 10;
    if (!std::isfinite(r) || r == 0) r = 0;
    long long t = std::llround(r * 10);
    char buf[48];
    if (t % 10 == 0)
      std::snprintf(buf, sizeof buf, "%lld", t / 10);
    else
      std::snprintf(buf, sizeof buf, "%s%lld.%lld", t < 0 ? "-" : "", std::llabs(t) / 10,
                    std::llabs(t) % 10);
    return std::string(buf);
  };
  std::vector<double> values{0,    -0.0,     0.04,      0.05,    -0.05,  -0.04, 0.95,  -0.95,
                             9.96, -9.96,    10,        -10,     123.45, 1e15,  -1e15, 4.2e17,
                             NAN,  INFINITY, -INFINITY, 1439.99, 0.1,    -0.1,  5e-324};
  for (int i = -3000; i <= 3000; ++i) values.push_back(i * 0.0137);
  for (double v : values) {
    String out = u"x";
    append_path_number(out, v);
    EXPECT_EQ(std::string(out.begin() + 1, out.end()), printed(v)) << v;
  }
}

TEST(HatchPath, StripesEverySevenOnTheAbsoluteGrid) {
  EXPECT_EQ(hatch_path(0, 0, 4), u"");
  // A box 4 high from x 7 to 21: a stripe every 7 units, each rising 4 over 4.
  EXPECT_EQ(hatch_path(7, 14, 4), u"M10 4L14 0M17 4L21 0");
  // Neighbouring boxes line up: the same stripe continues across the boundary.
  String left = hatch_path(0, 9, 10), right = hatch_path(9, 5, 10);
  EXPECT_EQ(left, u"M0 7L7 0M4 10L9 5");
  EXPECT_EQ(right, u"M9 5L14 0M11 10L14 7");
}

TEST(QuarterUnits, RoundsQuartersAndSaturates) {
  EXPECT_EQ(quarter_units(1.3), 5);
  EXPECT_EQ(quarter_units(-2), 0);
  EXPECT_EQ(quarter_units(NAN), 0);
  EXPECT_EQ(quarter_units(1e12), std::numeric_limits<int32_t>::max());
}

}  // namespace
}  // namespace rovel
