// Thumbnails of a segment and the sample tables of a long segment, on files
// named by ROVEL_BENCH_SEGMENT and ROVEL_BENCH_LONG (made by run.sh). Each repetition is one
// run; the statistic compared is the best repetition, as in peer_media.cpp. Processor time is
// the whole process's, the decoder threads' included.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "native/frames/clip_info.h"
#include "native/frames/decoder.h"
#include "native/frames/frame_decode.h"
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
  uint64_t decodes = 0;
  long faults = 0, own_faults = 0;
  for (auto _ : state) {
    rusage use_before{}, use_after{}, own_before{}, own_after{};
    getrusage(RUSAGE_SELF, &use_before);
    getrusage(RUSAGE_THREAD, &own_before);
    std::vector<ThumbEntry> strip;
    uint64_t before = thumbnail_frames_decoded();
    if (generate_thumbnails(file, duration, false, strip) != 1)
      state.SkipWithError("no thumbnails");
    decodes = thumbnail_frames_decoded() - before;
    made = strip.size();
    getrusage(RUSAGE_THREAD, &own_after);
    getrusage(RUSAGE_SELF, &use_after);
    faults = use_after.ru_minflt - use_before.ru_minflt;
    own_faults = own_after.ru_minflt - own_before.ru_minflt;
  }
  // The kernel's count of minor page faults in the last run (fresh memory touched), and of
  // those on the strip's own thread (the reads, the conversion, the JPEG; not the decoder's).
  state.counters["faults"] = static_cast<double>(faults);
  state.counters["own_faults"] = static_cast<double>(own_faults);
  state.counters["thumbs"] = static_cast<double>(made);
  state.counters["decodes"] = static_cast<double>(decodes);
}

// The strip's conversion alone: the segment's first picture to 384 x 216, again and again
// (the picture stays in the cache here, unlike in a strip).
void BM_ThumbConversion(benchmark::State& state) {
  VideoReader r;
  YuvView v;
  int64_t t = 0;
  if (!r.open(env("ROVEL_BENCH_SEGMENT"), false, 1) || !r.next(v, t)) {
    state.SkipWithError("no picture");
    return;
  }
  Bytes bgr;
  for (auto _ : state) {
    cpu_frame_to_pixels(bgr, v, 384, 216);
    benchmark::DoNotOptimize(bgr.data());
  }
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

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

BENCHMARK(BM_Thumbnails)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK(BM_ThumbConversion)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SampleTables)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->MeasureProcessCPUTime()
    ->Repetitions(5)
    ->ComputeStatistics("min", best);
BENCHMARK_MAIN();
