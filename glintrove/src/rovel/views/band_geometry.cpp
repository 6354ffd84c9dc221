/*
 * Turns times, ranges and bin levels into pixel places, comparison keys and path pictures for the
 * timeline strip and its overview bar. Most functions compute from their arguments alone; what
 * outlives a call is the caller's previous tile window, the numbers held in MarkerRows, and the
 * hatching kept inside overview_strip_of. Both bin pictures, the sound envelope and the heat
 * strip, ask a reader for bins a little beyond the view, smooth them, and write paths limited to
 * the recorded stretches. cut_in_columns works afterwards on a finished picture and regroups its
 * subpaths by strip column. Marker lists have to be sorted and free of duplicates, as
 * sorted_markers leaves them, before MarkerRows::assign or next_marker_after searches them.
 */
#include "rovel/views/band_geometry.h"

#include "rovel/common/drawing.h"
#include "rovel/model/app_state.h"
#include "rovel/views/ticks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace rovel {

namespace {

// Two decimals, halves away from zero, shortest form ("12.5", "3", "-0.25").
void append_number2(String& out, double v) {
  // Rounding comes before printing so that a small negative such as -0.001 is already zero when
  // the sign is dropped below; "%.2f" alone would print it as "-0.00".
  double r = std::round(v * 100) / 100;
  if (r == 0) r = 0;  // no "-0"
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.2f", r);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // Two decimals are printed every time, so the dot stops the loop above from eating zeros of the
  // whole part: 100 goes "100.00", "100.", "100".
  if (!s.empty() && s.back() == '.') s.pop_back();
  out.append(s.begin(), s.end());
}

// Builds path text by chained calls. No separator is written except the space inside p, so two
// points of one C command need sp() between them, while a command letter can follow a number
// directly.
struct PathText {
  String s;
  PathText& c(char16_t letter) {
    s += letter;
    return *this;
  }
  PathText& n(double v) {
    append_number2(s, v);
    return *this;
  }
  PathText& sp() {
    s += u' ';
    return *this;
  }
  // A point: "x y".
  PathText& p(double x, double y) { return n(x).sp().n(y); }
};

}  // namespace

// Example: 10 to 50 gives x 10 and w 39. A stretch under one pixel, or one wholly outside the
// strip, comes back with a negative w, which a caller has to expect.
BandSpan band_span_of(double x0, double x1, double w) {
  double a = std::clamp(x0, 0.0, std::max(0.0, w)), b = std::clamp(x1, 0.0, std::max(0.0, w));
  return {a, b - a - 1};
}

// Example: 1000 ms on 100 px makes a pixel 10 ms, so an offset of 1234 becomes 1230. The span is
// left as it is, and a range without a usable span, width or offset is returned unchanged.
ViewRange on_whole_pixels(ViewRange r, double w) {
  if (!(r.span_ms > 0) || !(w >= 1) || !std::isfinite(r.offset_ms)) return r;
  const double pixel = r.span_ms / w;
  r.offset_ms = std::round(r.offset_ms / pixel) * pixel;
  return r;
}

// Picks a window wider than the view and snapped to a grid, so that small moves give an equal
// window and the tiles can stay. `previous` is overwritten on each call and read only while
// dragging.
TileWindow tile_window_of(const ViewRange& r, double w, bool resizing, bool dragging,
                          std::optional<TileWindow>& previous) {
  double w1 = std::max(1.0, w);
  TileWindow out;
  if (resizing) {
    // The span rounded down to 20 s × 1.5^k, counted up so exact powers stay exact.
    double m = tick_bucket(r.span_ms);
    // While the span stays below 1.5 m, the view ends before o + 2.5 m and so lies inside the
    // window, with at least one m to spare on its left. min_len is 30 px worth of time at the
    // bucket, not at the exact span, so it holds still within a bucket.
    double o = std::floor(r.offset_ms / m) * m;
    out = {o - m, o + 3 * m, 30 / w1 * m};
  } else {
    double span = r.span_ms > 0 ? r.span_ms : 1;
    // Example: span 1000 and offset 2500 give o 2000 and a window from 1000 to 4000 around the
    // view of 2500 to 3500.
    double o = std::floor(r.offset_ms / span) * span;
    out = {o - span, o + 2 * span, 30 / w1 * span};
    // A drag across a grid line keeps the old window as long as it still covers the view. An equal
    // min_len stands for an unchanged scale; after a zoom or a new width the old window would
    // carry the wrong shortest run.
    if (dragging && previous && previous->min_len == out.min_len && previous->lo <= r.offset_ms &&
        previous->hi >= r.offset_ms + r.span_ms)
      out = *previous;
  }
  previous = out;
  return out;
}

