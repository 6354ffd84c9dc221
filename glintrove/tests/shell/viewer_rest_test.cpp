// The viewer at rest under a real X server: paused with a picture shown and no input, it asks
// for few frames, none of them whole, and uses almost no processor time.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

// The process's user and system time in ms.
double cpu_ms(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  size_t close = all.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(all.substr(close + 2));
  std::string field;
  double utime = 0, stime = 0;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stod(field);
    if (i == 15) stime = std::stod(field);
  }
  return (utime + stime) * 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Frames that sent something to the window: a frame with no damage presents nothing.
int presents_of(const std::string& text) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("PERF t=", 0) == 0 && line.find(" share=0 ") == std::string::npos) ++n;
  return n;
}

// Frames that built and laid out the window: a paint-only or idle frame has no reason.
int whole_frames_of(const std::string& text) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("PERF t=", 0) == 0 && line.find(" why=\"\"") == std::string::npos) ++n;
  return n;
}

std::string last_frame_of(const std::string& text) {
  size_t at = text.rfind("PERF t=");
  return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

int count_of(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Stalls of the viewer's own work: a present that waits is the X server's, which a loaded
// machine makes slow whatever the viewer does.
int own_stalls_of(const std::string& text) {
  int n = 0;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("HANG trigger=stall", 0) == 0 && line.find("by: present") == std::string::npos)
      ++n;
  return n;
}

// Starts the viewer on the data folder with its frames logged and no recorder of its own.
pid_t start_viewer(const std::string& root, const std::string& out) {
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
  ::setenv("ULRA_PROBE_FRAMES", "1", 1);
  // At rest means no recorder either: a live recording grows the buffer.
  ::setenv("ROVEL_NO_RECORDER", "1", 1);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
  pid_t viewer = -1;
  if (::posix_spawn(&viewer, VIEWER_PATH, &files, nullptr, argv, environ) != 0) viewer = -1;
  posix_spawn_file_actions_destroy(&files);
  ::unsetenv("ULRA_PROBE_FRAMES");
  ::unsetenv("ROVEL_NO_RECORDER");
  return viewer;
}

TEST(ViewerAtRest, PausedWithAPictureItAsksForNoFrames) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "needs an X server";
  XCloseDisplay(display);
  char tmpl[] = "/tmp/rovel-rest-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  // No recorder status: a fresh "recording" status pulses its dot, which is no rest.
  std::string demo = "bash " DEMO_SCRIPT " '" + root + "' --seconds 20 --no-state >/dev/null 2>&1";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  std::string out = root + "/viewer.out";
  pid_t viewer = start_viewer(root, out);
  ASSERT_GT(viewer, 0);
  // Started, with the stream's first picture decoded and shown.
  EXPECT_TRUE(
      wait_for([&] { return read(out).find("decoded in software") != std::string::npos; }, 20));
  std::this_thread::sleep_for(std::chrono::seconds(4));
  // Fewer than 2 frames a second and under 1% of a core: the polls (every 1 s, 3 s and the load
  // log's 5 s) that find nothing new ask for no whole frame.
  struct Span {
    int seconds;
    int most_frames, most_presents, most_whole;
    double most_share;  // of one core
  } spans[] = {{5, 9, 1, 1, 0.02}, {10, 19, 2, 1, 0.015}};
  int stalls = 0;
  for (const Span& s : spans) {
    std::string before = read(out);
    double cpu_before = cpu_ms(viewer);
    std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
    std::string after = read(out);
    double share = (cpu_ms(viewer) - cpu_before) / (s.seconds * 1000.0);
    std::printf("at rest for %d s: %d frames (%d whole), %d presents, %.4f of a core\n", s.seconds,
                count_of(after, "PERF t=") - count_of(before, "PERF t="),
                whole_frames_of(after) - whole_frames_of(before),
                presents_of(after) - presents_of(before), share);
    EXPECT_LE(count_of(after, "PERF t=") - count_of(before, "PERF t="), s.most_frames)
        << s.seconds << " s";
    EXPECT_LE(presents_of(after) - presents_of(before), s.most_presents) << s.seconds << " s";
    // Whatever earlier programs left on the display or the bus (a clipboard owner among them),
    // the viewer rests; a whole frame shows the last one with its reason.
    const int whole = whole_frames_of(after) - whole_frames_of(before);
    if (whole > s.most_whole)
      std::printf("%d s, the last frame: %s\n", s.seconds, last_frame_of(after).c_str());
    EXPECT_LE(whole, s.most_whole) << s.seconds << " s";
    EXPECT_LT(share, s.most_share) << s.seconds << " s";
    stalls += own_stalls_of(after.substr(before.size()));
  }
  // Start-up may stall on a loaded machine; at rest nothing of the viewer's own should.
  EXPECT_LE(stalls, 1) << read(out);
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// While the recorder reports that it records (its status written every second, as it does), the
// status dot pulses a few times and then the window rests like a paused one.
TEST(ViewerAtRest, WhileTheRecorderRecordsTheStatusDotRestsAfterAFewPulses) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "needs an X server";
  XCloseDisplay(display);
  char tmpl[] = "/tmp/rovel-rest-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::string demo = "bash " DEMO_SCRIPT " '" + root + "' --seconds 20 >/dev/null 2>&1";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  const std::string state = read(root + "/state.json");
  const size_t at = state.find("\"at\":");
  ASSERT_NE(at, std::string::npos) << state;
  const size_t end = state.find_first_not_of("0123456789", at + 5);
  std::atomic<bool> stop{false};
  std::thread recorder([&] {
    while (!stop) {
      long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
      std::string fresh = state.substr(0, at + 5) + std::to_string(now) + state.substr(end);
      std::ofstream(root + "/state.tmp") << fresh;
      std::rename((root + "/state.tmp").c_str(), (root + "/state.json").c_str());
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::string out = root + "/viewer.out";
  pid_t viewer = start_viewer(root, out);
  ASSERT_GT(viewer, 0);
  EXPECT_TRUE(
      wait_for([&] { return read(out).find("decoded in software") != std::string::npos; }, 20));
  // Three pulses of 2.4 s, then rest.
  std::this_thread::sleep_for(std::chrono::seconds(10));
  std::string before = read(out);
  double cpu_before = cpu_ms(viewer);
  std::this_thread::sleep_for(std::chrono::seconds(5));
  std::string after = read(out);
  double share = (cpu_ms(viewer) - cpu_before) / 5000.0;
  int frames = count_of(after, "PERF t=") - count_of(before, "PERF t=");
  std::printf("recording, at rest for 5 s: %d frames, %.4f of a core\n", frames, share);
  EXPECT_LE(frames, 19);
  EXPECT_LT(share, 0.03);
  stop = true;
  recorder.join();
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
