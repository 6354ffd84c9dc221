// Keyed lists: the usual suite of list operations on 1,000 and 10,000 rows (create,
// replace all, update every 10th, swap two rows, remove one, append 1,000, clear), each
// with the rows it built and the layout relinks it caused, and the allocations per kept
// row of the passes that keep every row. The floor each is measured against is building
// the same number of plain children in one build.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "alloc_count.h"

#include "view/builders.h"

namespace ulra {
namespace {

struct Item {
  int key{0};
  int label{0};
  bool operator==(const Item&) const = default;
};

struct Suite {
  Tree tree;
  View box;
  Signal<std::vector<Item>> items{std::vector<Item>{}};
  std::shared_ptr<EachState<Item, int>> st;
  int next_key{1};

  Suite() {
    // A laid-out box that is not the root, with a footer after the list, as a page has.
    box = View::ref_at(tree, 0).child(nullptr);
    EachOptions<Item, int> o;
    o.items = [this] { return items.get(); };
    o.key = [](const Item& i) { return i.key; };
    o.build = [](View row, const Signal<Item>&) { row.child(nullptr); };
    o.at_once = true;
    st = each(box, std::move(o));
    box.child(nullptr);
  }
  std::vector<Item> fresh(int n) {
    std::vector<Item> v(static_cast<size_t>(n));
    for (Item& i : v) i = Item{next_key++, 0};
    return v;
  }
  void set(std::vector<Item> v) {
    items.set(std::move(v));
    tree.renumber();
  }
};

struct Counts {
  int64_t built{0}, relinks{0}, allocs{0}, kept{0}, passes{0};
  void report(benchmark::State& state) const {
    double p = passes > 0 ? static_cast<double>(passes) : 1.0;
    state.counters["rows_built"] = static_cast<double>(built) / p;
    state.counters["relinks"] = static_cast<double>(relinks) / p;
    state.counters["allocs_per_pass"] = static_cast<double>(allocs) / p;
    if (kept > 0)
      state.counters["allocs_per_kept_row"] =
          static_cast<double>(allocs) / static_cast<double>(kept);
  }
};

// Makes the next items untimed (after prepare), then times the pass that sets them,
// counting rows built, relinks and, for passes that keep every row, allocations per kept
// row. The slot table is warm first, as it is in a running window.
template <class Prepare, class Next>
void run(benchmark::State& state, Prepare prepare, Next next, bool keeps_rows) {
  Suite s;
  int n = static_cast<int>(state.range(0));
  s.set(s.fresh(2 * n + 1000));
  s.set({});
  Counts c;
  for (auto _ : state) {
    state.PauseTiming();
    prepare(s, n);
    std::vector<Item> v = next(s, n);
    int64_t built = s.st->rows_built, relinks = s.tree.stats.relinks;
    uint64_t allocs = allocations;
    state.ResumeTiming();
    s.set(std::move(v));
    state.PauseTiming();
    c.allocs += static_cast<int64_t>(allocations - allocs);
    c.built += s.st->rows_built - built;
    c.relinks += s.tree.stats.relinks - relinks;
    if (keeps_rows) c.kept += n;
    ++c.passes;
    state.ResumeTiming();
  }
  c.report(state);
  state.SetItemsProcessed(state.iterations() * n);
}

void filled(Suite& s, int n) {
  if (static_cast<int>(s.items.peek().size()) != n) s.set(s.fresh(n));
}
void emptied(Suite& s, int) { s.set({}); }

void BM_Floor_PlainChildren(benchmark::State& state) {
  int n = static_cast<int>(state.range(0));
  Tree t;
  View box = View::ref_at(t, 0).child(nullptr);
  auto tear_down = [&] {
    std::vector<int32_t> kids = t.node(box.slot).children;
    t.building([&] {
      for (int32_t k : kids) View::ref_at(t, k).remove();
    });
    t.renumber();
  };
  auto build = [&] {
    t.building([&] {
      for (int i = 0; i < n; ++i) box.child([](View r) { r.child(nullptr); });
    });
    t.renumber();
  };
  build();
  tear_down();
  for (auto _ : state) {
    build();
    state.PauseTiming();
    tear_down();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_Create(benchmark::State& state) {
  run(
      state, emptied, [](Suite& s, int n) { return s.fresh(n); }, false);
}

void BM_ReplaceAll(benchmark::State& state) {
  run(
      state, filled, [](Suite& s, int n) { return s.fresh(n); }, false);
}

void BM_UpdateEvery10th(benchmark::State& state) {
  run(
      state, filled,
      [](Suite& s, int) {
        std::vector<Item> v = s.items.peek();
        for (size_t i = 0; i < v.size(); i += 10) ++v[i].label;
        return v;
      },
      true);
}

void BM_SwapTwoRows(benchmark::State& state) {
  run(
      state, filled,
      [](Suite& s, int) {
        std::vector<Item> v = s.items.peek();
        std::swap(v[1], v[v.size() - 2]);
        return v;
      },
      true);
}

void BM_RemoveOneRow(benchmark::State& state) {
  // The row taken out is put back (a new key, one row built) before the next pass.
  auto put_back = [](Suite& s, int n) {
    std::vector<Item> v = s.items.peek();
    if (static_cast<int>(v.size()) == n - 1) {
      v.insert(v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), Item{s.next_key++, 0});
      s.set(std::move(v));
    }
    filled(s, n);
  };
  run(
      state, put_back,
      [](Suite& s, int) {
        std::vector<Item> v = s.items.peek();
        v.erase(v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2));
        return v;
      },
      false);
}

void BM_Append1000(benchmark::State& state) {
  auto cut_back = [](Suite& s, int n) {
    std::vector<Item> v = s.items.peek();
    if (static_cast<int>(v.size()) > n) {
      v.resize(static_cast<size_t>(n));
      s.set(std::move(v));
    }
    filled(s, n);
  };
  run(
      state, cut_back,
      [](Suite& s, int) {
        std::vector<Item> v = s.items.peek();
        std::vector<Item> more = s.fresh(1000);
        v.insert(v.end(), more.begin(), more.end());
        return v;
      },
      false);
}

void BM_Clear(benchmark::State& state) {
  run(
      state, filled, [](Suite&, int) { return std::vector<Item>{}; }, false);
}

#define ROWS Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_Floor_PlainChildren)->ROWS;
BENCHMARK(BM_Create)->ROWS;
BENCHMARK(BM_ReplaceAll)->ROWS;
BENCHMARK(BM_UpdateEvery10th)->ROWS;
BENCHMARK(BM_SwapTwoRows)->ROWS;
BENCHMARK(BM_RemoveOneRow)->ROWS;
BENCHMARK(BM_Append1000)->ROWS;
BENCHMARK(BM_Clear)->ROWS;

}  // namespace
}  // namespace ulra

BENCHMARK_MAIN();
