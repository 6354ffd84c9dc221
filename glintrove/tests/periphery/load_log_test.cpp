// The load log: its line, its size rule, and that a paused player writes nothing.
#include <gtest/gtest.h>

#include "../store/store_fixture.h"
#include "rovel/model/load_log.h"

#include <string>

namespace rovel::testing {
namespace {

// The load is processor time over clock time: 250 / 5000 gives 5 percent. The state is a set of
// bits, 1 for front, 2 for min and 4 for shown, so 4 sets shown alone. The fraction of the time
// stamp is cut off, not rounded.
TEST(LoadLogLine, KeysInOrderWithNumbersInTheirShortestForm) {
  struct Case {
    double cpu_now, cpu_then, clock_now, clock_then;
    std::int32_t state;
    double speed;
    std::string line;
  } cases[] = {
      {1250, 1000, 6000, 1000, 7, 1,
       "{\"at\":1700000000123,\"cpu\":5,\"front\":1,\"min\":1,\"shown\":1,\"speed\":1}\n"},
      {1025, 1000, 6000, 1000, 4, 2,  // 0.5 % rounds half up
       "{\"at\":1700000000123,\"cpu\":1,\"front\":0,\"min\":0,\"shown\":1,\"speed\":2}\n"},
      {13000, 1000, 6000, 1000, 2, 0.5,  // several cores pass 100
       "{\"at\":1700000000123,\"cpu\":240,\"front\":0,\"min\":1,\"shown\":0,\"speed\":0.5}\n"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(perf_log_line(1700000000123.7, c.cpu_now, c.cpu_then, c.clock_now, c.clock_then,
                            c.state, c.speed),
              c.line);
}

struct LoadLog : StoreTest {};

TEST_F(LoadLog, AFileOverOneMebibyteStartsAfreshAndOneAtItGrows) {
  const std::string line = "{\"at\":1}\n";
  // The two sizes sit on either side of the limit: a file of exactly 1048576 bytes is still
  // appended to, and one byte more replaces its content.
  for (std::size_t size : {std::size_t(1048577), std::size_t(1048576)}) {
    write("perf.log", std::string(size, 'x'));
    perf_log_write(file("perf.log"), line);
    std::string got = read("perf.log");
    if (size > 1048576) {
      EXPECT_EQ(got, line);
    } else {
      EXPECT_EQ(got.size(), size + line.size());
      EXPECT_EQ(got.substr(size), line);
    }
  }
  // With no file there, the write creates it.
  std::remove(file("perf.log").c_str());
  perf_log_write(file("perf.log"), line);
  EXPECT_EQ(read("perf.log"), line);
}

TEST_F(LoadLog, OnlyPlayingWithAMovingClockWritesAndTheBaselineAlwaysMoves) {
  PerfBaseline base{1000, 200};
  playing().set(0);
  // Nothing is written, yet the baseline moves, so load from the pause does not count in a later
  // line.
  perf_log_sample(base, 61000, 900);  // a minute paused
  EXPECT_EQ(read("perf.log"), "");
  EXPECT_EQ(base.clock, 61000);
  EXPECT_EQ(base.cpu, 900);
  playing().set(1);
  playback_speed().set(2);
  // No time has passed to divide by, so no line is written, but the processor baseline still moves
  // to 950.
  perf_log_sample(base, 61000, 950);  // the clock stood still
  EXPECT_EQ(read("perf.log"), "");
  perf_log_sample(base, 66000, 1200);
  std::string got = read("perf.log");
  // (1200 - 950) / 5000 is 5 percent. A baseline left at 900 would give 6.
  EXPECT_NE(got.find(",\"cpu\":5,"), std::string::npos) << got;
  EXPECT_NE(got.find(",\"speed\":2}\n"), std::string::npos) << got;
  // Playing state and speed outlive the test, so they are put back for the tests that follow.
  playing().set(0);
  playback_speed().set(1);
}

}  // namespace
}  // namespace rovel::testing
