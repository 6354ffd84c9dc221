#pragma once
// Small routines of the frame step and its readers: the atlas's glyphs by position, the
// window's clear colour record, number texts of the reports, and the selection's point
// through a scroll area.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "hostapi/facades.h"

namespace ulra {

struct WindowTree;

struct WindowTree;

// Every glyph placed in the atlas: "x y" of its atlas position -> its base key (low 26 bits).
std::map<std::string, int32_t> atlas_keys_by_position();

// The window tree's clear colour record (what the present and an offscreen draw paint over),
// replaced whole; `install_clear_colour_reader` gives the host side the current window's.
void set_clear_colour_record(WindowTree& window, ClearColour colour);
ClearColour clear_colour_record(const WindowTree& window);
void install_clear_colour_reader();

// The probe summary's texts: a whole number in decimals; a value over a divisor with one
// decimal, rounded; and a closure that calls a stored closure with a stored first argument.
std::string whole_number_text(int64_t n);
// A number as the logs write it: a whole value without a fraction, any other with every digit.
std::string exact_number_text(double v);
std::string divided_text(double value, double divisor);
template <class A, class... Rest>
std::function<std::string(Rest...)> with_first(std::function<std::string(A, Rest...)> fn, A first) {
  return [fn = std::move(fn), first](Rest... rest) { return fn(first, rest...); };
}

// A window point taken through a scroll area (its window origin and scroll offset) into the
// area's content, divided by the scale when that is above 0.
struct ScrollPlace {
  double x{0}, y{0};                // the area's origin in the window
  double offset_x{0}, offset_y{0};  // how far its content is scrolled
  double scale{1};
};
std::pair<double, double> selection_point_through(const ScrollPlace& area, double x, double y);

}  // namespace ulra
