/*
 * Resolves text direction by the Unicode Bidirectional Algorithm. bidi_paragraph decodes UTF-16
 * into code points, has each paragraph resolved to embedding levels, and spreads the results back
 * over the code units; has_rtl skips that work when no unit hints at right-to-left text. Within a
 * paragraph, explicit controls set levels first, then isolating run sequences are resolved one by
 * one. Once lines are broken, bidi_line_levels adjusts a line's trailing spaces and
 * bidi_visual_order turns levels into display order.
 */
#include "text/bidi.h"

#include <algorithm>

#include "text/unicode_data.h"
#include "text/unicode_tables.h"

namespace ulra {

namespace {

constexpr int kMaxDepth = 125;
constexpr size_t kMaxBrackets = 63;

inline bool is_isolate_initiator(uint8_t c) {
  return c == kBidiLRI || c == kBidiRLI || c == kBidiFSI;
}
inline bool is_neutral_or_isolate(uint8_t c) {
  return c == kBidiB || c == kBidiS || c == kBidiWS || c == kBidiON || is_isolate_initiator(c) ||
         c == kBidiPDI;
}
// Strong direction for neutral resolution: 0 left, 1 right, -1 none.
inline int strong_dir(uint8_t t) {
  if (t == kBidiL) return 0;
  // Numbers count as right here, because neutrals beside them resolve as they would beside
  // right-to-left letters.
  if (t == kBidiR || t == kBidiAL || t == kBidiEN || t == kBidiAN) return 1;
  return -1;
}

// 0 left-to-right, 1 right-to-left, -1 no strong character in [from, to).
int first_strong_direction(const uint8_t* cls, size_t from, size_t to) {
  // Depth of open isolates: text inside them must not decide the direction around them. An
  // unmatched PDI leaves the count at 0.
  int count = 0;
  for (size_t i = from; i < to; ++i) {
    uint8_t c = cls[i];
    if (is_isolate_initiator(c)) {
      ++count;
    } else if (c == kBidiPDI) {
      if (count > 0) --count;
    } else if (count == 0) {
      if (c == kBidiL) return 0;
      if (c == kBidiR || c == kBidiAL) return 1;
    }
  }
  return -1;
}

// Maps the two angle brackets to their canonical equivalents, so that U+2329 can pair with U+3009.
int32_t canonical_bracket(int32_t cp) {
  if (cp == 0x2329) return 0x3008;
  if (cp == 0x232A) return 0x3009;
  return cp;
}

// Working state for one paragraph, with indices relative to its start. cls keeps the original
// classes, while types is a copy that overrides may change. A null cps turns bracket pairing off.
// The vectors are reassigned for each paragraph, so one object can serve several.
struct Paragraph {
  const uint8_t* cls;
  const int32_t* cps;
  size_t n;
  uint8_t para_level;
  std::vector<uint8_t> types;
  std::vector<uint8_t> levels;
  std::vector<uint8_t> removed;
  std::vector<int32_t> matching_pdi;
  std::vector<int32_t> matching_initiator;
};

// Resolves one isolating run sequence and writes its final levels. seq must not be empty; it holds
// paragraph indices that share one explicit level but may skip over isolated text. Neighbours are
// read from explicit_levels because p.levels is overwritten as sequences finish.
void resolve_sequence(Paragraph& p, const std::vector<int32_t>& seq,
                      const std::vector<uint8_t>& explicit_levels) {
  const size_t m = seq.size();
  const uint8_t level = explicit_levels[size_t(seq[0])];
  const int embedding = level & 1;
  // sos / eos
  int before_level = p.para_level;
  for (int64_t k = int64_t(seq[0]) - 1; k >= 0; --k) {
    if (!p.removed[size_t(k)]) {
      before_level = explicit_levels[size_t(k)];
      break;
    }
  }
  int after_level = p.para_level;
  size_t last = size_t(seq[m - 1]);
  // A sequence ending in an isolate initiator is closed against the paragraph level, not against
  // the level of the isolated text that follows.
  if (!is_isolate_initiator(p.cls[last])) {
    for (size_t k = last + 1; k < p.n; ++k) {
      if (!p.removed[k]) {
        after_level = explicit_levels[k];
        break;
      }
    }
  }
  // The higher of the two levels decides the boundary direction: a level 1 sequence after level 0
  // text has max 1, which is odd, so sos is R.
  const uint8_t sos = (std::max<int>(level, before_level) & 1) ? kBidiR : kBidiL;
  const uint8_t eos = (std::max<int>(level, after_level) & 1) ? kBidiR : kBidiL;

  std::vector<uint8_t> t(m);
  for (size_t k = 0; k < m; ++k) t[k] = p.types[size_t(seq[k])];

  // W1
  for (size_t k = 0; k < m; ++k) {
    // A mark copies the type before it, already resolved, so a chain of marks all take their
    // base's type. After an isolate control it becomes neutral instead.
    if (t[k] != kBidiNSM) continue;
    if (k == 0) {
      t[k] = sos;
    } else {
      uint8_t prev = t[k - 1];
      t[k] = (is_isolate_initiator(prev) || prev == kBidiPDI) ? uint8_t(kBidiON) : prev;
    }
  }
  // W2, W3
  uint8_t last_strong = sos;
  for (size_t k = 0; k < m; ++k) {
    uint8_t c = t[k];
    if (c == kBidiL || c == kBidiR || c == kBidiAL) last_strong = c;
    // European digits after an Arabic letter act as Arabic numbers; this has to be settled before
    // the separator rules below compare number types.
    if (c == kBidiEN && last_strong == kBidiAL) t[k] = kBidiAN;
  }
  for (size_t k = 0; k < m; ++k)
    if (t[k] == kBidiAL) t[k] = kBidiR;
  // W4
  for (size_t k = 1; k + 1 < m; ++k) {
    // One separator between two numbers of the same kind joins them, as the comma in "1,234". Two
    // in a row do not, since each has a separator for a neighbour.
    if (t[k] == kBidiES && t[k - 1] == kBidiEN && t[k + 1] == kBidiEN) {
      t[k] = kBidiEN;
    } else if (t[k] == kBidiCS) {
      if (t[k - 1] == kBidiEN && t[k + 1] == kBidiEN) {
        t[k] = kBidiEN;
      } else if (t[k - 1] == kBidiAN && t[k + 1] == kBidiAN) {
        t[k] = kBidiAN;
      }
    }
  }
  // W5
  for (size_t k = 0; k < m;) {
    if (t[k] != kBidiET) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < m && t[e] == kBidiET) ++e;
    // A whole run of terminators joins a European number on either side, as in "$10" or "10%".
    bool en = (k > 0 && t[k - 1] == kBidiEN) || (e < m && t[e] == kBidiEN);
    if (en)
      for (size_t j = k; j < e; ++j) t[j] = kBidiEN;
    k = e;
  }
  // W6
  for (size_t k = 0; k < m; ++k)
    if (t[k] == kBidiES || t[k] == kBidiET || t[k] == kBidiCS) t[k] = kBidiON;
  // W7
  last_strong = sos;
  for (size_t k = 0; k < m; ++k) {
    uint8_t c = t[k];
    if (c == kBidiL || c == kBidiR) last_strong = c;
    // Digits in left-to-right context become L, so "12" after Latin text at level 0 stays at level
    // 0 instead of rising to 2.
    if (c == kBidiEN && last_strong == kBidiL) t[k] = kBidiL;
  }
  // N0
  if (p.cps) {
    struct Open {
      int32_t bracket;
      size_t pos;
    };
    std::vector<Open> stack;
    std::vector<std::pair<size_t, size_t>> pairs;
    for (size_t k = 0; k < m; ++k) {
      // Brackets whose type an override changed are no longer neutral and take no part in pairing.
      if (t[k] != kBidiON) continue;
      int32_t cp = p.cps[size_t(seq[k])];
      auto [pb, type] = paired_bracket_of(cp);
      if (type == 1) {
        // A full stack ends the search; pairs found up to here are still resolved.
        if (stack.size() >= kMaxBrackets) break;
        stack.push_back({canonical_bracket(pb), k});
      } else if (type == 2) {
        int32_t c = canonical_bracket(cp);
        for (size_t s = stack.size(); s-- > 0;) {
          if (stack[s].bracket == c) {
            pairs.emplace_back(stack[s].pos, k);
            // Also drops openers left unclosed above the match. In "([)]" the round pair matches,
            // the square opener goes with it, and the last bracket finds nothing.
            stack.resize(s);
            break;
          }
        }
      }
    }
    // Pairs were recorded in order of their closers. Sorting by opener resolves outer pairs first,
    // so inner ones see the new types when they look back.
    std::sort(pairs.begin(), pairs.end());
    for (auto [o, c] : pairs) {
      bool found_e = false, found_opp = false;
      for (size_t k = o + 1; k < c; ++k) {
        int d = strong_dir(t[k]);
        // One strong type matching the embedding settles the pair. The opposite direction alone is
        // not enough and sends the search to the text before the opener.
        if (d == embedding) {
          found_e = true;
          break;
        }
        if (d >= 0) found_opp = true;
      }
      int dir = -1;
      if (found_e) {
        dir = embedding;
      } else if (found_opp) {
        int before = sos == kBidiR ? 1 : 0;
        // Looks back for the nearest strong type, falling back to sos when there is none.
        for (size_t k = o; k-- > 0;) {
          int d = strong_dir(t[k]);
          if (d >= 0) {
            before = d;
            break;
          }
        }
        dir = before;
      }
      // With nothing strong inside, the brackets stay neutral and are left to N1 and N2.
      if (dir < 0) continue;
      uint8_t ty = dir ? kBidiR : kBidiL;
      t[o] = ty;
      t[c] = ty;
      // Marks attached to a bracket follow its new type. The original classes are tested because
      // W1 has already replaced NSM in t.
      for (size_t k = o + 1; k < m && p.cls[size_t(seq[k])] == kBidiNSM; ++k) t[k] = ty;
      for (size_t k = c + 1; k < m && p.cls[size_t(seq[k])] == kBidiNSM; ++k) t[k] = ty;
    }
  }
  // N1, N2
  for (size_t k = 0; k < m;) {
    if (!is_neutral_or_isolate(t[k])) {
      ++k;
      continue;
    }
    size_t e = k;
    while (e < m && is_neutral_or_isolate(t[e])) ++e;
    int before = k == 0 ? (sos == kBidiR) : strong_dir(t[k - 1]);
    int after = e == m ? (eos == kBidiR) : strong_dir(t[e]);
    // Neutrals between two equal directions take that direction; otherwise they take the
    // embedding's. A space between two Hebrew words becomes R even in a left-to-right sequence.
    int dir = (before == after && before >= 0) ? before : embedding;
    for (size_t j = k; j < e; ++j) t[j] = dir ? kBidiR : kBidiL;
    k = e;
  }
  // I1, I2
  for (size_t k = 0; k < m; ++k) {
    uint8_t lv = explicit_levels[size_t(seq[k])];
    uint8_t c = t[k];
    // Leaves right-to-left text odd and the rest even: at level 0, Hebrew becomes 1 and a number
    // after it 2; at level 1, Latin and numbers become 2.
    if ((lv & 1) == 0) {
      if (c == kBidiR) {
        lv += 1;
      } else if (c == kBidiAN || c == kBidiEN) {
        lv += 2;
      }
    } else if (c == kBidiL || c == kBidiEN || c == kBidiAN) {
      lv += 1;
    }
    p.levels[size_t(seq[k])] = lv;
  }
}

void resolve_paragraph(Paragraph& p, int direction) {
  const size_t n = p.n;
  if (direction == 0) {
    p.para_level = 0;
  } else if (direction == 1) {
    p.para_level = 1;
  } else {
    // Any other direction means detect it from the first strong character; text without one is
    // left-to-right.
    p.para_level = first_strong_direction(p.cls, 0, n) == 1 ? 1 : 0;
  }
  p.types.assign(p.cls, p.cls + n);
  p.levels.assign(n, p.para_level);
  p.removed.assign(n, 0);
  p.matching_pdi.assign(n, -1);
  p.matching_initiator.assign(n, -1);
  {
    // Pairs isolate initiators with their PDIs. A paragraph separator discards those still open,
    // whose matching_pdi stays -1.
    std::vector<int32_t> stack;
    for (size_t i = 0; i < n; ++i) {
      if (is_isolate_initiator(p.cls[i])) {
        stack.push_back(int32_t(i));
      } else if (p.cls[i] == kBidiPDI && !stack.empty()) {
        p.matching_pdi[size_t(stack.back())] = int32_t(i);
        p.matching_initiator[i] = stack.back();
        stack.pop_back();
      } else if (p.cls[i] == kBidiB) {
        stack.clear();
      }
    }
  }
  // X1-X8
  struct Entry {
    uint8_t level;
    uint8_t override_dir;  // 0 neutral, 1 left, 2 right
    bool isolate;
  };
  // Each push raises the level and levels stop at 125, so at most 126 entries are in use.
  Entry stack[kMaxDepth + 2];
  int depth = 0;
  stack[depth++] = {p.para_level, 0, false};
  int overflow_isolates = 0, overflow_embeddings = 0, valid_isolates = 0;
  for (size_t i = 0; i < n; ++i) {
    uint8_t c = p.cls[i];
    const Entry& top = stack[depth - 1];
    switch (c) {
      case kBidiRLE:
      case kBidiLRE:
      case kBidiRLO:
      case kBidiLRO: {
        bool rtl = c == kBidiRLE || c == kBidiRLO;
        // Next higher odd level for right-to-left, next higher even for left-to-right: from 0
        // these are 1 and 2, from 1 they are 3 and 2.
        int level = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
        p.levels[i] = top.level;
        p.removed[i] = 1;
        if (level <= kMaxDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
          uint8_t ov = c == kBidiLRO ? 1 : c == kBidiRLO ? 2 : 0;
          stack[depth++] = {uint8_t(level), ov, false};
        } else if (overflow_isolates == 0) {
          // Embeddings that did not fit are counted so that their PDFs are absorbed and do not pop
          // an entry that was really pushed.
          ++overflow_embeddings;
        }
        break;
      }
      case kBidiRLI:
      case kBidiLRI:
      case kBidiFSI: {
        p.levels[i] = top.level;
        // The initiator belongs to the surrounding text, so it takes the outer level and override;
        // its contents start with no override.
        if (top.override_dir) p.types[i] = top.override_dir == 1 ? kBidiL : kBidiR;
        bool rtl = c == kBidiRLI;
        if (c == kBidiFSI) {
          // FSI takes its direction from its own contents, up to the matching PDI or the
          // paragraph's end.
          size_t end = p.matching_pdi[i] >= 0 ? size_t(p.matching_pdi[i]) : n;
          rtl = first_strong_direction(p.cls, i + 1, end) == 1;
        }
        int level = rtl ? ((top.level + 1) | 1) : ((top.level + 2) & ~1);
        if (level <= kMaxDepth && overflow_isolates == 0 && overflow_embeddings == 0) {
          ++valid_isolates;
          stack[depth++] = {uint8_t(level), 0, true};
        } else {
          ++overflow_isolates;
        }
        break;
      }
      case kBidiPDI: {
        if (overflow_isolates > 0) {
          --overflow_isolates;
        } else if (valid_isolates > 0) {
          // Closing an isolate also closes embeddings left open inside it. A nonzero
          // valid_isolates means an isolate entry is on the stack, which is what stops the pop
          // loop.
          overflow_embeddings = 0;
          while (!stack[depth - 1].isolate) --depth;
          --depth;
          --valid_isolates;
        }
        const Entry& now = stack[depth - 1];
        p.levels[i] = now.level;
        if (now.override_dir) p.types[i] = now.override_dir == 1 ? kBidiL : kBidiR;
        break;
      }
      case kBidiPDF:
        if (overflow_isolates == 0) {
          if (overflow_embeddings > 0) {
            --overflow_embeddings;
          } else if (!top.isolate && depth >= 2) {
            --depth;
          }
        }
        // Read from the stack again, since the pop above may have changed which entry is current.
        p.levels[i] = stack[depth - 1].level;
        p.removed[i] = 1;
        break;
      case kBidiBN:
        p.levels[i] = top.level;
        p.removed[i] = 1;
        break;
      case kBidiB:
        p.levels[i] = p.para_level;
        break;
      default:
        p.levels[i] = top.level;
        if (top.override_dir) p.types[i] = top.override_dir == 1 ? kBidiL : kBidiR;
        break;
    }
  }
  // Level runs and isolating run sequences.
  const std::vector<uint8_t> explicit_levels = p.levels;
  std::vector<std::vector<int32_t>> sequences;
  std::vector<int32_t> waiting(n, -1);  // initiator index -> sequence waiting for its PDI
  std::vector<int32_t> run;
  auto finish_run = [&]() {
    if (run.empty()) return;
    size_t first = size_t(run.front());
    int32_t seq_index = -1;
    // A run that opens with a matched PDI continues the sequence its initiator ended, so text on
    // both sides of an isolate resolves together.
    if (p.cls[first] == kBidiPDI && p.matching_initiator[first] >= 0)
      seq_index = waiting[size_t(p.matching_initiator[first])];
    if (seq_index < 0) {
      sequences.emplace_back();
      seq_index = int32_t(sequences.size()) - 1;
    }
    auto& s = sequences[size_t(seq_index)];
    s.insert(s.end(), run.begin(), run.end());
    size_t lastc = size_t(run.back());
    if (is_isolate_initiator(p.cls[lastc]) && p.matching_pdi[lastc] >= 0)
      waiting[lastc] = seq_index;
    run.clear();
  };
  int prev_level = -1;
  for (size_t i = 0; i < n; ++i) {
    // Removed characters neither start nor break a run, so text on both sides of a control at the
    // same level stays in one run.
    if (p.removed[i]) continue;
    if (explicit_levels[i] != prev_level) finish_run();
    prev_level = explicit_levels[i];
    run.push_back(int32_t(i));
  }
  finish_run();
  for (const auto& s : sequences) resolve_sequence(p, s, explicit_levels);
  // Removed characters take a neighbour's level.
  size_t first = 0;
  while (first < n && p.removed[first]) ++first;
  // Leading removed characters copy the first kept level, or the paragraph's if nothing is kept.
  // Later ones copy the level to their left, so a control adds no level change of its own.
  uint8_t lead = first < n ? p.levels[first] : p.para_level;
  for (size_t i = 0; i < first; ++i) p.levels[i] = lead;
  for (size_t i = first + 1; i < n; ++i)
    if (p.removed[i]) p.levels[i] = p.levels[i - 1];
}

}  // namespace

