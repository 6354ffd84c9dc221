#pragma once
// A node's vector picture: path shapes in the picture's own units, drawn scaled so that the
// picture's width fills the node's width. A node's Picture property holds the object; the
// paint side reads it through picture_reader(), so an app may keep a type of its own.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "paint/icon_path.h"
#include "paint/shape.h"

namespace ulra {

// Another picture drawn at its own width with its top left at (x, y) in the node's units.
struct PicturePlace {
  std::shared_ptr<void> picture;
  double x{0}, y{0};
};

struct VectorPicture {
  double width = 0, height = 0;
  std::vector<IconPath> shapes;
  // Drawn after the shapes, in order: one picture placed many times is flattened once and
  // its pieces put once for the node, so a lane of many equal marks is one node's paint.
  std::vector<PicturePlace> placed{};
};

// What the painter reads of a picture; the shapes stay owned by the picture object.
struct PictureView {
  double width{0}, height{0};
  const std::vector<IconPath>* shapes{nullptr};
  const std::vector<PicturePlace>* placed{nullptr};
};

// Reads the object a node's Picture holds. The default takes it for a VectorPicture; none
// means the object is not a picture and nothing is drawn.
using PictureReader = std::function<std::optional<PictureView>(const void* picture)>;
PictureReader& picture_reader();
std::optional<PictureView> read_vector_picture(const void* picture);

// The picture's shapes flattened at the node's width and the device scale, in node units.
std::vector<ShapeEntry> picture_shape_entries(const PictureView& picture, double width,
                                              double scale);

}  // namespace ulra
