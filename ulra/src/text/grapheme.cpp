/*
 * Finds extended grapheme cluster boundaries in UTF-16 text and lists its code points. Each code
 * point's table value packs a break class, a conjunct class and a pictographic bit. Forward scans
 * start a GraphemeRun at a known boundary, then ask it about each following code point and feed it
 * those that join. Backward search first finds a boundary that two neighbours alone prove, then
 * scans forward from there.
 */
#include "text/grapheme.h"

#include <cstdio>
#include <cstdlib>

#include "text/unicode_tables.h"

namespace ulra {

// Ends in abort, so code_point_at never goes on to read the bad index.
void code_point_index_failed(const char* file, int line) {
  std::fprintf(stderr, "code_point_at: index outside the text (%s:%d)\n", file, line);
  std::abort();
}

static inline bool is_control_like(int32_t c) {
  return c == kGcbCR || c == kGcbLF || c == kGcbControl;
}

// True means the two classes allow a break; callers still apply the rules that need more context.
// The control tests come first, so a control after Prepend still breaks.
bool grapheme_pair_rule(int32_t before, int32_t after) {
  if (before == kGcbCR) return after != kGcbLF;
  if (before == kGcbLF || before == kGcbControl) return true;
  if (is_control_like(after)) return true;
  if (before == kGcbL && (after == kGcbL || after == kGcbV || after == kGcbLV || after == kGcbLVT))
    return false;
  if ((before == kGcbV || before == kGcbLV) && (after == kGcbV || after == kGcbT)) return false;
  if ((before == kGcbT || before == kGcbLVT) && after == kGcbT) return false;
  if (after == kGcbExtend || after == kGcbZWJ || after == kGcbSpacingMark) return false;
  if (before == kGcbPrepend) return false;
  return true;
}

// Reads the code point at i without the bounds check (i is inside).
static inline int32_t cp_at(const char16_t* s, size_t n, size_t i, size_t* width) {
  int32_t u = s[i];
  if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n) {
    int32_t lo = s[i + 1];
    if (lo >= 0xDC00 && lo <= 0xDFFF) {
      *width = 2;
      // For example, D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600.
      return (u - 0xD800) * 0x400 + (lo - 0xDC00) + 0x10000;
    }
  }
  *width = 1;
  return u;
}

// What the rules need to know of the cluster so far: the class before the next code point,
// whether a conjunct linker is pending, the emoji sequence state (1 after a pictograph and
// its extenders, 2 after a joiner that follows them) and the odd/even regional run.
struct GraphemeRun {
  int32_t before;
  bool conjunct;
  int pict;
  bool regional;

  explicit GraphemeRun(int32_t p)
      : before(grapheme_class(p)),
        conjunct(grapheme_incb(p) == kIncbLinker),
        pict((p & kGraphemePictographic) ? 1 : 0),
        regional(grapheme_class(p) == kGcbRegional) {}

  bool breaks_before(int32_t q, int32_t after) const {
    if (!grapheme_pair_rule(before, after)) return false;
    bool keep = (conjunct && grapheme_incb(q) == kIncbConsonant && !is_control_like(before)) ||
                (pict == 2 && (q & kGraphemePictographic) && before == kGcbZWJ) ||
                (regional && before == kGcbRegional && after == kGcbRegional);
    return !keep;
  }

  // Takes in a code point that joined the cluster.
  void join(int32_t q, int32_t after) {
    int32_t incb = grapheme_incb(q);
    // True after an odd number of regional indicators, so the second joins the first and a third
    // starts a new cluster.
    regional = after == kGcbRegional && !(regional && before == kGcbRegional);
    if (q & kGraphemePictographic) {
      pict = 1;
    } else if (after == kGcbExtend) {
      // An extender after the joiner drops state 2 to 0, so a following pictograph no longer
      // joins.
      pict = pict == 1 ? 1 : 0;
    } else if (after == kGcbZWJ) {
      pict = pict == 1 ? 2 : 0;
    } else {
      pict = 0;
    }
    // A linker stays pending across kIncbExtend code points; anything else clears it.
    conjunct = incb == kIncbLinker || (conjunct && incb == kIncbExtend);
    before = after;
  }
};

