#pragma once
// The theme in force, read tracked so that a change of theme re-resolves every style
// that read it.
#include <functional>
#include <memory>
#include <optional>

#include "signals/signal.h"
#include "style/theme.h"

namespace ulra {

using ThemeOverride = std::shared_ptr<const std::function<Theme()>>;

// An optional function whose result is the theme; set, it wins over everything.
Signal<ThemeOverride>& theme_override_signal();
// Sets the current window's theme closure (the override above).
void set_theme_closure(ThemeOverride closure);
// The default theme when one is set.
Signal<std::optional<Theme>>& default_theme_signal();

// The theme of the current window's context; the window layer installs its reader.
// Without one the light theme holds.
using ContextThemeSource = Theme (*)();
void set_context_theme_source(ContextThemeSource source);

// The override's result, else the default theme, else the context's theme.
Theme current_theme();

// The window's corner radius and zoom as the window layer reads them (tracked).
struct WindowCornerReading {
  double radius = 0;
  double zoom = 1;
};
using WindowCornerSource = WindowCornerReading (*)();
void set_window_corner_source(WindowCornerSource source);

// The window corner radius, the rule of the theme in force and the zoom, tracked.
CornerContext corner_context();

}  // namespace ulra
