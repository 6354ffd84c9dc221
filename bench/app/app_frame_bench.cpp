// A window of 600 tiles, each with a badge and a two-word label, run through the whole frame
// step of the application object (frame start, host cells, the tree pass with its layout and
// paint, damage and present, the next-frame rule), against Dear ImGui drawing the same scene
// headless (NewFrame, the draw-list calls with a hover test per tile, EndFrame, Render).
// Full frame: the tiles' builder read a value that changed, so every record is built again.
// Hover-only frame: the pointer moved to another tile; nothing the builder read changed, so
// the frame takes the repaint-only path: the tile painter lists the two tiles whose hover
// changed and paints them again in place, and the present compares only their instances.
// Through the real pipeline (the view tree, flex layout, words and the window paint pass):
// hover-only, recolour and rebuild frames of the same tiles as view-tree nodes.
// Times are processor times (the machine may be shared), medians of five repetitions; each
// frame's heap allocations are counted. The two scenes share the framework's window state, so
// their repetitions are not interleaved.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/window_parts.h"
#include "bench/common/alloc_count.h"
#include "bench/common/ratio_reporter.h"
#include "bench/common/real_text.h"
#include "frame_watch/frame_watch.h"
#include "hostapi/host.h"
#include "paint/clip_stack.h"
#include "paint/instances.h"
#include "runtime/app.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/builders.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

bool g_real_text = false;  // "--real-text": the host's text engine in place of fixed metrics

constexpr double kW = 1600, kH = 1000;
constexpr int kCols = 30, kRows = 20, kTiles = kCols * kRows;
constexpr double kTileW = kW / kCols, kTileH = kH / kRows;
constexpr int kLabelChars = 9;  // "tile 123" and a space

// The host: a clock and nothing else; every other answer is the default.
struct BenchHost : Host {
  double clock = 0;
  FrameFn frame_fn = nullptr;
  PointerFn pointer_fn = nullptr;
  void run(const String&, FrameFn frame, PointerFn pointer, WheelFn, KeyFn, TextFn) override {
    frame_fn = frame;
    pointer_fn = pointer;
  }
  double now_ms() override { return clock; }
  bool set_completion_handler(CompletionHandler) override { return true; }
};

struct Scene {
  std::shared_ptr<BenchHost> host = std::make_shared<BenchHost>();
  Signal<int32_t> version{0};
  std::vector<String> labels;
  // What the last paint made of each record: its first instance and instance count, and the
  // tile it painted hot.
  std::vector<std::pair<int32_t, int32_t>> painted;
  int32_t hot_record = -1;
  std::vector<int32_t> tile_records;  // the record of each tile, as the last paint saw them
  InstanceArray scratch;

  Scene() {
    set_host(host);
    for (int i = 0; i < kTiles; ++i) labels.push_back(u"tile " + to_u16(i));
    reset_ui_state();
    current_window_tree = WindowTree::make();
    install_layout_and_paint();
    run_app(u"bench", [this](WindowTree& w) { build(w); });
    for (int i = 0; i < 3; ++i) frame();
  }

  static String to_u16(int i) {
    std::string s = std::to_string(i);
    return String(s.begin(), s.end());
  }

  void build(WindowTree& w) {
    int32_t v = version.get();
    for (int i = 0; i < kTiles; ++i) {
      int32_t tile = w.take_pooled_entry(1, true, true, static_cast<uint32_t>(i + 1));
      w.node(tile).tag = v;
      with_scope(tile, [&] {
        w.push_node(2);  // badge
        int32_t label = w.push_node(3);
        w.node(label).text = labels[static_cast<size_t>(i)];
      });
    }
  }

