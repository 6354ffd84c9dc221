/*
 * Turns an icon's source text into paintable paths. parse_icon_numbers yields a flat number list,
 * tool_icon_draw reads it as records and groups them into shapes, and icon_picture writes each
 * shape as path text. draw_icon_named joins the first two steps and keeps parsed numbers in the
 * shared library cache, while tool_icon binds the result to a view node.
 */
#include "zq/icons.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "zq/startup.h"

namespace zq {
namespace {

// Casting a NaN or out-of-range double to an integer is undefined in C++, so NaN becomes 0 and
// huge values are clamped before the cast. Fractions are cut towards zero.
int64_t to_int(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(v);
}

}  // namespace

std::vector<double> parse_icon_numbers(std::u16string_view source) {
  std::vector<double> out;
  int64_t value = 0;
  double divisor = 1.0;
  bool negative = false, seen = false, decimals = false;
  auto end_number = [&] {
    // Digits gather in value as one integer and divisor counts the decimals: "-1.25" ends as 125
    // with divisor 100, giving -1.25. Without a digit nothing is pushed, so repeated spaces add no
    // numbers.
    if (seen) out.push_back((negative ? -1.0 : 1.0) * double(value) / divisor);
    value = 0;
    divisor = 1.0;
    negative = seen = decimals = false;
  };
  for (char16_t c : source) {
    if (c == u' ') {
      end_number();
    } else if (c == u'-') {
      negative = true;
    } else if (c == u'.') {
      decimals = true;
    } else if (c >= u'0' && c <= u'9') {
      if (value < (int64_t(1) << 53) / 10) value = value * 10 + (c - u'0');
      seen = true;
      if (decimals) divisor *= 10;
    } else {
      return {};
    }
  }
  end_number();
  return out;
}

// Each record is kind, width, point count n, then n x, y pairs. Kind 2 is a fill, kind 1 a closed
// stroke and any other kind an open stroke. Points are multiplied by scale; widths follow their
// own rule at the end.
std::vector<VectorShape> tool_icon_draw(const std::vector<double>& numbers, double scale,
                                        Rgba colour) {
  struct StrokeGroup {
    double width;
    std::vector<IconPolyline> lines;
  };
  std::vector<std::vector<IconPolyline>> fills;
  std::vector<StrokeGroup> strokes;
  const size_t size = numbers.size();
  size_t i = 0;
  while (size >= 3 && i + 2 < size) {
    int64_t kind = to_int(numbers[i]);
    double width = numbers[i + 1];
    int64_t n = to_int(numbers[i + 2]);
    // A negative or absurd count would walk backwards or past memory: the rest is not drawn.
    if (n < 0) break;
    // The list cannot hold more points than it has numbers, so this cap loses nothing and keeps 2
    // * n from overflowing below.
    n = std::min(n, int64_t(size));
    IconPolyline line;
    size_t first = i + 3, last = std::min(size, first + 2 * size_t(n));
    line.points.reserve(last - first);
    for (size_t k = first; k < last; ++k) line.points.push_back(numbers[k] * scale);
    if (kind == 2) {
      line.closed = true;
      // A positive width on a fill opens a new shape; otherwise the outline joins the latest fill,
      // so both land in one path. Fill widths 1, 0, 1 give two shapes, the first with two
      // outlines.
      if (width > 0 || fills.empty())
        fills.push_back({std::move(line)});
      else
        fills.back().push_back(std::move(line));
    } else {
      line.closed = kind == 1;
      StrokeGroup* group = nullptr;
      // Strokes of exactly equal width share a shape even when other records lie between them;
      // groups keep the order in which their widths first appear.
      for (StrokeGroup& g : strokes)
        if (g.width == width) {
          group = &g;
          break;
        }
      if (group)
        group->lines.push_back(std::move(line));
      else
        strokes.push_back({width, {std::move(line)}});
    }
    i = first + 2 * size_t(n);
  }
  // Below full scale, strokes thin more slowly than the drawing shrinks: at scale 0.5 the factor
  // is about 0.67, so a width of 2 becomes about 1.34 instead of 1.
  double s = scale >= 1 ? scale : std::pow(scale, 0.58);
  std::vector<VectorShape> out;
  out.reserve(fills.size() + strokes.size());
  for (auto& f : fills) out.push_back(VectorShape{std::move(f), colour, 0, 0, 0});
  for (auto& g : strokes) out.push_back(VectorShape{std::move(g.lines), 0, 0, colour, s * g.width});
  return out;
}

std::vector<VectorShape> draw_icon_named(const String& name, double size) {
  Library& lib = library();
  auto it = lib.icon_number_cache.find(name);
  if (it == lib.icon_number_cache.end()) {
    auto src = lib.icon_source_map.find(name);
    if (src == lib.icon_source_map.end()) return {};
    // A refused source is cached as an empty list too, so it is parsed only once. Unknown names
    // return earlier and leave no entry.
    it = lib.icon_number_cache.emplace(name, parse_icon_numbers(src->second)).first;
  }
  return tool_icon_draw(it->second, size / 24, 0x000000ff);
}

String icon_drawn_as_key(const String& name) { return u"/icon/" + name + u"/"; }

}  // namespace zq

namespace zq {

namespace {

void append_number(std::u16string& out, double v) {
  char buf[32];
  int n = std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(v) ? v : 0.0);
  for (int i = 0; i < n; ++i) out.push_back(char16_t(buf[i]));
}

std::u16string path_of(const std::vector<IconPolyline>& lines) {
  std::u16string d;
  for (const IconPolyline& line : lines) {
    for (size_t i = 0; i + 1 < line.points.size(); i += 2) {
      d.push_back(i == 0 ? u'M' : u'L');
      append_number(d, line.points[i]);
      d.push_back(u' ');
      append_number(d, line.points[i + 1]);
    }
    if (line.closed && line.points.size() >= 2) d.push_back(u'Z');
  }
  return d;
}

}  // namespace

ulra::VectorPicture icon_picture(const std::vector<VectorShape>& shapes, double size) {
  ulra::VectorPicture picture;
  picture.width = size;
  picture.height = size;
  for (const VectorShape& s : shapes) {
    ulra::IconPath path;
    path.data = path_of(s.lines);
    // Shapes whose lines hold no complete point give no path text and are left out of the picture.
    if (path.data.empty()) continue;
    path.fill = s.fill;
    path.stroke = s.stroke;
    path.stroke_width = s.stroke_width;
    picture.shapes.push_back(std::move(path));
  }
  return picture;
}

ulra::View tool_icon(ulra::View parent, const String& name, double size, ulra::Live<Rgba> tint,
                     std::function<String()> name_getter) {
  // Both bindings below copy this one function, so the picture and its drawn-as key take the name
  // from the same source.
  std::function<String()> current =
      name_getter ? std::move(name_getter) : std::function<String()>([name] { return name; });
  parent.child([&](ulra::View icon) {
    ulra::set_width(icon, std::optional<double>(size));
    ulra::set_height(icon, std::optional<double>(size));
    ulra::set_picture(icon, ulra::Live<std::shared_ptr<void>>::by([current, size] {
                        return std::shared_ptr<void>(std::make_shared<ulra::VectorPicture>(
                            icon_picture(draw_icon_named(current(), size), size)));
                      }));
    ulra::set_drawn_as(icon,
                       ulra::Live<String>::by([current] { return icon_drawn_as_key(current()); }));
    ulra::set_tint(icon, std::move(tint));
  });
  return parent;
}

}  // namespace zq
