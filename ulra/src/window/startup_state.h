#pragma once
// Values the framework makes once at start-up and keeps for the process: the equalities
// handed to global signals, cached host answers, the default scroll keys and the words of
// the frame statistics.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "style/theme.h"

namespace ulra {

inline constexpr double greatest_double = std::numeric_limits<double>::max();
inline constexpr double least_double = -std::numeric_limits<double>::max();

// Equalities of global signals: a signal whose equality says "equal" does not notify.
bool eq_opt_double(const std::optional<double>& a, const std::optional<double>& b);
template <class T>
bool eq_same_ref_opt(const std::shared_ptr<T>& a, const std::shared_ptr<T>& b) {
  return a.get() == b.get();
}
bool eq_int_pair(const std::pair<int32_t, int32_t>& a, const std::pair<int32_t, int32_t>& b);
bool eq_theme_opt(const std::optional<Theme>& a, const std::optional<Theme>& b);
bool eq_four_numbers(const std::array<double, 4>& a, const std::array<double, 4>& b);
bool eq_number_and_int(const std::pair<double, int32_t>& a, const std::pair<double, int32_t>& b);

// Host answers: whether system apps use the light theme; the system text scale, 1.0 when
// the host reports 0 or less.
bool read_apps_light_theme();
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

// Paint-instance slot groups (of four numbers) a paint pass compares.
inline constexpr std::array<int32_t, 6> compared_slot_groups = {0, 2, 3, 4, 6, 7};

}  // namespace ulra
