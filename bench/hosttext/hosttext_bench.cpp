// Shaping and measuring the interface's own labels through the host's text engine, against raw
// HarfBuzz shaping of the same strings with the same fonts, in one run; then the cost of a warm
// hit: a label measured again through the framework's cache and a glyph run looked up again.
//   build-*/bench/hosttext/bench_hosttext --benchmark_repetitions=7 --benchmark_min_time=0.2
// Ratios are printed at the end: each side's mean processor time per label in its fastest
// repetition, same process, same labels (on a loaded machine wall time moves with the other load).
#include <benchmark/benchmark.h>
#include <hb.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/text/text_only_host.h"
#include "hostapi/host.h"
#include "text/text_engine.h"

namespace {

using ulra::String;

const std::vector<String>& labels() {
  static const std::vector<String> all = {
      u"设置",
      u"全屏",
      u"剪辑",
      u"逐帧",
      u"今天",
      u"昨天",
      u"刚刚",
      u"保存片段",
      u"保存并复制",
      u"保存最近一段",
      u"复制当前帧",
      u"回到最新",
      u"在当前位置加标记",
      u"标记此刻",
      u"时间线缩放",
      u"适应窗口",
      u"播放 / 暂停",
      u"撤销 / 重做",
      u"设起点 / 终点",
      u"上一个 / 下一个标记",
      u"前后 5 秒",
      u"前后 15 秒",
      u"不到 1 秒",
      u"12 分钟前",
      u"1 小时 20 分前",
      u"打开澜岫",
      u"已在 12:30 加标记",
      u"12月25日",
      u"Settings",
      u"Full screen",
      u"Save clip",
      u"Save and copy",
      u"Copy current frame",
      u"Back to latest",
      u"Add a marker here",
      u"Timeline zoom",
      u"Fit to window",
      u"Play / Pause",
      u"Undo / Redo",
      u"Frame by frame",
      u"Previous / next marker",
      u"Export video",
      u"1080p 60 fps",
      u"MP4 (H.264)",
      u"Space",
      u"Enter",
      u"Glintrove",
      u"Buffer",
  };
  return all;
}

bool has_han(const String& s) {
  for (char16_t c : s)
    if (c >= 0x3000 && c <= 0x9FFF) return true;
  return false;
}

// The engine behind an installed host, so the framework's text code measures through it.
ulra::os::TextOnlyHost& engine() {
  static std::shared_ptr<ulra::os::TextOnlyHost> made = [] {
    auto h = std::make_shared<ulra::os::TextOnlyHost>();
    ulra::set_host(h);
    return h;
  }();
  return *made;
}

// The peer: HarfBuzz on its own, each label shaped whole with the face it is drawn in (the
// Chinese face for labels with Han, which also covers their Latin; the UI face otherwise).
struct RawHarfBuzz {
  hb_blob_t* latin_blob =
      hb_blob_create_from_file("/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf");
  hb_blob_t* cjk_blob =
      hb_blob_create_from_file("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc");
  hb_face_t* latin_face = hb_face_create(latin_blob, 0);
  hb_face_t* cjk_face = hb_face_create(cjk_blob, 2);  // the SC face of the collection
  hb_font_t* latin = hb_font_create(latin_face);
  hb_font_t* cjk = hb_font_create(cjk_face);
  hb_buffer_t* buffer = hb_buffer_create();
  RawHarfBuzz() {
    hb_font_set_scale(latin, 1000, 1000);
    hb_font_set_scale(cjk, 1000, 1000);
  }
  double shape(const String& s) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()), 0,
                        int(s.size()));
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(has_han(s) ? cjk : latin, buffer, nullptr, 0);
    unsigned n = 0;
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
    double w = 0;
    for (unsigned i = 0; i < n; ++i) w += pos[i].x_advance;
    return w;
  }
};

// The same peer given the runs the engine's fallback splits each label into (a face per run), so
// that the ratio against it is the engine's own overhead rather than the fallback's extra runs.
struct Segment {
  size_t label;
  int start, length;
  bool cjk;
};

const std::vector<Segment>& segments() {
  static const std::vector<Segment> all = [] {
    std::vector<Segment> out;
    ulra::os::TextHost t;
    for (size_t i = 0; i < labels().size(); ++i) {
      const String& s = labels()[i];
      std::vector<std::string> families = t.cluster_families(s, 14, 400, 0);
      std::vector<double> clusters(4 * 64);
      int n = t.shape_text(s, 14, 400, 0, clusters);
      for (int c = 0; c < n; ++c) {
        bool cjk = families[size_t(c)] == "Noto Sans CJK SC";
        int start = int(clusters[size_t(c) * 4]), length = int(clusters[size_t(c) * 4 + 1]);
        if (!out.empty() && out.back().label == i && out.back().cjk == cjk)
          out.back().length += length;
        else
          out.push_back({i, start, length, cjk});
      }
    }
    return out;
  }();
  return all;
}

