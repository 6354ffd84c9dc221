// The renderer on llvmpipe (EGL surfaceless): a frame of 20,000 mixed instances at 1920 x 1080,
// its upload alone, and an unchanged frame whose damage is empty. The last is reported as a
// share of the whole frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/render/renderer.h"

namespace render = ulra::os::render;

namespace {

constexpr int kW = 1920, kH = 1080, kCount = 20000;

// Cards as a list view paints them: a shadow, a box (every fifth with a border), a line of
// twelve glyphs and a rule under it; 15 instances a card.
std::vector<double> mixed_frame() {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> all;
  auto add = [&](int kind, double x, double y, double w, double h) {
    std::vector<double> n(60, 0.0);
    n[0] = x;
    n[1] = y;
    n[2] = w;
    n[3] = h;
    n[5] = kind;
    n[16] = n[17] = -1e9;
    n[18] = n[19] = 1e9;
    n[8] = u(rng);
    n[9] = u(rng);
    n[10] = u(rng);
    n[11] = 0.6 + u(rng) * 0.4;
    all.insert(all.end(), n.begin(), n.end());
    return all.size() - 60;
  };
  for (int card = 0; all.size() / 60 < kCount; ++card) {
    double x = u(rng) * (kW - 140), y = u(rng) * (kH - 40);
    size_t s = add(2, x, y, 120, 28);
    all[s + 7] = 3;
    all[s + 36] = all[s + 37] = all[s + 38] = all[s + 39] = 6;
    size_t b = add(0, x, y, 120, 28);
    all[b + 36] = all[b + 37] = all[b + 38] = all[b + 39] = 6;
    if (card % 5 == 0) {
      all[b + 6] = 1;
      all[b + 12] = all[b + 13] = all[b + 14] = all[b + 15] = 1;
    }
    for (int g = 0; g < 12 && all.size() / 60 < kCount; ++g) {
      size_t i = add(1, std::floor(x) + 6 + 8 * g, std::floor(y) + 7, 8, 14);
      all[i + 12] = ((card * 12 + g) % 64) * 8;
      all[i + 14] = 8;
      all[i + 15] = 14;
    }
    if (all.size() / 60 < kCount) {
      size_t l = add(10, x + 4, y + 25, 112, 2);
      all[l + 4] = 0.5;
      all[l + 13] = 0.5;
      all[l + 14] = 1;
      all[l + 15] = 0.5;
    }
  }
  return all;
}

bool ready() {
  static bool ok = [] {
    if (!render::start_offscreen()) return false;
    render::wait_for_variants();
    render::select_render_window(0);
    render::set_frame_params(kW, kH, kW, kH, 1);
    // The driver compiles its own code for each program at first use: not part of a frame.
    std::vector<double> frame = mixed_frame();
    for (int i = 0; i < 2; ++i) {
      render::add_damage(0, 0, -1, -1);
      render::draw_instances(frame, kCount, 0.1, 0.1, 0.1);
      render::finish();
    }
    return true;
  }();
  return ok;
}

void whole_frame(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no OpenGL device");
  static const std::vector<double> frame = mixed_frame();
  for (auto _ : state) {
    render::add_damage(0, 0, -1, -1);
    render::draw_instances(frame, kCount, 0.1, 0.1, 0.1);
    render::finish();
  }
  state.counters["instances"] = kCount;
}

void upload_only(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no OpenGL device");
  static const std::vector<double> frame = mixed_frame();
  // A frame with damage that meets no pixel: the upload and nothing drawn.
  for (auto _ : state) {
    render::add_damage(-100, -100, 10, 10);
    render::draw_instances(frame, kCount, 0.1, 0.1, 0.1);
    render::finish();
  }
}

void unchanged_frame(benchmark::State& state) {
  if (!ready()) return state.SkipWithError("no OpenGL device");
  static const std::vector<double> frame = mixed_frame();
  render::draw_instances(frame, kCount, 0.1, 0.1, 0.1);
  render::finish();
  for (auto _ : state) {
    render::add_damage(0, 0, 0, 0);
    render::draw_instances(frame, kCount, 0.1, 0.1, 0.1);
    render::finish();
  }
}

BENCHMARK(whole_frame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(upload_only)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(unchanged_frame)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
