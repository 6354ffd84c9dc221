// The window paint pass at 800×600, scale 2, over a list of 1,000 rows (a box, two texts and
// a picture each): a forced repaint with nothing changed, a scroll by 3 device pixels (rides
// put out again), a scroll by half a device pixel (painted afresh), and one row moving,
// against Dear ImGui building the same list's draw list (headless, with its list clipper).
// The host shapes the texts (the test host's fixed metrics, its call log emptied each frame,
// a small cost on our side), so ours places glyphs as ImGui's AddText does.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <memory>
#include <string>

#include "alloc_count.h"
#include "hostapi/host.h"
#include "paint/instances.h"
#include "ratio_reporter.h"
#include "rides/rides.h"
#include "signals/signals.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "window/window_tree.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

// Stacked, the rows are 1,000 × 40 = 40,000 high, while the clipped list shows 580, so at most 16
// rows are even partly in view.
constexpr int kRows = 1000;
constexpr double kRowHeight = 40;

// The list under test, built once into the global window and view trees. Its two signals drive the
// changes: scroll shifts the whole content up and moving shifts one row sideways. A benchmark sets
// a signal and then calls frame, which runs the window frame that shows it.
struct List {
  Signal<double> scroll{0.0};
  Signal<double> moving{0.0};
  double t = 0;
  std::shared_ptr<testing::TestHost> host;
  List() {
    host = testing::install_test_host();
    host->slots.keeps_instance_groups.value = true;  // as the real renderer does
    host->slots.glyph_atlas_size.value = 2048;
    reset_ui_state();
    current_window_tree = WindowTree::make();
    install_paint_pass();
    make_view_tree([this](View root) {
      View list = root.child([](View) {});
      set_width(list, std::optional<double>(780.0));
      set_height(list, std::optional<double>(580.0));
      set_margin(list, Insets{10, 10, 10, 10});
      set_clips(list, true);
      View content = list.child([](View) {});
      set_drawn_off(content, Live<Point>([this] { return Point{0, -scroll.get()}; }), 0);
      Tree& tree = *current_view_tree;
      for (int i = 0; i < kRows; ++i) {
        View row = content.child([](View) {});
        set_width(row, std::optional<double>(760.0));
        set_height(row, std::optional<double>(kRowHeight));
        set_row(row, true);
        set_ground(row, i % 2 ? 0xf4f4f6ffu : 0xffffffffu);
        // The rows come from plain child calls, not from a keyed list, so the mark is set by hand.
        tree.node(row.id().slot).keyed_row = true;
        // Row 5 lies from 200 to 240 in the content, so it is in view when scroll is 0.
        if (i == 5)
          tree.node(row.id().slot).cold().moved_by = [this] { return Point{moving.get(), 0}; };
        for (int k = 0; k < 2; ++k) {
          View text = row.child([](View) {});
          set_width(text, std::optional<double>(300.0));
          set_height(text, std::optional<double>(20.0));
          // The 2,000 text nodes hold eleven different strings: "Segment 0" to "Segment 9" and the
          // time.
          set_words(text, k == 0 ? u"Segment " + std::u16string(1, u'0' + i % 10) : u"00:01:23");
        }
        View picture = row.child([](View) {});
        set_width(picture, std::optional<double>(60.0));
        set_height(picture, std::optional<double>(kRowHeight));
        // The step runs during later paints, so it captures i by value. At scale 2 the picture is
        // 120 by 80 device pixels.
        picture_steps.set(picture.id(), [i](WindowTree& w, double x, double y, double s,
                                            double opacity, bool painted) {
          if (!painted) return;
          push_inst(w.instances, x, y, 60 * s, kRowHeight * s, 0,
                    static_cast<double>(InstanceKind::image), 0, 0, 0xffffffffu, opacity, 0, 0, 1,
                    1);
          // Writes into the instance just pushed, so it must follow push_inst directly. Ids run
          // from 1 to 50: row 49 gets 50 and row 50 gets 1 again.
          w.instances.last()[slot::texture] = 1 + i % 50;  // an image id of the one table
        });
      }
    });
    // Two frames run here, so no timed frame is the first to meet the list.
    frame();
    frame();
  }
  void frame() {
    host->clear_log();
    window_frame(800, 600, 2, t += 16);
  }
};

// Made on first use and never deleted. The benchmarks share it, so the scroll and moving values
// one leaves behind are where the next begins.
List& list() {
  static List* l = new List;
  return *l;
}

