// The viewer's window after a change, read back from the X server, against a viewer started
// afresh at the same state, in Chinese and in English: the strip following the live end as a
// new segment comes. A pixel further apart than the tolerance fails, and both pictures and
// their difference are kept.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "viewer_screen.h"

namespace {

using viewer_screen::Picture;

// Both windows draw with one renderer, one picture scaler and one font.
constexpr int kTolerance = 2;

struct Language {
  const char* code;  // viewer.json's "language"
  const char* paused;
  const char* zoom80;  // the zoom button on 80 s
  const char* zoom82;  // on 82 s
  const char* minute;  // its menu's shortest span
  const char* all;     // and its whole
};
// Named by its code in the test's output.
void PrintTo(const Language& l, std::ostream* os) { *os << l.code; }
const Language kLanguages[] = {{"zh", "已暂停", "1.3 分钟", "1.4 分钟", "1 分钟", "全部"},
                               {"en", "Paused", "1.3 min", "1.4 min", "1 min", "All"}};

// A segment as the recorder adds one: the newest copied as the next, 2 s on, moved into place
// whole. Answers where the buffer then ends (ms since 1970), or -1.
double add_segment(const std::string& data) {
  const std::string list = data + "/segments.txt";
  if (std::system(
          ("ls '" + data + "/Buffer' | grep 'mp4$' | sort | tail -1 > '" + list + "'").c_str()) !=
      0)
    return -1;
  std::string last = viewer_run::read(list);
  while (!last.empty() && (last.back() == '\n' || last.back() == ' ')) last.pop_back();
  std::tm t{};
  if (last.size() != 23 || !strptime(last.substr(0, 15).c_str(), "%Y%m%d-%H%M%S", &t)) return -1;
  // Named by its start in UTC, as the recorder names them: YYYYMMDD-HHMMSS-mmm.
  const time_t next = timegm(&t) + 2;
  char stem[32];
  std::strftime(stem, sizeof stem, "%Y%m%d-%H%M%S", std::gmtime(&next));
  const std::string name = std::string(stem) + last.substr(15, 4);
  const std::string b = data + "/Buffer/";
  const std::string was = b + last.substr(0, 19);
  if (std::system(("cp '" + was + ".mp4' '" + b + name + ".partial.mp4' && mv '" + b + name +
                   ".partial.mp4' '" + b + name + ".mp4' && cp '" + was + ".json' '" + b + name +
                   ".json'")
                      .c_str()) != 0)
    return -1;
  return (double(next) + 2) * 1000 + std::atoi(last.substr(16, 3).c_str());
}

// A clock that shows the playhead's age in whole minutes in both runs of a test.
std::string clock_after(double end_ms) {
  return "ROVEL_NOW=" + std::to_string(static_cast<long long>(end_ms + 5 * 60000 + 15000));
}

struct ViewerPixels : ::testing::TestWithParam<Language> {
  // One demo buffer for the suite (80 s: longer than the zoom's minute); each test copies it.
  static inline std::string data;
  std::string dir;
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    char tmpl[] = "/tmp/rovel-pixels-data-XXXXXX";
    const std::string root = ::mkdtemp(tmpl);
    std::string make = "bash '";
    make += DEMO_MAKER;
    make += "' '" + root + "/data' --seconds 80 --segment-seconds 2 --distinct 8 > '" + root +
            "/make.log' 2>&1";
    if (std::system(make.c_str()) == 0) data = root;
  }
  static void TearDownTestSuite() {
    if (!data.empty()) (void)std::system(("rm -rf '" + data + "'").c_str());
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(data.empty()) << "the demo data could not be made";
    char tmpl[] = "/tmp/rovel-pixels-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (!dir.empty() && !HasFailure()) (void)std::system(("rm -rf '" + dir + "'").c_str());
  }
  // A copy of the demo folder for one run, in the test's language and the given look.
  std::string folder(const std::string& name, const std::string& look) {
    const std::string d = dir + "/" + name;
    (void)std::system(("cp -r '" + data + "/data' '" + d + "'").c_str());
    // Its own buffer folder, and a recorder that records with no time of its own, so that its
    // state never turns stale between two runs.
    std::ofstream(d + "/buffers.json") << "{\"current\":\"" << d << "/Buffer\",\"old\":[]}\n";
    std::ofstream(d + "/state.json")
        << "{\"status\":\"recording\",\"statusCode\":\"recording\",\"recording\":true,"
           "\"displayHz\":60,\"framesEncoded\":600,\"framesSkipped\":0}";
    std::ofstream(d + "/viewer.json")
        << "{\"language\":\"" << GetParam().code << "\",\"appearance\":\"" << look << "\"}";
    return d;
  }
  // The script's start: the window's size, the paused picture shown. Each step of a script may
  // wait as long as the test may.
  std::string opening() const {
    return std::string("resize 1440 900\nuntil ") + GetParam().paused + "\nwait 500\n";
  }
  std::string patient(const std::string& script) const { return standin::patient(script); }
  // The two windows alike within the tolerance, else both kept with their difference.
  void expect_alike(const Picture& shown, const Picture& fresh, const std::string& name) {
    const pixel_readback::Difference d = pixel_readback::compare(shown, fresh, kTolerance);
    if (d.pixels == 0 && !d.sizes_differ) return;
    std::string kept = FAILED_DIR;
    kept += "/viewer-" + name + "-" + GetParam().code;
    pixel_readback::save_difference(kept, shown, fresh, kTolerance);
    ADD_FAILURE() << d.text() << "; the pictures are in " << kept << "-*.png";
  }
  // Runs the viewer with the script until it logs "looked", reads its window then and lets it
  // end; `between` runs while the script waits at "done changed", after it logged "change".
  bool look(const std::string& data_dir, const std::string& script, Picture& p,
            const std::vector<std::string>& env = {},
            const std::function<bool(viewer_screen::Run&)>& between = {}) {
    viewer_screen::Run run;
    run.dir = dir + "/run-" + std::to_string(++runs);
    (void)std::system(("mkdir -p '" + run.dir + "'").c_str());
    if (!run.start(data_dir, script, env)) return false;
    bool ok = true;
    if (between) {
      ok = run.reached("change") && between(run);
      run.go("changed");
    }
    ok = ok && run.reached("looked") && run.read_still(p);
    run.go("looked");
    std::string out;
    const int code = run.finish(out);
    EXPECT_EQ(code, 0) << out;
    if (!ok) ADD_FAILURE() << out;
    return ok && code == 0;
  }
  int runs = 0;
};

