// Pictures reach the screen at their times although the window's thread is held up: the viewer
// plays while its window thread is stopped from outside (ptrace) for 90 ms of every 120, as a
// starved thread on a busy machine is, and the picture region on the screen, grabbed and
// hashed, must change about as often as while the thread runs freely. A picture that waited
// for a window frame would change at most once a turn of the thread.
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>

#include <utility>

#include "drive_fixture.h"
#include "screen_region.h"

namespace drive_test {
namespace {

void sleep_ms(long ms) {
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0) {
  }
}

double monotonic_s() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Stops thread `tid` until it is in a ptrace stop; false when it went away. Signals that come
// meanwhile are handed on.
bool stop_thread(pid_t tid) {
  if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
  for (;;) {
    int status = 0;
    if (waitpid(tid, &status, __WALL) != tid || !WIFSTOPPED(status)) return false;
    if ((status >> 16) == PTRACE_EVENT_STOP) return true;
    ptrace(PTRACE_CONT, tid, nullptr, reinterpret_cast<void*>(static_cast<long>(WSTOPSIG(status))));
    if (ptrace(PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0) return false;
  }
}

// A process of its own holds the window thread (the process's first thread) stopped for
// `stop_ms` of every `stop_ms + run_ms` over `seconds`; it uses system calls alone, being
// forked from a process with threads. Answers its pid, -1 when it could not start.
pid_t stall(pid_t viewer, long stop_ms, long run_ms, double seconds) {
  pid_t child = fork();
  if (child != 0) return child;
  if (ptrace(PTRACE_SEIZE, viewer, nullptr, nullptr) != 0) _exit(2);
  const double end = monotonic_s() + seconds;
  while (monotonic_s() < end) {
    if (!stop_thread(viewer)) _exit(3);
    sleep_ms(stop_ms);
    ptrace(PTRACE_CONT, viewer, nullptr, nullptr);
    sleep_ms(run_ms);
  }
  if (stop_thread(viewer)) ptrace(PTRACE_DETACH, viewer, nullptr, nullptr);
  _exit(0);
}

// Picture changes a second in the region over `seconds`.
double changes_a_second(ScreenRegion& region, double seconds) {
  int64_t changes = 0;
  uint64_t last = region.grab();
  const double from = monotonic_s();
  while (monotonic_s() - from < seconds) {
    // A few ms apart, well inside a picture's 33 ms: a grab hashes a million pixels, and back
    // to back they would take a processor from the viewer on a two-processor machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    uint64_t h = region.grab();
    if (h != 0 && last != 0 && h != last) ++changes;
    last = h;
  }
  return changes / (monotonic_s() - from);
}

// The player's clock in the pacing reports written while playing: (monotonic ms, playhead ms).
std::vector<std::pair<double, double>> clock_marks(const std::string& out) {
  std::vector<std::pair<double, double>> marks;
  std::stringstream in(out);
  std::string line;
  bool playing = false;
  while (std::getline(in, line)) {
    if (line.rfind("DRIVE key space", 0) == 0) {
      if (playing) break;
      playing = true;
    }
    const size_t at = line.find(" clock_at="), head = line.find(" playhead=");
    if (playing && line.rfind("ROVEL_FPS ", 0) == 0 && at != std::string::npos &&
        head != std::string::npos)
      marks.emplace_back(std::strtod(line.c_str() + at + 10, nullptr),
                         std::strtod(line.c_str() + head + 10, nullptr));
  }
  return marks;
}

// Played on SDL's dummy driver, as here, the sound device keeps no time of its own: the
// player's clock still keeps real time, to 0.5 % over 10 s, the held-up turns among them.
TEST_F(DriveViewer, PicturesKeepTheirTimesWhileTheWindowThreadIsHeldUp) {
  extra_env = {"ROVEL_FPS=1"};
  const std::string script =
      "timeout 30000\nresize 1440 900\nuntil Paused\nkey home\nwait 1000\nkey space\n"
      "wait 13000\nkey space\nwait 300\nexit\n";
  std::string out;
  int rc = -3;
  std::thread viewer([&] { rc = run(script, out); });
  const std::string out_path = dir + "/viewer.out";
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (read(out_path).find("DRIVE key space") == std::string::npos &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The play's first picture and sound start.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  int wx = 0, wy = 0;
  ScreenRegion region;
  const bool placed = viewer_window_at(wx, wy) && region.open(wx + 60, wy + 46, 1320, 730);
  double free_rate = 0, held_rate = 0;
  int stalled = -1;
  if (placed && viewer_pid > 0) {
    free_rate = changes_a_second(region, 2.0);
    pid_t holder = stall(viewer_pid, 90, 30, 3.5);
    if (holder > 0) {
      // The first turn of the holder starts within a few ms.
      held_rate = changes_a_second(region, 3.2);
      int status = 0;
      waitpid(holder, &status, 0);
      stalled = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
  }
  viewer.join();
  ASSERT_TRUE(placed) << out;
  ASSERT_EQ(stalled, 0) << "the window thread could not be held up";
  ASSERT_EQ(rc, 0) << out;
  EXPECT_GT(free_rate, 15) << out;
  EXPECT_GE(held_rate, free_rate * 0.8) << "free " << free_rate << ", held up " << held_rate;
  std::printf("free %.1f, held up %.1f pictures a second\n", free_rate, held_rate);
  const std::vector<std::pair<double, double>> marks = clock_marks(out);
  ASSERT_GE(marks.size(), 2u) << out;
  const double wall = marks.back().first - marks.front().first;
  const double played = marks.back().second - marks.front().second;
  ASSERT_GE(wall, 9500) << out;
  EXPECT_NEAR(played / wall, 1.0, 0.005) << played << " ms played in " << wall << " ms";
  std::printf("clock %.4f of real time over %.0f ms\n", played / wall, wall);
  if (std::getenv("PB2_FPS")) std::printf("%s\n", out.c_str());
}

}  // namespace
}  // namespace drive_test
