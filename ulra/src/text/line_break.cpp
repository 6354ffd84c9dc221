#include "text/line_break.h"

#include <algorithm>
#include <memory>

#include "text/unicode_tables.h"

namespace ulra {

namespace {

constexpr uint64_t bit(int c) { return uint64_t(1) << c; }

// Class groups the rules test.
constexpr uint64_t kHardBreaks = bit(kLbBK) | bit(kLbCR) | bit(kLbLF) | bit(kLbNL);
constexpr uint64_t kBreaksSpaceZw = kHardBreaks | bit(kLbSP) | bit(kLbZW);
constexpr uint64_t kQuoteOpeners =
    kHardBreaks | bit(kLbOP) | bit(kLbQU) | bit(kLbGL) | bit(kLbSP) | bit(kLbZW);
constexpr uint64_t kQuoteClosers = bit(kLbSP) | bit(kLbGL) | bit(kLbWJ) | bit(kLbCL) | bit(kLbQU) |
                                   bit(kLbCP) | bit(kLbEX) | bit(kLbIS) | bit(kLbSY) | kHardBreaks |
                                   bit(kLbZW);
constexpr uint64_t kHyphenStart = kBreaksSpaceZw | bit(kLbCB) | bit(kLbGL);
constexpr uint64_t kClosing = bit(kLbCL) | bit(kLbCP) | bit(kLbEX) | bit(kLbSY);
constexpr uint64_t kBefore21 = bit(kLbBA) | bit(kLbHY) | bit(kLbHH) | bit(kLbNS);
constexpr uint64_t kAlpha = bit(kLbAL) | bit(kLbHL);
constexpr uint64_t kAlnum = kAlpha | bit(kLbNU);
constexpr uint64_t kHyphens = bit(kLbHY) | bit(kLbHH);
constexpr uint64_t kClose = bit(kLbCL) | bit(kLbCP);
constexpr uint64_t kPrefixPostfix = bit(kLbPR) | bit(kLbPO);
constexpr uint64_t kSyIs = bit(kLbSY) | bit(kLbIS);
constexpr uint64_t kIdeo = bit(kLbID) | bit(kLbEB) | bit(kLbEM);
constexpr uint64_t kHangul = bit(kLbJL) | bit(kLbJV) | bit(kLbJT) | bit(kLbH2) | bit(kLbH3);

inline bool in(uint64_t group, int32_t c) { return c >= 0 && ((group >> c) & 1); }

inline bool is_base(const LineBreakEntry& e) {
  return e.cls == kLbAK || e.cls == kLbAS || (e.flags & kLbfDottedCircle);
}

constexpr uint8_t kSlow = 255;

// Answers of the pair rule that depend on the two classes alone. `pure`
// holds pairs decided by rules 1-2 (nothing else is read); `plain` holds
// pairs of letters, digits and ideographs, valid when neither entry carries
// the ends-with-ZWJ or dotted-circle flag.
struct PairTables {
  uint8_t pure[64][64];
  uint8_t plain[64][64];
  // After spaces: indexed by the class of P (63 when none) and A, for B = SP.
  uint8_t spaced[64][64];
  PairTables() {
    for (int p = 0; p < 64; ++p) {
      for (int a = 0; a < 64; ++a) {
        uint8_t r;
        if (in(kBreaksSpaceZw, a)) {
          r = 0;  // LB7
        } else if (a == kLbQU || a == kLbIS || p == kLbQU) {
          r = kSlow;  // LB15a, LB15b, LB15c need more context
        } else if (p == kLbZW) {
          r = 1;  // LB8
        } else if (a == kLbWJ || in(kClosing, a) || p == kLbOP) {
          r = 0;  // LB11, LB13, LB14
        } else if ((p == kLbCL || p == kLbCP) && a == kLbNS) {
          r = 0;  // LB16
        } else if (p == kLbB2 && a == kLbB2) {
          r = 0;  // LB17
        } else {
          r = 1;  // LB18
        }
        spaced[p][a] = r;
      }
    }
    constexpr uint64_t kPlain = bit(kLbAL) | bit(kLbHL) | bit(kLbNU) | bit(kLbID);
    for (int b = 0; b < 64; ++b) {
      for (int a = 0; a < 64; ++a) {
        uint8_t r = kSlow;
        if (b == kLbBK || b == kLbLF || b == kLbNL) {
          r = 2;
        } else if (b == kLbCR) {
          r = a == kLbLF ? 0 : 2;
        } else if (in(kBreaksSpaceZw, a)) {
          r = 0;
        }
        // Below, B is neither SP nor ZW, so P is B itself and no flag can
        // change these answers.
        bool spaced = b == kLbSP || b == kLbZW;
        if (r == kSlow && !spaced) {
          if (in(kClosing, a) || a == kLbWJ || b == kLbWJ || b == kLbGL || b == kLbOP) {
            r = 0;  // LB11-LB14
          } else if (a == kLbGL && b != kLbHY && b != kLbHH) {
            r = 0;  // LB12a
          } else if (in(kPlain, b) && in(kBefore21, a)) {
            r = 0;  // LB21
          } else if ((b == kLbHY || b == kLbIS) && a == kLbNU) {
            r = 0;  // LB25
          }
        }
        pure[b][a] = r;
        plain[b][a] = r;
        if (r != kSlow) continue;
        // Valid only when neither entry has the ends-with-ZWJ or dotted-circle flag.
        constexpr uint64_t kEmoji = bit(kLbEB) | bit(kLbEM);
        if (in(kPlain, b) && in(kPlain, a)) {
          plain[b][a] = (in(kAlnum, b) && in(kAlnum, a)) ? 0 : 1;  // LB23, LB28 or LB31
        } else if (in(kPlain | kEmoji, b) && in(kPlain | kEmoji, a)) {
          if (a == kLbEM) {
            if (b == kLbEB) plain[b][a] = 0;  // LB30b; other bases need the pictographic flag
          } else {
            plain[b][a] = 1;  // LB31
          }
        } else if ((b == kLbID || b == kLbCL || b == kLbBA || b == kLbNS) &&
                   (in(kPlain, a) || a == kLbOP)) {
          plain[b][a] = 1;  // LB31
        }
      }
    }
    // One table for the loop: [dotted-circle flag on either entry][row][A],
    // where the row is B's class, or 64 + the class of P (63: none) when B is SP.
    for (int d = 0; d < 2; ++d)
      for (int row = 0; row < 128; ++row)
        for (int a = 0; a < 64; ++a)
          merged[d][row][a] = row >= 64 ? spaced[row - 64][a] : (d ? pure[row][a] : plain[row][a]);
  }
  uint8_t merged[2][128][64];
};

const PairTables& pair_tables() {
  static const PairTables tables;
  return tables;
}

}  // namespace

// Writes the entries of a text into out (room for one per code unit); answers their count.
static size_t make_entries(const std::u16string& text, LineBreakEntry* out) {
  const RangeLookup table(unicode_tables().line_break);
  const char16_t* s = text.data();
  const size_t n = text.size();
  size_t count = 0;
  size_t i = 0;
  while (i < n) {
    int32_t cp = s[i];
    size_t w = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = (cp - 0xD800) * 0x400 + (s[i + 1] - 0xDC00) + 0x10000;
      w = 2;
    }
    int32_t v = table(cp);
    int32_t cls = v & 63;
    if (cls != kLbZWJ && cls != kLbCM) {
      uint32_t flags = uint32_t(v >> 6) & 15;
      if (cp == 0x25CC) flags |= kLbfDottedCircle;
      uint16_t ri = 0;
      if (cls == kLbRI)
        ri = (count > 0 && out[count - 1].cls == kLbRI) ? uint16_t(out[count - 1].ri + 1) : 1;
      out[count++] = {int32_t(i), uint8_t(cls), uint8_t(flags), ri};
    } else if (count > 0 && !in(kBreaksSpaceZw, out[count - 1].cls)) {
      if (cls == kLbZWJ) {
        out[count - 1].flags |= kLbfEndsZwj;
      } else {
        out[count - 1].flags &= ~kLbfEndsZwj;
      }
    } else {
      out[count++] = {int32_t(i), uint8_t(kLbAL), uint8_t(cls == kLbZWJ ? kLbfEndsZwj : 0u), 0};
    }
    i += w;
  }
  return count;
}

