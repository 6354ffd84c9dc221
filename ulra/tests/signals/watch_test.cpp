#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "signals/signals.h"
#include "support.h"

namespace ulra {
namespace {

using testing::Rerun;

TEST(Watch, NewWatchIsStaleUntilItRuns) {
  Signal<int> s(0);
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  EXPECT_TRUE(w.is_stale());
  w.run([&] { s.get(); });
  EXPECT_FALSE(w.is_stale());
  s.set(1);
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(w.is_stale());
  s.set(2);
  EXPECT_EQ(notified, 1);  // once per owed period
}

TEST(Watch, BatchOfTwoSourcesQueuesAndNotifiesOnce) {
  Signal<int> a(0), b(0);
  int changes = 0, notified = 0;
  Watch w = watch([&] { ++notified; });
  w.on_change([&] { ++changes; });
  w.run([&] { (void)(a.get() + b.get()); });
  batch([&] {
    a.set(1);
    b.set(1);
    EXPECT_EQ(notified, 0);
  });
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(notified, 1);
}

TEST(Watch, WriteDuringOwnRunLeavesItOwedWithTriggerLabels) {
  Signal<int> s(0);
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] {
    int v = s.get();
    s.set(v + 1);
  });
  EXPECT_EQ(notified, 1);
  EXPECT_TRUE(w.is_stale());
  ASSERT_EQ(w.trigger_labels().size(), 1u);
  EXPECT_EQ(w.trigger_labels()[0], last_write_label());
}

TEST(Watch, WriteBeforeReadInRunLeavesNothing) {
  Signal<int> s(0);
  int notified = 0;
  Watch w = watch([&] { ++notified; });
  w.run([&] {
    s.set(5);
    EXPECT_EQ(s.get(), 5);
  });
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(w.is_stale());
}

// A change hook runs while the write that queued its watch still propagates; a write it
// makes queues other watches, which run with the outer write's, and the hook's own watch
// must stay queued. No watch runs twice.
TEST(Watch, ChangeHookThatWritesKeepsItsWatchQueued) {
  Signal<int> s(0), t(0);
  Rerun plain([&] { s.get(); });
  Rerun first([&] { s.get(); });
  Rerun second([&] { t.get(); });
  first.w.on_change([&] { t.set(t.untracked() + 1); });
  s.set(1);
  EXPECT_EQ(plain.notified, 1);
  EXPECT_EQ(first.notified, 1);
  EXPECT_EQ(second.notified, 1);
  EXPECT_EQ(reactive_runtime.queue_len, 0u);
  s.set(2);  // all still respond, each once more
  EXPECT_EQ(plain.notified, 2);
  EXPECT_EQ(first.notified, 2);
  EXPECT_EQ(second.notified, 2);
  EXPECT_EQ(s.node()->refs, 3u);  // the handle and two links: no queue entry left behind
}

TEST(Watch, PausedWatchGetsNoChangeHookAndIsNotifiedOnceOnResume) {
  Signal<int> s(0);
  int changes = 0;
  std::unique_ptr<Rerun> r;
  auto stop = effect_scope([&] { r = std::make_unique<Rerun>([&] { s.get(); }); });
  r->w.on_change([&] { ++changes; });
  auto resume = pause_watches(stop.node(), false);
  s.set(1);
  s.set(2);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(r->notified, 0);
  resume();
  EXPECT_EQ(r->notified, 1);
  EXPECT_EQ(r->runs, 2);
}

TEST(Watch, PauseWithReleaseLetsGoOfReleasableSources) {
  Signal<int> s(0);
  int cleanups = 0;
  s.set_cleanup([&] { ++cleanups; });
  std::unique_ptr<Rerun> r;
  auto scope = effect_scope([&] { r = std::make_unique<Rerun>([&] { s.get(); }); });
  auto resume = pause_watches(scope.node(), true);
  EXPECT_EQ(cleanups, 1);
  EXPECT_EQ(s.node()->subs, nullptr);
  resume();
  EXPECT_EQ(r->notified, 1);
  EXPECT_NE(s.node()->subs, nullptr);
}

