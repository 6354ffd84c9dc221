// The hang watchdog: a window thread that stays away from its loop is reported with stacks.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "host/log/hang_watchdog.h"

namespace ulra::os {

// Drives the watchdog by hand: the tests fill in the beat, set the clock through a variable and
// call tick() themselves, so no real waiting is needed. For the hang, a real thread spins in a
// named function until g_release is set, which gives the watchdog a live stack to read. Its
// reports are collected as lines and checked by count and prefix.
std::atomic<bool> g_release{false};

// Outside any unnamed namespace, so that the stack line can name it.
__attribute__((noinline)) void stall_in_a_long_frame(WindowBeat& beat, std::atomic<bool>& ready) {
  // The thread's handles are stored before ready is set, so a test that has seen ready also sees
  // them.
  beat.thread = pthread_self();
  beat.tid = static_cast<pid_t>(gettid());
  ready = true;
  while (!g_release.load()) asm volatile("" ::: "memory");
}

namespace {

TEST(HangWatchdog, AStalledWindowThreadIsReportedWithItsStack) {
  WindowBeat beat;
  beat.known = true;
  beat.waiting = false;
  beat.turn_ms = 1000.0;
  std::atomic<bool> ready{false};
  std::thread window([&] { stall_in_a_long_frame(beat, ready); });
  while (!ready) std::this_thread::yield();
  double now = 3000.0;
  bool perf = false;
  std::vector<std::pair<int, std::string>> lines;
  HangWatchdog dog([&](int kind, const std::string& line) { lines.emplace_back(kind, line); }, beat,
                   [&] { return perf; }, [&] { return now; });
  dog.tick();  // two seconds away: not hung yet
  EXPECT_TRUE(lines.empty());
  // The last turn was at 1000, so the window has now been away for six seconds, and this tick
  // reports it.
  now = 7000.0;
  dog.tick();
  // One line on the state, one heading for the stacks and three numbered stacks.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0].second.rfind("win: the window is not answering: cpu=", 0), 0u);
  EXPECT_EQ(lines[1].second.rfind("win: hang stacks: exe=", 0), 0u);
  EXPECT_NE(lines[1].second.find(" tid=" + std::to_string(beat.tid.load())), std::string::npos);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(lines[2 + i].second.rfind("win: hang stack #" + std::to_string(i + 1) + ": ", 0), 0u);
    EXPECT_NE(lines[2 + i].second.find("stall_in_a_long_frame"), std::string::npos)
        << lines[2 + i].second;
  }
  // The second hung tick adds a single stack, numbered on from the first three. With perf on it
  // also logs a load line of kind 1 that carries the hung mark.
  now = 12000.0;
  perf = true;
  dog.tick();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[5].second.rfind("win: hang stack #4: ", 0), 0u);
  EXPECT_EQ(lines[6].first, 1);
  EXPECT_EQ(lines[6].second.rfind("win: cpu=", 0), 0u);
  EXPECT_NE(lines[6].second.find(" hung=1"), std::string::npos);
  perf = false;
  now = 17000.0;
  dog.tick();  // later hung ticks log no stacks
  EXPECT_EQ(lines.size(), 7u);
  // The thread uses beat by reference, so it must be let go and joined before the test returns.
  g_release = true;
  window.join();
  beat.turn_ms = 20000.0;
  now = 22000.0;
  dog.tick();
  ASSERT_EQ(lines.size(), 8u);
  // The 15 s match the time from the reporting tick at 7000 to this one at 22000, not the 19 s
  // between the two turns.
  EXPECT_EQ(lines[7].second, "win: the window answers again, 15 s on");
}

TEST(HangWatchdog, AWindowWaitingForInputIsNotHung) {
  WindowBeat beat;
  beat.known = true;
  // The last turn is a minute old, but a window that waits for input has nothing to answer.
  beat.waiting = true;
  beat.turn_ms = 0.0;
  std::vector<std::string> lines;
  HangWatchdog dog([&](int, const std::string& line) { lines.push_back(line); }, beat,
                   [] { return false; }, [] { return 60000.0; });
  dog.tick();
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(dump_thread_stack(pthread_self(), nullptr, 32), 0);
}

}  // namespace
}  // namespace ulra::os
