#pragma once
// The path a release starts by scroll feel: kind 0 coasts at 0.997 per ms, kind 1 decays at
// 0.998 per ms and bounces on a rubber band, kind 2 follows the spline fling and stretches.
#include <cstdint>
#include <optional>

#include "scroll/physics.h"

namespace ulra {

struct ScrollFeel {
  int32_t kind{0};
  double density{1};
};

struct Overscroll {
  int32_t kind{0};  // 1 rubber band, 2 stretch
  int32_t side{0};  // +1 past the start, -1 past the end
  double amount{0};
  std::optional<OverscrollReturn> ret;
  double length{1}, stretch_length{1};
  bool operator==(const Overscroll&) const = default;
};

struct FlingPath {
  int32_t kind{0};
  double distance{0}, duration{0};  // kind 2 only
  double lead{0};
  double held_stretch{0};
  int32_t held_side{0};
  double length{1}, stretch_length{1};
  std::optional<Overscroll> bounce;
  double held_amount{0};

  // A path for a release at velocity v (px per ms) in a box of the given length.
  static FlingPath for_release(const ScrollFeel& feel, double v, double length);
  double distance_at(double v, double t) const;
  double speed_at(double v, double t) const;
  // When the fling stops of itself (ms after the release).
  double stop_time(double v) const;
  bool operator==(const FlingPath&) const = default;
};

struct PathFling {
  double start_offset{0}, velocity{0}, start_time{0}, end_time{0}, end_offset{0}, edge{0};
  FlingPath curve;
  double position_at(double t) const;
};

std::optional<PathFling> plan_fling(double t0, double x0, double v, const FlingPath& path,
                                    double held, double density, double edge);

}  // namespace ulra
