/*
 * Fixes the choices at compile time, with the zoom steps taken by reference from the view's own
 * table so that the two can't differ.
 */
#pragma once
// The constant choice tables the pages pick from.
#include <array>
#include <string_view>

#include "rovel/model/export_options.h"
#include "rovel/model/viewer_prefs.h"
#include "rovel/views/ticks.h"

namespace rovel {

inline constexpr std::array<std::string_view, 4> quality_names{"low", "medium", "high", "ultra"};
inline constexpr std::array<int, 4> fps_choices{30, 60, 90, 120};
inline constexpr std::array<int, 4> height_choices{0, 1440, 1080, 720};  // 0: the source height
inline constexpr std::array<int, 4> last_seconds_choices{15, 30, 60, 120};
inline constexpr std::array<int, 4> retention_choices{30, 60, 120, 240};  // minutes
// Each of these is exact in binary, so a chosen speed can be found again with ==.
inline constexpr std::array<double, 8> speed_choices{0.5, 1, 1.5, 2, 4, 8, 10, 20};
inline constexpr const auto& zoom_steps = kZoomSteps;

}  // namespace rovel
