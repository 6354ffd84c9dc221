// The viewer as the recorder starts it, under a real X server: each start-up mode's window and
// its size, the hidden start that waits for its first wake, and the recorder's window messages
// reaching the viewer. The main window is written to the build folder as a picture.
#include <gtest/gtest.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dirent.h>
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
    // A folder whose first run was answered: the stand-in records from the start.
    std::ofstream(root + "/settings.json") << "{\"consent\":{\"version\":1,\"at\":1}}";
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
  // The same, with standard error kept apart from standard output.
  void start_apart() {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    std::string out = root + "/viewer.out", err = root + "/viewer.err";
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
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

  std::optional<WindowSeen> wait_window(const std::function<bool(const WindowSeen&)>& ready) {
    std::optional<WindowSeen> w;
    wait_for([&] {
      w = viewer_window();
      return w && ready(*w);
    });
    return w;
  }

  void order(const std::string& line) {
    std::string path = root + "/recorder.control";
    struct stat st {};
    if (!wait_for([&] { return ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode); })) return;
    std::ofstream(path) << line << '\n';
  }

  // The window's pixels as the screen shows them, 0xRRGGBB.
  struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  };
  Shot grab(const WindowSeen& w) {
    Shot shot;
    // A window being reconfigured (going full screen) may refuse one read: that grab is empty.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSync(display, False);
    Window screen = DefaultRootWindow(display), child = 0;
    int left = 0, top = 0;
    XTranslateCoordinates(display, w.id, screen, 0, 0, &left, &top, &child);
    XImage* image = XGetImage(display, w.id, 0, 0, w.width, w.height, AllPlanes, ZPixmap);
    if (!image) return shot;
    shot.width = w.width;
    shot.height = w.height;
    shot.px.resize(static_cast<size_t>(w.width) * w.height);
    for (int y = 0; y < w.height; ++y)
      for (int x = 0; x < w.width; ++x)
        shot.px[static_cast<size_t>(y) * w.width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return shot;
  }
  static int channel(uint32_t p, int i) { return static_cast<int>((p >> (16 - 8 * i)) & 0xFF); }
  // The demo pictures are bars of strong colour; nothing else in the window is.
  static bool strong(uint32_t p) {
    int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
    return std::max({r, g, b}) - std::min({r, g, b}) > 140;
  }
  // The strip's application tiles are light and warm; the panel around them is grey.
  static bool tile(uint32_t p) {
    int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
    return r > 150 && g > 150 && r - b > 14 && r - b < 100;
  }
  // The whole strip: its warm heat line, and its grey ground, bars and sound envelope, darker
  // than the panel around it.
  static bool strip_px(uint32_t p) {
    int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
    bool grey = r >= 150 && r <= 236 && std::abs(r - b) <= 12 && std::abs(g - b) <= 8;
    return tile(p) || grey;
  }
  struct Box {
    int left = -1, top = -1, right = -1, bottom = -1;  // inclusive
    int width() const { return right - left + 1; }
    int height() const { return bottom - top + 1; }
  };
  // Rows (and in them columns) where most pixels pass the test.
  // From row `from` down only.
  static Box box_of(const Shot& s, bool (*test)(uint32_t), double share, int from = 0) {
    Box b;
    if (s.px.empty()) return b;
    for (int y = std::max(0, from); y < s.height; ++y) {
      int n = 0;
      for (int x = 0; x < s.width; ++x) n += test(s.at(x, y));
      if (n < share * s.width) continue;
      if (b.top < 0) b.top = y;
      b.bottom = y;
    }
    if (b.top < 0) return b;
    int y = (b.top + b.bottom) / 2;
    for (int x = 0; x < s.width; ++x) {
      if (!test(s.at(x, y))) continue;
      if (b.left < 0) b.left = x;
      b.right = x;
    }
    return b;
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
  std::optional<WindowSeen> w = wait_window([](const WindowSeen& s) { return s.mapped; });
  ASSERT_TRUE(w && w->mapped) << recorder_log() << output();
  EXPECT_EQ(w->width, 1440);
  EXPECT_EQ(w->height, 900);
  EXPECT_EQ(w->min_width, 1000);
  EXPECT_EQ(w->min_height, 720);

  order("note saved Saved a clip");
  order("tray 120 340");
  EXPECT_TRUE(wait_for([&] {
    return output().find("recorder message 32852 120 340") != std::string::npos;
  })) << output();
  EXPECT_NE(output().find("recorder message 32851 0 0"), std::string::npos);

  // A moment for the first poll's picture, then the window as a user sees it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  save_picture(*w, "viewer_main_window.png");
}

TEST_F(Viewer, AHiddenStartStaysUnmappedUntilItsFirstWakeAndACloseOnlyPutsItAway) {
  ::setenv("ROVEL_RESIDENT", "1", 1);
  ::setenv("ROVEL_HIDDEN", "1", 1);
  start();
  std::optional<WindowSeen> w = wait_window([](const WindowSeen&) { return true; });
  ASSERT_TRUE(w) << recorder_log() << output();
  // Its frames run and present, but nothing maps it.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  w = viewer_window();
  ASSERT_TRUE(w);
  EXPECT_FALSE(w->mapped);
  EXPECT_EQ(output().find("wake after a hidden start"), std::string::npos);

  // Each step waits for its event as long as a loaded machine needs.
  order("map");
  w = wait_window([](const WindowSeen& s) { return s.mapped; });
  ASSERT_TRUE(w && w->mapped);
  EXPECT_TRUE(wait_for([&] {
    return output().find("wake after a hidden start") != std::string::npos;
  })) << output();

  // The resident window is put away by a close, not ended, and comes back when mapped.
  int pid = viewer_pid();
  order("close");
  w = wait_window([](const WindowSeen& s) { return !s.mapped; });
  ASSERT_TRUE(w && !w->mapped) << recorder_log() << output();
  EXPECT_EQ(::kill(pid, 0), 0) << "the viewer lives on";
  order("map");
  w = wait_window([](const WindowSeen& s) { return s.mapped; });
  ASSERT_TRUE(w && w->mapped);
}

// At every size, up to the whole screen, the picture is the largest box of its shape above the
// strip, and the strip lies whole inside the window. The viewer's lines go to its log file, not to
// standard error.
TEST_F(Viewer, ThePictureAndTheStripFollowEveryResize) {
  ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  start_apart();
  std::optional<WindowSeen> w = wait_window([](const WindowSeen& s) { return s.mapped; });
  ASSERT_TRUE(w && w->mapped) << recorder_log() << output();
  ASSERT_TRUE(wait_for([&] { return box_of(grab(*w), strong, 0.3).top >= 0; }));
  struct Case {
    const char* name;
    int width, height;
    bool full;
  };
  for (const Case& c : {Case{"viewer_resized_smaller.png", 1100, 760, false},
                        Case{"viewer_resized_larger.png", 1800, 1040, false},
                        Case{"viewer_screen_size.png", 1920, 1080, false}}) {
    SCOPED_TRACE(c.name);
    std::string id = std::to_string(w->id);
    if (c.full) {
      // Typed for real (sent key events are not taken), to the window given the focus.
      ASSERT_EQ(std::system(("xdotool windowfocus --sync " + id + " key f").c_str()), 0);
    } else {
      // Moved to the screen's corner first, so that all of it is on the screen.
      ASSERT_EQ(std::system(("xdotool windowmove " + id + " 0 0 windowsize " + id + " " +
                             std::to_string(c.width) + " " + std::to_string(c.height))
                                .c_str()),
                0);
    }
    w = wait_window(
        [&](const WindowSeen& s) { return s.width == c.width && s.height == c.height; });
    ASSERT_TRUE(w);
    ASSERT_EQ(w->height, c.height);
    Box picture, strip;
    // A frame at the new size takes a while under software drawing: two grabs a moment apart
    // must agree on a picture laid for the new size (as wide as the window or as tall as the
    // room above the strip).
    wait_for([&] {
      Shot shot = grab(*w);
      Box p = box_of(shot, strong, 0.3), t = box_of(shot, strip_px, 0.3, p.bottom + 1);
      bool same = p.top == picture.top && p.bottom == picture.bottom &&
                  p.width() == picture.width() && t.bottom == strip.bottom;
      picture = p;
      strip = t;
      bool fitted = (p.left <= 2 && p.right >= c.width - 3) || p.height() >= t.top - 120;
      return same && fitted && strip.height() >= 30;
    });
    save_picture(*w, c.name);
    // Looked at again as saved: a picture that only passes through its place does not count.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    Shot settled = grab(*w);
    picture = box_of(settled, strong, 0.3);
    strip = box_of(settled, strip_px, 0.3, picture.bottom + 1);
    ASSERT_GE(picture.top, 0);
    ASSERT_GE(strip.top, 0) << "no strip in the window";
    // Whole: all of its height shows, inside the window.
    EXPECT_GE(strip.height(), 30) << "the strip is cut at the window's bottom edge";
    EXPECT_LE(strip.bottom, c.height - 1);
    EXPECT_GT(strip.top, picture.bottom);
    // Fitted: as wide as the window, or as tall as the room above the strip.
    bool fills_width = picture.left <= 2 && picture.right >= c.width - 3;
    bool fills_height = picture.height() >= strip.top - 120;
    EXPECT_TRUE(fills_width || fills_height)
        << picture.left << "," << picture.top << " " << picture.width() << "x" << picture.height()
        << " strip from " << strip.top;
    EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 16.0 / 9.0, 0.05);
  }
  order("tray 7 8");
  EXPECT_TRUE(
      wait_for([&] { return output().find("recorder message 32852 7 8") != std::string::npos; }));
  std::string logs = root + "/state/Rovel/logs";
  std::string log_text;
  EXPECT_TRUE(wait_for([&] {
    log_text.clear();
    if (DIR* d = opendir(logs.c_str())) {
      while (dirent* e = readdir(d))
        if (std::string(e->d_name).rfind("log-", 0) == 0) log_text += read(logs + "/" + e->d_name);
      closedir(d);
    }
    return log_text.find("recorder message 32852 7 8") != std::string::npos;
  })) << log_text;
  EXPECT_NE(log_text.find("logs: begun, pid="), std::string::npos);
  EXPECT_EQ(read(root + "/viewer.err").find("recorder message"), std::string::npos);
}

