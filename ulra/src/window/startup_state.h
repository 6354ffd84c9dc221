#pragma once
// Values the framework makes once at start-up and keeps for the process: cached host
// answers, the default scroll keys and the words of the frame statistics.
#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "paint/instances.h"
#include "style/theme.h"

namespace ulra {

inline constexpr double greatest_double = std::numeric_limits<double>::max();
inline constexpr double least_double = -std::numeric_limits<double>::max();

// The system text scale, 1.0 when the host reports 0 or less.
double read_text_scale();
// The host's animations setting, asked again only when more than 1,000 ms have passed.
bool animations_off_cached(double now_ms);
void animations_cache_reset();

struct ScrollKey {
  std::string_view command;
  std::string_view key;
};
// The default scroll key bindings, searched after the focused node's key maps.
inline constexpr std::array<ScrollKey, 6> default_scroll_keys = {{
    {"scroll.page_down", "PageDown"},
    {"scroll.page_up", "PageUp"},
    {"scroll.line_down", "ArrowDown"},
    {"scroll.line_up", "ArrowUp"},
    {"scroll.top", "Home"},
    {"scroll.foot", "End"},
}};

// The eight words of the per-frame statistics report.
inline constexpr std::array<std::string_view, 8> frame_stat_words = {
    "told", "outs", "sizes", "waits", "shows", "holds", "withins", "bars"};

// The paint-instance slot groups a paint pass compares: `compared_slot_groups`, kept with
// the instance layout in paint/instances.h.

}  // namespace ulra
