// The strip's wide pictures cut in columns: a buffer grown by a segment changes only the
// columns at its end, and the cut draws what the whole picture drew.
#include <gtest/gtest.h>

#include "paint/icon_path.h"
#include "rovel/common/drawing.h"
#include "rovel/views/band_geometry.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace rovel::testing {
namespace {

// Side-file bins of a buffer recorded up to `end` ms: a level that wanders, nothing after it.
BinReader bins_until(double end) {
  return [end](double first, std::int32_t count, double width) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(std::max(0, count)));
    bool any = false;
    for (std::int32_t i = 0; i < count; ++i) {
      double t = (first + i) * width;
      if (t < 0 || t >= end) continue;
      v[static_cast<std::size_t>(i)] = 40 + static_cast<std::int32_t>(t / 700) % 200;
      any = true;
    }
    return std::make_pair(v, any);
  };
}

// A picture's shapes as (fill, stroke, data) texts, and their subpaths by colour.
std::vector<std::string> shape_texts(const VectorPicture& p) {
  std::vector<std::string> out;
  for (const PathShape& s : p.shapes)
    out.push_back(std::to_string(s.fill) + "/" + std::to_string(s.stroke) + "/" +
                  std::string(s.data.begin(), s.data.end()));
  return out;
}
// Each subpath of straight lines as its points, with the colours of its shape.
struct Polygon {
  std::uint32_t colours{0};
  std::vector<std::pair<double, double>> points;
};
std::vector<Polygon> polygons(const VectorPicture& p) {
  std::vector<Polygon> out;
  for (const PathShape& s : p.shapes) {
    ulra::PathReader r{s.data, 0};
    char16_t command = 0;
    double x = 0, y = 0;
    while (true) {
      ulra::path_skip_separators(r);
      if (r.pos >= r.text.size()) break;
      char16_t c = r.text[r.pos];
      if (c == u'M' || c == u'L' || c == u'H' || c == u'V' || c == u'Z') {
        command = c;
        ++r.pos;
        if (c == u'M') out.push_back(Polygon{s.fill ^ s.stroke, {}});
        if (c == u'Z') continue;
      }
      if (command == u'H') {
        x = ulra::path_read_number(r);
      } else if (command == u'V') {
        y = ulra::path_read_number(r);
      } else {
        x = ulra::path_read_number(r);
        y = ulra::path_read_number(r);
      }
      out.back().points.emplace_back(x * s.scale_x + s.offset_x, y * s.scale_y + s.offset_y);
    }
  }
  return out;
}
// How many subpaths of each colour hold the point (non-zero winding): what a cut must keep the
// same everywhere, so that nothing is lost, added or drawn twice.
std::map<std::uint32_t, int> cover_at(const std::vector<Polygon>& list, double px, double py) {
  std::map<std::uint32_t, int> out;
  for (const Polygon& g : list) {
    int winding = 0;
    for (std::size_t i = 0; i < g.points.size(); ++i) {
      auto [ax, ay] = g.points[i];
      auto [bx, by] = g.points[(i + 1) % g.points.size()];
      if ((ay <= py) != (by <= py)) {
        double cross = (bx - ax) * (py - ay) - (px - ax) * (by - ay);
        winding += (by > ay) == (cross > 0) ? (by > ay ? 1 : -1) : 0;
      }
    }
    if (winding != 0) ++out[g.colours];
  }
  return out;
}
// Points off every column edge and off the tenths the paths are written in.
void expect_same_cover(const VectorPicture& whole, const VectorPicture& cut, const char* name) {
  std::vector<Polygon> a = polygons(whole), b = polygons(cut);
  int differ = 0;
  for (double y = 0.27; y < whole.height; y += 1.13)
    for (double x = 0.33; x < whole.width; x += 2.71)
      differ += cover_at(a, x, y) != cover_at(b, x, y);
  EXPECT_EQ(differ, 0) << name;
}
// Every subpath of a cut picture lies in one column.
void expect_within_columns(const VectorPicture& cut, const char* name) {
  for (const Polygon& g : polygons(cut)) {
    double lo = 1e300, hi = -1e300;
    for (auto [x, y] : g.points) {
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
    EXPECT_LE(hi - std::floor(lo / kStripColumnPx) * kStripColumnPx, kStripColumnPx)
        << name << " subpath from " << lo << " to " << hi;
  }
}

TEST(StripColumns, AGrownBufferChangesOnlyTheColumnsAtItsEnd) {
  // The render range of a live view: 90 s over 2,866 px, the buffer ending inside it.
  const double w = 2866, span = 90000, before = 61000, after = 71000;
  struct Case {
    const char* name;
    std::function<std::optional<VectorPicture>(double end)> make;
  };
  const Case cases[] = {
      {"heat",
       [&](double end) {
         return input_heat_of(w, 0, span, {{0, end}}, 0x202124ffu, bins_until(end)).played;
       }},
      {"heat not yet played",
       [&](double end) {
         return input_heat_of(w, 0, span, {{0, end}}, 0x202124ffu, bins_until(end)).unplayed;
       }},
      {"envelope",
       [&](double end) {
         // Application runs of 20 s in pixels, the last one growing with the buffer.
         TimeRuns px;
         for (double t = 0; t < end; t += 20000)
           px.push_back({t / span * w, std::min(t + 20000, end) / span * w});
         return level_envelope_of(w, 0, span, 0x000000ffu, px, bins_until(end));
       }},
      {"envelope of one application all along",
       [&](double end) {
         return level_envelope_of(w, 0, span, 0x000000ffu, {{0, end / span * w}}, bins_until(end));
       }},
  };
  for (const Case& c : cases) {
    std::optional<VectorPicture> a = c.make(before), b = c.make(after);
    ASSERT_TRUE(a && b) << c.name;
    VectorPicture ca = *a, cb = *b;
    cut_in_columns(ca, kStripColumnPx);
    cut_in_columns(cb, kStripColumnPx);
    // The cut covers what the whole picture covered, in the same colours, and no more.
    expect_same_cover(*a, ca, c.name);
    expect_same_cover(*b, cb, c.name);
    expect_within_columns(cb, c.name);
    EXPECT_GT(ca.shapes.size(), a->shapes.size()) << c.name;
    // Every column of the grown picture that starts well before the old end (its smoothing
    // reaches back less than a column) is a shape the old picture had, as it was.
    const std::vector<std::string> old_shapes = shape_texts(ca);
    const double settled = std::floor(before / span * w / kStripColumnPx) - 1;
    int kept = 0, changed = 0;
    for (const PathShape& s : cb.shapes) {
      std::string text = std::to_string(s.fill) + "/" + std::to_string(s.stroke) + "/" +
                         std::string(s.data.begin(), s.data.end());
      ulra::PathReader r{std::u16string_view(s.data).substr(1), 0};
      const double column = std::floor(ulra::path_read_number(r) / kStripColumnPx);
      const bool same = std::find(old_shapes.begin(), old_shapes.end(), text) != old_shapes.end();
      if (column < settled) {
        EXPECT_TRUE(same) << c.name << " column " << column;
      }
      (same ? kept : changed) += 1;
    }
    EXPECT_GT(kept, 0) << c.name;
    EXPECT_GT(changed, 0) << c.name;
  }
}

TEST(StripColumns, ShapesThatCannotBeCutStayWhole) {
  const String rects = rect_path(10, 0, 20, 8) + rect_path(700, 0, 20, 8);
  struct Case {
    String data;
    bool even_odd;
    std::size_t shapes;
  } cases[] = {
      {rects, false, 2},
      {rects, true, 1},                                               // holes across columns
      {u"M10 0h20v8h-20zM700 0h20v8h-20z", false, 1},                 // relative moves
      {rect_path(10, 0, 20, 8) + rect_path(30, 0, 20, 8), false, 1},  // one column
  };
  for (const Case& c : cases) {
    VectorPicture p{1000, 8, {path_shape(c.data, 0xffu, 0, 0)}};
    p.shapes[0].even_odd = c.even_odd;
    cut_in_columns(p, kStripColumnPx);
    EXPECT_EQ(p.shapes.size(), c.shapes) << std::string(c.data.begin(), c.data.end());
  }
  // A wide outline keeps its one stroke: cut, its pieces would draw their cut edges.
  VectorPicture outline{1000, 8, {path_shape(rect_path(10, 0, 700, 8), 0, 0xffu, 1)}};
  cut_in_columns(outline, kStripColumnPx);
  EXPECT_EQ(outline.shapes.size(), 1u);
  // A shape shifted to its place on the strip is cut where it is drawn.
  VectorPicture p{
      1000, 8, {path_shape(rect_path(10, 0, 20, 8) + rect_path(200, 0, 20, 8), 0xffu, 0, 0)}};
  p.shapes[0].offset_x = 100;
  cut_in_columns(p, kStripColumnPx);
  EXPECT_EQ(p.shapes.size(), 2u);
}

}  // namespace
}  // namespace rovel::testing