std::vector<LineBreakEntry> line_break_classes(const std::u16string& text) {
  std::vector<LineBreakEntry> out(text.size());
  out.resize(make_entries(text, out.data()));
  return out;
}

static inline int pair_rule(const LineBreakEntry* e, size_t count, size_t i, size_t p_index,
                            bool has_p) {
  const int32_t B = e[i - 1].cls;
  const int32_t A = e[i].cls;
  const int32_t N = i + 1 < count ? e[i + 1].cls : -1;
  const int32_t P = has_p ? e[p_index].cls : -1;
  // LB4, LB5
  if (B == kLbBK) return 2;
  if (B == kLbCR) return A == kLbLF ? 0 : 2;
  if (B == kLbLF || B == kLbNL) return 2;
  // LB6, LB7
  if (in(kBreaksSpaceZw, A)) return 0;
  // LB8
  if (P == kLbZW) return 1;
  // LB8a, LB11, LB12
  if (e[i - 1].flags & kLbfEndsZwj) return 0;
  if (B == kLbWJ || A == kLbWJ) return 0;
  if (B == kLbGL) return 0;
  // LB12a (BA joins a following GL as well)
  if (A == kLbGL && B != kLbSP && B != kLbHY && B != kLbHH) return 0;
  // LB13
  if (in(kClosing, A)) return 0;
  // LB14, LB15a
  if (P == kLbOP) return 0;
  if (P == kLbQU && (e[p_index].flags & kLbfInitialPunct) &&
      (p_index == 0 || in(kQuoteOpeners, e[p_index - 1].cls)))
    return 0;
  // LB15b, LB15c, LB15d
  if (A == kLbQU && (e[i].flags & kLbfFinalPunct) && (N < 0 || in(kQuoteClosers, N))) return 0;
  if (A == kLbIS) return (B == kLbSP && N == kLbNU) ? 1 : 0;
  // LB16, LB17
  if ((P == kLbCL || P == kLbCP) && A == kLbNS) return 0;
  if (P == kLbB2 && A == kLbB2) return 0;
  // LB18
  if (B == kLbSP) return 1;
  // LB19
  if (A == kLbQU && !(e[i].flags & kLbfInitialPunct)) return 0;
  if (B == kLbQU && !(e[i - 1].flags & kLbfFinalPunct)) return 0;
  // LB19a
  if (A == kLbQU &&
      !((e[i - 1].flags & kLbfEastAsian) && i + 1 < count && (e[i + 1].flags & kLbfEastAsian)))
    return 0;
  if (B == kLbQU) {
    if (!((e[i].flags & kLbfEastAsian) && i >= 2 && (e[i - 2].flags & kLbfEastAsian))) return 0;
  } else if (B == kLbCB) {
    return 1;  // LB20
  }
  if (A == kLbCB) return 1;
  // LB20a
  if (in(kHyphens, B) && in(kAlpha, A) && (i < 2 || in(kHyphenStart, e[i - 2].cls))) return 0;
  // LB21
  if (in(kBefore21, A)) return 0;
  if (B == kLbBB) return 0;
  // LB21a, LB21b, LB22
  if (in(kHyphens, B) && i >= 2 && e[i - 2].cls == kLbHL && A != kLbHL) return 0;
  if (B == kLbSY && A == kLbHL) return 0;
  if (A == kLbIN) return 0;
  // LB23, LB23a, LB24
  if (in(kAlpha, B) && A == kLbNU) return 0;
  if (B == kLbNU && in(kAlpha, A)) return 0;
  if (B == kLbPR && in(kIdeo, A)) return 0;
  if (in(kIdeo, B) && A == kLbPO) return 0;
  if (in(kPrefixPostfix, B) && in(kAlpha, A)) return 0;
  if (in(kAlpha, B) && in(kPrefixPostfix, A)) return 0;
  // LB25 (numbers)
  if (in(kPrefixPostfix, A)) {
    int64_t k = int64_t(i) - 1;
    if (in(kClose, B)) k = int64_t(i) - 2;
    while (k >= 0 && in(kSyIs, e[k].cls)) --k;
    if (k >= 0 && e[k].cls == kLbNU) return 0;
  }
  if (in(kPrefixPostfix, B)) {
    if (A == kLbNU) return 0;
    if (A == kLbOP && N == kLbNU) return 0;
    if (A == kLbOP && N == kLbIS && i + 2 < count && e[i + 2].cls == kLbNU) return 0;
  }
  if (A == kLbNU) {
    if (B == kLbHY || B == kLbIS) return 0;
    int64_t k = int64_t(i) - 1;
    while (k >= 0 && in(kSyIs, e[k].cls)) --k;
    if (k >= 0 && e[k].cls == kLbNU) return 0;
  }
  // LB26, LB27
  if (B == kLbJL && (A == kLbJL || A == kLbJV || A == kLbH2 || A == kLbH3)) return 0;
  if ((B == kLbJV || B == kLbH2) && (A == kLbJV || A == kLbJT)) return 0;
  if ((B == kLbJT || B == kLbH3) && A == kLbJT) return 0;
  if (in(kHangul, B) && A == kLbPO) return 0;
  if (B == kLbPR && in(kHangul, A)) return 0;
  // LB28
  if (in(kAlpha, B) && in(kAlpha, A)) return 0;
  // LB28a
  if (B == kLbAP && is_base(e[i])) return 0;
  if (is_base(e[i - 1]) && (A == kLbVF || A == kLbVI)) return 0;
  if (B == kLbVI && i >= 2 && is_base(e[i - 2]) && (A == kLbAK || (e[i].flags & kLbfDottedCircle)))
    return 0;
  if (is_base(e[i - 1]) && is_base(e[i]) && N == kLbVF) return 0;
  // LB29, LB30
  if (B == kLbIS && in(kAlpha, A)) return 0;
  if (in(kAlnum, B) && A == kLbOP && !(e[i].flags & kLbfEastAsian)) return 0;
  if (B == kLbCP && !(e[i - 1].flags & kLbfEastAsian) && in(kAlnum, A)) return 0;
  // LB30a, LB30b
  if (B == kLbRI && A == kLbRI && (e[i - 1].ri & 1)) return 0;
  if (A == kLbEM && (B == kLbEB || (e[i - 1].flags & kLbfPictUnassigned))) return 0;
  return 1;  // LB31
}

