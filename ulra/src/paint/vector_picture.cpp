#include "paint/vector_picture.h"

#include <algorithm>
#include <cmath>

namespace ulra {

std::optional<PictureView> read_vector_picture(const void* picture) {
  if (picture == nullptr) return std::nullopt;
  const auto* p = static_cast<const VectorPicture*>(picture);
  return PictureView{p->width, p->height, &p->shapes};
}

PictureReader& picture_reader() {
  static PictureReader reader = read_vector_picture;
  return reader;
}

std::vector<ShapeEntry> picture_shape_entries(const PictureView& picture, double width,
                                              double scale) {
  std::vector<ShapeEntry> out;
  if (picture.shapes == nullptr) return out;
  // A picture without a usable width is drawn in its own units.
  const double factor =
      picture.width > 0 && std::isfinite(picture.width) && width > 0 && std::isfinite(width)
          ? width / picture.width
          : 1.0;
  const double s = scale > 0 && std::isfinite(scale) ? scale : 1.0;
  out.reserve(picture.shapes->size());
  for (const IconPath& path : *picture.shapes) {
    if (path.fill == 0 && (path.stroke == 0 || !(path.stroke_width > 0))) continue;
    ShapeEntry e;
    e.polylines = icon_path_flatten(path, factor, s);
    if (e.polylines.empty()) continue;
    e.fill = path.fill;
    e.even_odd = path.even_odd;
    e.stroke = path.stroke;
    e.stroke_width = path.stroke_width > 0 ? path.stroke_width * factor : 0;
    out.push_back(std::move(e));
  }
  return out;
}

std::pair<double, double> shape_entry_size(const ShapeEntry& e) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const PathPolyline& line : e.polylines)
    for (size_t i = 0; i + 1 < line.points.size(); i += 2) {
      x0 = std::min(x0, line.points[i]);
      x1 = std::max(x1, line.points[i]);
      y0 = std::min(y0, line.points[i + 1]);
      y1 = std::max(y1, line.points[i + 1]);
    }
  if (x0 > x1) return {0, 0};
  const double extra = e.stroke != 0 && e.stroke_width > 0 ? e.stroke_width : 0;
  return {x1 - x0 + extra, y1 - y0 + extra};
}

}  // namespace ulra
