// The player's picture area and the timeline in a 1440 × 900 window on the test host, over
// made-up buffers of 10 s segments with a folded gap of a minute every 18 segments and 2,500
// application samples an hour: 2 h with 300 markers, then 2 h, 20 h and 200 h with 100 and
// with 10,000 markers. Each case runs 240 frames 16 ms apart and reports the frame's p50 and
// p95 and the allocations per frame, against the same buffer's idle frame and the 16.7 ms
// frame budget, measured in the same run: playback, a zoom glide, a wheel scroll across
// render ranges, and hover along the strip. It also reports the view tree's placed records
// and the hit regions of the frame, and the p50 per placed record, so that frames that grow
// with the buffer rather than with what is shown stand out. Frames are timed in the thread's
// processor time, which a busy machine does not stretch; the wall-clock p95 is reported beside.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

#include "alloc_count.h"
#include "app/window_parts.h"
#include "frame_watch/frame_watch.h"
#include "rovel/common/app_shell.h"
#include "rovel/model/app_state.h"
#include "rovel/model/logs.h"
#include "rovel/model/player_state.h"
#include "rovel/model/playhead.h"
#include "rovel/model/segments.h"
#include "rovel/model/timeline.h"
#include "rovel/views/player_view.h"
#include "rovel/views/timeline_view.h"
#include "runtime/app.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "zq/startup.h"