MenuPlace point_menu_place(double x, double y, std::int32_t entries, std::int32_t separators,
                           double window_w, double window_h) {
  // Three entries and one separator make 8 + 96 + 9 = 113 px. At y 500 in a window 600 high that
  // would end at 613, past 592, so the menu opens upwards from 387; the top never goes above 8.
  double h = 8 + 32.0 * entries + 9.0 * separators;
  double px = std::clamp(x, 8.0, std::max(8.0, window_w - 260));
  double py = y + h <= window_h - 8 ? y : std::max(8.0, y - h);
  return {px, py, h};
}

std::pair<double, double> overview_thumb_of(double bar_w, double axis_len, double view_offset,
                                            double view_span) {
  // An empty axis gives a scale of 0, which puts a thumb of the least width at the bar's start
  // instead of dividing by zero.
  double k = axis_len > 0 ? bar_w / axis_len : 0;
  double c = view_offset * k, r = view_span * k;
  double w = std::max(24.0, r);
  // Widening to 24 px keeps the thumb's middle on the range's middle: a range 10 px wide at 100
  // gives x 93, not 100. The clamp that follows then holds it on the bar, at 0 if the bar is
  // narrower than the thumb.
  double x = r / 2 + c - w / 2;
  x = std::max(0.0, std::min(x, std::max(0.0, bar_w - w)));
  return {x, w};
}

double overview_label_x(double p, double bar_w) {
  return std::clamp(p - 30, 0.0, std::max(0.0, bar_w - 60));
}

// The edges are tested before the inside, and the start edge first. On a thumb from 100 to 124,
// presses at 94 to 106 take the start, 118 to 130 the end, and those between pan; the least thumb
// width of 24 px thus leaves 12 px to pan by.
std::int32_t overview_press_mode(double p, double thumb_x, double thumb_w) {
  if (std::fabs(p - thumb_x) <= 6) return 1;
  if (std::fabs(p - (thumb_x + thumb_w)) <= 6) return 2;
  if (p > thumb_x && p < thumb_x + thumb_w) return 3;
  return 0;
}

OverviewMove overview_move(std::int32_t mode, double o0, double s0, double d, double axis_len) {
  constexpr double kMinSpan = 20000;
  if (mode == 1) {
    // The end e stays put while the start moves. From offset 10000 and span 30000, a drag of 15000
    // stops at 20000, where the least span is left. If e itself is under 20000, the start rests at
    // 0 and the span is shorter than the least.
    double e = o0 + s0;
    double o = std::max(0.0, std::min(o0 + d, e - kMinSpan));
    return {o, e - o, false};
  }
  // The least span is applied last, so it wins over the axis end: a range starting less than 20 s
  // before the end still gets 20 s.
  if (mode == 2) return {o0, std::max(kMinSpan, std::min(s0 + d, axis_len - o0)), false};
  // A pan does not clamp its offset here. Following begins once the range's end comes within 1 ms
  // of the axis end, which leaves room for rounding.
  if (mode == 3) return {o0 + d, s0, o0 + d + s0 >= axis_len - 1};
  return {o0, s0, false};
}

VectorPicture overview_strip_of(double bar_w, const std::vector<std::pair<double, double>>& pieces,
                                const OverviewColours& c) {
  VectorPicture p{bar_w, 12, {}};
  if (!(bar_w > 0)) return p;
  // The hatching depends on the width alone, yet the strip is drawn again on every zoom step.
  static double hatched_w = -1;
  // One width is kept, so bars of different widths drawn in turn would rebuild the hatching each
  // time. The starting width of -1 never equals a bar's, as widths that are not positive have
  // returned already.
  static String hatch;
  if (bar_w != hatched_w) {
    hatch = hatch_path(0, bar_w, 4);
    hatched_w = bar_w;
  }
  p.shapes.push_back(path_shape(hatch, 0, c.hatch, 1));
  String rects;
  for (const auto& [a, b] : pieces) {
    double x0 = std::clamp(a, 0.0, bar_w), x1 = std::clamp(b, 0.0, bar_w);
    if (x1 - x0 >= 1) rects += rect_path(x0, 0, x1 - x0, 4);
  }
  if (!rects.empty()) p.shapes.push_back(path_shape(rects, c.piece, 0, 0));
  // The half-pixel inset centres the 1 px stroke on the outer pixels, so the outline covers y 0 to
  // 4 and stays within the bar's width.
  p.shapes.push_back(path_shape(rect_path(0.5, 0.5, bar_w - 1, 3), 0, c.outline, 1));
  return p;
}

