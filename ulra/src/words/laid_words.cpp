/*
 * Breaks shaped clusters into lines at a width, reuses earlier results, and answers questions
 * about where text lies. break_lines works in text order and only afterwards moves clusters to
 * their visual places, line by line. Other code here gets its layouts through laid_at, which
 * breaks lines only when no kept layout serves. node_text_layout adds reuse per node and, when the
 * words must be cut, lays the block that with_ellipsis returns. Clusters, runs and lines refer to
 * each other by index, so a layout has to be read with the block it was laid from.
 */
#include "words/laid_words.h"

#include <algorithm>

#include "text/bidi.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"

namespace ulra {

namespace {

// Slack for summed advances, so that rounding alone does not push a fitting line over the limit.
constexpr double kEps = 0.01;

bool space_or_break(int32_t c) { return c == 0x20 || is_line_break(char16_t(c)); }

// Visual placement of one line's clusters [start, end).
void place_line_clusters(LaidWords& out, const ShapedRuns& s, const BidiLevels& b, size_t start,
                         size_t end) {
  if (start >= end) return;
  size_t u0 = size_t(std::max(s.cluster_start[start], 0));
  size_t u1 = size_t(std::max(s.cluster_start[end - 1] + s.cluster_length[end - 1], int32_t(u0)));
  auto line = bidi_line_levels(b, u0, u1);
  std::vector<uint8_t> cl(end - start);
  for (size_t i = start; i < end; ++i) {
    // Levels come per text unit, and a cluster takes the level of its first one.
    size_t u = size_t(std::max(s.cluster_start[i], 0)) - u0;
    cl[i - start] = u < line.size() ? line[u] : 0;
    out.cluster_level[i] = cl[i - start];
  }
  // x restarts at 0 for the line. If two clusters of 10 and 20 are shown in reverse, the second
  // gets x 0 and the first x 20.
  double x = 0;
  for (int32_t k : bidi_visual_order(cl, 0, cl.size())) {
    size_t i = start + size_t(k);
    out.cluster_x[i] = x;
    x += s.advance[i];
  }
}

}  // namespace

// Fills lines greedily: S is the line's first cluster, i the one being placed, R its x, and Q the
// last permitted break after S, or -1. With W = 100 and clusters of 30, the third a space and a
// break permitted before the fourth, the fourth would end at 120, so the line is [0, 3) and its
// width is 60, without the space.
LaidWordsPtr TextBlock::break_lines(const TextBlock& block, const ShapedRunsPtr& shaped, double W) {
  auto laid = std::make_shared<LaidWords>();
  LaidWords& out = *laid;
  out.shaped = shaped;
  const ShapedRuns& s = *shaped;
  const size_t n = s.size();
  out.cluster_x.assign(n, 0);
  out.cluster_line.assign(n, 0);
  // For clusters inside a chip that fits W, this holds the chip's first cluster, so a break there
  // moves to before the chip. A chip wider than W keeps -1 and may break inside.
  std::vector<int64_t> back(n, -1);
  if (block.wrap) {
    for (size_t r = 0; r < block.runs.size() && r < s.run_first.size(); ++r) {
      const WordsRun& run = block.runs[r];
      size_t a = size_t(s.run_first[r]), e = size_t(s.run_end[r]);
      if (!run.chip_insets || !is_chip(block, run) || e < a + 2) continue;
      double sum = 0;
      for (size_t k = a; k < e; ++k) sum += s.advance[k];
      if (W + kEps >= sum)
        for (size_t k = a + 1; k < e; ++k) back[k] = int64_t(a);
    }
  }
  // The line's range keeps its trailing spaces and break, but its width ends at the last other
  // cluster. cluster_x is still in text order here, so that cluster's right edge is the line's
  // width.
  auto emit = [&](size_t a, size_t b) {  // emit_block_line
    size_t c = b;
    while (c > a && space_or_break(s.first_char[c - 1])) --c;
    double w = c > a ? out.cluster_x[c - 1] + s.advance[c - 1] : 0.0;
    out.line_starts.push_back(int32_t(a));
    out.line_ends.push_back(int32_t(b));
    out.line_widths.push_back(w);
    out.natural_width = std::max(out.natural_width, w);
  };
  size_t i = 0, S = 0;
  double R = 0;
  int64_t Q = -1;
  while (i < n) {
    // The break cluster belongs to the line it ends; measure_words relies on this to tell hard
    // line ends from soft ones.
    if (s.hard_break_at(i)) {
      out.cluster_x[i] = R;
      out.cluster_line[i] = int32_t(out.line_count());
      emit(S, i + 1);
      S = i + 1;
      R = 0;
      Q = -1;
      ++i;
      continue;
    }
    // Noted before the overflow test, so that the overflowing cluster can itself begin the next
    // line.
    if (i > S && s.break_class[i] != 0) Q = int64_t(i);
    double Y = R + s.advance[i];
    // A space hangs past W instead of breaking the line. Because of i > S, a single cluster wider
    // than W is placed anyway, and the loop cannot stall on it.
    if (block.wrap && Y > W + kEps && i > S && s.first_char[i] != 0x20) {
      size_t bp = Q > int64_t(S) ? size_t(Q) : i;
      // Moving back to a chip that opens the line would emit an empty line and repeat the same
      // step, so the chip must start after S.
      if (back[bp] > int64_t(S)) bp = size_t(back[bp]);
      emit(S, bp);
      // Clusters from bp on are placed again, which overwrites the x and line they had.
      S = i = bp;
      R = 0;
      Q = -1;
      continue;
    }
    out.cluster_x[i] = R;
    out.cluster_line[i] = int32_t(out.line_count());
    R = Y;
    ++i;
  }
  // Empty text still gets one line, and text ending in a hard break gets an empty last line.
  if (S < n || out.line_count() == 0)
    emit(S, n);
  else if (n > 0 && s.hard_break_at(n - 1))
    emit(n, n);
  // Line widths are settled by now; this only changes cluster_x within each line. Trailing spaces
  // are left out and keep their text-order x.
  if (s.levels) {
    out.cluster_level.assign(n, 0);
    BidiLevels b = bidi_paragraph(s.text, -1);
    b.levels = *s.levels;
    b.any_nonzero = true;
    for (size_t l = 0; l < out.line_count(); ++l) {
      size_t a = size_t(out.line_starts[l]), e = size_t(out.line_ends[l]);
      while (e > a && space_or_break(s.first_char[e - 1])) --e;
      place_line_clusters(out, s, b, a, e);
    }
  }
  double top = 0;
  for (size_t l = 0; l < out.line_count(); ++l) {
    // The block's own extents are the minimum, so an empty line has height too. With 12 above and
    // 4 below, a run of 15 and 3 gives its line a baseline of 15 and a height of 19.
    double above = s.block_above, below = s.block_below;
    for (int32_t k = out.line_starts[l]; k < out.line_ends[l]; ++k) {
      size_t r = size_t(s.run_index[size_t(k)]);
      above = std::max(above, s.run_above[r]);
      below = std::max(below, s.run_below[r]);
    }
    out.line_tops.push_back(top);
    out.line_heights.push_back(above + below);
    out.line_baselines.push_back(above);
    top += above + below;
  }
  out.total_height = top + s.overflow;
  out.text_length = s.text_length;
  return laid;
}

// A wrapped layout made at 300 whose widest line is 240 serves widths from 240 to 300, as what did
// not fit in 300 does not fit in less. Without wrapping the lines do not depend on W, so any kept
// layout serves.
LaidWordsPtr TextBlock::laid_at(const TextBlock& block, double W) {
  ShapedRunsEntryPtr entry = shaped(block);
  auto& kept = entry->kept;
  for (size_t k = 0; k < kept.size(); ++k) {
    bool serves = !block.wrap || (kept[k].laid->natural_width <= W + kEps && kept[k].width >= W);
    if (!serves) continue;
    // The layout just used moves to the front, so the pop_back below drops the one unused for
    // longest.
    if (k > 0)
      std::rotate(kept.begin(), kept.begin() + ptrdiff_t(k), kept.begin() + ptrdiff_t(k + 1));
    return kept.front().laid;
  }
  LaidWordsPtr laid = break_lines(block, entry->shaped, W);
  const ShapedRuns& s = *entry->shaped;
  prefetch_layout_glyphs(s.glyph_key, [&](size_t i) { return laid->cluster_x[i] + s.x_offset[i]; });
  kept.insert(kept.begin(), KeptLayout{W, laid});
  if (kept.size() > 3) kept.pop_back();
  return laid;
}

bool TextBlock::overflows_line(const TextBlock& block, double width) {
  if (block.wrap) return false;
  const LaidWordsPtr laid = laid_at(block, 1e9);
  return laid->line_count() == 1 && laid->natural_width > width + 0.5;
}

const WordsRun& run_at_cluster(const TextBlock& block, const LaidWords& laid, int64_t i) {
  // Static, because the function returns a reference that must outlive the call.
  static const WordsRun none;
  const ShapedRuns& s = laid.runs();
  if (s.size() == 0) return block.runs.empty() ? none : block.runs.front();
  i = std::clamp<int64_t>(i, 0, int64_t(s.size()) - 1);
  size_t r = size_t(s.run_index[size_t(i)]);
  return r < block.runs.size() ? block.runs[r] : none;
}

// Fills the last permitted line again from its first cluster, running on past its old end, for as
// long as text and dots fit W. With W = 100, dots of 10 and clusters of 30, three clusters stay:
// 90 + 10 fits, 120 + 10 does not.
TextBlock TextBlock::with_ellipsis(const TextBlock& block, const LaidWords& L, double W) {
  const ShapedRuns& s = L.runs();
  const String dots = u"\u2026";
  size_t line =
      size_t(std::clamp<int64_t>(int64_t(block.max_lines) - 1, 0, int64_t(L.line_count()) - 1));
  size_t first = L.line_count() ? size_t(L.line_starts[line]) : 0;
  size_t i = first;
  double sum = 0;
  while (i < s.size()) {
    if (is_line_break(char16_t(s.first_char[i]))) break;
    const WordsRun& r = run_at_cluster(block, L, int64_t(i));
    // The dots take the style of the last kept cluster, so their width is measured anew in each
    // candidate's style.
    auto shaped = shape_text(dots, run_size(block, r), run_weight(block, r),
                             run_font_flags(block, r), block.letter_spacing);
    double dots_w = 0;
    for (double a : shaped->advances) dots_w += a;
    sum += s.advance[i];
    if (sum > W - dots_w + kEps) break;
    ++i;
  }
  while (i > first && s.first_char[i - 1] == 0x20) --i;
  // A text offset, compared below with the running total of the run lengths.
  int32_t cut = i < s.size() ? s.cluster_start[i] : s.text_length;
  WordsRun style = run_at_cluster(block, L, int64_t(i > first ? i - 1 : first));
  TextBlock out = block;
  out.runs.clear();
  int32_t at = 0;
  for (const WordsRun& r : block.runs) {
    int32_t start = at, end = at + int32_t(r.text.size());
    at = end;
    // A run that starts at or after the cut is dropped whole, figures included: kept with an
    // empty text it would still take its figure's width.
    if (start >= cut) break;
    if (end <= cut) {
      out.runs.push_back(r);
    } else {
      WordsRun part = r;
      part.text = r.text.substr(0, size_t(cut - start));
      out.runs.push_back(std::move(part));
    }
  }
  style.text = dots;
  // With no link target, run_colors does not give the dots the link ink.
  style.link_target.clear();
  style.figure.reset();
  out.runs.push_back(std::move(style));
  return out;
}

// True only after a chip's first cluster, so a break before the chip stays possible.
bool TextBlock::keeps_together(const TextBlock& block, const ShapedRuns& s, size_t i) {
  if (i >= s.size()) return false;
  size_t ri = size_t(s.run_index[i]);
  if (ri >= block.runs.size()) return false;
  const WordsRun& r = block.runs[ri];
  if (int64_t(i) <= s.run_first[ri] || s.run_end[ri] - s.run_first[ri] < 2 || !r.chip_insets)
    return false;
  if (r.ground != 0) return true;
  return r.code && block.code_ground != 0;
}

// Finds the widest stretch between permitted breaks. run counts spaces, while word stops at the
// last non-space: for "ab cd" at 10 a cluster, run is 30 after the space but word stays 20, and
// the result is 20.
double TextBlock::min_content_width(const TextBlock& block) {
  ShapedRunsEntryPtr entry = shaped(block);
  const ShapedRuns& s = *entry->shaped;
  double widest = 0, word = 0, run = 0;
  for (size_t k = 0; k < s.size(); ++k) {
    if (k > 0 && s.break_class[k] != 0 && !keeps_together(block, s, k)) {
      widest = std::max(widest, word);
      word = run = 0;
    }
    run += s.advance[k];
    if (!space_or_break(s.first_char[k])) word = run;
  }
  return std::max(word, widest);
}

std::vector<RunPiece> LaidWords::line_runs(int32_t r) const {
  std::vector<RunPiece> out;
  const ShapedRuns& s = runs();
  if (r < 0 || size_t(r) >= s.run_first.size()) return out;
  int32_t a = s.run_first[size_t(r)], e = s.run_end[size_t(r)];
  auto close = [&](int32_t first, int32_t end) {
    while (end > first && space_or_break(s.first_char[size_t(end - 1)])) --end;
    // A piece with nothing but spaces or breaks is dropped.
    if (end > first) out.push_back({cluster_line[size_t(first)], first, end});
  };
  int32_t start = a;
  for (int32_t k = a; k < e; ++k) {
    if (cluster_line[size_t(k)] != cluster_line[size_t(start)]) {
      close(start, k);
      start = k;
    }
  }
  if (start < e) close(start, e);
  return out;
}

// a and b are text offsets, and a cluster counts when its start lies in [a, b). Text order keeps a
// line's clusters together, so each line gives one rectangle; in mixed-direction text it may also
// cover clusters outside the range.
std::vector<WordsRect> LaidWords::range_rects(int32_t a, int32_t b) const {
  std::vector<WordsRect> out;
  const ShapedRuns& s = runs();
  int32_t line = -1;
  double left = 0, right = 0;
  auto flush = [&] {
    if (line < 0) return;
    out.push_back({left, line_tops[size_t(line)], right - left, line_heights[size_t(line)]});
  };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s.cluster_start[i] < a || s.cluster_start[i] >= b) continue;
    if (is_line_break(char16_t(s.first_char[i]))) continue;
    double x0 = cluster_x[i], x1 = cluster_x[i] + s.advance[i];
    if (cluster_line[i] != line) {
      flush();
      line = cluster_line[i];
      left = x0;
      right = x1;
    } else {
      left = std::min(left, x0);
      right = std::max(right, x1);
    }
  }
  flush();
  return out;
}

