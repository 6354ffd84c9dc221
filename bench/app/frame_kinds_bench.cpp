// The three kinds of frame of one window, each against a Dear ImGui frame building the same
// counts. The window: 200 rounded cards (a title, a row of six chips) and a side column of 100
// texts and 100 boxes, about 2,000 records with 300 texts, beside a list of 10,000 rows whose
// rows are laid only where they show. Ours runs through the app's window parts and the real
// window paint pass on the test host (fixed text metrics, no call log: nothing reads it).
// Whole frame: one title the builder binds changes its words, so the window is built, laid out
// and painted. Paint-only frame: the paint pass again over the last layout. Idle frame: nothing
// changed; the kept instances are shown. The peer: NewFrame, the same shapes and texts (the
// list through ImGuiListClipper), EndFrame and Render, no backend. Each frame's heap allocations
// are counted: a steady frame (paint-only, idle) should make none; a whole frame's are given per
// view-tree node. Times are processor times, medians of repetitions run interleaved with the
// peer's, so that a load that comes and goes falls on both.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/tree_services.h"
#include "app/window_parts.h"
#include "bench/common/alloc_count.h"
#include "bench/common/ratio_reporter.h"
#include "bench/common/real_text.h"
#include "frame_watch/frame_watch.h"
#include "hostapi/host.h"
#include "runtime/app.h"
#include "scroll/list.h"
#include "signals/signals.h"
#include "ulra/testing/placed_records.h"
#include "ulra/testing/test_host.h"
#include "view/binding.h"
#include "view/tree.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/window_host.h"
#include "window_layout/layout_pass.h"

namespace ulra {
namespace {

bool g_real_text = false;  // "--real-text": the host's text engine in place of fixed metrics

constexpr double kW = 1600, kH = 1000, kSide = 300;
constexpr int kCards = 200, kChips = 6, kSideTexts = 100, kListRows = 10000;
constexpr int kCols = 10;
// The cards get what the side column and the 200-wide list leave: (1600 - 300 - 200) / 10 = 110
// each. Twenty lines of 48 come to 960, inside the window's 1000. The list's 200 is written out
// again in both scenes, so a change to it must be made in all those places.
constexpr double kCardW = (kW - kSide - 200) / kCols, kCardH = 48, kRowH = 24;

// Widens byte by byte without decoding, so it is right for ASCII text alone.
String u16(const std::string& s) { return String(s.begin(), s.end()); }

// The builders keep a bare pointer to list, so a Scene must stay where it was made for as long as
// frames run.
struct Scene {
  std::shared_ptr<testing::TestHost> host;
  Signal<int32_t> version{0};
  ListState list;

