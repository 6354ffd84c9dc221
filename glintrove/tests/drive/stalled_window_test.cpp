// Pictures reach the screen at their times although the window's thread is held up: the viewer
// plays while its window thread is stopped from outside (ptrace) for 90 ms of every 120, as a
// starved thread on a busy machine is, and the picture region on the screen, grabbed and
// hashed, must change while the thread stands stopped about as often as over the whole held-up
// stretch. A picture that waited for a window frame would change only in the thread's turns.
// Both rates come from the same turns, so a busy machine slows them alike.
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <new>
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

// When the holder had the window thread stopped: from the stop's being seen to the CONT that
// ends it, on the monotonic clock. Written by the holder into memory shared with the test.
struct Stops {
  static constexpr int kMost = 256;
  std::atomic<int> count{0};
  double from[kMost];
  double to[kMost];
  bool holds(double a, double b) const {
    const int n = count.load(std::memory_order_acquire);
    for (int i = 0; i < n; ++i)
      if (from[i] <= a && b <= to[i]) return true;
    return false;
  }
};

Stops* shared_stops() {
  void* p = mmap(nullptr, sizeof(Stops), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  return p == MAP_FAILED ? nullptr : new (p) Stops;
}

// A process of its own holds the window thread (the process's first thread) stopped for
// `stop_ms` of every `stop_ms + run_ms` over `seconds`, noting each stop in `stops`; it uses
// system calls alone, being forked from a process with threads. Answers its pid, -1 when it
// could not start.
pid_t stall(pid_t viewer, long stop_ms, long run_ms, double seconds, Stops& stops) {
  pid_t child = fork();
  if (child != 0) return child;
  if (ptrace(PTRACE_SEIZE, viewer, nullptr, nullptr) != 0) _exit(2);
  const double end = monotonic_s() + seconds;
  while (monotonic_s() < end) {
    if (!stop_thread(viewer)) _exit(3);
    const int i = stops.count.load(std::memory_order_relaxed);
    const double from = monotonic_s();
    sleep_ms(stop_ms);
    if (i < Stops::kMost) {
      stops.from[i] = from;
      stops.to[i] = monotonic_s();
      stops.count.store(i + 1, std::memory_order_release);
    }
    ptrace(PTRACE_CONT, viewer, nullptr, nullptr);
    sleep_ms(run_ms);
  }
  if (stop_thread(viewer)) ptrace(PTRACE_DETACH, viewer, nullptr, nullptr);
  _exit(0);
}

// Grabs of the region over `seconds`: each from the start of the grab before it to its own end,
// the span in which a change it saw came, and whether the picture changed.
struct Look {
  double from, to;
  bool changed;
};
std::vector<Look> looks(ScreenRegion& region, double seconds) {
  std::vector<Look> seen;
  double before = monotonic_s();
  uint64_t last = region.grab();
  const double start = monotonic_s();
  while (monotonic_s() - start < seconds) {
    // A few ms apart, well inside a picture's 33 ms: a grab hashes a million pixels, and back
    // to back they would take a processor from the viewer on a two-processor machine.
    std::this_thread::sleep_for(std::chrono::milliseconds(6));
    const double begun = monotonic_s();
    uint64_t h = region.grab();
    seen.push_back({before, monotonic_s(), h != 0 && last != 0 && h != last});
    before = begun;
    last = h;
  }
  return seen;
}

// Changes a second over the looks that `keep` keeps; the seconds they cover in `covered`.
template <typename Keep>
double rate_of(const std::vector<Look>& seen, Keep keep, double* covered = nullptr) {
  double time = 0;
  int64_t changes = 0;
  for (const Look& l : seen)
    if (keep(l)) time += l.to - l.from, changes += l.changed;
  if (covered) *covered = time;
  return time > 0 ? changes / time : 0;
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
// player's clock still keeps real time, to 0.5 % between its reports, the held-up turns among
// them. A clock that runs slow is slow between every two reports; a report period in which a
// busy machine starved the sound is one of them, so the typical period is the one held.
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
  std::vector<Look> free, held;
  Stops* stops = shared_stops();
  int stalled = -1;
  if (placed && viewer_pid > 0 && stops) {
    free = looks(region, 2.0);
    pid_t holder = stall(viewer_pid, 90, 30, 3.5, *stops);
    if (holder > 0) {
      // The first turn of the holder starts within a few ms.
      held = looks(region, 3.2);
      int status = 0;
      waitpid(holder, &status, 0);
      stalled = WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    }
  }
  viewer.join();
  ASSERT_TRUE(placed) << out;
  ASSERT_EQ(stalled, 0) << "the window thread could not be held up";
  ASSERT_EQ(rc, 0) << out;
  // Pictures must be changing to judge by; how many a second a busy machine lets through is
  // not what is held here.
  auto changes = [](const std::vector<Look>& seen) {
    return std::count_if(seen.begin(), seen.end(), [](const Look& l) { return l.changed; });
  };
  EXPECT_GE(changes(free), 10) << out;
  EXPECT_GE(changes(held), 10) << out;
  double stopped_s = 0;
  const double while_stopped = rate_of(
      held, [&](const Look& l) { return stops->holds(l.from, l.to); }, &stopped_s);
  const double held_rate = rate_of(held, [](const Look&) { return true; });
  const double free_rate = rate_of(free, [](const Look&) { return true; });
  const int turns = stops->count.load();
  munmap(stops, sizeof(Stops));
  // Enough looks inside the stops to judge by: a fifth of their time.
  ASSERT_GE(stopped_s, turns * 0.09 / 5) << turns << " stops, " << stopped_s << " s looked at";
  EXPECT_GE(while_stopped, held_rate * 0.8)
      << "held up " << held_rate << ", while the window thread stood stopped " << while_stopped;
  std::printf(
      "free %.1f, held up %.1f, while stopped %.1f pictures a second (%.2f s of %d stops)\n",
      free_rate, held_rate, while_stopped, stopped_s, turns);
  const std::vector<std::pair<double, double>> marks = clock_marks(out);
  ASSERT_GE(marks.size(), 4u) << out;
  const double wall = marks.back().first - marks.front().first;
  ASSERT_GE(wall, 9500) << out;
  std::vector<double> paces;
  for (size_t i = 1; i < marks.size(); ++i)
    paces.push_back((marks[i].second - marks[i - 1].second) /
                    (marks[i].first - marks[i - 1].first));
  std::vector<double> sorted = paces;
  std::sort(sorted.begin(), sorted.end());
  const double pace = sorted[sorted.size() / 2];
  std::string each;
  for (double p : paces) each += " " + std::to_string(p);
  EXPECT_NEAR(pace, 1.0, 0.005) << "the clock's pace between reports:" << each;
  std::printf("clock %.4f of real time between reports over %.0f ms (%s)\n", pace, wall,
              each.c_str());
  if (std::getenv("PB2_FPS")) std::printf("%s\n", out.c_str());
}

}  // namespace
}  // namespace drive_test
