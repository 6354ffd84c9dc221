// Axis conversions over a buffer folded into 10,000 pieces, against the bare binary search
// that is their floor. Every drawn element of the timeline converts once, so the conversions
// must stay a search and a few multiplications.
#include "rovel/common/axis.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"
#include "rovel/model/viewer_prefs.h"

#include <benchmark/benchmark.h>

#include "bench/common/ratio_reporter.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

using namespace rovel;

namespace {

constexpr int kPieces = 10000;
constexpr int kQueries = 4096;
// Every conversion here takes this same span, ten minutes in milliseconds.
constexpr double kSpan = 600000;

// Returns a reference to one static axis, so the benchmarks can pass its address around and pay
// for building it only once, outside their timed loops.
const FoldAxis& folded() {
  static const FoldAxis axis = [] {
    TimeRuns pieces;
    double t = 0;
    std::mt19937 rng(7);
    for (int i = 0; i < kPieces; ++i) {
      // Pieces last from 10 s to just under 60 s and gaps from 30 s to just under 3,630 s. The
      // length is drawn before the gap, and swapping the two would change the data.
      double length = 10000 + rng() % 50000, gap = 30000 + rng() % 3600000;
      pieces.emplace_back(t, t + length);
      // Stepping past both the piece and its gap keeps the pieces sorted and disjoint.
      t += length + gap;
    }
    return *build_fold_axis(pieces, true);
  }();
  return axis;
}

std::vector<double> query_times() {
  const auto& a = folded();
  std::vector<double> q;
  std::mt19937 rng(11);
  // Times are drawn evenly up to the end of the last piece. Gaps average about 1,830 s against 35
  // s for pieces, so most queries land in a gap.
  std::uniform_real_distribution<double> d(0, a.pieces.back().second);
  for (int i = 0; i < kQueries; ++i) q.push_back(d(rng));
  return q;
}

void BM_TimeToPos(benchmark::State& state) {
  const auto& a = folded();
  auto q = query_times();
  for (auto _ : state) {
    for (double t : q) benchmark::DoNotOptimize(axis_time_to_pos(&a, t, kSpan));
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_TimeToPos);

void BM_PosToTime(benchmark::State& state) {
  const auto& a = folded();
  std::vector<double> q;
  // Positions come from converting the same times forward with the same span, so they are ones the
  // axis really yields. This happens before timing.
  for (double t : query_times()) q.push_back(axis_time_to_pos(&a, t, kSpan));
  for (auto _ : state) {
    for (double x : q) benchmark::DoNotOptimize(axis_pos_to_time(&a, x, kSpan));
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_PosToTime);

// The floor: std::upper_bound over the piece starts alone.
void BM_UpperBoundFloor(benchmark::State& state) {
  const auto& a = folded();
  std::vector<double> starts;
  // Copying the starts into their own array lets the search read nothing but sorted doubles. With
  // 10,000 of them a search takes about 14 comparisons.
  for (const auto& p : a.pieces) starts.push_back(p.first);
  auto q = query_times();
  for (auto _ : state) {
    for (double t : q) benchmark::DoNotOptimize(std::upper_bound(starts.begin(), starts.end(), t));
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
}
BENCHMARK(BM_UpperBoundFloor);

// The same conversion as the views call it: over the buffer's current folding record.
void BM_TimeToPosCurrent(benchmark::State& state) {
  const auto& a = folded();
  auto& list = segment_list();
  list.clear();
  for (const auto& [s, e] : a.pieces) {
    Segment seg;
    seg.path = u"/bench/seg.mp4";
    // Only the segments are shifted by 1e12. The query times stay unshifted, so the overload below
    // is given offsets into the buffer, not absolute times.
    seg.startMs = 1e12 + s;
    seg.durationMs = e - s;
    list.push_back(seg);
  }
  // The list is edited in place, so the version is bumped once it is complete and before any
  // conversion is timed.
  bump_buffer_version();
  fold_gaps().set(true);
  auto q = query_times();
  for (auto _ : state) {
    for (double t : q) benchmark::DoNotOptimize(axis_time_to_pos(t, kSpan));
  }
  state.SetItemsProcessed(state.iterations() * kQueries);
  // The segment list is shared state, so it is emptied and the version bumped again to leave no
  // bench segments behind.
  list.clear();
  bump_buffer_version();
}
BENCHMARK(BM_TimeToPosCurrent);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter(true);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // The ratios need finished runs, so they are read after the benchmarks have run, and the check
  // below avoids dividing by zero.
  double floor = reporter.of("BM_UpperBoundFloor");
  if (floor > 0) {
    std::printf("time to position / upper_bound floor: %.2f\n",
                reporter.of("BM_TimeToPos") / floor);
    std::printf("position to time / upper_bound floor: %.2f\n",
                reporter.of("BM_PosToTime") / floor);
    std::printf("time to position over the buffer's record / upper_bound floor: %.2f\n",
                reporter.of("BM_TimeToPosCurrent") / floor);
  }
  benchmark::Shutdown();
  return 0;
}