int bidi_class_of(int32_t cp) { return range_table_get(unicode_tables().bidi, cp); }

// Coarse test on single UTF-16 units, with lead surrogates standing for whole blocks. It may say
// yes to text that resolves entirely to level 0; has_rtl checks the levels afterwards.
bool is_strong_rtl(char16_t u) {
  return (u >= 0x0590 && u <= 0x08FF) || u == 0x200F || (u >= 0x202A && u <= 0x202E) ||
         (u >= 0x2066 && u <= 0x2068) || (u >= 0xD802 && u <= 0xD803) ||
         (u >= 0xD83A && u <= 0xD83B) || (u >= 0xFB1D && u <= 0xFDFF) ||
         (u >= 0xFE70 && u <= 0xFEFF);
}

void bidi_resolve_classes(const uint8_t* classes, const int32_t* code_points, size_t n,
                          int direction, uint8_t* levels, uint8_t* paragraph_levels) {
  // Without right-to-left letters, Arabic numbers or explicit controls, every level is 0 unless
  // the caller forces right-to-left. The range test relies on the class constants from LRE to FSI
  // being consecutive.
  bool full = direction == 1;
  for (size_t i = 0; i < n && !full; ++i) {
    uint8_t c = classes[i];
    full = c == kBidiR || c == kBidiAL || c == kBidiAN || (c >= kBidiLRE && c <= kBidiFSI);
  }
  if (!full) {
    std::fill(levels, levels + n, 0);
    std::fill(paragraph_levels, paragraph_levels + n, 0);
    return;
  }
  size_t start = 0;
  Paragraph p;
  while (start < n) {
    size_t end = start;
    while (end < n && classes[end] != kBidiB) ++end;
    // The separator belongs to the paragraph it ends.
    if (end < n) ++end;
    p.cls = classes + start;
    p.cps = code_points ? code_points + start : nullptr;
    p.n = end - start;
    resolve_paragraph(p, direction);
    for (size_t k = 0; k < p.n; ++k) {
      levels[start + k] = p.levels[k];
      paragraph_levels[start + k] = p.para_level;
    }
    start = end;
  }
}

