#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "signals/signals.h"
#include "support.h"

namespace ulra {
namespace {

using testing::Rerun;

int count_deps(ReactiveNode* n) {
  int k = 0;
  for (ReactiveLink* l = n->deps; l != nullptr; l = l->next_dep) ++k;
  return k;
}

TEST(Graph, RepeatedReadsMakeOneLinkAndRerunsReuseLinks) {
  Signal<int> a(0), b(0);
  Rerun r([&] {
    a.get();
    a.get();
    b.get();
    a.get();
  });
  EXPECT_EQ(count_deps(r.w.node()), 2);
  uint64_t in_use = link_pool_stats().in_use;
  a.set(1);
  EXPECT_EQ(r.runs, 2);
  EXPECT_EQ(link_pool_stats().in_use, in_use);
  EXPECT_EQ(count_deps(r.w.node()), 2);
}

// The graph refers to nodes and links with 32 bits, so every node and link must lie below
// 4 GB, whatever its size or alignment; freed room goes to the next node of its size.
TEST(Graph, NodesOfEverySizeAndAlignmentLieBelow4GB) {
  struct alignas(64) Wide {
    double v[8]{};
    bool operator==(const Wide&) const = default;
  };
  constexpr uintptr_t kLimit = uintptr_t{1} << 32;
  auto below = [&](const void* p, std::size_t align) {
    auto at = reinterpret_cast<uintptr_t>(p);
    return at != 0 && at < kLimit && at % align == 0;
  };
  Signal<int> small(0);
  Signal<std::array<char, 5000>> big(std::array<char, 5000>{});
  Signal<Wide> wide(Wide{});
  EXPECT_TRUE(below(small.node(), 8));
  EXPECT_TRUE(below(big.node(), 8));
  EXPECT_TRUE(below(wide.node(), 64));
  // Types aligned to 16 take the plain operator new; mixed with others, each still lands
  // on a 16-byte boundary.
  std::vector<Signal<long double>> quads;
  std::vector<Signal<double>> others;  // 104 bytes: puts the next room off 16
  int misplaced = 0;
  for (int i = 0; i < 200; ++i) {
    quads.emplace_back(static_cast<long double>(i));
    others.emplace_back(i);
    misplaced += !below(quads.back().node(), alignof(SignalNode<long double>));
  }
  quads.erase(quads.begin() + 10, quads.begin() + 50);
  for (int i = 0; i < 60; ++i) {
    quads.emplace_back(static_cast<long double>(i));
    misplaced += !below(quads.back().node(), alignof(SignalNode<long double>));
  }
  EXPECT_EQ(misplaced, 0);
  Rerun r([&] { (void)(small.get() + big.get()[0] + wide.get().v[0]); });
  for (ReactiveLink* l = r.w.node()->deps; l != nullptr; l = l->next_dep) EXPECT_TRUE(below(l, 4));
  {
    Signal<std::array<char, 5000>> gone(std::array<char, 5000>{});
    ReactiveNode* freed = gone.node();
    gone = Signal<std::array<char, 5000>>(std::array<char, 5000>{});  // the first one is freed
    Signal<std::array<char, 5000>> next(std::array<char, 5000>{});
    EXPECT_EQ(next.node(), freed);
  }
  big.set(std::array<char, 5000>{'x'});
  EXPECT_EQ(r.runs, 2);
}

// Walks keep the links they come back to in their own frame, and whole frames of them
// in a shared vector past that; depths around and well past one frame must come back
// right, also with a second walk nested inside one that has moved frames out.
TEST(Graph, DeepChainsAndCombsComeBackThroughEveryLevel) {
  auto make_chain = [](Computed<int> first, int depth) {
    std::vector<Computed<int>> chain{std::move(first)};
    for (int i = 1; i < depth; ++i) {
      Computed<int> prev = chain.back();
      chain.push_back(Computed<int>([prev] { return prev.get() + 1; }));
    }
    return chain;
  };
  for (int depth : {1, 63, 64, 65, 128, 129, 1000}) {
    SCOPED_TRACE(depth);
    Signal<int> head(0), other(0);
    std::vector<Computed<int>> inner =
        make_chain(Computed<int>([other] { return other.get(); }), depth);
    // The bottom of the outer chain reads the top of the inner one: its recompute, at the
    // end of the outer walk down, starts a walk of its own.
    Computed<int> inner_top = inner.back();
    std::vector<Computed<int>> outer = make_chain(
        Computed<int>([head, inner_top] { return head.get() + inner_top.get(); }), depth);
    int seen = 0;
    Rerun end([&] { seen = outer.back().get(); });
    // Watched after the chain linked itself, each level has a watch behind the next level:
    // the write's walk leaves a branch behind on every level.
    std::vector<std::unique_ptr<Rerun>> side;
    for (const Computed<int>& c : outer) side.push_back(std::make_unique<Rerun>([c] { c.get(); }));

    batch([&] {
      head.set(5);
      other.set(7);
    });
    EXPECT_EQ(seen, 5 + 7 + 2 * (depth - 1));
    EXPECT_EQ(end.runs, 2);
    for (const auto& r : side) EXPECT_EQ(r->runs, 2);
    other.set(8);
    EXPECT_EQ(seen, 5 + 8 + 2 * (depth - 1));
    EXPECT_EQ(end.runs, 3);
    EXPECT_TRUE(dirty_check_stack.empty());
    EXPECT_TRUE(propagation_stack.empty());
  }
}

// A run that drops every source and reads them again later, or reads none at all, starts
// over from the head of its source list each time.
TEST(Graph, SourcesDroppedAndReadAgainRelinkInOrder) {
  Signal<int> mode(0), a(1), b(2);
  int seen = 0;
  Rerun r([&] {
    if (mode.untracked() == 1) return;  // reads nothing
    seen = mode.get() == 0 ? a.get() : b.get() + a.get();
  });
  EXPECT_EQ(count_deps(r.w.node()), 2);
  mode.set(2);
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(count_deps(r.w.node()), 3);
  mode.set(1);
  EXPECT_EQ(count_deps(r.w.node()), 0);
  EXPECT_EQ(r.runs, 3);
  b.set(10);  // no longer a source
  EXPECT_EQ(r.runs, 3);
  r.run();
  EXPECT_EQ(count_deps(r.w.node()), 0);
  mode.untracked();
  r.w.invalidate();
  Rerun again([&] { seen = b.get() + a.get() + b.get(); });
  EXPECT_EQ(seen, 21);
  EXPECT_EQ(count_deps(again.w.node()), 2);
  a.set(2);
  EXPECT_EQ(seen, 22);
  EXPECT_EQ(count_deps(again.w.node()), 2);
  EXPECT_EQ(current_observer(), nullptr);
}

// A flush's first check guesses each source from the one met at the same depth last time.
// The guesses go stale when a chain is freed and its rooms go to a new chain at other
// depths.
TEST(Graph, ChecksStayRightWhenTheChainUnderThemIsRemade) {
  auto chain = [](Signal<int> src, int depth) {
    Computed<int> c([src] { return src.get() + 1; });
    for (int i = 1; i < depth; ++i) c = Computed<int>([c] { return c.get() + 1; });
    return c;
  };
  Signal<int> a(0);
  Signal<int> pick(0);
  std::vector<Computed<int>> tops{chain(a, 4), chain(a, 2)};
  int seen = -1;
  Rerun r([&] { seen = tops[static_cast<size_t>(pick.get())].get(); });
  for (int k = 1; k <= 3; ++k) {
    a.set(k);
    EXPECT_EQ(seen, k + 4);
  }
  pick.set(1);  // the four-deep chain loses its watch
  EXPECT_EQ(seen, 3 + 2);
  tops[0] = Computed<int>();    // freed
  tops.push_back(chain(a, 6));  // in its rooms
  pick.set(2);
  EXPECT_EQ(seen, 3 + 6);
  for (int k = 4; k <= 6; ++k) {
    a.set(k);
    EXPECT_EQ(seen, k + 6);
  }
  EXPECT_EQ(r.runs, 1 + 3 + 1 + 1 + 3);
}

// After a batch, checks guess each source going down from the distances met at the same
// depth parity before. A layered graph, whose levels alternate two distances, makes the
// guesses right; remade in freed rooms with other nodes between, they go wrong, and the
// values must stay right either way.
TEST(Graph, LayeredChecksStayRightWhenTheLayersAreRemadeElsewhere) {
  using Four = std::array<int, 4>;
  auto want = [](Four v, int layers) {
    for (int i = 0; i < layers; ++i) v = {v[1], v[0] - v[2], v[1] + v[3], v[2]};
    return v;
  };
  // Each layer reads the one below as the test's recurrence does; filler nodes made
  // between the cells put them at uneven distances.
  auto make = [](const std::array<Signal<int>, 4>& in, int layers, int filler,
                 std::vector<Signal<int>>& fill) {
    std::array<Computed<int>, 4> c;
    for (int j = 0; j < 4; ++j) {
      c[static_cast<size_t>(j)] =
          Computed<int>([s = in[static_cast<size_t>(j)]] { return s.get(); });
    }
    for (int i = 0; i < layers; ++i) {
      for (int k = 0; k < filler * (i % 3); ++k) fill.push_back(Signal<int>(k));
      auto [a, b, cc, d] = c;
      c = {Computed<int>([b] { return b.get(); }),
           Computed<int>([a, cc] { return a.get() - cc.get(); }),
           Computed<int>([b, d] { return b.get() + d.get(); }),
           Computed<int>([cc] { return cc.get(); })};
    }
    return c;
  };
  for (int layers : {1, 2, 3, 64, 65, 300}) {
    SCOPED_TRACE(layers);
    std::array<Signal<int>, 4> in{Signal<int>(1), Signal<int>(2), Signal<int>(3), Signal<int>(4)};
    std::vector<Signal<int>> fill;
    std::array<Computed<int>, 4> top = make(in, layers, 0, fill);
    Four seen{};
    std::vector<std::unique_ptr<Rerun>> watches;
    for (int j = 0; j < 4; ++j) {
      watches.push_back(std::make_unique<Rerun>(
          [&, j] { seen[static_cast<size_t>(j)] = top[static_cast<size_t>(j)].get(); }));
    }
    auto write = [&](Four v) {
      batch([&] {
        for (size_t j = 0; j < 4; ++j) in[j].set(v[j]);
      });
      EXPECT_EQ(seen, want(v, layers));
    };
    for (int k = 0; k < 4; ++k) write({k, 2 * k + 1, 5 - k, k * k});
    // Made again at other distances; the first cells are freed as the watches move on,
    // and the third making takes their rooms.
    top = make(in, layers, 1, fill);
    for (auto& w : watches) w->run();
    top = make(in, layers, 2, fill);
    for (auto& w : watches) w->run();
    for (int k = 0; k < 4; ++k) write({7 * k, 1 - k, 3, 2 * k});
    EXPECT_TRUE(dirty_check_stack.empty());
  }
}

// Marking a changed node's subscribers steps through them at guessed distances; the
// links here lie out of order (rooms freed and taken again, first and second sources,
// other nodes made between), and every subscriber must still be reached.
TEST(Graph, ChangedNodeReachesEverySubscriberWhereverTheirLinksLie) {
  Signal<int> s(0);
  Signal<int> other(0);
  Computed<int> m([s] { return s.get() * 2; });
  std::vector<Computed<int>> fillers;
  std::vector<Computed<int>> readers(12);
  auto make = [&](size_t i) {
    if (i % 3 == 1) {
      readers[i] =
          Computed<int>([other, m, i] { return other.get() + m.get() + static_cast<int>(i); });
    } else {
      readers[i] = Computed<int>([m, i] { return m.get() + static_cast<int>(i); });
    }
    if (i % 4 == 0) fillers.push_back(Computed<int>([i] { return static_cast<int>(i); }));
  };
  for (size_t i = 0; i < readers.size(); ++i) make(i);
  for (size_t i : {2u, 7u, 5u}) readers[i] = Computed<int>();
  for (size_t i : {7u, 2u, 5u}) make(i);

  std::vector<int> seen(readers.size(), -1);
  std::vector<std::unique_ptr<Rerun>> watches;
  for (size_t i = 0; i < readers.size(); ++i) {
    watches.push_back(std::make_unique<Rerun>([&, i] { seen[i] = readers[i].get(); }));
  }
  for (int k = 1; k <= 3; ++k) {
    s.set(k);
    for (size_t i = 0; i < readers.size(); ++i) {
      EXPECT_EQ(seen[i], 2 * k + static_cast<int>(i)) << "reader " << i << " after write " << k;
      EXPECT_EQ(watches[i]->runs, 1 + k) << "reader " << i;
    }
  }
}
TEST(Graph, DiamondQueuesTheWatchOncePerWrite) {
  Signal<int> s(1);
  Computed<int> l([&] { return s.get() + 1; });
  Computed<int> rr([&] { return s.get() * 2; });
  int changes = 0;
  Rerun w([&] { (void)(l.get() + rr.get()); });
  w.w.on_change([&] { ++changes; });
  s.set(2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(w.runs, 2);
}

TEST(Graph, BatchHoldsRunsUntilOutermostEnd) {
  Signal<int> s(0);
  Rerun r([&] { s.get(); });
  batch_begin();
  batch_begin();
  s.set(1);
  batch_end();
  EXPECT_EQ(r.runs, 1);
  batch_end();
  EXPECT_EQ(r.runs, 2);
}

TEST(Graph, BatchEndInFlushDoesNotFlushInsideAFlush) {
  Signal<int> trigger(0), other(0);
  Rerun inner([&] { other.get(); });
  int runs_seen = -1;
  Rerun outer([&] {
    if (trigger.get() == 0) return;
    batch_begin();
    other.set(1);
    batch_end_in_flush();
    runs_seen = inner.runs;
  });
  trigger.set(1);
  EXPECT_EQ(runs_seen, 1);
  EXPECT_EQ(inner.runs, 2);
}

TEST(Graph, WriteFromCallbackRunsBeforeFlushReturnsAndAfterFlushRunsOnce) {
  Signal<int> a(0), b(0);
  int after = 0;
  Rerun second([&] { b.get(); });
  Rerun first([&] {
    if (a.get() > 0) {
      run_after_flush([&] { ++after; });
      b.set(a.get());
    }
  });
  a.set(1);
  EXPECT_EQ(second.runs, 2);
  EXPECT_EQ(after, 1);
  run_after_flush([&] { ++after; });
  EXPECT_EQ(after, 2);
  // Inside a batch, nested or not, it waits for the outermost end and for the watches that
  // end runs.
  int runs_seen = -1;
  batch([&] {
    batch([&] {
      run_after_flush([&] {
        ++after;
        runs_seen = second.runs;
      });
      b.set(7);
    });
    EXPECT_EQ(after, 2);
  });
  EXPECT_EQ(after, 3);
  EXPECT_EQ(runs_seen, 3);
}

TEST(Graph, ReadHookSeesReadsOutsideRunsButNotUntracked) {
  static int hooked = 0;
  hooked = 0;
  Signal<int> s(0);
  read_hook = [](ReactiveNode*) { ++hooked; };
  s.get();
  s.untracked();
  untracked([&] { return s.get(); });
  read_hook = nullptr;
  EXPECT_EQ(hooked, 1);
}

TEST(Graph, CheckDirtyOnNodeDisposedMeanwhileAnswersUnchanged) {
  Signal<int> s(0);
  int notified = 0;
  Watch victim = watch([&] { ++notified; });
  Computed<int> c([&] {
    int v = s.get();
    if (v > 0) victim.dispose();
    return v;
  });
  victim.run([&] { c.get(); });
  s.set(1);  // the queue's check brings c up to date, which disposes the watch
  EXPECT_EQ(notified, 0);
  EXPECT_EQ(victim.node()->flags, 0);
  EXPECT_EQ(c.node()->subs, nullptr);
}

TEST(Graph, ScopeReadingSignalsGoesStaleThroughParentWatch) {
  Signal<int> s(0);
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] { (void)effect_scope([&] { s.get(); }); });
  s.set(1);
  EXPECT_EQ(notified, 1);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

TEST(Graph, LiveObserverThroughComputedsButNotPausedOrStopped) {
  Signal<int> s(0);
  Computed<int> c([&] { return s.get(); });
  EXPECT_FALSE(has_live_observer(s.node()));
  std::unique_ptr<testing::Rerun> r;
  auto scope = effect_scope([&] { r = std::make_unique<testing::Rerun>([&] { c.get(); }); });
  EXPECT_TRUE(has_live_observer(s.node()));
  auto resume = pause_watches(scope.node(), false);
  EXPECT_FALSE(has_live_observer(s.node()));
  resume();
  EXPECT_TRUE(has_live_observer(s.node()));
  scope.stop();
  EXPECT_FALSE(has_live_observer(s.node()));
}

}  // namespace
}  // namespace ulra
