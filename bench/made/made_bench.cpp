// A window whose tree is one island of 5,000 records: the frame that fills it again (its
// read changed) against the frame that puts its records back, which swaps record objects
// and runs no build closure. Counters give allocations per frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "alloc_count.h"
#include "bench/common/ratio_reporter.h"
#include "hostapi/host.h"
#include "made/made.h"
#include "signals/signals.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// A group's own entry counts as a record beside its rows: 100 × (1 + 49) = 5,000.
constexpr int kGroups = 100, kRows = 49;

struct Fixture {
  Signal<int> shown{0};
  double t = 0;
  Fixture() {
    set_host(std::make_shared<Host>());
    reset_ui_state();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    reset_made();
    window_tree_build_hook = [this](WindowTree& w) {
      MadeNodeArgs a;
      a.id = 1;
      a.pinned = true;
      a.label = "island";
      // The closure reads shown, so a set of that signal makes the next frame run it again; while
      // shown keeps its value the island's records can be put back. It holds w by reference and
      // the hook holds this, so both must outlive the frames.
      make_made_node(w, a, [this, &w] {
        (void)shown.get();
        for (int g = 0; g < kGroups; ++g) {
          int32_t group = w.take_pooled_entry(1, true, true, static_cast<uint32_t>(g + 1));
          with_scope(group, [&] {
            for (int r = 0; r < kRows; ++r) w.push_node(2);
          });
        }
      });
    };
    // The first build happens here, outside every timed loop.
    frame();
    frame();
  }
  void frame() { tree_pass(window_tree(), 800, 600, 2, t += 16, true); }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;  // never destroyed: the tree outlives the benchmarks
  return *f;
}

// allocs is a total that the library divides by the iterations: 300 over 100 frames shows as 3.
// records and kept are shown as they stand after the last frame.
void report(benchmark::State& state, uint64_t allocs) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["records"] = window_tree().node_count;
  state.counters["kept"] = made_state().kept;
}

void BM_IslandFilledAgain(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.shown.set(f.shown.untracked() + 1);
    state.ResumeTiming();
    // The counter is read after the set, so only the frame's own allocations are added.
    uint64_t a = allocations;
    f.frame();
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_IslandFilledAgain)->Unit(benchmark::kMicrosecond);

void BM_IslandPutBack(benchmark::State& state) {
  Fixture& f = fixture();
  // This untimed frame takes up a change still pending, and kept is zeroed after it, so the loop
  // starts from an unchanged island.
  f.frame();
  made_state().kept = 0;
  uint64_t allocs = 0;
  for (auto _ : state) {
    uint64_t a = allocations;
    f.frame();
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_IslandPutBack)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double filled = reporter.of("BM_IslandFilledAgain"), kept = reporter.of("BM_IslandPutBack");
  // With either time at zero no ratio is printed, which also guards the division.
  if (filled > 0 && kept > 0) std::printf("put back / filled again: %.3f\n", kept / filled);
  ulra::reset_made();
  ulra::reset_ui_state();
  benchmark::Shutdown();
}