BidiLevels bidi_paragraph(const std::u16string& text, int direction) {
  BidiLevels out;
  const size_t n = text.size();
  out.levels.assign(n, 0);
  out.classes.assign(n, 0);
  out.paragraph_levels.assign(n, 0);
  std::vector<int32_t> cps;
  std::vector<uint8_t> cls;
  std::vector<size_t> pos;
  cps.reserve(n);
  for (size_t i = 0; i < n;) {
    int32_t u = text[i];
    size_t w = 1;
    // Joins a valid surrogate pair: D83D DE00 gives 0x3D * 0x400 + 0x200 + 0x10000 = 0x1F600. An
    // unpaired surrogate goes through as its own value.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      u = (u - 0xD800) * 0x400 + (text[i + 1] - 0xDC00) + 0x10000;
      w = 2;
    }
    cps.push_back(u);
    cls.push_back(uint8_t(bidi_class_of(u)));
    pos.push_back(i);
    i += w;
  }
  std::vector<uint8_t> lv(cps.size()), pl(cps.size());
  bidi_resolve_classes(cls.data(), cps.data(), cps.size(), direction, lv.data(), pl.data());
  for (size_t k = 0; k < cps.size(); ++k) {
    // Both units of a pair receive the same level and class, so callers can index by code unit.
    size_t end = k + 1 < cps.size() ? pos[k + 1] : n;
    for (size_t i = pos[k]; i < end; ++i) {
      out.levels[i] = lv[k];
      out.classes[i] = cls[k];
      out.paragraph_levels[i] = pl[k];
      if (lv[k] > 0) out.any_nonzero = true;
    }
  }
  return out;
}

