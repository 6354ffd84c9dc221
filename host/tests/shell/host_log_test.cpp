// The log ring, its day files and their rotation, the lost-lines report and the perf log.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "host/log/host_log.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;

// 2026-01-01 00:00:00 UTC.
constexpr uint64_t kDay = 1767225600ull * 1000000000ull;
constexpr uint64_t kNextDay = kDay + 86400ull * 1000000000ull;

// Gives a test its own folder under /tmp and sets the zone to UTC, so that kDay falls on 20260101
// in file names and line stamps wherever the test runs.
class LogFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
    char tmpl[] = "/tmp/host-log-XXXXXX";
    folder = mkdtemp(tmpl);
  }
  void TearDown() override { fs::remove_all(folder); }
  // Just the size matters to these tests, so the file is created empty and stretched with zero
  // bytes.
  void make_file(const std::string& name, uint64_t size) {
    std::ofstream(folder + "/" + name).close();
    fs::resize_file(folder + "/" + name, size);
  }
  std::string read(const std::string& name) {
    std::ifstream in(folder + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets tests compare whole lists and makes the last
    // name of a kind its newest file.
    std::sort(out.begin(), out.end());
    return out;
  }
  std::string folder;
};

TEST_F(LogFolder, LinesGoToDayFilesOfAtMostFiveMiBAndTheNewestThreeStay) {
  std::string text = "win: a line";
  // The stamp and the space after it take 24 bytes and the line feed one, so this 11-byte text
  // makes a line of 36.
  size_t line = 24 + text.size() + 1;
  make_file("log-20260101-001.log", 100);
  make_file("log-20260101-002.log", 100);
  make_file("log-20260101-003.log", kLogFileMost - line);  // the line fits exactly
  make_file("perf-20251231-001.log", 10);
  make_file("perf-20251231-002.log", 10);
  make_file("perf-20251231-003.log", 10);
  make_file("perf-20251231-004.log", 10);
  {
    HostLog log;
    ASSERT_TRUE(log.start(folder, {}));
    log.push_utf8_at(kLogKindLog, kDay + 5000000, text);
    // Lines are written by another thread, so files are looked at after a drain.
    ASSERT_TRUE(log.drain(2000));
    EXPECT_EQ(fs::file_size(folder + "/log-20260101-003.log"), kLogFileMost);
    // File 003 is now exactly full, so this line opens 004. The next one is stamped a day later
    // and opens number 001 of the new day.
    log.push_utf8_at(kLogKindLog, kDay + 6000000, "win: the next");
    log.push_utf8_at(kLogKindLog, kNextDay + 1000000, "win: after midnight");
    // A core debug line leaves no trace: the new day's file is expected to hold just the line
    // before it.
    log.push_utf8_at(kLogKindLog, kNextDay, "[core debug] chatter");
    ASSERT_TRUE(log.drain(2000));
  }
  EXPECT_EQ(read("log-20260101-004.log"), "2026-01-01 00:00:00.006 win: the next\n");
  EXPECT_EQ(read("log-20260102-001.log"), "2026-01-02 00:00:00.001 win: after midnight\n");
  // Two new numbers were started: the two oldest went; perf files were not touched.
  EXPECT_EQ(names(), (std::vector<std::string>{"log-20260101-003.log", "log-20260101-004.log",
                                               "log-20260102-001.log", "perf-20251231-001.log",
                                               "perf-20251231-002.log", "perf-20251231-003.log",
                                               "perf-20251231-004.log"}));
}

// Past 999 there is no further number, so a full last file takes the line anyway instead of
// opening another.
TEST_F(LogFolder, NumberNineHundredNinetyNineKeepsGrowing) {
  make_file("log-20260101-999.log", kLogFileMost);
  HostLog log;
  ASSERT_TRUE(log.start(folder, {}));
  log.push_utf8_at(kLogKindLog, kDay, std::string(5000, 'x'));
  ASSERT_TRUE(log.drain(2000));
  // Texts are cut to 4096 bytes.
  EXPECT_EQ(fs::file_size(folder + "/log-20260101-999.log"), kLogFileMost + 24 + 4096 + 1);
  EXPECT_EQ(names().size(), 1u);
}

TEST(LogRing, AFullRingCountsWhatItDrops) {
  LogRing ring(1 << 20);
  std::string text(4096, 'a');
  int kept = 0;
  for (int i = 0; i < 300; ++i) kept += ring.push(0, i, text.data(), text.size());
  // A record takes its text and 11 bytes more, 4107 here. 1048576 / 4107 gives 255 whole records,
  // so 45 of the 300 are lost.
  EXPECT_EQ(kept, (1 << 20) / (4096 + 11));
  EXPECT_EQ(ring.lost(), 300u - kept);
  uint8_t kind;
  uint64_t time;
  std::string got;
  for (int i = 0; i < kept; ++i) {
    ASSERT_TRUE(ring.pop(kind, time, got));
    // The times come back as 0, 1, 2 and on, which shows that a full ring turns away the newest
    // lines and keeps the oldest.
    EXPECT_EQ(time, static_cast<uint64_t>(i));
  }
  EXPECT_FALSE(ring.pop(kind, time, got));
  EXPECT_EQ(ring.used(), 0u);
}

