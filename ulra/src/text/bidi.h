#pragma once
// Bidirectional embedding levels, line reordering and mirroring.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ulra {

enum BidiClass : uint8_t {
  kBidiL,
  kBidiR,
  kBidiAL,
  kBidiEN,
  kBidiES,
  kBidiET,
  kBidiAN,
  kBidiCS,
  kBidiNSM,
  kBidiBN,
  kBidiB,
  kBidiS,
  kBidiWS,
  kBidiON,
  kBidiLRE,
  kBidiLRO,
  kBidiRLE,
  kBidiRLO,
  kBidiPDF,
  kBidiLRI,
  kBidiRLI,
  kBidiFSI,
  kBidiPDI,
};

struct BidiLevels {
  std::vector<uint8_t> levels;            // per code unit
  std::vector<uint8_t> classes;           // per code unit, as looked up
  std::vector<uint8_t> paragraph_levels;  // per code unit
  bool any_nonzero = false;
};

int bidi_class_of(int32_t cp);
bool is_strong_rtl(char16_t unit);
std::optional<BidiLevels> has_rtl(const std::u16string& text);
// direction 0 left-to-right, 1 right-to-left, other values: from the first strong character.
BidiLevels bidi_paragraph(const std::u16string& text, int direction);
std::vector<uint8_t> bidi_line_levels(const BidiLevels& levels, size_t start, size_t end);
std::vector<int32_t> bidi_visual_order(const std::vector<uint8_t>& levels, size_t start,
                                       size_t end);
int32_t mirror_char(int32_t cp);
std::pair<int32_t, int32_t> paired_bracket_of(int32_t cp);

// Resolves code points given by class (and, for bracket pairs, code point;
// code_points may be null). Writes one level and paragraph level per item.
void bidi_resolve_classes(const uint8_t* classes, const int32_t* code_points, size_t n,
                          int direction, uint8_t* levels, uint8_t* paragraph_levels);

}  // namespace ulra