// In full screen the picture keeps its shape: the largest box of it in the whole screen, with the
// bars laid over it and gone once the pointer rests; and back in the window it fits again.
TEST_F(Viewer, InFullScreenThePictureKeepsItsShape) {
  ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root + "/cache").c_str(), 1);
  // The key is typed by the viewer's own driver: without a window manager no focus is given.
  // The consent is given beforehand: a first run's sheet would grey the strip's tiles, and
  // whether one asks depends on whether the first segment lands before the viewer looks.
  std::ofstream(root + "/settings.json")
      << R"({"codec":"h264","fps":30,"consent":{"version":1,"at":1700000000000}})" << '\n';
  // It leaves full screen once the test has seen it.
  const std::string done = root + "/done";
  ::mkdir(done.c_str(), 0700);
  ::setenv("ULRA_DRIVE", standin::patient("until Paused\nkey f\ndone seen\nkey f\n").c_str(), 1);
  ::setenv("ULRA_DRIVE_KEEP_OPEN", "1", 1);
  ::setenv("ULRA_DONE_DIR", done.c_str(), 1);
  start();
  ::unsetenv("ULRA_DRIVE");
  ::unsetenv("ULRA_DRIVE_KEEP_OPEN");
  ::unsetenv("ULRA_DONE_DIR");
  std::optional<WindowSeen> w =
      wait_window([](const WindowSeen& s) { return s.mapped && s.width == 1920; });
  ASSERT_TRUE(w && w->height == 1080) << recorder_log() << output();
  // The first picture takes a moment under software drawing; the bars are gone 2 s after the
  // last pointer move.
  Box picture;
  wait_for([&] {
    picture = box_of(grab(*w), strong, 0.3);
    return picture.top >= 0 && picture.height() >= 1075;
  });
  save_picture(*w, "viewer_full_screen.png");
  std::ofstream(done + "/.seen") << "ok\n";
  ::rename((done + "/.seen").c_str(), (done + "/seen").c_str());
  ASSERT_GE(picture.top, 0) << output();
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 16.0 / 9.0, 0.03)
      << picture.width() << "x" << picture.height();
  EXPECT_GE(picture.width(), 1900);  // the outermost columns blend with the edge
  EXPECT_GE(picture.height(), 1075);
  // Out of full screen the picture fits above the strip again.
  w = wait_window([](const WindowSeen& s) { return s.width < 1920; });
  ASSERT_TRUE(w);
  Shot shot;
  Box strip;
  wait_for([&] {
    shot = grab(*w);
    picture = box_of(shot, strong, 0.3);
    strip = box_of(shot, strip_px, 0.3, picture.bottom + 1);
    return picture.top >= 0 && strip.top > picture.bottom;
  });
  save_picture(*w, "viewer_after_full_screen.png");
  ASSERT_GE(picture.top, 0);
  EXPECT_NEAR(static_cast<double>(picture.width()) / picture.height(), 16.0 / 9.0, 0.05);
  EXPECT_GT(strip.top, picture.bottom);
}

