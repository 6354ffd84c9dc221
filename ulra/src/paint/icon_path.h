/*
 * Holds the icon description, the flattened result and the reading steps between them, which share
 * one PathReader and move its position forward.
 */
#pragma once
// Path-data strings of vector icons flattened into polylines at a drawing scale.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ulra {

struct PathPolyline {
  std::vector<double> points;  // x, y, x, y, ...
  bool closed{false};
  bool operator==(const PathPolyline&) const = default;
};

// The scales apply to the path's own coordinates, then the offsets are added, and the size factor
// comes last.
struct IconPath {
  std::u16string data;
  uint32_t fill{0};
  uint32_t stroke{0};
  double stroke_width{0};
  bool even_odd{false};
  double scale_x{1}, scale_y{1};
  double offset_x{0}, offset_y{0};
};

// Only views the text, so the string must outlive the reader.
struct PathReader {
  std::u16string_view text;
  size_t pos{0};
};

void path_skip_separators(PathReader& r);
bool path_number_ahead(PathReader& r);
bool path_read_flag(PathReader& r);
double path_read_number(PathReader& r);
int32_t curve_segments(double length, double scale);

std::vector<PathPolyline> path_parse(std::u16string_view data, double scale);
std::vector<PathPolyline> icon_path_flatten(const IconPath& path, double size_factor,
                                            double device_scale);
uint32_t tint_colour(uint32_t colour, std::optional<uint32_t> tint);

}  // namespace ulra
