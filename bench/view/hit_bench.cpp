// Hit testing a pointer sweep: 1,000 window positions over a tree of 10,000 placed nodes
// (100 rows of 99 press cells under the root), one Tree::hit_test per position, against a
// linear scan floor: the same positions tested against a flat array of the 10,000 window
// rectangles, keeping the last that holds the point, which is the least any test that visits
// every node pays. Both run in this process on one thread; the figure is the cost per query.
#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "view/tree.h"

namespace ulra {
namespace {

constexpr int kRows = 100, kCells = 99, kQueries = 1000;
constexpr double kCell = 10;

View placed(View parent, double x, double y, double w, double h) {
  View v = parent.child(nullptr);
  LayoutStyle& st = v.tree->node(v.slot).layout.style;
  st.position = 1;
  set_inset_left(st, points(x));
  set_inset_top(st, points(y));
  set_width(st, points(w));
  set_height(st, points(h));
  v.tree->mark_placing(v.slot);
  return v;
}

struct Sweep {
  Tree tree;
  std::vector<std::pair<double, double>> points;
  Sweep() {
    View root = tree.root_view();
    for (int r = 0; r < kRows; ++r) {
      View row = placed(root, 0, r * kCell, kCells * kCell, kCell);
      for (int c = 0; c < kCells; ++c) placed(row, c * kCell, 0, kCell, kCell).on_press([] {});
    }
    tree.set_size(kCells * kCell, kRows * kCell, 0.0);
    uint32_t s = 12345;
    for (int i = 0; i < kQueries; ++i) {
      s = s * 1664525u + 1013904223u;
      double x = (s >> 8) % 10000 / 10000.0 * kCells * kCell;
      s = s * 1664525u + 1013904223u;
      double y = (s >> 8) % 10000 / 10000.0 * kRows * kCell;
      points.push_back({x, y});
    }
  }
};

Sweep& sweep() {
  static Sweep s;
  return s;
}

void BM_HitTestSweep(benchmark::State& state) {
  Sweep& s = sweep();
  int64_t hits = 0;
  for (auto _ : state) {
    for (auto [x, y] : s.points) hits += s.tree.hit_test(x, y, false).target.kind == 0;
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_HitTestSweep)->Unit(benchmark::kMicrosecond);

void BM_LinearScanFloor(benchmark::State& state) {
  Sweep& s = sweep();
  struct Box {
    double x0, y0, x1, y1;
  };
  std::vector<Box> boxes;
  for (const PaintedRecord& r : s.tree.placed_records())
    boxes.push_back(Box{r.x, r.y, r.x + r.width, r.y + r.height});
  int64_t hits = 0;
  for (auto _ : state) {
    for (auto [x, y] : s.points) {
      int32_t last = -1;
      for (size_t i = 0; i < boxes.size(); ++i) {
        const Box& b = boxes[i];
        if (b.x0 <= x && x < b.x1 && b.y0 <= y && y < b.y1) last = static_cast<int32_t>(i);
      }
      benchmark::DoNotOptimize(last);
      hits += last >= 0;
    }
  }
  benchmark::DoNotOptimize(hits);
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_LinearScanFloor)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto ours = rep.us.find("BM_HitTestSweep"), floor = rep.us.find("BM_LinearScanFloor");
  if (ours != rep.us.end() && floor != rep.us.end()) {
    double q = ulra::kQueries;
    std::printf(
        "hit test per query against the linear scan floor: %.2f us / %.2f us = %.2f (10,000 "
        "placed nodes, 1,000 positions; same process, one thread)\n",
        ours->second / q, floor->second / q, ours->second / floor->second);
  }
  benchmark::Shutdown();
  return 0;
}
