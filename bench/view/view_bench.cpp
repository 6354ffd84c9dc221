// View tree: building and tearing down a 100,000-node tree, reconciling a keyed list of
// 10,000 rows after a reversal, and building a 200,000-deep chain. Allocations are counted by
// replacing operator new; the figures are per rebuilt node (or per row) once the slot table is
// warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <string>

#include "alloc_count.h"

#include "view/builders.h"

namespace ulra {
namespace {

constexpr int kTops = 100;
constexpr int kPerTop = 999;  // 100 + 100 * 999 = 99,900 nodes under the root, 100,000 with it
constexpr int kNodes = kTops + kTops * kPerTop + 1;

void build_tree(Tree& t, bool with_builders) {
  View root = View::ref_at(t, 0);
  for (int i = 0; i < kTops; ++i) {
    View top = root.child(nullptr);
    if (with_builders) {
      for (int j = 0; j < kPerTop; ++j) top.child([](View) {});
    } else {
      for (int j = 0; j < kPerTop; ++j) top.child(nullptr);
    }
  }
  t.renumber();
}

void tear_down(Tree& t) {
  std::vector<int32_t> kids = t.node(0).children;
  for (int32_t c : kids) View::ref_at(t, c).remove();
  t.renumber();
  t.released_ids.clear();  // read by the window host's side tables each frame
}

// Building into a fresh table (every record made) against building into a warm one.
void BM_BuildTreeFresh(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>();
    state.ResumeTiming();
    build_tree(*t, false);
    benchmark::DoNotOptimize(t->order.data());
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["nodes"] = kNodes;
}
BENCHMARK(BM_BuildTreeFresh)->Unit(benchmark::kMillisecond);

void BM_RebuildTree(benchmark::State& state) {
  bool with_builders = state.range(0) != 0;
  Tree t;
  build_tree(t, with_builders);
  tear_down(t);
  build_tree(t, with_builders);
  tear_down(t);
  uint64_t allocs = 0, built = 0;
  for (auto _ : state) {
    uint64_t before = allocations;
    build_tree(t, with_builders);
    allocs += allocations - before;
    built += kNodes - 1;
    state.PauseTiming();
    tear_down(t);
    state.ResumeTiming();
  }
  state.counters["allocs_per_node"] = static_cast<double>(allocs) / static_cast<double>(built);
}
BENCHMARK(BM_RebuildTree)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

constexpr int kRows = 10000;

struct List {
  Tree tree;
  Signal<std::vector<int>> items{std::vector<int>{}};
  std::shared_ptr<EachState<int, int>> st;
  std::vector<int> forward, backward;
  List() {
    forward.resize(kRows);
    std::iota(forward.begin(), forward.end(), 0);
    backward.assign(forward.rbegin(), forward.rend());
    items.set(forward);
    EachOptions<int, int> o;
    o.items = [this] { return items.get(); };
    o.key = [](const int& i) { return i; };
    o.build = [](View, const Signal<int>&) {};
    o.at_once = true;
    st = each(View::ref_at(tree, 0), std::move(o));
    tree.renumber();
  }
};

// A pass over the reversed list (every row kept, every row moved).
void BM_ReconcileReversal(benchmark::State& state) {
  List l;
  bool flip = false;
  for (int i = 0; i < 4; ++i) {
    l.items.set(flip ? l.forward : l.backward);
    l.tree.renumber();
    flip = !flip;
  }
  uint64_t allocs = 0, passes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<int> next = flip ? l.forward : l.backward;  // the caller's new list
    state.ResumeTiming();
    uint64_t before = allocations;
    l.items.set(std::move(next));
    l.tree.renumber();
    allocs += allocations - before;
    ++passes;
    flip = !flip;
  }
  state.counters["rows_built"] = l.st->rows_built;
  state.counters["allocs_per_pass"] = static_cast<double>(allocs) / static_cast<double>(passes);
  state.counters["allocs_per_row"] =
      static_cast<double>(allocs) / static_cast<double>(passes * kRows);
}
BENCHMARK(BM_ReconcileReversal)->Unit(benchmark::kMicrosecond);

// Building the same 10,000 rows from nothing, for the ratio. Only the build is timed:
// tearing the list down is no part of what a reconcile pass does.
void BM_BuildList(benchmark::State& state) {
  for (auto _ : state) {
    auto l = std::make_unique<List>();
    benchmark::DoNotOptimize(l->st.get());
    state.PauseTiming();
    l.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildList)->Unit(benchmark::kMicrosecond);

// A chain 200,000 deep built through View::child, one level per call: each insert's layout
// mark must stop where the previous one went on. Budget: one second.
constexpr int kDeep = 200000;
void BM_DeepChainBuild(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto t = std::make_unique<Tree>();
    state.ResumeTiming();
    View v = View::ref_at(*t, 0);
    for (int i = 0; i < kDeep; ++i) v = v.child(nullptr);
    t->renumber();
    benchmark::DoNotOptimize(t->order.data());
    state.PauseTiming();
    t.reset();
    state.ResumeTiming();
  }
  state.counters["depth"] = kDeep;
}
BENCHMARK(BM_DeepChainBuild)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean real time (or its single run's) for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> ms;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      bool mean = r.run_type == Run::RT_Aggregate && r.aggregate_name == "mean";
      if (r.run_type == Run::RT_Iteration || mean) {
        double t = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMicrosecond  ? 1e-3
                                              : r.time_unit == benchmark::kNanosecond ? 1e-6
                                                                                      : 1.0);
        ms[r.run_name.function_name] = t;
      }
    }
  }
};

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  ulra::RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto line = [&](const char* what, const char* a, const char* b, const char* how) {
    auto x = rep.ms.find(a), y = rep.ms.find(b);
    if (x == rep.ms.end() || y == rep.ms.end()) return;
    std::printf("%s: %.3f ms / %.3f ms = %.4f (%s)\n", what, x->second, y->second,
                x->second / y->second, how);
  };
  line("reconcile against build", "BM_ReconcileReversal", "BM_BuildList",
       "same process, both timed without teardown, mean real time of the runs");
  auto deep = rep.ms.find("BM_DeepChainBuild");
  if (deep != rep.ms.end()) {
    std::printf("deep chain of %d against its 1000 ms budget: %.4f\n", ulra::kDeep,
                deep->second / 1000.0);
  }
  benchmark::Shutdown();
  return 0;
}