// Has to clamp and drop pieces just as overview_strip_of does. If the two part ways, equal keys
// could stand for different pictures and a changed strip would not be drawn.
OverviewStripKey overview_strip_key(double bar_w,
                                    const std::vector<std::pair<double, double>>& pieces,
                                    const OverviewColours& c) {
  OverviewStripKey key{bar_w, c, {}};
  if (!(bar_w > 0)) return key;
  // The numbers the piece rectangles are written with, rounded as the path writer rounds.
  auto tenth = [](double v) { return std::floor(v * 10 + 0.5); };
  for (const auto& [a, b] : pieces) {
    double x0 = std::clamp(a, 0.0, bar_w), x1 = std::clamp(b, 0.0, bar_w);
    if (!(x1 - x0 >= 1)) continue;
    key.tenths.push_back(tenth(x0));
    // The end is taken as x plus width, the form handed to rect_path, because in floating point
    // that sum can differ from x1 and round to another tenth.
    key.tenths.push_back(tenth(x0 + (x1 - x0)));
  }
  return key;
}

double hover_card_x(double x, double w) {
  return std::clamp(x - kCardWidth / 2, 0.0, std::max(0.0, w - kCardWidth));
}

double back_chip_x(std::int32_t side, double w) { return side < 0 ? 0 : w - kBackChipWidth; }

// Levels below 26 lie on the baseline. Above, the height follows a curve that holds quiet sound
// low: 26 gives 31.3 and 255 gives 6, the highest point, as y grows downwards.
double envelope_y(double level) {
  if (level < 26) return 32;
  return std::round((32 - std::pow(level / 255, 1.6) * 26) * 10) / 10;
}

// Answers none when there is nothing to read or no smoothed level reaches 26, but a picture
// without shapes when the loud bins fall outside the given spans. spans_px is in strip pixels,
// unlike the times input_heat_of takes.
std::optional<VectorPicture> level_envelope_of(double w, double offset, double span,
                                               std::uint32_t colour, const TimeRuns& spans_px,
                                               const BinReader& read) {
  if (!(w > 0) || !(span > 0)) return std::nullopt;
  // A bin is 3 px wide and reading starts one bin before the view. With 300 px, offset 1000 and
  // span 3000, e is 30, g is 32 and n is 103, so 104 bins are read.
  double e = span * 3 / w;
  double g = std::floor(offset / e) - 1;
  double n = std::ceil((offset + span) / e) + 1 - g;
  if (n + 1 <= 1) return std::nullopt;
  auto [v, any] = read(g, static_cast<std::int32_t>(n + 1), e);
  if (!any || v.empty()) return std::nullopt;
  std::int32_t count = static_cast<std::int32_t>(v.size());
  std::vector<double> y(static_cast<std::size_t>(count), 32);
  bool reached = false;
  for (std::int32_t j = 0; j < count; ++j) {
    double a = v[static_cast<std::size_t>(std::max(0, j - 1))], b = v[static_cast<std::size_t>(j)],
           c = v[static_cast<std::size_t>(std::min(count - 1, j + 1))];
    // Weights of 1, 4 and 1 soften single peaks, and the outermost bins stand in for their missing
    // neighbour. Levels 0, 60, 0 become 10, 40, 10, so only the middle one leaves the baseline.
    double smooth = (a + 4 * b + c) / 6;
    if (smooth >= 26) {
      y[static_cast<std::size_t>(j)] = envelope_y(smooth);
      reached = true;
    }
  }
  if (!reached) return std::nullopt;
  auto X = [&](double j) { return ((j + g) * e - offset) / span * w; };
  String text;
  auto num = [&](double value) { append_path_number(text, value); };
  double last = count - 1;
  for (const auto& [H, G0] : spans_px) {
    // The last pixel is left out, the same seam that band_span_of keeps between neighbours.
    double G = G0 - 1;
    if (G - H < 1) continue;
    // One more bin is taken on both sides so the curve reaches the span's edges; x() below clamps
    // those points to the edge. The end is also held to the bins the reader really returned, which
    // may be fewer than asked for.
    double i0 = std::max(0.0, std::floor((H / w * span + offset) / e - g) - 1);
    double i1 = std::min(std::ceil((G / w * span + offset) / e - g) + 1, std::min(n, last));
    if (i1 <= i0) continue;
    bool some = false;
    for (double i = i0; i <= i1; ++i) some = some || y[static_cast<std::size_t>(i)] < 32;
    if (!some) continue;
    auto x = [&](double i) { return std::round(std::clamp(X(i), H, G) * 10) / 10; };
    // Each span is a closed shape of its own: it starts on the baseline, runs over the bins and
    // drops back to the baseline, so nothing is filled across the gap to the next span.
    text += u'M';
    num(x(i0));
    text += u" 32";
    for (double i = i0; i <= i1; ++i) {
      text += u'L';
      num(x(i));
      text += u' ';
      num(y[static_cast<std::size_t>(i)]);
    }
    text += u'L';
    num(x(i1));
    text += u" 32Z";
  }
  VectorPicture p{w, 32, {}};
  if (!text.empty()) p.shapes.push_back(path_shape(text, colour, 0, 0));
  return p;
}