  // A grid: each tile in its cell, the badge at its top right, the label along its foot.
  void install_layout_and_paint() {
    WindowHostHooks& hooks = window_host_hooks();
    hooks.layout_record = [](WindowTree& w, int32_t root, double width, double height) {
      UiNode& r = w.node(root);
      r.x = r.y = 0;
      r.laid_width = width;
      r.laid_height = height;
      int tile = 0;
      for (int32_t i = 0; i < w.node_count; ++i) {
        UiNode& n = w.node(i);
        if (n.kind != 1) continue;
        n.x = (tile % kCols) * kTileW + 2;
        n.y = (tile / kCols) * kTileH + 2;
        n.laid_width = kTileW - 4;
        n.laid_height = kTileH - 4;
        ++tile;
        for (int32_t c = n.first_child; c >= 0; c = w.node(c).next_sibling) {
          UiNode& k = w.node(c);
          bool badge = k.kind == 2;
          k.x = badge ? n.x + n.laid_width - 12 : n.x + 3;
          k.y = badge ? n.y + 2 : n.y + n.laid_height - 12;
          k.laid_width = badge ? 10 : n.laid_width - 6;
          k.laid_height = 10;
        }
      }
    };
    hooks.paint_pass = [this](WindowTree& w, int32_t) {
      InstanceArray& out = w.instances;
      painted.assign(static_cast<size_t>(w.node_count), {0, 0});
      tile_records.clear();
      hot_record = -1;
      push_clip(0, 0, kW, kH);
      for (int32_t i = 0; i < w.node_count; ++i) {
        int32_t first = out.count;
        paint_record(w, i, out);
        painted[static_cast<size_t>(i)] = {first, out.count - first};
      }
      pop_clip();
    };
    // The repaint-only path: what the pointer is over is the only thing the paint reads that
    // the build does not.
    RepaintHooks& repaint = repaint_hooks();
    repaint.changed_records = [this](WindowTree& w) -> std::optional<std::vector<int32_t>> {
      if (static_cast<int32_t>(painted.size()) != w.node_count) return std::nullopt;
      int32_t now = hot_at(w);
      if (now == hot_record) return std::vector<int32_t>{};
      std::vector<int32_t> out;
      if (hot_record >= 0) out.push_back(hot_record);
      if (now >= 0) out.push_back(now);
      return out;
    };
    repaint.repaint_records =
        [this](WindowTree& w,
               std::span<const int32_t> records) -> std::optional<std::vector<int32_t>> {
      std::vector<int32_t> rewritten;
      push_clip(0, 0, kW, kH);
      for (int32_t r : records) {
        auto [first, count] = painted[static_cast<size_t>(r)];
        scratch.count = 0;
        paint_record(w, r, scratch);
        if (scratch.count != count) {
          pop_clip();
          return std::nullopt;
        }
        std::copy(scratch.at(0), scratch.at(0) + static_cast<size_t>(count) * kInstanceSize,
                  w.instances.at(first));
        for (int32_t k = 0; k < count; ++k) rewritten.push_back(first + k);
      }
      pop_clip();
      hot_record = hot_at(w);
      return rewritten;
    };
  }

  static bool under_pointer(const WindowTree& w, const UiNode& n) {
    return w.pointer_x >= n.x && w.pointer_x < n.x + n.laid_width && w.pointer_y >= n.y &&
           w.pointer_y < n.y + n.laid_height;
  }

  // The tile record under the pointer, -1 when none.
  int32_t hot_at(WindowTree& w) const {
    int col = static_cast<int>(w.pointer_x / kTileW), row = static_cast<int>(w.pointer_y / kTileH);
    if (w.pointer_x < 0 || w.pointer_y < 0 || col >= kCols || row >= kRows) return -1;
    size_t tile = static_cast<size_t>(row * kCols + col);
    if (tile >= tile_records.size()) return -1;
    return under_pointer(w, w.node(tile_records[tile])) ? tile_records[tile] : -1;
  }

