// Start-up parsing of class strings against its budget of 1 ms for all of the
// framework's default strings. The counter "budget_ratio" is the measured time of
// one full pass divided by the budget.
#include <benchmark/benchmark.h>

#include <string_view>

#include "style/css.h"
#include "style/defaults.h"

namespace {

constexpr double kBudgetNs = 1e6;

// Strings of the shapes framework and component code write, state blocks and nested
// colours among them.
constexpr std::u16string_view kTypical[] = {
    u"row w=Full h=S5 gap=S2 align=ACenter",
    u"w=Full h=Full align=ACenter justify=JCenter p=S4",
    u"w=S5 h=S5 radius=Full border=B1 border_color=Fg",
    u"row gap=S2 align=AStart px=S3 py=S1_5 radius=Md bg=Surface hovered{bg=Hover} "
    u"pressed{bg=A(Fg, O10)}",
    u"w=Fixed(240) max_w=Pct(80) shadow=Cast(12, 4, 0x00000040) radius=InnerOr(Lg) clip",
    u"bg=Over(Bg, A(Accent, O15)) border=B0_5 dashed disabled{opacity=O50} dark{bg=Raised} "
    u"narrow{w=Full}",
};

void report(benchmark::State& state, size_t strings) {
  state.counters["strings"] = double(strings);
  state.counters["budget_ratio"] =
      benchmark::Counter(double(state.iterations()) * (kBudgetNs * 1e-9),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void DefaultClassStrings(benchmark::State& state) {
  for (auto _ : state)
    for (std::u16string_view s : ulra::default_class_strings)
      benchmark::DoNotOptimize(ulra::css(s));
  report(state, ulra::default_class_strings.size());
}
BENCHMARK(DefaultClassStrings);

void TypicalClassStrings(benchmark::State& state) {
  for (auto _ : state)
    for (std::u16string_view s : kTypical) benchmark::DoNotOptimize(ulra::css(s));
  report(state, std::size(kTypical));
}
BENCHMARK(TypicalClassStrings);

}  // namespace

BENCHMARK_MAIN();
