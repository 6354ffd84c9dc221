/*
 * Cuts blanks from both ends only; inner spacing stays, and an all-blank text gives an empty
 * string.
 */
#include "window_input/line_trim.h"

namespace ulra {

std::string trim_line(std::string_view text) {
  auto space = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\r'; };
  size_t a = 0, b = text.size();
  while (a < b && space(text[a])) ++a;
  while (b > a && space(text[b - 1])) --b;
  return std::string(text.substr(a, b - a));
}

}  // namespace ulra