std::optional<BidiLevels> has_rtl(const std::u16string& text) {
  bool any = false;
  for (char16_t u : text) {
    if (is_strong_rtl(u)) {
      any = true;
      break;
    }
  }
  if (!any) return std::nullopt;
  BidiLevels b = bidi_paragraph(text, -1);
  // Nothing is returned here either when the full pass leaves all levels at 0, so a result implies
  // some text above level 0.
  if (!b.any_nonzero) return std::nullopt;
  return b;
}

// Levels for the units in [start, end), with both bounds clamped to the text. This runs per line
// because which spaces are trailing depends on where the line breaks.
std::vector<uint8_t> bidi_line_levels(const BidiLevels& b, size_t start, size_t end) {
  if (end > b.levels.size()) end = b.levels.size();
  if (start > end) start = end;
  std::vector<uint8_t> out(end - start, 0);
  if (!b.any_nonzero) return out;
  for (size_t i = start; i < end; ++i) out[i - start] = b.levels[i];
  // Scans backwards from the line end. Spaces and controls there, or just before a tab or
  // paragraph separator, return to the paragraph level so they sit at the paragraph's trailing
  // side.
  bool trailing = true;
  for (size_t i = end; i-- > start;) {
    uint8_t c = b.classes[i];
    if (c == kBidiB || c == kBidiS) {
      out[i - start] = b.paragraph_levels[i];
      trailing = true;
    } else if (trailing && (c == kBidiBN || c == kBidiWS || (c >= kBidiLRE && c <= kBidiPDI))) {
      out[i - start] = b.paragraph_levels[i];
    } else {
      trailing = false;
    }
  }
  return out;
}

