// The library in the real viewer under an X server: three saved clips (two MP4, one GIF) show
// as tiles with their pictures, a GIF opens in the preview and plays, "copy" puts a uri-list
// on the clipboard and "delete" moves the file to the Trash with its .trashinfo.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

std::string run(const std::string& cmd) {
  std::unique_ptr<FILE, int (*)(FILE*)> p(::popen(cmd.c_str(), "r"), ::pclose);
  std::string out;
  char buf[512];
  while (p && std::fgets(buf, sizeof buf, p.get())) out += buf;
  return out;
}
void pause_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

struct LibraryWindow : ::testing::Test {
  std::string root, clips, trash;
  pid_t viewer = -1;
  std::string window;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null") != 0)
      GTEST_SKIP() << "needs xdotool and xclip";
    char tmpl[] = "/tmp/rovel-libwin-XXXXXX";
    root = ::mkdtemp(tmpl);
    clips = root + "/clips";
    trash = root + "/xdg/Trash";
    ::mkdir(clips.c_str(), 0755);
    ::mkdir((root + "/data").c_str(), 0755);
    // Consent answered: an empty buffer would otherwise ask for it over the library.
    if (FILE* f = std::fopen((root + "/data/settings.json").c_str(), "w")) {
      std::fputs("{\"consent\":{\"version\":1,\"at\":1}}", f);
      std::fclose(f);
    }
    std::string ff = "ffmpeg -loglevel error -y ";
    ASSERT_EQ(std::system((ff +
                           "-f lavfi -i testsrc=size=640x360:rate=30 -t 4 -c:v libx264 "
                           "-pix_fmt yuv420p '" +
                           clips + "/澜岫 2024-03-05 09-07-02.mp4'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((ff +
                           "-f lavfi -i testsrc2=size=640x360:rate=30 -t 3 -c:v libx264 "
                           "-pix_fmt yuv420p '" +
                           clips + "/澜岫 2024-03-06 10-00-00.mp4'")
                              .c_str()),
              0);
    ASSERT_EQ(std::system((ff + "-f lavfi -i mandelbrot=size=320x180:rate=10 -t 2 '" + clips +
                           "/澜岫 2024-03-07 11-11-11.gif'")
                              .c_str()),
              0);
    ::setenv("ROVEL_ROOT", (root + "/data").c_str(), 1);
    ::setenv("ROVEL_OUT", clips.c_str(), 1);
    ::setenv("ROVEL_DEV_LIBRARY", "1", 1);
    ::setenv("XDG_DATA_HOME", (root + "/xdg").c_str(), 1);
    ::setenv("ROVEL_STANDIN_LANGUAGE", "en", 1);
    // Its log, with a line for every frame.
    ::setenv("ULRA_PROBE_FRAMES", "1", 1);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, (root + "/viewer.out").c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    const int spawned = posix_spawn(&viewer, VIEWER_PATH, &files, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    ::unsetenv("ULRA_PROBE_FRAMES");
    ASSERT_EQ(spawned, 0);
    standin::wait_for([&] {
      std::string w = run("xdotool search --pid " + std::to_string(viewer) + " 2>/dev/null");
      if (!w.empty()) window = w.substr(0, w.find('\n'));
      return !window.empty();
    });
    ASSERT_FALSE(window.empty());
  }
  void TearDown() override {
    if (viewer > 0) {
      ::kill(viewer, SIGTERM);
      ::waitpid(viewer, nullptr, 0);
    }
    for (const char* n : {"ROVEL_DEV_LIBRARY", "ROVEL_OUT", "XDG_DATA_HOME"}) ::unsetenv(n);
    if (!root.empty()) std::system(("rm -rf '" + root + "'").c_str());
  }
  void click(int x, int y) {
    std::system(("xdotool mousemove --window " + window + " " + std::to_string(x) + " " +
                 std::to_string(y) +
                 " && sleep 0.3 && xdotool mousedown 1 && sleep 0.1 && "
                 "xdotool mouseup 1")
                    .c_str());
  }
  // The lines of the viewer's log that begin so.
  int logged(const std::string& start) {
    std::ifstream in(root + "/viewer.out");
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0 ? 1 : 0;
    return n;
  }
  // Distinct colours in a window area: a picture has many, an empty tile one or two.
  int colours_at(int x, int y, int w, int h) {
    std::string shot = root + "/shot.png";
    std::system(("import -window " + window + " '" + shot + "'").c_str());
    return std::atoi(run("convert '" + shot + "' -crop " + std::to_string(w) + "x" +
                         std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                         " -unique-colors txt:- | wc -l")
                         .c_str());
  }
  // The window's picture, into a file.
  void shoot(const std::string& path) {
    std::system(("import -window " + window + " '" + path + "'").c_str());
  }
  // How many pixels of an area differ between two pictures (the whole picture without one).
  double changed(const std::string& a, const std::string& b, const std::string& crop = "") {
    if (crop.empty())
      return std::atof(run("compare -metric AE '" + a + "' '" + b + "' null: 2>&1").c_str());
    std::string ca = a + ".crop.png", cb = b + ".crop.png";
    return std::atof(run("convert '" + a + "' -crop " + crop + " +repage '" + ca +
                         "' && convert '" + b + "' -crop " + crop + " +repage '" + cb +
                         "' && compare -metric AE '" + ca + "' '" + cb + "' null: 2>&1")
                         .c_str());
  }
};

