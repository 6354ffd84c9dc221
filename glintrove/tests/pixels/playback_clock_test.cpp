// Playback against the clock, as the screen shows it: the recording carries each picture's
// number, and the window is read back from the X server over and over while it plays at 0.5x,
// 1x, 2x and 8x. The number read from the picture must advance by the speed times the wall
// time, and the playhead drawn on the strip must stand at the picture shown, each within one
// frame of the window, less what a busy machine kept the window thread and the X server from
// running.
#include <dirent.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "viewer_screen.h"

namespace {

using viewer_screen::Picture;
using viewer_screen::Rect;

constexpr double kFps = 30;
// A window frame at 60 Hz, in ms: the longest a picture due may wait for the window's turn.
constexpr double kWindowFrameMs = 1000.0 / 60;

int lum(const uint8_t* p) { return (p[0] * 3 + p[1] * 6 + p[2]) / 10; }
bool grey(const uint8_t* p) {
  return std::abs(p[0] - 128) < 24 && std::abs(p[1] - 128) < 24 && std::abs(p[2] - 128) < 24;
}

// The picture: the grey box across the window's middle row and down its left edge.
bool locate_picture(const Picture& w, Rect& pic) {
  const int32_t y = w.height / 2;
  int32_t best = 0, best_x = 0;
  for (int32_t x = 0; x < w.width;) {
    int32_t e = x;
    while (e < w.width && grey(w.at(e, y))) ++e;
    if (e - x > best) best = e - x, best_x = x;
    x = e + 1;
  }
  if (best < 200) return false;
  const int32_t cx = best_x + 4;
  int32_t top = y, bottom = y;
  while (top > 0 && grey(w.at(cx, top - 1))) --top;
  while (bottom + 1 < w.height && grey(w.at(cx, bottom + 1))) ++bottom;
  pic = Rect{best_x, top, best, bottom - top + 1};
  return std::fabs(double(pic.w) / pic.h - 16.0 / 9) < 0.05;
}

// The picture's number, from its two rows of blocks; -1 when a block reads neither way.
int read_number(const Picture& w, const Rect& pic) {
  int n = 0;
  for (int b = 0; b < 12; ++b) {
    const int32_t x = pic.x + static_cast<int32_t>((36.0 + 50 * b) / 640 * pic.w);
    const int upper = lum(w.at(x, pic.y + static_cast<int32_t>(50.0 / 360 * pic.h)));
    const int lower = lum(w.at(x, pic.y + static_cast<int32_t>(130.0 / 360 * pic.h)));
    if (upper > 190 && lower < 60) {
      n |= 1 << b;
    } else if (!(upper < 60 && lower > 190)) {
      return -1;
    }
  }
  return n;
}

// The strip's row that the playhead crosses as the one dark line of a light row, below the
// picture; the line's middle on it.
struct Head {
  int32_t row = -1;
  double x = -1;
};
double dark_line_at(const Picture& w, int32_t y) {
  int runs = 0, light = 0;
  double at = -1;
  for (int32_t x = 0; x < w.width;) {
    if (lum(w.at(x, y)) >= 90) {
      light += lum(w.at(x, y)) > 150;
      ++x;
      continue;
    }
    int32_t e = x;
    while (e < w.width && lum(w.at(e, y)) < 90) ++e;
    ++runs;
    at = (x + e - 1) / 2.0;
    if (e - x > 5) return -1;
    x = e;
  }
  return runs == 1 && light > w.width * 8 / 10 ? at : -1;
}
Head find_head(const Picture& w, const Rect& pic) {
  Head h;
  for (int32_t y = pic.y + pic.h + 4; y < w.height - 40 && h.row < 0; ++y)
    if (double x = dark_line_at(w, y); x >= 0) h = Head{y, x};
  return h;
}

struct Sample {
  double ms;       // wall clock since playing began, the middle of the read
  int number;      // read from the picture
  double head_x;   // the playhead's line, -1 when not found
  double read_ms;  // how long the read took: the screen was taken somewhere inside it
  size_t reading;  // the threads' reading taken with it (see HeldUp)
};

// Ms each thread of process `pid` has waited, ready to run, for a processor, by thread id:
// every thread, or only the main one (the viewer's window thread, which draws the playhead).
using Waits = std::vector<std::pair<int, double>>;
Waits thread_waits(int pid, bool main_only) {
  Waits w;
  if (pid <= 0) return w;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  if (DIR* d = ::opendir(tasks.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] == '.') continue;
      const std::string task = tasks + "/" + e->d_name;
      if (main_only && std::atoi(e->d_name) != pid) continue;
      if (FILE* f = std::fopen((task + "/schedstat").c_str(), "r")) {
        unsigned long long ran = 0, waited = 0;
        if (std::fscanf(f, "%llu %llu", &ran, &waited) == 2)
          w.push_back({std::atoi(e->d_name), waited / 1e6});
        std::fclose(f);
      }
    }
    ::closedir(d);
  }
  std::sort(w.begin(), w.end());
  return w;
}
// The longest any one thread waited between two readings.
double most_waited(const Waits& before, const Waits& after) {
  double most = 0;
  for (const auto& [tid, ms] : after) {
    auto it = std::lower_bound(before.begin(), before.end(), std::make_pair(tid, -1.0));
    if (it != before.end() && it->first == tid) most = std::max(most, ms - it->second);
  }
  return most;
}