  void paint_record(WindowTree& w, int32_t i, InstanceArray& out) {
    const UiNode& n = w.node(i);
    if (n.kind == 1) {
      bool hot = under_pointer(w, n);
      if (hot) hot_record = i;
      if (&out == &w.instances) tile_records.push_back(i);
      push_box(out, n.x, n.y, n.laid_width, n.laid_height, 6, hot ? 0x3060F0FFu : 0x202428FFu, 1,
               0x808080FFu, 1);
    } else if (n.kind == 2) {
      push_box(out, n.x, n.y, n.laid_width, n.laid_height, 5, 0xE04040FFu, 0, 0, 1);
    } else if (n.kind == 3) {
      for (size_t c = 0; c < n.text.size(); ++c)
        push_inst(out, n.x + static_cast<double>(c) * 4.5, n.y, 4, 8, 0, 1, 0, 0, 0xE0E0E0FFu, 1,
                  static_cast<double>(n.text[c] % 64) * 5, 0, 4, 8);
    }
  }

  void frame() {
    host->clock += 16;
    host->frame_fn(kW, kH, 1, host->clock);
  }
  void hover(int tile) {
    WindowTree& w = window_tree();
    w.pointer_x = (tile % kCols) * kTileW + kTileW / 2;
    w.pointer_y = (tile / kCols) * kTileH + kTileH / 2;
    host->pointer_fn(1, w.pointer_x, w.pointer_y, 0);
  }
};

Scene& scene() {
  static Scene* s = new Scene;  // never destroyed: the tree outlives the benchmarks
  return *s;
}

void BM_AppFullFrame(benchmark::State& state) {
  Scene& s = scene();
  for (auto _ : state) {
    s.version.set(s.version.untracked() + 1);
    s.frame();
  }
  state.counters["instances"] = static_cast<int32_t>(window_tree().instances.count);
  state.counters["records"] = window_tree().node_count;
}
BENCHMARK(BM_AppFullFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_AppHoverFrame(benchmark::State& state) {
  Scene& s = scene();
  int tile = 0;
  int64_t alone_before = frame_watch().painted_alone;
  for (auto _ : state) {
    tile = (tile + 37) % kTiles;
    s.hover(tile);
    s.frame();
  }
  // The share of hover frames the repaint-only path served.
  state.counters["alone"] = static_cast<double>(frame_watch().painted_alone - alone_before) /
                            static_cast<double>(state.iterations());
}
BENCHMARK(BM_AppHoverFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

struct ImGuiScene {
  static constexpr int kBands = 5, kBandCols = kCols / kBands;
  std::vector<std::string> labels, band_names;
  ImGuiScene() {
    for (int b = 0; b < kBands; ++b) band_names.push_back("tiles" + std::to_string(b));
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(kW), static_cast<float>(kH));
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    for (int i = 0; i < kTiles; ++i) labels.push_back("tile " + std::to_string(i));
    for (int i = 0; i < 3; ++i) frame();
  }
  ~ImGuiScene() { ImGui::DestroyContext(); }
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    // One window per band of columns: a draw list holds at most 65,536 vertices.
    for (int band = 0; band < kBands; ++band) {
      float bx = static_cast<float>(band * kBandCols * kTileW);
      ImGui::SetNextWindowPos(ImVec2(bx, 0));
      ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kBandCols * kTileW), io.DisplaySize.y));
      ImGui::Begin(band_names[static_cast<size_t>(band)].c_str(), nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
      ImDrawList* dl = ImGui::GetWindowDrawList();
      for (int i = 0; i < kTiles; ++i) {
        if ((i % kCols) / kBandCols != band) continue;
        ImVec2 a(static_cast<float>((i % kCols) * kTileW + 2),
                 static_cast<float>((i / kCols) * kTileH + 2));
        ImVec2 b(a.x + static_cast<float>(kTileW - 4), a.y + static_cast<float>(kTileH - 4));
        bool hot = ImGui::IsMouseHoveringRect(a, b);
        dl->AddRectFilled(
            a, b, hot ? IM_COL32(0x30, 0x60, 0xF0, 0xFF) : IM_COL32(0x20, 0x24, 0x28, 0xFF), 6.0f);
        dl->AddRect(a, b, IM_COL32(0x80, 0x80, 0x80, 0xFF), 6.0f);
        dl->AddRectFilled(ImVec2(b.x - 12, a.y + 2), ImVec2(b.x - 2, a.y + 12),
                          IM_COL32(0xE0, 0x40, 0x40, 0xFF), 5.0f);
        const std::string& t = labels[static_cast<size_t>(i)];
        dl->AddText(ImVec2(a.x + 3, b.y - 12), IM_COL32(0xE0, 0xE0, 0xE0, 0xFF), t.data(),
                    t.data() + t.size());
      }
      ImGui::End();
    }
    ImGui::EndFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
};

