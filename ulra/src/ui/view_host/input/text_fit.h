#pragma once
// Fitting text into a width (snapping to device pixels is the view's `snap_to_pixels`): line breaks
// collapsed in text that does not wrap, a label fitted by shorter alternatives or an ellipsised
// prefix, and a text cut to a number of lines with an ellipsis.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

using String = std::u16string;

// U+000A to U+000D, U+0085, U+2028, U+2029.
bool is_line_break_char(char32_t c);
bool has_line_break(const String& text);
// The line-break characters plus tab and space.
bool is_collapsible_space(char32_t c);
// None when no piece holds a line break; else the pieces with every run of spaces that holds
// a break turned into one space (none at the start or the end of the whole text).
std::optional<std::vector<String>> collapse_line_breaks(const std::vector<String>& pieces);
// The text of a one-run node as shown: breaks collapsed unless it wraps or is raw.
String single_text_run(const String& text, bool wraps, bool raw);

// The width a fitted label shows: the first candidate within width + 0.5, else the longest
// prefix of the last candidate with "…" that fits, else "…" alone. `measure` answers a width.
double fit_with_ellipsis(const std::function<double(const String&)>& measure,
                         const std::vector<String>& candidates, double width);

// A laid text by positions (one per shaped character): its code-unit index, advance and
// character, the first position of each line, and the text's length in code units.
struct LinePositions {
  std::vector<int32_t> index;
  std::vector<double> advance;
  std::vector<char32_t> chr;
  std::vector<int32_t> line_start;
  int32_t text_length{0};
};
// True when a line other than the last ends where no line-break character precedes it.
bool text_wrapped(const std::vector<int32_t>& line_ends, const std::vector<char32_t>& chars);
// The text cut so that its last kept line (line `max_lines`, counted from 1) ends with "…";
// the caller lays the answer out again with wrapping on.
String clamp_text_with_ellipsis(const String& text, const LinePositions& laid, double width,
                                int32_t max_lines, double ellipsis_width);

}  // namespace ulra
