#include "paint/corners.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ulra {
namespace {

TEST(CornerGeometry, SmoothnessByRoom) {
  struct Case {
    double r, room, want;
  } cases[] = {{8, 8, 0}, {8, 10, 1}, {8, 9, 0.5}, {0, 10, 0}, {8, 100, 1}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(corner_smoothness(c.r, c.room), c.want) << c.r;
}

TEST(CornerGeometry, CapsuleEaseIsZeroOutsideItsSpan) {
  double k = 0.8;
  EXPECT_EQ(capsule_ease(1 - 0.675 * k, k), 0);
  EXPECT_EQ(capsule_ease(0.1, k), 0);
  EXPECT_EQ(capsule_ease(1 + 0.4 * k, k), 0);
  EXPECT_EQ(capsule_ease(1.0, 0), 0);
  EXPECT_EQ(capsule_ease(1.0, -1), 0);
  EXPECT_GT(std::fabs(capsule_ease(1.0, k)), 0);
}

TEST(CornerGeometry, RoundDistanceAtZeroSmoothing) {
  // A 40 x 20 box (half sides 20, 10) with radius 6: corner centre at (14, 4).
  double d = smooth_corner_distance(20, 10, 20, 10, 6, 0, 1e30);
  EXPECT_NEAR(d, std::sqrt(36.0 + 36.0) - 6, 1e-12);
  EXPECT_NEAR(smooth_corner_distance(0, 0, 20, 10, 6, 0, 1e30), -10, 1e-12);
  EXPECT_NEAR(smooth_corner_distance(25, 0, 20, 10, 6, 0, 1e30), 5, 1e-12);
}

TEST(CornerGeometry, FullSmoothingReachesAQuarterFurtherAlongEachEdge) {
  // Radius 8 fully smoothed starts its curve 10 px from the corner: a point on the top edge
  // 9 px from the corner is already outside the curve, one 11 px away lies on the edge.
  double hx = 50, hy = 50;
  EXPECT_GT(smooth_corner_distance(hx - 9, hy, hx, hy, 8, 1, 1e30), 0);
  EXPECT_NEAR(smooth_corner_distance(hx - 11, hy, hx, hy, 8, 1, 1e30), 0, 1e-3);
  // The curve's reach is capped at the half side.
  EXPECT_NEAR(smooth_corner_distance(0, 4, 4, 4, 8, 1, 1e30),
              smooth_corner_distance(0, 4, 4, 4, 3.2, 1, 1e30), 1e-12);
}

TEST(CornerGeometry, RoundedRectDistance) {
  Corners4 none{}, r4 = {4, 4, 4, 4}, s0{};
  EXPECT_NEAR(rounded_rect_distance(0, 0, 0, 0, 40, 20, none, none, 1e30), 0, 1e-12);
  EXPECT_NEAR(rounded_rect_distance(20, 10, 0, 0, 40, 20, none, none, 1e30), -10, 1e-12);
  // The corner point of a rounded clip lies outside it by (sqrt 2 - 1) r.
  EXPECT_NEAR(rounded_rect_distance(0, 0, 0, 0, 40, 20, r4, s0, 1e30), 4 * (std::sqrt(2.0) - 1),
              1e-9);
  EXPECT_LT(rounded_rect_distance(20, 10, 0, 0, 40, 20, r4, s0, 1e30), 0);
}

TEST(CornerGeometry, SmoothPow) {
  EXPECT_NEAR(smooth_pow(2, 0.5), std::sqrt(2.0), 1e-12);
  EXPECT_EQ(smooth_pow(0, 3), 0);
  EXPECT_EQ(smooth_pow(-1, 3), 0);
  EXPECT_EQ(smooth_pow(1, 7.5), 1);
  EXPECT_EQ(smooth_pow(5, 0), 1);
  EXPECT_NEAR(smooth_pow(10, 3), 1000, 1e-9);
  EXPECT_NEAR(smooth_pow(0.3, 2.4142), std::pow(0.3, 2.4142), 1e-13);
}

TEST(CornerGeometry, SmoothPowEndsForInfiniteAndHugeInput) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(smooth_pow(inf, 2), inf);
  EXPECT_EQ(smooth_pow(2, inf), inf);
  EXPECT_EQ(smooth_pow(0.5, inf), 0);
  EXPECT_TRUE(std::isnan(smooth_pow(2, std::nan(""))));
  EXPECT_EQ(smooth_pow(std::nan(""), 2), 0);
  // A large exponent scales in one step instead of k doublings.
  EXPECT_NEAR(smooth_pow(2, 1000) / std::ldexp(1.0, 1000), 1, 1e-12);
  EXPECT_EQ(smooth_pow(2, 1e300), inf);
  EXPECT_EQ(smooth_pow(2, -1e300), 0);
}

TEST(CornerGeometry, DashedOutline) {
  auto dashes = dash_rounded_rect(100, 20, 0, 2);
  ASSERT_EQ(dashes.size(), 24u);                          // perimeter 240, period 10
  for (const auto& d : dashes) ASSERT_EQ(d.size(), 18u);  // 8 steps, 9 points
  EXPECT_DOUBLE_EQ(dashes[0][0], 0);
  EXPECT_DOUBLE_EQ(dashes[0][16], 6);  // dash length 6 along the top edge
  EXPECT_DOUBLE_EQ(dashes[1][0], 10);
  // Dash 10 starts at 100 along: the top-right corner, going down the right edge.
  EXPECT_DOUBLE_EQ(dashes[10][0], 100);
  EXPECT_DOUBLE_EQ(dashes[10][3], 0.75);
}

TEST(CornerGeometry, SmallHelpers) {
  EXPECT_TRUE(fits_bounds(std::nullopt, 0, -5, 1));
  EXPECT_FALSE(fits_bounds(std::nullopt, -0.1, 0, 1));
  FitBounds b{10, 20, 0, 5};
  EXPECT_TRUE(fits_bounds(b, 9.5, 5.5, 1));
  EXPECT_FALSE(fits_bounds(b, 20.6, 0, 1));
  EXPECT_EQ(positive_gap(5, 3), 2);
  EXPECT_EQ(positive_gap(3, 5), 0);
  EXPECT_EQ(min_less_half(4, 2, 6), 3);
  Point2 p = arc_point(2, 1, 1, 0, 1);
  EXPECT_NEAR(p.x, 1, 1e-12);
  EXPECT_NEAR(p.y, 3, 1e-12);
}

}  // namespace
}  // namespace ulra
