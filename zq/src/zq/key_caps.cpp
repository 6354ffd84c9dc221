#include "zq/key_caps.h"

#include "hostapi/facades.h"
#include "zq/startup.h"

namespace zq {
namespace {

// Code points as (start, length) in the UTF-16 text; a lone surrogate is one code point.
struct CodePoint {
  char32_t value;
  size_t start, length;
};

std::vector<CodePoint> code_points(const String& s) {
  std::vector<CodePoint> out;
  for (size_t i = 0; i < s.size();) {
    char16_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      out.push_back({0x10000 + ((char32_t(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00), i, 2});
      i += 2;
    } else {
      out.push_back({c, i, 1});
      ++i;
    }
  }
  return out;
}

String trim_spaces(const String& s) {
  size_t a = s.find_first_not_of(u' ');
  if (a == String::npos) return {};
  size_t b = s.find_last_not_of(u' ');
  return s.substr(a, b - a + 1);
}

}  // namespace

bool is_mac_modifier(char32_t c) {
  return c == 0x2303 || c == 0x2318 || c == 0x2325 || c == 0x21E7;
}

std::vector<String> shortcut_key_caps(const String& label) {
  String text = trim_spaces(label);
  std::vector<CodePoint> points = code_points(text);
  std::vector<String> caps;
  if (points.empty()) return caps;
  if (is_mac_modifier(points[0].value)) {
    size_t i = 0;
    for (; i < points.size() && is_mac_modifier(points[i].value); ++i)
      caps.push_back(text.substr(points[i].start, points[i].length));
    if (i < points.size()) {
      String rest = trim_spaces(text.substr(points[i].start));
      if (!rest.empty()) caps.push_back(std::move(rest));
    }
    return caps;
  }
  String piece;
  for (const CodePoint& p : points) {
    if (p.value == U'+' && !piece.empty()) {
      caps.push_back(trim_spaces(piece));
      piece.clear();
      continue;
    }
    piece.append(text, p.start, p.length);
  }
  if (!piece.empty()) caps.push_back(trim_spaces(piece));
  return caps;
}

std::vector<String> tip_shortcut_caps(const String& shortcut) {
  if (shortcut.empty() || !ulra::hover_tips_show_shortcuts()) return {};
  return shortcut_key_caps(library().startup_hook(shortcut));
}

}  // namespace zq
