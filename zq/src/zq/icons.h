#pragma once
// Tool icons: vector drawings on a 24-unit grid from a built-in table of sources, parsed once
// and scaled to the size asked for; the node's tint colours them.
#include <span>
#include <string_view>
#include <vector>

#include "paint/vector_picture.h"
#include "view/binding.h"
#include "zq/tokens.h"

namespace ulra {
struct View;
}

namespace zq {

struct IconSource {
  std::string_view name, source;
};
// Sorted by name.
std::span<const IconSource> icon_table();

struct IconPolyline {
  std::vector<double> points;  // x, y pairs in px
  bool closed = false;
};

struct VectorShape {
  std::vector<IconPolyline> lines;
  Rgba fill = 0;
  int32_t kind = 0;
  Rgba stroke = 0;
  double stroke_width = 0;
};

// The numbers of a source; a source holding anything but digits, spaces, "-" and "." is
// refused whole (no numbers), so a damaged table entry draws nothing.
std::vector<double> parse_icon_numbers(std::u16string_view source);
std::vector<VectorShape> tool_icon_draw(const std::vector<double>& numbers, double scale,
                                        Rgba colour);
// Fills first, then one shape per stroke width; a name the table lacks draws nothing.
std::vector<VectorShape> draw_icon_named(const String& name, double size);
String icon_drawn_as_key(const String& name);

// An icon's shapes as a picture the node paints at its size: fills and strokes as paths in
// pixels of the icon's size.
ulra::VectorPicture icon_picture(const std::vector<VectorShape>& shapes, double size);

// Adds an icon child of size × size to the node and answers the node. With name_getter the
// icon follows it, else it shows name; the tint gives its colour.
ulra::View tool_icon(ulra::View parent, const String& name, double size, ulra::Live<Rgba> tint,
                     std::function<String()> name_getter = nullptr);

}  // namespace zq