// A segment that cannot be read (cut short, as a crash leaves it) says so over the picture and
// on the strip, and playing goes on at the next segment.
TEST_F(Viewer, ASegmentThatCannotBeReadSaysSoAndPlayingGoesOnPastIt) {
  ASSERT_EQ(std::system(
                ("bash '" DEMO_MAKER "' '" + root + "' --seconds 30 --size 320x180 >/dev/null 2>&1")
                    .c_str()),
            0);
  std::vector<std::string> segments;
  if (DIR* d = opendir((root + "/Buffer").c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name).ends_with(".mp4")) segments.push_back(e->d_name);
    closedir(d);
  }
  std::sort(segments.begin(), segments.end());
  ASSERT_EQ(segments.size(), 3u);
  // The viewer opens on the first one: cut it short.
  ASSERT_EQ(::truncate((root + "/Buffer/" + segments[0]).c_str(), 20000), 0);
  start();
  std::optional<WindowSeen> w = wait_window([](const WindowSeen& s) { return s.mapped; });
  ASSERT_TRUE(w && w->mapped) << recorder_log() << output();
  auto marked = [](uint32_t p) {
    int r = channel(p, 0), g = channel(p, 1), b = channel(p, 2);
    return r > 220 && g > 180 && g < 215 && b > 180 && b < 215;  // the strip's unreadable box
  };
  Shot shot;
  EXPECT_TRUE(wait_for([&] {
    shot = grab(*w);
    int n = 0;
    for (uint32_t p : shot.px) n += marked(p);
    return n > 500;
  })) << "no unreadable segment on the strip";
  save_picture(*w, "viewer_truncated_segment.png");
  // No picture of another segment stays up, and the cover has words on it.
  Box picture = box_of(shot, strong, 0.3);
  EXPECT_LT(picture.top, 0) << "a picture is shown over a segment that cannot be read";
  int light = 0;
  for (int y = shot.height / 4; y < shot.height / 2; ++y)
    for (int x = shot.width / 4; x < shot.width * 3 / 4; ++x)
      light += channel(shot.at(x, y), 1) > 150;
  EXPECT_GT(light, 50) << "no words over the picture";
  ASSERT_EQ(
      std::system(("xdotool windowfocus --sync " + std::to_string(w->id) + " key space").c_str()),
      0);
  EXPECT_TRUE(wait_for([&] { return box_of(grab(*w), strong, 0.3).top >= 0; }))
      << "playing did not go on at the next segment";
}

