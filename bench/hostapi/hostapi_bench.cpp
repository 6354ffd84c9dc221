// The cost of one host call through the installed record against a plain virtual call, and of a
// kept answer against asking the host each time. Run: build-*/bench/hostapi/bench_hostapi
#include <benchmark/benchmark.h>

#include "hostapi/facades.h"

namespace {

struct CountingHost : ulra::Host {
  double clock = 0.0;
  double now_ms() override { return clock += 1.0; }
  bool font_metrics_flag() override { return clock > 0.0; }
};

std::shared_ptr<CountingHost> installed() {
  static auto h = [] {
    auto made = std::make_shared<CountingHost>();
    ulra::set_host(made);
    return made;
  }();
  return h;
}

// The floor: a virtual call on an object already at hand.
void direct_virtual_call(benchmark::State& state) {
  ulra::Host* h = installed().get();
  benchmark::DoNotOptimize(h);
  for (auto _ : state) benchmark::DoNotOptimize(h->now_ms());
}
BENCHMARK(direct_virtual_call);

// Through the facade: read the record, take and let go of a reference, call.
void facade_call(benchmark::State& state) {
  installed();
  for (auto _ : state) benchmark::DoNotOptimize(ulra::host_now_ms());
}
BENCHMARK(facade_call);

// Through host(): the record without a reference.
void record_call(benchmark::State& state) {
  installed();
  for (auto _ : state) benchmark::DoNotOptimize(ulra::host().now_ms());
}
BENCHMARK(record_call);

void kept_answer(benchmark::State& state) {
  installed();
  for (auto _ : state) benchmark::DoNotOptimize(ulra::host_font_metrics_flag());
}
BENCHMARK(kept_answer);

void asked_each_time(benchmark::State& state) {
  installed();
  for (auto _ : state)
    benchmark::DoNotOptimize(ulra::host_call([](ulra::Host& h) { return h.font_metrics_flag(); }));
}
BENCHMARK(asked_each_time);

}  // namespace

BENCHMARK_MAIN();
