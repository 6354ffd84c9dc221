// In a real window: with a stale "state.json" the title bar says the recorder is not running,
// and one click on it starts the recorder beside the viewer once, whatever the clicks after it;
// with no recorder beside the viewer the press says on screen that it could not start one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

std::string run(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

// The children of pid whose command line is the recorder's background start.
int recorders_started_by(pid_t pid) {
  int n = 0;
  std::istringstream kids(run("pgrep -P " + std::to_string(pid)));
  for (std::string kid; kids >> kid;) {
    std::ifstream cmd("/proc/" + kid + "/cmdline");
    std::string line((std::istreambuf_iterator<char>(cmd)), {});
    if (line.find("--background") != std::string::npos) ++n;
  }
  return n;
}

TEST(StatusClick, StaleStatusStartsTheRecorderOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  char tmpl[] = "/tmp/rovel-status-click-XXXXXX";
  std::string root = ::mkdtemp(tmpl);
  std::ofstream(root + "/state.json")
      << "{\"at\":1000,\"statusCode\":\"recording\",\"recording\":true}";
  std::ofstream(root + "/viewer.json") << "{\"language\":\"zh\",\"appearance\":\"dark\"}";
  // Consent given already: a fresh folder would first ask for it over the title bar.
  std::ofstream(root + "/settings.json") << "{\"consent\":{\"version\":1,\"at\":1}}";
  ::setenv("ROVEL_ROOT", root.c_str(), 1);
  ::unsetenv("ROVEL_NO_RECORDER");
  // The driver says when the status shows, and leaves the window to the X server's clicks.
  ::setenv("ULRA_DRIVE", "until 没在录制 · 点击启动\nlog ready", 1);
  ::setenv("ULRA_DRIVE_KEEP_OPEN", "1", 1);
  const std::string out = root + "/viewer.out";
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  char arg0[] = VIEWER_PATH;
  char* argv[] = {arg0, nullptr};
  pid_t viewer = 0;
  ASSERT_EQ(posix_spawn(&viewer, VIEWER_PATH, &files, nullptr, argv, environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::unsetenv("ULRA_DRIVE");
  ::unsetenv("ULRA_DRIVE_KEEP_OPEN");

  ASSERT_TRUE(standin::wait_for([&] {
    return standin::read(out).find("DRIVE PASS") != std::string::npos;
  })) << standin::read(out);
  std::string window;
  std::istringstream ids(run("xdotool search --onlyvisible --name '^Glintrove$' 2>/dev/null"));
  ids >> window;
  ASSERT_FALSE(window.empty());
  std::istringstream geometry(run("xdotool getwindowgeometry --shell " + window));
  int x = 0, y = 0, w = 0;
  for (std::string line; std::getline(geometry, line);) {
    if (line.rfind("X=", 0) == 0) x = std::stoi(line.substr(2));
    if (line.rfind("Y=", 0) == 0) y = std::stoi(line.substr(2));
    if (line.rfind("WIDTH=", 0) == 0) w = std::stoi(line.substr(6));
  }
  ASSERT_GT(w, 0);
  EXPECT_EQ(recorders_started_by(viewer), 0);
  // The status text sits left of the library and settings buttons and the window buttons.
  std::string at = std::to_string(x + w - 138 - 6 - 66 - 60) + " " + std::to_string(y + 20);
  run("xdotool mousemove " + at + " click 1");
  int started = 0;
  standin::wait_for([&] {
    started = recorders_started_by(viewer);
    return started > 0;
  });
  EXPECT_EQ(started, 1);
  // A second click within the next 2 s starts none more.
  run("xdotool mousemove " + at + " click 1");
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_EQ(recorders_started_by(viewer), 1);

  std::istringstream kids(run("pgrep -P " + std::to_string(viewer)));
  for (std::string kid; kids >> kid;) ::kill(std::stoi(kid), SIGTERM);
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
  std::system(("rm -rf '" + root + "'").c_str());
}

// A viewer alone in its folder has no recorder to start: the press says so in the window, in
// the interface's language, with the notice's icon drawn.
TEST(StatusClick, WithNoRecorderBesideTheViewerThePressSaysItCouldNotStartOne) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  struct Case {
    const char *language, *status, *failed;
  };
  const Case cases[] = {{"zh", "没在录制 · 点击启动", "没能启动录制程序"},
                        {"en", "Not recording · Click to start", "Couldn't start the recorder"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    char tmpl[] = "/tmp/rovel-status-alone-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    std::filesystem::create_directories(root + "/alone");
    std::string viewer_path = root + "/alone/glintrove-viewer";
    std::filesystem::copy_file(VIEWER_PATH, viewer_path);
    std::ofstream(root + "/state.json")
        << "{\"at\":1000,\"statusCode\":\"recording\",\"recording\":true}";
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << c.language << "\"}";
    std::ofstream(root + "/settings.json") << "{\"consent\":{\"version\":1,\"at\":1}}";
    for (const std::string& v : standin::own_home(root + "/home")) {
      size_t eq = v.find('=');
      ::setenv(v.substr(0, eq).c_str(), v.substr(eq + 1).c_str(), 1);
    }
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::unsetenv("ROVEL_NO_RECORDER");
    // The notice follows the press at once: its wait need not take the test's patience.
    const std::string script =
        standin::patient(std::string("until ") + c.status + "\ntap " + c.status) +
        "\ntimeout 20000\nuntil " + c.failed + "\nuntil icon:info\nexit";
    ::setenv("ULRA_DRIVE", script.c_str(), 1);
    const std::string out = root + "/viewer.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {viewer_path.data(), nullptr};
    pid_t viewer = 0;
    ASSERT_EQ(posix_spawn(&viewer, viewer_path.c_str(), &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
    ::unsetenv("ULRA_DRIVE");
    int status = 0;
    bool ended = standin::wait_for([&] { return ::waitpid(viewer, &status, WNOHANG) == viewer; });
    if (!ended) {
      ::kill(viewer, SIGKILL);
      ::waitpid(viewer, &status, 0);
    }
    EXPECT_TRUE(ended && WIFEXITED(status) && WEXITSTATUS(status) == 0) << standin::read(out);
    EXPECT_EQ(recorders_started_by(viewer), 0);
    if (!::testing::Test::HasFailure()) std::system(("rm -rf '" + root + "'").c_str());
  }
}

}  // namespace
