#pragma once
// The framework's own default styles and the text-zoom table, made once at start-up
// and shared by all windows.
#include <array>
#include <string_view>

#include "style/style_record.h"

namespace ulra {

// The framework's default class strings.
inline constexpr std::u16string_view holder_class = u"w=Full";
inline constexpr std::u16string_view reveal_layer_class = u"w=Full h=Full";
inline constexpr std::u16string_view failure_box_class =
    u"w=Full h=Full align=ACenter justify=JCenter p=S4";
inline constexpr std::u16string_view failure_words = u"This part could not be shown";

// Every default class string, in the order start-up parses them.
inline constexpr std::array<std::u16string_view, 3> default_class_strings = {
    holder_class, reveal_layer_class, failure_box_class};

// A text style with every field unset.
TextStyle text_style_new();
// Text-size step 1 in the Muted colour, every other field unset, no extra parts.
TextStyleSet failure_text_style();
// A style record with every property unset and its Int field -1.
StyleRecord unset_style_record();

struct TextZoomRow {
  double zoom;
  std::array<double, 9> sizes;
};

// The base sizes (the 1.0 row) and the six zoom rows.
const std::array<double, 9>& text_zoom_base();
const std::array<TextZoomRow, 6>& text_zoom_rows();

// The size that `s` takes at text zoom `z`: proportional outside 1.03..2, from the
// table in between.
double text_size_at_zoom(double z, double s);

}  // namespace ulra
