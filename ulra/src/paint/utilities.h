#pragma once
// Small routines the paint and input code share: per-corner radii of a box record, hash
// mixing for keyed id tables, cursor and instance tests, and the clip-entry intersection.
#include <array>
#include <cstdint>
#include <optional>

#include "paint/corners.h"

namespace ulra {

// The corner radii of a window-tree node record: a uniform radius and optional corners.
struct BoxCorners {
  double radius{0};
  std::optional<Corners4> corners;

  double corner_radius(int32_t corner) const;
  void set_corner_radii(const Corners4& radii);
};

int32_t hash_mix(int32_t x);
int32_t hash_combine(int32_t a, int32_t b);
bool is_resize_cursor(int32_t drawn_flags);
bool instances_near(int32_t a, int32_t b, const double* instances, double margin);

using ClipEntry = std::array<double, 24>;
// The entry a new clip becomes under the current entry at `position`.
ClipEntry clip_entry_intersect(int32_t position, const ClipEntry& entry);

struct ClipRects {
  std::array<double, 4> rect{};
  Corners4 radii{};
};
ClipRects current_clip_rects();

}  // namespace ulra
