// The viewer as the recorder starts it, under a real X server: each start-up mode's window and
// its size, the hidden start that waits for its first wake, and the recorder's window messages
// reaching the viewer. The main window is written to the build folder as a picture.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "native/frames/frame_decode.h"

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

using standin::read;
using standin::wait_for;

struct WindowSeen {
  Window id = 0;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool mapped = false;
};

struct Viewer : ::testing::Test {
  std::string root;
  pid_t recorder = -1;
  Display* display = nullptr;

  void SetUp() override {
    display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-viewer-XXXXXX";
    root = ::mkdtemp(tmpl);
    ::setenv("ROVEL_ROOT", root.c_str(), 1);
    ::setenv("ROVEL_STANDIN_SECONDS", "10", 1);
    ::setenv("ROVEL_STANDIN_LANGUAGE", "en", 1);
    ::setenv("ROVEL_STANDIN_VIEWER", VIEWER_PATH, 1);
    for (const char* name : {"ROVEL_NOTE", "ROVEL_NOTE_PATH", "ROVEL_TRAY", "ROVEL_RESIDENT",
                             "ROVEL_HIDDEN", "ROVEL_DEMUX"})
      ::unsetenv(name);
  }
  void TearDown() override {
    if (recorder > 0) {
      order("quit");
      if (!wait_for([&] { return ::waitpid(recorder, nullptr, WNOHANG) == recorder; }, 10)) {
        ::kill(recorder, SIGTERM);
        ::waitpid(recorder, nullptr, 0);
      }
    }
    if (display) XCloseDisplay(display);
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }

  // The recorder starts the viewer; both write to one file the test reads.
  void start() {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string out = root + "/viewer.out";
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(RECORDER_PATH), nullptr};
    ASSERT_EQ(::posix_spawn(&recorder, RECORDER_PATH, &files, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&files);
  }
  std::string output() { return read(root + "/viewer.out"); }
  std::string recorder_log() { return read(root + "/recorder.log"); }

  // The viewer the recorder started last.
  int viewer_pid() {
    std::istringstream log(recorder_log());
    int pid = 0;
    for (std::string line; std::getline(log, line);) {
      if (line.rfind("viewer ", 0) == 0 && std::isdigit(static_cast<unsigned char>(line[7])))
        pid = std::atoi(line.c_str() + 7);
    }
    return pid;
  }

  std::optional<long> property(Window w, const char* name) {
    Atom atom = XInternAtom(display, name, True);
    if (atom == 0) return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    std::optional<long> value;
    if (XGetWindowProperty(display, w, atom, 0, 1, False, AnyPropertyType, &type, &format, &count,
                           &left, &data) == Success &&
        data != nullptr && count == 1 && format == 32)
      value = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return value;
  }

  // The viewer's top-level window with the title "Glintrove".
  std::optional<WindowSeen> viewer_window() {
    int pid = viewer_pid();
    if (pid <= 0) return std::nullopt;
    Window root_window = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, root_window, &root_window, &parent, &children, &count))
      return std::nullopt;
    std::optional<WindowSeen> seen;
    for (unsigned int i = 0; i < count && !seen; ++i) {
      Window w = children[i];
      char* name = nullptr;
      bool titled = XFetchName(display, w, &name) && name && std::string(name) == "Glintrove";
      if (name) XFree(name);
      if (!titled || property(w, "_NET_WM_PID") != pid) continue;
      XWindowAttributes a{};
      XGetWindowAttributes(display, w, &a);
      WindowSeen s;
      s.id = w;
      s.width = a.width;
      s.height = a.height;
      s.mapped = a.map_state == IsViewable;
      XSizeHints hints{};
      long supplied = 0;
      if (XGetWMNormalHints(display, w, &hints, &supplied) && (hints.flags & PMinSize)) {
        s.min_width = hints.min_width;
        s.min_height = hints.min_height;
      }
      seen = s;
    }
    if (children) XFree(children);
    return seen;
  }

  std::optional<WindowSeen> wait_window(const std::function<bool(const WindowSeen&)>& ready,
                                        double seconds) {
    std::optional<WindowSeen> w;
    wait_for(
        [&] {
          w = viewer_window();
          return w && ready(*w);
        },
        seconds);
    return w;
  }

  void order(const std::string& line) {
    std::string path = root + "/recorder.control";
    struct stat st {};
    if (!wait_for([&] { return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode); }, 120))
      return;
    std::ofstream(path) << line << '\n';
  }

  // What the screen shows of the window, as a PNG in the build folder.
  void save_picture(const WindowSeen& w, const std::string& name) {
    Window screen = DefaultRootWindow(display), child = 0;
    int left = 0, top = 0;
    XTranslateCoordinates(display, w.id, screen, 0, 0, &left, &top, &child);
    int right = std::min(left + w.width, DisplayWidth(display, DefaultScreen(display)));
    int bottom = std::min(top + w.height, DisplayHeight(display, DefaultScreen(display)));
    left = std::max(left, 0);
    top = std::max(top, 0);
    int width = right - left, height = bottom - top;
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    XImage* image = XGetImage(display, screen, left, top, width, height, AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    rovel::native::Bytes bgra(static_cast<size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        unsigned long p = XGetPixel(image, x, y);
        uint8_t* o = &bgra[(static_cast<size_t>(y) * width + x) * 4];
        o[0] = p & 0xFF;
        o[1] = (p >> 8) & 0xFF;
        o[2] = (p >> 16) & 0xFF;
        o[3] = 0xFF;
      }
    }
    XDestroyImage(image);
    rovel::native::Bytes png = rovel::native::encode_png(bgra, width, height);
    std::ofstream(std::string(SHOT_DIR) + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  }
};

