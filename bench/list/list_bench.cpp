// A list of 1,000, 10,000 or 100,000 rows, 800 by 600, each row a 24 px box with an icon, a label
// and a value. Three scroll paths, a frame each step: a wheel notch (120 px) a frame, a thumb drag
// over half of the list in 60 frames, and a jump to the end and back. Ours lays the window
// tree out (the list lays the rows it shows), with made-up text measures (7 px a character)
// and no paint. The peer runs a Dear ImGui frame whose list clipper submits the rows it
// shows, doing the same work: each row's icon, label and value placed as items of the same
// made-up sizes, nothing drawn (BM_ImGuiClipper). Beside it, ImGui measuring and drawing the
// texts' glyphs (BM_ImGuiClipperText), which ours does not do here. Counters: rows built per
// frame. The sizes show whether a frame's cost follows the rows in view rather than the list.
#include <benchmark/benchmark.h>
#include <imgui.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_count.h"
#include "scroll/list.h"
#include "style/tokens.h"
#include "window/window_tree.h"
#include "window_layout/layout_pass.h"

namespace {

using namespace ulra;

constexpr double kRowHeight = 24, kWidth = 800, kHeight = 600;

MeasuredSize chars(int n, double w, int32_t wm) {
  double natural = n * 7.0;
  return MeasuredSize{wm == 1 ? w : wm == 2 ? std::min(natural, w) : natural, 16};
}

struct Ours {
  WindowTree w;
  ListState list;
  std::vector<std::vector<int32_t>> free_rows;  // records of rows that went, by row root
  int32_t list_index{1};
  int32_t rows;

  int32_t add(int32_t parent) {
    int32_t i = int32_t(w.nodes.size());
    w.nodes.push_back(std::make_unique<UiNode>());
    w.node_count = int32_t(w.nodes.size());
    link(parent, i);
    return i;
  }
  void link(int32_t parent, int32_t i) {
    UiNode& n = w.node(i);
    n.parent = parent;
    n.next_sibling = -1;
    if (parent >= 0) w.append_child_record(parent, i);
  }
  explicit Ours(int32_t n) : rows(n) {
    add(-1);  // root column
    UiNode& l = w.node(add(0));
    l.kind = 2;
    l.height_rule = BoxSize::grow(1);
    list.reset_rows(rows, kRowHeight);
    list.make_row = [this](WindowTree& win, int32_t row) {
      int32_t root;
      if (!free_rows.empty()) {
        root = free_rows.back()[0];
        free_rows.pop_back();
      } else {
        root = int32_t(win.nodes.size());
        win.nodes.push_back(std::make_unique<UiNode>());
        win.node_count = int32_t(win.nodes.size());
        UiNode& r = win.node(root);
        r.axis = 0;
        r.gap = 8;
        r.align = int32_t(Align::ACenter);
        r.padding[0] = r.padding[2] = 8;
        r.height_rule = BoxSize::fixed(kRowHeight);
        int32_t icon = add(root);
        win.node(icon).width_rule = BoxSize::fixed(16);
        win.node(icon).height_rule = BoxSize::fixed(16);
        for (int k = 0; k < 2; ++k) {
          UiNode& t = win.node(add(root));
          t.kind = 5;
          if (k == 0) t.width_rule = BoxSize::grow(1);
        }
      }
      // The row's content: label and value lengths follow the row.
      UiNode& r = win.node(root);
      int32_t label = win.node(r.first_child).next_sibling;
      int32_t value = win.node(label).next_sibling;
      int a = 8 + row % 13, b = 3 + row % 5;
      win.node(label).picture_measure = [a](double w, int32_t m, double, int32_t) {
        return chars(a, w, m);
      };
      win.node(label).picture_path = u"label";
      win.node(label).picture_width = a;  // the content stamp
      win.node(value).picture_measure = [b](double w, int32_t m, double, int32_t) {
        return chars(b, w, m);
      };
      win.node(value).picture_width = b;
      return root;
    };
    list.release_row = [this](WindowTree&, int32_t node) { free_rows.push_back({node}); };
    w.lay_out_list_rows = [this](WindowTree& win, int32_t i, double x, double y, double width,
                                 double height) {
      list_layout_rows(win, list, i, x, y, width, height);
    };
    frame();
  }
  void frame() {
    ++w.frame_count;
    lay_out_at(w, 0, 0, 0, kWidth, kHeight);
  }
};

struct Peer {
  ImGuiContext* ctx;
  int32_t rows;
  int64_t rows_built{0};
  explicit Peer(int32_t n) : rows(n) {
    ctx = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(kWidth), float(kHeight));
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    frame(0, true);
  }
  ~Peer() { ImGui::DestroyContext(ctx); }
  void frame(double scroll_y, bool text) {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(io.DisplaySize);
    ImGui::Begin("list", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGui::SetScrollY(float(scroll_y));
    ImGuiListClipper clipper;
    clipper.Begin(rows, float(kRowHeight));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        ++rows_built;
        ImGui::PushID(i);
        ImGui::Dummy(ImVec2(16, 16));
        ImGui::SameLine();
        if (text) {
          ImGui::Text("row %d", i);
          ImGui::SameLine(float(kWidth) - 80);
          ImGui::Text("%d", i % 997);
        } else {
          ImGui::Dummy(ImVec2(float((8 + i % 13) * 7), 16));
          ImGui::SameLine(float(kWidth) - 80);
          ImGui::Dummy(ImVec2(float((3 + i % 5) * 7), 16));
        }
        ImGui::PopID();
      }
    }
    ImGui::End();
    ImGui::EndFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
};

