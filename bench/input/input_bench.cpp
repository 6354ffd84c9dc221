// A burst of input through routing on a window of 10,000 nodes: 1,000 pointer moves of a
// held press (each also asks which node owns the pointer) and 100 keys (letters that reach
// the key maps through every node, Tab traversal, Enter activation), against the floor of a
// bare hit walk over the same drawn items at the same points.
//   build/bench/input/bench_input --benchmark_repetitions=5
// The ratios printed at the end compare mean times per event in one run.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <vector>

#include "alloc_count.h"
#include "input/focus.h"
#include "input/hit_lists.h"
#include "input/hover_timing.h"
#include "input/input_window.h"
#include "input/key_routing.h"
#include "input/keymap.h"
#include "input/pointer_events.h"
#include "ratio_reporter.h"
#include "ulra/testing/test_host.h"
#include "view/tree.h"
#include "window/pointer_kind.h"

namespace ulra {
namespace {

constexpr int kNodes = 10000, kMoves = 1000, kKeys = 100;
constexpr int kColumns = 100;  // 100 × 100 cells of 8 × 8, rounded every tenth

struct Window {
  std::shared_ptr<ulra::testing::TestHost> host = ulra::testing::install_test_host();
  std::unique_ptr<Tree> tree = std::make_unique<Tree>();
  std::vector<View> views;
  std::vector<std::pair<double, double>> points;
  Window() {
    current_window_tree = WindowTree::make();
    current_input = std::make_shared<InputWindow>();
    current_hit_sets = std::make_shared<HitSets>();
    current_pointing = std::make_shared<Hand>();
    pointer_is_mouse_override = true;
    WindowTree& w = window_tree();
    w.width = w.height = kColumns * 8;
    // The view tree: 100 rows of 99 leaves under the root (10,000 nodes with the root).
    View root = tree->root_view();
    for (int r = 0; r < kColumns && static_cast<int>(views.size()) < kNodes - 1; ++r) {
      View row = root.child(nullptr);
      views.push_back(row);
      for (int c = 0; c < kColumns - 1 && static_cast<int>(views.size()) < kNodes - 1; ++c)
        views.push_back(row.child(nullptr));
    }
    // Every node answers a command nobody binds, so the key maps walk them all.
    for (size_t i = 0; i < views.size(); i += 1) {
      node_key_entry(*tree, views[i].id())
          .built_commands.push_back({"unused", [](const CommandEvent&) { return false; }, nullptr});
    }
    set_keymap(*tree, Keymap{{{{Chord{1000 + 'k', 2}}, "unused", {}}}, std::nullopt});
    // The last frame's drawn items: one per view node, in paint order.
    for (int i = 0; i < kNodes; ++i) {
      double x = (i % kColumns) * 8.0, y = (i / kColumns) * 8.0;
      w.hit_ids.push_back(i + 1);
      w.hit_rects.insert(w.hit_rects.end(), {x, y, x + 8, y + 8});
      double r = i % 10 == 0 ? 3 : 0;
      double clip[24] = {x, y, x + 8, y + 8, r, r, r, r};
      w.hit_clips.insert(w.hit_clips.end(), clip, clip + 24);
      w.hit_flags.push_back(0);
    }
    for (int i = 0; i < 40; ++i) {
      FocusStop s;
      s.id = i * 250 + 1;
      input().last_stops.push_back(s);
    }
    InputHooks& h = input().hooks;
    h.view_tree = [this] { return tree.get(); };
    h.view_node_of = [this](int32_t id) -> std::optional<NodeId> {
      if (id < 1 || id > static_cast<int32_t>(views.size())) return std::nullopt;
      return views[static_cast<size_t>(id - 1)].id();
    };
    for (int i = 0; i < kMoves; ++i)
      points.emplace_back(3.5 + (i * 37 % 790), 3.5 + (i * 53 % 790));
  }
  ~Window() { pointer_is_mouse_override.reset(); }
};

Window& window() {
  static Window w;
  return w;
}

void burst_moves(Window& win) {
  tree_pointer_event(pointer_kind::press, 400, 400, 0, 0, 0);
  HoverSources none;
  double t = 1;
  for (auto [x, y] : win.points) {
    tree_pointer_event(pointer_kind::move, x, y, 0, 0, t++);
    benchmark::DoNotOptimize(hover_target_at(x, y, 0, none));
  }
  tree_pointer_event(pointer_kind::release, 400, 400, 0, 0, t);
}

void burst_keys() {
  for (int i = 0; i < kKeys; ++i) {
    int32_t code = i % 10 == 0 ? key_code::tab : (i % 10 == 1 ? key_code::enter : 1000 + 'a');
    benchmark::DoNotOptimize(route_key(code, i % 10 == 5 ? modifier::ctrl : 0));
  }
}

void pointer_burst(benchmark::State& state) {
  Window& win = window();
  for (auto _ : state) burst_moves(win);
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(pointer_burst)->Unit(benchmark::kMicrosecond);

void key_burst(benchmark::State& state) {
  window();
  for (auto _ : state) burst_keys();
  state.SetItemsProcessed(state.iterations() * kKeys);
}
BENCHMARK(key_burst)->Unit(benchmark::kMicrosecond);

// The floor: the hit walk alone, top down over the same items, at the same points.
void bare_hit_walk(benchmark::State& state) {
  Window& win = window();
  HitQuery q;
  const WindowTree& w = window_tree();
  q.ids = &w.hit_ids;
  q.rects = &w.hit_rects;
  for (auto _ : state) {
    for (auto [x, y] : win.points) benchmark::DoNotOptimize(hit_index_at(q, x, y));
  }
  state.SetItemsProcessed(state.iterations() * kMoves);
}
BENCHMARK(bare_hit_walk)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double floor = reporter.of("bare_hit_walk") / ulra::kMoves;
  double move = reporter.of("pointer_burst") / ulra::kMoves;
  double key = reporter.of("key_burst") / ulra::kKeys;
  std::printf("\nOn a window of %d nodes, per event:\n", ulra::kNodes);
  std::printf("  bare hit walk (floor)        %8.3f us\n", floor);
  if (floor > 0) {
    std::printf("  pointer move through routing %8.3f us  ratio %.2fx\n", move, move / floor);
    std::printf("  key through routing          %8.3f us  ratio %.2fx\n", key, key / floor);
  }
  return 0;
}
