// The strip's wide pictures cut in columns: a buffer grown by a segment changes only the
// columns at its end, and the cut draws what the whole picture drew.
#include <gtest/gtest.h>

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
std::multimap<std::uint32_t, std::u16string> subpaths(const VectorPicture& p) {
  std::multimap<std::uint32_t, std::u16string> out;
  for (const PathShape& s : p.shapes)
    for (std::size_t at = 0; at < s.data.size();) {
      std::size_t next = s.data.find(u'M', at + 1);
      if (next == std::u16string::npos) next = s.data.size();
      out.emplace(s.fill ^ s.stroke, s.data.substr(at, next - at));
      at = next;
    }
  return out;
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
      {"envelope",
       [&](double end) {
         // Application runs of 20 s in pixels, the last one growing with the buffer.
         TimeRuns px;
         for (double t = 0; t < end; t += 20000)
           px.push_back({t / span * w, std::min(t + 20000, end) / span * w});
         return level_envelope_of(w, 0, span, 0x000000ffu, px, bins_until(end));
       }},
  };
  for (const Case& c : cases) {
    std::optional<VectorPicture> a = c.make(before), b = c.make(after);
    ASSERT_TRUE(a && b) << c.name;
    VectorPicture ca = *a, cb = *b;
    cut_in_columns(ca, kStripColumnPx);
    cut_in_columns(cb, kStripColumnPx);
    // The cut draws the same subpaths in the same colours.
    EXPECT_EQ(subpaths(ca), subpaths(*a)) << c.name;
    EXPECT_EQ(subpaths(cb), subpaths(*b)) << c.name;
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
  // A shape shifted to its place on the strip is cut where it is drawn.
  VectorPicture p{
      1000, 8, {path_shape(rect_path(10, 0, 20, 8) + rect_path(200, 0, 20, 8), 0xffu, 0, 0)}};
  p.shapes[0].offset_x = 100;
  cut_in_columns(p, kStripColumnPx);
  EXPECT_EQ(p.shapes.size(), 2u);
}

}  // namespace
}  // namespace rovel::testing
