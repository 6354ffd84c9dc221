// Token conversions and their value checks: computed values that break a rule are
// reported once and clamped; only the strict mode stops.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "style/check.h"
#include "style/color.h"
#include "style/tokens.h"

namespace ulra {
namespace {

// Turns style tokens into numbers and checks what becomes of values that break a rule, then checks
// alpha multiplication and blending on packed colour words. Outside strict mode a broken value is
// clamped and its message goes into a process-wide list; in strict mode the program stops with
// that message. The fixture resets both the switch and the list before each of its tests, while
// the colour tests need neither.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

class StyleCheck : public ::testing::Test {
 protected:
  // Tests here compare the whole report list, so a message left by an earlier test would make them
  // fail.
  void SetUp() override {
    set_style_strict(false);
    style_reports_clear();
  }
};

TEST_F(StyleCheck, SpacingScaleFollowsItsTable) {
  struct Step {
    Space::Tag tag;
    double px;
  };
  // A step is its name times 4 px, so S4_5 is 18 and S1_25 is 5. SPx stands outside that rule at 1
  // px.
  const Step steps[] = {{Space::S0, 0},    {Space::SPx, 1},   {Space::S0_5, 2}, {Space::S1_25, 5},
                        {Space::S4_5, 18}, {Space::S12, 48},  {Space::S14, 56}, {Space::S20, 80},
                        {Space::S52, 208}, {Space::S72, 288}, {Space::S96, 384}};
  for (const Step& s : steps) {
    EXPECT_EQ(Space(s.tag).px(), s.px) << space_step_name(s.tag);
    EXPECT_EQ(Len::step(s.tag).points(), s.px);
    // A spacing step must survive the trip into Len and back to the same tag.
    EXPECT_EQ(Len::step(s.tag).as_space(), Space(s.tag));
  }
  // These pin the numeric values of the tags: one inserted ahead of them shifts the number and
  // fails here.
  EXPECT_EQ(int(Space::Exact), 37);
  EXPECT_EQ(int(Len::S96), 43);
  EXPECT_EQ(int(Color::FieldHover), 41);
  EXPECT_EQ(int(Color::Data), 45);
  EXPECT_EQ(int(Radius::Exact), 14);
  EXPECT_EQ(int(Opacity::Exact), 21);
}

TEST_F(StyleCheck, LengthConversions) {
  // Full has no length of its own in points, so the answer is nullopt and not 0.
  EXPECT_EQ(Len(Len::Full).points(), std::nullopt);
  EXPECT_EQ(Len::fixed(7).points(), 7);
  // The argument is what comes back when the length sets no bound, as with Hug; within(30) does
  // set one and ignores it.
  EXPECT_EQ(Len(Len::Hug).bound_px(1e9), 1e9);
  EXPECT_EQ(Len::within(30).bound_px(0), 30);
  EXPECT_EQ(Len(Len::Full).node_size(), (NodeSize{NodeSize::Grow, 1}));
  EXPECT_EQ(Len::grow(2).node_size(), (NodeSize{NodeSize::Grow, 2}));
  EXPECT_EQ(Len(Len::Cut).node_size(), (NodeSize{NodeSize::Cut, 0}));
  EXPECT_EQ(Len::pct(50).node_size(), (NodeSize{NodeSize::Percent, 50}));
  EXPECT_EQ(Len(Len::S4).node_size(), (NodeSize{NodeSize::Points, 16}));
  EXPECT_EQ(len_show(Len::grow(2)), "Grow(2)");
  EXPECT_EQ(len_show(Len::fixed(0.5)), "Fixed(0.5)");
  EXPECT_EQ(len_show(Len(Len::S0_5)), "S0_5");
  EXPECT_EQ(len_show(Len(Len::Hug)), "Hug");
  EXPECT_TRUE(style_reports().empty());
}

TEST_F(StyleCheck, ComputedValuesAreReportedOnceAndClamped) {
  // A width less an inset, NaN from a division: none of these may end the program.
  EXPECT_EQ(Space::exact(-8).px(), 0);
  // The same message a second time adds nothing to the list, so Exact(-8) appears once in the
  // expected reports.
  EXPECT_EQ(Space::exact(-8).px(), 0);
  // Margins may be negative, so -8 passes unchanged and without a report. Only NaN is turned into
  // 0 on this path.
  EXPECT_EQ(Space::exact(-8).margin_px(), -8);
  EXPECT_EQ(Space::exact(nan).margin_px(), 0);
  EXPECT_EQ(Len::fixed(nan).node_size(), (NodeSize{NodeSize::Points, 0}));
  EXPECT_EQ(Len::pct(-5).node_size(), (NodeSize{NodeSize::Percent, 0}));
  // A share cannot serve as a bound, so the argument comes back and the misuse is reported.
  EXPECT_EQ(Len::pct(50).bound_px(1e9), 1e9);
  EXPECT_EQ(Len::within(10).node_size(), (NodeSize{NodeSize::Auto, 0}));
  EXPECT_EQ(Opacity::exact(1.5).value(), 1);
  EXPECT_EQ(Opacity::exact(-1).value(), 0);
  // NaN falls to the lower end, 0, and not to 1.
  EXPECT_EQ(Opacity::exact(nan).value(), 0);
  const std::vector<std::string> expected = {
      "style: Space Exact(-8) is below 0",
      "style: a margin's Exact is NaN",
      "style: Len Exact(nan) is below 0",
      "style: Len Pct Exact(-5) is below 0",
      "style: a bound is not a share (Pct(50))",
      "style: Within(10) is a least across (min_w), not a size",
      "style: Opacity Exact(1.5) is not within 0 \u2026 1",
      "style: Opacity Exact(-1) is not within 0 \u2026 1",
      "style: Opacity Exact(nan) is not within 0 \u2026 1",
  };
  // Order matters as well: messages stand in the order in which they were first raised.
  EXPECT_EQ(style_reports(), expected);
}

TEST_F(StyleCheck, StrictModeStopsWithTheMessage) {
  // The statement runs in a child process, so strict mode set there does not reach the tests that
  // follow. The pattern is a regular expression, hence the escaped brackets.
  EXPECT_DEATH(
      {
        set_style_strict(true);
        (void)Space::exact(-1).px();
      },
      "style: Space Exact\\(-1\\) is below 0\n  at ");
}

TEST_F(StyleCheck, OpacityWordsAreHundredths) {
  EXPECT_EQ(Opacity(Opacity::O100).value(), 1.0);
  // Compared without a tolerance, so the result must be the very double that the literal 0.05
  // gives.
  EXPECT_EQ(Opacity(Opacity::O5).value(), 0.05);
  EXPECT_EQ(Opacity(Opacity::O15).value(), 0.15);
  EXPECT_EQ(Opacity(Opacity::O0).value(), 0.0);
}

TEST_F(StyleCheck, StrokesShadowsTrackingWeights) {
  EXPECT_EQ(Stroke(Stroke::B0_5).px(), 0.5);
  EXPECT_EQ(Stroke(Stroke::B8).px(), 8);
  EXPECT_EQ(Shadow(Shadow::NoShadow).spec(), (ShadowSpec{0, -1}));
  EXPECT_EQ(Shadow(Shadow::Lg).spec(), (ShadowSpec{15, 10}));
  EXPECT_EQ(Shadow::cast(3, 2, 0xff).spec(), (ShadowSpec{3, 2}));
  // Tracking is a share of the text size: 0.1 of 20 is 2, and Tight is -0.025 of 40, or -1.
  EXPECT_EQ(Tracking(Tracking::Widest).px(20), 2);
  EXPECT_EQ(Tracking(Tracking::Tight).px(40), -1);
  EXPECT_EQ(Weight(Weight::Semibold).value(), 600);
}

TEST(ColourArithmetic, AlphaMultiplication) {
  EXPECT_EQ(alpha_mul(0x112233ff, 0.5), 0x11223380u);  // 127.5 goes up
  EXPECT_EQ(alpha_mul(0x112233ff, 0), 0x11223300u);
  // The factor is held within 0 and 1: -3 and NaN act as 0, and 7 acts as 1, so alpha never rises
  // above what it was.
  EXPECT_EQ(alpha_mul(0x112233ff, -3), 0x11223300u);
  EXPECT_EQ(alpha_mul(0x112233ff, nan), 0x11223300u);
  EXPECT_EQ(alpha_mul(0x11223380, 1), 0x11223380u);
  EXPECT_EQ(alpha_mul(0x11223380, 7), 0x11223380u);
}

TEST(ColourArithmetic, BlendLaysTheTopOverTheBottom) {
  EXPECT_EQ(blend_colours(0x336699ff, 0xffffff00), 0x336699ffu);  // transparent top: bottom
  EXPECT_EQ(blend_colours(0x336699ff, 0x102030ff), 0x102030ffu);  // opaque top: top
  EXPECT_EQ(blend_colours(0x33669900, 0x10203080), 0x10203080u);  // transparent bottom: top
  EXPECT_EQ(blend_colours(0xffffffff, 0xe4e4e8b8), 0xececeeffu);  // opaque bottom
  // Each alpha is 128/255, about 0.502. Together they cover 0.502 + 0.502 * 0.498 = 0.752, or
  // 0xc0. Blue, on top, holds 0.502/0.752 of the colour (0xaa) and red the rest (0x55).
  EXPECT_EQ(blend_colours(0xff000080, 0x0000ff80), 0x5500aac0u);  // both translucent
  EXPECT_EQ(over(0xffffffff, 0xe4e4e8b8), blend_colours(0xffffffff, 0xe4e4e8b8));
}

}  // namespace
}  // namespace ulra
