/*
 * Fits UTF-16 text into a width and collapses the breaks of text shown on one line. Collapsing and
 * the ellipsis search first split a text into code points, so neither can cut a surrogate pair in
 * half. Nothing here knows fonts: widths come from the caller, as a measuring function or as the
 * advances of a text already laid out.
 */
#include "ui/view_host/input/text_fit.h"

#include <algorithm>
#include <cmath>

namespace ulra {

namespace {

constexpr char16_t kEllipsis = u'\u2026';

// Code points of a text with the code-unit index each starts at.
struct CodePoint {
  char32_t c;
  size_t at, units;
};
std::vector<CodePoint> code_points(const String& s) {
  std::vector<CodePoint> out;
  for (size_t i = 0; i < s.size();) {
    char16_t a = s[i];
    // A high surrogate counts as a pair only when a low one follows: D83D DE00 gives 0xF400 +
    // 0x200 + 0x10000 = U+1F600 with two units. A lone surrogate falls to the other branch and
    // stands as one unit.
    if (a >= 0xD800 && a < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out.push_back(
          {0x10000 + ((char32_t(a) - 0xD800) << 10) + (char32_t(s[i + 1]) - 0xDC00), i, 2});
      i += 2;
    } else {
      out.push_back({a, i, 1});
      ++i;
    }
  }
  return out;
}

}  // namespace

bool is_line_break_char(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool has_line_break(const String& text) {
  for (char16_t c : text)
    if (is_line_break_char(c)) return true;
  return false;
}

bool is_collapsible_space(char32_t c) { return is_line_break_char(c) || c == 0x09 || c == 0x20; }

std::optional<std::vector<String>> collapse_line_breaks(const std::vector<String>& pieces) {
  bool any = false;
  for (const String& p : pieces) any = any || has_line_break(p);
  if (!any) return std::nullopt;
  struct Unit {
    CodePoint cp;
    size_t piece;
  };
  // One flat list over all pieces lets a run of spaces cross a piece boundary, while each unit
  // still knows the piece it came from.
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
    // A run without a break keeps its spaces, each in its own piece. A run with one gives a single
    // space to the piece where it starts: "a \n" and " b" become "a " and "b".
    if (!has_break) {
      for (size_t k = i; k < j; ++k)
        out[all[k].piece] += pieces[all[k].piece].substr(all[k].cp.at, 1);
    } else if (seen && j < all.size()) {
      out[all[i].piece] += u' ';
    }
    i = j;
  }
  return out;
}

String single_text_run(const String& text, bool wraps, bool raw) {
  // The break test also guarantees that the optional read on the next line holds a value.
  if (wraps || raw || !has_line_break(text)) return text;
  return collapse_line_breaks({text})->front();
}

double fit_with_ellipsis(const std::function<double(const String&)>& measure,
                         const std::vector<String>& candidates, double width) {
  for (const String& c : candidates) {
    double w = measure(c);
    if (w <= width + 0.5) return w;
  }
  if (!candidates.empty()) {
    const String& last = candidates.back();
    std::vector<CodePoint> cps = code_points(last);
    // Tries prefixes from longest to shortest and drops spaces before the ellipsis, so "ab cd" is
    // tried as "ab…" and not "ab …".
    for (size_t n = cps.size(); n >= 1; --n) {
      String prefix = last.substr(0, cps[n - 1].at + cps[n - 1].units);
      while (!prefix.empty() && prefix.back() == u' ') prefix.pop_back();
      prefix += kEllipsis;
      double w = measure(prefix);
      if (w <= width + 0.5) return w;
    }
  }
  return measure(String(1, kEllipsis));
}

// Each entry is the position just after a line's end. For "ab\ncd", ends 3 and 5 give false, since
// position 2 is the break; ends 2 and 5 give true.
bool text_wrapped(const std::vector<int32_t>& line_ends, const std::vector<char32_t>& chars) {
  for (size_t i = 0; i + 1 < line_ends.size(); ++i) {
    int32_t e = line_ends[i];
    if (e <= 0 || static_cast<size_t>(e) > chars.size()) return true;
    if (!is_line_break_char(chars[size_t(e) - 1])) return true;
  }
  return false;
}

String clamp_text_with_ellipsis(const String& text, const LinePositions& laid, double width,
                                int32_t max_lines, double ellipsis_width) {
  size_t count = laid.index.size();
  size_t s = 0;
  if (max_lines >= 1 && static_cast<size_t>(max_lines) <= laid.line_start.size())
    s = static_cast<size_t>(std::max(0, laid.line_start[size_t(max_lines) - 1]));
  double room = width - ellipsis_width;
  size_t e = s;
  double sum = 0;
  while (e < count && !is_line_break_char(laid.chr[e])) {
    // The 0.01 absorbs rounding in the running sum: with width 100, an ellipsis of 10 and advances
    // of 30, three characters fill the room of 90 and the fourth stops the loop.
    if (sum + laid.advance[e] > room + 0.01) break;
    sum += laid.advance[e];
    ++e;
  }
  while (e > s && laid.chr[e - 1] == U' ') --e;
  // Positions count shaped characters, so the cut goes through their code-unit index; past the
  // last position, the whole text length is used.
  int32_t cut = e < count ? laid.index[e] : laid.text_length;
  cut = std::max(0, std::min<int32_t>(cut, static_cast<int32_t>(text.size())));
  return text.substr(0, size_t(cut)) + kEllipsis;
}

}  // namespace ulra
