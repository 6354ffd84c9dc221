// The viewer at rest under a real X server: paused with a picture shown and no input, it asks
// for few frames and none of them whole. Spans are read on the viewer's own frame stamps, so a
// loaded machine that runs it late changes nothing; its share of a core is measured in
// bench/viewer.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

// One logged frame: its stamp (the viewer's clock, ms), whether it built and laid out the
// window (a paint-only or idle frame has no reason) and whether it sent something to the window
// (a frame with no damage presents nothing).
struct Frame {
  double t{0};
  bool whole{false}, presents{false};
  double share{0};  // of the window, drawn
  std::string line;
};

std::vector<Frame> frames_of(const std::string& text) {
  std::vector<Frame> out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("PERF t=", 0) != 0) continue;
    Frame f;
    f.t = std::atof(line.c_str() + 7);
    f.whole = line.find(" why=\"\"") == std::string::npos;
    f.presents = line.find(" share=0 ") == std::string::npos;
    if (size_t at = line.find(" share="); at != std::string::npos)
      f.share = std::atof(line.c_str() + at + 7);
    f.line = line;
    out.push_back(f);
  }
  return out;
}

// The frames stamped in [from, from + ms).
struct Span {
  int frames{0}, whole{0}, presents{0};
  double widest_part{0};   // the largest share a frame that was not whole drew
  int small_parts{0};      // frames not whole that drew under 1% of the window
  std::string last_whole;  // every whole frame's line
};
Span span_of(const std::vector<Frame>& frames, double from, double ms) {
  Span s;
  for (const Frame& f : frames) {
    if (f.t < from || f.t >= from + ms) continue;
    ++s.frames;
    s.whole += f.whole;
    s.presents += f.presents;
    if (!f.whole) s.widest_part = std::max(s.widest_part, f.share);
    if (!f.whole && f.presents && f.share < 0.01) ++s.small_parts;
    if (f.whole) s.last_whole += "\n" + f.line;
  }
  return s;
}

