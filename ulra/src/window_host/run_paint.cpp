/*
 * Paints the boxes behind text runs and the lines through or under them, and reports where link
 * runs lie. Both paint functions walk the runs and then each run's pieces per line, matching run i
 * of the words with run i of the laid text. They share run_trailing_width, so a box and an
 * underline stop before the same trailing gap. Link areas leave the background pass through a
 * callback, which keep_link_areas can supply to store them; link_area_id and pressed_link_of use
 * one numbering for those links.
 */
#include "window_host/run_paint.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "paint/instances.h"
#include "paint/shape.h"
#include "paint/utilities.h"
#include "window/window_tree.h"
#include "window_host/host_utilities.h"
#include "words/laid_words.h"

namespace ulra {

namespace {

// Rounds to the nearest half: 4.3 gives floor(9.1) / 2 = 4.5.
double half_round(double v) { return std::floor(v * 2 + 0.5) / 2; }

double line_of(const LineX& f, int32_t line) { return f ? f(line) : 0; }

}  // namespace

std::pair<double, double> run_trailing_width(const RunWords& words, int32_t i, double size) {
  const RunLook& r = words.runs[static_cast<size_t>(i)];
  // Only a run with a background of its own gets trailing width; a link that merely shows the
  // pressed colour gets none. At size 16 a run without a highlight gives 4.8 rounded to 5 before,
  // and 0 after.
  if (!(r.ground != 0 || (r.marked && words.mark_colour != 0))) return {0, 0};
  if (r.highlight)
    return {half_round(size * (*r.highlight)[0]), half_round(size * (*r.highlight)[3])};
  return {half_round(size * 0.3), 0};
}

std::vector<double> torn_highlight_shape(double w, double h, double r, bool left_open,
                                         bool right_open) {
  std::vector<double> p;
  // Each open side has three teeth of height d and depth e. For h = 18 they are 6 high and 2 deep,
  // so the right edge runs through (w, 0), (w - 2, 3), (w, 6) and on to (w, 18).
  double d = h / 3, e = d / 3;
  const double pi = std::numbers::pi;
  if (left_open) {
    p.insert(p.end(), {0, 0});
  } else {
    quarter_arc_points(p, r, r, r, pi);
  }
  if (right_open) {
    p.insert(p.end(), {w, 0});
    for (int i = 0; i < 3; ++i) {
      p.insert(p.end(), {w - e, d / 2 + i * h / 3});
      p.insert(p.end(), {w, d + i * h / 3});
    }
  } else {
    quarter_arc_points(p, w - r, r, r, -pi / 2);
    quarter_arc_points(p, w - r, h - r, r, 0);
  }
  // The left side is walked from the bottom up, so the points stay one continuous loop from the
  // top left, across, down and back.
  if (left_open) {
    p.insert(p.end(), {0, h});
    for (int i = 0; i < 3; ++i) {
      p.insert(p.end(), {e, h - i * h / 3 - d / 2});
      p.insert(p.end(), {0, h - i * h / 3 - d});
    }
  } else {
    quarter_arc_points(p, r, h - r, r, pi / 2);
  }
  return p;
}

void paint_run_backgrounds(WindowTree& w, const RunWords& words, const LaidWords& laid, double x,
                           double y, double opacity, const LinkActive& active, const LinkArea& area,
                           const LineX& line_x) {
  const ShapedRuns& s = laid.runs();
  const size_t n = std::min(words.runs.size(), s.run_first.size());
  for (size_t i = 0; i < n; ++i) {
    const RunLook& run = words.runs[i];
    const int32_t ri = static_cast<int32_t>(i);
    bool is_active = !run.link.empty() && active && active(ri);
    // The pressed link's colour wins over the run's ground, and the ground over the mark.
    uint32_t colour = is_active         ? words.active_link_colour
                      : run.ground != 0 ? run.ground
                      : run.marked      ? words.mark_colour
                                        : 0;
    // A link run goes on even without a colour, because its hit area must still be reported below.
    if (colour == 0 && run.link.empty()) continue;
    const double size = s.run_size[i], a = s.run_ascent[i], dsc = s.run_descent[i];
    // The run's end is exclusive, and the max keeps an empty run's last cluster from falling
    // before its first.
    const int32_t first_c = s.run_first[i], last_c = std::max(s.run_first[i], s.run_end[i] - 1);
    const int32_t first_line = laid.cluster_line[static_cast<size_t>(first_c)];
    const int32_t last_line = laid.cluster_line[static_cast<size_t>(last_c)];
    const std::pair<double, double> trail = run_trailing_width(words, ri, size);
    for (const RunPiece& piece : laid.line_runs(ri)) {
      size_t L = static_cast<size_t>(piece.line);
      double gx = line_of(line_x, piece.line);
      double top = y + laid.line_tops[L];
      auto [l0, r0] = laid.range_width(piece.first, piece.end);
      double left = x + l0 + gx, right = x + r0 + gx;
      if (colour != 0) {
        double baseline = top + laid.line_baselines[L];
        double l = left, r = right;
        bool own = run.ground != 0 || (run.marked && words.mark_colour != 0);
        // A pressed link with no background of its own is widened by 2 on both sides, so 10 to 50
        // becomes 8 to 52. Other boxes give up the trailing width, but only on the piece that ends
        // the run.
        if (is_active && !own) {
          l -= 2;
          r += 2;
        } else if (piece.end == s.run_end[i]) {
          r -= trail.second;
        }
        double height, radius, edge;
        if (run.highlight) {
          height = size * (*run.highlight)[1];
          radius = std::min(size * (*run.highlight)[2], height / 2);
          // Centres the box on the middle of ascent and descent. With ascent 12, descent 4 and
          // height 20, the centre lies 4 above the baseline and the top edge 14 above it.
          edge = baseline - (a - dsc) / 2 - height / 2;
        } else {
          // One unit of margin above the ascent and one below the descent.
          height = a + dsc + 2;
          radius = std::min(4.0, (a + dsc) / 2);
          edge = baseline - a - 1;
        }
        if (first_line == piece.line && last_line == piece.line) {
          push_box(w.instances, l, edge, r - l, height, radius, colour, 0, 0, opacity);
        } else if (!is_active || own) {
          // A side is open where the run continues on another line. It reaches out by height / 9,
          // exactly the tooth depth in torn_highlight_shape; moving l first means r - l already
          // includes the left extension.
          bool left_open = piece.line != first_line, right_open = piece.line != last_line;
          if (left_open) l -= height / 9;
          double width = r - l + (right_open ? height / 9 : 0);
          PathPolyline outline{torn_highlight_shape(width, height, radius, left_open, right_open),
                               true};
          push_shape_at(w.instances, l, edge, {outline}, true, 0, false, colour, opacity);
        } else {
          // A pressed link without its own ground gets a closed rounded box on each line instead
          // of torn edges.
          push_box(w.instances, l, edge, r - l, height, radius, colour, 0, 0, opacity);
        }
      }
      // The area takes the untrimmed piece and the whole line height, so it doesn't depend on the
      // box drawn above.
      if (!run.link.empty() && area) area(ri, left, top, right, top + laid.line_heights[L]);
    }
  }
}

void paint_run_decorations(WindowTree& w, const RunWords& words, const LaidWords& laid, double x,
                           double y, double opacity, const LineX& line_x) {
  const ShapedRuns& s = laid.runs();
  const double sc = w.scale > 0 ? w.scale : 1;
  // Snapped about the window's pixel origin, so lines drawn for a paint kept at a fraction
  // of a pixel land on the same device rows as its glyphs.
  auto snap = [sc](double v) { return snap_y(v, sc); };
  const size_t n = std::min(words.runs.size(), s.run_first.size());
  for (size_t i = 0; i < n; ++i) {
    const RunLook& run = words.runs[i];
    if (!run.underline && !run.strike) continue;
    const double size = s.run_size[i];
    // The thickness is a whole number of device pixels, but at least 1 unit. Size 24 at scale 2
    // gives 3.2 pixels, rounded to 3, which is 1.5 units.
    const double t = std::max(1.0, std::floor(size / 15 * sc + 0.5) / sc);
    const int32_t first_c = s.run_first[i];
    const double o = s.run_end[i] > first_c && static_cast<size_t>(first_c) < s.x_offset.size()
                         ? s.x_offset[static_cast<size_t>(first_c)]
                         : 0;
    const double trail = run_trailing_width(words, static_cast<int32_t>(i), size).second;
    for (const RunPiece& piece : laid.line_runs(static_cast<int32_t>(i))) {
      size_t L = static_cast<size_t>(piece.line);
      double gx = line_of(line_x, piece.line);
      double baseline = y + laid.line_tops[L] + laid.line_baselines[L];
      auto [x0, x1] = laid.range_width(piece.first, piece.end);
      // The first cluster's offset moves the line's start in, and the same amount comes off its
      // end along with the trailing width.
      double left = x + x0 + gx + (piece.first == first_c ? o : 0);
      double right = x + x1 + gx - (piece.end == s.run_end[i] ? trail + o : 0);
      if (run.strike)
        push_box(w.instances, left, snap(baseline - size * 0.27 - t / 2), right - left, t, 0,
                 run.colour, 0, 0, opacity);
      if (run.underline)
        push_box(w.instances, left, snap(baseline + size * 0.12), right - left, t, 0, run.colour, 0,
                 0, opacity);
    }
  }
}

int32_t link_area_id(const RunWords& words, int32_t base_id, int32_t run) {
  // Walks back to the first neighbour with the same link. If runs 3, 4 and 5 share one, all three
  // hash with 4, so they act as a single link.
  int32_t k = run;
  while (k > 0 &&
         words.runs[static_cast<size_t>(k - 1)].link == words.runs[static_cast<size_t>(run)].link)
    --k;
  return hash_combine(base_id, k + 1);
}

std::function<int32_t()>& pressed_region() {
  static std::function<int32_t()> hook;
  return hook;
}

int32_t pressed_link_of(const RunWords& words, int32_t base_id) {
  const std::function<int32_t()>& held = pressed_region();
  if (!held) return 0;
  const int32_t id = held();
  if (id == 0) return 0;
  // The id is a hash, so the owner is found by computing each link run's id again and comparing.
  for (size_t k = 0; k < words.runs.size(); ++k)
    if (!words.runs[k].link.empty() && link_area_id(words, base_id, static_cast<int32_t>(k)) == id)
      return id;
  return 0;
}

namespace {
// Every kept set of areas holds a copy; more than this one means some are alive.
const std::shared_ptr<const void>& live_links_mark() {
  static const std::shared_ptr<const void> mark = std::make_shared<int>(0);
  return mark;
}
}  // namespace

LinkArea keep_link_areas(KeptLinks& kept, const RunWords& words) {
  // Both arguments are captured by reference, so they must outlive the returned callback. The
  // words are copied once, with the first area, so the kept areas don't depend on the caller's
  // words afterwards.
  return [&kept, &words](int32_t run, double l, double t, double r, double b) {
    if (!kept.words) {
      kept.words = std::make_shared<const RunWords>(words);
      kept.held = live_links_mark();
    }
    kept.areas.push_back({run, l, t, r, b});
  };
}

bool any_kept_links() { return live_links_mark().use_count() > 1; }

}  // namespace ulra