// Readings of the window thread's and the X server's waits through a run, for what the
// machine kept from them in the span a lateness covers: a window left waiting for a processor
// draws its playhead late however right its clock is, and a server left waiting puts every
// picture late; that lateness is the machine's. A quiet machine keeps nothing from them, and the
// bounds hold whole there. The layer's and the decoder's threads are not excused: what they
// owe, the picture against the clock, is judged whole but for the server and the read.
struct HeldUp {
  int viewer = 0, server = 0;
  struct Reading {
    double ms;
    Waits window, server;
  };
  std::vector<Reading> readings;
  // Reads the threads at `ms`; answers the reading's index.
  size_t read(double ms) {
    readings.push_back({ms, thread_waits(viewer, true), thread_waits(server, false)});
    return readings.size() - 1;
  }
  // The most one of the window's (with `window`) or the server's threads waited in the `span`
  // ms up to reading `at`.
  double waited(size_t at, double span, bool window) const {
    if (at >= readings.size()) return 0;
    size_t from = at;
    while (from > 0 && readings[from].ms > readings[at].ms - span) --from;
    const Reading &then = readings[from], &now = readings[at];
    double most = most_waited(then.server, now.server);
    if (window) most = std::max(most, most_waited(then.window, now.window));
    return most;
  }
};

struct Speed {
  const char* label;  // the menu's entry
  double rate;
};

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * (v.size() - 1))];
}

// How a run went, in pictures of the recording.
struct Verdict {
  int read = 0;         // samples with a picture read after the start settled
  double slope = 0;     // pictures a wall second, fitted
  double late = 0;      // the 5th and 95th percentiles of where the picture stood against
  double early = 0;     // the clock, the median taken as on time
  double head_low = 0;  // the same of the playhead against the picture
  double head_high = 0;
  double head_median = 0;
  double held_median = 0;  // ms the machine kept from the window in the 100 ms before a sample
  double held_high = 0;    // the 95th percentile of the same
  // late, early, head_low, head_high and head_median with nothing taken off
  double whole[5] = {0, 0, 0, 0, 0};
  std::string text() const {
    char b[440];
    std::snprintf(b, sizeof b,
                  "%d read, %.2f pictures a second, picture against the clock %.2f to %.2f, "
                  "playhead against the picture %.2f to %.2f (median %.2f), less what the "
                  "machine kept from the window (in the 100 ms before a sample median %.1f ms, "
                  "95th percentile %.1f ms; with "
                  "nothing taken off %.2f to %.2f and %.2f to %.2f, median %.2f)",
                  read, slope, late, early, head_low, head_high, head_median, held_median,
                  held_high, whole[0], whole[1], whole[2], whole[3], whole[4]);
    return b;
  }
};

// A lateness of `off` pictures less `excused` of them, never past on time.
double less_held(double off, double excused) {
  return off > 0 ? std::max(0.0, off - excused) : std::min(0.0, off + excused);
}

