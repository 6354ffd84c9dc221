// The tray panel as a process of its own under a real X server, started by the stand-in
// recorder: its height and entries follow the recorder's state, a chosen entry reaches the
// recorder's window as one command and hides the panel, and a command with no recorder to
// reach is dropped and logged. A script drives the panel; the test answers its waits once
// it has checked the window from outside. Shots of each state go to the build folder.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

struct Seen {
  int width = 0, height = 0;
  bool mapped = false;
  int x = 0, y = 0;
};

struct Tray : ::testing::Test {
  std::string root;
  pid_t child = -1;
  Display* display = nullptr;

  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "needs an X server";
    // A window listed by the query may be gone by the time it is read (the panel closes after
    // a command): the read fails and that window is passed over, instead of Xlib's default
    // handler ending the test program.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    char tmpl[] = "/tmp/rovel-tray-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::mkdir((root + "/done").c_str(), 0700);
    // A folder whose first run was answered: the stand-in records from the start.
    std::ofstream(root + "/settings.json") << "{\"consent\":{\"version\":1,\"at\":1}}";
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::setenv("ROVEL_TRAY", "1", 1);
    ::setenv("ROVEL_STANDIN_SECONDS", "4", 1);
    ::setenv("ROVEL_STANDIN_LANGUAGE", "zh", 1);
    ::setenv("ROVEL_STANDIN_VIEWER", VIEWER_PATH, 1);
    ::setenv("ULRA_SHOT_DIR", SHOT_DIR, 1);
    ::setenv("ULRA_DONE_DIR", (root + "/done").c_str(), 1);
    for (const char* name : {"ROVEL_NOTE", "ROVEL_RESIDENT", "ROVEL_HIDDEN", "ROVEL_RECORDER_HWND"})
      ::unsetenv(name);
  }
  void TearDown() override {
    if (child > 0) {
      if (!wait_for([&] { return ::waitpid(child, nullptr, WNOHANG) == child; }, 20)) {
        ::kill(child, SIGTERM);
        ::waitpid(child, nullptr, 0);
      }
    }
    for (const char* name : {"ROVEL_TRAY", "ULRA_DRIVE", "ULRA_DONE_DIR", "ROVEL_RECORDER_HWND"})
      ::unsetenv(name);
    if (display) XCloseDisplay(display);
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }

  void spawn(const char* path) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string out = root + "/viewer.out";
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(path), nullptr};
    ASSERT_EQ(::posix_spawn(&child, path, &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
  }
  std::string output() { return read(root + "/viewer.out"); }
  std::string recorder_log() { return read(root + "/recorder.log"); }
  int commands_sent() {
    std::istringstream log(recorder_log());
    int n = 0;
    for (std::string line; std::getline(log, line);) n += line.rfind("command ", 0) == 0;
    return n;
  }
  void order(const std::string& line) { std::ofstream(root + "/recorder.control") << line << '\n'; }
  void answer(const std::string& task) { std::ofstream(root + "/done/" + task) << "ok"; }

  // The panel: the only top-level window titled "Glintrove" on this display.
  std::optional<Seen> panel() {
    Window r = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, r, &r, &parent, &children, &count)) return std::nullopt;
    std::optional<Seen> seen;
    for (unsigned int i = 0; i < count && !seen; ++i) {
      char* name = nullptr;
      bool titled =
          XFetchName(display, children[i], &name) && name && std::string(name) == "Glintrove";
      if (name) XFree(name);
      if (!titled) continue;
      XWindowAttributes a{};
      if (!XGetWindowAttributes(display, children[i], &a)) continue;
      seen = Seen{a.width, a.height, a.map_state == IsViewable, a.x, a.y};
    }
    if (children) XFree(children);
    return seen;
  }
  bool wait_panel(int height, bool mapped) {
    return wait_for([&] {
      std::optional<Seen> p = panel();
      return p && p->width == 280 && p->height == height && p->mapped == mapped;
    });
  }
  std::string where() {
    std::optional<Seen> p = panel();
    std::string seen = p ? std::to_string(p->width) + "x" + std::to_string(p->height) + " at " +
                               std::to_string(p->x) + "," + std::to_string(p->y) +
                               (p->mapped ? " mapped" : " unmapped")
                         : "no panel";
    return seen + "\n" + recorder_log() + output();
  }
};

