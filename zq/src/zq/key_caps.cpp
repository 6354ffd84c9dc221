/*
 * Splits a shortcut label into the texts of its key caps. tip_shortcut_caps first passes the
 * command through the library's startup hook, then shortcut_key_caps trims the result and splits
 * it either by leading modifier symbols or at plus signs.
 */
#include "zq/key_caps.h"

#include "hostapi/facades.h"
#include "text/grapheme.h"
#include "zq/startup.h"

namespace zq {
namespace {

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
  std::vector<ulra::CodePoint> points = ulra::code_points(text);
  std::vector<String> caps;
  if (points.empty()) return caps;
  if (is_mac_modifier(points[0].c)) {
    // Symbol labels have no separators: each leading modifier becomes a cap and whatever follows
    // stays whole, so ⇧⌘F5 gives ⇧, ⌘ and F5.
    size_t i = 0;
    for (; i < points.size() && is_mac_modifier(points[i].c); ++i)
      caps.push_back(text.substr(points[i].at, points[i].units));
    if (i < points.size()) {
      String rest = trim_spaces(text.substr(points[i].at));
      if (!rest.empty()) caps.push_back(std::move(rest));
    }
    return caps;
  }
  String piece;
  for (const ulra::CodePoint& p : points) {
    // A plus separates only after some text; otherwise it is the key itself. "Ctrl++" thus gives
    // Ctrl and +.
    if (p.c == U'+' && !piece.empty()) {
      caps.push_back(trim_spaces(piece));
      piece.clear();
      continue;
    }
    piece.append(text, p.at, p.units);
  }
  if (!piece.empty()) caps.push_back(trim_spaces(piece));
  return caps;
}

std::vector<String> tip_shortcut_caps(const String& shortcut) {
  if (shortcut.empty() || !ulra::hover_tips_show_shortcuts()) return {};
  return shortcut_key_caps(library().startup_hook(shortcut));
}

}  // namespace zq