int line_break_pair_rule(const std::vector<LineBreakEntry>& entries, size_t i) {
  if (i == 0 || i >= entries.size()) return 0;
  int64_t p = int64_t(i) - 1;
  while (p >= 0 && entries[size_t(p)].cls == kLbSP) --p;
  return pair_rule(entries.data(), entries.size(), i, p < 0 ? 0 : size_t(p), p >= 0);
}

namespace {

constexpr uint32_t kSpecial = 0x8000;

// The line-break value of every BMP code unit, with kSpecial on the few that
// the main loop leaves to the general path: lead surrogates, combining marks,
// ZWJ, regional indicators, quotes, hyphens and the dotted circle.
struct UnitTable {
  uint16_t value[0x10000];
  UnitTable() {
    const UnicodeRangeTable& t = unicode_tables().line_break;
    for (int32_t cp = 0; cp < 0x10000; ++cp) {
      int32_t v = range_table_get(t, cp);
      if (v < 0 || v >= 1024)
        unicode_check_failed("line-break value outside class and flag bits", __FILE__, __LINE__);
      int32_t cls = v & 63;
      bool special = (cp >= 0xD800 && cp <= 0xDBFF) || cls == kLbCM || cls == kLbZWJ ||
                     cls == kLbRI || cls == kLbQU || cls == kLbHY || cp == 0x25CC;
      value[cp] = uint16_t(v | (special ? kSpecial : 0));
    }
    // Surrogate pairs are looked up in the blocks directly.
    if (t.block_index.empty())
      unicode_check_failed("line-break table without blocks", __FILE__, __LINE__);
    for (uint16_t v : t.block_values)
      if (v >= 1024)
        unicode_check_failed("line-break value outside class and flag bits", __FILE__, __LINE__);
  }
};

const UnitTable& unit_table() {
  static const UnitTable* table = new UnitTable;
  return *table;
}

// Rows of the loop's table: the class of B, or 64 + the class of P (63: none)
// when B is a space, or 128 + the class of B when either entry is the dotted
// circle; kRowNone answers 0 (start of text, B ends in ZWJ: LB8a, or B is a
// quote that is neither initial nor final: LB19 and the rules before it).
// The last rows are B classes split by what the rules read of them: a
// regional indicator at an odd or even place of its run (LB30a), and a
// hyphen whose previous entry neither starts a word nor is HL (LB20a, LB21a).
constexpr uint32_t kRowSpaced = 64, kRowDotted = 128, kRowNone = 192, kRowRiOdd = 193,
                   kRowRiEven = 194, kRowHyphenMid = 195, kRows = 196;

struct LoopTable {
  uint8_t answer[kRows][64];
  LoopTable() {
    const PairTables& t = pair_tables();
    for (int a = 0; a < 64; ++a) {
      for (int row = 0; row < 128; ++row) answer[row][a] = t.merged[0][row][a];
      for (int b = 0; b < 64; ++b) answer[kRowDotted + b][a] = t.merged[1][b][a];
      answer[kRowNone][a] = 0;
    }
    // Pairs the rules decide from the two classes alone, though the shared
    // tables leave them to the full rules. B is neither a space nor the
    // dotted circle here.
    auto fill = [this](uint32_t row, int a, uint8_t r) {
      if (answer[row][a] == kSlow) answer[row][a] = r;
    };
    for (int b = 0; b < 64; ++b) {
      if (b == kLbSP) continue;
      fill(uint32_t(b), kLbIS, b == kLbZW ? 1 : 0);  // LB8, else LB15c
      if (b == kLbZW || b == kLbCB || b == kLbQU) continue;
      for (int a = 0; a < 64; ++a)
        if (in(kBefore21, a)) fill(uint32_t(b), a, 0);  // LB16 or LB21
    }
    fill(kLbNU, kLbPR, 0);  // LB25
    fill(kLbNU, kLbPO, 0);
    for (int b : {kLbAL, kLbHL, kLbNU, kLbID, kLbEB, kLbEM, kLbCL, kLbCP})
      fill(uint32_t(b), kLbRI, 1);  // LB31
    fill(kLbCL, kLbEB, 1);
    fill(kLbNS, kLbEB, 1);
    fill(kLbEB, kLbOP, 1);
    fill(kLbEM, kLbOP, 1);
    // A regional indicator without the pictographic flag as B.
    constexpr uint64_t kJoinsAfterRi =
        bit(kLbWJ) | bit(kLbGL) | kClosing | bit(kLbIS) | kBefore21 | bit(kLbIN);
    for (int a = 0; a < 64; ++a) {
      for (uint32_t row : {kRowRiOdd, kRowRiEven}) {
        uint8_t r = answer[kLbRI][a];
        if (r == kSlow && a != kLbQU) {
          if (a == kLbRI) {
            r = row == kRowRiOdd ? 0 : 1;  // LB30a
          } else {
            r = in(kJoinsAfterRi, a) ? 0 : 1;
          }
        }
        answer[row][a] = r;
      }
      answer[kRowHyphenMid][a] = answer[kLbHY][a];
    }
    fill(kRowHyphenMid, kLbAL, 1);
    fill(kRowHyphenMid, kLbHL, 1);
  }
};

const LoopTable& loop_table() {
  static const LoopTable* table = new LoopTable;
  return *table;
}

constexpr uint32_t kQuoteSides = kLbfInitialPunct | kLbfFinalPunct;

// State of one pass. The main loop keeps these fields in locals and hands
// them over only for the rare code units it leaves to `unit`.
struct BreakPass {
  LineBreakEntry* e;
  int32_t* slow;  // entries after the pairs left to the full rules
  uint8_t* out;
  const uint8_t (*answer)[64];
  size_t count;
  size_t slow_count;
  uint32_t p_class;  // class of the last entry that is not a space, 63 when none
  uint32_t row;      // row of the last entry as B

