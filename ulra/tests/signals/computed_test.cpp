/*
 * Checks when a computed runs its getter, when it answers from its cache, and which links to its
 * sources it holds meanwhile. Most tests count getter runs, then write a signal and compare the
 * count, often with a Rerun as the watch that keeps the computed observed. Being observed matters:
 * losing the last watch drops the links and the cached value's validity, and the unobserved
 * shortcut applies only without one. The later tests follow exceptions through the same path, from
 * getter to reader, and end with a computed that reads itself.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "signals/signals.h"
#include "support.h"

namespace ulra {
namespace {

using testing::Rerun;

TEST(Computed, LazyAndCachedWithPreviousValue) {
  Signal<int> s(2);
  int runs = 0;
  // Starts at 99 so that finding it empty later proves the getter was handed no previous value,
  // not merely that nothing was stored.
  std::optional<int> seen_prev = 99;
  Computed<int> c([&](const std::optional<int>& prev) {
    ++runs;
    seen_prev = prev;
    return s.get() * 10;
  });
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(c.get(), 20);
  EXPECT_FALSE(seen_prev.has_value());
  EXPECT_EQ(c.get(), 20);
  EXPECT_EQ(runs, 1);
  // This first read in the watch is served from the cache. The write then makes the watch read
  // again, which is the second run, and the direct read after it finds 30 ready.
  Rerun r([&] { c.get(); });
  s.set(3);
  EXPECT_EQ(c.get(), 30);
  EXPECT_EQ(seen_prev, 20);
  EXPECT_EQ(runs, 2);
}

TEST(Computed, WrittenBackBeforeReadIsNotRecomputed) {
  Signal<int> s(1);
  int runs = 0;
  Computed<int> c([&] {
    ++runs;
    return s.get();
  });
  EXPECT_EQ(c.get(), 1);
  Rerun r([&] { c.get(); });
  EXPECT_EQ(runs, 1);
  // Only the value at the end of the batch counts: 1 to 2 to 1 equals what the getter last read,
  // so neither getter nor watch hears of it.
  batch([&] {
    s.set(2);
    s.set(1);
  });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(r.notified, 0);
}

TEST(Computed, EqualResultKeepsDownstreamQuiet) {
  Signal<int> s(1);
  Computed<bool> positive([&] { return s.get() > 0; });
  int down = 0;
  Computed<int> d([&] {
    ++down;
    return positive.get() ? 1 : 0;
  });
  Rerun r([&] { d.get(); });
  // From 1 to 5, positive is worked out again but stays true, so d and the watch are left alone.
  // Only -1 turns it false and lets the change through.
  s.set(5);
  EXPECT_EQ(down, 1);
  EXPECT_EQ(r.runs, 1);
  s.set(-1);
  EXPECT_EQ(down, 2);
  EXPECT_EQ(r.runs, 2);
}

TEST(Computed, DroppedSourceIsUnlinked) {
  Signal<bool> which(true);
  Signal<int> a(1), b(2);
  Computed<int> c([&] { return which.get() ? a.get() : b.get(); });
  Rerun r([&] { c.get(); });
  which.set(false);
  EXPECT_EQ(c.get(), 2);
  // The rerun read which and b only, so the link to a must be gone; a link left behind would wake
  // the watch on a write that cannot alter the result.
  EXPECT_EQ(a.node()->subs, nullptr);
  int before = r.runs;
  a.set(10);
  EXPECT_EQ(r.runs, before);
}

TEST(Computed, LosingLastWatchReleasesSourcesAndReadRelinks) {
  Signal<int> s(1);
  int runs = 0;
  Computed<int> c([&] {
    ++runs;
    return s.get();
  });
  auto r = std::make_unique<Rerun>([&] { c.get(); });
  EXPECT_NE(s.node()->subs, nullptr);
  r.reset();
  EXPECT_EQ(s.node()->subs, nullptr);
  // Without links the computed can't hear of writes, so its value must count as stale. The next
  // read runs the getter again although s never changed, and links it even with no watch present.
  EXPECT_EQ(c.node()->flags, Mutable | Dirty);
  EXPECT_EQ(c.get(), 1);
  EXPECT_EQ(runs, 2);
  EXPECT_NE(s.node()->subs, nullptr);
}

TEST(Computed, DisposeInsideOwnGetterTakesEffectWhenItReturns) {
  Signal<int> s(1);
  Computed<int> c;
  // c is declared first and assigned afterwards so that the getter can refer to the very computed
  // it belongs to.
  c = Computed<int>([&] {
    int v = s.get();
    c.dispose();
    // The links must outlast the running getter; they are released once it returns, and its value
    // still reaches the caller.
    EXPECT_NE(s.node()->subs, nullptr);
    return v;
  });
  EXPECT_EQ(c.get(), 1);
  EXPECT_EQ(s.node()->subs, nullptr);
  EXPECT_EQ(c.node()->flags, Mutable | Dirty);
}

TEST(Computed, UnobservedShortcutOnlyWithoutObserver) {
  Signal<int> s(1);
  int runs = 0;
  Computed<bool> c([&] {
    ++runs;
    return s.get() > 0;
  });
  bool shortcut_answers = true;
  c.set_unobserved([&]() -> std::optional<bool> {
    // Answers false where the getter would give true, so the result shows which of the two was
    // asked.
    if (shortcut_answers) return false;
    return std::nullopt;
  });
  EXPECT_FALSE(c.get());
  EXPECT_EQ(runs, 0);
  bool seen = false;
  Rerun r([&] { seen = c.get(); });
  EXPECT_TRUE(seen);
  EXPECT_EQ(runs, 1);
}

TEST(Computed, UnobservedReadsLetGoAfterEveryRead) {
  Signal<int> s(1);
  int runs = 0;
  Computed<bool> c([&] {
    ++runs;
    return s.get() > 0;
  });
  // An empty answer passes the read on to the getter. With a shortcut set, an unobserved read
  // keeps neither value nor link, hence two runs for two reads.
  c.set_unobserved([]() -> std::optional<bool> { return std::nullopt; });
  EXPECT_TRUE(c.get());
  EXPECT_TRUE(c.get());
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(s.node()->subs, nullptr);
}

// What a watch saw on each run: the value, or "error".
struct SeenLog {
  std::vector<std::string> seen;
  template <class F>
  void note(F read) {
    // The read is caught here so that the exception doesn't leave the watch's body; other
    // exception types still pass through.
    try {
      seen.push_back(std::to_string(read()));
    } catch (const std::runtime_error&) {
      seen.push_back("error");
    }
  }
};

TEST(Computed, GetterThrowingKeepsOldValueAndRecovers) {
  Signal<int> s(1);
  std::optional<int> prev_seen;
  Computed<int> c([&](const std::optional<int>& prev) {
    prev_seen = prev;
    if (s.get() < 0) throw std::runtime_error("negative");
    return s.get();
  });
  SeenLog log;
  Rerun r([&] { log.note([&] { return c.get(); }); });
  s.set(-1);
  // A throw must restore the observer as a normal return does, or later reads would be linked to
  // the wrong node.
  EXPECT_EQ(current_observer(), nullptr);
  // Back to the value held before the throw: handed the old value, equal to it, and still
  // news to the watch, which last saw the error.
  prev_seen.reset();
  s.set(1);
  EXPECT_EQ(prev_seen, 1);
  s.set(4);
  EXPECT_EQ(log.seen, (std::vector<std::string>{"1", "error", "1", "4"}));
  EXPECT_EQ(c.get(), 4);
}

// The change after a throw reaches the watch, whether it reads the computed itself or
// through a computed that catches.
TEST(Computed, ChangeAfterAThrowReachesItsReaders) {
  for (bool through_catching_computed : {false, true}) {
    SCOPED_TRACE(through_catching_computed);
    Signal<int> a(0);
    int runs = 0;
    Computed<int> c([&] {
      ++runs;
      if (a.get() == 1) throw std::runtime_error("one");
      return a.get() * 10;
    });
    // c must become a source of this computed even when reading it throws; otherwise the write of
    // 2 would never replace the -1.
    Computed<int> caught([&] {
      try {
        return c.get();
      } catch (const std::runtime_error&) {
        return -1;
      }
    });
    SeenLog log;
    Rerun r([&] { log.note([&] { return through_catching_computed ? caught.get() : c.get(); }); });
    a.set(1);
    a.set(2);
    const char* err = through_catching_computed ? "-1" : "error";
    EXPECT_EQ(log.seen, (std::vector<std::string>{"0", err, "20"}));
    EXPECT_EQ(runs, 3);  // one run for each value: the error is handed over, not worked out again
  }
}

TEST(Computed, RecomputeThatThrowsThrowsToTheReadThatAskedForIt) {
  Signal<int> s(1);
  int runs = 0;
  Computed<int> c([&] {
    ++runs;
    if (s.get() < 0) throw std::runtime_error("negative");
    return s.get();
  });
  EXPECT_EQ(c.get(), 1);
  s.set(-1);
  EXPECT_THROW(c.get(), std::runtime_error);  // not the stale 1
  EXPECT_THROW(c.get(), std::runtime_error);  // worked out again on the next read
  // One run for the first value and one for each throwing read: with no watch, an error is not
  // kept as a value is. The read of 2 adds the fourth run, and the repeat comes from the cache.
  EXPECT_EQ(runs, 3);
  s.set(2);
  EXPECT_EQ(c.get(), 2);
  EXPECT_EQ(c.get(), 2);
  EXPECT_EQ(runs, 4);
}

using ComputedDeath = ::testing::Test;

TEST(ComputedDeath, ReadDuringOwnFirstEvaluationEndsTheProcess) {
  // The statement runs in a child process, and the pattern is matched against its error output. It
  // stops after the file name, so moving the test doesn't break it.
  EXPECT_DEATH(
      {
        Computed<int> c;
        c = Computed<int>([&] { return c.get() + 1; });
        c.get();
      },
      "a computed read as its first value is worked out \\(made at "
      "ulra/tests/signals/computed_test.cpp:");
}

}  // namespace
}  // namespace ulra
