// The stand-in recorder: what it writes, how it answers the viewer's numbered commands, and
// the window messages its control orders send to the viewer.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xlib.h>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

bool has(const std::string& path, const std::string& text) {
  return read(path).find(text) != std::string::npos;
}

const std::string kConsent = "\"consent\":{\"version\":1,\"at\":1}";
const std::string kAnswered = "{" + kConsent + "}";

struct StandIn : ::testing::Test {
  std::string root;
  pid_t pid = -1;
  Display* display = nullptr;

  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-standin-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::setenv("ROVEL_STANDIN_SECONDS", "10", 1);
    ::setenv("ROVEL_STANDIN_VIEWER", PROBE_PATH, 1);
    ::setenv("ROVEL_STANDIN_LANGUAGE", "en", 1);
    // A folder whose first run was answered: the stand-in records from the start.
    std::ofstream(root + "/settings.json") << kAnswered;
  }
  void TearDown() override {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (display) XCloseDisplay(display);
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }
  void start(bool background) {
    std::vector<char*> argv{const_cast<char*>(RECORDER_PATH)};
    if (background) argv.push_back(const_cast<char*>("--background"));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 2, (root + "/standin.err").c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int rc = ::posix_spawn(&pid, RECORDER_PATH, &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    ASSERT_EQ(rc, 0);
  }
  bool exited() {
    return wait_for([&] {
      if (::waitpid(pid, nullptr, WNOHANG) != pid) return false;
      pid = -1;
      return true;
    });
  }
  void command(unsigned long window, long number) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(display, "ROVEL_WINDOW_MESSAGE", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = 0x8051;
    ev.xclient.data.l[1] = number;
    XSendEvent(display, window, False, NoEventMask, &ev);
    XFlush(display);
  }
  // Written before the recorder makes its FIFO, an order would land in a plain file.
  void order(const std::string& line) {
    std::string path = root + "/recorder.control";
    struct stat st {};
    ASSERT_TRUE(wait_for([&] { return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode); }));
    std::ofstream(path) << line << '\n';
  }
  std::string state() { return read(root + "/state.json"); }
  // A top-level window of that name (the recorder's own is never mapped), or 0.
  unsigned long window_named(const std::string& name) {
    Window root_ret, parent;
    Window* kids = nullptr;
    unsigned count = 0;
    unsigned long found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_ret, &parent, &kids, &count))
      return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
      char* got = nullptr;
      if (XFetchName(display, kids[i], &got) && got) {
        if (name == got) found = kids[i];
        XFree(got);
      }
    }
    if (kids) XFree(kids);
    return found;
  }
};

// The names in a folder that end with one of the given endings.
std::vector<std::string> files_in(const std::string& dir, std::vector<std::string> endings) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      for (const auto& end : endings)
        if (name.size() > end.size() &&
            name.compare(name.size() - end.size(), end.size(), end) == 0)
          out.push_back(name);
    }
    ::closedir(d);
  }
  return out;
}

double state_age_ms(const std::string& text) {
  std::smatch m;
  if (!std::regex_search(text, m, std::regex(R"("at":(\d+))"))) return 1e12;
  using namespace std::chrono;
  double now = double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
  return now - std::stod(m[1].str());
}

