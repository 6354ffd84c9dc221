// The host event queue: fed from any thread, drained in order, nothing lost.
#include <gtest/gtest.h>

#include <thread>

#include "hostapi/host_text.h"
#include "ulra/testing/test_host.h"

namespace ulra {
namespace {

using testing::TestHost;

// take_events has to come first: it fixes the batch that next_event then hands out one by one
// until it answers nullopt.
std::vector<HostEvent> drain(Host& h) {
  std::vector<HostEvent> out;
  if (h.take_events() > 0)
    while (auto e = h.next_event()) out.push_back(*e);
  return out;
}

TEST(HostEvents, DrainedInArrivalOrderAndDecoded) {
  TestHost h;
  h.push_event("system", "{\"link\":\"国\"}", Bytes{1});
  h.push_event("a11y", "{}");
  EXPECT_EQ(h.event_wakeups, 1);  // told once, when the queue was empty
  auto got = drain(h);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (HostEvent{u"system", u"{\"link\":\"国\"}", Bytes{1}}));
  EXPECT_EQ(got[1].tag, u"a11y");
  EXPECT_TRUE(got[1].bytes.empty());
  EXPECT_EQ(h.next_event(), std::nullopt);
}

TEST(HostEvents, AnEventArrivingMidDrainWaitsForTheNextDrain) {
  TestHost h;
  h.push_event("a", "1");
  ASSERT_EQ(h.take_events(), 1);
  // "b" arrives after the batch was taken, so next_event ends after "a" although the queue is not
  // empty.
  h.push_event("b", "2");
  ASSERT_TRUE(h.next_event());
  EXPECT_EQ(h.next_event(), std::nullopt);
  auto later = drain(h);
  ASSERT_EQ(later.size(), 1u);
  EXPECT_EQ(later[0].tag, u"b");
}

TEST(HostEvents, AnEmptyTagDoesNotEndTheDrain) {
  TestHost h;
  h.push_event("a", "1");
  // The event with the empty tag is dropped, but it must not look like the end of the batch, or
  // "c" would stay behind.
  h.push_event("", "bad");
  h.push_event("c", "3");
  auto got = drain(h);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].tag, u"c");
}

TEST(HostEvents, ManyThreadsLoseNothing) {
  TestHost h;
  constexpr int threads = 4, each = 2000;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&h, t] {
      for (int i = 0; i < each; ++i) h.push_event(std::to_string(t), std::to_string(i));
    });
  // Holds the number expected next from each worker. The workers interleave freely, so order can
  // be checked only within one worker's events.
  std::vector<int> next(threads, 0);
  int taken = 0;
  auto take_some = [&] {
    for (const HostEvent& e : drain(h)) {
      // The tag is read as a single digit, which holds only while there are at most ten threads.
      int t = e.tag[0] - u'0';
      EXPECT_EQ(e.text, host_text::from_utf8(std::to_string(next[t]))) << t;
      ++next[t];
      ++taken;
    }
  };
  while (taken < threads * each / 2) take_some();  // drain while the workers still push
  for (auto& w : workers) w.join();
  // After the joins nobody pushes any more, so this one drain must bring in the whole remainder.
  take_some();
  EXPECT_EQ(taken, threads * each);
  // How often the queue was found empty depends on timing, so only the lower bound is certain.
  EXPECT_GE(h.event_wakeups, 1);
}

}  // namespace
}  // namespace ulra