// Takes cluster indexes, not text offsets, and returns the left and right edges. The clamps leave
// at least one cluster. The range should lie on one line, since x restarts on each.
std::pair<double, double> LaidWords::range_width(int32_t start, int32_t end) const {
  const ShapedRuns& s = runs();
  int64_t n = int64_t(s.size());
  if (n == 0) return {0, 0};
  int64_t a = std::clamp<int64_t>(start, 0, n - 1);
  int64_t e = std::clamp<int64_t>(end, a + 1, n);
  double left = cluster_x[size_t(a)];
  double right = cluster_x[size_t(e - 1)] + s.advance[size_t(e - 1)];
  // In visual order the first and last clusters need not be the outermost, so all are looked at.
  if (!cluster_level.empty()) {
    for (int64_t i = a; i < e; ++i) {
      left = std::min(left, cluster_x[size_t(i)]);
      right = std::max(right, cluster_x[size_t(i)] + s.advance[size_t(i)]);
    }
  }
  return {left, right};
}

double LaidWords::centring_offset(int32_t line, double base, double width) const {
  // Written this way, the test also turns away a NaN width. A line of 120 in a width of 200 moves
  // by 40, and one wider than the width does not move.
  if (!(width >= 0) || line < 0 || size_t(line) >= line_count()) return base;
  return base + std::max(0.0, (width - line_widths[size_t(line)]) / 2);
}

