// A hover sweep: 1,000 pointer moves over the 1,000-row list of the window paint benchmark
// (rows 760 × 40 in a 780 × 580 list at (10, 10), a button in each row), with the hit regions
// the paint records: the list and its visible rows, and, as the worst case, every row
// recorded. Each move recomputes the hovered target and its containing chain; the peer is a
// bare hit walk (the rectangle test alone, top down) at the same points.
//   build/bench/host_input/bench_hover_sweep --benchmark_repetitions=5
// The ratios printed at the end compare mean times per move in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "input/hit_lists.h"
#include "input/input_window.h"
#include "ratio_reporter.h"
#include "ulra/testing/test_host.h"
#include "window/pointer_kind.h"
#include "window_input/hit_regions.h"

namespace ulra {
namespace {

constexpr int kRows = 1000, kMoves = 1000;
constexpr double kRowHeight = 40, kListTop = 10, kListHeight = 580;

struct Sweep {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  std::shared_ptr<WindowTree> visible = WindowTree::make(), all = WindowTree::make();
  std::vector<std::pair<double, double>> points;
  Sweep() {
    current_input = std::make_shared<InputWindow>();
    current_hit_sets = std::make_shared<HitSets>();
    current_pointing = std::make_shared<Hand>();
    record(*visible, true);
    record(*all, false);
    // Down the list and back across it, row buttons and row grounds alike.
    for (int i = 0; i < kMoves; ++i) {
      double f = static_cast<double>(i) / kMoves;
      points.emplace_back(15 + 770 * f, kListTop + 2 + (kListHeight - 4) * (i % 250) / 250.0);
    }
  }
  void record(WindowTree& w, bool clipped) {
    current_window_tree = std::shared_ptr<WindowTree>(&w, [](WindowTree*) {});
    int32_t list = static_cast<int32_t>(w.hit_ids_next.size());
    record_hit_rect(w, 1, 10, kListTop, 790, kListTop + kListHeight, 0);
    for (int r = 0; r < kRows; ++r) {
      double top = kListTop + r * kRowHeight, bottom = top + kRowHeight;
      if (clipped && (bottom <= kListTop || top >= kListTop + kListHeight)) continue;
      double cut = clipped ? std::min(bottom, kListTop + kListHeight) : bottom;
      int32_t row = static_cast<int32_t>(w.hit_ids_next.size());
      record_hit_rect(w, 100 + 2 * r, 20, top, 780, cut, 0);
      record_hit_rect(w, 101 + 2 * r, 700, top + 4, 770, std::min(cut, top + 36), 0);
      close_hit_region(w, row, 100 + 2 * r);
    }
    close_hit_region(w, list, 1);
    w.hit_ids.swap(w.hit_ids_next);
    w.hit_rects.swap(w.hit_rects_next);
    w.hit_clips.swap(w.hit_clips_next);
    w.hit_ends.swap(w.hit_ends_next);
    w.hit_flags.swap(w.hit_flags_next);
  }
};

Sweep& sweep() {
  static Sweep s;
  return s;
}

void hover(benchmark::State& state, WindowTree& w) {
  Sweep& s = sweep();
  current_window_tree = std::shared_ptr<WindowTree>(&w, [](WindowTree*) {});
  for (auto _ : state) {
    for (auto [x, y] : s.points) {
      hover_at(w, x, y);
      benchmark::DoNotOptimize(w.hovered_id);
    }
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
  state.counters["regions"] = static_cast<double>(w.hit_ids.size());
}

void bare(benchmark::State& state, WindowTree& w) {
  Sweep& s = sweep();
  current_window_tree = std::shared_ptr<WindowTree>(&w, [](WindowTree*) {});
  HitQuery q;
  q.ids = &w.hit_ids;
  q.rects = &w.hit_rects;
  double tested = 0;
  for (auto [x, y] : s.points)
    tested += static_cast<double>(w.hit_ids.size()) - std::max(hit_index_at(q, x, y), 0);
  for (auto _ : state) {
    for (auto [x, y] : s.points) benchmark::DoNotOptimize(hit_index_at(q, x, y));
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
  state.counters["tested_per_move"] = tested / kMoves;
}

void hover_visible_rows(benchmark::State& state) { hover(state, *sweep().visible); }
void bare_walk_visible_rows(benchmark::State& state) { bare(state, *sweep().visible); }
void hover_every_row(benchmark::State& state) { hover(state, *sweep().all); }
void bare_walk_every_row(benchmark::State& state) { bare(state, *sweep().all); }
BENCHMARK(hover_visible_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_walk_visible_rows)->Unit(benchmark::kMicrosecond);
BENCHMARK(hover_every_row)->Unit(benchmark::kMicrosecond);
BENCHMARK(bare_walk_every_row)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto line = [&](const char* what, const char* a, const char* b, size_t regions) {
    double hover = reporter.of(a) / ulra::kMoves, floor = reporter.of(b) / ulra::kMoves;
    if (floor <= 0) return;
    std::printf("  %-14s %5zu regions: hover %7.3f us/move, bare walk %7.3f us/move, ratio %.2fx\n",
                what, regions, hover, floor, hover / floor);
  };
  std::printf("\nHover sweep of %d moves over a %d-row list:\n", ulra::kMoves, ulra::kRows);
  line("visible rows", "hover_visible_rows", "bare_walk_visible_rows",
       ulra::sweep().visible->hit_ids.size());
  line("every row", "hover_every_row", "bare_walk_every_row", ulra::sweep().all->hit_ids.size());
  return 0;
}