TEST_F(Tray, ThePanelFollowsTheRecordersStateAndEachEntrySendsOneCommand) {
  // The press that hides the panel comes once the first map's events are all in: hidden
  // before them, the panel would take a stale map for the recorder's show. It waits, too,
  // until the test has seen the panel up: under load the press came first, and the test
  // waited for a shown panel that had come and gone.
  ::setenv("ULRA_DRIVE",
           standin::patient("until 暂停 1 小时\n"
                            "infront\n"
                            "shot tray_panel_recording\n"
                            "done shown\n"
                            "tap 暂停 1 小时\n"
                            "done paused\n"
                            "until 继续录制\n"
                            "until 关闭后台录制\n"
                            "shot tray_panel_paused\n"
                            "tap 关闭后台录制\n"
                            "done disabled\n"
                            "until 开启后台录制\n"
                            "shot tray_panel_disabled\n"
                            "done stale\n"
                            "until 暂停 15 分钟\n"
                            "shot tray_panel_no_status\n"
                            "exit\n")
               .c_str(),
           1);
  spawn(RECORDER_PATH);
  ASSERT_TRUE(wait_panel(368, true)) << where();
  answer("shown");

  // "Pause for 1 hour": one message, number 7, and the panel goes away.
  ASSERT_TRUE(wait_for([&] { return commands_sent() == 1; })) << where();
  EXPECT_NE(recorder_log().find("command 7"), std::string::npos) << where();
  EXPECT_TRUE(wait_panel(368, false)) << where();
  // The recorder shows it again; paused, it is shorter and offers to resume.
  order("map");
  ASSERT_TRUE(wait_panel(336, true)) << where();
  answer("paused");

  ASSERT_TRUE(wait_for([&] { return commands_sent() == 2; })) << where();
  EXPECT_NE(recorder_log().find("command 9"), std::string::npos) << where();
  EXPECT_TRUE(wait_panel(336, false)) << where();
  order("map");
  ASSERT_TRUE(wait_panel(304, true)) << where();
  answer("disabled");

  // No status at all: the full menu again. The status goes for good once the recorder has
  // taken the order to stop writing it.
  order("freeze");
  ASSERT_TRUE(wait_for([&] {
    std::remove((root + "/state.json").c_str());
    std::optional<Seen> p = panel();
    return p && p->width == 280 && p->height == 368 && p->mapped;
  })) << where();
  answer("stale");

  ASSERT_TRUE(wait_for([&] { return output().find("DRIVE PASS") != std::string::npos; }))
      << where();
  EXPECT_EQ(commands_sent(), 2);
  order("quit");
}

// Started while the recorder is paused or off, the panel opens at that state's height: its
// first show is sized from the state, not left at the size the window opened at.
TEST_F(Tray, APanelStartedWhilePausedOrOffOpensAtThatStatesHeight) {
  struct Case {
    const char* code;
    const char* language;
    const char* entry;
    int height;
  } cases[] = {{"paused", "zh", "继续录制", 336},
               {"disabled", "en", "Turn on background recording", 304}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << c.language << "\"}";
    // The recorder's state, kept fresh while the panel runs.
    std::atomic<bool> stop{false};
    std::thread keeper([&] {
      while (!stop) {
        auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
        std::string path = root + "/state.json";
        std::ofstream(path + ".tmp") << "{\"at\":" << now << ",\"statusCode\":\"" << c.code
                                     << "\",\"statusArg\":\"15:42\",\"recording\":false}";
        std::rename((path + ".tmp").c_str(), path.c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
      }
    });
    std::string script =
        std::string("until =") + c.entry + "\nshot tray_started_" + c.code + "\ndone seen\nexit\n";
    ::setenv("ULRA_DRIVE", standin::patient(script).c_str(), 1);
    std::remove((root + "/viewer.out").c_str());
    std::remove((root + "/done/seen").c_str());
    spawn(VIEWER_PATH);
    EXPECT_TRUE(wait_panel(c.height, true)) << where();
    answer("seen");
    int status = -1;
    EXPECT_TRUE(wait_for([&] { return ::waitpid(child, &status, WNOHANG) == child; }, 60))
        << where();
    child = -1;
    stop = true;
    keeper.join();
    EXPECT_NE(output().find("DRIVE PASS"), std::string::npos) << output();
  }
}

TEST_F(Tray, ACommandWithNoRecorderToReachIsDroppedAndLogged) {
  for (const char* value :
       {static_cast<const char*>(nullptr), "0123456789abcdef0123456789abcdef"}) {
    SCOPED_TRACE(value ? value : "unset");
    if (value) {
      ::setenv("ROVEL_RECORDER_HWND", value, 1);
    } else {
      ::unsetenv("ROVEL_RECORDER_HWND");
    }
    auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
                   .count();
    std::ofstream(root + "/state.json")
        << "{\"at\":" << now + 60000 << ",\"status\":\"recording\",\"statusCode\":\"recording\","
        << "\"recording\":true}";
    std::ofstream(root + "/viewer.json") << "{\"language\":\"zh\"}";
    ::setenv("ULRA_DRIVE", standin::patient("until 暂停 1 小时\ntap 暂停 1 小时\nexit\n").c_str(),
             1);
    std::remove((root + "/viewer.out").c_str());
    spawn(VIEWER_PATH);
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return ::waitpid(child, &status, WNOHANG) == child; })) << output();
    child = -1;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(output().find("DRIVE PASS"), std::string::npos) << output();
    EXPECT_NE(output().find("recorder command 7 not posted"), std::string::npos) << output();
  }
}

