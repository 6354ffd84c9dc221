#pragma once
// What the tests that run the stand-in recorder and the viewer share: reading a file whole, and
// polling until a condition holds or the time runs out.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace standin {

inline std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A test of a real window waits for what it checks for as long as it takes, up to one deadline
// for the whole test: far enough out that it passes beside as many busy processes as there are
// cores, so that only a check that never holds ends there.
constexpr double kTestPatienceSeconds = 300;

// The running test's deadline, set the first time one of its waits asks. A test run again
// (--gtest_repeat) is the same TestInfo with a new start, and gets a deadline of its own.
inline std::chrono::steady_clock::time_point test_deadline() {
  static const ::testing::TestInfo* test = nullptr;
  static ::testing::TimeInMillis started = -1;
  static std::chrono::steady_clock::time_point end;
  const ::testing::TestInfo* now = ::testing::UnitTest::GetInstance()->current_test_info();
  ::testing::TimeInMillis start = now ? now->result()->start_timestamp() : -1;
  if (now != test || test == nullptr || start != started) {
    test = now;
    started = start;
    end = std::chrono::steady_clock::now() +
          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(kTestPatienceSeconds));
  }
  return end;
}

// What is left of the test's patience, in seconds (at least one).
inline double patience_left_s() {
  std::chrono::duration<double> left = test_deadline() - std::chrono::steady_clock::now();
  return std::max(1.0, left.count());
}

// The same in ms, as a driver script's "timeout" takes it.
inline std::string patience_left_ms() {
  return std::to_string(static_cast<long long>(patience_left_s() * 1000));
}

// A driver script with each of its steps waiting as long as the test may, unless its first
// line says how long ("timeout MS", for what must not come).
inline std::string patient(const std::string& script) {
  if (script.rfind("timeout ", 0) == 0) return script;
  return "timeout " + patience_left_ms() + "\n" + script;
}

// Polls until `done` holds or `seconds` pass: for a span a check is about (a state that must
// stay, a count over a time), never for how long something takes to come.
inline bool wait_for(const std::function<bool()>& done, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

// Polls until `done` holds, up to the test's deadline.
inline bool wait_for(const std::function<bool()>& done) {
  return wait_for(done, patience_left_s());
}

// The variables that give a viewer a home of its own under `dir`, its clips in `dir`/Videos
// through the desktop's user dirs: a viewer a test starts never saves into, reads from or
// settles in the running user's folders.
inline std::vector<std::string> own_home(const std::string& dir) {
  std::string config = dir + "/.config";
  std::filesystem::create_directories(config);
  std::filesystem::create_directories(dir + "/Videos");
  std::ofstream(config + "/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << dir << "/Videos\"\n";
  return {"HOME=" + dir, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + dir + "/.local/share",
          "XDG_STATE_HOME=" + dir + "/.local/state"};
}

}  // namespace standin