  Scene() {
    host = testing::install_test_host();
    if (g_real_text) bench::use_real_text(*host);
    host->keeps_log = false;
    host->slots.glyph_atlas_size.value = 2048;
    reset_ui_state();
    // The hooks are emptied before install_window_parts runs; the other way round would wipe
    // whatever it had put there.
    window_host_hooks() = WindowHostHooks{};
    repaint_hooks() = RepaintHooks{};
    current_window_tree = WindowTree::make();
    record_by_key.clear();
    window_tree_build_hook = place_old_views;
    install_window_parts();
    ulra::testing::lay_out_records_where_placed();
    list.reset_rows(kListRows, kRowH);
    // Makes the record for one row on request and returns its index. The fixed height has to match
    // the kRowH given to reset_rows, or the rows would not fit the places counted out for them.
    list.make_row = [](WindowTree& w, int32_t row) {
      const int32_t i = w.push_node(1);
      UiNode& n = w.node(i);
      n.height_rule = BoxSize::fixed(kRowH);
      n.row_index = row;
      n.text = u16("Row " + std::to_string(row));
      return i;
    };
    // The builders take v and rows by value since they can run after this constructor has
    // returned, when a reference to either local would dangle. The benchmark writes version while
    // the title reads v, so the copy has to share its value.
    Signal<int32_t> v = version;
    ListState* rows = &list;
    run_app(u"bench", {}, [v, rows](View root) {
      set_row(root, true);
      root.child([v](View cards) {
        set_grow(cards, 1.0);
        // The division drops a remainder, so kCards has to stay a multiple of kCols. Card 34 comes
        // from r = 3, c = 4.
        for (int r = 0; r < kCards / kCols; ++r) {
          cards.child([v, r](View line) {
            set_row(line, true);
            for (int c = 0; c < kCols; ++c) {
              const int i = r * kCols + c;
              line.child([v, i](View card) {
                set_width(card, std::optional<double>(kCardW - 4));
                set_height(card, std::optional<double>(kCardH - 4));
                set_ground(card, 0x202428FFu);
                set_radius(card, 8.0);
                card.child([v, i](View title) {
                  // Only the first card's title follows the signal: version 7 makes it "card 7".
                  // One write thus changes one text, and the cost measured is that of the frame
                  // around it.
                  if (i == 0) {
                    set_words(title,
                              Live<String>([v] { return u16("card " + std::to_string(v.get())); }));
                  } else {
                    set_words(title, u16("card " + std::to_string(i)));
                  }
                });
                card.child([](View chips) {
                  set_row(chips, true);
                  for (int k = 0; k < kChips; ++k)
                    chips.child([](View chip) {
                      set_width(chip, std::optional<double>(12));
                      set_height(chip, std::optional<double>(8));
                      set_ground(chip, 0xE04040FFu);
                    });
                });
              });
            }
          });
        }
      });
      root.child([rows](View side) {
        set_width(side, std::optional<double>(kSide));
        for (int i = 0; i < kSideTexts; ++i) {
          side.child([i](View t) { set_words(t, u16("note " + std::to_string(i))); });
          side.child([](View b) {
            set_height(b, std::optional<double>(2));
            set_ground(b, 0x404040FFu);
          });
        }
      });
      root.child([rows](View holder) {
        set_width(holder, std::optional<double>(200));
        set_height(holder, std::optional<double>(kH));
        OldViewOptions o;
        o.label = "rows";
        o.place = "bench";
        o.builder = [rows] {
          // This builder pushes records straight into the window tree, unlike the view builders
          // around it.
          WindowTree& w = window_tree();
          // Nothing installs the list's row layout for a window's own records: the list does.
          w.lay_out_list_rows = [rows](WindowTree& win, int32_t index, double x, double y,
                                       double width, double height) {
            // The same list is laid out whatever index comes in, so this window can hold one list
            // only.
            list_layout_rows(win, *rows, index, x, y, width, height);
          };
          const int32_t at = w.push_node(2);
          w.node(at).key_id = 77;
          w.node(at).width = 200;
          w.node(at).height = kH;
        };
        // The view is given the same 200 by kH as the record inside it; the two sizes are set
        // separately and must be changed together.
        View list_view = old_view(holder, o);
        set_width(list_view, std::optional<double>(200));
        set_height(list_view, std::optional<double>(kH));
      });
    });
    // The first build and the frames that settle it are done here, before a benchmark starts to
    // count.
    for (int i = 0; i < 3; ++i) frame();
  }
  void frame() {
    host->advance(16);
    host->run_frame(kW, kH, 1);
  }
};

Scene& scene() {
  static Scene* s = new Scene;  // never destroyed: the tree outlives the benchmarks
  return *s;
}

// The tree's size counts freed slots too, so they are taken off: 2,100 slots with 100 free give
// 2,000. Without a tree the answer is 0, which callers must not divide by.
int32_t live_nodes() {
  const Tree* t = current_view_tree.get();
  return t ? t->size() - static_cast<int32_t>(t->free_slots.size()) : 0;
}

// Call this after the timed loop: apart from the allocations, which are averaged over the
// iterations, the numbers describe the window as the last frame left it.
void counters(benchmark::State& state, uint64_t allocs) {
  const WindowTree& w = window_tree();
  const double per_frame =
      static_cast<double>(allocs) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
  state.counters["allocs"] = per_frame;
  state.counters["nodes"] = live_nodes();
  state.counters["records"] = w.node_count;
  state.counters["instances"] = static_cast<int32_t>(w.instances.count);
  // Rows 24 high in a list 1000 high put about 42 in view; a count near 10,000 would mean that
  // rows out of sight are being laid.
  state.counters["rows_laid"] = static_cast<double>(scene().list.laid_rows.size());
}

void BM_WholeFrame(benchmark::State& state) {
  Scene& s = scene();
  // Read after scene(), so that building the window on first use is not charged to the frames.
  const uint64_t a = allocations;
  for (auto _ : state) {
    // The value is always a new one, so the title's words differ on every frame and none can pass
    // as idle.
    s.version.set(s.version.untracked() + 1);
    s.frame();
  }
  counters(state, allocations - a);
  // Reads the "allocs" entry that counters() has just written, so it has to come after that call.
  state.counters["allocs_per_node"] = state.counters["allocs"] / std::max(1, live_nodes());
  state.counters["idle"] = frame_watch().idle_last ? 1 : 0;
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_PaintOnlyFrame(benchmark::State& state) {
  Scene& s = scene();
  // Brings the layout up to date first, since the loop calls the paint alone and never lays out; a
  // change left pending would otherwise be missing from what it paints.
  s.frame();
  const uint64_t a = allocations;
  for (auto _ : state) {
    s.host->advance(16);
    paint_only_frame(window_tree(), s.host->clock_ms);
  }
  counters(state, allocations - a);
}
BENCHMARK(BM_PaintOnlyFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

void BM_IdleFrame(benchmark::State& state) {
  Scene& s = scene();
  // Repetitions are interleaved, so a whole or paint-only run may have come just before. These
  // frames absorb what it left, ahead of both starting counts.
  for (int i = 0; i < 3; ++i) s.frame();
  const int32_t idle_before = frame_watch().idle_frames;
  const uint64_t a = allocations;
  for (auto _ : state) s.frame();
  counters(state, allocations - a);
  // 1 means that every timed frame was idle; 99 idle frames out of 100 give 0.99, and the time
  // then includes a frame that did work.
  state.counters["idle_share"] = static_cast<double>(frame_watch().idle_frames - idle_before) /
                                 static_cast<double>(state.iterations());
}
BENCHMARK(BM_IdleFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

struct ImGuiScene {
  std::vector<std::string> titles, notes;
  ImGuiScene() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(static_cast<float>(kW), static_cast<float>(kH));
    // Keeps ImGui from reading or writing a settings file.
    io.IniFilename = nullptr;
    unsigned char* pixels = nullptr;
    int tw = 0, th = 0;
    // Asking for the pixels builds the font atlas, which a backend would normally see to; NewFrame
    // needs it built. The pixels themselves are not used.
    io.Fonts->GetTexDataAsRGBA32(&pixels, &tw, &th);
    for (int i = 0; i < kCards; ++i) titles.push_back("card " + std::to_string(i));
    for (int i = 0; i < kSideTexts; ++i) notes.push_back("note " + std::to_string(i));
    for (int i = 0; i < 3; ++i) frame();
  }
  // The context is global and each benchmark run makes its own scene, so it is destroyed before
  // the next run creates another.
  ~ImGuiScene() { ImGui::DestroyContext(); }
  void frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground;
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kW - kSide - 200), io.DisplaySize.y));
    ImGui::Begin("cards", nullptr, flags);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (int i = 0; i < kCards; ++i) {
      // Card 34 is in column 4 of row 3, so its corner is at 4 * 110 + 2 = 442 and 3 * 48 + 2 =
      // 146.
      ImVec2 a(static_cast<float>((i % kCols) * kCardW + 2),
               static_cast<float>((i / kCols) * kCardH + 2));
      ImVec2 b(a.x + static_cast<float>(kCardW - 4), a.y + static_cast<float>(kCardH - 4));
      dl->AddRectFilled(a, b, IM_COL32(0x20, 0x24, 0x28, 0xFF), 8.0f);
      const std::string& t = titles[static_cast<size_t>(i)];
      dl->AddText(ImVec2(a.x + 4, a.y + 2), IM_COL32(0xE0, 0xE0, 0xE0, 0xFF), t.data(),
                  t.data() + t.size());
      for (int k = 0; k < kChips; ++k) {
        // Chips are 12 wide at steps of 14; the sixth ends 86 from the card's left edge, within
        // its 106.
        ImVec2 c(a.x + 4 + static_cast<float>(k) * 14, a.y + 24);
        dl->AddRectFilled(c, ImVec2(c.x + 12, c.y + 8), IM_COL32(0xE0, 0x40, 0x40, 0xFF));
      }
    }
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(kW - kSide - 200), 0));
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(kSide), io.DisplaySize.y));
    ImGui::Begin("side", nullptr, flags);
    for (int i = 0; i < kSideTexts; ++i) {
      ImGui::TextUnformatted(notes[static_cast<size_t>(i)].c_str());
      ImVec2 p = ImGui::GetCursorScreenPos();
      ImGui::GetWindowDrawList()->AddRectFilled(p, ImVec2(p.x + static_cast<float>(kSide), p.y + 2),
                                                IM_COL32(0x40, 0x40, 0x40, 0xFF));
      // Drawing through the draw list does not move the layout cursor, so this takes up the bar's
      // space; without it the next note would start on top of the bar.
      ImGui::Dummy(ImVec2(static_cast<float>(kSide), 2));
    }
    ImGui::End();
    ImGui::SetNextWindowPos(ImVec2(static_cast<float>(kW - 200), 0));
    ImGui::SetNextWindowSize(ImVec2(200, io.DisplaySize.y));
    ImGui::Begin("rows", nullptr, ImGuiWindowFlags_NoDecoration);
    ImGuiListClipper clipper;
    // Given the row height, the clipper can work out the visible range without measuring a row
    // first, and the loop submits that range alone instead of all 10,000.
    clipper.Begin(kListRows, static_cast<float>(kRowH));
    while (clipper.Step())
      for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) ImGui::Text("Row %d", r);
    clipper.End();
    ImGui::End();
    ImGui::EndFrame();
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData());
  }
};

