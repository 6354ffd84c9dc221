#include <gtest/gtest.h>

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
