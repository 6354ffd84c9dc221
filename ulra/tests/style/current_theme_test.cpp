// The theme in force: override, then default theme, then the context's theme.
#include <gtest/gtest.h>

#include "style/current_theme.h"

namespace ulra {
namespace {

// Sets the process-wide theme signals, the theme closure and the window corner source, then reads
// the outcome through current_theme() and corner_context(). With no override, closure or default
// set, the light theme comes back. These settings outlive a test, so each test unsets what it set
// before it ends.
TEST(CurrentTheme, OverrideThenDefaultThenContext) {
  EXPECT_EQ(current_theme(), theme_light());
  default_theme_signal().set(theme_dark());
  EXPECT_EQ(current_theme().dark, 1);
  theme_override_signal().set(
      std::make_shared<const std::function<Theme()>>([] { return theme_palette_light(); }));
  EXPECT_EQ(current_theme(), theme_palette_light());
  theme_override_signal().set(ThemeOverride{});
  default_theme_signal().set(std::nullopt);
  EXPECT_EQ(current_theme(), theme_light());
}

TEST(CurrentTheme, ThemeClosureWinsOverTheDefaultTheme) {
  default_theme_signal().set(theme_dark());
  set_theme_closure(
      std::make_shared<const std::function<Theme()>>([] { return theme_palette_light(); }));
  EXPECT_EQ(current_theme(), theme_palette_light());
  // The default theme set before the closure is still in place, so removing the closure uncovers
  // it and dark reads 1.
  set_theme_closure(nullptr);
  EXPECT_EQ(current_theme().dark, 1);
  default_theme_signal().set(std::nullopt);
}

TEST(CurrentTheme, CornerContextCarriesTheRuleOfTheThemeInForce) {
  Theme ruled = theme_light();
  ruled.corner_rule = CornerRule{4, 12, 1, 6};
  default_theme_signal().set(ruled);
  set_window_corner_source([] { return WindowCornerReading{9, 1.5}; });
  CornerContext ctx = corner_context();
  EXPECT_EQ(ctx.window_radius, 9);
  EXPECT_EQ(ctx.zoom, 1.5);
  ASSERT_TRUE(ctx.rule);
  EXPECT_EQ(*ctx.rule, (CornerRule{4, 12, 1, 6}));
  set_window_corner_source(nullptr);
  default_theme_signal().set(std::nullopt);
}

}  // namespace
}  // namespace ulra
