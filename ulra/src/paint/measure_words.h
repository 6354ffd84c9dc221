#pragma once
// What layout asks of words: plain words laid exactly as they are drawn, the zoom rule for
// sizes and the text-style bits that pick a loaded font face.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace ulra {

using String = std::u16string;
struct TextLook;
struct TextLayout;

// The text layer's zoomed size, unless the zoom is exactly 1.
double zoomed_size_if(double zoom, double size);

// A look's line height at the zoomed size, in px (0: the font's own).
double zoomed_line_height(const TextLook& look, double zoom);
// A look's letter spacing in px: a multiple of the font size takes the zoomed size, fixed
// pixels stay, pixels that follow the text are zoomed with it.
double letter_spacing_px(double zoom, const TextLook& look);

// Plain words (one run) laid at a width (negative: unbounded) with the look's wrapping and
// line cap. The painter draws this very layout, so what is measured is what shows.
std::shared_ptr<const TextLayout> lay_plain_words(const String& text, const TextLook& look,
                                                  int32_t flags, double width, double zoom);
// How many times plain words were laid (measured or laid for painting) since the start.
int64_t& plain_words_laid();
// The same text on one line, for ellipsis candidates.
std::shared_ptr<const TextLayout> lay_one_line(const String& text, const TextLook& look,
                                               int32_t flags, double zoom);
// A look and zoom caught for laying candidates on one line with the theme's text flag.
std::function<std::shared_ptr<const TextLayout>(const String&)> measure_one_line_zoomed(
    const TextLook& look, double zoom);
// Tells the layout where a laid text's first baseline and first line's middle lie.
void report_laid_baselines(const TextLayout& laid);

// (width, height) of plain words at a width: the offered width when the look wraps and some
// line broke softly, else the widest line.
std::pair<double, double> measure_plain_words_with(const String& text, const TextLook& look,
                                                   int32_t flags, double width, double zoom);
std::pair<double, double> measure_plain_words(const String& text, const TextLook& look,
                                              double width, double zoom);

// One byte per font slot, set once that slot's font is registered with the host.
std::array<uint8_t, 16>& font_slots_registered();
// (slot & 15) × 256 for a registered slot 1 to 15, plus 16 for the fallback face (slot 2)
// when asked for and registered.
int32_t font_slot_bits(bool with_fallback, int32_t slot);

}  // namespace ulra
