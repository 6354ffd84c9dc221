// The viewer's resident memory over a driven session on demo data: once a warm-up has met each
// kind of work, more rounds of the same work leave it about where it was. The script marks two
// moments ("log rss NAME"); the test reads the viewer's RSS at each and lets the script go on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "../drive/drive_fixture.h"
#include "viewer_run.h"

namespace {

long rss_kb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

struct MemoryDrive : drive_test::DriveViewer {
  // Runs the script; answers the RSS in kB at each of the marks, in order (0: never reached).
  std::vector<long> marks(const std::string& script, const std::vector<std::string>& names) {
    std::vector<std::string> env = {"ROVEL_ROOT=" + data + "/data",
                                    "ROVEL_NO_RECORDER=1",
                                    "SDL_AUDIODRIVER=dummy",
                                    "LANGUAGE=en",
                                    "ULRA_DRIVE=" + standin::patient(script),
                                    "ULRA_SHOT_DIR=" + dir,
                                    "ULRA_DONE_DIR=" + dir + "/done",
                                    "ULRA_APP_ID=rovel-memory-" + std::to_string(::getpid())};
    drive_test::use_clip_folder(dir, env);
    std::system(("mkdir -p '" + dir + "/done'").c_str());
    viewer_run::Viewer v = viewer_run::start(VIEWER_PATH, dir + "/viewer.out", env);
    std::vector<long> got(names.size(), 0);
    if (v.pid < 0) return got;
    for (size_t i = 0; i < names.size(); ++i) {
      std::string line = "DRIVE LOG rss " + names[i];
      bool seen = viewer_run::wait_for([&] {
        int status = 0;
        return v.out().find(line) != std::string::npos ||
               ::waitpid(v.pid, &status, WNOHANG) == v.pid;
      });
      if (!seen || v.out().find(line) == std::string::npos) break;
      got[i] = rss_kb(v.pid);
      std::ofstream(dir + "/done/" + names[i]) << "";
    }
    std::string out;
    int rc = viewer_run::finish(v, out);
    EXPECT_EQ(rc, 0) << out.substr(out.size() > 4000 ? out.size() - 4000 : 0);
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos);
    return got;
  }

  // The RSS growth over `more` rounds after a warm-up of `warm` rounds, each mark taken after a
  // rest of rest_ms.
  double growth_after_warm_up(const std::string& one, int warm, int more, int rest_ms) {
    std::string rest = "wait " + std::to_string(rest_ms) + "\n";
    std::string script = "until Paused\n";
    for (int i = 0; i < warm; ++i) script += one;
    script += rest + "log rss base\ndone base\n";
    for (int i = 0; i < more; ++i) script += one;
    script += rest + "log rss end\ndone end\nexit\n";
    std::vector<long> rss = marks(script, {"base", "end"});
    EXPECT_GT(rss[0], 0) << "the warm-up did not end";
    EXPECT_GT(rss[1], 0) << "the rounds did not end";
    if (rss[0] <= 0 || rss[1] <= 0) return 1;
    double growth = double(rss[1]) / double(rss[0]) - 1;
    std::printf("rss after the warm-up %ld kB, after %d rounds %ld kB: %+.1f%%\n", rss[0], more,
                rss[1], growth * 100);
    return growth;
  }
};

// A round: 40 seeks by keys, the other language and back, the saved clips page.
std::string round() {
  std::string s;
  for (int i = 0; i < 20; ++i) s += "key left\n";
  for (int i = 0; i < 20; ++i) s += "key right\n";
  s += "key ctrl+,\ntap =Appearance\nuntil Theme\ntap =简体中文\nuntil 主题\ntap =English\n"
       "until Theme\nkey escape\ngone Theme\n";
  return s;
}

TEST_F(MemoryDrive, RoundsOfSeeksAndLanguageSwitchesLeaveMemoryFlat) {
  EXPECT_LT(growth_after_warm_up(round(), 2, 4, 3000), 0.05);
}

// A round of what a user does with clips: the whole buffer saved as it is, the saved clip
// played in its preview and closed, the saved clips page opened and closed.
std::string clip_round() {
  return "tap =Clip\nuntil =Whole screen\ntap =Save…\nuntil Save clip\ntap =Original\n"
         "tap =Save\nuntil Saved\nwait 300\ntap Play\nwait 1500\nkey escape\nwait 300\n"
         "tap =Saved clips\nwait 600\nkey escape\nwait 300\n";
}

TEST_F(MemoryDrive, RoundsOfSavesPreviewsAndTheSavedClipsPageLeaveMemoryFlat) {
  // Freed buffers kept (about +20%) or a few megabytes kept from each round go far over this;
  // the rest past two slow polls lets what the rounds freed go back first.
  EXPECT_LT(growth_after_warm_up(clip_round(), 2, 8, 6500), 0.08);
}

}  // namespace
