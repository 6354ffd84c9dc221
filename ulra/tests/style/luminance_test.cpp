// Relative luminance: the sRGB knee sits at 0.04045, and 8-bit words read as their channels.
#include "style/luminance.h"

#include <gtest/gtest.h>

#include <cmath>

namespace ulra {
namespace {

TEST(Luminance, ChannelsTurnLinearAtTheSrgbKnee) {
  struct Case {
    double v, want;
  };
  const Case cases[] = {
      {0, 0},
      {0.04, 0.04 / 12.92},  // between the old 0.03928 and the knee: still the straight part
      {0.04045, 0.04045 / 12.92},
      {0.5, std::pow((0.5 + 0.055) / 1.055, 2.4)},
      {1, 1},
  };
  for (const Case& c : cases) EXPECT_NEAR(linear_channel(c.v), c.want, 1e-12) << c.v;
}

TEST(Luminance, WordsAndChannelsAgree) {
  EXPECT_NEAR(relative_luminance_rgba(0xFFFFFF00u), 1, 1e-12) << "alpha is not looked at";
  EXPECT_EQ(relative_luminance_rgba(0x000000FFu), 0);
  EXPECT_NEAR(relative_luminance_rgba(0x336699FFu),
              relative_luminance(0x33 / 255.0, 0x66 / 255.0, 0x99 / 255.0), 1e-15);
  EXPECT_NEAR(relative_luminance(0, 1, 0), 0.7152, 1e-12);
}

}  // namespace
}  // namespace ulra