TEST_F(StandIn, ServesTheViewerItStartsThroughCommandsAndOrders) {
  start(false);
  std::string probe = root + "/probe.log";
  ASSERT_TRUE(wait_for([&] { return has(probe, "ready"); })) << read(root + "/recorder.log");
  // The viewer got the recorder's window id and the language.
  std::smatch m;
  std::string ready = read(probe);
  ASSERT_TRUE(std::regex_search(ready, m, std::regex("ready ([0-9a-f]+)")));
  unsigned long hwnd = std::stoul(m[1].str(), nullptr, 16);
  EXPECT_TRUE(has(root + "/viewer.json", "\"language\":\"en\""));
  EXPECT_TRUE(has(root + "/recorder.log", "argv \n"));
  EXPECT_TRUE(has(root + "/state.json", "\"statusCode\":\"recording\""));
  // The first buffer is made while the viewer runs; the commands below wait for it.
  ASSERT_TRUE(wait_for([&] { return has(root + "/recorder.log", "first buffer made"); }));
  struct stat st {};
  EXPECT_EQ(::stat((root + "/apps.jsonl").c_str(), &st), 0);

  std::string markers_before = read(root + "/markers.jsonl");
  command(hwnd, 4);
  EXPECT_TRUE(
      wait_for([&] { return read(root + "/markers.jsonl").size() > markers_before.size(); }));
  command(hwnd, 6);
  EXPECT_TRUE(wait_for([&] {
    return std::regex_search(
        state(), std::regex(R"("statusCode":"paused","statusArg":"\d\d:\d\d","recording":false)"));
  })) << state();
  command(hwnd, 8);
  EXPECT_TRUE(wait_for([&] { return has(root + "/state.json", "\"statusCode\":\"recording\""); }));
  command(hwnd, 9);
  EXPECT_TRUE(wait_for([&] { return has(root + "/settings.json", "\"enabled\":false"); }))
      << read(root + "/settings.json");
  EXPECT_TRUE(wait_for([&] { return has(root + "/state.json", "\"statusCode\":\"disabled\""); }));
  command(hwnd, 10);
  EXPECT_TRUE(wait_for([&] { return has(root + "/settings.json", "\"enabled\":true"); }));
  command(hwnd, 2);
  EXPECT_TRUE(wait_for([&] { return ::stat((root + "/settings.request").c_str(), &st) == 0; }));
  command(hwnd, 1);
  EXPECT_TRUE(wait_for([&] { return has(probe, "mapped"); }));
  // A flush request is taken and deleted, as the recorder would.
  std::ofstream(root + "/flush.request") << "1";
  EXPECT_TRUE(wait_for([&] { return ::stat((root + "/flush.request").c_str(), &st) != 0; }));
  EXPECT_TRUE(wait_for([&] { return has(root + "/recorder.log", "flush\n"); }));

  order("note text Saved somewhere");
  EXPECT_TRUE(wait_for([&] { return has(probe, "message 32851 0 0"); })) << read(probe);
  EXPECT_TRUE(has(root + "/note.json", "\"mode\":\"text\""));
  EXPECT_TRUE(has(root + "/note.json", "\"text\":\"Saved somewhere\""));
  order("tray 100 200");
  EXPECT_TRUE(wait_for([&] { return has(probe, "message 32852 100 200"); })) << read(probe);

  // Frozen, "state.json" goes stale the way a hung recorder's would: once the order is taken
  // (two reads apart by more than its second agree), it stays as it was.
  order("freeze");
  std::string frozen;
  EXPECT_TRUE(wait_for([&] {
    frozen = state();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    return state() == frozen;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  EXPECT_EQ(state(), frozen);

  // Closing the viewer's window ends the viewer, and the recorder it was started by with it:
  // the terminal of the README's way is given back.
  order("close");
  EXPECT_TRUE(wait_for([&] { return has(probe, "delete"); }));
  EXPECT_TRUE(exited());
  std::string log = read(root + "/recorder.log");
  for (const char* line :
       {"command 4", "command 6", "command 9", "order tray 100 200", "viewer ended\nexit\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line;
}

// The viewer starts at once, not after the first buffer is made, and "state.json" stays fresh
// (within the viewer's 10 s) while the first buffer is made.
TEST_F(StandIn, StartsTheViewerAtOnceAndKeepsTheStateFreshFromTheStart) {
  ::setenv("ROVEL_STANDIN_SECONDS", "30", 1);
  start(false);
  std::string probe = root + "/probe.log";
  ASSERT_TRUE(wait_for([&] { return has(probe, "ready"); })) << read(root + "/recorder.log");
  EXPECT_LT(files_in(root + "/Buffer", {".mp4"}).size(), 3u);
  double worst = 0;
  ASSERT_TRUE(wait_for(
      [&] {
        worst = std::max(worst, state_age_ms(state()));
        return files_in(root + "/Buffer", {".mp4"}).size() >= 3;
      },
      300));
  EXPECT_LE(worst, 10000);
}

// What the viewer leaves for the recorder: a pause stops the segments until its time or a
// resume, a purge deletes the segments and their side files, and a new buffer folder in
// "settings.json" becomes the folder written, with "buffers.json" listing the old one.
TEST_F(StandIn, AppliesPausePurgeAndAFolderSwitch) {
  start(true);
  std::string buffer = root + "/Buffer";
  ASSERT_TRUE(wait_for([&] { return !files_in(buffer, {".mp4"}).empty(); }));
  std::ofstream(root + "/pause.request") << "15";
  EXPECT_TRUE(wait_for([&] {
    return std::regex_search(
        state(), std::regex(R"("statusCode":"paused","statusArg":"\d\d:\d\d","recording":false)"));
  })) << state();
  struct stat st {};
  EXPECT_NE(::stat((root + "/pause.request").c_str(), &st), 0);
  EXPECT_TRUE(wait_for([&] { return has(root + "/recorder.log", "segments stop"); }));
  std::ofstream(root + "/pause.request") << "resume";
  EXPECT_TRUE(wait_for([&] { return has(root + "/state.json", "\"statusCode\":\"recording\""); }))
      << state();

  // A side file's temporary name, as a maker stopped mid-write leaves it, goes too; a file of
  // the user's that is not a segment stays.
  std::ofstream(buffer + "/20260101-000000-000.levels.tmp.123") << "x";
  std::ofstream(buffer + "/notes.json") << "{}";
  std::ofstream(root + "/purge.request") << "1";
  EXPECT_TRUE(wait_for([&] {
    return ::stat((root + "/purge.request").c_str(), &st) != 0 &&
           files_in(buffer, {".mp4", ".json", ".levels", ".input", ".123"}) ==
               std::vector<std::string>{"notes.json"};
  })) << read(root + "/recorder.log");

  std::string other = root + "/Other folder";
  std::ofstream(root + "/settings.json")
      << "{\"codec\":\"h264\",\"bufferDir\":\"" << other << "\"," << kConsent << "}";
  EXPECT_TRUE(wait_for([&] {
    return has(root + "/state.json", "\"bufferDir\":\"" + other + "\"");
  })) << state();
  EXPECT_TRUE(has(root + "/buffers.json", "\"current\":\"" + other + "\""));
  EXPECT_TRUE(has(root + "/buffers.json", "\"old\":[\"" + buffer + "\"]"))
      << read(root + "/buffers.json");
  EXPECT_TRUE(wait_for([&] { return !files_in(other, {".mp4"}).empty(); }));
  EXPECT_TRUE(files_in(buffer, {".mp4"}).empty());
  order("quit");
  EXPECT_TRUE(exited());
  // Each stop ended a maker mid-step; none of them reached the terminal as a bare "Terminated".
  EXPECT_EQ(read(root + "/standin.err"), "");
}

// Like the recorder, it records only once the first run's consent is answered and while
// "enabled" is not off: a "Not now" leaves it saying "disabled" with nothing written, and the
// switch in "settings.json" stops and starts it.
TEST_F(StandIn, RecordsOnlyWhileTheSettingsAllowIt) {
  std::string buffer = root + "/Buffer";
  ::unlink((root + "/settings.json").c_str());
  start(true);
  auto says = [&](const char* code, bool recording) {
    return wait_for([&] {
      std::string s = state();
      return has(root + "/state.json", std::string("\"statusCode\":\"") + code + "\"") &&
             s.find(std::string("\"recording\":") + (recording ? "true" : "false")) !=
                 std::string::npos;
    });
  };
  // Unanswered: no segment while the state is written twice over.
  ASSERT_TRUE(says("disabled", false)) << state();
  std::string first = state();
  ASSERT_TRUE(wait_for([&] { return state() != first; }));
  EXPECT_TRUE(files_in(buffer, {".mp4"}).empty());
  EXPECT_FALSE(has(root + "/recorder.log", "segments start"));

  // Answered "Not now": still nothing.
  std::ofstream(root + "/settings.json") << "{\"enabled\":false," << kConsent << "}";
  ASSERT_TRUE(wait_for([&] { return has(root + "/recorder.log", "settings read"); }));
  first = state();
  ASSERT_TRUE(wait_for([&] { return state() != first; }));
  EXPECT_TRUE(says("disabled", false)) << state();
  EXPECT_TRUE(files_in(buffer, {".mp4"}).empty());

  // Switched on: it records.
  std::ofstream(root + "/settings.json") << "{\"enabled\":true," << kConsent << "}";
  EXPECT_TRUE(says("recording", true)) << state();
  EXPECT_TRUE(wait_for([&] { return !files_in(buffer, {".mp4"}).empty(); }));

  // Off again: it stops and says so.
  std::ofstream(root + "/settings.json") << "{\"enabled\":\"off\"," << kConsent << "}";
  EXPECT_TRUE(says("disabled", false)) << state();
  EXPECT_TRUE(wait_for([&] { return has(root + "/recorder.log", "segments stop"); }));
  std::vector<std::string> stopped = files_in(buffer, {".mp4"});
  first = state();
  ASSERT_TRUE(wait_for([&] { return state() != first; }));
  EXPECT_EQ(files_in(buffer, {".mp4"}), stopped);
  order("quit");
  EXPECT_TRUE(exited());
}

// In the background it starts no viewer and ends on the quit command (11) to its window.
TEST_F(StandIn, InTheBackgroundItLogsItsArgumentsAndStartsNoViewer) {
  start(true);
  ASSERT_TRUE(wait_for([&] { return has(root + "/recorder.log", "argv --background\n"); }));
  ASSERT_TRUE(wait_for([&] { return has(root + "/state.json", "\"at\":"); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  struct stat st {};
  EXPECT_NE(::stat((root + "/probe.log").c_str(), &st), 0);
  unsigned long own = 0;
  ASSERT_TRUE(wait_for([&] { return (own = window_named("Glintrove recorder")) != 0; }));
  command(own, 11);
  EXPECT_TRUE(exited());
  EXPECT_TRUE(has(root + "/recorder.log", "command 11"));
}

}  // namespace