TEST_F(Viewer, TheMainWindowOpensAtItsSizeAndTakesTheRecordersMessages) {
  start();
  std::optional<WindowSeen> w = wait_window([](const WindowSeen& s) { return s.mapped; }, 180);
  ASSERT_TRUE(w && w->mapped) << recorder_log() << output();
  EXPECT_EQ(w->width, 1440);
  EXPECT_EQ(w->height, 900);
  EXPECT_EQ(w->min_width, 1000);
  EXPECT_EQ(w->min_height, 720);

  order("note saved Saved a clip");
  order("tray 120 340");
  EXPECT_TRUE(wait_for(
      [&] { return output().find("recorder message 32852 120 340") != std::string::npos; }, 10))
      << output();
  EXPECT_NE(output().find("recorder message 32851 0 0"), std::string::npos);

  // A moment for the first poll's picture, then the window as a user sees it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  save_picture(*w, "viewer_main_window.png");
}

TEST_F(Viewer, AHiddenStartStaysUnmappedUntilItsFirstWakeAndACloseOnlyPutsItAway) {
  ::setenv("ROVEL_RESIDENT", "1", 1);
  ::setenv("ROVEL_HIDDEN", "1", 1);
  start();
  std::optional<WindowSeen> w = wait_window([](const WindowSeen&) { return true; }, 180);
  ASSERT_TRUE(w) << recorder_log() << output();
  // Its frames run and present, but nothing maps it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  w = viewer_window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->mapped);
  EXPECT_EQ(output().find("wake after a hidden start"), std::string::npos);

  order("map");
  w = wait_window([](const WindowSeen& s) { return s.mapped; }, 10);
  ASSERT_TRUE(w && w->mapped);
  EXPECT_TRUE(
      wait_for([&] { return output().find("wake after a hidden start") != std::string::npos; }, 10))
      << output();

  // The resident window is put away by a close, not ended, and comes back when mapped.
  int pid = viewer_pid();
  order("close");
  w = wait_window([](const WindowSeen& s) { return !s.mapped; }, 10);
  ASSERT_TRUE(w && !w->mapped) << recorder_log() << output();
  EXPECT_EQ(::kill(pid, 0), 0) << "the viewer lives on";
  order("map");
  w = wait_window([](const WindowSeen& s) { return s.mapped; }, 10);
  ASSERT_TRUE(w && w->mapped);
}

TEST_F(Viewer, SideWindowsOpenAtTheirOwnSize) {
  struct Case {
    const char* name;
    const char* value;
    int width, height;
  };
  for (const Case& c : {Case{"ROVEL_NOTE", "1", 360, 52}, Case{"ROVEL_TRAY", "1", 280, 368}}) {
    SCOPED_TRACE(c.name);
    ::setenv(c.name, c.value, 1);
    start();
    std::optional<WindowSeen> w =
        wait_window([&](const WindowSeen& s) { return s.min_width == c.width; }, 180);
    ASSERT_TRUE(w) << recorder_log() << output();
    EXPECT_EQ(w->width, c.width);
    EXPECT_EQ(w->height, c.height);
    EXPECT_EQ(w->min_width, c.width);
    EXPECT_EQ(w->min_height, c.height);
    order("quit");
    ASSERT_TRUE(wait_for([&] { return ::waitpid(recorder, nullptr, WNOHANG) == recorder; }, 20));
    recorder = -1;
    ::unsetenv(c.name);
  }
}

}  // namespace