TEST(Watch, SecondPauseResumeLeavesFirstPausedWatches) {
  Signal<int> s(0);
  std::unique_ptr<Rerun> r;
  auto scope = effect_scope([&] { r = std::make_unique<Rerun>([&] { s.get(); }); });
  auto resume1 = pause_watches(scope.node(), false);
  auto resume2 = pause_watches(scope.node(), false);
  s.set(1);
  resume2();
  EXPECT_TRUE(r->w.is_paused());
  EXPECT_EQ(r->notified, 0);
  resume1();
  EXPECT_EQ(r->notified, 1);
}

TEST(Scope, StoppingStopsEverythingUnderItAtAnyDepth) {
  Signal<int> s(0);
  std::vector<std::unique_ptr<Rerun>> rs;
  auto outer = effect_scope([&] {
    rs.push_back(std::make_unique<Rerun>([&] { s.get(); }));
    (void)effect_scope([&] {
      rs.push_back(std::make_unique<Rerun>([&] { s.get(); }));
      (void)effect_scope([&] { rs.push_back(std::make_unique<Rerun>([&] { s.get(); })); });
    });
  });
  s.set(1);
  for (auto& r : rs) EXPECT_EQ(r->runs, 2);
  outer.stop();
  s.set(2);
  for (auto& r : rs) {
    EXPECT_EQ(r->runs, 2);
    EXPECT_TRUE(r->w.is_stopped());
  }
  EXPECT_EQ(s.node()->subs, nullptr);
}

TEST(Scope, MadeInsideAWatchIsDisposedWhenTheWatchRunsAgainOrGoes) {
  Signal<int> outer_src(0), inner_src(0);
  std::vector<std::unique_ptr<Rerun>> inners;
  auto outer = std::make_unique<Rerun>([&] {
    outer_src.get();
    (void)effect_scope(
        [&] { inners.push_back(std::make_unique<Rerun>([&] { inner_src.get(); })); });
  });
  ASSERT_EQ(inners.size(), 1u);
  outer_src.set(1);
  ASSERT_EQ(inners.size(), 2u);
  EXPECT_TRUE(inners[0]->w.is_stopped());
  EXPECT_FALSE(inners[1]->w.is_stopped());
  // The inner watch of the new run keeps responding.
  inner_src.set(1);
  EXPECT_EQ(inners[1]->runs, 2);
  EXPECT_EQ(inners[0]->runs, 1);
  outer.reset();
  EXPECT_TRUE(inners[1]->w.is_stopped());
  inner_src.set(2);
  EXPECT_EQ(inners[1]->runs, 2);
}

TEST(Scope, NestedWatchesKeepRespondingAfterOuterReruns) {
  Signal<int> a(0), b(0);
  std::vector<int> log;
  std::vector<std::unique_ptr<Rerun>> inners;
  Rerun outer([&] {
    int av = a.get();
    log.push_back(av);
    (void)effect_scope([&] {
      inners.push_back(std::make_unique<Rerun>([&, av] {
        b.get();
        log.push_back(100 + av);
      }));
    });
  });
  for (int i = 1; i <= 3; ++i) {
    a.set(i);
    b.set(i);
  }
  // Each outer run makes a fresh inner watch; only the latest answers b.
  EXPECT_EQ(log, (std::vector<int>{0, 100, 1, 101, 101, 2, 102, 102, 3, 103, 103}));
}

TEST(Scope, InnerCleanupsRunBeforeOuterOnes) {
  std::vector<std::string> order;
  Signal<int> outer_sig(0), inner_sig(0);
  outer_sig.set_cleanup([&] { order.push_back("outer"); });
  inner_sig.set_cleanup([&] { order.push_back("inner"); });
  std::unique_ptr<Rerun> w1, w2;
  auto scope = effect_scope([&] {
    w1 = std::make_unique<Rerun>([&] { outer_sig.get(); });
    (void)effect_scope([&] { w2 = std::make_unique<Rerun>([&] { inner_sig.get(); }); });
  });
  scope.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"inner", "outer"}));
}

