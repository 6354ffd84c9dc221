/*
 * Turns a text look and a zoom into the numbers the text engine needs, lays the words and reports
 * their size. Measuring goes through lay_plain_words, the same path painting uses, so both must
 * pass the same flags, width and zoom to agree. Size, line height and letter spacing all derive
 * from zoomed_size_if. Laying also bumps a shared counter, and measuring reports baselines to the
 * layout as a side effect.
 */
#include "paint/measure_words.h"

#include <algorithm>
#include <cmath>

#include "layout/layout_node.h"
#include "paint/line_breaks.h"
#include "text/text_engine.h"
#include "text/text_layout.h"
#include "view/node.h"

namespace ulra {

double zoomed_size_if(double zoom, double size) {
  return zoom == 1 ? size : zoomed_size(zoom, size);
}

namespace {

// A look without a positive size gives 1, which avoids dividing by zero.
double size_ratio(const TextLook& look, double zoom) {
  return look.size > 0 ? zoomed_size_if(zoom, look.size) / look.size : 1;
}

// The finite test comes first because a NaN would pass through std::clamp and has no defined
// conversion to an integer. Fractions are cut off: 450.7 becomes 450.
int32_t look_weight(const TextLook& look) {
  return static_cast<int32_t>(
      std::clamp(std::isfinite(look.weight) ? look.weight : 400, 1.0, 1000.0));
}

TextLayoutPtr lay_at(const String& text, const TextLook& look, int32_t flags, double width,
                     bool wrap, double zoom) {
  return layout_text_lines(text, zoomed_size_if(zoom, look.size), look_weight(look), width, wrap, 0,
                           zoomed_line_height(look, zoom), 0, letter_spacing_px(zoom, look), flags);
}

}  // namespace

double zoomed_line_height(const TextLook& look, double zoom) {
  double h = look.line_height;
  if (!std::isfinite(h) || h <= 0) return 0;
  // A line height of 24 at size 16, zoomed to 20, becomes 24 × 20 / 16 = 30.
  return h * size_ratio(look, zoom);
}

// At size 16 zoomed to 20, a spacing of 0.05 of kind 0 gives 1 px, and a spacing of 2 gives 2.5 px
// for kind 2 but stays 2 px for the remaining kinds. Negative spacing passes through.
double letter_spacing_px(double zoom, const TextLook& look) {
  if (!std::isfinite(look.spacing) || look.spacing == 0) return 0;
  if (look.spacing_kind == 0) return look.spacing * zoomed_size_if(zoom, look.size);
  if (look.spacing_kind == 2) return look.spacing * size_ratio(look, zoom);
  return look.spacing;
}

TextLayoutPtr lay_one_line(const String& text, const TextLook& look, int32_t flags, double zoom) {
  ++plain_words_laid();
  return lay_at(text, look, flags, 1e9, false, zoom);
}

// The look is copied into the function, so it may outlive the caller's. The theme flag is read at
// each call, not when the function is made.
std::function<TextLayoutPtr(const String&)> measure_one_line_zoomed(const TextLook& look,
                                                                    double zoom) {
  return [look, zoom](const String& text) {
    return lay_one_line(text, look, theme_tabular_flag(), zoom);
  };
}

int64_t& plain_words_laid() {
  static int64_t count = 0;
  return count;
}

TextLayoutPtr lay_plain_words(const String& text, const TextLook& look, int32_t flags, double width,
                              double zoom) {
  ++plain_words_laid();
  // A negative width turns wrapping off even for a look that wraps, and then the line cap has no
  // effect either, since layout_text_clamped applies it only when wrapping.
  const bool wrap = look.wraps != 0 && width >= 0;
  return layout_text_clamped(text, zoomed_size_if(zoom, look.size), look_weight(look),
                             wrap ? width : 1e9, wrap, false, zoomed_line_height(look, zoom), 0,
                             letter_spacing_px(zoom, look), flags, look.max_lines);
}

void report_laid_baselines(const TextLayout& laid) {
  if (laid.line_count() == 0) return;
  report_baselines(laid.baseline, laid.line_height / 2);
}

std::pair<double, double> measure_plain_words_with(const String& text, const TextLook& look,
                                                   int32_t flags, double width, double zoom) {
  TextLayoutPtr laid = lay_plain_words(text, look, flags, width, zoom);
  report_laid_baselines(*laid);
  double widest = 0;
  for (double w : laid->line_widths) widest = std::max(widest, w);
  widest = std::max(widest, laid->width);
  if (look.wraps != 0 && width >= 0 && laid->shaped) {
    // Lines that end at a mandatory break leave the box its widest line.
    const ShapedText& s = *laid->shaped;
    bool soft = false;
    // The last line is left out, as it ends with the text and not at a break. At width 200, lines
    // of 120 and 90 split by a soft wrap give 200; split by a hard break they give 120.
    for (size_t l = 0; l + 1 < laid->line_count() && !soft; ++l) {
      int32_t end = laid->line_ends[l];
      soft = end <= 0 || !s.is_hard_break(static_cast<size_t>(end - 1));
    }
    if (soft) widest = width;
  }
  return {widest, laid->height};
}

std::pair<double, double> measure_plain_words(const String& text, const TextLook& look,
                                              double width, double zoom) {
  return measure_plain_words_with(text, look, 0, width, zoom);
}

std::array<uint8_t, 16>& font_slots_registered() {
  static std::array<uint8_t, 16> slots{};
  return slots;
}

int32_t font_slot_bits(bool with_fallback, int32_t slot) {
  const auto& slots = font_slots_registered();
  // The range is tested before the array is read. Registered slot 3 gives 768, or 784 with a
  // registered fallback; an unregistered slot adds nothing.
  int32_t bits = slot >= 1 && slot < 16 && slots[static_cast<size_t>(slot)] ? (slot & 15) * 256 : 0;
  if (with_fallback && slots[2]) bits += 16;
  return bits;
}

}  // namespace ulra
