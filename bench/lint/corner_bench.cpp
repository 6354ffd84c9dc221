// The corner pass after each layout over nested rounded cards (a card of radius 20 holding a
// card of radius 12 eight in, holding a label and a record of the window's own that asks for
// the inner radius, as an old view's record hung under the inner card does) at about 1k, 4k
// and 10k records: a frame that lays the window out again (build, layout, paint), and the pass
// with its walk of the view tree when every inner card holds such a record, when one in 16
// does, and when none asks for a radius of its own; and the pass right after a frame that moved
// and shaded every card, when nothing it read last stands. After the run: each pass's share of
// the frame and its growth per record from 1k, beside the frame's own growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "hostapi/host.h"
#include "lint/corners.h"
#include "lint/lint_walk.h"
#include "signals/signals.h"
#include "view/binding.h"
#include "window/window_tree.h"
#include "window_host/old_views.h"
#include "window_host/paint_pass.h"
#include "window_host/window_host.h"
#include "window_input/style_values.h"

namespace ulra {
namespace {

struct Cards {
  Signal<uint32_t> shade{0xffffffffu};
  double t = 0;
  int32_t records = 0;
  std::vector<NodeId> inner_cards;
  explicit Cards(int cards) {
    set_host(std::make_shared<Host>());
    reset_ui_state();
    current_window_tree = WindowTree::make();
    install_paint_pass();
    make_view_tree([this, cards](View root) {
      View page = root.child([](View) {});
      View row;
      for (int i = 0; i < cards; ++i) {
        if (i % 4 == 0) {
          row = page.child([](View) {});
          set_row(row, true);
        }
        View card = row.child([](View) {});
        set_width(card, std::optional<double>(180.0));
        set_height(card, std::optional<double>(96.0));
        set_radius(card, 20.0);
        set_ground(card, Live<uint32_t>([this] { return shade.get(); }));
        set_margin(card, Insets{4, 4, 4, 4});
        set_padding(card, Insets{8, 8, 8, 8});
        View inner = card.child([](View) {});
        inner_cards.push_back(inner.id());
        set_radius(inner, 12.0);
        set_height(inner, std::optional<double>(80.0));
        set_ground(inner, 0xeeeef2ffu);
        set_padding(inner, Insets{8, 8, 8, 8});
        View label = inner.child([](View) {});
        set_words(label, String(u"Card"));
      }
    });
    frame();
    frame();
    WindowTree& w = window_tree();
    lint_tree_walk(
        w, current_view_tree.get(), [&] { records = w.node_count; }, true, false, false);
    records += static_cast<int32_t>(inner_cards.size());
  }
  double window_width = 800;
  void frame() { window_frame(window_width, 600, 2, t += 16); }
  // A whole frame: the window's width moves by a pixel and every card takes a new shade.
  void laid_frame() {
    window_width = window_width == 800 ? 801 : 800;
    shade.set(shade.untracked() == 0xffffffffu ? 0xfefefeffu : 0xffffffffu);
    frame();
  }
  // One record of the window's own in each inner card, 8 in from its edges, asking for the
  // inner radius: what an old view's records are to the pass. Gone with the next frame.
  bool hung = false;
  // `every`: one inner card in so many holds a record.
  void hang_own_records(int32_t radius_kind, size_t every = 1) {
    if (hung) return;  // the benchmark's function may run more than once
    hung = true;
    WindowTree& w = window_tree();
    old_view_records.clear();
    const Tree& tree = *current_view_tree;
    for (size_t k = 0; k < inner_cards.size(); k += every) {
      const NodeId& id = inner_cards[k];
      const int32_t i = w.push_node(0);
      UiNode& r = w.node(i);
      r.parent = -1;
      r.next_sibling = -1;
      const Node& n = tree.node(id.slot);
      // Placed where the inner card is, 8 in.
      double x = 0, y = 0;
      for (int32_t s = id.slot; s >= 0; s = tree.node(s).parent) {
        x += tree.node(s).placed_x;
        y += tree.node(s).placed_y;
      }
      r.x = x + 8;
      r.y = y + 8;
      r.laid_width = n.placed_width - 16;
      r.laid_height = n.placed_height - 16;
      r.drawn.ground = 0xffffffffu;
      record_look(r.slot >= 0 ? r.slot : i).radius_kind = radius_kind;
      old_view_records.emplace_back(id, i);
    }
  }
  void pass_with_walk() { corner_pass(window_tree(), current_view_tree.get()); }
};

// Records per card: its box, the inner card, the label and the label's words (rows aside),
// and the window's own record in the inner card.
constexpr int kRecordsPerCard = 5;

// One size per process: a window and its view tree are the process's own.
int g_records = 1000;
Cards& cards() {
  static Cards* c = new Cards(g_records / kRecordsPerCard);
  return *c;
}

double frame_us = 0, pass_us = 0, nothing_us = 0, sparse_us = 0, moved_us = 0;

// The thread's own processor time: the machine is shared, and waits are not the work's.
double thread_us() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

template <class Step>
double timed(benchmark::State& state, Step step) {
  cards();  // made before the clock runs
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const double a = thread_us();
    step();
    total += thread_us() - a;
    ++n;
  }
  state.counters["records"] = cards().records;
  return n > 0 ? total / static_cast<double>(n) : 0;
}

void BM_WholeFrame(benchmark::State& state) {
  frame_us = timed(state, [] { cards().laid_frame(); });
}
BENCHMARK(BM_WholeFrame)->Unit(benchmark::kMicrosecond);

void BM_CornerPassWithWalk(benchmark::State& state) {
  cards().hang_own_records(1);
  pass_us = timed(state, [] { cards().pass_with_walk(); });
  // Every inner record found its card: 12 less 8.
  WindowTree& w = window_tree();
  if (!w.corner_findings.empty() || w.node(w.node_count - 1).drawn.radius != 4)
    state.SkipWithError("the pass did not work the inner radii out");
}
BENCHMARK(BM_CornerPassWithWalk)->Unit(benchmark::kMicrosecond);

// One inner card in 16 holds a record that asks.
void BM_CornerPassFewAsk(benchmark::State& state) {
  cards().frame();
  cards().hung = false;
  cards().hang_own_records(1, 16);
  sparse_us = timed(state, [] { cards().pass_with_walk(); });
}
BENCHMARK(BM_CornerPassFewAsk)->Unit(benchmark::kMicrosecond);

// Every card asking, each pass after a whole frame: the records hung again, every card moved.
void BM_CornerPassAfterAFrame(benchmark::State& state) {
  cards();
  double total = 0;
  int64_t n = 0;
  for (auto _ : state) {
    cards().laid_frame();
    cards().hung = false;
    cards().hang_own_records(1);
    const double a = thread_us();
    cards().pass_with_walk();
    total += thread_us() - a;
    ++n;
  }
  moved_us = n > 0 ? total / static_cast<double>(n) : 0;
  WindowTree& w = window_tree();
  if (!w.corner_findings.empty() || w.node(w.node_count - 1).drawn.radius != 4)
    state.SkipWithError("the pass did not work the inner radii out");
}
BENCHMARK(BM_CornerPassAfterAFrame)->Unit(benchmark::kMicrosecond);

void BM_CornerPassNothingAsks(benchmark::State& state) {
  // The same records of the window's own, none asking for a radius.
  cards().frame();
  cards().hung = false;
  cards().hang_own_records(0);
  WindowTree& w = window_tree();
  nothing_us = timed(state, [&] { corner_pass(w, current_view_tree.get()); });
}
BENCHMARK(BM_CornerPassNothingAsks)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

int main(int argc, char** argv) {
  // With --records=N one size runs here; without, each size runs in a process of its own.
  for (int i = 1; i < argc; ++i)
    if (std::strncmp(argv[i], "--records=", 10) == 0) {
      ulra::g_records = std::atoi(argv[i] + 10);
      benchmark::Initialize(&argc, argv);
      benchmark::RunSpecifiedBenchmarks();
      std::printf("RESULT %d %.3f %.3f %.3f %.3f %.3f\n", ulra::cards().records, ulra::frame_us,
                  ulra::pass_us, ulra::sparse_us, ulra::nothing_us, ulra::moved_us);
      std::fflush(stdout);
      std::_Exit(0);  // the window's state is not taken down at exit
    }
  struct Row {
    int records = 0;
    double frame = 0, pass = 0, sparse = 0, nothing = 0, moved = 0;
  };
  std::vector<Row> rows;
  auto share = [](double pass, double frame) {
    return frame > 0 ? 100 * pass / (frame + pass) : 0.0;
  };
  for (int n : {1000, 4000, 10000}) {
    std::string command = std::string(argv[0]) + " --records=" + std::to_string(n);
    for (int i = 1; i < argc; ++i) command += std::string(" ") + argv[i];
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return 1;
    char line[512];
    while (std::fgets(line, sizeof line, p) != nullptr) {
      Row r;
      if (std::sscanf(line, "RESULT %d %lf %lf %lf %lf %lf", &r.records, &r.frame, &r.pass,
                      &r.sparse, &r.nothing, &r.moved) == 6)
        rows.push_back(r);
      else
        std::fputs(line, stdout);
    }
    pclose(p);
  }
  for (const Row& r : rows)
    std::printf(
        "%5d records: whole frame %.0f us; corner pass with its walk, every card asking %.0f us "
        "(share %.1f%%), one in 16 %.0f us (%.1f%%), none %.1f us (%.2f%%); every card asking "
        "after a frame that moved them all %.0f us (%.1f%%)\n",
        r.records, r.frame, r.pass, share(r.pass, r.frame), r.sparse, share(r.sparse, r.frame),
        r.nothing, share(r.nothing, r.frame), r.moved, share(r.moved, r.frame));
  // Growth per record from 1k: the pass's beside the frame's own on the same machine.
  auto growth = [&](double Row::*v, size_t k) {
    return (rows[k].*v / rows[k].records) / (rows[0].*v / rows[0].records);
  };
  if (rows.size() == 3 && rows[0].pass > 0 && rows[0].sparse > 0 && rows[0].frame > 0 &&
      rows[0].moved > 0)
    std::printf(
        "per record, 1k to 4k and to 10k: every card asking %.2fx %.2fx, one in 16 %.2fx %.2fx, "
        "after a frame that moved them all %.2fx %.2fx, the whole frame %.2fx %.2fx\n",
        growth(&Row::pass, 1), growth(&Row::pass, 2), growth(&Row::sparse, 1),
        growth(&Row::sparse, 2), growth(&Row::moved, 1), growth(&Row::moved, 2),
        growth(&Row::frame, 1), growth(&Row::frame, 2));
  return 0;
}