// Following the live end at a minute's zoom, a new segment moves the strip to the left, and
// the playhead goes to the new end: the window then shows what a viewer started with that
// segment shows at the end.
TEST_P(ViewerPixels, TheStripFollowingTheLiveEndShowsWhatAFreshStartShows) {
  const Language& l = GetParam();
  const std::string live = folder("live", "light"), fresh = folder("fresh", "light");
  const double end = add_segment(fresh);
  ASSERT_GT(end, 0);
  // At a minute's zoom a 2 s segment moves a strip 1,410 px wide by 47 px: whole pixels. The
  // pointer rests on the picture, away from the strip's hover card.
  auto zoom = [&](const char* button) {
    return std::string("resize 1450 900\ntap =") + button + "\nuntil " + l.all +
           "\ntap =" + l.minute + "\ngone " + l.all + "\nkey end\nmove 700 300\nwait 1000\n";
  };
  Picture shown, started;
  ASSERT_TRUE(
      look(live,
           patient(opening() + zoom(l.zoom80) +
                   "log change\ndone changed\nkey end\nwait 1000\nlog looked\ndone looked\nexit\n"),
           shown, {clock_after(end)}, [&](viewer_screen::Run& r) {
             // The strip's rows, from the picture's foot to the window's.
             auto strip = [](const Picture& p) {
               return pixel_readback::cut(p, {0, p.height - 140, p.width, 140}).rgba;
             };
             Picture before, now;
             if (!r.read_still(before) || add_segment(live) != end) return false;
             // The buffer is read again every few seconds.
             return viewer_run::wait_for(
                 [&] { return r.read_still(now) && strip(now) != strip(before); });
           }));
  ASSERT_TRUE(look(fresh, patient(opening() + zoom(l.zoom82) + "log looked\ndone looked\nexit\n"),
                   started, {clock_after(end)}));
  expect_alike(shown, started, "live");
}

INSTANTIATE_TEST_SUITE_P(Languages, ViewerPixels, ::testing::ValuesIn(kLanguages),
                         [](const auto& info) { return std::string(info.param.code); });

}  // namespace