// Blends between the two stops around x; the low byte of a colour is its alpha. 0.475 lies halfway
// between the stops at 0.3 and 0.65, and anything above 1 takes the last stop.
std::uint32_t heat_color(double x) {
  static constexpr std::pair<double, std::uint32_t> kStops[] = {
      {0.0, 0xffc44000u}, {0.3, 0xffc4405cu}, {0.65, 0xff8c28a6u}, {1.0, 0xeb3232d9u}};
  for (std::size_t i = 1; i < 4; ++i)
    if (x <= kStops[i].first)
      return mix_rgba(kStops[i - 1].second, kStops[i].second,
                      (x - kStops[i - 1].first) / (kStops[i].first - kStops[i - 1].first));
  return kStops[3].second;
}

// prefix[k] is the sum of the first k values, so it needs n + 1 entries and a mean costs one
// subtraction whatever r is. At the ends the window shrinks and is divided by its own count: with
// r 1 and i 0 it is the mean of two values.
double window_mean(std::int32_t r, std::int32_t n, const std::vector<double>& prefix,
                   std::int32_t i) {
  std::int32_t lo = std::max(i - r, 0), hi = std::min(i + r, n - 1);
  return (prefix[static_cast<std::size_t>(hi + 1)] - prefix[static_cast<std::size_t>(lo)]) /
         (hi - lo + 1);
}

