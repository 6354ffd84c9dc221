// The application filter in the main window over a buffer of five applications: the card lists
// them, two chosen ones fold the strip to their time, and a 15-second step and playback pass
// over the time of the others. Shots of the card in Chinese and English go to the build folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

struct Filter : ::testing::Test {
  // One minute of recording, made once for the suite (it takes a while) and copied per test.
  static std::string& made() {
    static std::string folder;
    return folder;
  }
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    char tmpl[] = "/tmp/rovel-filter-made-XXXXXX";
    made() = ::mkdtemp(tmpl);
    std::string make = std::string("bash '") + DEMO_MAKER + "' '" + made() +
                       "' --seconds 60 --size 480x270 --no-state > /dev/null 2>&1";
    if (std::system(make.c_str()) != 0) made().clear();
  }
  static void TearDownTestSuite() {
    if (!made().empty()) std::system(("rm -rf '" + made() + "'").c_str());
  }

  std::string root;
  int status = -1;

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(made().empty()) << "the demo buffer could not be made";
    char tmpl[] = "/tmp/rovel-filter-XXXXXX";
    root = ::mkdtemp(tmpl);
    ASSERT_EQ(std::system(("cp -a '" + made() + "/.' '" + root + "'").c_str()), 0);
    // Five applications over the minute; firefox and code come back at the end.
    std::string apps = read(root + "/apps.jsonl");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(apps, m, std::regex("\"at\":([0-9]+)")));
    long long start = std::stoll(m[1]);
    std::ofstream out(root + "/apps.jsonl");
    const std::pair<const char*, int> plan[] = {
        {"firefox", 0},      {"code", 14000}, {"gnome-terminal", 26000},
        {"nautilus", 36000}, {"gimp", 44000}, {"firefox", 50000},
        {"code", 55000}};
    for (const auto& [app, at] : plan)
      out << "{\"at\":" << start + at << ",\"app\":\"" << app << "\"}\n";
  }
  void TearDown() override {
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }

  // Runs the viewer on the folder with the script; answers its output.
  std::string run(const std::string& language, const std::string& script) {
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << language << "\"}";
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::setenv("ROVEL_NO_RECORDER", "1", 1);
    ::setenv("ULRA_SHOT_DIR", SHOT_DIR, 1);
    ::setenv("ULRA_DRIVE", standin::patient(script).c_str(), 1);
    for (const char* name : {"ROVEL_TRAY", "ROVEL_NOTE", "ROVEL_RESIDENT", "ROVEL_HIDDEN"})
      ::unsetenv(name);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string path = root + "/viewer.out";
    std::remove(path.c_str());
    posix_spawn_file_actions_addopen(&files, 1, path.c_str(), O_WRONLY | O_CREAT, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, VIEWER_PATH, &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    status = -1;
    if (!wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    ::unsetenv("ULRA_DRIVE");
    return read(path);
  }
};

TEST_F(Filter, TwoChosenAppsKeepStepsAndPlaybackInTheirTime) {
  // The strip then shows only firefox and code, so the other names can only appear in the
  // title bar, which names the application at the playhead.
  std::string out = run("zh",
                        "until 应用\n"
                        "tap 应用\n"
                        "until 前台应用\n"
                        "until gimp\n"
                        "shot app_filter_card_zh\n"
                        "tap firefox\n"
                        "tap code\n"
                        "until firefox、code\n"
                        "key escape\n"
                        "gone 前台应用\n"
                        "shot app_filter_two_chosen\n"
                        // Played from the first code stretch, past its end at 26 s.
                        "key home\n"
                        "key l\n"
                        "key space\n"
                        "wait 14000\n"
                        // Not there now: a name that shows has been played into.
                        "timeout 1500\n"
                        "gone gnome-terminal\n"
                        "gone nautilus\n"
                        "gone gimp\n"
                        "timeout " +
                            standin::patience_left_ms() +
                            "\n"
                            "key space\n"
                            // Only nautilus: a step from the start lands in it, not in code,
                            // which would stay.
                            "tap firefox、code\n"
                            "until 前台应用\n"
                            "tap firefox\n"
                            "tap code\n"
                            "tap nautilus\n"
                            "key escape\n"
                            "gone 前台应用\n"
                            "key home\n"
                            "key l\n"
                            "gone firefox\n"
                            "gone code\n"
                            "until nautilus\n"
                            "exit\n");
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends cleanly: " << status;
}

TEST_F(Filter, TheCardInEnglishWithARowUnderThePointer) {
  std::string out = run("en",
                        "until Apps\n"
                        "tap Apps\n"
                        "until Apps in front\n"
                        "tap gimp\n"
                        "until Playback and 15 s jumps stay in the selected apps\n"
                        "hover nautilus\n"
                        "until Only this\n"
                        "shot app_filter_card_en\n"
                        "tap Only this\n"
                        "key escape\n"
                        "gone Apps in front\n"
                        // Only nautilus is left on the strip and in the button.
                        "gone gimp\n"
                        "until nautilus\n"
                        "exit\n");
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "ends cleanly: " << status;
}

}  // namespace
