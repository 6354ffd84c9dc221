#pragma once
// Shapes as horizontal bands 8 units high: one kind-11 instance per band, the outline pieces
// touching it in the frame's piece list, and the piece list emitted as kind-12 data instances.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "paint/icon_path.h"
#include "paint/instances.h"

namespace ulra {

struct ShapeEntry {
  std::vector<PathPolyline> polylines;
  uint32_t fill{0};
  bool even_odd{false};
  uint32_t stroke{0};
  double stroke_width{0};
  bool operator==(const ShapeEntry&) const = default;
};

struct ShapeBand {
  double x{0}, y{0}, width{0}, height{0};
  std::vector<double> pieces;  // x0, y0, x1, y1 as shares of the band's rectangle
  bool even_odd{false};
};

struct ShapeGeometry {
  std::vector<ShapeEntry> entries;
  std::vector<std::vector<ShapeBand>> fill_bands;
  std::vector<std::vector<ShapeBand>> stroke_bands;
};

// The vertical span bands are made for, in the polylines' units; bands outside it would
// never be seen, and a far-away point must not make unbounded bands.
struct BandLimit {
  double top{-1e9};
  double bottom{1e9};
};

std::vector<ShapeBand> shape_bands(const std::vector<PathPolyline>& polylines, bool fill,
                                   double half_width, bool even_odd, BandLimit limit = {});
ShapeGeometry shapes_geometry(const std::vector<ShapeEntry>& entries, BandLimit limit = {});
size_t shape_band_cache_size();
void shape_band_cache_clear();

// The band limit for shapes drawn at vertical position y under the clip in force.
BandLimit band_limit_at(double y);

// What a window-tree node keeps for its shapes: its entry list and the geometry made from it.
struct NodeShapes {
  double x{0}, y{0};
  std::shared_ptr<const std::vector<ShapeEntry>> entries;
  std::shared_ptr<const std::vector<ShapeEntry>> geometry_source;
  std::optional<ShapeGeometry> geometry;
  int32_t rebuilds{0};
};
void push_node_shapes(InstanceArray& window, NodeShapes& node, double alpha);

void push_path(InstanceArray& window, double x, double y, const std::vector<ShapeBand>& bands,
               double half_width, uint32_t colour, double alpha);
void push_shape_at(InstanceArray& window, double x, double y,
                   const std::vector<PathPolyline>& polylines, bool fill, double half_width,
                   bool even_odd, uint32_t colour, double alpha);
void push_outline_edge(InstanceArray& window, double x, double y, double w, double h, double radius,
                       double width, uint32_t colour, double alpha);

struct ExtraRect {
  double x{0}, y{0}, width{0}, height{0};
  uint32_t colour{0};
  Corners4 radii{};
};
void push_rects(InstanceArray& window, double x, double y, const std::vector<ExtraRect>& rects,
                double alpha);

// Data instances of a recording's pieces, computed on its second appearance and copied after.
struct PieceBlock {
  std::optional<std::vector<double>> data_instances;
  bool seen{false};
};

void align_blocks(InstanceArray& window);
void append_block(InstanceArray& window, const std::vector<double>& numbers,
                  const std::shared_ptr<PieceBlock>& block);
void cut_blocks(InstanceArray& window, size_t n);
std::vector<double> pieces_from(const InstanceArray& window, size_t first_piece);
size_t block_record_count();
void emit_piece_instances(InstanceArray& window);

}  // namespace ulra
