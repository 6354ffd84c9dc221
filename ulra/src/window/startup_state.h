#pragma once
// Values the framework makes once at start-up and keeps for the process: the equalities
// handed to global signals, cached host answers, the default scroll keys and the words of
// the frame statistics.
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include "signals/graph.h"
#include "signals/signal.h"
#include "style/theme.h"

namespace ulra {

inline constexpr double greatest_double = std::numeric_limits<double>::max();
inline constexpr double least_double = -std::numeric_limits<double>::max();

// Equalities of global signals: a signal whose equality says "equal" does not notify.
bool eq_opt_double(const std::optional<double>& a, const std::optional<double>& b);
bool eq_four_numbers(const std::array<double, 4>& a, const std::array<double, 4>& b);

// Puts one, two or three global signals back to their start values.
template <class A>
void reset_signals(const Signal<A>& a, A a0) {
  a.set(std::move(a0));
}
template <class A, class B>
void reset_signals(const Signal<A>& a, A a0, const Signal<B>& b, B b0) {
  batch([&] {
    a.set(std::move(a0));
    b.set(std::move(b0));
  });
}
template <class A, class B, class C>
void reset_signals(const Signal<A>& a, A a0, const Signal<B>& b, B b0, const Signal<C>& c, C c0) {
  batch([&] {
    a.set(std::move(a0));
    b.set(std::move(b0));
    c.set(std::move(c0));
  });
}
// Empties a change-counted list; its counter moves on only when something was dropped, so
// readers of an empty list are not woken.
template <class List>
void reset_list_and_count(List& list, const Signal<int32_t>& count,
                          std::source_location label = std::source_location::current()) {
  if (list.empty()) return;
  list.clear();
  count.set(count.untracked() + 1, label);
}
// Empties a flagged map and lowers its flag.
template <class Map>
void reset_map_and_flag(Map& map, int32_t& flag) {
  map.clear();
  flag = 0;
}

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

// Paint-instance slot groups (of four numbers) a paint pass compares.
inline constexpr std::array<int32_t, 6> compared_slot_groups = {0, 2, 3, 4, 6, 7};

}  // namespace ulra
