#pragma once
// The widget kit's vector pictures: shapes from path data, the built-in icons, and the play and
// pause glyph that morphs between its two shapes.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "paint/icon_path.h"
#include "paint/vector_picture.h"
#include "rovel/common/app_shell.h"

namespace rovel {

using PathShape = ulra::IconPath;

// The framework's picture: a node's Picture holds one and the painter draws it.
using VectorPicture = ulra::VectorPicture;

struct IconPart {
  String path;
  double stroke_width = 0;  // 0: filled
};

PathShape path_shape(const String& path, uint32_t fill, uint32_t stroke, double stroke_width);
VectorPicture icon_of_path(const String& path, double width, double height, double stroke_width);
VectorPicture icon_of_parts(double width, double height, const std::vector<IconPart>& parts);
// The app's own icons; a name it lacks is the component library's to draw.
std::optional<VectorPicture> icon_of_name(const String& name);

using QuadPoints = std::array<std::pair<double, double>, 4>;
String quad_path(double t, const QuadPoints& from, const QuadPoints& to);
// 14 × 14: the play triangle at t = 0, the two pause bars at t = 1.
VectorPicture play_pause_picture(double t);

// Line height of the kit's text runs: round(size × 1.4), halves up.
double part_text_line_height(double size);

}  // namespace rovel
