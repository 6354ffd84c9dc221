#pragma once
// Line breaks in laid text: finding and collapsing them, telling whether a laid text wrapped,
// the break class at each position, and a text laid with a line cap whose last line ends in
// "…". Painting and measuring lay words through these, so what is measured is what shows.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

using String = std::u16string;
struct TextLayout;

// U+000A to U+000D, U+0085, U+2028, U+2029.
bool is_line_break_char(char32_t c);
bool has_line_break(const String& text);
// The line-break characters plus tab and space.
bool is_collapsible_space(char32_t c);
// None when no piece holds a line break; else the pieces with every run of spaces that holds
// a break turned into one space (none at the start or the end of the whole text).
std::optional<std::vector<String>> collapse_line_breaks(const std::vector<String>& pieces);

// True when a line other than the last ends where no line-break character precedes it.
bool text_wrapped(const std::vector<int32_t>& line_ends, const std::vector<char32_t>& chars);
bool text_wrapped(const TextLayout& laid);

// A laid text by positions (one per shaped character): its code-unit index, advance and
// character, the first position of each line, and the text's length in code units.
struct LinePositions {
  std::vector<int32_t> index;
  std::vector<double> advance;
  std::vector<char32_t> chr;
  std::vector<int32_t> line_start;
  int32_t text_length{0};
};
LinePositions line_positions(const TextLayout& laid);
// The text cut so that its last kept line (line `max_lines`, counted from 1) ends with "…";
// the caller lays the answer out again with wrapping on.
String clamp_text_with_ellipsis(const String& text, const LinePositions& laid, double width,
                                int32_t max_lines, double ellipsis_width);

using RelayoutAt =
    std::function<std::shared_ptr<const TextLayout>(const String& text, double width, bool wrap)>;
// The layout of the text cut after line `max_lines` with "…", laid again at the width.
std::shared_ptr<const TextLayout> clamp_lines_with_ellipsis(const String& text,
                                                            const TextLayout& laid, double width,
                                                            int32_t max_lines,
                                                            const RelayoutAt& relayout);

// The text laid at a width; with wrapping on, more lines than `max_lines` (above 0) are cut
// with "…", else balancing evens the lines out.
std::shared_ptr<const TextLayout> layout_text_clamped(const String& text, double size,
                                                      int32_t weight, double width, bool wrap,
                                                      bool balance, double line_height,
                                                      int32_t exact_overflow, double letter_spacing,
                                                      int32_t flags, int32_t max_lines);

// Per position its line-break class (0 none, 1 allowed, 2 mandatory); position 0 is 0. Kept
// with the shaped text, which the line layout fills the same way.
const std::vector<int32_t>& break_classes_at_positions(const TextLayout& laid, const String& text);

}  // namespace ulra