// y counts from the block's top; above the first line or below the last, the nearest line answers.
double LaidWords::line_offset_at(double y, double width) const {
  if (!(width >= 0) || line_count() == 0) return 0;
  for (size_t l = 0; l < line_count(); ++l)
    if (y < line_tops[l] + line_heights[l]) return centring_offset(int32_t(l), 0, width);
  return centring_offset(int32_t(line_count()) - 1, 0, width);
}

bool same_for_layout(const TextBlock& a, const TextBlock& b) {
  // max_lines has no part in break_lines, but the cut depends on it, so a change must make the
  // kept layout stale.
  return a.size == b.size && a.weight == b.weight && a.line_height == b.line_height &&
         a.wrap == b.wrap && a.code_scale == b.code_scale && a.letter_spacing == b.letter_spacing &&
         a.code_ground == b.code_ground && a.max_lines == b.max_lines &&
         a.font_flags == b.font_flags && a.font_set_version == b.font_set_version &&
         a.runs == b.runs;
}

LaidWordsPtr node_text_layout(RichWords& node, double W) {
  if (!node.words_block) return nullptr;
  const TextBlock& block = *node.words_block;
  if (node.laid_words && node.laid_block && same_for_layout(*node.laid_block, block) &&
      node.laid_words->natural_width <= W + kEps && W <= node.laid_limit)
    return node.laid_words;
  LaidWordsPtr L = TextBlock::laid_at(block, W);
  // Taken before any cut, so it is the width of the whole words.
  node.intrinsic_width = block.wrap ? NAN : L->natural_width;
  std::optional<TextBlock> shortened;
  if (block.wrap && block.max_lines >= 1 && L->line_count() > size_t(block.max_lines)) {
    shortened = TextBlock::with_ellipsis(block, *L, W);
  } else if (!block.wrap && L->line_count() == 1 && L->natural_width > W + 0.5) {
    TextBlock one = block;
    one.max_lines = 1;
    shortened = TextBlock::with_ellipsis(one, *L, W);
  }
  node.short_block = shortened;
  if (shortened) L = TextBlock::laid_at(*shortened, W);
  node.laid_words = L;
  // A cut layout holds only up to W, since more room could show more text: a line of 340 cut at
  // 200 is laid again at 250. An uncut, unwrapped one holds at larger widths too.
  node.laid_limit = shortened || block.wrap ? W : 1e18;
  // The uncut block is kept, because the reuse test above compares it with words_block.
  node.laid_block = block;
  return L;
}

}  // namespace ulra