// No data folder yet: the window says so in the user's language instead of a blank panel.
TEST_F(Viewer, AnEmptyDataFolderSaysThereIsNothingYet) {
  std::string empty = root + "/nothing";
  ::mkdir(empty.c_str(), 0755);
  pid_t viewer = -1;
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e)
    if (std::string(*e).rfind("ROVEL_ROOT=", 0) != 0) env_text.push_back(*e);
  env_text.push_back("ROVEL_ROOT=" + empty);
  std::vector<char*> envp;
  for (auto& t : env_text) envp.push_back(t.data());
  envp.push_back(nullptr);
  char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
  ASSERT_EQ(::posix_spawn(&viewer, VIEWER_PATH, nullptr, nullptr, argv, envp.data()), 0);
  std::optional<WindowSeen> w;
  wait_for([&] {
    Window root_window = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    XQueryTree(display, root_window, &root_window, &parent, &children, &count);
    for (unsigned int i = 0; i < count && !w; ++i) {
      if (property(children[i], "_NET_WM_PID") != viewer) continue;
      XWindowAttributes a{};
      XGetWindowAttributes(display, children[i], &a);
      if (a.map_state == IsViewable) w = WindowSeen{children[i], a.width, a.height, 0, 0, true};
    }
    if (children) XFree(children);
    return w.has_value();
  });
  ASSERT_TRUE(w);
  // Words: some dark pixels in the middle of a light panel.
  EXPECT_TRUE(wait_for([&] {
    Shot shot = grab(*w);
    int dark = 0;
    for (int y = shot.height / 3; y < shot.height * 2 / 3; ++y)
      for (int x = shot.width / 3; x < shot.width * 2 / 3; ++x)
        dark += channel(shot.at(x, y), 1) < 160;
    return dark > 40;
  }));
  save_picture(*w, "viewer_empty_folder.png");
  ::kill(viewer, SIGTERM);
  ::waitpid(viewer, nullptr, 0);
}

