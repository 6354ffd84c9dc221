/*
 * Turns the library's accent, theme mode, form and contrast setting into a token table, and that
 * table into the framework theme. A palette starts as the library's light or dark record, passes
 * through apply_accent and then apply_contrast, and lands in a table cached by its key. zq_theme
 * keeps one theme and reuses it by comparing record pointers, so a changed palette must be a new
 * object. The tip helpers read the same table and theme.
 */
#include "zq/tokens.h"

#include <cmath>
#include <unordered_map>

#include "hostapi/facades.h"
#include "hostapi/plain_facades.h"
#include "paint/colour.h"
#include "signals/graph.h"
#include "style/current_theme.h"
#include "text/text_engine.h"
#include "zq/startup.h"

namespace zq {
namespace {

struct TokenKeyHash {
  size_t operator()(const TokenKey& k) const {
    size_t h = std::hash<String>{}(k.accent);
    return h ^ (size_t(k.dark) << 1 | size_t(k.tablet) << 2 | size_t(k.high_contrast) << 3) *
                   0x9e3779b9u;
  }
};

// Owning both records keeps their addresses from being reused while the entry stands, which is
// what lets zq_theme tell a change by comparing pointers.
struct ThemeCacheEntry {
  std::shared_ptr<const Palette> palette;
  std::shared_ptr<const TypeScale> type_scale;
  ulra::Theme theme;
};

// Nothing erases a table, so equal keys keep getting the same pointer.
struct TokenCaches {
  std::unordered_map<TokenKey, TokenTablePtr, TokenKeyHash> tables;
  std::optional<ThemeCacheEntry> theme;
};

TokenCaches& caches() {
  static TokenCaches c;
  return c;
}

// i counts fields in declaration order, so 0 is bg, 11 is selected and 32 is card; it must stay
// below 38.
Rgba& field(Palette& p, int i) { return reinterpret_cast<Rgba*>(&p)[i]; }

// t is the weight of a: 1 gives a, 0 gives b. Bytes 0xFF and 0x00 at t 0.5 make 127.5, and the
// added 0.5 turns that into 128.
Rgba lerp_byte_word(Rgba a, double t, Rgba b) {
  Rgba out = 0;
  for (int shift = 24; shift >= 0; shift -= 8) {
    double ba = (a >> shift) & 0xFF, bb = (b >> shift) & 0xFF;
    double v = std::floor(bb * (1 - t) + ba * t + 0.5);
    // A t outside 0 to 1 overshoots, and without the clamp a byte could spill into its neighbours.
    v = v < 0 ? 0 : v > 255 ? 255 : v;
    out |= Rgba(v) << shift;
  }
  return out;
}

// Alpha is the low byte. 0x40 becomes 0x80, while 0x80 and above stop at 0xFF because doubling
// them would carry into the colour byte above.
Rgba double_alpha(Rgba c) {
  Rgba a = c & 0xFF;
  return (c & 0xFFFFFF00u) | (a >= 0x80 ? 0xFF : a * 2);
}

}  // namespace

Rgba alpha_scale(Rgba colour, double factor) { return ulra::alpha_mul(colour, factor); }

Rgba rgba_lerp(Rgba a, double t, Rgba b) { return lerp_byte_word(a, t, b); }

bool high_contrast_now() {
  if (ulra::host_high_contrast()) return true;
  return ulra::host_env(u"ULRA_CONTRAST") == u"more";
}

std::optional<int32_t> parse_custom_hue(const String& name) {
  const String& prefix = library().accent_prefix;
  if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return {};
  size_t digits = name.size() - prefix.size();
  // Three digits at most also keeps hue far from overflow; leading zeros pass, so 007 after the
  // prefix gives 7.
  if (digits > 3) return {};
  int32_t hue = 0;
  for (size_t i = prefix.size(); i < name.size(); ++i) {
    char16_t c = name[i];
    if (c < u'0' || c > u'9') return {};
    hue = hue * 10 + (c - u'0');
  }
  if (hue >= 360) return {};
  return hue;
}

// Lightness and chroma are fixed per slot and only the hue turns. The name is rebuilt from the
// number, so parse_custom_hue reads it back to the same hue for 0 to 359.
Accent accent_palette_from_hue(int32_t hue) {
  auto at = [hue](double l, double c) { return ulra::oklch_to_rgba(l, c, hue, 1.0); };
  constexpr Rgba white = 0xffffffff;
  Accent a;
  std::string digits = std::to_string(hue);
  a.name = library().accent_prefix + String(digits.begin(), digits.end());
  a.accent = at(0.56, 0.17);
  a.accent_text = at(0.425, 0.15);
  a.dark_accent = at(0.65, 0.155);
  a.dark_accent_text = at(0.8, 0.1);
  // Slots 0 to 9 follow kTintField in apply_accent, and slot 10 becomes the theme's faint colour;
  // the white ones are surface, raised and card.
  a.light_tints = std::array<Rgba, 11>{at(0.965, 0.012),
                                       white,
                                       white,
                                       at(0.934, 0.024),
                                       at(0.986, 0.005),
                                       at(0.893, 0.036),
                                       at(0.962, 0.012),
                                       white,
                                       at(0.985, 0.005),
                                       at(0.92, 0.018),
                                       at(0.94, 0.016)};
  a.dark_tints =
      std::array<Rgba, 11>{at(0.227, 0.016), at(0.273, 0.015), at(0.293, 0.017), at(0.197, 0.018),
                           at(0.231, 0.015), at(0.322, 0.028), at(0.273, 0.015), at(0.273, 0.015),
                           at(0.298, 0.017), at(0.318, 0.02),  at(0.318, 0.02)};
  return a;
}

std::optional<Accent> accent_by_name(const String& name) {
  for (const Accent& a : accent_list())
    if (a.name == name) return a;
  if (auto hue = parse_custom_hue(name)) return accent_palette_from_hue(*hue);
  return {};
}

// Reads the name untracked, so a caller that must follow changes has to subscribe elsewhere, as
// token_table does. An unknown name falls back to the first accent.
Accent current_accent() {
  if (auto a = accent_by_name(accent_name().untracked())) return *a;
  return accent_list()[0];
}

// An unknown or unnamed accent hands back the very same pointer; otherwise the record is copied,
// since other tables may share it.
std::shared_ptr<const Palette> apply_accent(const std::shared_ptr<const Palette>& palette,
                                            bool dark, const String& accent) {
  std::optional<Accent> acc = accent_by_name(accent);
  if (!acc || acc->name.empty()) return palette;
  auto out = std::make_shared<Palette>(*palette);
  out->accent = dark ? acc->dark_accent : acc->accent;
  out->accent_text = dark ? acc->dark_accent_text : acc->accent_text;
  out->accent_bg = alpha_scale(out->accent_text, dark ? 0.16 : 0.18);
  const auto& tints = dark ? acc->dark_tints : acc->light_tints;
  if (tints) {
    static constexpr int kTintField[10] = {0, 1, 2, 3, 4, 11, 12, 32, 33, 34};
    for (int i = 0; i < 10; ++i) field(*out, kTintField[i]) = (*tints)[i];
  }
  return out;
}

std::shared_ptr<const Palette> apply_contrast(const std::shared_ptr<const Palette>& palette,
                                              bool on) {
  if (!on) return palette;
  auto out = std::make_shared<Palette>(*palette);
  out->muted = rgba_lerp(palette->fg, 0.5, palette->muted);
  out->subtle = rgba_lerp(palette->fg, 0.5, palette->subtle);
  out->line = double_alpha(palette->line);
  out->border = double_alpha(palette->border);
  return out;
}

TokenTablePtr token_table_build(bool dark, bool high_contrast) {
  bool tablet = !ulra::is_desktop_form();
  TokenKey key{dark, tablet, accent_name().untracked(), high_contrast};
  auto& tables = caches().tables;
  if (auto it = tables.find(key); it != tables.end()) return it->second;
  const Library& lib = library();
  auto table = std::make_shared<TokenTable>();
  table->dark = dark;
  table->tablet = tablet;
  table->palette =
      apply_contrast(apply_accent(dark ? lib.dark : lib.light, dark, key.accent), high_contrast);
  table->type_scale = tablet ? lib.tablet_scale : lib.desktop_scale;
  table->metrics = tablet ? lib.tablet_metrics : lib.desktop_metrics;
  tables.emplace(std::move(key), table);
  return table;
}

TokenTablePtr token_table() {
  // Mode 1 is dark, any other value light. The accent is read with get and its value dropped just
  // to subscribe the caller, because token_table_build reads it untracked.
  bool dark = theme_mode().get() == 1;
  (void)accent_name().get();
  return token_table_build(dark, high_contrast_now());
}

// Rows 0 to 5 are replaced whole, row 6 takes only a size and keeps the framework's leading, and
// the remaining rows stay as the framework has them.
std::array<ulra::TextSizePair, 20> theme_type_scale(const TypeScale& scale) {
  std::array<ulra::TextSizePair, 20> out = ulra::theme_light().text_sizes;
  for (int i = 0; i < 6; ++i) out[i] = scale.pairs[i];
  out[6].size = scale.last_size;
  return out;
}

ulra::Theme theme_from_tokens(const TokenTable& table) {
  const Library& lib = library();
  const Palette& p = *table.palette;
  ulra::Theme t = table.dark ? ulra::theme_palette_dark() : ulra::theme_palette_light();
  t.bg = p.bg;
  t.surface = p.surface;
  t.raised = p.raised;
  t.sidebar = p.sidebar;
  t.list_ground = p.list_ground;
  t.muted = p.muted;
  t.subtle = p.subtle;
  t.border = p.border;
  t.selected = p.selected;
  t.accent = p.accent;
  t.accent_text = p.accent_text;
  t.link = p.accent_text;
  t.accent_bg = p.accent_bg;
  t.danger = p.danger;
  t.danger_bg = p.danger_bg;
  t.warn_ink = p.warn_text;
  t.card = p.card;
  // The eleventh tint has no Palette field, so it is fetched from the accent again.
  Accent acc = current_accent();
  const auto& tints = table.dark ? acc.dark_tints : acc.light_tints;
  if (tints) t.faint = (*tints)[10];
  t.text_sizes = theme_type_scale(*table.type_scale);
  t.leadings = lib.theme_leadings;
  t.radii = lib.theme_radii;
  t.corner_ladder = lib.theme_sizes;
  t.corner_rule = ulra::CornerRule{6, 42, 4, 16};
  t.corner_a = 2.0;
  t.corner_b = 6.0;
  t.line_factor = 1.4;
  t.tabular_digits = 1;
  return t;
}

// The reference points into the cache: it stays valid, but a later call after a change overwrites
// what it shows. token_table runs even on a hit, which keeps the caller subscribed.
const ulra::Theme& zq_theme() {
  TokenTablePtr table = token_table();
  auto& entry = caches().theme;
  if (!entry || entry->palette != table->palette || entry->type_scale != table->type_scale)
    entry = ThemeCacheEntry{table->palette, table->type_scale, theme_from_tokens(*table)};
  return entry->theme;
}

ulra::ThemeOverride zq_theme_closure() {
  static const ulra::ThemeOverride closure =
      std::make_shared<const std::function<ulra::Theme()>>([] { return zq_theme(); });
  return closure;
}

Rgba tip_surface() {
  TokenTablePtr t = token_table();
  const Palette& p = *t->palette;
  return t->dark ? rgba_lerp(p.fg, 0.05, p.raised) : p.primary;
}

Rgba tip_ink() {
  TokenTablePtr t = token_table();
  return t->dark ? t->palette->fg : t->palette->on_primary;
}

TipStroke tip_border() {
  TokenTablePtr t = token_table();
  if (!t->dark) return {};
  return {1.0, alpha_scale(t->palette->fg, 0.09)};
}

// The 2 is added after zooming, so it does not grow with the zoom.
double tip_line_height(double zoom) {
  return ulra::zoomed_size(zoom, zq_theme().text_sizes[1].leading) + 2;
}

ulra::TextLook tip_font(int32_t n) {
  const ulra::TextSizePair& s = zq_theme().text_sizes[1];
  ulra::TextLook look;
  look.size = s.size;
  look.weight = 400;
  look.line_height = s.leading;
  look.wraps = n;
  return look;
}

// The digit option follows the theme's flag; the weight's fraction is dropped, so 450.9 measures
// as 450.
double measure_words_width(const String& text, double size, double weight) {
  int32_t options = zq_theme().tabular_digits ? ulra::font_flags::tabular_digits : 0;
  return ulra::text_width(text, size, static_cast<int32_t>(weight), options);
}

const std::array<Accent, 5>& accent_list() { return library().accents; }
ulra::Signal<int32_t>& theme_mode() { return library().theme_mode; }
ulra::Signal<String>& accent_name() { return library().accent_name; }
const Palette& light_palette() { return *library().light; }
const Palette& dark_palette() { return *library().dark; }
const std::shared_ptr<const Palette>& light_palette_record() { return library().light; }

}  // namespace zq