void BM_ImGuiFrame(benchmark::State& state) {
  ImGuiScene s;
  for (auto _ : state) s.frame();
  // The draw data belongs to the context, so it is read while s is still alive.
  state.counters["vertices"] = ImGui::GetDrawData()->TotalVtxCount;
}
BENCHMARK(BM_ImGuiFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly();

}  // namespace
}  // namespace ulra

namespace {

// Feeds the ratios at the end: the library calls ReportRuns as results come in, and main asks of()
// once all have run.
class MedianReporter : public bench::RatioReporter {
 public:
  std::map<std::string, double> median_us;
  void ReportRuns(const std::vector<Run>& runs) override {
    RatioReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "median") continue;
      // Keyed by the bare function name, without the repetition suffix, so that the plain names in
      // main find it. The time is in the benchmark's own unit, microseconds for all of them here.
      median_us[r.run_name.function_name] = r.GetAdjustedCPUTime();
    }
  }
  double of(const std::string& name) const {
    auto it = median_us.find(name);
    // Falls back to the shared reporter's figure when no median was reported under that name.
    return it == median_us.end() ? RatioReporter::of(name) : it->second;
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Must come before any benchmark runs, because the scene reads the flag once, when it is built.
  // It also comes before the arguments are copied, so the copy sees any change made to them.
  ulra::g_real_text = bench::take_real_text_flag(argc, argv);
  // Ours and the peer's repetitions take turns unless asked otherwise.
  std::vector<char*> args(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  // Placed right after the program's name and ahead of the caller's own flags, so that a later
  // flag for the same setting wins. args holds a pointer into interleave, which therefore has to
  // live as long as args.
  args.insert(args.begin() + 1, interleave.data());
  argc = static_cast<int>(args.size());
  // Taken after the insert, which may have moved the vector's storage.
  argv = args.data();
  benchmark::Initialize(&argc, argv);
  MedianReporter rep;
  benchmark::RunSpecifiedBenchmarks(&rep);
  auto report = [&](const char* ours, const char* what, double target) {
    double o = rep.of(ours), p = rep.of("BM_ImGuiFrame");
    // A benchmark left out by a filter has no time to compare, so its line is skipped; this also
    // keeps the division from a zero.
    if (o <= 0 || p <= 0) return;
    std::printf(
        "%s (processor time, medians): %.1f us against ImGui's frame %.1f us = %.3f (target <= "
        "%.2f)\n",
        what, o, p, o / p, target);
  };
  // The targets are only printed beside the ratio: 900 us against 600 us shows 1.500, and a miss
  // does not alter the exit code.
  report("BM_WholeFrame", "whole frame", 1.5);
  report("BM_PaintOnlyFrame", "paint-only frame", 0.5);
  report("BM_IdleFrame", "idle frame", 0.05);
  benchmark::Shutdown();
  return 0;
}