// A first run answered "Not now" leaves the stand-in as the recorder would be: it writes no
// segment before the answer or after it, and its state says it is not recording.
TEST_F(Viewer, NotNowOnAFirstRunLeavesTheRecorderOff) {
  struct Case {
    const char* language;
    const char* asks;
    const char* not_now;
    const char* off;
  };
  const Case cases[] = {
      {"en", "Before you start, here is what it does", "=Not now", "Background recording is off"},
      {"zh", "开始之前，先说清楚它做什么", "=暂不录制", "后台录制已关闭"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::system(("rm -rf '" + root + "'/* && mkdir -p '" + root + "/shots/done'").c_str());
    ::setenv("ROVEL_STANDIN_LANGUAGE", c.language, 1);
    ::setenv("ULRA_SHOT_DIR", (root + "/shots").c_str(), 1);
    ::setenv("ULRA_DRIVE_KEEP_OPEN", "1", 1);
    const std::string lang = c.language;
    ::setenv("ULRA_DRIVE",
             standin::patient(std::string("until ") + c.asks + "\nuntil " + c.not_now +
                              "\nwait 300\nshot consent-asks-" + lang + "\ndone asked\ntap " +
                              c.not_now + "\ngone " + c.asks + "\nuntil " + c.off +
                              "\nwait 300\nshot consent-not-now-" + lang + "\nlog answered\n")
                 .c_str(),
             1);
    start();
    ::unsetenv("ULRA_DRIVE");
    ::unsetenv("ULRA_DRIVE_KEEP_OPEN");
    auto segments = [&] {
      int n = 0;
      if (DIR* d = ::opendir((root + "/Buffer").c_str())) {
        while (dirent* e = ::readdir(d))
          n += std::string(e->d_name).find(".mp4") != std::string::npos;
        ::closedir(d);
      }
      return n;
    };
    auto state = [&] { return read(root + "/state.json"); };
    // Asked: nothing is recorded yet and the state says so.
    ASSERT_TRUE(wait_for([&] {
      struct stat st {};
      return ::stat((root + "/shots/consent-asks-" + lang + ".png").c_str(), &st) == 0;
    })) << output()
        << recorder_log();
    EXPECT_NE(state().find("\"recording\":false"), std::string::npos) << state();
    EXPECT_EQ(segments(), 0);
    std::ofstream(root + "/shots/done/asked") << "ok\n";
    // Answered "Not now": the file says so, and the stand-in stays off while its state is
    // written twice over.
    ASSERT_TRUE(wait_for([&] { return output().find("answered") != std::string::npos; }))
        << output() << recorder_log();
    EXPECT_NE(read(root + "/settings.json").find("\"enabled\":false"), std::string::npos);
    for (int i = 0; i < 2; ++i) {
      std::string before = state();
      EXPECT_TRUE(wait_for([&] { return state() != before; }));
    }
    EXPECT_NE(state().find("\"statusCode\":\"disabled\""), std::string::npos) << state();
    EXPECT_NE(state().find("\"recording\":false"), std::string::npos) << state();
    EXPECT_EQ(segments(), 0);
    EXPECT_EQ(recorder_log().find("segments start"), std::string::npos) << recorder_log();
    order("quit");
    ASSERT_TRUE(wait_for([&] { return ::waitpid(recorder, nullptr, WNOHANG) == recorder; }));
    recorder = -1;
  }
  ::setenv("ROVEL_STANDIN_LANGUAGE", "en", 1);
  ::unsetenv("ULRA_SHOT_DIR");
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
        wait_window([&](const WindowSeen& s) { return s.min_width == c.width; });
    ASSERT_TRUE(w) << recorder_log() << output();
    EXPECT_EQ(w->width, c.width);
    EXPECT_EQ(w->height, c.height);
    EXPECT_EQ(w->min_width, c.width);
    EXPECT_EQ(w->min_height, c.height);
    order("quit");
    ASSERT_TRUE(wait_for([&] { return ::waitpid(recorder, nullptr, WNOHANG) == recorder; }));
    recorder = -1;
    ::unsetenv(c.name);
  }
}

}  // namespace