  // Row of entry k (the last one) as B.
  uint32_t row_of(size_t k) const {
    const LineBreakEntry& x = e[k];
    if (x.flags & kLbfEndsZwj) return kRowNone;
    if (x.cls == kLbSP) return kRowSpaced + p_class;
    if (x.flags & kLbfDottedCircle) return kRowDotted + x.cls;
    if (x.cls == kLbQU && !(x.flags & kQuoteSides)) return kRowNone;
    if (x.cls == kLbRI && !(x.flags & kLbfPictUnassigned))
      return (x.ri & 1) ? kRowRiOdd : kRowRiEven;
    if (x.cls == kLbHY && k > 0 && !in(kHyphenStart, e[k - 1].cls) && e[k - 1].cls != kLbHL)
      return kRowHyphenMid;
    return x.cls;
  }

  void add(size_t pos, uint32_t cls, uint32_t flags, uint16_t ri) {
    uint32_t pair_row = row;
    if (flags & kLbfDottedCircle) {
      if (pair_row < kRowSpaced) {
        pair_row += kRowDotted;
      } else if (pair_row > kRowNone) {
        pair_row = kRowDotted + e[count - 1].cls;
      }
    }
    uint8_t r = answer[pair_row][cls];
    // A quote that is neither initial nor final after any B but a space: LB8
    // after ZW, else 0 by LB19 or a rule before it.
    if (r == kSlow && cls == kLbQU && !(flags & kQuoteSides) && pair_row < kRowSpaced)
      r = pair_row == kLbZW ? 1 : 0;
    out[pos] = r;
    if (r == kSlow) slow[slow_count++] = int32_t(count);
    e[count] = {int32_t(pos), uint8_t(cls), uint8_t(flags), ri};
    row = row_of(count);
    if (cls != kLbSP) {
      // Such a quote reads like a letter to the pairs after spaces.
      p_class = (cls == kLbQU && !(flags & kQuoteSides)) ? uint32_t(kLbAL) : cls;
    }
    ++count;
  }

