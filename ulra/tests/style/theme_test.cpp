// Themes: colour roles, derived colours, tables and corner expressions.
#include <gtest/gtest.h>

#include "style/check.h"
#include "style/theme.h"

namespace ulra {
namespace {

// Reads colours, radii, line heights and text sizes through a Theme and compares them with literal
// values, then resolves corner expressions against a CornerContext. Colours are words with red in
// the top byte and alpha in the lowest. A theme alone knows no outer corner, so radii that depend
// on one give a fallback or 0 there, while corner_resolve() takes the outer radius from its
// context. The clamping test first sets the shared strict switch and empties the shared report
// list.
struct RoleCase {
  Color::Tag role;
  Rgba light, dark;
};

TEST(Theme, EveryColourRoleHasItsLightAndDarkValue) {
  const RoleCase roles[] = {
      {Color::Clear, 0x00000000, 0x00000000},      {Color::Bg, 0xffffffff, 0x1f2023ff},
      {Color::Surface, 0xffffffff, 0x2a2c31ff},    {Color::Raised, 0xe4e4e8ff, 0x2a2c31ff},
      {Color::Card, 0xf6f6f7ff, 0x28292cff},       {Color::Fg, 0x24272bff, 0xe9e9eaff},
      {Color::Muted, 0x565b62ff, 0xa8aaaeff},      {Color::Subtle, 0x565b62ff, 0xa8aaaeff},
      {Color::Faint, 0xf1f1f2ff, 0x313237ff},      {Color::Line, 0x322d2424, 0xe9e9ea19},
      {Color::Border, 0xc1c4c9ff, 0x3d3f44ff},     {Color::Accent, 0xdc5929ff, 0xe97342ff},
      {Color::AccentText, 0x982e01ff, 0xff9e71ff}, {Color::AccentBg, 0x982e012e, 0xff9e7129},
      {Color::OnAccent, 0xffffffff, 0xffffffff},   {Color::Primary, 0x24272bff, 0xecededff},
      {Color::OnPrimary, 0xffffffff, 0x1f2023ff},  {Color::Positive, 0x006a3fff, 0x68c894ff},
      {Color::Danger, 0x9a2830ff, 0xff9a97ff},     {Color::DangerBg, 0x9a28302e, 0xff9a9729},
      {Color::OnDanger, 0xffffffff, 0x1f2023ff},   {Color::Neutral, 0x24272b13, 0xe9e9ea0e},
      {Color::Hover, 0x26211711, 0xffffff0d},      {Color::Selected, 0xebe7e1ff, 0x323338ff},
      {Color::Focus, 0x646970ff, 0x8a8d93ff},      {Color::Scrim, 0x13161b33, 0x00000080},
      {Color::Link, 0x0047aeff, 0x8eb8feff},       {Color::ShadowC, 0x13161b1a, 0x00000073},
      {Color::Warn, 0xd9962bff, 0xd9962bff},       {Color::WarnInk, 0x6e4802ff, 0xe6b55dff},
      {Color::Tint, 0x24272b0f, 0xe9e9ea0f},       {Color::TintStrong, 0x322d2424, 0xe9e9ea19},
      {Color::Floating, 0xececeeff, 0x27292dff},   {Color::Veil, 0x0000009e, 0x0000009e},
      {Color::VeilDeep, 0x000000eb, 0x000000eb},   {Color::OnVeil, 0xffffffff, 0xffffffff},
      {Color::Theater, 0x000000ff, 0x000000ff},    {Color::Lifted, 0xffffffff, 0xe9e9ea1f},
      {Color::Wash, 0x322d2411, 0xffffff0d},       {Color::Sidebar, 0xf6f5f1ff, 0x19191bff},
      {Color::ListGround, 0xfbfaf9ff, 0x1c1d20ff}, {Color::FieldHover, 0x9a9ea3ff, 0x5d6066ff},
  };
  // A role added to Color without a row here stops the test before the loop.
  ASSERT_EQ(std::size(roles), size_t(Color::role_count));
  Theme light = theme_light(), dark = theme_dark();
  EXPECT_EQ(light.dark, 0);
  EXPECT_EQ(dark.dark, 1);
  for (const RoleCase& r : roles) {
    EXPECT_EQ(light.color(r.role), r.light) << int(r.role);
    EXPECT_EQ(dark.color(r.role), r.dark) << int(r.role);
  }
}

TEST(Theme, ComputedColours) {
  Theme light = theme_light();
  EXPECT_EQ(light.color(Color::over(Color::Bg, Color::Clear)), light.color(Color::Bg));
  // Half of alpha 255 is 127.5, which rounds up to 128, or 0x80.
  EXPECT_EQ(light.color(Color::alpha(Color::Fg, Opacity::O50)), 0x24272b80u);
  // The argument is a whole colour word, so 0xff is opaque black and not a blue.
  EXPECT_EQ(light.color(Color::exact(0xff)), 0xffu);
  EXPECT_EQ(light.color(Color::data(0x12345678)), 0x12345678u);
  // Floating equals this mix in the light theme: 0.72 of 255 rounds to 184 (0xb8), and 0xe4 at
  // that alpha over white gives 235.5, rounded to 0xec.
  EXPECT_EQ(light.color(Color::over(Color::Bg, Color::alpha(Color::Raised, Opacity::exact(0.72)))),
            light.color(Color::Floating));
}

TEST(Theme, TablesAndRadii) {
  Theme t = theme_light();
  // With no outer corner to follow, inner_or() gives its fallback, Lg, which is 8.
  EXPECT_EQ(t.radius(Radius::inner_or(Radius::Lg)), 8);
  EXPECT_EQ(t.radius(Radius::Full), 1000000);
  EXPECT_EQ(t.radius(Radius::Around), 0);
  EXPECT_EQ(t.radius(Radius::Inner), 0);
  EXPECT_EQ(t.radius(Radius::Xl4), 32);
  EXPECT_EQ(t.radius(Radius::Sm), 2);
  // Four separate corners reduce to the largest of them when one number is asked for.
  EXPECT_EQ(t.radius(Radius::corners(1, 9, 3, 4)), 9);
  // Step 0 gives no line height at all, which callers must keep apart from a height of 0.
  EXPECT_EQ(t.leading(Leading::step(0)), std::nullopt);
  EXPECT_EQ(t.leading(Leading::step(3)), 19);
  EXPECT_EQ(t.leading(Leading::exact(7)), 7);
  EXPECT_EQ(t.text_size(TextSize::step(12)), (TextSizePair{18, 28}));
  EXPECT_EQ(t.text_size(TextSize::step(19)), (TextSizePair{72, 72}));
  EXPECT_EQ(t.text_size(TextSize::exact(13, 17)), (TextSizePair{13, 17}));
}

TEST(Theme, NegativeComputedRadiiAreClampedNotFatal) {
  // Must come before the reads below, since strict mode ends the program at a broken value instead
  // of clamping it. The list is emptied so that the count at the end covers this test alone.
  set_style_strict(false);
  style_reports_clear();
  Theme t = theme_light();
  EXPECT_EQ(t.radius(Radius::exact(-3)), 0);
  // The -1 is raised to 0 and reported, then the largest corner, 2, is returned.
  EXPECT_EQ(t.radius(Radius::corners(-1, 2, 0, 0)), 2);
  EXPECT_EQ(t.leading(Leading::exact(-1)), 0);
  EXPECT_EQ(t.text_size(TextSize::exact(-12, 16)), (TextSizePair{0, 16}));
  // One report for each of the four reads above, as their messages differ.
  EXPECT_EQ(style_reports().size(), 4u);
}

TEST(Theme, EqualityAndDerivedThemes) {
  EXPECT_EQ(theme_light(), theme_light());
  EXPECT_NE(theme_light(), theme_dark());
  Theme pl = theme_palette_light(), pd = theme_palette_dark();
  EXPECT_EQ(pl.bg, 0xf5f3efffu);
  // The palette theme changes bg but keeps the surface of the light theme.
  EXPECT_EQ(pl.surface, theme_light().surface);
  EXPECT_EQ(pd.warn_ink, 0xeeaa44ffu);
  EXPECT_EQ(pl.type_numbers[3], 15);
  EXPECT_EQ(pd.type_numbers[7], 38);
  EXPECT_EQ(pd.dark, 1);
  Theme nan_theme = theme_light();
  nan_theme.corner_a = std::numeric_limits<double>::quiet_NaN();
  // Equality looks at corner_a as a number, and NaN never equals itself. A theme holding one
  // therefore differs even from itself, and a comparison made to detect a change would report one
  // each time.
  EXPECT_NE(nan_theme, nan_theme);
}

TEST(CornerExpressions, InsetsFollowTheOuterCornerOrFallBack) {
  // Window radius 10, no rule, zoom 1. inset() takes the outer corner, the distance and a fallback
  // radius: 10 less 4 gives 6, and the fallback 2 is not used.
  CornerContext ctx{10, std::nullopt, 1};
  EXPECT_EQ(corner_resolve(CornerExpr::Window, ctx), 10);
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::Window, 4, 2), ctx), 6);
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::Window, 10, 2), ctx),
            2);  // inset not below outer
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::fixed(0), 1, 3), ctx),
            3);  // no outer radius
  EXPECT_EQ(corner_applied_inset(CornerExpr::inset(CornerExpr::Window, 4, 2), ctx), 4);
  // An inset of 12 does not fit in a radius of 10, so the fallback is taken and no inset counts as
  // applied.
  EXPECT_EQ(corner_applied_inset(CornerExpr::inset(CornerExpr::Window, 12, 2), ctx), std::nullopt);
  // This gives the radius of the outer corner itself, 8, before the inset of 1 is taken off.
  EXPECT_EQ(corner_outer_px(CornerExpr::inset(CornerExpr::fixed(8), 1, 0), ctx), 8);

  CornerContext ruled{10, CornerRule{4, 12, 1, 6}, 2};
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::Window, 4, 1), ruled), 6);
  // Without a rule this would give 10 less 8, or 2; the rule turns the inset down, so the fallback
  // 1 is used.
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::Window, 8, 1), ruled),
            1);  // inset above the rule
  EXPECT_EQ(corner_resolve(CornerExpr::inset(CornerExpr::fixed(4), 2, 1), ruled),
            1);  // 2 px below least
}

}  // namespace
}  // namespace ulra