// The first half second is the start of playing (its first picture holds the clock).
Verdict judge(const std::vector<Sample>& samples, const HeldUp& held_up, double rate, double x0,
              double px_per_picture) {
  Verdict v;
  std::vector<const Sample*> kept;
  for (const Sample& s : samples)
    if (s.ms > 500 && s.number >= 0) kept.push_back(&s);
  v.read = static_cast<int>(kept.size());
  if (kept.size() < 20) return v;
  double mt = 0, mf = 0;
  for (const Sample* s : kept) mt += s->ms / 1000, mf += s->number;
  mt /= kept.size(), mf /= kept.size();
  double sxy = 0, sxx = 0;
  for (const Sample* s : kept) {
    sxy += (s->ms / 1000 - mt) * (s->number - mf);
    sxx += (s->ms / 1000 - mt) * (s->ms / 1000 - mt);
  }
  v.slope = sxy / sxx;
  // The slope and the picture's median are taken whole; where each sample stood, and the
  // playhead's median with it, is judged less what the machine kept, in the span its lateness
  // covers and a window frame before, from what put it: the playhead against the picture less the
  // window's and the server's waits, the picture against the clock less the server's and half the
  // read, inside which the screen was taken.
  const double per_ms = rate * kFps / 1000;
  auto span = [&](double off) { return std::fabs(off) / per_ms + kWindowFrameMs; };
  std::vector<double> against, head, head_less, held;
  for (const Sample* s : kept) {
    against.push_back(s->number - rate * kFps * s->ms / 1000);
    held.push_back(held_up.waited(s->reading, 100, true));
    if (s->head_x >= 0) {
      const double off = (s->head_x - x0) / px_per_picture - s->number;
      head.push_back(off);
      head_less.push_back(less_held(off, held_up.waited(s->reading, span(off), true) * per_ms));
    }
  }
  const double on_time = quantile(against, 0.5);
  std::vector<double> against_less;
  for (size_t i = 0; i < kept.size(); ++i) {
    const double off = against[i] - on_time;
    const double excused =
        held_up.waited(kept[i]->reading, span(off), false) + kept[i]->read_ms / 2;
    against_less.push_back(less_held(off, excused * per_ms));
  }
  v.late = quantile(against_less, 0.05);
  v.early = quantile(against_less, 0.95);
  v.head_low = quantile(head_less, 0.05);
  v.head_high = quantile(head_less, 0.95);
  v.head_median = quantile(head_less, 0.5);
  v.held_median = quantile(held, 0.5);
  v.held_high = quantile(held, 0.95);
  v.whole[0] = quantile(against, 0.05) - on_time;
  v.whole[1] = quantile(against, 0.95) - on_time;
  v.whole[2] = quantile(head, 0.05);
  v.whole[3] = quantile(head, 0.95);
  v.whole[4] = quantile(head, 0.5);
  return v;
}

