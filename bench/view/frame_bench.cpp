// A steady frame of a 10,000-row tree (label, bound colour, press handler) after one signal
// write, against one Dear ImGui frame of the same rows (headless: a context, a display size
// and a font atlas built once; NewFrame, the rows, EndFrame and Render, no backend). The
// peer submits only the rows in view through ImGuiListClipper, as an immediate-mode list
// would; its frame submitting all 10,000 rows is printed beside. Both run in this process on
// one thread; each side's statistic is its mean time per frame.
// Each of our frames is the window host's frame call, Tree::set_size at the same size.
// Allocations are counted by replacing operator new.
#include <benchmark/benchmark.h>

#include <imgui.h>
#include "bench/common/ratio_reporter.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "alloc_count.h"

#include "scroll/scroll_box.h"
#include "scroll/scroll_state.h"
#include "view/binding.h"

namespace ulra {
namespace {

constexpr int kRows = 10000;
// Rows of 23 points in a 600-point view: the selection moves between rows in view, so each
// write changes what both sides draw.
constexpr int kRowsInView = 26;
constexpr uint32_t kPlain = 0x202020FFu, kHot = 0x3060F0FFu;

std::vector<std::string> labels() {
  std::vector<std::string> out;
  for (int i = 0; i < kRows; ++i) out.push_back("Row " + std::to_string(i));
  return out;
}

// Each row's colour follows a signal of its own (its hover or press state): one write
// changes one row.
struct OwnSignals {
  Tree tree;
  std::vector<Signal<bool>> hot;
  double t{0};
  OwnSignals() {
    std::vector<std::string> names = labels();
    hot.reserve(kRows);
    for (int i = 0; i < kRows; ++i) hot.emplace_back(false);
    View root = tree.root_view();
    for (int i = 0; i < kRows; ++i) {
      root.child([&, i](View v) {
        set_words(
            v, String(names[static_cast<size_t>(i)].begin(), names[static_cast<size_t>(i)].end()));
        Signal<bool> h = hot[static_cast<size_t>(i)];
        set_ground(v, Live<uint32_t>([h] { return h.get() ? kHot : kPlain; }));
        v.on_press([] {});
      });
    }
    tree.set_size(800, 600, 0.0);
  }
};

// Every row's colour follows one selection signal. The rows are a page's list in a vertical
// scroll box filling the window, as the peer's rows sit in its scrolled window: rows out of
// view hold their colour getters, so one write runs the rows in view.
struct SharedSelection {
  Tree tree;
  Signal<int> selected{-1};
  std::shared_ptr<ScrollState> state = ScrollState::make(true, false, 1);
  double t{0};
  explicit SharedSelection(bool in_list) {
    // Words measured at fixed metrics, a row as tall as the peer's button and its spacing.
    tree.plain_measure = [](const String& s, const TextLook&, double, double) {
      return LaidSize{7.0 * static_cast<double>(s.size()), 23.0};
    };
    std::vector<std::string> names = labels();
    View root = tree.root_view();
    auto rows = [&](View parent) {
      for (int i = 0; i < kRows; ++i) {
        parent.child([&, i](View v) {
          set_words(v, String(names[static_cast<size_t>(i)].begin(),
                              names[static_cast<size_t>(i)].end()));
          Signal<int> s = selected;
          set_ground(v, Live<uint32_t>([s, i] { return s.get() == i ? kHot : kPlain; }));
          v.on_press([] {});
        });
      }
    };
    if (in_list) {
      root.child([&](View box) {
        set_width(box, std::optional<double>(800.0));
        set_height(box, std::optional<double>(600.0));
        scroll_area(box, state, ContentBuilder(rows));
      });
    } else {
      rows(root);
    }
    tree.set_size(800, 600, 0.0);
  }
};

uint64_t frame_allocs = 0, frames_counted = 0;

void BM_TreeSteadyFrame(benchmark::State& state) {
  OwnSignals s;
  int i = 0;
  // Warm: the lists reach their working capacity and the capped logs their cap.
  for (int warm = 0; warm < 5000; ++warm) {
    Signal<bool>& h = s.hot[static_cast<size_t>((warm * 7919) % kRows)];
    h.set(!h.untracked());
    s.tree.set_size(800, 600, s.t += 16);
  }
  uint64_t allocs = 0, frames = 0;
  for (auto _ : state) {
    uint64_t before = allocations;
    Signal<bool>& h = s.hot[static_cast<size_t>(i)];
    h.set(!h.untracked());
    s.tree.set_size(800, 600, s.t += 16);
    allocs += allocations - before;
    ++frames;
    i = (i + 7919) % kRows;
  }
  frame_allocs = allocs;
  frames_counted = frames;
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
}
BENCHMARK(BM_TreeSteadyFrame)->Unit(benchmark::kMicrosecond);

void shared_selection_frames(benchmark::State& state, bool in_list) {
  SharedSelection s(in_list);
  int i = 0;
  uint64_t allocs = 0, frames = 0;
  const TreeStats before = s.tree.stats;
  for (auto _ : state) {
    uint64_t before = allocations;
    s.selected.set(i);
    s.tree.set_size(800, 600, s.t += 16);
    allocs += allocations - before;
    ++frames;
    i = (i + 7) % kRowsInView;
  }
  state.counters["allocs_per_frame"] = static_cast<double>(allocs) / static_cast<double>(frames);
  const TreeStats& after = s.tree.stats;
  const double n = static_cast<double>(frames);
  state.counters["bindings_run"] =
      static_cast<double>(after.bindings_run - before.bindings_run) / n;
  state.counters["relinks"] = static_cast<double>(after.relinks - before.relinks) / n;
  state.counters["layout_visits"] =
      static_cast<double>(after.layout_visits - before.layout_visits) / n;
  state.counters["repaint_visits"] =
      static_cast<double>(after.repaint_visits - before.repaint_visits) / n;
}
void BM_TreeSharedSelectionFrame(benchmark::State& state) { shared_selection_frames(state, true); }
BENCHMARK(BM_TreeSharedSelectionFrame)->Unit(benchmark::kMicrosecond);
// The same rows as a plain column of the root: every row is laid and every getter runs.
void BM_TreeSharedSelectionColumnFrame(benchmark::State& state) {
  shared_selection_frames(state, false);
}
BENCHMARK(BM_TreeSharedSelectionColumnFrame)->Unit(benchmark::kMicrosecond);

void imgui_frames(benchmark::State& state, bool clipped) {
  std::vector<std::string> names = labels();
  ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  io.DisplaySize = ImVec2(800, 600);
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int w = 0, h = 0;
  io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  int selected = -1, frame_no = 0;
  auto one_frame = [&] {
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    auto row = [&](int i) {
      ImGui::PushID(i);
      ImU32 c = i == selected ? IM_COL32(0x30, 0x60, 0xF0, 0xFF) : IM_COL32(0x20, 0x20, 0x20, 0xFF);
      ImGui::PushStyleColor(ImGuiCol_Button, c);
      if (ImGui::Button(names[static_cast<size_t>(i)].c_str())) selected = i;
      ImGui::PopStyleColor();
      ImGui::PopID();
    };
    if (clipped) {
      ImGuiListClipper clipper;
      clipper.Begin(kRows);
      while (clipper.Step())
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(i);
    } else {
      for (int i = 0; i < kRows; ++i) row(i);
    }
    ImGui::End();
    ImGui::EndFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  };
  for (int warm = 0; warm < 4; ++warm) one_frame();
  for (auto _ : state) {
    selected = (frame_no++ * 7) % kRowsInView;  // the same one change per frame
    one_frame();
  }
  ImGui::DestroyContext();
}

void BM_ImGuiClipperFrame(benchmark::State& state) { imgui_frames(state, true); }
BENCHMARK(BM_ImGuiClipperFrame)->Unit(benchmark::kMicrosecond);
void BM_ImGuiAllRowsFrame(benchmark::State& state) { imgui_frames(state, false); }
BENCHMARK(BM_ImGuiAllRowsFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::RatioReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  const char* how = "same process, one thread, mean time per frame of each side";
  struct Row {
    const char *ours, *peer, *peer_work, *target;
  } rows[] = {
      {"BM_TreeSteadyFrame", "BM_ImGuiClipperFrame", "the rows in view, clipped", "0.1"},
      {"BM_TreeSharedSelectionFrame", "BM_ImGuiClipperFrame", "the rows in view, clipped", "1"},
      {"BM_TreeSharedSelectionColumnFrame", "BM_ImGuiClipperFrame", "the rows in view, clipped",
       "-"},
      {"BM_TreeSteadyFrame", "BM_ImGuiAllRowsFrame", "all 10,000 rows", "-"},
      {"BM_TreeSharedSelectionFrame", "BM_ImGuiAllRowsFrame", "all 10,000 rows", "-"},
  };
  for (const Row& r : rows) {
    auto o = rep.us.find(r.ours);
    auto p = rep.us.find(r.peer);
    if (o == rep.us.end() || p == rep.us.end()) continue;
    std::printf("%s against an ImGui frame of %s: %.2f us / %.2f us = %.4f (target %s; %s)\n",
                r.ours, r.peer_work, o->second, p->second, o->second / p->second, r.target, how);
  }
  if (ulra::frames_counted > 0) {
    std::printf(
        "steady frame allocations: %.3f per frame (target 0)\n",
        static_cast<double>(ulra::frame_allocs) / static_cast<double>(ulra::frames_counted));
  }
  benchmark::Shutdown();
  return 0;
}