// The scroll position of frame k of each path, in px from the top.
double path_position(int path, int64_t k, double max_scroll) {
  switch (path) {
    case 0:  // wheel: one notch a frame, back to the top at the end
      return double((k * 120) % int64_t(max_scroll));
    case 1:  // thumb: half the list in 60 frames, then again from the top
      return double(k % 61) * (max_scroll / 2) / 60;
    default:  // the end, then the top
      return k % 2 ? max_scroll : 0;
  }
}

void BM_List(benchmark::State& state) {
  int path = int(state.range(0));
  int32_t rows = int32_t(state.range(1));
  Ours o(rows);
  double max_scroll = rows * kRowHeight - kHeight;
  int64_t k = 0, before = o.list.rows_built;
  uint64_t allocs = 0;
  double at = 0;
  for (auto _ : state) {
    double next = path_position(path, ++k, max_scroll);
    uint64_t a0 = allocations;
    if (path == 2 && next == max_scroll)
      o.list.jump_to_end();
    else if (path == 2)
      o.list.scroll_to_top();
    else
      list_scroll_by(o.w, o.list, next - at);
    at = next;
    o.frame();
    allocs += allocations - a0;
  }
  state.counters["rows_per_frame"] = double(o.list.rows_built - before) / double(k);
  state.counters["allocs_per_frame"] = double(allocs) / double(k);
  state.counters["visible_rows"] = o.list.last_visible - o.list.first_visible + 1;
}

void peer_frames(benchmark::State& state, bool text) {
  int path = int(state.range(0));
  int32_t rows = int32_t(state.range(1));
  Peer p(rows);
  double max_scroll = rows * kRowHeight - kHeight;
  int64_t k = 0, before = p.rows_built;
  for (auto _ : state) p.frame(path_position(path, ++k, max_scroll), text);
  state.counters["rows_per_frame"] = double(p.rows_built - before) / double(k);
}
void BM_ImGuiClipper(benchmark::State& state) { peer_frames(state, false); }
void BM_ImGuiClipperText(benchmark::State& state) { peer_frames(state, true); }

void sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"path", "rows"});
  for (int64_t rows : {1000, 10000, 100000})
    for (int64_t path : {0, 1, 2}) b->Args({path, rows});
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_List)->Apply(sizes);
BENCHMARK(BM_ImGuiClipper)->Apply(sizes);
BENCHMARK(BM_ImGuiClipperText)->Apply(sizes);

// The CSV reporter takes its counter columns from the first runs it is handed and aborts on a
// later run with a counter not among them. Ours reports counters the peers do not, and with
// the repetitions interleaved a peer's runs may finish first: every run is handed over at once.
// (The library marks its CSV reporter as one to go; the script reads its columns.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
class CsvAtOnce : public benchmark::CSVReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    runs_.insert(runs_.end(), runs.begin(), runs.end());
  }
  void Finalize() override {
    if (!runs_.empty()) CSVReporter::ReportRuns(runs_);
    CSVReporter::Finalize();
  }

 private:
  std::vector<Run> runs_;
};
#pragma GCC diagnostic pop

}  // namespace

int main(int argc, char** argv) {
  bool csv = false;
  for (int i = 1; i < argc; ++i) csv = csv || std::strcmp(argv[i], "--benchmark_format=csv") == 0;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  CsvAtOnce at_once;
  if (csv)
    benchmark::RunSpecifiedBenchmarks(&at_once);
  else
    benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