  // Takes the code point at s[i] (value v from the unit table); answers its length.
  [[gnu::noinline]] size_t unit(const char16_t* s, size_t n, size_t i, uint32_t v) {
    int32_t cp = s[i];
    size_t w = 1;
    if (cp <= 0xDBFF && cp >= 0xD800 && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      cp = (cp - 0xD800) * 0x400 + (s[i + 1] - 0xDC00) + 0x10000;
      w = 2;
      v = uint32_t(line_break_value(cp));
    }
    v &= 1023;
    const uint32_t cls = v & 63;
    if (cls != kLbZWJ && cls != kLbCM) {
      uint32_t flags = (v >> 6) & 15;
      if (cp == 0x25CC) flags |= kLbfDottedCircle;
      uint16_t ri = 0;
      if (cls == kLbRI)
        ri = (count > 0 && e[count - 1].cls == kLbRI) ? uint16_t(e[count - 1].ri + 1) : 1;
      add(i, cls, flags, ri);
    } else if (count > 0 && !in(kBreaksSpaceZw, e[count - 1].cls)) {
      LineBreakEntry& last = e[count - 1];
      if (cls == kLbZWJ) {
        last.flags |= kLbfEndsZwj;
      } else {
        last.flags &= ~kLbfEndsZwj;
      }
      row = row_of(count - 1);
    } else {
      add(i, kLbAL, cls == kLbZWJ ? kLbfEndsZwj : 0u, 0);
    }
    return w;
  }
};

}  // namespace