HeatPair input_heat_of(double w, double offset, double span, const TimeRuns& recorded,
                       std::uint32_t panel, const BinReader& read) {
  if (!(w > 0) || !(span > 0)) return {};
  double d = span * 2 / w;
  // Bins are 2 px wide, and the window reaches at least 750 ms and at least 4 bins to each side:
  // bins of 100 ms give r 8.
  std::int32_t r = std::max(4, static_cast<std::int32_t>(std::ceil(750 / d)));
  // Two smoothing passes draw on values up to 2r bins away, so that many more are read on both
  // sides. Without them the heat at the view's edges would change as the view moves.
  double g = std::floor(offset / d) - 2 * r - 1;
  double h = std::ceil((offset + span) / d) + 2 * r - g;
  std::int32_t n = static_cast<std::int32_t>(h + 2);
  auto [raw, any] = read(g, n, d);
  if (!any || static_cast<std::int32_t>(raw.size()) < n) return {};
  auto smooth = [&](const std::vector<double>& values) {
    std::vector<double> prefix(values.size() + 1, 0);
    for (std::size_t k = 0; k < values.size(); ++k) prefix[k + 1] = prefix[k] + values[k];
    std::vector<double> out(values.size());
    for (std::int32_t i = 0; i < n; ++i)
      out[static_cast<std::size_t>(i)] = window_mean(r, n, prefix, i);
    return out;
  };
  std::vector<double> m(raw.begin(), raw.begin() + n);
  // Averaging twice turns the flat window into a tapered one, so a burst of input fades out
  // instead of ending in a step.
  m = smooth(smooth(m));
  // Rounding to 32 steps lets neighbouring bins join into one rectangle and limits the picture to
  // 32 shapes. A mean of 3 rounds to level 0, which is not drawn, and a mean of 4 to level 1.
  std::vector<std::int32_t> q(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i)
    q[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(
        std::floor(std::min(m[static_cast<std::size_t>(i)] / 255, 1.0) * 32 + 0.5));
  std::vector<String> levels(33);
  auto X = [&](double j) { return ((j + g) * d - offset) / span * w; };
  for (const auto& [a, b] : recorded) {
    if (!(b > offset && a < offset + span)) continue;
    double L = std::clamp((a - offset) / span * w, 0.0, w),
           N = std::clamp((b - offset) / span * w, 0.0, w);
    if (N - L < 1) continue;
    std::int32_t k0 =
        std::max(0, static_cast<std::int32_t>(std::floor((L / w * span + offset) / d - g)));
    std::int32_t k1 =
        std::min(static_cast<std::int32_t>(std::ceil((N / w * span + offset) / d - g)),
                 static_cast<std::int32_t>(h + 1));
    k1 = std::min(k1, n);
    for (std::int32_t k = k0; k < k1;) {
      std::int32_t level = q[static_cast<std::size_t>(k)], j = k + 1;
      while (j < k1 && q[static_cast<std::size_t>(j)] == level) ++j;
      if (level >= 1) {
        // The rectangle runs 0.75 px into the next one, but not past the stretch's end, so no
        // hairline shows where two levels meet. Shapes are added from low level to high, so the
        // hotter one covers the overlap.
        double x0 = std::clamp(X(k), L, N), x1 = std::clamp(X(j), L, N);
        if (x1 > x0)
          levels[static_cast<std::size_t>(level)] +=
              rect_path(x0, 0, std::min(x1 + 0.75, N) - x0, 8);
      }
      k = j;
    }
  }
  HeatPair out{VectorPicture{w, 8, {}}, VectorPicture{w, 8, {}}};
  for (std::int32_t level = 1; level <= 32; ++level) {
    const String& text = levels[static_cast<std::size_t>(level)];
    if (text.empty()) continue;
    std::uint32_t R = heat_color(level / 32.0);
    // The colour's alpha becomes its share in a mix with the panel colour, and the colour itself
    // is made opaque; over an opaque panel the overlaps therefore do not darken. Level 32 has
    // alpha 0xd9, a share of 0.85 when played and 0.51 when not.
    double alpha = (R & 0xff) / 255.0;
    out.played->shapes.push_back(path_shape(text, mix_rgba(panel, R | 0xff, alpha), 0, 0));
    out.unplayed->shapes.push_back(path_shape(text, mix_rgba(panel, R | 0xff, alpha * 0.6), 0, 0));
  }
  return out;
}

// Walks clockwise from the top left corner: right side, stem down to s, then up the left side.
// Each side of the stem takes one of three forms by the room beside it: a full corner and fillet,
// a shrunken pair, or a straight edge.
String bubble_path(double w, double h, double s, double n) {
  double o = n + 2, r = std::min(h / 2, 9.0), u = std::min(std::min(w, h) / 2, 9.0);
  // T is the room a full bottom corner (r) and the 4 px fillet into the stem need together. A
  // label of 62 × 19 has r 9 and T 13: a stem at 30 has 30 px on both sides and gets full curves,
  // while at 5 the left side is morphed.
  double T = r + 4, dr = w - o, dl = n;
  struct Morph {
    double t, theta, rr, k, l1, l2;
  };
  // Shrinks corner and fillet for a room d below T. At t = 1 it gives rr = r, k = 4 and a right
  // angle for theta, and the control points equal those of the full form; near 0 both radii vanish
  // into the straight edge. The outline thus does not jump as the stem nears an end, so the
  // constants here and in the full form must change together.
  auto morph = [&](double d) {
    double t = d / T;
    double a = 1 - std::min(t / 0.45, 1.0);
    double theta = (1 - a * a) * M_PI / 2;
    double rr = (std::pow(t, 0.72) * 0.35 + t * 0.65) * r;
    double k = (std::pow(t, 0.6) * 0.45 + t * 0.55) * 4;
    return Morph{t,
                 theta,
                 rr,
                 k,
                 std::sqrt((d - 4 * t) * (d - 4 * t) + rr * rr),
                 std::sqrt(k * k + 16 * t * t)};
  };
  PathText p;
  p.c(u'M').n(u).s += u" 0";
  p.c(u'H').n(w - u);
  p.c(u'C').p(w - 0.36 * u, 0).sp().p(w, 0.36 * u).sp().p(w, u);
  if (dr >= T) {
    p.c(u'V').n(h - r);
    p.c(u'C').p(w, h - 0.36 * r).sp().p(w - 0.36 * r, h).sp().p(w - r, h);
    p.c(u'H').n(o + 4);
    p.c(u'C').p(o + 1.28, h).sp().p(o, h + 1.44).sp().p(o, h + 4);
    p.c(u'V').n(s);
  } else if (dr > 0.01) {
    Morph m = morph(dr);
    p.c(u'V').n(h - m.rr);
    p.c(u'C')
        .p(w, h - m.rr + 0.64 * m.rr)
        .sp()
        .p(o + 4 * m.t + 0.452548 * m.l1 * std::sin(m.theta),
           h - 0.452548 * m.l1 * std::cos(m.theta))
        .sp()
        .p(o + 4 * m.t, h);
    p.c(u'C')
        .p(o + 4 * m.t - 0.480833 * m.l2 * std::sin(m.theta),
           h + 0.480833 * m.l2 * std::cos(m.theta))
        .sp()
        .p(o, h + m.k - 0.64 * m.k)
        .sp()
        .p(o, h + m.k);
    p.c(u'V').n(s);
  } else {
    // With no room left, the stem's edge lies on the label's edge, and the side runs straight down
    // without a corner.
    p.c(u'V').n(h);
    p.c(u'L').p(o, h);
    p.c(u'V').n(s);
  }
  p.c(u'H').n(n);
  if (dl >= T) {
    p.c(u'V').n(h + 4);
    p.c(u'C').p(n, h + 1.44).sp().p(n - 1.28, h).sp().p(n - 4, h);
    p.c(u'H').n(r);
    p.c(u'C').p(0.36 * r, h).sp().p(0, h - 0.36 * r).sp().p(0, h - r);
  } else if (dl > 0.01) {
    Morph m = morph(dl);
    p.c(u'V').n(h + m.k);
    p.c(u'C')
        .p(n, h + m.k - 0.64 * m.k)
        .sp()
        .p(n - 4 * m.t + 0.480833 * m.l2 * std::sin(m.theta),
           h + 0.480833 * m.l2 * std::cos(m.theta))
        .sp()
        .p(n - 4 * m.t, h);
    p.c(u'C')
        .p(n - 4 * m.t - 0.452548 * m.l1 * std::sin(m.theta),
           h - 0.452548 * m.l1 * std::cos(m.theta))
        .sp()
        .p(0, h - m.rr + 0.64 * m.rr)
        .sp()
        .p(0, h - m.rr);
  } else {
    p.c(u'V').n(h);
    p.c(u'L').p(0, h);
  }
  p.c(u'V').n(u);
  p.c(u'C').p(0, 0.36 * u).sp().p(0.36 * u, 0).sp().p(u, 0);
  p.c(u'Z');
  return p.s;
}

double bubble_left(double x, double c, double w) {
  return std::clamp(x - c / 2, 0.0, std::max(0.0, w - c));
}

std::vector<double> sorted_markers(std::vector<double> list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Needs a sorted list without duplicates, since equal markers would find the same row number
// twice. Example: after 10 and 20 held rows 0 and 1, the list 10, 30 keeps row 0 for 10 and hands
// row 1 to 30.
std::vector<MarkerRow> MarkerRows::assign(const std::vector<double>& sorted) {
  std::vector<std::int32_t> free = std::move(parked);
  // A moved-from vector has no promised content, so it is emptied before it is filled again.
  parked.clear();
  for (const auto& [m, row] : of)
    if (!std::binary_search(sorted.begin(), sorted.end(), m)) free.push_back(row);
  std::vector<std::pair<double, std::int32_t>> next;
  next.reserve(sorted.size());
  std::vector<MarkerRow> out;
  out.reserve(sorted.size());
  for (double m : sorted) {
    // INT32_MIN sorts before any row number, so the search lands on the entry of m itself if there
    // is one. `of` still holds the previous list here and is replaced only after the loop.
    auto it = std::lower_bound(of.begin(), of.end(), std::make_pair(m, INT32_MIN));
    std::int32_t row = 0;
    if (it != of.end() && it->first == m) {
      row = it->second;
    } else if (!free.empty()) {
      // Numbers freed by this call lie behind the parked ones and are taken first.
      row = free.back();
      free.pop_back();
    } else {
      row = made++;
    }
    next.emplace_back(m, row);
    out.push_back(MarkerRow{row, m});
  }
  of = std::move(next);
  // Without parks the numbers left over are forgotten and later markers count on from `made`. With
  // it, a list shrinking from 10, 20 to 10 still returns row 1, now carrying kParkedMarker.
  if (parks) {
    parked = std::move(free);
    std::sort(parked.begin(), parked.end());
    for (std::int32_t row : parked) out.push_back(MarkerRow{row, kParkedMarker});
  }
  return out;
}

std::optional<double> next_marker_after(const std::vector<double>& sorted, double m) {
  // Strictly after: for m 20 in 10, 20, 30 the answer is 30, so stepping from a marker does not
  // stay on it.
  auto it = std::upper_bound(sorted.begin(), sorted.end(), m);
  if (it == sorted.end()) return std::nullopt;
  return *it;
}

std::optional<String> app_icon_key(const String& app) {
  if (app.empty()) return std::nullopt;
  // Only A to Z are folded, so "Editor" and "EDITOR" share one icon, while other letters keep
  // their case.
  String key = app;
  for (char16_t& c : key)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  // A logged name is outside input: it names a file in the icon folder and nothing else.
  if (key == u"." || key == u".." || key.find(u'/') != String::npos ||
      key.find(u'\\') != String::npos || key.find(u'\0') != String::npos)
    return std::nullopt;
  return key;
}

bool icon_png_whole(const std::string& b) {
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  static const unsigned char kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
  // Room for the signature, the 25 bytes of the header chunk and the 12 of the end chunk. All
  // fixed offsets read below rely on this check.
  if (b.size() < 8 + 25 + 12) return false;
  // Plain char may be signed; without the cast a byte from 0x80 up would spread its sign over the
  // whole word.
  auto u = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
  auto word = [&](std::size_t i) {
    return (std::uint32_t(u(i)) << 24) | (std::uint32_t(u(i + 1)) << 16) |
           (std::uint32_t(u(i + 2)) << 8) | std::uint32_t(u(i + 3));
  };
  if (std::memcmp(b.data(), kSignature, 8) != 0) return false;
  if (word(8) != 13 || b.compare(12, 4, "IHDR") != 0) return false;
  if (word(16) == 0 || word(20) == 0) return false;
  return std::memcmp(b.data() + b.size() - 12, kEnd, 12) == 0;
}

ClipHandles clip_handles_of(double x_in, double x_out, double w) {
  ClipHandles h;
  double xi = std::clamp(x_in, 0.0, std::max(0.0, w));
  double xo = std::clamp(x_out, 0.0, std::max(0.0, w));
  // Points in reverse order or both past the same edge still give a tint 1 px wide. The handles
  // below use the unclamped places, so one at -3 is shown although the tint starts at 0.
  h.tint = BandSpan{xi, std::max(1.0, xo - xi)};
  h.hx[0] = x_in;
  h.hx[1] = x_out;
  for (int i = 0; i < 2; ++i) h.shown[i] = h.hx[i] >= -4 && h.hx[i] <= w + 4;
  return h;
}

namespace {

struct PathPoint {
  double x{0}, y{0};
};

// The points of one subpath of straight lines (M, L, H, V and Z, absolute); false for any other
// command.
bool straight_polygon(std::u16string_view sub, std::vector<PathPoint>& points) {
  // Reads command by command, with `at` carrying the coordinate that H or V leaves out. Numbers
  // without a letter repeat the last command; after M that counts as a second subpath and is
  // refused, so such a path stays uncut.
  points.clear();
  ulra::PathReader r{sub, 0};
  PathPoint at;
  char16_t command = 0;
  while (true) {
    ulra::path_skip_separators(r);
    if (r.pos >= r.text.size()) return points.size() >= 3;
    char16_t c = r.text[r.pos];
    if (c == u'M' || c == u'L' || c == u'H' || c == u'V' || c == u'Z') {
      command = c;
      ++r.pos;
      if (c == u'Z') continue;
    } else if (!ulra::path_number_ahead(r) || command == 0 || command == u'Z') {
      return false;
    }
    if (command == u'H') {
      at.x = ulra::path_read_number(r);
    } else if (command == u'V') {
      at.y = ulra::path_read_number(r);
    } else {
      at.x = ulra::path_read_number(r);
      at.y = ulra::path_read_number(r);
      if (command == u'M' && !points.empty()) return false;  // a second subpath
    }
    if (!std::isfinite(at.x) || !std::isfinite(at.y)) return false;
    points.push_back(at);
  }
}

// The part of a polygon between x = lo and x = hi (clipped edge by edge against each side).
std::vector<PathPoint> slab_of(const std::vector<PathPoint>& polygon, double lo, double hi) {
  auto clip = [](const std::vector<PathPoint>& in, double edge, bool keep_above) {
    std::vector<PathPoint> out;
    auto inside = [&](const PathPoint& p) { return keep_above ? p.x >= edge : p.x <= edge; };
    for (std::size_t i = 0; i < in.size(); ++i) {
      const PathPoint& a = in[i];
      const PathPoint& b = in[(i + 1) % in.size()];
      if (inside(a)) out.push_back(a);
      if (inside(a) != inside(b)) {
        // The two ends lie on different sides of the edge, so their x differ and the division is
        // sound. For a line from x 0 to 10 cut at 4, t is 0.4.
        double t = (edge - a.x) / (b.x - a.x);
        out.push_back(PathPoint{edge, a.y + (b.y - a.y) * t});
      }
    }
    return out;
  };
  return clip(clip(polygon, lo, true), hi, false);
}

String polygon_text(const std::vector<PathPoint>& points) {
  String out;
  for (std::size_t i = 0; i < points.size(); ++i) {
    out += i == 0 ? u'M' : u'L';
    append_path_number(out, points[i].x);
    out += u' ';
    append_path_number(out, points[i].y);
  }
  out += u'Z';
  return out;
}

}  // namespace

// A shape that stays in one column is passed on untouched. Otherwise it becomes one shape per
// column with the same colours, stroke, scale and offset, and only the path text is divided.
void cut_in_columns(VectorPicture& picture, double column) {
  if (!(column > 0)) return;
  std::vector<PathShape> out;
  out.reserve(picture.shapes.size());
  std::vector<PathPoint> points;
  for (PathShape& shape : picture.shapes) {
    const std::u16string& d = shape.data;
    // Relative commands count from the point before them and would move if their subpath were
    // taken out; even-odd filling depends on how all subpaths overlap. Neither survives
    // regrouping.
    const bool whole = shape.even_odd || d.empty() || d[0] != u'M' ||
                       d.find_first_of(u"mlhvcsqtaz") != std::u16string::npos;
    if (whole) {
      out.push_back(std::move(shape));
      continue;
    }
    // A filled subpath of straight lines that reaches over more than one column is cut at the
    // columns' edges too: a run as long as the buffer (one application in front all along, a
    // ground as wide as what is recorded) would otherwise change as a whole with each segment.
    // A stroked one is not, as its cut edges would be drawn.
    const bool slabs = (shape.stroke & 0xffu) == 0 || !(shape.stroke_width > 0);
    // The cut divides by the scale and takes the lowest x as the leftmost, which holds only for a
    // positive, finite scale.
    const bool scaled = shape.scale_x > 0 && std::isfinite(shape.scale_x);
    // (column, subpath) in the order met; a stable sort keeps each column's own order.
    std::vector<std::pair<long long, String>> parts;
    std::u16string_view text(d);
    for (std::size_t at = 0; at < text.size();) {
      std::size_t next = text.find(u'M', at + 1);
      if (next == std::u16string_view::npos) next = text.size();
      std::u16string_view sub = text.substr(at, next - at);
      at = next;
      ulra::PathReader r{sub.substr(1), 0};
      // Columns are counted in picture pixels, after scale and offset. floor puts x -1 in column
      // -1 instead of joining it to column 0.
      double x = ulra::path_read_number(r) * shape.scale_x + shape.offset_x;
      long long c = std::isfinite(x) ? static_cast<long long>(std::floor(x / column)) : 0;
      if (slabs && scaled && straight_polygon(sub, points)) {
        auto [lo, hi] =
            std::minmax_element(points.begin(), points.end(),
                                [](const PathPoint& a, const PathPoint& b) { return a.x < b.x; });
        auto column_of = [&](double px) {
          return static_cast<long long>(std::floor((px * shape.scale_x + shape.offset_x) / column));
        };
        long long first = column_of(lo->x), last = column_of(hi->x);
        // An edge that ends on a column's start reaches no further into it.
        if (last > first && (hi->x * shape.scale_x + shape.offset_x) == last * column) --last;
        if (last > first) {
          for (long long k = first; k <= last; ++k) {
            // The column's edges are taken back into the shape's own units, as the pieces keep its
            // scale and offset: at scale 2 and offset 10, column 1 starts at 123. Unscaled, a run
            // from 100 to 600 becomes 100 to 256, 256 to 512 and 512 to 600.
            double a = (k * column - shape.offset_x) / shape.scale_x;
            double b = ((k + 1) * column - shape.offset_x) / shape.scale_x;
            std::vector<PathPoint> part = slab_of(points, a, b);
            if (part.size() >= 3) parts.emplace_back(k, polygon_text(part));
          }
          continue;
        }
      }
      parts.emplace_back(c, String(sub));
    }
    if (parts.empty()) continue;
    std::stable_sort(parts.begin(), parts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    if (parts.front().first == parts.back().first) {
      // The original goes on as it was, which also undoes the rewriting of its text. `parts` owns
      // copies of the text, so moving the shape leaves them intact.
      out.push_back(std::move(shape));
      continue;
    }
    for (std::size_t i = 0; i < parts.size();) {
      PathShape piece = shape;
      piece.data.clear();
      std::size_t j = i;
      for (; j < parts.size() && parts[j].first == parts[i].first; ++j)
        piece.data.append(parts[j].second);
      out.push_back(std::move(piece));
      i = j;
    }
  }
  picture.shapes = std::move(out);
}

}  // namespace rovel
