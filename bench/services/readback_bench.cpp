// The read-back checks of one tree pass over 5,000 records, 1,000 of them read four times each
// by the build, against the bare walk that compares every record's rectangle with a copy.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/readback.h"
#include "bench/common/ratio_reporter.h"

namespace ulra {
namespace {

constexpr int kNodes = 5000, kRead = 1000, kReadsEach = 4;

std::vector<ReadbackNode> make_nodes() {
  std::vector<ReadbackNode> n(kNodes);
  for (int i = 0; i < kNodes; ++i) {
    n[size_t(i)].key = i + 1;
    n[size_t(i)].has_parent = i > 0;
    n[size_t(i)].rect = LaidRect{double(i % 40) * 20, double(i / 40) * 18, 20, 18};
  }
  return n;
}

void BM_ReadbackChecks(benchmark::State& state) {
  readback_reset();
  std::vector<ReadbackNode> nodes = make_nodes();
  int marked = 0;
  readback_hooks().nodes = [&] { return nodes; };
  readback_hooks().mark_layout_dirty_for = [&](const std::string&) { ++marked; };
  const std::string place = "page.cpp:12";
  for (auto _ : state) {
    begin_readback_pass();
    for (int r = 0; r < kReadsEach; ++r)
      for (int k = 1; k <= kRead; ++k) benchmark::DoNotOptimize(laid_rect(k * 5, place));
    benchmark::DoNotOptimize(readback_left_out());
    benchmark::DoNotOptimize(readback_value());
  }
  readback_reset();
}
BENCHMARK(BM_ReadbackChecks)->Unit(benchmark::kMicrosecond);

void BM_BareRectWalk(benchmark::State& state) {
  std::vector<ReadbackNode> nodes = make_nodes();
  std::vector<LaidRect> kept(nodes.size());
  for (auto _ : state) {
    // The least a check can do: copy the records out and compare each rectangle once.
    std::vector<ReadbackNode> copy = nodes;
    int changed = 0;
    for (size_t i = 0; i < copy.size(); ++i) {
      changed += !(copy[i].rect == kept[i]);
      kept[i] = copy[i].rect;
    }
    benchmark::DoNotOptimize(changed);
  }
}
BENCHMARK(BM_BareRectWalk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double checks = reporter.of("BM_ReadbackChecks"), bare = reporter.of("BM_BareRectWalk");
  if (checks > 0 && bare > 0)
    std::printf("read-back checks of a pass: %.2f x the bare walk of its records\n", checks / bare);
  return 0;
}