void BM_ImGuiFullFrame(benchmark::State& state) {
  ImGuiScene s;
  for (auto _ : state) s.frame();
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_ImGuiFullFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

// Immediate mode has no lighter frame: a pointer move draws the whole window again.
void BM_ImGuiHoverFrame(benchmark::State& state) {
  ImGuiScene s;
  int tile = 0;
  for (auto _ : state) {
    tile = (tile + 37) % kTiles;
    ImGui::GetIO().MousePos = ImVec2(static_cast<float>((tile % kCols) * kTileW + kTileW / 2),
                                     static_cast<float>((tile / kCols) * kTileH + kTileH / 2));
    s.frame();
  }
}
BENCHMARK(BM_ImGuiHoverFrame)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

// The same 600 tiles as view-tree nodes through the real pipeline: the app's window parts, the
// view tree, flex layout, words shaped and placed (the test host's fixed metrics, its call log
// emptied each frame, under 0.1% of the frame) and the real window paint pass. Each tile is a
// rounded box with an edge, a round badge and its label, as the ImGui scene draws.
// Hover: a pointer move over tiles with no hover look reads nothing the build, the layout or
// the paint read, so the frame keeps the last pass's instances.
// Recolour: every tile's ground follows one signal, written each frame.
// Rebuild: the grid is picked by a key written each frame, so all 600 tiles are built anew.
struct TreeScene {
  std::shared_ptr<testing::TestHost> host;
  Signal<int32_t> tint{0};
  Signal<int32_t> build_key{0};
  TreeScene() {
    host = testing::install_test_host();
    if (g_real_text) bench::use_real_text(*host);
    host->slots.glyph_atlas_size.value = 2048;
    reset_ui_state();
    window_host_hooks() = WindowHostHooks{};
    repaint_hooks() = RepaintHooks{};
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    window_tree_build_hook = place_old_views;
    install_window_parts();
    Signal<int32_t> t = tint, k = build_key;
    run_app(u"bench", {}, [t, k](View root) {
      pick_keyed(
          root, [k] { return k.get(); },
          [t](View grid, int32_t) {
            for (int r = 0; r < kRows; ++r) {
              grid.child([r, t](View row) {
                set_row(row, true);
                for (int c = 0; c < kCols; ++c) {
                  int i = r * kCols + c;
                  row.child([i, t](View tile) {
                    set_width(tile, std::optional<double>(kTileW - 4));
                    set_height(tile, std::optional<double>(kTileH - 4));
                    set_ground(tile, Live<uint32_t>(
                                         [t] { return t.get() % 2 ? 0x3060F0FFu : 0x202428FFu; }));
                    set_radius(tile, 6.0);
                    set_edge(tile, Edge{1, 0x808080FFu});
                    tile.child([](View badge) {
                      set_width(badge, std::optional<double>(10));
                      set_height(badge, std::optional<double>(10));
                      set_ground(badge, 0xE04040FFu);
                      set_radius(badge, 5.0);
                    });
                    tile.child([i](View label) { set_words(label, Scene::to_u16(i)); });
                  });
                }
              });
            }
          },
          true);
    });
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    host->clear_log();
    host->advance(16);
    host->run_frame(kW, kH, 1);
  }
  void hover(int tile) {
    host->pointer(1, (tile % kCols) * kTileW + kTileW / 2, (tile / kCols) * kTileH + kTileH / 2, 0);
  }
};

TreeScene& tree_scene() {
  static TreeScene* s = new TreeScene;  // never destroyed, as the other scene
  return *s;
}

void BM_AppHoverFrameRealPass(benchmark::State& state) {
  TreeScene& s = tree_scene();
  int tile = 0;
  int64_t alone_before = frame_watch().painted_alone;
  const uint64_t allocs_before = allocations;
  for (auto _ : state) {
    tile = (tile + 37) % kTiles;
    s.hover(tile);
    s.frame();
  }
  state.counters["allocs"] =
      static_cast<double>(allocations - allocs_before) / static_cast<double>(state.iterations());
  state.counters["alone"] = static_cast<double>(frame_watch().painted_alone - alone_before) /
                            static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<int32_t>(window_tree().instances.count);
}
BENCHMARK(BM_AppHoverFrameRealPass)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_AppRecolourFrameRealPass(benchmark::State& state) {
  TreeScene& s = tree_scene();
  const int32_t paint_before = frame_watch().paint_frames;
  int64_t in_place = 0;
  const uint64_t allocs_before = allocations;
  for (auto _ : state) {
    s.tint.set(s.tint.untracked() + 1);
    s.frame();
    in_place += paint_pass_stats().rewritten_in_place > 0 ? 1 : 0;
  }
  state.counters["allocs"] =
      static_cast<double>(allocations - allocs_before) / static_cast<double>(state.iterations());
  state.counters["paint_only"] = static_cast<double>(frame_watch().paint_frames - paint_before) /
                                 static_cast<double>(state.iterations());
  // The share of frames that rewrote the tiles where they lay instead of running the pass.
  state.counters["in_place"] =
      static_cast<double>(in_place) / static_cast<double>(state.iterations());
  state.counters["instances"] = static_cast<int32_t>(window_tree().instances.count);
}
BENCHMARK(BM_AppRecolourFrameRealPass)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

void BM_AppRebuildFrameRealPass(benchmark::State& state) {
  TreeScene& s = tree_scene();
  const uint64_t allocs_before = allocations;
  for (auto _ : state) {
    s.build_key.set(s.build_key.untracked() + 1);
    s.frame();
  }
  state.counters["allocs"] =
      static_cast<double>(allocations - allocs_before) / static_cast<double>(state.iterations());

  state.counters["instances"] = static_cast<int32_t>(window_tree().instances.count);
}
BENCHMARK(BM_AppRebuildFrameRealPass)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly();

}  // namespace
}  // namespace ulra

