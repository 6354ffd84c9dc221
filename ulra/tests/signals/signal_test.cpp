/*
 * Exercises single-value signals: which writes count, when they reach subscribers, and how reads
 * link a signal to the watch that is running. Rerun runs its body once on construction, so
 * expected run counts start at 1. The write count and last label are shared by all signals, so
 * tests sample them just before the write they measure. Many checks look at the node itself, where
 * flags show a pending write and subs shows whether anyone is linked.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "signals/signals.h"
#include "support.h"

namespace ulra {
namespace {

using testing::Rerun;

TEST(Signal, ReadAnswersWrittenValueAndWriteIsPendingUntilRead) {
  Signal<int> s(1);
  EXPECT_EQ(s.get(), 1);
  s.set(2);
  // A write only marks the node Dirty; the next get commits the value and clears the mark. Reading
  // the value before this check would hide the pending state.
  EXPECT_EQ(s.node()->flags, Mutable | Dirty);
  EXPECT_EQ(s.get(), 2);
  EXPECT_EQ(s.node()->flags, Mutable);
}

TEST(Signal, WritingPendingValueChangesNothing) {
  Signal<int> s(5);
  Rerun r([&] { s.get(); });
  uint32_t count = write_count();
  std::string label = last_write_label();
  // An equal write has to leave the count, the label and the flags as they were, not merely skip
  // the rerun.
  s.set(5);
  EXPECT_EQ(write_count(), count);
  EXPECT_EQ(last_write_label(), label);
  EXPECT_EQ(s.node()->flags, Mutable);
  EXPECT_EQ(r.runs, 1);
}

TEST(Signal, EqualWriteCostsOneEqualityCall) {
  static int calls = 0;
  Signal<int> s(3, [](const int& a, const int& b) {
    ++calls;
    return a == b;
  });
  // Reset after construction, so that only the comparison made by set is counted.
  calls = 0;
  s.set(3);
  EXPECT_EQ(calls, 1);
}

TEST(Signal, NaNAlwaysNotifiesAndSignedZerosAreEqual) {
  Signal<double> d(NAN);
  Rerun r([&] { d.get(); });
  d.set(NAN);
  d.set(NAN);
  EXPECT_EQ(r.runs, 3);
  Signal<double> z(0.0);
  Rerun rz([&] { z.get(); });
  z.set(-0.0);
  EXPECT_EQ(rz.runs, 1);
}

TEST(Signal, DefaultEqualitiesByValueCategory) {
  Signal<std::u16string> text(u"ab");
  Rerun rt([&] { text.get(); });
  text.set(std::u16string(u"ab"));
  EXPECT_EQ(rt.runs, 1);
  text.set(u"abc");
  EXPECT_EQ(rt.runs, 2);

  auto rec = std::make_shared<std::vector<int>>(std::vector<int>{1, 2});
  Signal<std::shared_ptr<std::vector<int>>> ref(rec);
  Rerun rr([&] { ref.get(); });
  // Another pointer to equal contents is no change, so the pointed-to values are compared; a null
  // against a non-null pointer is one.
  ref.set(std::make_shared<std::vector<int>>(std::vector<int>{1, 2}));  // equal contents
  EXPECT_EQ(rr.runs, 1);
  ref.set(nullptr);
  EXPECT_EQ(rr.runs, 2);

  Signal<std::optional<int>> opt(std::nullopt);
  Rerun ro([&] { opt.get(); });
  opt.set(std::nullopt);
  EXPECT_EQ(ro.runs, 1);
  // An optional holding 0 differs from an empty one, so this reruns; the same write again does
  // not.
  opt.set(0);
  EXPECT_EQ(ro.runs, 2);
  opt.set(0);
  EXPECT_EQ(ro.runs, 2);
}

// Each write differs from the value pending at that moment (1 to 2, then 2 to 1), so both count.
// The change hook runs once, as the watch is queued, but when the batch ends the value equals the
// one last committed and the watch is not notified.
TEST(Signal, BatchWritingBThenCommittedANotifiesNoOne) {
  Signal<int> a(1);
  Rerun r([&] { a.get(); });
  int changes = 0;
  r.w.on_change([&] { ++changes; });
  uint32_t count = write_count();
  batch([&] {
    a.set(2);
    a.set(1);
  });
  EXPECT_EQ(write_count(), count + 2);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(r.notified, 0);
  EXPECT_EQ(a.get(), 1);
}

TEST(Signal, UntrackedReadCommitsButLinksNothing) {
  Signal<int> s(1);
  Signal<int> other(0);
  // Reading other gives the run one real link, so the missing link on s comes from untracked and
  // not from a run that tracked nothing.
  Rerun r([&] {
    other.get();
    EXPECT_GE(s.untracked(), 1);
  });
  s.set(2);
  EXPECT_EQ(r.runs, 1);
  EXPECT_EQ(s.node()->subs, nullptr);
  EXPECT_EQ(s.untracked(), 2);
  EXPECT_EQ(s.node()->flags, Mutable);
}

TEST(Signal, WriteLabelsNameTheWritingPlace) {
  Signal<int> s(0);
  // This must stay directly above the set call, since __LINE__ + 1 is meant to be the place of
  // that write.
  int line = __LINE__ + 1;
  s.set(1);
  std::string label = last_write_label();
  std::string want = "ulra/tests/signals/signal_test.cpp:" + std::to_string(line) + ":";
  // rfind from position 0 can only match at the start, so this is a prefix test.
  EXPECT_EQ(label.rfind(want, 0), 0u) << label;
  EXPECT_NE(label.find('-'), std::string::npos);
  EXPECT_EQ(label.substr(label.size() - 5), "@ulra");
}

TEST(Signal, WriteWithoutSubscribersCountsAndRunsNothing) {
  Signal<int> s(0);
  uint32_t count = write_count();
  s.set(7);
  EXPECT_EQ(write_count(), count + 1);
  EXPECT_FALSE(last_write_label().empty());
  EXPECT_EQ(reactive_runtime.flush_depth, 0);
}

TEST(Signal, TraceHoldsFirstFourLabelsOfAnOutermostWatchRun) {
  Signal<int> s(0);
  Watch w = watch([] {});
  std::vector<std::string> seen;
  w.run([&] {
    for (int i = 1; i <= 5; ++i) s.set(i);
    // Copied while the run is still open, since the trace belongs to the run.
    seen = write_trace_labels();
  });
  ASSERT_EQ(seen.size(), 4u);
  // Five writes leave four labels. The fourth equals the label of the fifth write because a label
  // names the place of the call, and all five come from the same one.
  EXPECT_EQ(seen[3], last_write_label());
}

TEST(Signal, CleanupRunsEachTimeTheLastSubscriberGoes) {
  Signal<int> s(0);
  int cleanups = 0;
  s.set_cleanup([&] { ++cleanups; });
  auto a = std::make_unique<Rerun>([&] { s.get(); });
  auto b = std::make_unique<Rerun>([&] { s.get(); });
  // b still subscribes, so nothing is cleaned up yet. The hook stays in place after it has run: c
  // subscribes anew, and its going runs it a second time.
  a.reset();
  EXPECT_EQ(cleanups, 0);
  b.reset();
  EXPECT_EQ(cleanups, 1);
  auto c = std::make_unique<Rerun>([&] { s.get(); });
  c.reset();
  EXPECT_EQ(cleanups, 2);
}

// A signal read twice in one run, with something between the reads that moves or ends the
// run's tracking: the second read must answer the current value and keep the signal linked,
// so that one later write reruns the watch exactly once.
TEST(Signal, RepeatedReadInOneRunAcrossWhatMovesTracking) {
  struct Env {
    Signal<int> s{1};
    Signal<int> t{10};
    // The lambda copies the signal, but the copy is a handle to the same node, so c follows writes
    // made through e.t.
    Computed<int> c{[t = t] { return t.get() * 2; }};
    int run = 0;  // the first run links s; the second reads it through the link
  };
  struct Case {
    const char* name;
    std::function<void(Env&)> between;
  };
  const Case cases[] = {
      {"nothing", [](Env&) {}},
      {"a write to it",
       [](Env& e) {
         // Only the first rerun writes: it reads 2, sets 100 and so owes itself another run.
         // Writing 100 in each run would add a rerun to the exact count checked below.
         if (e.run == 1) e.s.set(100);
       }},
      {"a read of another signal", [](Env& e) { e.t.get(); }},
      {"a computed worked out in a run of its own",
       [](Env& e) {
         // Changing t makes c stale, so its get works c out in the middle of the watch's own run.
         if (e.run == 1) e.t.set(11);
         e.c.get();
       }},
      {"an untracked read of it", [](Env& e) { e.s.untracked(); }},
      {"a watch made and run inside",
       [](Env& e) {
         Watch inner = watch([] {});
         inner.run([&] { e.s.get(); });
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    Env e;
    int first = 0;
    int second = 0;
    Rerun r([&] {
      first = e.s.get();
      EXPECT_EQ(e.s.get(), first);  // read again: now the run's last read
      k.between(e);
      second = e.s.get();
      EXPECT_EQ(second, e.s.untracked()) << "run " << e.run;
      ++e.run;
    });
    e.s.set(2);
    EXPECT_GE(e.run, 2);
    EXPECT_EQ(second, e.s.untracked());
    EXPECT_EQ(untracked([&] { return e.c.get(); }), 2 * e.t.untracked());
    // Sampled once the reruns caused by the write of 2 have settled. Adding 1000 then makes a
    // value sure to differ, so exactly one more run is due.
    const int runs = r.runs;
    e.s.set(e.s.untracked() + 1000);
    EXPECT_EQ(r.runs, runs + 1);
    EXPECT_EQ(first, e.s.untracked());
    EXPECT_EQ(second, e.s.untracked());
  }
}

// Repeated reads whose run-to-run order changes, and a source dropped between runs whose
// room a new signal may take: each run's signals stay linked and each write reruns once.
TEST(Signal, RepeatedReadsAcrossChangingSources) {
  auto a = std::make_unique<Signal<int>>(1);
  Signal<int> b(2);
  int phase = 0;
  int seen = 0;
  Rerun r([&] {
    seen = 0;
    if (phase == 0) {
      seen += a->get() + a->get() + b.get() + b.get();
    } else if (phase == 1) {
      seen += b.get() + a->get() + b.get() + a->get();
    } else {
      seen += b.get() + b.get() + a->get() + a->get();
    }
  });
  EXPECT_EQ(seen, 6);
  for (int p = 1; p < 3; ++p) {
    // phase is a plain int and reruns nothing by itself; the write to a below starts the run that
    // reads in the new order.
    phase = p;
    const int runs = r.runs;
    a->set(a->untracked() + 1);
    EXPECT_EQ(r.runs, runs + 1);
    b.set(b.untracked() + 1);
    EXPECT_EQ(r.runs, runs + 2);
    EXPECT_EQ(seen, 2 * (a->untracked() + b.untracked()));
  }
  // The run reads b alone, and a's last holder goes: its room is free for the next signal.
  phase = 3;
  Rerun only_b([&] { seen = b.get() + b.get(); });
  // r still links the old signal from its last run, so its node goes only when dispose drops that
  // link. No write to b may come in between, as r's body reads through a, which is null by then.
  a.reset();
  r.w.dispose();
  a = std::make_unique<Signal<int>>(7);
  phase = 2;
  Rerun again([&] { seen = a->get() + a->get() + b.get(); });
  EXPECT_EQ(seen, 14 + b.untracked());
  a->set(8);
  EXPECT_EQ(again.runs, 2);
  // b is 4 by now, so seen goes from 18 to 20. only_b also stores to seen, but it follows b alone
  // and does not run on this write.
  EXPECT_EQ(seen, 16 + b.untracked());
}

}  // namespace
}  // namespace ulra