std::vector<uint8_t> line_break_opportunities(const std::u16string& text) {
  std::vector<uint8_t> result(text.size() + 1, 0);
  if (text.empty()) return result;
  thread_local std::unique_ptr<LineBreakEntry[]> buffer;
  thread_local std::unique_ptr<int32_t[]> slow_buffer;
  thread_local size_t capacity = 0;
  if (capacity < text.size() || (capacity > (size_t(1) << 16) && text.size() < (size_t(1) << 12))) {
    capacity = std::max(text.size(), size_t(64));
    buffer.reset(new LineBreakEntry[capacity]);
    slow_buffer.reset(new int32_t[capacity]);
  }
  // Pairs whose answer needs more than the table are listed in slow[] and
  // decided by the full rules once every entry exists.
  BreakPass pass{buffer.get(), slow_buffer.get(), result.data(), loop_table().answer, 0, 0,
                 63,           kRowNone};
  LineBreakEntry* const e = pass.e;
  int32_t* const slow = pass.slow;
  uint8_t* const out = pass.out;
  const uint8_t(*const answer)[64] = pass.answer;
  const uint16_t* const units = unit_table().value;
  const UnicodeRangeTable& table = unicode_tables().line_break;
  const uint16_t* const block_index = table.block_index.data();
  const uint16_t* const block_values = table.block_values.data();
  // Classes of supplementary code points that need the out-of-line step.
  constexpr uint64_t kSpecialClasses =
      bit(kLbCM) | bit(kLbZWJ) | bit(kLbRI) | bit(kLbQU) | bit(kLbHY);
  const char16_t* const s = text.data();
  const size_t n = text.size();
  size_t count = 0;
  size_t slow_count = 0;
  uint32_t p_class = 63;
  uint32_t row = kRowNone;
  size_t i = 0;
  while (i < n) {
    uint32_t v = units[s[i]];
    size_t w = 1;
    if (v & kSpecial) {
      // Emoji and other surrogate pairs of ordinary classes stay on this path.
      const uint32_t lead = s[i];
      if (lead - 0xD800 < 0x400 && i + 1 < n && uint32_t(s[i + 1]) - 0xDC00 < 0x400) {
        const uint32_t cp = 0x10000 + ((lead - 0xD800) << 10) + (uint32_t(s[i + 1]) - 0xDC00);
        const uint32_t value = block_values[(size_t(block_index[cp >> 7]) << 7) | (cp & 127)];
        if (!in(kSpecialClasses, int32_t(value & 63))) {
          v = value;
          w = 2;
        }
      }
    }
    if (!(v & kSpecial)) [[likely]] {
      const uint32_t cls = v & 63;
      const uint8_t r = answer[row][cls];
      out[i] = r;
      if (r == kSlow) slow[slow_count++] = int32_t(count);
      e[count] = {int32_t(i), uint8_t(cls), uint8_t(v >> 6), 0};
      // Masks rather than branches: spaces come at random in mixed text.
      const uint32_t space = 0u - uint32_t(cls == kLbSP);
      row = ((kRowSpaced + p_class) & space) | (cls & ~space);
      p_class = (p_class & space) | (cls & ~space);
      ++count;
      i += w;
      continue;
    }
    pass.count = count;
    pass.slow_count = slow_count;
    pass.p_class = p_class;
    pass.row = row;
    i += pass.unit(s, n, i, v);
    count = pass.count;
    slow_count = pass.slow_count;
    p_class = pass.p_class;
    row = pass.row;
  }
  for (size_t k = 0; k < slow_count; ++k) {
    const size_t at = size_t(slow[k]);
    // Only the first entry after a run of spaces reads back over it.
    int64_t p = int64_t(at) - 1;
    while (p >= 0 && e[p].cls == kLbSP) --p;
    out[size_t(e[at].pos)] = uint8_t(pair_rule(e, count, at, p < 0 ? 0 : size_t(p), p >= 0));
  }
  out[n] = 2;
  return result;
}

void line_break_classes_start() {
  (void)pair_tables();
  (void)unit_table();
  (void)loop_table();
}

}  // namespace ulra