namespace {

// The targets are medians: keep each benchmark's median beside the shared reporter's means.
class MedianReporter : public bench::RatioReporter {
 public:
  std::map<std::string, double> median_us;
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      median_us[r.run_name.function_name] = r.GetAdjustedCPUTime();  // in microseconds
    }
  }
  double of(const std::string& name) const {
    auto it = median_us.find(name);
    return it == median_us.end() ? RatioReporter::of(name) : it->second;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ulra::g_real_text = bench::take_real_text_flag(argc, argv);
  benchmark::Initialize(&argc, argv);
  MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto report = [&](const char* ours, const char* peer, double budget_us, const char* what) {
    double o = rep.of(ours), p = rep.of(peer);
    if (o <= 0 || p <= 0) return;
    std::printf(
        "%s (processor time, medians): %.1f us against ImGui's %.1f us = %.2f; %.2f of the %.0f us "
        "budget\n",
        what, o, p, o / p, o / budget_us, budget_us);
  };
  report("BM_AppFullFrame", "BM_ImGuiFullFrame", 1000, "full frame of 600 tiles");
  report("BM_AppHoverFrame", "BM_ImGuiHoverFrame", 100, "hover-only frame of 600 tiles");
  report("BM_AppHoverFrameRealPass", "BM_ImGuiHoverFrame", 100,
         "hover-only frame of 600 view-tree tiles through the real pipeline");
  report("BM_AppRecolourFrameRealPass", "BM_ImGuiFullFrame", 1000,
         "recolour of 600 view-tree tiles through the real pipeline");
  report("BM_AppRebuildFrameRealPass", "BM_ImGuiFullFrame", 1000,
         "rebuild of 600 view-tree tiles through the real pipeline");
  benchmark::Shutdown();
  return 0;
}
