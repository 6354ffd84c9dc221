#pragma once
// Line-break opportunities of UTF-16 text (pair rules over code points).
#include <cstdint>
#include <string>
#include <vector>

namespace ulra {

enum LineBreakClass : int32_t {
  kLbBK,
  kLbCR,
  kLbLF,
  kLbNL,
  kLbSP,
  kLbZW,
  kLbZWJ,
  kLbCM,
  kLbWJ,
  kLbGL,
  kLbCL,
  kLbCP,
  kLbEX,
  kLbSY,
  kLbOP,
  kLbQU,
  kLbIS,
  kLbNS,
  kLbB2,
  kLbBA,
  kLbBB,
  kLbHY,
  kLbHH,
  kLbCB,
  kLbIN,
  kLbAL,
  kLbHL,
  kLbNU,
  kLbPR,
  kLbPO,
  kLbID,
  kLbEB,
  kLbEM,
  kLbJL,
  kLbJV,
  kLbJT,
  kLbH2,
  kLbH3,
  kLbRI,
  kLbAK,
  kLbAP,
  kLbAS,
  kLbVF,
  kLbVI,
};

// Flags of a break entry: the four table flags (bits 6-9 of the table value
// shifted down) and two of the entry's own.
constexpr uint32_t kLbfEastAsian = 1, kLbfPictUnassigned = 2, kLbfInitialPunct = 4,
                   kLbfFinalPunct = 8, kLbfDottedCircle = 16, kLbfEndsZwj = 32;

struct LineBreakEntry {
  int32_t pos;
  uint8_t cls;
  uint8_t flags;
  uint16_t ri;  // position along a run of regional indicators (modulo 2^16), 0 for other classes
};

std::vector<LineBreakEntry> line_break_classes(const std::u16string& text);
int line_break_pair_rule(const std::vector<LineBreakEntry>& entries, size_t i);
// One entry per code unit plus one: 0 no break before it, 1 allowed, 2 mandatory.
std::vector<uint8_t> line_break_opportunities(const std::u16string& text);
void line_break_classes_start();

}  // namespace ulra