TEST(Scope, ThrowingSetupLeaksNothing) {
  Signal<int> s(0);
  std::unique_ptr<Rerun> r;
  ReactiveNode* observer = reactive_runtime.observer;
  ReactiveNode* owner = reactive_runtime.owner;
  EXPECT_THROW((void)effect_scope([&] {
                 r = std::make_unique<Rerun>([&] { s.get(); });
                 throw std::runtime_error("setup failed");
               }),
               std::runtime_error);
  EXPECT_EQ(reactive_runtime.observer, observer);
  EXPECT_EQ(reactive_runtime.owner, owner);
  EXPECT_TRUE(r->w.is_stopped());
  EXPECT_EQ(s.node()->subs, nullptr);
  // A throwing watch body restores the observer and keeps the watch owed.
  Watch w = watch([] {});
  EXPECT_THROW(w.run([&] {
    s.get();
    throw std::runtime_error("body failed");
  }),
               std::runtime_error);
  EXPECT_EQ(reactive_runtime.observer, observer);
  EXPECT_EQ(write_globals.trace.depth, 0);
  EXPECT_TRUE(w.is_stale());
}

TEST(Watch, BatchTriggerLabelIsPropagatingLabelInNotify) {
  Signal<int> s(0);
  std::string seen;
  Watch w = watch([&] { seen = write_label_text(write_globals.propagating_label); });
  w.run([&] { s.get(); });
  batch([&] { s.set(1); });
  EXPECT_FALSE(seen.empty());
  EXPECT_EQ(seen, last_write_label());
}

