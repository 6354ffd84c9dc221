#pragma once
// Code points and extended grapheme clusters of UTF-16 text. Indices are
// code-unit indices throughout.
#include <cstdint>
#include <string>
#include <vector>

namespace ulra {

// Grapheme_Cluster_Break classes as stored in bits 0-3 of the grapheme table.
enum GraphemeClass : int32_t {
  kGcbOther = 0,
  kGcbCR,
  kGcbLF,
  kGcbControl,
  kGcbExtend,
  kGcbZWJ,
  kGcbRegional,
  kGcbPrepend,
  kGcbSpacingMark,
  kGcbL,
  kGcbV,
  kGcbT,
  kGcbLV,
  kGcbLVT,
};
constexpr int32_t kGraphemePictographic = 16;
constexpr int32_t kIncbLinker = 1, kIncbConsonant = 2, kIncbExtend = 3;
inline int32_t grapheme_class(int32_t props) { return props & 15; }
inline int32_t grapheme_incb(int32_t props) { return (props >> 5) & 3; }

void code_point_index_failed(const char* file, int line);

// The code point starting at unit i; a lone surrogate is its own value.
// i must lie inside the text: clamp indices from outside input first.
inline int32_t code_point_at(const std::u16string& text, int64_t i) {
  if (i < 0 || i >= int64_t(text.size())) code_point_index_failed(__FILE__, __LINE__);
  int32_t u = text[size_t(i)];
  if (u >= 0xD800 && u <= 0xDBFF && size_t(i) + 1 < text.size()) {
    int32_t lo = text[size_t(i) + 1];
    if (lo >= 0xDC00 && lo <= 0xDFFF) return (u - 0xD800) * 0x400 + (lo - 0xDC00) + 0x10000;
  }
  return u;
}

// A text's code points, each with the unit it starts at and its length in units.
struct CodePoint {
  char32_t c;
  size_t at, units;
};
std::vector<CodePoint> code_points(const std::u16string& text);

// Index where the code point ending at i starts; i - 1 for i <= 1.
inline int64_t code_point_before(const std::u16string& text, int64_t i) {
  if (i <= 1) return i - 1;
  if (size_t(i) <= text.size()) {
    char16_t lo = text[size_t(i) - 1];
    char16_t hi = text[size_t(i) - 2];
    if (lo >= 0xDC00 && lo <= 0xDFFF && hi >= 0xD800 && hi <= 0xDBFF) return i - 2;
  }
  return i - 1;
}

// Clamps an index from outside input (host text input, saved carets) into
// [0, length - 1]; answers -1 for an empty text.
inline int64_t clamp_text_index(const std::u16string& text, int64_t i) {
  if (text.empty()) return -1;
  if (i < 0) return 0;
  if (i >= int64_t(text.size())) return int64_t(text.size()) - 1;
  return i;
}

bool grapheme_pair_rule(int32_t before, int32_t after);
int64_t grapheme_next(const std::u16string& text, int64_t i);
bool grapheme_break_rule(const std::u16string& text, int64_t i);
int64_t grapheme_prev(const std::u16string& text, int64_t i);
std::vector<int32_t> grapheme_boundaries(const std::u16string& text);

}  // namespace ulra