// Returns offsets relative to start, in display order from left to right. Levels 0,1,2,2,1 first
// reverse the 2s, giving 0,1,3,2,4, then everything from 1 up, giving 0,4,2,3,1; the two level 2
// units keep their reading order.
std::vector<int32_t> bidi_visual_order(const std::vector<uint8_t>& levels, size_t start,
                                       size_t end) {
  if (end > levels.size()) end = levels.size();
  if (start > end) start = end;
  size_t n = end - start;
  std::vector<int32_t> order(n);
  for (size_t i = 0; i < n; ++i) order[i] = int32_t(i);
  int highest = 0, lowest_odd = 255;
  for (size_t i = start; i < end; ++i) {
    highest = std::max<int>(highest, levels[i]);
    if (levels[i] & 1) lowest_odd = std::min<int>(lowest_odd, levels[i]);
  }
  // Without an odd level nothing is reversed, even when some levels are above 0.
  if (lowest_odd == 255) return order;
  for (int level = highest; level >= lowest_odd && level > 0; --level) {
    for (size_t i = 0; i < n;) {
      // Levels are looked up through order, because earlier passes have already moved the entries.
      if (levels[start + size_t(order[i])] >= level) {
        size_t e = i;
        while (e < n && levels[start + size_t(order[e])] >= level) ++e;
        std::reverse(order.begin() + long(i), order.begin() + long(e));
        i = e;
      } else {
        ++i;
      }
    }
  }
  return order;
}

// Binary search, so kMirrors must stay sorted by its first column. A character without a mirror is
// returned unchanged.
int32_t mirror_char(int32_t cp) {
  int lo = 0, hi = unicode_data::kMirrorCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int32_t c = unicode_data::kMirrors[mid][0];
    if (c == cp) return unicode_data::kMirrors[mid][1];
    if (c < cp) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return cp;
}

// Returns the partner and a type, which resolve_sequence reads as 1 for opening and 2 for closing.
// {0, 0} means no bracket. kBrackets must stay sorted by its first column.
std::pair<int32_t, int32_t> paired_bracket_of(int32_t cp) {
  int lo = 0, hi = unicode_data::kBracketCount - 1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2;
    int32_t c = unicode_data::kBrackets[mid][0];
    if (c == cp) return {unicode_data::kBrackets[mid][1], unicode_data::kBrackets[mid][2]};
    if (c < cp) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return {0, 0};
}

}  // namespace ulra
