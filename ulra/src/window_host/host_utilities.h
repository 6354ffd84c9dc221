#pragma once
// Small window-host helpers other parts call by name: a quarter circle's points, the start of
// a run of equally grouped entries, numbers as a JSON array, the text index at a point of laid
// words, a vector shape's extent and a window-tree record's laid box.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "json/json.h"
#include "view/node.h"

namespace ulra {

struct LaidWords;
struct ShapeEntry;
struct WindowTree;

// Appends seven points (x, y) of the quarter circle of radius r about (cx, cy) from the start
// angle in steps of 15 degrees.
void quarter_arc_points(std::vector<double>& points, double cx, double cy, double r, double start);
// The smallest j <= i such that names j to i all equal name i; -1 outside the list.
int32_t common_group_start(std::span<const String> names, int32_t i);
// The first `count` numbers (at most all of them) as a JSON array of numbers.
JsonValue json_number_array(std::span<const double> numbers, int32_t count);
// The text index under (x, y) of laid words, in their own units.
int32_t laid_text_index_at(const LaidWords& laid, double x, double y);
// The width and height a vector shape covers: all its points, widened by half the stroke on
// each side of a stroked entry's points; a shape without points covers nothing.
std::pair<double, double> shape_extent(std::span<const ShapeEntry> entries);
// The laid box {x, y, width, height} of the window's record at that index.
std::array<double, 4> node_box_at(const WindowTree& window, int32_t index);

}  // namespace ulra
