/*
 * Finds where a UTF-16 text may or must break into lines, following the numbered rules of the
 * Unicode line breaking algorithm. make_entries first reduces the text to entries, folding
 * combining marks and joiners into the character before them. pair_rule then judges the gap before
 * an entry from its neighbours and the last non-space entry. The answers are 0 for no break, 1 for
 * an allowed one and 2 for a forced one. line_break_opportunities runs this over a whole text in
 * one pass, while line_break_pair_rule answers for a single gap.
 */
#include "ui/text/line_break.h"

#include "ui/text/unicode_tables.h"

namespace ulra {

namespace {

// Class numbers must stay below 64 to fit the mask, which agrees with the six bits make_entries
// reads.
constexpr uint64_t bit(int c) { return uint64_t(1) << c; }

// Class groups the rules test.
constexpr uint64_t kHardBreaks = bit(kLbBK) | bit(kLbCR) | bit(kLbLF) | bit(kLbNL);
constexpr uint64_t kBreaksSpaceZw = kHardBreaks | bit(kLbSP) | bit(kLbZW);
constexpr uint64_t kQuoteOpeners = kHardBreaks | bit(kLbOP) | bit(kLbQU) | bit(kLbGL) | bit(kLbSP) | bit(kLbZW);
constexpr uint64_t kQuoteClosers = bit(kLbSP) | bit(kLbGL) | bit(kLbWJ) | bit(kLbCL) | bit(kLbQU) | bit(kLbCP) |
                                   bit(kLbEX) | bit(kLbIS) | bit(kLbSY) | kHardBreaks | bit(kLbZW);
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

// A negative class stands for no neighbour (start or end of text) and belongs to no group.
inline bool in(uint64_t group, int32_t c) { return c >= 0 && ((group >> c) & 1); }

inline bool is_base(const LineBreakEntry& e) {
  return e.cls == kLbAK || e.cls == kLbAS || (e.flags & kLbfDottedCircle);
}

}  // namespace

void line_break_classes_start() {}

static void make_entries(const std::u16string& text, std::vector<LineBreakEntry>& out) {
  const UnicodeRangeTable& table = unicode_tables().line_break;
  const char16_t* s = text.data();
  size_t n = text.size();
  out.clear();
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    int32_t cp = s[i];
    size_t w = 1;
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. An
      // unpaired surrogate is looked up by its own value.
      cp = (cp - 0xD800) * 0x400 + (s[i + 1] - 0xDC00) + 0x10000;
      w = 2;
    }
    int32_t v = range_table_get(table, cp);
    // The table value packs the class in its low six bits and the flags in the four above.
    int32_t cls = v & 63;
    if (cls != kLbZWJ && cls != kLbCM) {
      uint32_t flags = uint32_t(v >> 6) & 15;
      if (cp == 0x25CC) flags |= kLbfDottedCircle;
      int32_t ri = 0;
      // Numbers the regional indicators within their run from 1, so LB30a can pair them without
      // looking back.
      if (cls == kLbRI) ri = (!out.empty() && out.back().cls == kLbRI) ? out.back().ri + 1 : 1;
      out.push_back({int32_t(i), cls, flags, ri});
    } else if (!out.empty() && !in(kBreaksSpaceZw, out.back().cls)) {
      // The mark gets no entry, so its position keeps 0 in the opportunities. Only the last mark
      // counts for LB8a: a combining mark after a joiner clears the flag again.
      if (cls == kLbZWJ) {
        out.back().flags |= kLbfEndsZwj;
      } else {
        out.back().flags &= ~kLbfEndsZwj;
      }
    } else {
      // With no base to attach to, at the start or after a space or hard break, the mark stands as
      // an alphabetic character of its own.
      out.push_back({int32_t(i), kLbAL, cls == kLbZWJ ? kLbfEndsZwj : 0u, 0});
    }
    i += w;
  }
}

std::vector<LineBreakEntry> line_break_classes(const std::u16string& text) {
  std::vector<LineBreakEntry> out;
  make_entries(text, out);
  return out;
}

