#pragma once
// Fitting text into a width (snapping to device pixels is the view's `snap_to_pixels`; line
// breaks and the line cap are paint/line_breaks.h): the text a one-run node shows, and a label
// fitted by shorter alternatives or an ellipsised prefix.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "paint/line_breaks.h"

namespace ulra {

using String = std::u16string;
struct TextLook;
struct Tree;

// The text of a one-run node as shown: breaks collapsed unless it wraps or is raw.
String single_text_run(const String& text, bool wraps, bool raw);

// The width a fitted label shows: the first candidate within width + 0.5, else the longest
// prefix of the last candidate with "…" that fits, else "…" alone. `measure` answers a width.
double fit_with_ellipsis(const std::function<double(const String&)>& measure,
                         const std::vector<String>& candidates, double width);

// A tree's label fitter: `fit_with_ellipsis` over the candidates in order, each measured on
// one line by the tree's own measure in the look and at the value (a text scale).
using TextFitter = std::function<double(const std::vector<String>& candidates, const TextLook& look,
                                        double width, double value)>;
// The tree's fitter, made on first use from the tree's measure then; a tree made where a
// destroyed one lived gets its own.
const TextFitter& text_fitter(Tree& tree);
// Whether the tree at the address still holds a fitter here (the pointer is only a key, so
// a destroyed tree may be asked about); a destroyed tree's entry is dropped.
bool holds_text_fitter(const Tree* tree);
void forget_text_fitter(const Tree& tree);
// Words with shorter variants that do not fit are measured as the tree's fitter shows them:
// the text first, then its variants in order.
void measure_variants_by_fitter(Tree& tree);

// The width a label shows in `width`: the text, else its first shorter alternative that fits,
// else the last one cut with "…"; each laid on one line with the look at the zoom.
double fitted_text_width(const String& text, const std::vector<String>& alternatives,
                         const TextLook& look, double width, double zoom);

// The box metrics of a plain text field. Sizes are style sizes, turned into px with the host's
// text scale and the text zoom; a line height of 0 takes the size times the leading, and
// with no leading the font's own line height.
struct TextFieldMetrics {
  double size_px{0}, line_height{0};
  bool multiline{false};
  double pad_x{0}, pad_y{0};
  double one_line_height{0}, height{0};
};
TextFieldMetrics text_field_metrics(double size, double line_height, int32_t lines, double leading,
                                    double font_scale, double text_zoom);

}  // namespace ulra
