// The library in the real viewer under an X server: three saved clips (two MP4, one GIF) show
// as tiles with their pictures, a GIF opens in the preview and plays, "copy" puts a uri-list
// on the clipboard and "delete" moves the file to the Trash with its .trashinfo.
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
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    ASSERT_EQ(posix_spawn(&viewer, VIEWER_PATH, nullptr, nullptr, argv, environ), 0);
    for (int i = 0; i < 100 && window.empty(); ++i) {
      pause_ms(100);
      std::string w = run("xdotool search --pid " + std::to_string(viewer) + " 2>/dev/null");
      if (!w.empty()) window = w.substr(0, w.find('\n'));
    }
    ASSERT_FALSE(window.empty());
    pause_ms(2000);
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
  // Distinct colours in a window area: a picture has many, an empty tile one or two.
  int colours_at(int x, int y, int w, int h) {
    std::string shot = root + "/shot.png";
    std::system(("import -window " + window + " '" + shot + "'").c_str());
    return std::atoi(run("convert '" + shot + "' -crop " + std::to_string(w) + "x" +
                         std::to_string(h) + "+" + std::to_string(x) + "+" + std::to_string(y) +
                         " -unique-colors txt:- | wc -l")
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
  for (int i = 0; i < 40 && pictures() < 3; ++i) pause_ms(500);
  for (int x : {60, 410, 760}) EXPECT_GT(colours_at(x, 80, 200, 100), 20) << x;
  // The GIF opens in the preview and plays: the bar's fill grows.
  click(197, 155);
  pause_ms(1200);
  std::string a = root + "/a.png", b = root + "/b.png";
  std::system(("import -window " + window + " '" + a + "'").c_str());
  pause_ms(700);
  std::system(("import -window " + window + " '" + b + "'").c_str());
  std::string diff = run("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
  EXPECT_GT(std::atof(diff.c_str()), 100) << "the preview did not move";
  // The progress bar's played fill moves with it.
  std::string bar = " -crop 1344x14+48+822 +repage ";
  std::string ab = root + "/a_bar.png", bb = root + "/b_bar.png";
  diff = run("convert '" + a + "'" + bar + "'" + ab + "' && convert '" + b + "'" + bar + "'" + bb +
             "' && compare -metric AE '" + ab + "' '" + bb + "' null: 2>&1");
  EXPECT_GT(std::atof(diff.c_str()), 50) << "the bar did not move";
  // The picture keeps inside its column: the window's left edge, left of the tiles under the
  // backdrop, shows only the backdrop.
  EXPECT_LE(colours_at(0, 200, 20, 200), 6) << "the picture left its column";
  // Space reaches the preview and pauses it.
  std::system(("xdotool key --window " + window + " space").c_str());
  pause_ms(600);
  std::system(("import -window " + window + " '" + a + "'").c_str());
  pause_ms(700);
  std::system(("import -window " + window + " '" + b + "'").c_str());
  diff = run("compare -metric AE '" + a + "' '" + b + "' null: 2>&1");
  EXPECT_LT(std::atof(diff.c_str()), 100) << "space did not pause the preview";
  // F puts the window in fullscreen; Escape leaves it first and keeps the page, a second
  // Escape closes the page.
  auto width = [this] {
    std::string g = run("xdotool getwindowgeometry --shell " + window);
    std::size_t at = g.find("WIDTH=");
    return at == std::string::npos ? 0 : std::atoi(g.c_str() + at + 6);
  };
  int windowed = width();
  std::system(("xdotool key --window " + window + " f").c_str());
  pause_ms(1500);
  EXPECT_EQ(width(), 1920) << "F did not go fullscreen";
  std::system(("xdotool key --window " + window + " Escape").c_str());
  pause_ms(1500);
  EXPECT_EQ(width(), windowed);
  std::system(("xdotool key --window " + window + " Escape").c_str());
  pause_ms(1500);
  // Copy the second tile.
  click(622, 278);
  pause_ms(1200);
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o"),
            "file://" + clips.substr(0, clips.size()) +
                "/%E6%BE%9C%E5%B2%AB%202024-03-06%2010-00-00.mp4\r\n");
  // Delete the third: the trash icon, then the confirmation.
  click(1045, 278);
  pause_ms(1200);
  click(1032, 278);
  pause_ms(1500);
  std::string name = "澜岫 2024-03-05 09-07-02.mp4";
  EXPECT_FALSE(exists(clips + "/" + name));
  EXPECT_TRUE(exists(trash + "/files/" + name));
  std::ifstream info(trash + "/info/" + name + ".trashinfo");
  std::string body((std::istreambuf_iterator<char>(info)), {});
  EXPECT_EQ(body.rfind("[Trash Info]\nPath=" + clips + "/%E6%BE%9C%E5%B2%AB", 0), 0u) << body;
  // The page closed up: the third tile's place is empty now.
  EXPECT_LE(colours_at(760, 80, 200, 100), 3);
}

}  // namespace
