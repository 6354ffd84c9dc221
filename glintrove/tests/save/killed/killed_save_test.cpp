// A viewer killed (SIGKILL) at a rename of its save, started again: the start takes what the
// killed save left, and the next save ends under exactly one clean name of the clip's own
// title, with no partial, busy marker or temporary left anywhere.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "../viewer_run.h"

namespace {

// The first 10 s of the demo buffer picked, the save sheet opened on "Original" (a save as is)
// and saved.
#define SAVE_FIRST_10S_AS_IS                                                 \
  "until Paused\nkey home\nwait 400\nkey i\nuntil =Whole screen\nwait 300\n" \
  "key shift+right\nwait 400\nkey shift+right\nwait 400\nkey o\nwait 300\n"  \
  "tap =Save…\nuntil Save clip\ntap =Original\nuntil no re-encode\ntap =Save\n"

using viewer_run::read;

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") out.insert(n);
    ::closedir(d);
  }
  return out;
}

struct KilledSave : ::testing::Test {
  std::string dir, data, clips;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-killed-save-XXXXXX";
    dir = ::mkdtemp(tmpl);
    data = dir + "/data";
    clips = dir + "/clips";
    std::string make = std::string("bash '") + DEMO_MAKER + "' '" + data + "' --seconds 20 > '" +
                       dir + "/make.log' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << read(dir + "/make.log");
    std::system(("mkdir -p '" + clips + "'").c_str());
  }
  void TearDown() override {
    if (!dir.empty() && !HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Runs the viewer with the script; answers its exit code, 128 + the signal that ended it,
  // or -1 when it still ran when the test's patience ran out.
  int run(const std::string& script, const std::vector<std::string>& extra, std::string& out) {
    static int turn = 0;
    std::vector<std::string> env = extra;
    // No preload nor language of the test's own environment reaches a run that names none.
    for (std::string v : {"LD_PRELOAD=", "LANGUAGE=en"})
      if (std::none_of(env.begin(), env.end(), [&](const std::string& x) {
            return x.rfind(v.substr(0, v.find('=') + 1), 0) == 0;
          }))
        env.push_back(v);
    for (std::string v : {"ROVEL_ROOT=" + data, "ROVEL_OUT=" + clips,
                          std::string("ROVEL_NO_RECORDER=1"), std::string("SDL_AUDIODRIVER=dummy"),
                          "ULRA_DRIVE=" + standin::patient(script), "ULRA_SHOT_DIR=" + dir,
                          "ULRA_APP_ID=rovel-killed-save-" + std::to_string(getpid()) + "-" +
                              std::to_string(++turn)})
      env.push_back(v);
    viewer_run::Viewer v =
        viewer_run::start(VIEWER_PATH, dir + "/viewer-" + std::to_string(turn) + ".out", env);
    if (v.pid < 0) return -2;
    return viewer_run::finish(v, out);
  }
};

TEST_F(KilledSave, ASaveAfterAKilledSaveEndsUnderOneCleanNameAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* to;    // the end of the new name of the rename the viewer dies at
    const char* from;  // a part of its old name
    // A whole clip the killed save finished is given its name; a torn one is taken away.
    size_t fewest, most;
  };
  const Case cases[] = {
      // The busy marker put in place: the save's partial may still be written, or already
      // whole when the copy outran the marker.
      {"at the marker's rename", "/export.busy", ".tmp", 1, 2},
      // The partial moved to its final name: the partial is whole.
      {"at the partial's rename", ".mp4", ".partial.", 2, 2},
  };
  const std::regex clean("Rovel \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?\\.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + clips + "'/*").c_str());
    std::string out;
    int code =
        run(SAVE_FIRST_10S_AS_IS "until Saved a\nexit",
            {std::string("LD_PRELOAD=") + KILL_SHIM, std::string("ROVEL_KILL_AT_RENAME_TO=") + c.to,
             std::string("ROVEL_KILL_AT_RENAME_FROM=") + c.from,
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
            out);
    ASSERT_EQ(code, 128 + SIGKILL) << out;
    // Started again (no kill): it saves the same stretch.
    code = run(SAVE_FIRST_10S_AS_IS "until Saved a\nwait 300\nexit", {}, out);
    EXPECT_EQ(code, 0) << out;
    std::set<std::string> saved = names_in(clips);
    EXPECT_GE(saved.size(), c.fewest) << out;
    EXPECT_LE(saved.size(), c.most) << out;
    for (const std::string& name : saved) EXPECT_TRUE(std::regex_match(name, clean)) << name;
    for (const std::string& name : names_in(data)) {
      EXPECT_NE(name, "export.busy");
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
  }
}

}  // namespace
