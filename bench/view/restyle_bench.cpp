// Restyling rows when the theme flips: 10,000 rows, each laid from a style set with a dark
// block (ground, edge colour and padding), flip between the light and the dark theme and
// count the time and heap allocations per restyled row, against the same change written by
// constant setters in the same run.
#include <benchmark/benchmark.h>

#include <optional>
#include <vector>

#include "alloc_count.h"

#include "style/current_theme.h"
#include "style/theme.h"
#include "view/binding.h"
#include "view/style_node.h"

namespace ulra {
namespace {

constexpr int kRows = 10000;

StyleSet row_style() {
  StyleSet set;
  set.base.bg = Color(Color::Surface);
  set.base.border = Stroke(Stroke::B1);
  set.base.border_color = Color(Color::Border);
  set.base.px = Space(Space::S4);
  set.base.py = Space(Space::S2);
  StyleRecord dark;
  dark.bg = Color(Color::Raised);
  dark.border_color = Color(Color::Line);
  set.state(StyleState::Dark) = dark;
  StyleRecord hover;
  hover.bg = Color(Color::Hover);
  set.state(StyleState::Hovered) = hover;
  return set;
}

void BM_RestyleRowsOnThemeFlip(benchmark::State& state) {
  Tree t;
  View list = t.root_view().child(nullptr);
  const StyleSet set = row_style();
  default_theme_signal().set(theme_light());
  for (int i = 0; i < kRows; ++i) {
    View row = list.child(nullptr);
    bind_style_set(
        row, [&set] { return set; }, true);
  }
  t.set_size(800, 600, 0.0);
  bool dark = false;
  const Theme light = theme_light(), darker = theme_dark();
  // One warm flip each way.
  for (int i = 0; i < 2; ++i) {
    dark = !dark;
    default_theme_signal().set(dark ? darker : light);
    t.frame(0);
  }
  uint64_t allocs = 0, rows = 0;
  for (auto _ : state) {
    dark = !dark;
    uint64_t before = allocations;
    default_theme_signal().set(dark ? darker : light);
    t.frame(0);
    allocs += allocations - before;
    rows += kRows;
  }
  state.counters["allocs_per_row"] = static_cast<double>(allocs) / static_cast<double>(rows);
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(rows), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  default_theme_signal().set(std::nullopt);
}
BENCHMARK(BM_RestyleRowsOnThemeFlip)->Unit(benchmark::kMillisecond);

// The floor in the same run: the same rows given their new ground and edge by constant
// setters, with no style resolved.
void BM_DirectWritesOfTheSameChange(benchmark::State& state) {
  Tree t;
  View list = t.root_view().child(nullptr);
  std::vector<View> rows;
  for (int i = 0; i < kRows; ++i) rows.push_back(list.child(nullptr));
  t.set_size(800, 600, 0.0);
  const Theme light = theme_light(), darker = theme_dark();
  bool dark = false;
  uint64_t allocs = 0, count = 0;
  for (auto _ : state) {
    dark = !dark;
    const Theme& th = dark ? darker : light;
    uint64_t before = allocations;
    for (View r : rows) {
      set_ground(r, static_cast<uint32_t>(dark ? th.raised : th.surface));
      set_edge(r, Edge{1, static_cast<uint32_t>(dark ? th.line : th.border)});
    }
    t.frame(0);
    allocs += allocations - before;
    count += kRows;
  }
  state.counters["allocs_per_row"] = static_cast<double>(allocs) / static_cast<double>(count);
  state.counters["ns_per_row"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DirectWritesOfTheSameChange)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace ulra

BENCHMARK_MAIN();
