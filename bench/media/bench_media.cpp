// Thumbnails of a segment and the sample tables of a long segment, on files
// named by ROVEL_BENCH_SEGMENT and ROVEL_BENCH_LONG (made by run.sh).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "native/frames/clip_info.h"
#include "native/mp4/box_reader.h"
#include "native/player/segment_reads.h"
#include "native/thumbs/indexer.h"
#include "native/thumbs/thumb_file.h"

using namespace rovel::native;

namespace {

std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

void BM_Thumbnails(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_SEGMENT");
  double duration = clip_media_info(file);
  size_t made = 0;
  for (auto _ : state) {
    std::vector<ThumbEntry> strip;
    if (generate_thumbnails(file, duration, false, strip) != 1)
      state.SkipWithError("no thumbnails");
    made = strip.size();
  }
  state.counters["thumbs"] = static_cast<double>(made);
}

void BM_SampleTables(benchmark::State& state) {
  std::string file = env("ROVEL_BENCH_LONG");
  size_t samples = 0;
  for (auto _ : state) {
    close_segment_files();
    samples = 0;
    for (const Mp4Track& t : mp4_tracks(file)) samples += t.samples.size();
    benchmark::DoNotOptimize(samples);
  }
  state.counters["samples"] = static_cast<double>(samples);
}

}  // namespace

BENCHMARK(BM_Thumbnails)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SampleTables)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
