// 200 keyed cards moved from one list to another in one event, and the frame after it:
// against the same event and frame with plain cards (the floor). Run both and divide.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "view/binding.h"
#include "view/shared.h"

namespace ulra {
namespace {

// Two columns, a and b, with 200 cards in a, laid out once at 16 so that the cards have places to
// leave from. An instance serves a single move: `cards` keeps naming the first cards and the ones
// made in b are not recorded, so run makes a new instance for each iteration.
struct Cards {
  Tree t;
  View a, b;
  std::vector<View> cards;
  // One timing function serves every moved card. Its length of 200 outlasts the 16 between the
  // event at 32 and the layout at 48, so the hand-overs are still active when run counts them.
  SharedWay way = std::make_shared<const std::function<SharedTiming(double)>>([](double) {
    return SharedTiming{200, [](double e) { return e / 200; }};
  });
  bool keyed;
  explicit Cards(bool k) : keyed(k) {
    t.set_size(400, 2000, 0.0);
    View row = t.root_view().child(nullptr);
    t.node(row.slot).layout.style.direction = 1;
    a = row.child(nullptr);
    b = row.child(nullptr);
    for (View l : {a, b}) {
      set_width(t.node(l.slot).layout.style, points(100));
      t.mark_layout(l.slot);
    }
    for (int i = 0; i < 200; ++i) {
      View c = card(a);
      if (keyed) set_shared_key(c, "c" + std::to_string(i));
      cards.push_back(c);
    }
    t.advance_clock(16);
    t.lay_out(16, 1);
  }
  View card(View parent) {
    View r = parent.child(nullptr);
    set_height(t.node(r.slot).layout.style, points(4));
    set_ground(r, 0xff0000ffu);
    t.mark_layout(r.slot);
    return r;
  }
  // Removal and creation share one event, and the new cards repeat the keys "c0" to "c199", which
  // ties each to the card that left.
  void move_all() {
    t.run_event(32, [&] {
      for (View c : cards) a.remove_child(c);
      for (int i = 0; i < 200; ++i) {
        View m = card(b);
        if (keyed) {
          set_shared_key(m, "c" + std::to_string(i));
          set_shared_way(m, way);
        }
      }
    });
    t.advance_clock(48);
    t.lay_out(48, 1);
  }
};

void run(benchmark::State& state, bool keyed) {
  for (auto _ : state) {
    state.PauseTiming();
    auto c = std::make_unique<Cards>(keyed);
    state.ResumeTiming();
    c->move_all();
    benchmark::DoNotOptimize(c->t.active_handovers);
    state.PauseTiming();
    // Fewer active hand-overs would mean the keyed run timed less work than it claims.
    if (keyed && c->t.active_handovers != 200) state.SkipWithError("not every card flew");
    c.reset();
    state.ResumeTiming();
  }
}

void BM_MoveCardsPlain(benchmark::State& state) { run(state, false); }
void BM_MoveCardsHandedOver(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_MoveCardsPlain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MoveCardsHandedOver)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ulra

BENCHMARK_MAIN();
