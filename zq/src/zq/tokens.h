#pragma once
// The library's design tokens: two palettes, the accent list, the type scales and the token
// tables built from them, and the framework theme derived from the current table.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "signals/signal.h"
#include "style/current_theme.h"
#include "style/theme.h"
#include "view/node.h"

namespace zq {

using ulra::Rgba;
using ulra::String;

// Field order is fixed: tints and the contrast step index by it.
struct Palette {
  Rgba bg, surface, raised, sidebar, list_ground, fg, muted, subtle, line, border, hover, selected,
      bg_soft, accent, accent_text, accent_bg, positive, positive_text, warn_text, danger,
      danger_bg, positive_bg, info_bg, warn_bg, live, neutral, pressed, scrim, shadow, primary,
      primary_hover, on_primary, card, card_hover, card_pressed, info, violet, neutral_fill;
  friend bool operator==(const Palette&, const Palette&) = default;
};
static_assert(sizeof(Palette) == 38 * sizeof(Rgba));

struct Accent {
  String name;
  Rgba accent = 0, accent_text = 0, dark_accent = 0, dark_accent_text = 0;
  std::optional<std::array<Rgba, 11>> light_tints, dark_tints;
};

struct TypeScale {
  std::array<ulra::TextSizePair, 6> pairs{};
  double last_size = 0;
};

// The per-form records no operation reads; carried for components that use them.
struct FormMetrics {
  std::array<double, 7> bar{};  // two lengths, then five numbers
  double control_height = 0;
  std::array<double, 3> shared{};
  std::array<double, 2> pill{};
  std::array<double, 2> list_row{};
  double sheet_top = 0;
};

struct TokenKey {
  bool dark = false, tablet = false;
  String accent;
  bool high_contrast = false;
  friend bool operator==(const TokenKey&, const TokenKey&) = default;
};

struct TokenTable {
  bool dark = false, tablet = false;
  std::shared_ptr<const Palette> palette;
  std::shared_ptr<const TypeScale> type_scale;
  FormMetrics metrics;
};
using TokenTablePtr = std::shared_ptr<const TokenTable>;

// Library state; `zq_package_init` makes it, the getters fail loudly before that.
ulra::Signal<int32_t>& theme_mode();
ulra::Signal<String>& accent_name();
const Palette& light_palette();
const Palette& dark_palette();
const std::shared_ptr<const Palette>& light_palette_record();
const std::array<Accent, 5>& accent_list();

// Tracked on the theme mode, the accent name and the high-contrast cell.
TokenTablePtr token_table();
TokenTablePtr token_table_build(bool dark, bool high_contrast);
// The high-contrast cell: the host's answer or ULRA_CONTRAST=more.
bool high_contrast_now();

std::optional<Accent> accent_by_name(const String& name);
Accent current_accent();
std::optional<int32_t> parse_custom_hue(const String& name);
Accent accent_palette_from_hue(int32_t hue);
std::shared_ptr<const Palette> apply_accent(const std::shared_ptr<const Palette>& palette,
                                            bool dark, const String& accent);
std::shared_ptr<const Palette> apply_contrast(const std::shared_ptr<const Palette>& palette,
                                              bool on);

ulra::Theme theme_from_tokens(const TokenTable& table);
std::array<ulra::TextSizePair, 20> theme_type_scale(const TypeScale& scale);
// The current table's theme, rebuilt only when the table's records change.
const ulra::Theme& zq_theme();
// The closure the app hands its window roots as their theme.
ulra::ThemeOverride zq_theme_closure();

struct TipStroke {
  double width = 0;
  Rgba colour = 0;
  friend bool operator==(const TipStroke&, const TipStroke&) = default;
};
Rgba tip_surface();
Rgba tip_ink();
TipStroke tip_border();
double tip_line_height(double zoom);
ulra::TextLook tip_font(int32_t n);
double measure_words_width(const String& text, double size, double weight);

Rgba alpha_scale(Rgba colour, double factor);
// Moves b towards a by t, byte by byte, halves up.
Rgba rgba_lerp(Rgba a, double t, Rgba b);

}  // namespace zq
