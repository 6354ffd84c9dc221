// The store's hot paths: a refresh of a large buffer after the recorder added one
// segment, and following a large application log that grew by one line. Each figure is
// printed with its budget or its baseline, as a ratio.
#include "native/files/files.h"
#include "rovel/model/logs.h"
#include "rovel/model/segments.h"
#include "rovel/store/data_folder.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

using namespace rovel;

namespace {

// Empty until make_root() has run, which is also how main knows whether there is a folder to
// remove.
std::string bench_root;

// Called by both the segment and the log benchmarks; the first call makes the folder and later
// ones return at once.
void make_root() {
  if (!bench_root.empty()) return;
  char tmpl[] = "/tmp/rovel-store-bench-XXXXXX";
  bench_root = ::mkdtemp(tmpl);
  ::setenv("ROVEL_ROOT", bench_root.c_str(), 1);
  native::make_dirs(bench_root + "/Buffer");
  set_thumb_index_hooks({});  // no decoding of the fake segments
}

std::string stem_at(long k) {
  // One segment per minute from 2025-01-01 00:00.
  long day = k / 1440, minute = k % 1440;
  // Months are counted as 28 days so that each date exists. k = 1500 is day 1, minute 60, which
  // gives 20250102-010000-000.
  char buf[64];
  std::snprintf(buf, sizeof buf, "2025%02ld%02ld-%02ld%02ld00-000", 1 + day / 28, 1 + day % 28,
                minute / 60, minute % 60);
  return buf;
}

// Each stream is a temporary that closes at the end of its statement, so both files are complete
// on disk before the next refresh.
void add_segment(long k) {
  std::string stem = bench_root + "/Buffer/" + stem_at(k);
  std::ofstream(stem + ".mp4") << "v";
  std::ofstream(stem + ".json") << "{\"durationMs\":60000,\"fps\":30}";
}

// The next unused index, shared by all benchmarks so that no stem comes up twice. It only grows,
// so benchmarks that run after BM_RefreshOneAdded see its extra segments too.
long segments_made = 0;

// Tops the folder up to n and never removes any. The refresh at the end takes in the new files
// before the caller starts timing.
void ensure_segments(long n) {
  make_root();
  while (segments_made < n) add_segment(segments_made++);
  refresh_segments();
}

double seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_RefreshOneAdded(benchmark::State& state) {
  ensure_segments(10000);
  for (auto _ : state) {
    // Writing the two files stays outside the t0 to t1 span, so only the refresh is reported.
    add_segment(segments_made++);
    auto t0 = std::chrono::steady_clock::now();
    refresh_segments();
    auto t1 = std::chrono::steady_clock::now();
    state.SetIterationTime(seconds(t0, t1));
  }
  state.counters["segments"] = double(segment_list().size());
}

// The first refresh of a process (or one after a purge) lists every folder whole.
void BM_RefreshFullListing(benchmark::State& state) {
  ensure_segments(10000);
  for (auto _ : state) {
    forget_refresh_state();
    segment_list().clear();
    refresh_segments();
  }
  state.counters["segments"] = double(segment_list().size());
}

void BM_RefreshUnchanged(benchmark::State& state) {
  ensure_segments(10000);
  for (auto _ : state) refresh_segments();
  state.counters["segments"] = double(segment_list().size());
}

// The file holds pairs of a name and a number. rchar counts bytes handed over by read calls,
// including those served from the page cache; -1 means it was not found.
double read_bytes_of_process() {
  std::ifstream io("/proc/self/io");
  std::string key;
  double value = 0;
  while (io >> key >> value)
    if (key == "rchar:") return value;
  return -1;
}

std::string apps_path() { return bench_root + "/apps.jsonl"; }

void make_apps_log() {
  make_root();
  // Whichever log benchmark runs first writes the file, and the other reuses it. Whole chunks are
  // written, so the size passes 100 MB by less than one chunk.
  if (native::file_size(apps_path()) >= 100e6) return;
  std::string chunk;
  for (int k = 0; k < 20000; ++k)
    chunk += "{\"at\":1735689600000,\"app\":\"editor-" + std::to_string(k % 97) + "\"}\n";
  std::ofstream out(apps_path(), std::ios::binary);
  while (double(out.tellp()) < 100e6) out << chunk;
}

void BM_TailFullRead(benchmark::State& state) {
  make_apps_log();
  for (auto _ : state) {
    // Clearing the tail state and the samples makes each iteration start from the beginning of the
    // log.
    apps_tail() = LogTail{};
    app_samples().clear();
    tail_apps_log();
  }
  state.counters["bytes"] = apps_tail().offset;
}

void BM_TailOneLineAdded(benchmark::State& state) {
  make_apps_log();
  // Catches up with the whole log before timing, so that each timed call has just one new line to
  // find.
  tail_apps_log();
  double read_total = 0, added_total = 0;
  // Reading the counter itself counts as reading: measure that and take it off.
  double overhead = 0;
  for (int k = 0; k < 16; ++k) {
    double a = read_bytes_of_process();
    overhead += read_bytes_of_process() - a;
  }
  overhead /= 16;
  const std::string line = "{\"at\":1735689700000,\"app\":\"browser\"}\n";
  for (auto _ : state) {
    state.PauseTiming();
    native::append_file(apps_path(), line);
    double before = read_bytes_of_process();
    state.ResumeTiming();
    tail_apps_log();
    state.PauseTiming();
    // Takes off one counter reading, because the bytes read to fetch before fall inside the
    // difference.
    read_total += read_bytes_of_process() - before - overhead;
    added_total += double(line.size());
    state.ResumeTiming();
  }
  state.counters["bytes_read_per_tail"] = read_total / double(state.iterations());
  state.counters["bytes_added_per_tail"] = added_total / double(state.iterations());
  state.counters["log_bytes"] = apps_tail().offset;
}

// The count is fixed because each iteration leaves a segment behind: 300 iterations grow the
// folder by 300.
BENCHMARK(BM_RefreshOneAdded)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_RefreshFullListing)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TailFullRead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TailOneLineAdded)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the last benchmark, and only if some benchmark made the folder; a filter may have
  // left them all out.
  if (!bench_root.empty()) std::system(("rm -rf '" + bench_root + "'").c_str());
  return 0;
}