TEST(PlaybackClock, PicturesAdvanceWithTheClockAndThePlayheadStandsAtThePictureShown) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  char tmpl[] = "/tmp/rovel-pixels-clock-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ASSERT_EQ(
      std::system(
          ("bash '" COUNTER_MAKER "' '" + dir + "/data' > '" + dir + "/make.log' 2>&1").c_str()),
      0)
      << viewer_run::read(dir + "/make.log");
  // At 2x and above the viewer decodes, scales and puts 60 to 240 pictures a second while the
  // screen is read back: two processors fall a few pictures behind there, so such a machine
  // holds 0.5x and 1x (where a wrong speed in the due clock shows most).
  cpu_set_t mine;
  CPU_ZERO(&mine);
  const bool roomy = sched_getaffinity(0, sizeof mine, &mine) == 0 && CPU_COUNT(&mine) >= 4;
  std::vector<Speed> speeds = {{"0.5×", 0.5}, {"1×", 1}};
  if (roomy) speeds.insert(speeds.end(), {{"2×", 2}, {"8×", 8}});
  // The strip's measure first, paused at two places well inside the buffer (its ends hold
  // the line inside the strip); then each speed from the start of the buffer, playing until
  // looked at.
  std::string script =
      "timeout 60000\nresize 1440 900\nuntil Paused\nkey home\nkey shift+right\nwait 800\n"
      "log near\ndone near\nkey shift+right\nkey shift+right\nkey shift+right\nkey "
      "shift+right\nwait 800\nlog far\ndone far\n";
  std::string shown = "1×";
  for (const Speed& s : speeds) {
    if (shown != s.label) {
      script += "tap =" + shown + "\nwait 300\ntap =" + s.label + "\nuntil =" + s.label + "\n";
      shown = s.label;
    }
    const std::string n = std::to_string(s.rate);
    script += "key home\nwait 600\nlog still " + n + "\ndone still " + n +
              "\nkey space\nlog playing " + n + "\ndone played " + n + "\nkey space\nwait 300\n";
  }
  script += "exit\n";
  viewer_screen::Run run;
  run.dir = dir;
  const char* server = std::getenv("GUI_RUN_SERVER_PID");
  const int server_pid = server ? std::atoi(server) : 0;
  ASSERT_TRUE(run.start(dir + "/data", script, {"LANGUAGE=en"}));
  // Where a picture's playhead stands on the strip: a line through two paused pictures.
  Rect pic;
  int number[2] = {-1, -1};
  Head at[2];
  for (int i = 0; i < 2; ++i) {
    const char* name = i == 0 ? "near" : "far";
    ASSERT_TRUE(run.reached(name)) << run.out();
    Picture still;
    ASSERT_TRUE(run.read_still(still));
    ASSERT_TRUE(locate_picture(still, pic)) << "no picture on the screen";
    number[i] = read_number(still, pic);
    at[i] = find_head(still, pic);
    run.go(name);
    ASSERT_GE(at[i].row, 0) << "no playhead";
  }
  ASSERT_EQ(at[0].row, at[1].row);
  ASSERT_GE(number[0], 100) << "5 s in";
  ASSERT_GE(number[1], number[0] + 500) << "25 s in";
  const double px_per_picture = (at[1].x - at[0].x) / (number[1] - number[0]);
  const double x0 = at[0].x - number[0] * px_per_picture;
  for (const Speed& s : speeds) {
    SCOPED_TRACE(s.label);
    const std::string n = std::to_string(s.rate);
    ASSERT_TRUE(run.reached("still " + n)) << run.out();
    // Paused at the first picture.
    Picture still;
    ASSERT_TRUE(run.read_still(still));
    const int first = read_number(still, pic);
    run.go("still " + n);
    ASSERT_EQ(first, 0) << "paused at home";
    ASSERT_TRUE(run.reached("playing " + n)) << run.out();
    // The picture's rows and the playhead's, read as quickly as the screen gives them, for
    // about three seconds.
    Rect place;
    ASSERT_TRUE(run.screen.window_rect(run.window, place));
    const Rect part{place.x, place.y + pic.y, place.w, at[0].row - pic.y + 1};
    const Rect pic_in_part{pic.x, 0, pic.w, pic.h};
    std::vector<Sample> samples;
    const auto begun = std::chrono::steady_clock::now();
    auto since = [&] {
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun)
          .count();
    };
    HeldUp held;
    held.viewer = run.viewer.pid;
    held.server = server_pid;
    held.read(since());
    int after_start = 0;
    for (Picture p;;) {
      const double asked = since();
      if (!run.screen.read(part, p)) break;
      const double got = since();
      const double ms = (asked + got) / 2;
      // About three seconds, longer where this process is given too few reads in them, while
      // the recording lasts.
      if (ms > 3200 && (after_start >= 120 || ms > std::max(3200.0, 12000 / std::max(1.0, s.rate))))
        break;
      samples.push_back({ms, read_number(p, pic_in_part), dark_line_at(p, p.height - 1),
                         got - asked, held.read(got)});
      after_start += ms > 500;
      // A breath between reads: back to back they take a processor of two from the viewer.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    run.go("played " + n);
    const Verdict v = judge(samples, held, s.rate, x0, px_per_picture);
    // A picture waits for the window's turn: one window frame of the recording, and one
    // picture for where a read falls between two.
    const double within = 1 + s.rate * kFps * kWindowFrameMs / 1000;
    EXPECT_GE(v.read, 100) << v.text();
    EXPECT_NEAR(v.slope, s.rate * kFps, s.rate * kFps * 0.03) << v.text();
    EXPECT_GE(v.late, -within) << v.text();
    EXPECT_LE(v.early, within) << v.text();
    EXPECT_GE(v.head_low, -within) << v.text();
    EXPECT_LE(v.head_high, within) << v.text();
    // The playhead is drawn with the window's frame and the picture put by the layer's own
    // thread: at a high speed half a window frame holds more than one picture. The window's
    // frames keep to the layer's puts and reach the screen a draw after them, so the playhead
    // stands at the picture put for most of each refresh; frames that came just before the puts
    // would leave it a refresh behind for a whole run, a window frame of pictures.
    const double frame_pictures = s.rate * kFps * kWindowFrameMs / 1000;
    EXPECT_LE(std::fabs(v.head_median), 1 + frame_pictures / 4) << v.text();
    if (std::getenv("PIXEL_DUMP")) {
      std::printf("%s %s\n", s.label, v.text().c_str());
      for (const Sample& x : samples)
        std::printf("%s %.1f %d %.1f %.1f %.1f\n", s.label, x.ms, x.number, x.head_x, x.read_ms,
                    held.waited(x.reading, 100, true));
    }
  }
  std::string out;
  EXPECT_EQ(run.finish(out), 0) << out;
  // A failed run's recording and output are kept to look at.
  if (!HasFailure()) (void)std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
