// The player and the timeline in a real window over a demo data folder: a seek, play, a speed
// change, pause and a second seek, with pictures shown and sound running on the dummy driver.
// The window is written to the build folder as "timeline_window.png".
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

extern char** environ;

namespace {

int run(std::vector<std::string> args, int timeout_s) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // A group of its own: whatever the program forks (libraries do) ends with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return -1;
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
  int status = 0;
  bool late = false;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > until) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      late = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ::kill(-pid, SIGKILL);
  if (late) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -3;
}

struct TimelineWindow : ::testing::Test {
  std::string root;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-timeline-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (!root.empty()) run({"/bin/rm", "-rf", root}, 30);
  }
  // The strip probe over the data folder made, with the first segment marked unreadable: what
  // it measured, by name; empty when it did not end well.
  std::map<std::string, double> strip_probe(const std::string& shot_name) {
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    ::setenv("PROBE_STRIP", "1", 1);
    const std::string shot = std::string(SHOT_DIR "/") + shot_name;
    const std::string out = root + "/probe.txt", own = shot + "." + std::to_string(::getpid());
    int code = run({PROBE_PATH, out, own}, 400);
    if (code == 0) std::rename(own.c_str(), shot.c_str());
    ::unsetenv("PROBE_STRIP");
    std::map<std::string, double> seen;
    EXPECT_EQ(code, 0);
    if (code != 0) return seen;
    std::ifstream in(out);
    std::string key;
    double value = 0;
    while (in >> key >> value) seen[key] = value;
    return seen;
  }
};

TEST_F(TimelineWindow, PlaysPausesSeeksAndChangesSpeedWithPicturesAndSound) {
  ASSERT_EQ(run({"/bin/bash", DEMO_MAKER, root, "--seconds", "30", "--segment-seconds", "10",
                 "--size", "640x360"},
                600),
            0);
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
  ::setenv("SDL_AUDIODRIVER", "dummy", 1);
  ::unsetenv("ROVEL_TEST_SPEED");
  // The grab is written under a name of this run's own, then put in place: runs side by side
  // from one build folder must not take each other's away.
  const std::string shot = std::string(SHOT_DIR "/timeline_window.png");
  const std::string out = root + "/probe.txt", own = shot + "." + std::to_string(::getpid());
  ::unlink(own.c_str());
  // The probe waits for each effect as long as a loaded machine needs: the bound only ends a hang.
  ASSERT_EQ(run({PROBE_PATH, out, own}, 400), 0);

  std::map<std::string, double> seen;
  std::ifstream in(out);
  std::string key;
  double value = 0;
  while (in >> key >> value) seen[key] = value;
  ASSERT_EQ(seen.count("picture_lit"), 1u);
  for (const auto& [k, v] : seen) std::printf("%s %g\n", k.c_str(), v);

  EXPECT_NEAR(seen["seeked"], 2000, 50);
  EXPECT_GE(seen["shown_after_seek"], 1) << "the seek's picture was shown";
  EXPECT_GT(seen["played_to"] - seen["seeked"], 1000);
  EXPECT_GT(seen["shown_playing"], seen["shown_after_seek"]) << "pictures came while playing";
  EXPECT_EQ(seen["window_shown"], 1);
  EXPECT_GT(seen["sound_frames"], 0) << "sound played on the dummy driver";
  // At twice the speed the playhead's rate is near two (trimmed to keep the sound in step); how
  // far it gets in a span of the clock is a loaded machine's to decide, as late pictures hold it.
  EXPECT_GT(seen["speed_rate"], 1.5);
  EXPECT_GE(seen["speed_clock"], 2000);
  EXPECT_GT(seen["speed_to"], seen["speed_from"]);
  EXPECT_NEAR(seen["paused_later"], seen["paused_at"], 1);
  // Ctrl + wheel over the strip zooms the shown span in by e^0.1; a real notch then scrolls
  // later.
  EXPECT_EQ(seen["wheel_used"], 1);
  EXPECT_NEAR(seen["zoom_after"], seen["zoom_before"] / std::exp(0.1), 1);
  EXPECT_EQ(seen["notch_sent"], 1);
  EXPECT_GT(seen["offset_after"], seen["offset_before"]);
  EXPECT_NEAR(seen["seek_landed"], seen["seek_target"], 50);
  // The paused seek's own picture is presented, not the last one played.
  EXPECT_NEAR(seen["seek_presented"], seen["seek_target"], 40);
  EXPECT_EQ(seen["segment"], 1);
  EXPECT_GT(seen["picture_lit"], 0.2) << "the picture area shows the recording";
  EXPECT_TRUE(std::ifstream(own).good());
  EXPECT_EQ(std::rename(own.c_str(), shot.c_str()), 0) << shot;
}

// Over a longer buffer each segment's box is narrow: the damaged one's words never run into the
// application's name at its start (they are left out where they do not fit beside it).
TEST_F(TimelineWindow, TheUnreadableWordsNeverRunIntoAnApplicationsName) {
  ASSERT_EQ(run({"/bin/bash", DEMO_MAKER, root, "--seconds", "90", "--segment-seconds", "10",
                 "--size", "320x180", "--distinct", "2"},
                600),
            0);
  std::map<std::string, double> seen = strip_probe("timeline_narrow.png");
  ASSERT_EQ(seen.count("unreadable_words_overlap"), 1u);
  EXPECT_EQ(seen["unreadable_words_overlap"], 0) << "the words run into the application's name";
}

// A segment the player could not read keeps its box on the strip over the ground, and a short
// unrecorded gap beside it shows its hatching: neither covers the other.
TEST_F(TimelineWindow, TheUnreadableBoxAndTheHatchedGapBothShow) {
  ASSERT_EQ(run({"/bin/bash", DEMO_MAKER, root, "--seconds", "30", "--segment-seconds", "10",
                 "--size", "320x180", "--gap-every", "1", "--gap-seconds", "8"},
                600),
            0);
  std::map<std::string, double> seen = strip_probe("timeline_strip.png");
  for (const auto& [k, v] : seen) std::printf("%s %g\n", k.c_str(), v);
  ASSERT_EQ(seen.count("gap_changes"), 1u);
  EXPECT_GT(seen["gap_px"], 150);
  EXPECT_GT(seen["unreadable_px"], 1000) << "the unreadable segment's box is covered";
  // Its words are said once, apart from the application's name (4 px at least between them).
  EXPECT_EQ(seen["unreadable_words"], 1);
  EXPECT_EQ(seen["unreadable_words_overlap"], 0) << "the words run into the application's name";
  // Stripes every 7 px: a change at each edge of each stripe.
  EXPECT_GT(seen["gap_changes"], seen["gap_px"] / 7) << "the gap shows no hatching";
}

}  // namespace
