/*
 * Reads a node's picture through a replaceable reader and turns its shapes into flattened entries
 * ready for drawing. The view only borrows the picture's lists, so the picture must outlive it.
 */
#include "paint/vector_picture.h"

#include <algorithm>
#include <cmath>

namespace ulra {

std::optional<PictureView> read_vector_picture(const void* picture) {
  if (picture == nullptr) return std::nullopt;
  const auto* p = static_cast<const VectorPicture*>(picture);
  return PictureView{p->width, p->height, &p->shapes, &p->placed};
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
    // A shape with neither a fill nor a visible stroke is skipped; the negated test also rejects a
    // NaN width.
    if (path.fill == 0 && (path.stroke == 0 || !(path.stroke_width > 0))) continue;
    ShapeEntry e;
    e.polylines = icon_path_flatten(path, factor, s);
    if (e.polylines.empty()) continue;
    e.fill = path.fill;
    e.even_odd = path.even_odd;
    e.stroke = path.stroke;
    // The stroke grows with the outline: a picture 24 wide in a node 48 wide has factor 2, so a
    // 1.5 stroke becomes 3.
    e.stroke_width = path.stroke_width > 0 ? path.stroke_width * factor : 0;
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace ulra