TEST(Watch, DisposedWatchIsNeverNotifiedAgain) {
  Signal<int> s(0);
  Rerun r([&] { s.get(); });
  r.w.dispose();
  s.set(1);
  EXPECT_EQ(r.notified, 0);
  EXPECT_TRUE(r.w.is_stale());
  r.w.run([&] { s.get(); });
  EXPECT_EQ(s.node()->subs, nullptr);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// Each hook runs as the write reaches its watch, the watches then run in the order they
// were reached, and a watch let go of by its own hook is neither run nor in the way.
TEST(Watch, ChangeHooksRunAsTheWriteReachesEachWatchAndTheWatchesInThatOrder) {
  struct Case {
    const char* name;
    bool in_batch;
    int drops_itself;  // the watch whose hook disposes it and lets go of its handle, or -1
    const char* log;
  };
  const Case cases[] = {
      {"plain write", false, -1, "h0 h1 h2 n0 n1 n2 "},
      {"inside a batch", true, -1, "h0 h1 h2 | n0 n1 n2 "},
      {"first lets go of itself", false, 0, "h0 h1 h2 n1 n2 "},
      {"middle lets go of itself", false, 1, "h0 h1 h2 n0 n2 "},
      {"last lets go of itself in a batch", true, 2, "h0 h1 h2 | n0 n1 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Signal<int> s(0);
    std::string log;
    std::vector<std::unique_ptr<Watch>> watches;
    for (int i = 0; i < 3; ++i) {
      auto w = std::make_unique<Watch>(watch([&log, i] { log += "n" + std::to_string(i) + " "; }));
      w->run([&] { s.get(); });
      watches.push_back(std::move(w));
    }
    for (int i = 0; i < 3; ++i) {
      watches[static_cast<size_t>(i)]->on_change([&, i] {
        log += "h" + std::to_string(i) + " ";
        if (i != c.drops_itself) return;
        Watch* self = watches[static_cast<size_t>(i)].get();
        self->dispose();
        watches[static_cast<size_t>(i)].reset();
      });
    }
    if (c.in_batch) {
      batch([&] {
        s.set(1);
        log += "| ";
      });
    } else {
      s.set(1);
    }
    EXPECT_EQ(log, c.log);
    EXPECT_EQ(reactive_runtime.queue_len, 0u);
    // The signal keeps a link to each watch still alive, and no queue entry.
    uint32_t alive = 0;
    for (const auto& w : watches) alive += w ? 1 : 0;
    EXPECT_EQ(s.node()->refs, 1u + alive);
  }
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A hook that removes a reader the write has not reached yet and writes another signal:
// the removed reader is neither hooked nor run, and every reader left, the later readers
// of the walked signal too, runs once the walk is over, in the order it was reached.
TEST(Watch, AHookRemovesALaterReaderAndWritesWhileTheWriteWalksItsReaders) {
  Signal<int> s(0), other(0);
  std::string log;
  std::vector<std::unique_ptr<Watch>> watches;
  auto add = [&](int i, Signal<int>& from) {
    auto w = std::make_unique<Watch>(watch([&log, i] { log += "n" + std::to_string(i) + " "; }));
    w->run([&] { from.get(); });
    w->on_change([&log, i] { log += "h" + std::to_string(i) + " "; });
    watches.push_back(std::move(w));
  };
  add(0, s);
  add(1, s);
  add(2, s);
  add(3, s);
  add(4, other);
  watches[1]->on_change([&] {
    log += "h1 ";
    watches[2]->dispose();
    other.set(1);
  });
  s.set(1);
  EXPECT_EQ(log, "h0 h1 h4 h3 n0 n1 n4 n3 ");
  EXPECT_EQ(reactive_runtime.queue_len, 0u);
  // Every reader still standing is told of the next write once.
  log.clear();
  for (size_t i : {0u, 1u, 3u}) {
    watches[i]->on_change({});
    watches[i]->run([&] { s.get(); });
  }
  s.set(2);
  EXPECT_EQ(log, "n0 n1 n3 ");
  EXPECT_EQ(s.node()->refs, 4u);  // the handle and three links
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A stopped watch comes back as a new one only when nothing else holds it: it is owed, keeps
// its closures, follows only what its next run reads, and its owner is the owner current
// at the revive (a pause or stop of that owner reaches it).
TEST(Watch, ReviveMakesAStoppedWatchNewOnlyWhenNothingElseHoldsIt) {
  Signal<int> old_source(0), new_source(0);
  int notified = 0, hooked = 0;
  Watch w = watch([&] { ++notified; });
  w.on_change([&] { ++hooked; });
  EXPECT_FALSE(w.revive()) << "a live watch";
  w.run([&] { old_source.get(); });
  w.dispose();
  {
    Watch other = w;
    EXPECT_FALSE(w.revive()) << "another handle holds it";
  }
  std::function<void()> resume;
  EffectScope scope = effect_scope([&] { EXPECT_TRUE(w.revive()); });
  EXPECT_FALSE(w.is_stopped());
  EXPECT_TRUE(w.is_stale());
  old_source.set(1);
  EXPECT_EQ(notified + hooked, 0) << "the source of its last life reached it";
  w.run([&] { new_source.get(); });
  EXPECT_FALSE(w.is_stale());
  new_source.set(1);
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(hooked, 1);
  w.run([&] { new_source.get(); });
  resume = pause_watches(scope.node(), false);
  new_source.set(2);
  EXPECT_EQ(notified, 1) << "its owner's pause did not reach it";
  resume();
  EXPECT_EQ(notified, 2);
  w.run([&] { new_source.get(); });
  scope.stop();
  EXPECT_TRUE(w.is_stopped()) << "its owner's stop did not reach it";
  new_source.set(3);
  EXPECT_EQ(notified, 2);
  EXPECT_EQ(new_source.node()->subs, nullptr);
}

}  // namespace
}  // namespace ulra

namespace ulra {
namespace {

// A stopped scope comes back owning nothing and belonging to nothing, only when no handle
// and no run holds it: what it owned before stays stopped, what it owns now stops with it.
TEST(Scope, ReviveMakesAStoppedScopeNewOnlyWhenNothingElseHoldsIt) {
  Signal<int> s(0);
  int before = 0, after = 0;
  Watch first;
  EffectScope scope = effect_scope([&] {
    first = watch([&] { ++before; });
    first.run([&] { s.get(); });
  });
  EXPECT_FALSE(scope.revive()) << "a live scope";
  scope.stop();
  EXPECT_TRUE(first.is_stopped());
  {
    EffectScope other = scope;
    EXPECT_FALSE(scope.revive()) << "another handle holds it";
  }
  with_owner(scope.node(), [&] { EXPECT_FALSE(scope.revive()) << "it is the current owner"; });
  ASSERT_TRUE(scope.revive());
  EXPECT_FALSE(scope.is_stopped());
  EXPECT_EQ(scope.node()->deps, nullptr);
  Watch second = with_owner(scope.node(), [&] { return watch([&] { ++after; }); });
  second.run([&] { s.get(); });
  s.set(1);
  EXPECT_EQ(before, 0) << "a watch of its last life was reached";
  EXPECT_EQ(after, 1);
  second.run([&] { s.get(); });
  scope.stop();
  EXPECT_TRUE(second.is_stopped()) << "its stop did not reach what it owns now";
  s.set(2);
  EXPECT_EQ(after, 1);
}

}  // namespace
}  // namespace ulra
