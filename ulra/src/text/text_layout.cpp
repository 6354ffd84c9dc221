/*
 * Breaks shaped clusters into lines and answers caret and hit-test questions on the result.
 * layout_text_lines takes shaped text from the engine, walks its clusters once greedily, gives
 * them all one line box, then moves right-to-left lines into visual order and asks for the glyphs.
 * The finished layout is kept on the shaped text, so a later call with fitting parameters returns
 * it without a walk. Balancing and ellipsizing never edit a layout; they call the caller's
 * relayout function and hand back what it makes.
 */
#include "text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "text/bidi.h"
#include "text/glyph_atlas.h"
#include "text/line_break.h"

namespace ulra {

// Wider than what line fitting trims: the layout drops only 0x20 and line breaks from a line's
// end, so a no-break or ideographic space there still counts in its width.
bool is_space_char(char16_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x3000;
}

std::tuple<double, double, double> line_box_metrics(double h, double ascent, double descent,
                                                    double scale, bool snap, bool exact) {
  // The 1e-6 below keeps float noise from pushing an exact pixel height up by a whole pixel.
  if (scale <= 0) scale = 1;
  if (snap) h = std::ceil(h * scale - 1e-6) / scale;
  double leading = h - ascent - descent;
  if (leading >= 0) {
    // Rounding the lower half up puts the odd pixel below the text: at scale 1 with h 20, ascent
    // 11 and descent 4, the leading is 5, half is 3 and the baseline 13, leaving 2 above and 3
    // below.
    double half = snap ? std::ceil(leading * scale * 0.5 - 1e-6) / scale : leading * 0.5;
    return {h, h - descent - half, 0.0};
  }
  double overflow;
  if (!snap || exact) {
    overflow = -leading;
  } else {
    // Text taller than its box: a shortfall of 5 px gives f 5, g 2 and an overflow of 3 + 3 = 6,
    // while 4 gives 2 + 2 = 4. The larger half is counted twice, so an odd shortfall above 1 grows
    // by a pixel.
    double f = std::floor(-leading * scale + 0.5);
    double g = std::floor(f / 2);
    overflow = (f - g + (g > 0 ? std::max(f - g, g) : 0)) / scale;
  }
  return {h, ascent, overflow};
}

// Overwrites the logical xs of clusters [start, end) with visual ones, by laying their advances
// end to end in bidi order from x0. Clusters outside the range keep the x of the greedy pass and
// level 0.
static void place_line_clusters(TextLayout& out, const ShapedText& s, const BidiLevels& b,
                                size_t start, size_t end, double x0) {
  if (start >= end) return;
  size_t u0 = size_t(std::max(s.starts[start], 0));
  size_t u1 = size_t(std::max(s.starts[end - 1] + s.lengths[end - 1], int32_t(u0)));
  auto line = bidi_line_levels(b, u0, u1);
  std::vector<uint8_t> cl(end - start);
  for (size_t i = start; i < end; ++i) {
    size_t u = size_t(std::max(s.starts[i], 0)) - u0;
    cl[i - start] = u < line.size() ? line[u] : 0;
    out.levels[i] = cl[i - start];
  }
  auto order = bidi_visual_order(cl, 0, cl.size());
  double x = x0;
  for (int32_t k : order) {
    size_t i = start + size_t(k);
    out.xs[i] = x;
    x += s.advances[i];
  }
}

TextLayoutPtr layout_text_lines(const String& text, double size, int32_t weight, double max_width,
                                bool wrap, double indent, double line_height,
                                int32_t exact_overflow, double letter_spacing, int32_t flags) {
  ShapedTextPtr sp = shape_text(text, size, weight, flags, letter_spacing);
  const ShapedText& s = *sp;
  // Unwrapped lines don't depend on the width. Wrapped ones stay the same while the widest line
  // still fits and the room has not grown: a layout made at 300 whose widest line is 240 serves
  // 240 to 300, but at 320 a word could move up.
  if (indent == 0 && s.layout && s.layout_line_height == line_height &&
      s.layout_exact_overflow == exact_overflow && s.layout_wrap == wrap) {
    if (!wrap || (s.layout->width <= max_width + 0.01 && max_width <= s.layout_width))
      return s.layout;
  }
  const size_t n = s.size();
  // Opportunities depend on the text alone, so they are found once per shaped text and kept for
  // other widths. They come per code unit and are stored per cluster.
  if (wrap && s.break_before.size() != n) {
    auto opp = line_break_opportunities(text);
    s.break_before.assign(n, 0);
    for (size_t i = 1; i < n; ++i) {
      int32_t p = s.starts[i];
      s.break_before[i] = p >= 0 && size_t(p) < opp.size() ? opp[size_t(p)] : 0;
    }
  }
  auto out = std::make_shared<TextLayout>();
  out->text = text;
  out->shaped = sp;
  out->xs.assign(n, 0);
  out->line_of.assign(n, 0);
  int32_t line = 0;
  bool emitted_any = false;
  auto emit_line = [&](size_t start, size_t end) {
    // Only text that sits on a single line without a final break keeps its trailing spaces in the
    // width. With 10 px clusters "ab " measures 30 whole, but 20 when more text wraps below it.
    bool whole =
        start == 0 && end == n && !(n > 0 && is_line_break(char16_t(s.first_chars[n - 1])));
    bool cut_spaces = !whole;
    size_t k = end;
    while (k > start) {
      char16_t c = char16_t(s.first_chars[k - 1]);
      if (is_line_break(c) || (cut_spaces && c == 0x20)) {
        --k;
      } else {
        break;
      }
    }
    // The trimmed clusters still belong to the line's range; just the width leaves them out. It
    // reads xs, so a line's clusters must be placed before it is emitted.
    double w = k > start ? out->xs[k - 1] + s.advances[k - 1] : 0.0;
    out->line_starts.push_back(int32_t(start));
    out->line_ends.push_back(int32_t(end));
    out->line_widths.push_back(w);
    out->width = std::max(out->width, w);
    emitted_any = true;
    ++line;
  };
  // v is the first cluster of the open line, u the latest break opportunity after it, or -1.
  size_t v = 0;
  int64_t u = -1;
  double x = indent;
  for (size_t i = 0; i < n;) {
    if (s.is_hard_break(i)) {
      out->xs[i] = x;
      out->line_of[i] = line;
      emit_line(v, i + 1);
      v = i + 1;
      u = -1;
      x = 0;
      ++i;
      continue;
    }
    // Noted before the overflow test, so that the cluster that doesn't fit can itself start the
    // next line.
    if (wrap && i > v && s.break_before[i] != 0) u = int64_t(i);
    double e = x + s.advances[i];
    // A space may hang past the edge, and i > v keeps at least one cluster on a line, so the loop
    // advances even when max_width is below one cluster.
    if (wrap && max_width + 0.01 < e && i > v && s.first_chars[i] != 0x20) {
      // Without an opportunity the word is cut at i. Otherwise the walk goes back: "ab cd" with 10
      // px clusters, max_width 40 and an opportunity at c overflows at d, emits "ab " and places c
      // again at x 0.
      size_t w = u > int64_t(v) ? size_t(u) : i;
      emit_line(v, w);
      v = w;
      x = 0;
      u = -1;
      i = w;
      continue;
    }
    out->xs[i] = x;
    out->line_of[i] = line;
    x = e;
    ++i;
  }
  // Empty text still gets one line, and text ending in a hard break gets an empty last one whose
  // start and end are both n. Code that reads line_starts must allow for that index past the
  // clusters.
  if (v < n || !emitted_any || (n > 0 && s.is_hard_break(n - 1))) emit_line(v, n);

  // One box serves all lines, and the first line alone decides whether wide metrics apply.
  bool wide = false;
  size_t first_end = out->line_ends.empty() ? 0 : size_t(out->line_ends[0]);
  for (size_t i = 0; i < first_end && !wide; ++i) wide = is_wide_char(char16_t(s.first_chars[i]));
  auto [ascent, descent] = line_metrics(size, weight, wide, 0);
  FontMetrics fm = font_metrics(size, weight, 0);
  auto [box, baseline, overflow] =
      line_box_metrics(line_height > 0 ? line_height : fm.natural_line_height, ascent, descent,
                       text_engine().device_scale, fm.snap, exact_overflow != 0);
  if (s.levels) {
    out->levels.assign(n, 0);
    // The shaped levels with the looked-up classes and paragraph levels that rule L1 reads.
    BidiLevels b = bidi_paragraph(text, -1);
    b.levels = *s.levels;
    b.any_nonzero = true;
    for (size_t l = 0; l < out->line_count(); ++l) {
      size_t a = size_t(out->line_starts[l]), e = size_t(out->line_ends[l]);
      // Trailing spaces and breaks stay out of the reordering, so they can't shift the visible
      // clusters of a right-to-left line.
      while (e > a &&
             (is_line_break(char16_t(s.first_chars[e - 1])) || s.first_chars[e - 1] == 0x20))
        --e;
      place_line_clusters(*out, s, b, a, e, l == 0 ? indent : 0.0);
    }
  }
  out->height = double(out->line_count()) * box + overflow;
  out->baseline = baseline;
  out->line_height = box;
  // Has to follow the bidi pass, since the glyph positions come from the final xs.
  prefetch_layout_glyphs(s.glyph_keys, [&](size_t i) { return out->xs[i] + s.half_spacing; });
  // An indented layout is not kept, because the reuse test above has no indent to compare.
  if (indent == 0) {
    s.layout = out;
    s.layout_width = max_width;
    s.layout_line_height = line_height;
    s.layout_exact_overflow = exact_overflow;
    s.layout_wrap = wrap;
  }
  return out;
}

// An odd level reads right to left, so the cluster starts at its right side. Without levels each
// cluster counts as left to right.
double TextLayout::leading_edge(size_t i) const {
  bool odd = i < levels.size() && (levels[i] & 1);
  return odd ? xs[i] + shaped->advances[i] : xs[i];
}
double TextLayout::trailing_edge(size_t i) const {
  bool odd = i < levels.size() && (levels[i] & 1);
  return odd ? xs[i] : xs[i] + shaped->advances[i];
}

// An index inside a cluster moves on to the next cluster's start, and one at a soft wrap gives the
// lower line. After a final hard break the caret stands at x 0 of the empty last line.
std::pair<double, int32_t> TextLayout::position_of(int32_t index) const {
  const ShapedText& s = *shaped;
  if (s.size() == 0) return {0, 0};
  for (size_t i = 0; i < s.size(); ++i)
    if (s.starts[i] >= index) return {leading_edge(i), line_of[i]};
  size_t last = s.size() - 1;
  if (s.is_hard_break(last)) return {0, int32_t(line_count()) - 1};
  return {trailing_edge(last), line_of[last]};
}

int32_t TextLayout::soft_line_starting_at(int32_t index) const {
  const ShapedText& s = *shaped;
  for (size_t l = 1; l < line_count(); ++l) {
    size_t first = size_t(line_starts[l]);
    if (first < s.size() && s.starts[first] == index) {
      if (first > 0 && s.is_hard_break(first - 1)) return -1;
      return int32_t(l);
    }
  }
  return -1;
}

// A soft wrap gives one index two caret places; at_side picks the end of the upper line.
std::pair<double, int32_t> TextLayout::position_at_side(int32_t index, bool at_side) const {
  if (at_side) {
    int32_t l = soft_line_starting_at(index);
    if (l > 0) {
      int32_t last = line_ends[size_t(l) - 1] - 1;
      return {trailing_edge(size_t(last)), l - 1};
    }
  }
  return position_of(index);
}

// The returned flag is the at_side to pass along with the index: true only at the end of a
// soft-wrapped line. A hard-broken line ends before its break, so the caret stays on that line.
std::pair<int32_t, bool> TextLayout::line_edge(int32_t index, bool at_side, int32_t dir) const {
  const ShapedText& s = *shaped;
  int32_t l = position_at_side(index, at_side).second;
  if (line_count() == 0) return {0, false};
  auto offset_of = [&](int32_t cluster) {
    return size_t(cluster) < s.size() ? s.starts[size_t(cluster)] : s.text_length;
  };
  if (dir < 0) return {offset_of(line_starts[size_t(l)]), false};
  if (size_t(l) + 1 == line_count()) return {s.text_length, false};
  int32_t end = line_ends[size_t(l)];
  if (end > 0 && s.is_hard_break(size_t(end - 1))) return {s.starts[size_t(end - 1)], false};
  return {offset_of(end), true};
}

// Visual order need not follow text order, so the clusters are searched one by one. For a
// right-to-left cluster at offset 4, length 1, x 20 and width 10, a hit at 22 gives 5 and at 28
// gives 4. Hits outside take the outer edge of the leftmost or rightmost cluster.
static int32_t hit_visual_line(const TextLayout& t, size_t start, size_t end, double x) {
  const ShapedText& s = *t.shaped;
  int64_t left = -1, right = -1;
  for (size_t i = start; i < end; ++i) {
    if (is_line_break(char16_t(s.first_chars[i]))) continue;
    bool odd = i < t.levels.size() && (t.levels[i] & 1);
    double a = t.xs[i], w = s.advances[i];
    if (x >= a && x < a + w) {
      bool left_half = x < a + w * 0.5;
      int32_t after = s.starts[i] + s.lengths[i];
      if (odd) return left_half ? after : s.starts[i];
      return left_half ? s.starts[i] : after;
    }
    if (left < 0 || a < t.xs[size_t(left)]) left = int64_t(i);
    if (right < 0 || a > t.xs[size_t(right)]) right = int64_t(i);
  }
  if (left < 0) return start < s.size() ? s.starts[start] : 0;
  auto end_of = [&](size_t i) { return s.starts[i] + s.lengths[i]; };
  auto odd = [&](size_t i) { return i < t.levels.size() && (t.levels[i] & 1); };
  if (x < t.xs[size_t(left)])
    return odd(size_t(left)) ? end_of(size_t(left)) : s.starts[size_t(left)];
  return odd(size_t(right)) ? s.starts[size_t(right)] : end_of(size_t(right));
}

// Points above or below the text use the first or last line. With 10 px clusters x 14 gives
// cluster 1, whose middle is 15, and x 16 gives cluster 2.
int32_t TextLayout::index_at(double x, double y) const {
  const ShapedText& s = *shaped;
  if (line_count() == 0 || s.size() == 0) return 0;
  int64_t l = line_height > 0 ? int64_t(y / line_height) : 0;
  l = std::clamp<int64_t>(l, 0, int64_t(line_count()) - 1);
  size_t a = size_t(line_starts[size_t(l)]), b = size_t(line_ends[size_t(l)]);
  if (!levels.empty()) return hit_visual_line(*this, a, b, x);
  for (size_t i = a; i < b; ++i)
    if (is_line_break(char16_t(s.first_chars[i])) || xs[i] + s.advances[i] * 0.5 > x)
      return s.starts[i];
  if (size_t(l) + 1 == line_count()) return s.text_length;
  return b < s.size() ? s.starts[b] : s.text_length;
}

std::pair<int32_t, bool> TextLayout::index_on_line(double x, int32_t line) const {
  // Aims at the middle of the line, away from the boundary where rounding could pick a neighbour.
  int32_t index = index_at(x, (line + 0.5) * line_height);
  bool at_end = size_t(line) + 1 < line_count() && soft_line_starting_at(index) == line + 1;
  return {index, at_end};
}

// Halves the gap between c, a width known to keep the line count, and d, taken as too narrow. Two
// lines of width 300 start with 300 and 150 and try 225 first. It ends after 12 tries or once the
// gap is under 0.5.
TextLayoutPtr TextLayout::balanced(const TextLayoutPtr& layout, const Relayout& relayout) {
  size_t lines = layout->line_count();
  if (lines < 2) return layout;
  double c = layout->width, d = c / double(lines);
  TextLayoutPtr best = layout;
  for (int k = 0; k < 12 && c - d >= 0.5; ++k) {
    double e = (c + d) / 2;
    TextLayoutPtr r = relayout(e);
    if (r->line_count() == lines) {
      best = r;
      c = e;
    } else {
      d = e;
    }
  }
  return best;
}

TextLayoutPtr ellipsize_text(const String& text, const TextLayoutPtr& layout, double width,
                             const RelayoutText& relayout) {
  // The dots are measured first to reserve their room: with width 100 and dots of 12, clusters
  // must end by 88. If not even one fits, the dots stand alone.
  TextLayoutPtr dots = relayout(u"\u2026");
  double w = dots->width;
  const ShapedText& s = *layout->shaped;
  size_t i = 0;
  while (i < s.size() && layout->xs[i] + s.advances[i] <= width - w) ++i;
  size_t cut_cluster = i;
  while (cut_cluster > 0 && cut_cluster <= s.size() && s.first_chars[cut_cluster - 1] == 0x20)
    --cut_cluster;
  size_t cut = cut_cluster < s.size() ? size_t(std::max(s.starts[cut_cluster], 0)) : text.size();
  if (i >= s.size()) cut = text.size();
  return relayout(text.substr(0, std::min(cut, text.size())) + u"\u2026");
}

// Alternatives are tried in the given order and the first that fits wins. If none does, the last
// one is cut, not the original text.
TextLayoutPtr fit_shorter_or_ellipsize(const String& text, const TextLayoutPtr& layout,
                                       const std::vector<String>& alternatives, double width,
                                       const RelayoutText& relayout) {
  if (layout->width <= width + 0.5) return layout;
  String last = text;
  TextLayoutPtr last_layout = layout;
  for (const String& alt : alternatives) {
    TextLayoutPtr r = relayout(alt);
    if (r->width <= width + 0.5) return r;
    last = alt;
    last_layout = r;
  }
  return ellipsize_text(last, last_layout, width, relayout);
}

// Reads the raw text, so soft wraps don't count. In "ab\ncd" index 4 gives 3 backwards and 5
// forwards, while index 1 forwards gives 2, just before the break.
int32_t hard_line_edge(const String& text, int32_t index, int32_t dir) {
  int32_t n = int32_t(text.size());
  index = std::clamp(index, 0, n);
  if (dir < 0) {
    for (int32_t i = index; i-- > 0;)
      if (is_line_break(text[size_t(i)])) return i + 1;
    return 0;
  }
  for (int32_t i = index; i < n; ++i)
    if (is_line_break(text[size_t(i)])) return i;
  return n;
}

}  // namespace ulra
