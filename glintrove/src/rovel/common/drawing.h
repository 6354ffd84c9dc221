#pragma once
// Path data of rectangles and hatch stripes, and the quarter-point pointer quantiser.
#include <cstdint>

#include "rovel/common/app_shell.h"

namespace rovel {

// "M" x " " y "H" x + w "V" y + h "H" x "Z", each number to one decimal.
String rect_path(double x, double y, double w, double h);
// 45-degree lines every 7 units over the box [x, x + w] × [0, h], on the absolute grid of 7.
String hatch_path(double x, double w, double h);
int32_t quarter_units(double v);
// One decimal, halves up, shortest form ("20.3", "15", "-0.5").
void append_path_number(String& out, double v);

}  // namespace rovel
