/*
 * Picks the theme in force from two lazily created signals and two replaceable source functions.
 * The lookup stops at the first source that yields a theme, so the default-theme signal is read,
 * and thereby tracked, only while no override is set. The corner reading goes through the same
 * lookup for its rule.
 */
#include "style/current_theme.h"

namespace ulra {
namespace {

Theme light_context_theme() {
  static const Theme light = theme_light();
  return light;
}

WindowCornerReading no_window_corner() { return {}; }

ContextThemeSource g_context_theme = &light_context_theme;
WindowCornerSource g_window_corner = &no_window_corner;

}  // namespace

Signal<ThemeOverride>& theme_override_signal() {
  static Signal<ThemeOverride> s{ThemeOverride{}};
  return s;
}

Signal<std::optional<Theme>>& default_theme_signal() {
  static Signal<std::optional<Theme>> s{std::optional<Theme>{}};
  return s;
}

void set_context_theme_source(ContextThemeSource source) {
  // Null puts the built-in source back, so the pointer can be called without a check.
  g_context_theme = source ? source : &light_context_theme;
}

void set_theme_closure(ThemeOverride closure) { theme_override_signal().set(std::move(closure)); }

void set_window_corner_source(WindowCornerSource source) {
  g_window_corner = source ? source : &no_window_corner;
}

Theme current_theme() {
  const ThemeOverride& fn = theme_override_signal().get();
  // Either the pointer or the function it holds may be empty.
  if (fn && *fn) return (*fn)();
  const std::optional<Theme>& fallback = default_theme_signal().get();
  if (fallback) return *fallback;
  return g_context_theme();
}

CornerContext corner_context() {
  WindowCornerReading w = g_window_corner();
  return CornerContext{w.radius, current_theme().corner_rule, w.zoom};
}

}  // namespace ulra