namespace {

constexpr double kW = 1440, kH = 900;
constexpr int kFrames = 240;

std::shared_ptr<ulra::testing::TestHost> host;
double strip_y = 0;  // the strip's middle in the window

struct Size {
  int hours, markers;
};
Size shown{0, 0};

void make_buffer(Size size) {
  const double start = 1.7e12;
  const int count = size.hours * 360;
  auto& segs = rovel::segment_list();
  segs.clear();
  double t = start;
  for (int i = 0; i < count; ++i) {
    segs.push_back({u"/nonexistent/seg.mp4", t, 10000, 1e6, 30});
    t += 10000;
    if (i % 18 == 17 && i < count - 1) t += 60000;  // a gap of a minute
  }
  double span = t - start;
  auto& apps = rovel::app_samples();
  apps.clear();
  const char16_t* names[] = {u"code", u"browser", u"terminal", u"mail", u"chat", u"editor"};
  const int samples = size.hours * 2500;
  for (int i = 0; i < samples; ++i)
    apps.push_back({start + span * i / samples, names[(i * 7 + i / 13) % 6]});
  auto& marks = rovel::marker_list();
  marks.clear();
  for (int i = 0; i < size.markers; ++i) marks.push_back(start + span * (i + 0.5) / size.markers);
  rovel::set_fold_gaps(true);
  rovel::bump_buffer_version();
  shown = size;
}

void frame() {
  host->clear_log();  // the test host logs every call; the log is not the window's cost
  host->advance(16);
  host->run_frame(kW, kH, 1);
}

void setup(Size size) {
  if (!host) {
    host = ulra::testing::install_test_host();
    // The real host keeps instance groups, so a picture placed many times (the pins) travels
    // as one instance a place; the test host would say no and time a path the viewer never takes.
    host->slots.keeps_instance_groups.value = true;
    ulra::install_window_parts();
    zq::zq_package_init();
    make_buffer(size);
    ulra::run_app(u"Glintrove", {}, [](ulra::View root) {
      rovel::use_main_view(root);
      rovel::set_view_range(0, 600000);
      rovel::mount_player_picture(root);
      rovel::mount_timeline(root);
    });
  } else if (shown.hours != size.hours || shown.markers != size.markers) {
    make_buffer(size);
    rovel::set_view_range(0, 600000);
  } else {
    return;
  }
  for (int i = 0; i < 20; ++i) frame();
  if (auto strip = rovel::timeline_strip_view()) strip_y = strip->window_box().y + 16;
}

double cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

struct Stats {
  double p50, p95, allocs;
  double wall_p95 = 0;
  double placed = 0, regions = 0;  // at the last frame
};

double placed_records() {
  auto strip = rovel::timeline_strip_view();
  return strip && strip->tree ? static_cast<double>(strip->tree->order.size()) : 0;
}

template <class Step>
Stats measure(Step step) {
  std::vector<double> ms, wall;
  ms.reserve(kFrames);
  wall.reserve(kFrames);
  uint64_t before = allocations;
  for (int i = 0; i < kFrames; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    double c0 = cpu_ms();
    step(i);
    frame();
    ms.push_back(cpu_ms() - c0);
    wall.push_back(
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  double allocs = static_cast<double>(allocations - before) / kFrames;
  std::sort(ms.begin(), ms.end());
  std::sort(wall.begin(), wall.end());
  Stats s{ms[kFrames / 2], ms[kFrames * 95 / 100], allocs};
  s.wall_p95 = wall[kFrames * 95 / 100];
  s.placed = placed_records();
  s.regions = static_cast<double>(ulra::window_tree().hit_ids.size());
  if (std::getenv("BENCH_WHY"))
    std::fprintf(stderr, "why='%s' painted='%s' wait='%s'\n", ulra::frame_watch().why.c_str(),
                 ulra::frame_watch().painted().c_str(), ulra::frame_watch().wait_label.c_str());
  return s;
}

Size size_of(const benchmark::State& state) {
  return {static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
}

Stats& idle(Size size) {
  static std::map<std::pair<int, int>, Stats> kept;
  auto key = std::make_pair(size.hours, size.markers);
  auto it = kept.find(key);
  if (it == kept.end()) {
    setup(size);
    it = kept.emplace(key, measure([](int) {})).first;
  }
  return it->second;
}

void report(benchmark::State& state, const Stats& s) {
  const Stats& base = idle(size_of(state));
  state.counters["p50_ms"] = s.p50;
  state.counters["p95_ms"] = s.p95;
  state.counters["allocs_per_frame"] = s.allocs;
  state.counters["p50_vs_idle"] = s.p50 / std::max(1e-6, base.p50);
  state.counters["p95_vs_budget"] = s.p95 / 16.7;
  state.counters["wall_p95_ms"] = s.wall_p95;
  state.counters["placed"] = s.placed;
  state.counters["hit_regions"] = s.regions;
  state.counters["us_per_placed"] = s.p50 * 1000 / std::max(1.0, s.placed);
}

void BM_Idle(benchmark::State& state) {
  for (auto _ : state) report(state, idle(size_of(state)));
  if (auto strip = rovel::timeline_strip_view()) {
    ulra::Rect box = strip->window_box();
    state.counters["strip_x"] = box.x;
    state.counters["strip_y"] = box.y;
    state.counters["strip_w"] = box.width;
  }
}

void BM_Playback(benchmark::State& state) {
  setup(size_of(state));
  (void)idle(size_of(state));
  for (auto _ : state) {
    rovel::set_view_range(0, 600000);
    rovel::play_anchor().set(rovel::PlayAnchor{60000, rovel::main_view_now(), 1, 1});
    double from = rovel::playhead_ms();
    Stats s = measure([](int) {});
    state.counters["played_ms"] = rovel::playhead_ms() - from;
    rovel::play_anchor().set(rovel::PlayAnchor{rovel::playhead_ms(), rovel::main_view_now(), 1, 0});
    report(state, s);
  }
}

void BM_ZoomGlide(benchmark::State& state) {
  setup(size_of(state));
  (void)idle(size_of(state));
  for (auto _ : state) {
    rovel::set_view_range(600000, 600000);
    Stats s = measure([](int i) {
      // A new zoom step every 12 frames, each gliding over 200 ms; with BENCH_ZOOM_EVERY set,
      // one every frame, so that a profile holds nothing but zoom steps.
      static const int every = std::getenv("BENCH_ZOOM_EVERY") ? 1 : 12;
      if (i % every == 0) {
        rovel::ViewRange r = rovel::peek_view_range();
        rovel::zoom_at((i / every) % 4 < 2 ? 0.8 : 1.25, r.offset_ms + r.span_ms / 2);
      }
    });
    report(state, s);
  }
}

void BM_WheelScroll(benchmark::State& state) {
  setup(size_of(state));
  (void)idle(size_of(state));
  for (auto _ : state) {
    rovel::set_view_range(0, 600000);
    // 5% of the span a step: a new render range every 20 frames.
    static double before, mid;
    before = rovel::peek_view_range().offset_ms;
    Stats s = measure([](int i) {
      if (i == kFrames / 2) mid = rovel::peek_view_range().offset_ms;
      // The window's wheel route does not reach view wheel handlers yet: the root's handler is
      // called as the route would call it.
      rovel::strip_wheel(kW / 2, 0, i < kFrames / 2 ? 100 : -100, 0, kW);
    });
    report(state, s);
    state.counters["spans_scrolled"] = (mid - before) / 600000;
  }
}

void BM_Hover(benchmark::State& state) {
  setup(size_of(state));
  (void)idle(size_of(state));
  for (auto _ : state) {
    rovel::set_view_range(0, 600000);
    Stats s = measure([](int i) { host->pointer(1, 20 + (i * 6) % 1400, strip_y); });
    report(state, s);
  }
}

// Hours of segments and markers; the cases of one size run together so that a buffer is made once.
void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"hours", "markers"});
  b->Iterations(1)->Unit(benchmark::kMillisecond);
}
constexpr Size kSizes[] = {{2, 300},    {2, 100},   {2, 10000},  {20, 100},
                           {20, 10000}, {200, 100}, {200, 10000}};

int register_cases() {
  for (Size z : kSizes) {
    auto args = std::vector<int64_t>{z.hours, z.markers};
    benchmark::RegisterBenchmark("BM_Idle", BM_Idle)->Args(args)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_Playback", BM_Playback)->Args(args)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_ZoomGlide", BM_ZoomGlide)->Args(args)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_WheelScroll", BM_WheelScroll)->Args(args)->Apply(sizes);
    benchmark::RegisterBenchmark("BM_Hover", BM_Hover)->Args(args)->Apply(sizes);
  }
  return 0;
}
const int registered = register_cases();

}  // namespace

BENCHMARK_MAIN();