// Needs i < n, since the first code point is read unchecked, and treats i as a cluster start.
static int64_t next_boundary(const char16_t* s, size_t n, const RangeLookup& table, size_t i) {
  size_t w;
  GraphemeRun run(table(cp_at(s, n, i, &w)));
  i += w;
  while (i < n) {
    int32_t q = table(cp_at(s, n, i, &w));
    int32_t after = grapheme_class(q);
    if (run.breaks_before(q, after)) return int64_t(i);
    run.join(q, after);
    i += w;
  }
  return int64_t(n);
}

int64_t grapheme_next(const std::u16string& text, int64_t i) {
  int64_t n = int64_t(text.size());
  if (i >= n) return n;
  if (i < 0) i = 0;
  return next_boundary(text.data(), text.size(), RangeLookup(unicode_tables().grapheme), size_t(i));
}

// True only where a break holds whatever comes earlier; false may just mean that the pair cannot
// tell, as between two regional indicators.
bool grapheme_break_rule(const std::u16string& text, int64_t i) {
  if (i <= 0 || i >= int64_t(text.size())) return true;
  int32_t a = grapheme_props(code_point_at(text, code_point_before(text, i)));
  int32_t b = grapheme_props(code_point_at(text, i));
  if (!grapheme_pair_rule(grapheme_class(a), grapheme_class(b))) return false;
  if (grapheme_class(a) == kGcbZWJ && (b & kGraphemePictographic)) return false;
  if (grapheme_class(a) == kGcbRegional && grapheme_class(b) == kGcbRegional) return false;
  // Any conjunct class in a counts as doubt, because a linker may lie further back.
  if (grapheme_incb(b) == kIncbConsonant && grapheme_incb(a) != 0) return false;
  return true;
}

// Answers the last cluster start below i, or 0 when there is none.
int64_t grapheme_prev(const std::u16string& text, int64_t i) {
  int64_t b = i < int64_t(text.size()) ? i : int64_t(text.size());
  if (b <= 0) return 0;
  int64_t p = code_point_before(text, b);
  while (p > 0 && !grapheme_break_rule(text, p)) p = code_point_before(text, p);
  if (p < 0) p = 0;
  int64_t last = p;
  for (;;) {
    // With four regional indicators (8 units) and i = 8, p backs up to 0; the scan then finds 4,
    // then 8, and answers 4.
    int64_t next = grapheme_next(text, last);
    if (next >= b) break;
    last = next;
  }
  return last;
}

// Empty text gives an empty list; otherwise the list starts with 0 and ends with the text's
// length.
std::vector<int32_t> grapheme_boundaries(const std::u16string& text) {
  std::vector<int32_t> out;
  if (text.empty()) return out;
  const RangeLookup table(unicode_tables().grapheme);
  const char16_t* s = text.data();
  const size_t n = text.size();
  out.reserve(n + 1);
  out.push_back(0);
  // One pass with the state of grapheme_next, restarted at each boundary.
  size_t w;
  GraphemeRun run(table(cp_at(s, n, 0, &w)));
  size_t i = w;
  while (i < n) {
    int32_t q = table(cp_at(s, n, i, &w));
    int32_t after = grapheme_class(q);
    // A plain code point breaks after anything but Prepend.
    bool boundary = (q == 0 && run.before != kGcbPrepend) || run.breaks_before(q, after);
    if (boundary) {
      out.push_back(int32_t(i));
      // The code point after the break seeds the new state, so nothing carries over from the
      // previous cluster.
      run = GraphemeRun(q);
    } else {
      run.join(q, after);
    }
    i += w;
  }
  out.push_back(int32_t(n));
  return out;
}

std::vector<CodePoint> code_points(const std::u16string& text) {
  std::vector<CodePoint> out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    int32_t c = code_point_at(text, int64_t(i));
    // A lone surrogate is below 0x10000 and so counts as one unit.
    size_t units = c > 0xFFFF ? 2 : 1;
    out.push_back({char32_t(c), i, units});
    i += units;
  }
  return out;
}

}  // namespace ulra
