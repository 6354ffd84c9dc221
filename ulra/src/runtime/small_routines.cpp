/*
 * Formats numbers for logs and reports, lists atlas glyphs by position, and copies the clear
 * colour and selection points between coordinate or record forms.
 */
#include "runtime/small_routines.h"

#include <cmath>
#include <cstdio>

#include "text/text_engine.h"
#include "window/window_tree.h"

namespace ulra {

std::string exact_number_text(double v) {
  char buf[32];
  // The 1e15 bound keeps the cast to long long in range. Otherwise 17 significant digits let the
  // text read back as the same double, so 0.1 is written 0.10000000000000001.
  if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  } else {
    std::snprintf(buf, sizeof buf, "%.17g", v);
  }
  return buf;
}

std::map<std::string, int32_t> atlas_keys_by_position() {
  std::map<std::string, int32_t> out;
  for (const auto& [key, place] : text_engine().places) {
    // The position text is the map key, so of two places at one position the later visited wins.
    out[exact_number_text(place.x) + " " + exact_number_text(place.y)] = key & kGlyphRunMask;
  }
  return out;
}

void set_clear_colour_record(WindowTree& window, ClearColour colour) {
  window.clear_rgb = {colour.r, colour.g, colour.b};
}

ClearColour clear_colour_record(const WindowTree& window) {
  return ClearColour{window.clear_rgb[0], window.clear_rgb[1], window.clear_rgb[2]};
}

void install_clear_colour_reader() {
  set_clear_colour_reader([] { return clear_colour_record(window_tree()); });
}

std::string whole_number_text(int64_t n) { return std::to_string(n); }

// A zero divisor or a result that is not finite gives 0.0; 1536 over 1024 gives 1.5.
std::string divided_text(double value, double divisor) {
  double q = divisor != 0 ? value / divisor : 0;
  if (!std::isfinite(q)) q = 0;
  double r = std::round(q * 10) / 10;
  if (r == 0) r = 0;  // no "-0.0"
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.1f", r);
  return buf;
}

// With x 110, origin 10, offset 50 and scale 2, the content x is (110 - 10 + 50) / 2 = 75.
std::pair<double, double> selection_point_through(const ScrollPlace& a, double x, double y) {
  double cx = x - a.x + a.offset_x, cy = y - a.y + a.offset_y;
  if (a.scale > 0) {
    cx /= a.scale;
    cy /= a.scale;
  }
  return {cx, cy};
}

}  // namespace ulra
