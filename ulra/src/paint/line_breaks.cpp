/*
 * Tells hard line breaks from soft wraps and cuts laid text to a line cap. layout_text_clamped
 * lays the text once; when that gives too many lines, clamp_lines_with_ellipsis measures the
 * ellipsis, clamp_text_with_ellipsis cuts the string by the first layout's advances, and the
 * shorter string is laid again. line_positions turns a layout into the plain vectors that the cut
 * and the wrap test read. break_classes_at_positions stores its answer in the shaped text and
 * hands it out from there.
 */
#include "paint/line_breaks.h"

#include <algorithm>

#include "text/grapheme.h"
#include "text/line_break.h"
#include "text/text_layout.h"

namespace ulra {

namespace {

constexpr char16_t kEllipsis = u'\u2026';

}  // namespace

bool is_line_break_char(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Testing single UTF-16 units is enough: each break character fits in one unit, and surrogate
// halves match none of them.
bool has_line_break(const String& text) {
  for (char16_t c : text)
    if (is_line_break_char(c)) return true;
  return false;
}

bool is_collapsible_space(char32_t c) { return is_line_break_char(c) || c == 0x09 || c == 0x20; }

// Works on one list of code points from all pieces, so a run of spaces may cross piece borders
// while each piece keeps its own entry. {"a \n", " b"} gives {"a ", "b"}: the single space goes to
// the piece where the run began.
std::optional<std::vector<String>> collapse_line_breaks(const std::vector<String>& pieces) {
  bool any = false;
  for (const String& p : pieces) any = any || has_line_break(p);
  if (!any) return std::nullopt;
  struct Unit {
    CodePoint cp;
    size_t piece;
  };
  std::vector<Unit> all;
  for (size_t k = 0; k < pieces.size(); ++k)
    for (const CodePoint& cp : code_points(pieces[k])) all.push_back({cp, k});
  std::vector<String> out(pieces.size());
  bool seen = false;
  for (size_t i = 0; i < all.size();) {
    if (!is_collapsible_space(all[i].cp.c)) {
      const Unit& u = all[i];
      out[u.piece] += pieces[u.piece].substr(u.cp.at, u.cp.units);
      seen = true;
      ++i;
      continue;
    }
    size_t j = i;
    bool has_break = false;
    while (j < all.size() && is_collapsible_space(all[j].cp.c)) {
      has_break = has_break || is_line_break_char(all[j].cp.c);
      ++j;
    }
    // A run without a break is copied unchanged, even at the start of the text. Its characters are
    // one code unit each, hence the length 1.
    if (!has_break) {
      for (size_t k = i; k < j; ++k)
        out[all[k].piece] += pieces[all[k].piece].substr(all[k].cp.at, 1);
    } else if (seen && j < all.size()) {
      // Reached only between words: seen means a non-space came before, and j < all.size() means
      // one follows.
      out[all[i].piece] += u' ';
    }
    i = j;
  }
  return out;
}

// Line ends are exclusive. For "ab\ncd", ends {3, 5} look at chars[2], a break, and give false;
// ends {2, 5} look at 'b' and give true.
bool text_wrapped(const std::vector<int32_t>& line_ends, const std::vector<char32_t>& chars) {
  for (size_t i = 0; i + 1 < line_ends.size(); ++i) {
    int32_t e = line_ends[i];
    // An end with no character before it counts as a wrap, so an unshaped layout of several lines,
    // whose chr is empty, answers true.
    if (e <= 0 || static_cast<size_t>(e) > chars.size()) return true;
    if (!is_line_break_char(chars[size_t(e) - 1])) return true;
  }
  return false;
}

LinePositions line_positions(const TextLayout& laid) {
  LinePositions p;
  if (laid.shaped) {
    const ShapedText& s = *laid.shaped;
    p.index = s.starts;
    p.advance = s.advances;
    p.chr.reserve(s.size());
    for (int32_t c : s.first_chars) p.chr.push_back(static_cast<char32_t>(c));
    p.text_length = s.text_length;
  } else {
    p.text_length = static_cast<int32_t>(laid.text.size());
  }
  p.line_start = laid.line_starts;
  return p;
}

bool text_wrapped(const TextLayout& laid) {
  return text_wrapped(laid.line_ends, line_positions(laid).chr);
}

String clamp_text_with_ellipsis(const String& text, const LinePositions& laid, double width,
                                int32_t max_lines, double ellipsis_width) {
  size_t count = std::min({laid.index.size(), laid.advance.size(), laid.chr.size()});
  size_t s = 0;
  if (max_lines >= 1 && static_cast<size_t>(max_lines) <= laid.line_start.size())
    s = static_cast<size_t>(std::max(0, laid.line_start[size_t(max_lines) - 1]));
  // A max_lines below 1 or beyond the laid lines leaves s at 0, so the fit is then counted from
  // the start of the text.
  s = std::min(s, count);
  // With width 100, an ellipsis of 10 and advances of 30, room is 90: three characters fit and a
  // fourth would reach 120. The 0.01 below absorbs rounding in the sum.
  double room = width - ellipsis_width;
  size_t e = s;
  double sum = 0;
  while (e < count && !is_line_break_char(laid.chr[e])) {
    if (sum + laid.advance[e] > room + 0.01) break;
    sum += laid.advance[e];
    ++e;
  }
  while (e > s && laid.chr[e - 1] == U' ') --e;
  // If the fit ran to the last position, or nothing was shaped, there is no index to read and the
  // whole text length is the cut.
  int32_t cut = e < count ? laid.index[e] : laid.text_length;
  cut = std::max(0, std::min<int32_t>(cut, static_cast<int32_t>(text.size())));
  return text.substr(0, size_t(cut)) + kEllipsis;
}

std::shared_ptr<const TextLayout> clamp_lines_with_ellipsis(const String& text,
                                                            const TextLayout& laid, double width,
                                                            int32_t max_lines,
                                                            const RelayoutAt& relayout) {
  const double dots = relayout(String(1, kEllipsis), 1e9, false)->width;
  return relayout(clamp_text_with_ellipsis(text, line_positions(laid), width, max_lines, dots),
                  width, true);
}

std::shared_ptr<const TextLayout> layout_text_clamped(const String& text, double size,
                                                      int32_t weight, double width, bool wrap,
                                                      bool balance, double line_height,
                                                      int32_t exact_overflow, double letter_spacing,
                                                      int32_t flags, int32_t max_lines) {
  auto relayout = [=](const String& t, double w, bool wr) {
    return layout_text_lines(t, size, weight, w, wr, 0, line_height, exact_overflow, letter_spacing,
                             flags);
  };
  TextLayoutPtr laid = relayout(text, width, wrap);
  // The cap goes before balancing: a clamped text is returned without being balanced. A max_lines
  // of 0 or less, or wrapping turned off, means no cap.
  if (max_lines > 0 && wrap && laid->line_count() > static_cast<size_t>(max_lines))
    return clamp_lines_with_ellipsis(text, *laid, width, max_lines, relayout);
  if (balance && wrap)
    return TextLayout::balanced(laid, [&](double w) { return relayout(text, w, true); });
  return laid;
}

const std::vector<int32_t>& break_classes_at_positions(const TextLayout& laid, const String& text) {
  static const std::vector<int32_t> none;
  if (!laid.shaped) return none;
  const ShapedText& s = *laid.shaped;
  const size_t n = s.size();
  // Only the sizes are compared, so the text passed must be the one this layout was shaped from.
  // The returned reference points into the shaped text and lives no longer than it does.
  if (s.break_before.size() == n) return s.break_before;
  std::vector<uint8_t> opp = line_break_opportunities(text);
  s.break_before.assign(n, 0);
  for (size_t i = 1; i < n; ++i) {
    int32_t p = s.starts[i];
    s.break_before[i] = p >= 0 && size_t(p) < opp.size() ? opp[size_t(p)] : 0;
  }
  return s.break_before;
}

}  // namespace ulra
