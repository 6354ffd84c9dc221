#include "style/theme.h"

#include <algorithm>
#include <cmath>

#include "style/check.h"

namespace ulra {
namespace {

CornerContext no_host_context() { return CornerContext{}; }
CornerContextSource g_corner_source = &no_host_context;

constexpr TextSizePair kTextSizes[20] = {
    {12, 16}, {12, 16}, {14, 20}, {16, 24}, {20, 28}, {30, 36}, {36, 40},
    {10, 14}, {11, 16}, {12, 16}, {14, 20}, {16, 24}, {18, 28}, {20, 28},
    {24, 32}, {30, 36}, {36, 40}, {48, 48}, {60, 60}, {72, 72},
};
constexpr double kLeadings[9] = {12, 16, 19, 20, 24, 28, 32, 36, 40};
constexpr double kRadii[9] = {2, 4, 6, 8, 12, 14, 16, 24, 32};

// floor(x * 1e6 + 0.5) / 1e6, the pixel rule at micro-pixel grain.
double round_micro(double x) { return std::floor(x * 1000000 + 0.5) / 1000000; }

bool rule_passes(double d, double inset, const CornerContext& ctx, double s) {
  if (!ctx.rule) return d >= 0;
  const CornerRule& r = *ctx.rule;
  return round_micro(d * s) >= r.least_radius - 0.5 && d <= r.greatest_radius + 0.5 &&
         inset >= r.least_inset - 0.5 && inset <= r.greatest_inset + 0.5;
}

}  // namespace

Theme theme_light() {
  Theme t;
  t.dark = 0;
  t.bg = 0xffffffff;
  t.surface = 0xffffffff;
  t.fg = 0x24272bff;
  t.muted = 0x565b62ff;
  t.subtle = 0x565b62ff;
  t.faint = 0xf1f1f2ff;
  t.border = 0xc1c4c9ff;
  t.line = 0x322d2424;
  t.accent = 0xdc5929ff;
  t.on_accent = 0xffffffff;
  t.primary = 0x24272bff;
  t.on_primary = 0xffffffff;
  t.positive = 0x006a3fff;
  t.danger = 0x9a2830ff;
  t.on_danger = 0xffffffff;
  t.hover = 0x26211711;
  t.field_hover = 0x9a9ea3ff;
  t.focus = 0x646970ff;
  t.scrim = 0x13161b33;
  t.shadow_c = 0x13161b1a;
  t.paper = 0xffffffff;
  t.raised = 0xe4e4e8ff;
  t.card = 0xf6f6f7ff;
  t.accent_text = 0x982e01ff;
  t.accent_bg = 0x982e012e;
  t.danger_bg = 0x9a28302e;
  t.neutral = 0x24272b13;
  t.selected = 0xebe7e1ff;
  t.link = 0x0047aeff;
  t.warn = 0xd9962bff;
  t.warn_ink = 0x6e4802ff;
  t.lifted = 0xffffffff;
  t.wash = 0x322d2411;
  t.sidebar = 0xf6f5f1ff;
  t.list_ground = 0xfbfaf9ff;
  std::copy(std::begin(kTextSizes), std::end(kTextSizes), t.text_sizes.begin());
  std::copy(std::begin(kLeadings), std::end(kLeadings), t.leadings.begin());
  std::copy(std::begin(kRadii), std::end(kRadii), t.radii.begin());
  return t;
}

Theme theme_dark() {
  Theme t = theme_light();
  t.dark = 1;
  t.bg = 0x1f2023ff;
  t.surface = 0x2a2c31ff;
  t.fg = 0xe9e9eaff;
  t.muted = 0xa8aaaeff;
  t.subtle = 0xa8aaaeff;
  t.faint = 0x313237ff;
  t.border = 0x3d3f44ff;
  t.line = 0xe9e9ea19;
  t.accent = 0xe97342ff;
  t.on_accent = 0xffffffff;
  t.primary = 0xecededff;
  t.on_primary = 0x1f2023ff;
  t.positive = 0x68c894ff;
  t.danger = 0xff9a97ff;
  t.on_danger = 0x1f2023ff;
  t.hover = 0xffffff0d;
  t.field_hover = 0x5d6066ff;
  t.focus = 0x8a8d93ff;
  t.scrim = 0x00000080;
  t.shadow_c = 0x00000073;
  t.raised = 0x2a2c31ff;
  t.card = 0x28292cff;
  t.accent_text = 0xff9e71ff;
  t.accent_bg = 0xff9e7129;
  t.danger_bg = 0xff9a9729;
  t.neutral = 0xe9e9ea0e;
  t.selected = 0x323338ff;
  t.link = 0x8eb8feff;
  t.warn = 0xd9962bff;
  t.warn_ink = 0xe6b55dff;
  t.lifted = 0xe9e9ea1f;
  t.wash = 0xffffff0d;
  t.sidebar = 0x19191bff;
  t.list_ground = 0x1c1d20ff;
  return t;
}

Theme theme_palette_light() {
  Theme t = theme_light();
  t.bg = 0xf5f3efff;
  t.muted = 0x535559ff;
  t.subtle = 0x535559ff;
  t.faint = 0xefece6ff;
  t.line = 0x322d2424;
  t.accent = 0xcc5a34ff;
  t.positive = 0x2f8f5bff;
  t.danger = 0x991302ff;
  t.hover = 0x24272b0f;
  t.raised = 0xffffffff;
  t.card = 0xffffffff;
  t.accent_text = 0x8f2b01ff;
  t.accent_bg = 0x8f2b012e;
  t.danger_bg = 0x9913022e;
  t.neutral = 0x322d2413;
  t.type_numbers[3] = 15;
  t.type_numbers[4] = 13;
  t.type_numbers[7] = 38;
  return t;
}

Theme theme_palette_dark() {
  Theme t = theme_dark();
  t.bg = 0x1b1c1fff;
  t.surface = 0x26272bff;
  t.fg = 0xecededff;
  t.muted = 0xb8bbc1ff;
  t.subtle = 0xb8bbc1ff;
  t.faint = 0x313237ff;
  t.line = 0xececed1f;
  t.accent = 0xe8734fff;
  t.positive = 0x5cc08aff;
  t.danger = 0xfe9d8cff;
  t.hover = 0xececed14;
  t.raised = 0x2a2c31ff;
  t.card = 0x26272bff;
  t.accent_text = 0xf6a383ff;
  t.accent_bg = 0xf6a38329;
  t.danger_bg = 0xfe9d8c29;
  t.neutral = 0xececed1b;
  t.warn_ink = 0xeeaa44ff;
  t.type_numbers[3] = 15;
  t.type_numbers[4] = 13;
  t.type_numbers[7] = 38;
  return t;
}

Rgba Theme::color(const Color& c) const {
  switch (c.tag) {
    case Color::Clear:
      return 0;
    case Color::Bg:
      return bg;
    case Color::Surface:
      return surface;
    case Color::Raised:
      return raised;
    case Color::Card:
      return card;
    case Color::Fg:
      return fg;
    case Color::Muted:
      return muted;
    case Color::Subtle:
      return subtle;
    case Color::Faint:
      return faint;
    case Color::Line:
      return line;
    case Color::Border:
      return border;
    case Color::Accent:
      return accent;
    case Color::AccentText:
      return accent_text;
    case Color::AccentBg:
      return accent_bg;
    case Color::OnAccent:
      return on_accent;
    case Color::Primary:
      return primary;
    case Color::OnPrimary:
      return on_primary;
    case Color::Positive:
      return positive;
    case Color::Danger:
      return danger;
    case Color::DangerBg:
      return danger_bg;
    case Color::OnDanger:
      return on_danger;
    case Color::Neutral:
      return neutral;
    case Color::Hover:
      return hover;
    case Color::Selected:
      return selected;
    case Color::Focus:
      return focus;
    case Color::Scrim:
      return scrim;
    case Color::Link:
      return link;
    case Color::ShadowC:
      return shadow_c;
    case Color::Warn:
      return warn;
    case Color::WarnInk:
      return warn_ink;
    case Color::Tint:
      return alpha_mul(fg, 0.06);
    case Color::TintStrong:
      return line;
    case Color::Floating:
      return over(bg, alpha_mul(raised, 0.72));
    case Color::Veil:
      return 0x0000009e;
    case Color::VeilDeep:
      return 0x000000eb;
    case Color::OnVeil:
      return 0xffffffff;
    case Color::Theater:
      return 0x000000ff;
    case Color::Lifted:
      return lifted;
    case Color::Wash:
      return wash;
    case Color::Sidebar:
      return sidebar;
    case Color::ListGround:
      return list_ground;
    case Color::FieldHover:
      return field_hover;
    case Color::A:
      return alpha_mul(color(c.args->a), c.args->o.value());
    case Color::Over:
      return over(color(c.args->a), color(c.args->b));
    case Color::Exact:
    case Color::Data:
      return Rgba(uint64_t(c.n));
  }
  return 0;
}

double Theme::radius(const Radius& r) const {
  const Radius* cur = &r;
  while (cur->tag == Radius::InnerOr) cur = &cur->args->inner;
  switch (cur->tag) {
    case Radius::Sm:
    case Radius::Base:
    case Radius::Md:
    case Radius::Lg:
    case Radius::Xl:
    case Radius::Xl1_5:
    case Radius::Xl2:
    case Radius::Xl3:
    case Radius::Xl4:
      return radii[cur->tag - Radius::Sm];
    case Radius::Full:
      return Radius::full_px;
    case Radius::Exact:
      return style_check_nonneg(cur->x, "Radius");
    case Radius::Corners: {
      double m = 0;
      for (double v : cur->args->px) m = std::max(m, style_check_nonneg(v, "Radius"));
      return m;
    }
    case Radius::Follow:
      return corner_resolve(cur->args->e[0], host_corner_context());
    case Radius::FollowCorners: {
      CornerContext ctx = host_corner_context();
      double m = corner_resolve(cur->args->e[0], ctx);
      for (int i = 1; i < 4; ++i) m = std::max(m, corner_resolve(cur->args->e[i], ctx));
      return m;
    }
    default:
      return 0;  // Sharp, Inner, Around
  }
}

std::optional<double> Theme::leading(const Leading& l) const {
  if (l.tag == Leading::None) return std::nullopt;
  if (l.tag == Leading::Exact) return style_check_nonneg(l.x, "Leading");
  return leadings[l.tag - 1];
}

TextSizePair Theme::text_size(const TextSize& t) const {
  if (t.tag == TextSize::Exact)
    return {style_check_nonneg(t.size, "TextSize"), style_check_nonneg(t.leading, "TextSize")};
  return text_sizes[t.tag];
}

double corner_resolve(const CornerExpr& e, const CornerContext& ctx) {
  switch (e.tag) {
    case CornerExpr::Window:
      return ctx.window_radius;
    case CornerExpr::Fixed:
      return e.x;
    case CornerExpr::Inset: {
      double o = corner_resolve(*e.outer, ctx);
      if (o > 0 && e.x < o) {
        double d = std::max(o - e.x, 0.0);
        double s = e.outer->tag == CornerExpr::Window ? ctx.zoom : 1;
        if (rule_passes(d, e.x, ctx, s)) return d;
      }
      return e.fallback;
    }
  }
  return 0;
}

std::optional<double> corner_applied_inset(const CornerExpr& e, const CornerContext& ctx) {
  if (e.tag != CornerExpr::Inset) return std::nullopt;
  double o = corner_resolve(*e.outer, ctx);
  if (!(o > 0 && e.x < o)) return std::nullopt;
  double d = std::max(o - e.x, 0.0);
  double s = e.outer->tag == CornerExpr::Window ? ctx.zoom : 1;
  if (!rule_passes(d, e.x, ctx, s)) return std::nullopt;
  return e.x;
}

std::optional<double> corner_outer_px(const CornerExpr& e, const CornerContext& ctx) {
  if (e.tag != CornerExpr::Inset) return std::nullopt;
  return corner_resolve(*e.outer, ctx);
}

std::optional<std::array<double, 4>> Radius::corner_px() const {
  const Radius* r = this;
  while (r->tag == InnerOr) r = &r->args->inner;
  if (r->tag == Corners) return r->args->px;
  if (r->tag == FollowCorners) {
    CornerContext ctx = host_corner_context();
    std::array<double, 4> out;
    for (int i = 0; i < 4; ++i) out[i] = corner_resolve(r->args->e[i], ctx);
    return out;
  }
  return std::nullopt;
}

void set_corner_context_source(CornerContextSource source) {
  g_corner_source = source ? source : &no_host_context;
}

CornerContext host_corner_context() { return g_corner_source(); }

}  // namespace ulra
