#pragma once
// Themes: the numbers behind the theme-dependent tokens, and the resolution of
// corners that follow the window's rounded corner or an enclosing rounded box.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "style/color.h"
#include "style/tokens.h"

namespace ulra {

// Least and greatest radius, least and greatest inset that rounded boxes keep to.
struct CornerRule {
  double least_radius = 0, greatest_radius = 0, least_inset = 0, greatest_inset = 0;
  friend bool operator==(const CornerRule&, const CornerRule&) = default;
};

// What corner expressions are resolved against.
struct CornerContext {
  double window_radius = 0;
  std::optional<CornerRule> rule;
  double zoom = 1;
};

struct TextSizePair {
  double size = 0, leading = 0;
  friend bool operator==(const TextSizePair&, const TextSizePair&) = default;
};

struct Theme {
  int dark = 0;
  Rgba bg = 0, surface = 0, fg = 0, muted = 0, subtle = 0, faint = 0, border = 0, line = 0;
  Rgba accent = 0, on_accent = 0, primary = 0, on_primary = 0, positive = 0, danger = 0;
  Rgba on_danger = 0, hover = 0, field_hover = 0, focus = 0, scrim = 0, shadow_c = 0;
  Rgba paper = 0xffffffff;
  std::array<double, 8> type_numbers{12, 20, 42, 13, 12, 16, 22, 36};
  double ring_width = 2;
  double ring_gap = 2;
  Rgba raised = 0, card = 0, accent_text = 0, accent_bg = 0, danger_bg = 0, neutral = 0;
  Rgba selected = 0, link = 0, warn = 0, warn_ink = 0, lifted = 0, wash = 0, sidebar = 0;
  Rgba list_ground = 0;
  std::array<TextSizePair, 20> text_sizes{};
  std::array<double, 9> leadings{};
  std::array<double, 9> radii{};
  std::vector<double> corner_ladder;
  std::optional<CornerRule> corner_rule;
  double corner_a = 0;
  double corner_b = 0;
  double line_factor = 0;
  int tabular_digits = 1;

  Rgba color(const Color& c) const;
  double radius(const Radius& r) const;
  std::optional<double> leading(const Leading& l) const;
  TextSizePair text_size(const TextSize& t) const;

  // Field by field; Doubles by == (a NaN never equals).
  friend bool operator==(const Theme&, const Theme&) = default;
};

Theme theme_light();
Theme theme_dark();
// The component library's two base themes.
Theme theme_palette_light();
Theme theme_palette_dark();

double corner_resolve(const CornerExpr& e, const CornerContext& ctx);
std::optional<double> corner_applied_inset(const CornerExpr& e, const CornerContext& ctx);
std::optional<double> corner_outer_px(const CornerExpr& e, const CornerContext& ctx);

// The window's corner context as the host sees it; Follow radii resolve against it
// when no node is given. The window layer installs the source.
using CornerContextSource = CornerContext (*)();
void set_corner_context_source(CornerContextSource source);
CornerContext host_corner_context();

}  // namespace ulra