TEST_F(LibraryWindow, TilesPlayCopyAndDelete) {
  // Newest first: the GIF, then the two videos; each tile shows its picture. The pictures come
  // from the preview frame service, as fast as a busy machine makes them.
  auto pictures = [this] {
    int shown = 0;
    for (int x : {60, 410, 760}) shown += colours_at(x, 80, 200, 100) > 20 ? 1 : 0;
    return shown;
  };
  standin::wait_for([&] { return pictures() == 3; });
  for (int x : {60, 410, 760}) EXPECT_GT(colours_at(x, 80, 200, 100), 20) << x;
  std::string page = root + "/page.png";
  shoot(page);
  // The GIF opens in the preview and plays: the picture moves between two looks 700 ms apart,
  // and so does the bar's played fill.
  click(197, 155);
  std::string a = root + "/a.png", b = root + "/b.png";
  const std::string bar = "1344x14+48+822";
  double moved = 0, bar_moved = 0;
  standin::wait_for([&] {
    shoot(a);
    pause_ms(700);
    shoot(b);
    moved = changed(a, b);
    bar_moved = changed(a, b, bar);
    return moved > 100 && bar_moved > 50;
  });
  EXPECT_GT(moved, 100) << "the preview did not move";
  EXPECT_GT(bar_moved, 50) << "the bar did not move";
  // The picture keeps inside its column: the window's left edge, left of the tiles under the
  // backdrop, shows only the backdrop.
  EXPECT_LE(colours_at(0, 200, 20, 200), 6) << "the picture left its column";
  // Space reaches the preview and pauses it: two looks 700 ms apart come out the same.
  std::system(("xdotool key --window " + window + " space").c_str());
  standin::wait_for([&] {
    shoot(a);
    pause_ms(700);
    shoot(b);
    moved = changed(a, b);
    return moved < 100;
  });
  EXPECT_LT(moved, 100) << "space did not pause the preview";
  // F puts the window in fullscreen; Escape leaves it first and keeps the page, a second
  // Escape closes the page.
  auto width = [this] {
    std::string g = run("xdotool getwindowgeometry --shell " + window);
    std::size_t at = g.find("WIDTH=");
    return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + 6);
  };
  int windowed = width();
  std::system(("xdotool key --window " + window + " f").c_str());
  EXPECT_TRUE(standin::wait_for([&] { return width() == 1920; })) << "F did not go fullscreen";
  std::system(("xdotool key --window " + window + " Escape").c_str());
  EXPECT_TRUE(standin::wait_for([&] { return width() == windowed; }));
  // The preview's bar shows until the page is gone.
  std::system(("xdotool key --window " + window + " Escape").c_str());
  EXPECT_TRUE(standin::wait_for([&] {
    shoot(a);
    return changed(a, page, bar) < 50;
  })) << "the second Escape left the preview up";
  // Copy the second tile.
  click(622, 278);
  const std::string uri = "file://" + clips.substr(0, clips.size()) +
                          "/%E6%BE%9C%E5%B2%AB%202024-03-06%2010-00-00.mp4\r\n";
  std::string copied;
  standin::wait_for([&] {
    copied = run("xclip -selection clipboard -t text/uri-list -o 2>/dev/null");
    return copied == uri;
  });
  EXPECT_EQ(copied, uri);
  // Delete the third: the trash icon, then, once it asks, the confirmation.
  const std::string third = "200x60+940+250";
  shoot(a);
  click(1045, 278);
  EXPECT_TRUE(standin::wait_for([&] {
    shoot(b);
    return changed(a, b, third) > 50;
  })) << "the delete did not ask";
  click(1032, 278);
  std::string name = "澜岫 2024-03-05 09-07-02.mp4";
  standin::wait_for([&] { return !exists(clips + "/" + name); });
  EXPECT_FALSE(exists(clips + "/" + name));
  EXPECT_TRUE(exists(trash + "/files/" + name));
  std::ifstream info(trash + "/info/" + name + ".trashinfo");
  std::string body((std::istreambuf_iterator<char>(info)), {});
  EXPECT_EQ(body.rfind("[Trash Info]\nPath=" + clips + "/%E6%BE%9C%E5%B2%AB", 0), 0u) << body;
  // The page closed up: the third tile's place is empty now.
  standin::wait_for([&] { return colours_at(760, 80, 200, 100) <= 3; });
  EXPECT_LE(colours_at(760, 80, 200, 100), 3);
}

// A long run over the page, the preview opened and closed again and the pointer over every
// tile, keeps the glyph atlas: no restart, filled or the host's, and none held back.
TEST_F(LibraryWindow, ALongRunOverTheTilesKeepsTheGlyphAtlas) {
  standin::wait_for([&] { return colours_at(760, 80, 200, 100) > 20; });
  const int frames_before = logged("PERF t=");
  // Twelve rounds at least, and more while a loaded machine has drawn too few frames in them
  // for the run to show anything.
  const auto end = standin::test_deadline() - std::chrono::seconds(30);
  for (int round = 0; round < 12 || (logged("PERF t=") - frames_before < 200 &&
                                     std::chrono::steady_clock::now() < end);
       ++round) {
    click(197, 155);
    pause_ms(600);
    std::system(("xdotool key --window " + window + " Escape").c_str());
    pause_ms(200);
    for (int x : {160, 510, 860, 510})
      std::system(
          ("xdotool mousemove --window " + window + " " + std::to_string(x) + " 130 && sleep 0.1")
              .c_str());
  }
  pause_ms(500);
  const int frames = logged("PERF t=") - frames_before;
  EXPECT_GE(frames, 200) << "the run was too short to show anything";
  EXPECT_EQ(logged("ATLAS restart"), 0) << frames << " frames";
  EXPECT_EQ(logged("ATLAS held"), 0) << frames << " frames";
  std::printf("frames %d, atlas restarts %d\n", frames, logged("ATLAS restart"));
}

}  // namespace