// Calls step and then one frame per iteration. Both are timed, but allocations are counted from
// after step, so those made while setting a signal are left out.
template <class Step>
void run(benchmark::State& state, Step step) {
  List& l = list();
  uint64_t allocs = 0;
  int64_t frames = 0;
  double build = 0, layout = 0, paint = 0;
  for (auto _ : state) {
    step(l);
    uint64_t a = allocations;
    l.frame();
    allocs += allocations - a;
    WindowTree& w = window_tree();
    build += w.build_ms;
    layout += w.layout_ms;
    paint += w.paint_ms;
    ++frames;
  }
  double n = static_cast<double>(frames);
  // These figures are read once after the loop and are not divided by the number of frames, unlike
  // the allocations and the three timings.
  const PaintPassStats& s = paint_pass_stats();
  state.counters["allocs"] = static_cast<double>(allocs) / n;
  state.counters["instances"] = static_cast<int32_t>(window_tree().instances.count);
  state.counters["kept"] = static_cast<double>(s.kept_instances);
  state.counters["rides_reused"] = s.rides_reused;
  state.counters["recorded"] = s.recordings_made;
  state.counters["visited"] = s.nodes_visited;
  state.counters["skipped"] = s.subtrees_skipped;
  // The sums are in milliseconds: 5 ms over 20 frames is 0.25 ms, reported as 250.
  state.counters["build_us"] = build / n * 1e3;
  state.counters["layout_us"] = layout / n * 1e3;
  state.counters["paint_us"] = paint / n * 1e3;
}

void BM_ForcedRepaintUnchanged(benchmark::State& state) {
  run(state, [](List&) {});
}
BENCHMARK(BM_ForcedRepaintUnchanged)->Unit(benchmark::kMicrosecond);

void BM_Scroll3px(benchmark::State& state) {
  run(state, [](List& l) {
    double v = l.scroll.untracked();
    l.scroll.set(v >= 3000 ? 0 : v + 1.5);  // 3 device pixels
  });
}
BENCHMARK(BM_Scroll3px)->Unit(benchmark::kMicrosecond);

void BM_ScrollHalfPx(benchmark::State& state) {
  run(state, [](List& l) {
    double v = l.scroll.untracked();
    // The offset alternates between half and whole device pixels (0.5, 1, 1.5), but its shift from
    // the frame before is a half each time, except on the wrap to 0.
    l.scroll.set(v >= 3000 ? 0 : v + 0.25);  // half a device pixel
  });
}
BENCHMARK(BM_ScrollHalfPx)->Unit(benchmark::kMicrosecond);

void BM_OneMovingRow(benchmark::State& state) {
  run(state, [](List& l) {
    // Brings row 5 back into view, since an earlier scroll benchmark may have left the shared list
    // elsewhere.
    l.scroll.set(0);
    double v = l.moving.untracked();
    l.moving.set(v >= 100 ? 0 : v + 1);
  });
}
BENCHMARK(BM_OneMovingRow)->Unit(benchmark::kMicrosecond);

void BM_ImGuiList(benchmark::State& state) {
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.DisplayFramebufferScale = ImVec2(2, 2);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  // With no renderer backend, this call is what builds the font atlas that NewFrame needs; the
  // pixels and size are not used afterwards.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  float scroll = 0;
  int64_t vertices = 0;
  auto one_frame = [&] {
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    // ImGui applies this at the window's next Begin, so each frame is drawn at the offset asked
    // for one frame earlier.
    ImGui::SetScrollY(scroll);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    ImGuiListClipper clipper;
    // Giving the row height spares the clipper from measuring the first row.
    clipper.Begin(kRows, static_cast<float>(kRowHeight));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ImVec2 p = ImGui::GetCursorScreenPos();
        dl->AddRectFilled(
            p, ImVec2(p.x + 760, p.y + kRowHeight),
            i % 2 ? IM_COL32(0xf4, 0xf4, 0xf6, 0xff) : IM_COL32(0xff, 0xff, 0xff, 0xff));
        char name[16];
        std::snprintf(name, sizeof name, "Segment %d", i % 10);
        dl->AddText(p, IM_COL32(0, 0, 0, 255), name);
        dl->AddText(ImVec2(p.x + 300, p.y), IM_COL32(0, 0, 0, 255), "00:01:23");
        dl->AddImage(io.Fonts->TexID, ImVec2(p.x + 600, p.y), ImVec2(p.x + 660, p.y + 40));
        ImGui::Dummy(ImVec2(760, static_cast<float>(kRowHeight)));
      }
    }
    ImGui::End();
    ImGui::EndFrame();
    ImGui::Render();
    vertices = ImGui::GetDrawData()->TotalVtxCount;
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  // Untimed frames let the window learn its content size, and so its scroll range, before the
  // timed loop.
  for (int warm = 0; warm < 4; ++warm) one_frame();
  for (auto _ : state) {
    scroll = scroll >= 3000 ? 0 : scroll + 1.5f;
    one_frame();
  }
  state.counters["vertices"] = static_cast<double>(vertices);
  ImGui::DestroyContext();
}
BENCHMARK(BM_ImGuiList)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  double peer = rep.of("BM_ImGuiList");
  for (const char* ours :
       {"BM_ForcedRepaintUnchanged", "BM_Scroll3px", "BM_ScrollHalfPx", "BM_OneMovingRow"}) {
    double o = rep.of(ours);
    // A benchmark left out by a filter has no time to compare, so its line is dropped and a
    // division by zero avoided.
    if (o <= 0 || peer <= 0) continue;
    std::printf("%s against ImGui's draw list: %.2f us / %.2f us = %.3f\n", ours, o, peer,
                o / peer);
  }
  // The shared List is never deleted, so its signals still exist while the views bound to them are
  // let go.
  ulra::reset_ui_state();
  benchmark::Shutdown();
  return 0;
}
