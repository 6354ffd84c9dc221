#pragma once
// Small routines of the frame step and its readers: the atlas's glyphs by position, the
// window's clear colour record, the default form of a builder's arguments, record
// comparisons of the retained rows, number texts of the reports, and the selection's point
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

// The default-argument form of a builder: whole-number arguments given as -1 (or absent) are
// 0, an absent style text is the empty one, an absent value is the type's default.
struct BuilderArgs {
  std::vector<int32_t> numbers;
  std::string style;
};
BuilderArgs builder_defaults(std::span<const std::optional<int32_t>> numbers,
                             const std::optional<std::string>& style);
template <class T, class R>
R build_with_defaults(const std::function<R(const BuilderArgs&, const T&)>& builder,
                      std::span<const std::optional<int32_t>> numbers,
                      const std::optional<std::string>& style, const std::optional<T>& value) {
  return builder(builder_defaults(numbers, style), value ? *value : T{});
}

// At least n rows, and the first n equal the first n of the saved list.
template <class Row>
bool starts_with_saved_rows(const std::vector<Row>& rows, const std::vector<Row>& saved, size_t n) {
  if (rows.size() < n || saved.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    if (!(rows[i] == saved[i])) return false;
  }
  return true;
}
// Field by field, so a NaN field is never equal.
bool same_seven_numbers(const std::array<double, 7>& a, const std::array<double, 7>& b);
inline double first_number(std::span<const double> record) {
  return record.empty() ? 0.0 : record[0];
}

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
