// A window tree of 5,000 records under one full-window old view: a cold build (a fresh
// window, every record made) against the frames after one change, where the records are
// reused by key. Counters give allocations per iteration. No paint runs here, and the paint is
// what spends the view tree's list of nodes placed anew: each round empties it as the app's
// paint after every frame does, or each prepare would copy all the rounds before it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "alloc_count.h"
#include "hostapi/host.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

constexpr int kGroups = 100, kRows = 49;  // 100 × (1 + 49) records, with the root: 5,001

struct Fixture {
  Signal<double> width{100.0};
  View content;
  // The plain host: its answers are the defaults and it logs nothing, so the counts are
  // the window host's own.
  Fixture() {
    set_host(std::make_shared<Host>());
    init();
  }
  void init() {
    reset_ui_state();
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    free_records.clear();
    make_view_tree([this](View root) {
      content = root.child([](View) {});
      set_width(content,
                Live<std::optional<double>>([this] { return std::optional<double>(width.get()); }));
    });
    OldViewOptions o;
    o.builder = [] {
      WindowTree& w = window_tree();
      for (int g = 0; g < kGroups; ++g) {
        int32_t group = w.take_pooled_entry(1, true, true, static_cast<uint32_t>(g + 1));
        with_scope(group, [&] {
          for (int r = 0; r < kRows; ++r) w.push_node(2);
        });
      }
    };
    o.label = "content";
    old_view(current_view_tree->root_view(), o);
    frame(0);
    frame(16);
  }
  double t = 16;
  void frame(double at) { window_frame(800, 600, 2, at); }
  // What the app's paint leaves after every frame.
  static void painted() {
    if (current_view_tree) current_view_tree->placed.clear();
  }
  // The old view covers the window, so its records are built straight under the root.
  void cold_window() {
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    free_records.clear();
    previous_record_count = 0;
  }
};

Fixture& fixture() {
  static Fixture* f = new Fixture;  // never destroyed: the tree outlives the benchmarks
  return *f;
}

void report(benchmark::State& state, uint64_t allocs) {
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
  state.counters["records"] = window_tree().node_count;
  // Nodes placed anew that the next paint has still to read.
  state.counters["placed"] =
      current_view_tree ? static_cast<double>(current_view_tree->placed.size()) : 0;
}

// Every record made afresh: a new window record, no key index, no free pool.
void BM_ColdBuild(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.cold_window();
    state.ResumeTiming();
    uint64_t a = allocations;
    tree_pass(window_tree(), 800, 600, 2, f.t += 16, true);
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_ColdBuild)->Unit(benchmark::kMicrosecond);

// Preparing and syncing the window after one change of a view node (a bound width), and
// the same with nothing changed.
void BM_PrepareSyncAfterOneChange(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fixture::painted();
    f.width.set(f.width.untracked() == 100 ? 101 : 100);
    current_view_tree->frame(f.t += 16);
    state.ResumeTiming();
    uint64_t a = allocations;
    window_frame_prepare(800, 600, 2, f.t);
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_PrepareSyncAfterOneChange)->Unit(benchmark::kMicrosecond);

void BM_PrepareSyncUnchanged(benchmark::State& state) {
  Fixture& f = fixture();
  Fixture::painted();
  uint64_t allocs = 0;
  for (auto _ : state) {
    uint64_t a = allocations;
    window_frame_prepare(800, 600, 2, f.t += 16);
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_PrepareSyncUnchanged)->Unit(benchmark::kMicrosecond);

// The whole window side of a frame after one change: prepare, sync, the view tree's
// frame, and a rebuild of the 5,000 records with every object reused by key.
void BM_FrameAfterOneChange(benchmark::State& state) {
  Fixture& f = fixture();
  uint64_t allocs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    Fixture::painted();
    f.width.set(f.width.untracked() == 100 ? 101 : 100);
    state.ResumeTiming();
    uint64_t a = allocations;
    f.frame(f.t += 16);
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_FrameAfterOneChange)->Unit(benchmark::kMicrosecond);

void BM_FrameUnchanged(benchmark::State& state) {
  Fixture& f = fixture();
  Fixture::painted();
  uint64_t allocs = 0;
  for (auto _ : state) {
    uint64_t a = allocations;
    f.frame(f.t += 16);
    allocs += allocations - a;
  }
  report(state, allocs);
}
BENCHMARK(BM_FrameUnchanged)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  // Old views hold watches: they go while the reactive runtime still exists.
  ulra::reset_ui_state();
  benchmark::Shutdown();
}