TEST_F(LogFolder, LostLinesAreReportedOnceTheWriterCatchesUp) {
  // These are declared before the log so that they outlive it: its writer calls the tick, which
  // uses them.
  std::mutex m;
  std::condition_variable cv;
  bool held = true, in_tick = false;
  HostLog log;
  LogHooks hooks;
  // The tick holds the writer, as a slow disk would.
  hooks.tick = [&] {
    std::unique_lock<std::mutex> lock(m);
    in_tick = true;
    cv.notify_all();
    cv.wait(lock, [&] { return !held; });
  };
  ASSERT_TRUE(log.start(folder, hooks, 1));
  {
    std::unique_lock<std::mutex> lock(m);
    // Pushing starts once the writer sits in the tick; otherwise it could empty the ring meanwhile
    // and nothing would be lost.
    cv.wait(lock, [&] { return in_tick; });
  }
  std::string text(4096, 'b');
  for (int i = 0; i < 300; ++i) log.push_utf8_at(kLogKindLog, kDay, text);
  // Read while the writer is still held and after the last push, so the number is the one the
  // report must name.
  uint64_t lost = log.lost();
  EXPECT_GT(lost, 0u);
  {
    std::lock_guard<std::mutex> lock(m);
    // Changed under the lock, so the writer cannot miss it between testing the condition and going
    // to sleep.
    held = false;
  }
  cv.notify_all();
  ASSERT_TRUE(log.drain(5000));
  std::string all;
  for (const std::string& n : names()) all += read(n);
  std::string report = "logs: " + std::to_string(lost) + " lines lost: the disk was behind\n";
  EXPECT_NE(all.find(report), std::string::npos);
  // The search starts behind the first report, so a second one with a different count would be
  // found too.
  EXPECT_EQ(all.find("lines lost", all.find(report) + report.size()), std::string::npos);
}

TEST_F(LogFolder, PerfLogFollowsItsMarkerAcrossStarts) {
  {
    HostLog log;
    ASSERT_TRUE(log.start(folder, {}));
    EXPECT_FALSE(log.perf_on());
    log.set_perf(true);
    // Turning it on twice must announce it once; the count of announcements below relies on this.
    log.set_perf(true);
    log.push_utf8(kLogKindPerf, "perf: a load line");
    ASSERT_TRUE(log.drain(2000));
    EXPECT_TRUE(fs::exists(folder + "/perf-on"));
    log.set_perf(false);
    ASSERT_TRUE(log.drain(2000));
    // The marker file may go shortly after the drain returns, so it is given up to about 100 ms.
    for (int i = 0; i < 100 && fs::exists(folder + "/perf-on"); ++i) usleep(1000);
    EXPECT_FALSE(fs::exists(folder + "/perf-on"));
    // Left on when the log closes, so the marker stays in the folder for the next start.
    log.set_perf(true);
    ASSERT_TRUE(log.drain(2000));
  }
  std::string perf;
  for (const std::string& n : names())
    if (n.rfind("perf-", 0) == 0 && n.size() == 21) perf += read(n);
  size_t on = perf.find("perf: on (turned on) pid=");
  ASSERT_NE(on, std::string::npos);
  // The match after the first one is also the last, so there are exactly two announcements: one
  // for the doubled call and one for turning it on again.
  EXPECT_EQ(perf.find("perf: on (turned on)", on + 1), perf.rfind("perf: on (turned on)"));
  EXPECT_NE(perf.find("perf: off\n"), std::string::npos);
  // The date has seven digits, which makes the name 20 characters instead of 21. Were its 1000
  // bytes counted, the upper bound at the end would fail.
  make_file("perf-2026010-001.log", 1000);  // not a perf file's name: not counted
  HostLog again;
  ASSERT_TRUE(again.start(folder, {}));
  ASSERT_TRUE(again.drain(2000));
  // Nobody called set_perf on this log; it is on because of the marker the first one left.
  EXPECT_TRUE(again.perf_on());
  double counted = 0;
  for (const std::string& n : names())
    if (n.rfind("perf-", 0) == 0 && n.size() == 21) counted += fs::file_size(folder + "/" + n);
  std::string latest;
  for (const std::string& n : names())
    if (n.rfind("perf-", 0) == 0 && n.size() == 21) latest = read(n);
  EXPECT_NE(latest.find("perf: on (started) pid="), std::string::npos);
  EXPECT_GE(again.perf_bytes(), counted - 200);  // the announcement may land after the sum
  EXPECT_LT(again.perf_bytes(), counted + 1);
}

}  // namespace
}  // namespace ulra::os
