/*
 * Turns laid words into paint instances and keeps records of the text that was painted.
 * paint_words walks the clusters once: it finds each one's line and run, skips what is outside the
 * clip, picks and places a glyph, applies any line effect and pushes one instance. Figures take a
 * branch of their own through the painter's hooks. Notes about an instance use window.count as its
 * index, so whether they come before or after the push matters. The remaining functions record
 * lines and cluster spans, or move clip entries.
 */
#include "words/paint_words.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "paint/instances.h"
#include "paint/text_paint.h"
#include "paint/utilities.h"
#include "text/glyph_atlas.h"
#include "text/text_engine.h"
#include "text/text_layout.h"

namespace ulra {

// Gives one colour per run, in run order, so paint_words can look it up by run index. A run's own
// ink wins over link ink, which wins over code ink; an ink of 0 counts as unset for runs and code.
std::vector<uint32_t> TextBlock::run_colors(const TextBlock& b, uint32_t default_ink) {
  std::vector<uint32_t> out;
  out.reserve(b.runs.size());
  for (const WordsRun& r : b.runs) {
    if (r.ink != 0)
      out.push_back(r.ink);
    else if (!r.link_target.empty())
      out.push_back(b.link_ink);
    else if (r.code && b.code_ink != 0)
      out.push_back(b.code_ink);
    else
      out.push_back(default_ink);
  }
  return out;
}

// Shapes each run again to get keys for the raster scale, in the layout's cluster order. Returns
// nothing when the scale ratio is 1 or the runs do not match the layout, and paint_words then uses
// the layout's keys.
std::optional<std::vector<int32_t>> TextBlock::raster_glyph_keys(const TextBlock& b,
                                                                 const LaidWords& laid) {
  const ShapedRuns& s = laid.runs();
  if (text_engine().paint_scale_ratio == 1 || b.runs.size() != s.run_first.size())
    return std::nullopt;
  std::vector<int32_t> keys = s.glyph_key;
  for (size_t r = 0; r < b.runs.size(); ++r) {
    const WordsRun& run = b.runs[r];
    if (run.figure) continue;
    double z = run_size(b, run);
    int32_t w = run_weight(b, run), f = run_font_flags(b, run);
    ShapedTextPtr shaped = shape_text(run.text, z, w, f, b.letter_spacing);
    // Qualified, because the unqualified name would find this member function instead.
    auto raster = ulra::raster_glyph_keys(run.text, *shaped, z, w, f, b.letter_spacing);
    size_t a = size_t(s.run_first[r]), e = size_t(s.run_end[r]);
    bool fits = raster && raster->size() == e - a;
    // A run whose keys do not match its clusters one for one gets -1 throughout, which sends
    // paint_words back to the layout key for it.
    for (size_t k = a; k < e; ++k) keys[k] = fits ? (*raster)[k - a] : -1;
  }
  return keys;
}

void paint_words(WordsPainter& p, const TextBlock& block, const LaidWords& laid, double x, double y,
                 const std::vector<uint32_t>& colours, double opacity, double clip_top,
                 double clip_bottom, std::vector<GlyphRecord>* glyphs, double centring) {
  InstanceArray& window = *p.window;
  const ShapedRuns& s = laid.runs();
  TextEngine& e = text_engine();
  double v = e.device_scale, ratio = e.paint_scale_ratio;
  auto K = TextBlock::raster_glyph_keys(block, laid);
  auto colour_of = [&](size_t run) { return run < colours.size() ? colours[run] : 0xFFu; };
  auto skipped = [&] {
    if (p.note_skipped_glyph) p.note_skipped_glyph();
  };
  // Called before the push, so window.count is the index the next instance will take.
  auto band = [&](double top, double height) {
    if (p.band_tracking && p.note_line_band) p.note_line_band(window.count, top, height);
  };
  for (size_t i = 0; i < s.size(); ++i) {
    size_t l = size_t(laid.cluster_line[i]);
    size_t run = size_t(s.run_index[i]);
    double u = x;
    if (centring >= 0) u += std::max(0.0, (centring - laid.line_widths[l]) / 2);
    if (s.glyph_key[i] == kGlyphAsk) {
      if (run >= s.run_figure.size() || !s.run_figure[run]) continue;
      const InlineFigure& f = *s.run_figure[run];
      // Sets the figure's baseline on the line's. With y = 10, a line top of 20, a line baseline
      // of 15 and a figure baseline of 12, the figure's top is at 33.
      double B = y + laid.line_tops[l] + laid.line_baselines[l] - f.baseline;
      if (B + f.height < clip_top || B > clip_bottom) {
        skipped();
        continue;
      }
      u += laid.cluster_x[i];
      band(B, f.height);
      if (p.paint_glyph_run)
        for (const auto& gr : f.glyph_runs) p.paint_glyph_run(gr, u, B, colour_of(run), opacity);
      for (const FigureLabel& label : f.labels) {
        TextLayoutPtr lay = layout_text_lines(label.text, label.size, 400, 100000, false, 0, 0, 0,
                                              0, font_flags::serif);
        if (p.paint_text_lines)
          p.paint_text_lines(*lay, u + label.x, B + label.y - lay->baseline, colour_of(run),
                             opacity, glyphs);
      }
      continue;
    }
    if (s.glyph_key[i] < 0) continue;
    double T = y + laid.line_tops[l], H = laid.line_heights[l];
    double left = u + laid.cluster_x[i];
    // Asked before the clip test, which uses the line's resting place and ignores any shift from
    // the effect.
    auto effect = ask_line_look(left, T, H, int32_t(l), laid.cluster_x[i] + s.advance[i] / 2);
    if (effect && effect->alpha <= 0.002) continue;
    if (T + H < clip_top || T > clip_bottom) {
      skipped();
      continue;
    }
    band(T, H);
    int32_t g = s.glyph_key[i];
    // t is the scale of the chosen key. Placements are divided by it to get layout units: a place
    // 18 wide at t = 2 is drawn 9 wide.
    double t = 1;
    if (K && (*K)[i] >= 0) {
      g = (*K)[i];
      t = ratio;
    }
    double glyph_x = left + s.x_offset[i];
    g = subpixel_variant(g, glyph_x - paint_state().snap_ox, v, t);
    // The band was already noted for this glyph, so a glyph that is not ready has to shrink it
    // again.
    if (p.glyph_not_ready && p.glyph_not_ready(g, v / ratio, left, left + s.advance[i], T, T + H)) {
      if (p.shrink_band) p.shrink_band(T, T + H);
      continue;
    }
    GlyphPlace place = place_glyph(g, v / ratio);
    if (place.width <= 0) continue;
    double qx = snap_run_x(glyph_x, place.left / t, v, 1);
    double qy = snap_baseline(y, laid.line_tops[l] + laid.line_baselines[l], place.top / t, v);
    double qw = place.width / t, qh = place.height / t;
    double alpha = opacity;
    double dx = 0, dy = 0;
    if (effect) {
      double k = effect->scale, q = effect->x_scale;
      // Scales about the glyph's middle: at k = 0.5 a box 10 wide moves right by 2.5 and becomes 5
      // wide.
      qx += (1 - k) * qw / 2;
      if (q != 1) {
        double centre = left + s.advance[i] / 2;
        // The horizontal stretch works about the middle of the cluster's advance, not of the glyph
        // box.
        qx = (qx - centre) * q + centre;
      }
      dx = effect->dx;
      dy = effect->dy;
      qx += dx;
      qy += (1 - k) * qh / 2 + dy;
      qw *= k * q;
      qh *= k;
      alpha *= effect->alpha;
    }
    if (glyphs)
      glyphs->push_back({window.count, glyph_x, place.left / t,
                         y + laid.line_tops[l] + laid.line_baselines[l], place.top / t, dx, dy, g,
                         t});
    if (p.note_glyph_use) p.note_glyph_use(window.count, g);
    note_glyph_dep(g);
    bool colour = place.colour == 1;
    if (p.glyph_flag) p.glyph_flag(true);
    // The effect was asked for above; the push must not ask again.
    PaintState& st = paint_state();
    // The old value is put back after the push, so a pause set by a caller survives.
    bool paused = st.hook_paused;
    st.hook_paused = true;
    push_inst(window, qx, qy, qw, qh, 0, colour ? 3 : 1, 0, 0,
              colour ? 0xFFFFFFFFu : colour_of(run), alpha, place.x, place.y,
              place.width * v / ratio, place.height * v / ratio);
    st.hook_paused = paused;
    if (p.glyph_flag) p.glyph_flag(false);
    if (p.span_recording && p.spans) {
      // After the push the instance is at window.count - 1. qx and qw include the effect, while
      // the cluster edges do not.
      auto [cl, cr] = laid.range_width(int32_t(i), int32_t(i) + 1);
      note_cluster_span(*p.spans, window.count - 1, qx, qw, u + cl + s.x_offset[i], u + cr);
    }
  }
  // The last band note names no line: its height is -1 and its count is one past the last
  // instance.
  if (p.band_tracking && p.note_line_band) p.note_line_band(window.count, 0, -1);
}

namespace {

bool is_space_cluster(int32_t c) {
  return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0 || c == 0x3000;
}

}  // namespace

// Gives the lines that touch [top, bottom], each trimmed of spaces at both ends; a line of spaces
// alone is left out.
std::vector<PaintedLine> painted_lines_of(const TextLayout& t, double x, double y,
                                          const LineShift& shift, double top, double bottom) {
  std::vector<PaintedLine> out;
  const ShapedText& s = *t.shaped;
  double H = t.line_height;
  for (size_t i = 0; i < t.line_count(); ++i) {
    double line_top = y + double(i) * H;
    if (bottom < line_top || top > line_top + H) continue;
    int64_t first = -1, last = -1;
    for (int32_t k = t.line_starts[i]; k < t.line_ends[i]; ++k) {
      if (is_space_cluster(s.first_chars[size_t(k)])) continue;
      if (first < 0) first = k;
      last = k;
    }
    if (first < 0) continue;
    double u = x + (shift ? shift(i) : 0.0) + s.half_spacing;
    size_t a = size_t(first), b = size_t(last);
    int32_t from = s.starts[a], to = s.starts[b] + s.lengths[b];
    // Half the letter spacing is taken off at each end: a lone cluster at 0 with an advance of 12
    // and a half spacing of 1 runs from 1 to 11.
    out.push_back({t.text.substr(size_t(from), size_t(to - from)), u + t.xs[a],
                   u + t.xs[b] + s.advances[b] - 2 * s.half_spacing, line_top + t.baseline,
                   line_top, line_top + H});
  }
  return out;
}

void record_painted_lines(TextRecorder& rec, bool copying_picture, const TextLayout& layout,
                          double x, double y, const LineShift& shift, double top, double bottom) {
  if (!rec.on || copying_picture) return;
  for (auto& line : painted_lines_of(layout, x, y, shift, top, bottom))
    rec.lines.push_back(std::move(line));
}

// Stores the cluster's edges as fractions of the instance's width, so they can lie outside 0 to 1:
// edges 99 and 111 on an instance at 100, 10 wide, give -0.1 and 1.1. spans is not grown here, so
// an index beyond its size is dropped.
void note_cluster_span(std::vector<std::optional<std::pair<double, double>>>& spans, int32_t index,
                       double ix, double iw, double start, double end) {
  if (index < 0 || size_t(index) >= spans.size() || !(iw > 0)) return;
  spans[size_t(index)] = std::make_pair((start - ix) / iw, (end - ix) / iw);
}

// Rewrites the 24 numbers from start in place, so that many must exist there.
void retranslate_clip(const ClipMover& m, double* numbers, size_t start) {
  if (m.target < 0) return;
  ClipEntry e;
  std::copy(numbers + start, numbers + start + 24, e.begin());
  // An edge equal to the mover's unbounded value stays unbounded instead of shifting. With dx =
  // 40, a left edge of 10 becomes 50.
  e[0] = e[0] == m.unbounded_left ? -1e9 : e[0] + m.dx;
  e[1] = e[1] == m.unbounded_top ? -1e9 : e[1] + m.dy;
  e[2] = e[2] == m.unbounded_right ? 1e9 : e[2] + m.dx;
  e[3] = e[3] == m.unbounded_bottom ? 1e9 : e[3] + m.dy;
  if (e[16] > 0 || e[17] > 0 || e[18] > 0 || e[19] > 0) {
    e[12] += m.dx;
    e[14] += m.dx;
    e[13] += m.dy;
    e[15] += m.dy;
  }
  // The intersection comes after the move, once the entry is in the target's coordinates.
  e = clip_entry_intersect(m.target, e);
  std::copy(e.begin(), e.end(), numbers + start);
}

}  // namespace ulra