RawHarfBuzz& raw() {
  static RawHarfBuzz r;
  return r;
}

void raw_harfbuzz(benchmark::State& state) {
  RawHarfBuzz& r = raw();
  for (auto _ : state)
    for (const String& s : labels()) benchmark::DoNotOptimize(r.shape(s));
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(raw_harfbuzz);

void raw_harfbuzz_same_runs(benchmark::State& state) {
  RawHarfBuzz& r = raw();
  const std::vector<Segment>& runs = segments();
  for (auto _ : state)
    for (const Segment& seg : runs) {
      const String& s = labels()[seg.label];
      hb_buffer_clear_contents(r.buffer);
      hb_buffer_add_utf16(r.buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()),
                          unsigned(seg.start), seg.length);
      hb_buffer_guess_segment_properties(r.buffer);
      hb_shape(seg.cjk ? r.cjk : r.latin, r.buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(r.buffer));
    }
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(raw_harfbuzz_same_runs);

// Cold: the run table, formats and layouts emptied before every pass (the font files stay open,
// as the system's font collection does).
void host_shape_cold(benchmark::State& state) {
  ulra::os::TextHost& t = engine().text();
  std::vector<double> out(4 * 64);
  for (auto _ : state) {
    state.PauseTiming();
    t.reset_caches();
    state.ResumeTiming();
    for (const String& s : labels()) benchmark::DoNotOptimize(t.shape_text(s, 14, 400, 0, out));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(host_shape_cold);

// Warm: every run already interned and the formats cached; the host still shapes each call.
void host_shape_warm(benchmark::State& state) {
  ulra::os::TextHost& t = engine().text();
  std::vector<double> out(4 * 64);
  for (const String& s : labels()) t.shape_text(s, 14, 400, 0, out);
  for (auto _ : state)
    for (const String& s : labels()) benchmark::DoNotOptimize(t.shape_text(s, 14, 400, 0, out));
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(host_shape_warm);

// Measuring: the six metrics of every label's style, cold (formats emptied) per call.
void host_font_metrics(benchmark::State& state) {
  ulra::os::TextHost& t = engine().text();
  double m[6];
  for (auto _ : state) {
    for (double size : {12.0, 14.0, 16.0, 20.0}) {
      t.font_metrics(size, 400, 0, m);
      benchmark::DoNotOptimize(m);
    }
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(host_font_metrics);

// The framework's measure of a label through the host: the first pass fills its cache, then
// every call is a warm hit.
void framework_measure_warm_hit(benchmark::State& state) {
  engine();
  for (const String& s : labels()) ulra::text_width(s, 14, 400, 0);
  for (auto _ : state)
    for (const String& s : labels()) benchmark::DoNotOptimize(ulra::text_width(s, 14, 400, 0));
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(framework_measure_warm_hit);

// The framework's measure with its caches emptied before each pass: host shaping plus its own.
void framework_measure_cold(benchmark::State& state) {
  engine();
  for (auto _ : state) {
    state.PauseTiming();
    ulra::reset_shaping_caches();
    ulra::text_engine().styles.clear();
    state.ResumeTiming();
    for (const String& s : labels()) benchmark::DoNotOptimize(ulra::text_width(s, 14, 400, 0));
  }
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(framework_measure_cold);

// A glyph run looked up again (the host's warm hit for a run id).
void host_run_id_warm_hit(benchmark::State& state) {
  ulra::os::TextHost& t = engine().text();
  for (const String& s : labels()) t.glyph_run_id(s, 14, 400, 0);
  for (auto _ : state)
    for (const String& s : labels()) benchmark::DoNotOptimize(t.glyph_run_id(s, 14, 400, 0));
  state.SetItemsProcessed(state.iterations() * int64_t(labels().size()));
}
BENCHMARK(host_run_id_warm_hit);

// Fixed passes of each side, for counting instructions under callgrind, which this machine's
// other load cannot disturb:
//   HOSTTEXT_PASSES=50 valgrind --tool=callgrind --toggle-collect='*passes_host_cold*' ...
[[gnu::noinline]] void passes_raw(int n) {
  for (int i = 0; i < n; ++i)
    for (const String& s : labels()) benchmark::DoNotOptimize(raw().shape(s));
}

[[gnu::noinline]] void passes_same_runs(int n) {
  RawHarfBuzz& r = raw();
  for (int i = 0; i < n; ++i)
    for (const Segment& seg : segments()) {
      const String& s = labels()[seg.label];
      hb_buffer_clear_contents(r.buffer);
      hb_buffer_add_utf16(r.buffer, reinterpret_cast<const uint16_t*>(s.data()), int(s.size()),
                          unsigned(seg.start), seg.length);
      hb_buffer_guess_segment_properties(r.buffer);
      hb_shape(seg.cjk ? r.cjk : r.latin, r.buffer, nullptr, 0);
      benchmark::DoNotOptimize(hb_buffer_get_length(r.buffer));
    }
}

[[gnu::noinline]] void passes_host_cold(int n) {
  ulra::os::TextHost& t = engine().text();
  std::vector<double> out(4 * 64);
  for (int i = 0; i < n; ++i) {
    t.reset_caches();
    for (const String& s : labels()) benchmark::DoNotOptimize(t.shape_text(s, 14, 400, 0, out));
  }
}

[[gnu::noinline]] void passes_host_warm(int n) {
  ulra::os::TextHost& t = engine().text();
  std::vector<double> out(4 * 64);
  for (int i = 0; i < n; ++i)
    for (const String& s : labels()) benchmark::DoNotOptimize(t.shape_text(s, 14, 400, 0, out));
}

[[gnu::noinline]] void passes_framework_warm(int n) {
  for (int i = 0; i < n; ++i)
    for (const String& s : labels()) benchmark::DoNotOptimize(ulra::text_width(s, 14, 400, 0));
}

void run_passes(int n) {
  // Everything made once before counting: fonts, plans, caches.
  std::vector<double> out(4 * 64);
  for (const String& s : labels()) {
    raw().shape(s);
    engine().text().shape_text(s, 14, 400, 0, out);
    ulra::text_width(s, 14, 400, 0);
  }
  segments();
  passes_raw(n);
  passes_same_runs(n);
  passes_host_cold(n);
  passes_host_warm(n);
  passes_framework_warm(n);
}

// Keeps each benchmark's mean time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> per_label_ns;
  std::map<std::string, int64_t> iterations;  // of the last repetition (for instruction counts)
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Iteration || r.iterations == 0) continue;
      double ns = r.cpu_accumulated_time * 1e9 / double(r.iterations);
      // The fastest repetition: this machine's other load only ever adds time.
      std::string name = r.run_name.function_name;
      auto it = per_label_ns.find(name);
      if (it == per_label_ns.end() || ns < it->second) per_label_ns[name] = ns;
      iterations[name] = int64_t(r.iterations);
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (const char* passes = getenv("HOSTTEXT_PASSES")) {
    run_passes(std::atoi(passes));
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  auto& t = reporter.per_label_ns;
  double n = double(labels().size());
  auto per = [&](const char* name) { return t.count(name) ? t[name] / n : 0.0; };
  double raw_ns = per("raw_harfbuzz");
  std::printf("\n%zu labels, 14 px, mean per label:\n", labels().size());
  std::printf("  raw HarfBuzz            %9.1f ns\n", raw_ns);
  if (raw_ns > 0) {
    std::printf("  host shape, cold        %9.1f ns  ratio %.2fx (target <= 1.20x)\n",
                per("host_shape_cold"), per("host_shape_cold") / raw_ns);
    std::printf("  host shape, warm        %9.1f ns  ratio %.2fx\n", per("host_shape_warm"),
                per("host_shape_warm") / raw_ns);
    double same = per("raw_harfbuzz_same_runs");
    std::printf(
        "  raw HarfBuzz, the engine's %zu runs %9.1f ns  (cold against it %.2fx, warm %.2fx)\n",
        segments().size(), same, per("host_shape_cold") / same, per("host_shape_warm") / same);
    std::printf("  framework measure, cold %9.1f ns  ratio %.2fx\n", per("framework_measure_cold"),
                per("framework_measure_cold") / raw_ns);
  }
  std::printf("  framework measure, warm hit %7.1f ns  (budget 100 ns: %.2f of it)\n",
              per("framework_measure_warm_hit"), per("framework_measure_warm_hit") / 100.0);
  std::printf("  host run id, warm hit       %7.1f ns  (budget 100 ns: %.2f of it)\n",
              per("host_run_id_warm_hit"), per("host_run_id_warm_hit") / 100.0);
  if (getenv("HOSTTEXT_ITERATIONS"))
    for (auto& [name, count] : reporter.iterations)
      std::printf("  %s: %lld iterations\n", name.c_str(), (long long)count);
  benchmark::Shutdown();
  return 0;
}
