/*
 * Makes small vector pictures out of path strings. Every icon, fixed or morphing, goes through
 * icon_of_parts, which turns each part into one shape in drawing order. The width and height given
 * with a path are the units its coordinates are written in.
 */
#include "rovel/common/kit_pictures.h"

#include <cmath>

#include "rovel/common/drawing.h"

namespace rovel {
namespace {

constexpr uint32_t kBlack = 0x000000ff;

// Six significant digits without trailing zeros. The morph needs more than one decimal: its corner
// at 7.65 would otherwise move and its small steps would jump.
void append_plain_number(String& out, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v);
  for (const char* p = buf; *p; ++p) out.push_back(char16_t(*p));
}

}  // namespace

PathShape path_shape(const String& path, uint32_t fill, uint32_t stroke, double stroke_width) {
  PathShape s;
  s.data = path;
  s.fill = fill;
  s.stroke = stroke;
  s.stroke_width = stroke_width;
  return s;
}

// A part is either stroked or filled, never both: a width above 0 makes black the stroke and
// passes 0 as the fill, any other width does the reverse.
VectorPicture icon_of_parts(double width, double height, const std::vector<IconPart>& parts) {
  VectorPicture p{width, height, {}};
  p.shapes.reserve(parts.size());
  for (const IconPart& part : parts)
    p.shapes.push_back(part.stroke_width > 0 ? path_shape(part.path, 0, kBlack, part.stroke_width)
                                             : path_shape(part.path, kBlack, 0, 0));
  return p;
}

VectorPicture icon_of_path(const String& path, double width, double height, double stroke_width) {
  return icon_of_parts(width, height, {{path, stroke_width}});
}

// Names match exactly, and an unknown one gives nullopt. The scissors are drawn on a 24-unit grid,
// where a stroke of 2.25 equals 1.5 on the 16-unit icons once both are shown at the same size.
std::optional<VectorPicture> icon_of_name(const String& name) {
  if (name == u"play")
    return icon_of_path(
        u"M3 1.8v10.4a.6 .6 0 0 0 .9 .5l8.4-5.2a.6 .6 0 0 0 0-1L3.9 1.3a.6 .6 0 0 0-.9 .5z", 14, 14,
        0);
  if (name == u"pause") return icon_of_path(u"M3.5 2h2.5v10h-2.5zM8 2h2.5v10h-2.5z", 14, 14, 0);
  if (name == u"undo")
    return icon_of_path(u"M5.5 3.5 2.5 6.5l3 3M3 6.5h6.5a3.5 3.5 0 0 1 0 7H7", 16, 16, 1.5);
  if (name == u"redo")
    return icon_of_path(u"M10.5 3.5l3 3-3 3M13 6.5H6.5a3.5 3.5 0 0 0 0 7H9", 16, 16, 1.5);
  if (name == u"bookmark")
    return icon_of_parts(16, 16,
                         {{u"M8 14.5C8 14.5 3 9.6 3 6.5a5 5 0 0 1 10 0c0 3.1-5 8-5 8z", 1.5},
                          {u"M6.4 6.5a1.6 1.6 0 1 0 3.2 0a1.6 1.6 0 1 0-3.2 0z", 1.5}});
  if (name == u"bookmark-on") {
    VectorPicture p = icon_of_path(
        u"M8 14.5C8 14.5 3 9.6 3 6.5a5 5 0 0 1 10 0c0 3.1-5 8-5 8zM6.1 6.5a1.9 1.9 0 1 0 3.8 "
        u"0a1.9 1.9 0 1 0-3.8 0z",
        16, 16, 0);
    // The outline and the inner circle are one path, and the even-odd rule makes the circle a hole
    // whichever way it is wound. icon_of_path returns exactly one shape, so index 0 exists.
    p.shapes[0].even_odd = true;
    return p;
  }
  if (name == u"full")
    return icon_of_path(u"M2.5 6V2.5H6M10 2.5h3.5V6M13.5 10v3.5H10M6 13.5H2.5V10", 16, 16, 1.5);
  if (name == u"unfull")
    return icon_of_path(u"M6 2.5V6H2.5M13.5 6H10V2.5M10 13.5V10h3.5M2.5 10H6v3.5", 16, 16, 1.5);
  if (name == u"scissors")
    return icon_of_parts(24, 24,
                         {{u"M3 6a3 3 0 1 0 6 0a3 3 0 1 0 -6 0Z", 2.25},
                          {u"M3 18a3 3 0 1 0 6 0a3 3 0 1 0 -6 0Z", 2.25},
                          {u"M20 4L8.12 15.88", 2.25},
                          {u"M14.47 14.48L20 20", 2.25},
                          {u"M8.12 8.12L12 12", 2.25}});
  if (name == u"warn-tri")
    return icon_of_parts(
        16, 16,
        {{u"M7.13 2.5a1 1 0 0 1 1.74 0l5.6 9.8A1 1 0 0 1 13.6 13.8H2.4a1 1 0 0 1-.87-1.5Z", 1.4},
         {u"M8 6.0v3.3", 1.5},
         {u"M8 11.4v0.1", 1.8}});
  return std::nullopt;
}

// Moves each corner in a straight line, so corner i of one shape must be the partner of corner i
// of the other. For the left half at t = 0.5, (3.0, 1.8) and (3.5, 2.0) give "M3.25 1.9". t is not
// clamped.
String quad_path(double t, const QuadPoints& from, const QuadPoints& to) {
  String s;
  for (int i = 0; i < 4; ++i) {
    s += i == 0 ? u'M' : u'L';
    append_plain_number(s, from[i].first + (to[i].first - from[i].first) * t);
    s += u' ';
    append_plain_number(s, from[i].second + (to[i].second - from[i].second) * t);
  }
  s += u'Z';
  return s;
}

VectorPicture play_pause_picture(double t) {
  // At rest the triangle is one shape, with no joint between two halves.
  if (t <= 0.001) return icon_of_path(u"M3.0 1.8L12.3 7.0L3.0 12.2Z", 14, 14, 0);
  static constexpr QuadPoints left_from{{{3.0, 1.8}, {7.65, 4.4}, {7.65, 9.6}, {3.0, 12.2}}};
  static constexpr QuadPoints left_to{{{3.5, 2.0}, {6.0, 2.0}, {6.0, 12.0}, {3.5, 12.0}}};
  // The triangle is cut at x = 7.65, halfway to its tip. The right half is itself a triangle, so
  // its tip is listed twice to have four corners for the bar.
  static constexpr QuadPoints right_from{{{7.65, 4.4}, {12.3, 7.0}, {12.3, 7.0}, {7.65, 9.6}}};
  static constexpr QuadPoints right_to{{{8.0, 2.0}, {10.5, 2.0}, {10.5, 12.0}, {8.0, 12.0}}};
  return icon_of_parts(
      14, 14, {{quad_path(t, left_from, left_to), 0}, {quad_path(t, right_from, right_to), 0}});
}

// Size 13 gives 18.2 and so 18; size 14 gives 19.6 and so 20.
double part_text_line_height(double size) { return std::floor(size * 1.4 + 0.5); }

}  // namespace rovel