TEST_F(Tray, ThePanelStandsAtTheTrayAndAtTheRecordersPointAndStaysUntilACommand) {
  // The panel opens at the tray's corner of the screen (the work area's bottom right), never
  // in the middle; hidden by a command, the recorder's tray request with a point shows it
  // again with its bottom-right corner there, and it stays past the first show's 2.5 s.
  ::setenv("ULRA_DRIVE",
           standin::patient("until 暂停 1 小时\n"
                            "infront\n"
                            "shot tray_panel_at_tray\n"
                            "done first\n"
                            "tap 标记此刻\n"
                            "done asked\n"
                            "until 暂停 1 小时\n"
                            "shot tray_panel_at_point\n"
                            "done stayed\n"
                            "tap 标记此刻\n"
                            "exit\n")
               .c_str(),
           1);
  spawn(RECORDER_PATH);
  ASSERT_TRUE(wait_panel(368, true)) << where();
  std::optional<Seen> p = panel();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x + p->width, 1920 - 12) << where();
  EXPECT_EQ(p->y + p->height, 1080 - 12) << where();
  answer("first");
  ASSERT_TRUE(wait_for([&] { return commands_sent() == 1; })) << where();
  EXPECT_TRUE(wait_panel(368, false)) << where();

  order("tray 1500 900");
  ASSERT_TRUE(wait_panel(368, true)) << where();
  p = panel();
  ASSERT_TRUE(p);
  EXPECT_EQ(p->x, 1500 - 280) << where();
  EXPECT_EQ(p->y, 900 - 368) << where();
  answer("asked");
  // Past the first show's timer, with the pointer nowhere near it, it is still up.
  std::this_thread::sleep_for(std::chrono::milliseconds(4000));
  p = panel();
  ASSERT_TRUE(p);
  EXPECT_TRUE(p->mapped) << where();
  answer("stayed");
  ASSERT_TRUE(wait_for([&] { return commands_sent() == 2; })) << where();
  // The script's end follows the command, so the panel may be gone with its process before
  // it is seen unmapped.
  EXPECT_TRUE(wait_for([&] {
    std::optional<Seen> q = panel();
    return !q || !q->mapped;
  })) << where();
  ASSERT_TRUE(wait_for([&] { return output().find("DRIVE PASS") != std::string::npos; }))
      << where();
  order("quit");
}

// A command the recorder cannot be reached for is said on the panel, in the user's language,
// and the panel stays up to show it (a bare desktop has no notification service to tell).
TEST_F(Tray, ACommandThatDidNotReachTheRecorderIsSaidOnThePanelWhichStaysUp) {
  struct Case {
    const char* language;
    const char* entry;
    const char* said;
  } cases[] = {{"zh", "标记此刻", "录制程序联系不上"},
               {"en", "Mark this moment", "Recorder not reachable"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::ofstream(root + "/viewer.json") << "{\"language\":\"" << c.language << "\"}";
    std::string script = std::string("until =") + c.entry + "\ndone ready\ntap =" + c.entry +
                         "\nuntil " + c.said + "\nshot tray_unreachable_" + c.language +
                         "\ndone seen\nexit\n";
    ::setenv("ULRA_DRIVE", standin::patient(script).c_str(), 1);
    std::remove((root + "/viewer.out").c_str());
    std::remove((root + "/done/ready").c_str());
    std::remove((root + "/done/seen").c_str());
    spawn(VIEWER_PATH);
    ASSERT_TRUE(wait_for([&] {
      return output().find("DRIVE ok until =" + std::string(c.entry)) != std::string::npos;
    })) << where();
    ASSERT_TRUE(wait_panel(368, true)) << where();
    answer("ready");
    ASSERT_TRUE(wait_for([&] {
      return output().find("DRIVE ok until " + std::string(c.said)) != std::string::npos;
    })) << where();
    // The press was handled before the words showed: a panel the command hid is unmapped by
    // now, or within the next moments.
    EXPECT_FALSE(wait_for(
        [&] {
          std::optional<Seen> p = panel();
          return !p || !p->mapped;
        },
        2))
        << where();
    EXPECT_NE(output().find("not posted"), std::string::npos) << output();
    answer("seen");
    int status = -1;
    ASSERT_TRUE(wait_for([&] { return ::waitpid(child, &status, WNOHANG) == child; })) << where();
    child = -1;
    EXPECT_NE(output().find("DRIVE PASS"), std::string::npos) << output();
  }
}

}  // namespace