// The monotonic clock the viewer stamps its frames with.
double clock_now_ms() {
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// A viewer at rest logs no frames, so what it did up to a moment is known once it logs one
// after it: at `at` (the frames' clock) the test leaves "settings.request" for the viewer's
// 3 s poll and waits for the frame that answers it, when every frame stamped before `at` is
// logged. Answers the frames.
std::vector<Frame> frames_through(const std::string& root, const std::string& out, double at) {
  const double wait = at - clock_now_ms();
  if (wait > 0) std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
  const std::string request = root + "/settings.request";
  std::ofstream(request) << "";
  std::vector<Frame> frames;
  wait_for([&] {
    if (::access(request.c_str(), F_OK) == 0) return false;
    frames = frames_of(read(out));
    return !frames.empty() && frames.back().t >= at;
  });
  return frames;
}

// The stamp from which the viewer rests: once its start-up is behind it (no frame logged for
// `quiet` ms), just after its last frame.
double rest_start(const std::string& out, double quiet) {
  size_t seen = 0;
  double since = clock_now_ms();
  wait_for([&] {
    size_t n = frames_of(read(out)).size();
    if (n != seen) {
      seen = n;
      since = clock_now_ms();
    }
    return n > 0 && clock_now_ms() - since >= quiet;
  });
  std::vector<Frame> frames = frames_of(read(out));
  return frames.empty() ? -1 : frames.back().t + 1;
}

// Starts the viewer on the data folder with its frames logged and no recorder of its own;
// `clock_ahead_ms` sets its clock that far past now (before it when negative).
pid_t start_viewer(const std::string& root, const std::string& out, double clock_ahead_ms = 0) {
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
  if (clock_ahead_ms != 0) {
    double now = double(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count());
    ::setenv("ROVEL_NOW", std::to_string(static_cast<long long>(now + clock_ahead_ms)).c_str(), 1);
  }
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
  ::unsetenv("ROVEL_NOW");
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
  // The recording three and a half days old: a younger age counts seconds or minutes, and a
  // minute's turn while it is measured (a slow start on a loaded machine) changes the screen.
  pid_t viewer = start_viewer(root, out, 3.5 * 24 * 3600 * 1000);
  ASSERT_GT(viewer, 0);
  // Started, with the stream's first picture decoded and shown.
  EXPECT_TRUE(wait_for([&] { return read(out).find("decoded in software") != std::string::npos; }));
  // Settled: the start-up is behind it once 3 s pass without a frame. From there, at most 2
  // frames in 10 s: the polls (every 1 s, 3 s and the load log's 5 s) that find nothing new
  // run no frame.
  const double from = rest_start(out, 3000);
  ASSERT_GE(from, 0) << read(out);
  const int ms = 10000;
  Span s = span_of(frames_through(root, out, from + ms), from, ms);
  std::printf("at rest for %d ms: %d frames (%d whole), %d presents\n", ms, s.frames, s.whole,
              s.presents);
  EXPECT_LE(s.frames, 2);
  EXPECT_LE(s.presents, 1);
  // Whatever earlier programs left on the display or the bus (a clipboard owner among them),
  // the viewer rests; a whole frame too many shows each one with its reason.
  EXPECT_LE(s.whole, 1) << s.last_whole;
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// While the recorder reports that it records (its status written every second, as it does), the
// status dot of a window in front pulses a few times, its frames drawing only the dot's few
// pixels, and then the window rests like a paused one.
TEST(ViewerAtRest, WhileTheRecorderRecordsTheStatusDotPulsesOnlyItsOwnPixels) {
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
  EXPECT_TRUE(wait_for([&] { return read(out).find("decoded in software") != std::string::npos; }));
  std::vector<Frame> first;
  EXPECT_TRUE(wait_for([&] {
    first = frames_of(read(out));
    return !first.empty();
  })) << read(out);
  const double start = first.empty() ? clock_now_ms() : first.back().t;
  const double from = start + 10000;
  const std::vector<Frame> all = frames_through(root, out, from + 5000);
  Span pulsing = span_of(all, start, 5000), s = span_of(all, from, 5000);
  std::printf("recording, pulsing for 5 s: %d frames (%d whole), widest pulse %.5f\n",
              pulsing.frames, pulsing.whole, pulsing.widest_part);
  // The ring grows to 3.2 times the dot's 7 px: a pulse's frame draws a few hundred pixels of
  // the window's million and more, never the whole window. The strip's pictures may still land
  // in those seconds on a loaded machine, each drawing the strip (about an eighth of the
  // window) once, so the pulse's frames are told by their size.
  EXPECT_LE(pulsing.widest_part, 0.2);
  EXPECT_GE(pulsing.small_parts, 10) << "the pulse's frames, each drawing under 1% of the window";
  std::printf("recording, at rest for 5 s: %d frames (%d whole)\n", s.frames, s.whole);
  // The recording is young: its age in the title turns each second.
  EXPECT_LE(s.frames, 19);
  stop = true;
  recorder.join();
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// A young recording's age in the title turns each second, and the recorder rewrites its state
// each second with only its time changed: the turns run frames, and the polls that find only
// a new time run none.
TEST(ViewerAtRest, APollThatFindsOnlyANewStatusTimeRunsNoFrame) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) GTEST_SKIP() << "needs an X server";
  XCloseDisplay(display);
  char tmpl[] = "/tmp/rovel-rest-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::string demo = "bash " DEMO_SCRIPT " '" + root + "' --seconds 20 >/dev/null 2>&1";
  ASSERT_EQ(std::system(demo.c_str()), 0);
  auto wall_ms = [] {
    return double(std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count());
  };
  // The viewer's clock starts 3 s after the recording ended, however long its start takes, so
  // its age counts seconds while it is watched; the recorder writes its state on that clock.
  const double ended = wall_ms();
  std::atomic<double> behind{0};
  const std::string state = read(root + "/state.json");
  const size_t at = state.find("\"at\":");
  ASSERT_NE(at, std::string::npos) << state;
  const size_t end = state.find_first_not_of("0123456789", at + 5);
  std::atomic<bool> stop{false};
  std::thread recorder([&] {
    while (!stop) {
      long long now = static_cast<long long>(wall_ms() - behind.load());
      std::string fresh = state.substr(0, at + 5) + std::to_string(now) + state.substr(end);
      std::ofstream(root + "/state.tmp") << fresh;
      std::rename((root + "/state.tmp").c_str(), (root + "/state.json").c_str());
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  });
  std::string out = root + "/viewer.out";
  // The dot held still: a window in front pulses it.
  ::setenv("ROVEL_STILL_DOT", "1", 1);
  behind = wall_ms() - (ended + 3000);
  pid_t viewer = start_viewer(root, out, -behind.load());
  ::unsetenv("ROVEL_STILL_DOT");
  ASSERT_GT(viewer, 0);
  std::vector<Frame> first;
  EXPECT_TRUE(wait_for([&] {
    first = frames_of(read(out));
    return !first.empty();
  })) << read(out);
  // Started and settled: 5 s of the viewer's clock.
  double from = first.empty() ? clock_now_ms() : first.back().t + 10000;
  const int ms = 5000;
  Span s = span_of(frames_through(root, out, from + ms), from, ms);
  std::printf("young recording, recorder writing its state, %d ms: %d frames (%d whole)\n", ms,
              s.frames, s.whole);
  // At most one turn more than the seconds (the span's edges), each a whole frame with at most
  // the idle one that follows it at once, and no frame of its own for a poll.
  EXPECT_GE(s.whole, ms / 1000 - 1);
  EXPECT_LE(s.whole, ms / 1000 + 1) << s.last_whole;
  std::vector<Frame> all = frames_of(read(out));
  int loose = 0;
  std::string loose_lines;
  for (size_t i = 0; i < all.size(); ++i) {
    if (all[i].t < from || all[i].t >= from + ms || all[i].whole) continue;
    if (i > 0 && all[i - 1].whole && all[i].t - all[i - 1].t < 100) continue;
    ++loose;
    loose_lines += "\n" + all[i].line;
  }
  EXPECT_EQ(loose, 0) << loose_lines;
  stop = true;
  recorder.join();
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