// The first rule that matches decides, so the order of the tests is part of the result. Expects 1
// <= i < count, with p_index below i when has_p is set.
static inline int pair_rule(const LineBreakEntry* e, size_t count, size_t i, size_t p_index, bool has_p) {
  const int32_t B = e[i - 1].cls;
  const int32_t A = e[i].cls;
  const int32_t N = i + 1 < count ? e[i + 1].cls : -1;
  // B is the entry just before the gap, while P looks past spaces. In "( a" the gap before "a" has
  // B as the space and P as the bracket, so LB14 forbids the break before LB18 could allow it.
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
  if (P == kLbQU && (e[p_index].flags & kLbfInitialPunct) && (p_index == 0 || in(kQuoteOpeners, e[p_index - 1].cls)))
    return 0;
  // LB15b, LB15c, LB15d
  if (A == kLbQU && (e[i].flags & kLbfFinalPunct) && (N < 0 || in(kQuoteClosers, N))) return 0;
  // Decided ahead of LB18: in "a .5" the break before the point is allowed because a digit
  // follows, while in "a ." it is not.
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
  if (A == kLbQU && !((e[i - 1].flags & kLbfEastAsian) && i + 1 < count && (e[i + 1].flags & kLbfEastAsian))) return 0;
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
    // Looks back over at most one closing bracket, then over separators, for a digit. In "5)%" it
    // steps over the bracket, finds the 5 and keeps the percent sign attached. The index is signed
    // so that the scan can run off the start.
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
    // In "1/2" the scan passes the slash and finds the 1, so the number stays whole.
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
  if (B == kLbVI && i >= 2 && is_base(e[i - 2]) && (A == kLbAK || (e[i].flags & kLbfDottedCircle))) return 0;
  if (is_base(e[i - 1]) && is_base(e[i]) && N == kLbVF) return 0;
  // LB29, LB30
  if (B == kLbIS && in(kAlpha, A)) return 0;
  if (in(kAlnum, B) && A == kLbOP && !(e[i].flags & kLbfEastAsian)) return 0;
  if (B == kLbCP && !(e[i - 1].flags & kLbfEastAsian) && in(kAlnum, A)) return 0;
  // LB30a, LB30b
  if (B == kLbRI && A == kLbRI && (e[i - 1].ri & 1)) return 0;
  // An odd count on the left means the pair is still open, which LB30a has just handled: four
  // indicators in a row can break only between the second and third.
  if (A == kLbEM && (B == kLbEB || (e[i - 1].flags & kLbfPictUnassigned))) return 0;
  return 1;  // LB31
}

int line_break_pair_rule(const std::vector<LineBreakEntry>& entries, size_t i) {
  // Out-of-range gaps, and the one before the first entry, answer no break.
  if (i == 0 || i >= entries.size()) return 0;
  int64_t p = int64_t(i) - 1;
  while (p >= 0 && entries[size_t(p)].cls == kLbSP) --p;
  return pair_rule(entries.data(), entries.size(), i, p < 0 ? 0 : size_t(p), p >= 0);
}

std::vector<uint8_t> line_break_opportunities(const std::u16string& text) {
  // One slot per UTF-16 unit plus the end; slot k speaks of the gap before unit k. Slots of low
  // surrogates and folded marks are never written and stay 0, and empty text returns a single 0.
  std::vector<uint8_t> out(text.size() + 1, 0);
  if (text.empty()) return out;
  // Kept between calls to reuse its storage; one per thread, so concurrent calls do not share
  // entries.
  thread_local std::vector<LineBreakEntry> entries;
  make_entries(text, entries);
  const LineBreakEntry* e = entries.data();
  size_t count = entries.size();
  // Index of the last non-space entry before the gap, or -1. Carrying it along spares the backward
  // scan of line_break_pair_rule. Entry 0 exists for any non-empty text, since even a leading mark
  // gets one.
  int64_t last_non_space = e[0].cls == kLbSP ? -1 : 0;
  for (size_t i = 1; i < count; ++i) {
    out[size_t(e[i].pos)] = uint8_t(pair_rule(e, count, i, last_non_space < 0 ? 0 : size_t(last_non_space),
                                              last_non_space >= 0));
    // Updated only after the rule has run, because P must lie before the gap.
    if (e[i].cls != kLbSP) last_non_space = int64_t(i);
  }
  // The end of a non-empty text is a forced break.
  out[text.size()] = 2;
  if (entries.capacity() > (size_t(1) << 16) && count < (size_t(1) << 12)) entries = {};
  return out;
}

}  // namespace ulra
