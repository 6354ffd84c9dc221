// The note process under an X server with the stand-in recorder: a warm note shows the saved
// clip's card at the work area's bottom-right corner when "note.json" and the note message
// arrive, without taking the focus; its copy is still on the clipboard well after the note
// would have ended; a second request shows it again.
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
#include <functional>
#include <memory>
#include <sstream>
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
using standin::wait_for;
void put(const std::string& path, const std::string& text) {
  std::ofstream(path + ".tmp") << text;
  ::rename((path + ".tmp").c_str(), path.c_str());
}

struct NoteWindow : ::testing::Test {
  std::string root, data, clip;
  pid_t recorder = -1;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null && "
                    "command -v xwininfo >/dev/null && command -v ffmpeg >/dev/null") != 0)
      GTEST_SKIP() << "needs xdotool, xclip, xwininfo and ffmpeg";
    char tmpl[] = "/tmp/rovel-notewin-XXXXXX";
    root = ::mkdtemp(tmpl);
    data = root + "/data";
    ::mkdir(data.c_str(), 0755);
    clip = root + "/clip 1.mp4";
    ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                           "-t 2 -c:v libx264 -pix_fmt yuv420p '" +
                           clip + "'")
                              .c_str()),
              0);
    put(data + "/viewer.json", "{\"language\":\"en\"}");
    // A folder whose first run was answered: the stand-in records from the start.
    put(data + "/settings.json", "{\"consent\":{\"version\":1,\"at\":1}}");
    ::setenv("ROVEL_ROOT", data.c_str(), 1);
    ::setenv("ROVEL_NOTE", "warm", 1);
    ::setenv("ROVEL_STANDIN_SECONDS", "6", 1);
    ::setenv("ROVEL_STANDIN_VIEWER", VIEWER_PATH, 1);
    char* argv[] = {const_cast<char*>(RECORDER_PATH), nullptr};
    ASSERT_EQ(posix_spawn(&recorder, RECORDER_PATH, nullptr, nullptr, argv, environ), 0);
    ::unsetenv("ROVEL_NOTE");
    struct stat st;
    ASSERT_TRUE(wait_for([&] { return ::stat((data + "/recorder.control").c_str(), &st) == 0; }));
  }
  void TearDown() override {
    if (recorder > 0) {
      order("quit");
      wait_for([&] { return ::waitpid(recorder, nullptr, WNOHANG) != 0; }, 2);
      ::kill(recorder, SIGKILL);
      ::waitpid(recorder, nullptr, 0);
    }
    ::unsetenv("ROVEL_STANDIN_VIEWER");
    std::system(
        ("pkill -P " + std::to_string(recorder) + " 2>/dev/null; rm -rf '" + root + "'").c_str());
  }
  void order(const std::string& line) { std::ofstream(data + "/recorder.control") << line << "\n"; }
  std::string viewer_pid() {
    std::string p = run("pgrep -P " + std::to_string(recorder) + " -f glintrove-viewer");
    return p.substr(0, p.find('\n'));
  }
  std::string window() {
    std::string w = run("xdotool search --pid " + viewer_pid() + " 2>/dev/null");
    return w.substr(0, w.find('\n'));
  }
  std::string info(const std::string& w) { return run("xwininfo -id " + w + " 2>/dev/null"); }
};

TEST_F(NoteWindow, TheCardShowsAtTheCornerAndItsCopyOutlivesIt) {
  ASSERT_TRUE(wait_for([&] { return !window().empty(); }));
  std::string w = window();
  // The warm note hides itself 2.5 s in, by its own clock.
  pause_ms(3000);
  EXPECT_TRUE(wait_for([&] { return info(w).find("IsViewable") == std::string::npos; }));
  std::string focus_before = run("xdotool getwindowfocus 2>/dev/null");
  put(data + "/note.json", "{\"id\":1,\"mode\":\"saved\",\"path\":\"" + clip + "\"}");
  order("poke");
  // Shown as the saved card, at its size.
  std::string seen;
  ASSERT_TRUE(wait_for([&] {
    seen = info(w);
    return seen.find("IsViewable") != std::string::npos &&
           seen.find("Height: 140") != std::string::npos;
  })) << seen;
  // 360 by 140 at the bottom-right corner of a 1920 by 1080 screen, 12 in.
  EXPECT_NE(seen.find("Absolute upper-left X:  1548"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Absolute upper-left Y:  928"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Width: 360"), std::string::npos) << seen;
  EXPECT_NE(seen.find("Height: 140"), std::string::npos) << seen;
  EXPECT_EQ(run("xdotool getwindowfocus 2>/dev/null"), focus_before);

  // The middle button of the saved card: "Copy".
  std::system("xdotool mousemove 1728 1042 click 1");
  std::string uri = "file://" + root + "/clip%201.mp4\r\n";
  EXPECT_TRUE(wait_for(
      [&] { return run("xclip -selection clipboard -t text/uri-list -o 2>/dev/null") == uri; }));
  std::system("xdotool mousemove 200 200");
  // The note ends 4 s after the copy; the copy is still there 10 s later.
  pause_ms(14500);
  EXPECT_EQ(run("xclip -selection clipboard -t text/uri-list -o 2>/dev/null"), uri);
  EXPECT_EQ(info(w).find("IsViewable"), std::string::npos);

  // A second request shows the note again.
  put(data + "/note.json", "{\"id\":2,\"mode\":\"text\",\"text\":\"Saved to the clipboard\"}");
  order("poke");
  EXPECT_TRUE(wait_for([&] {
    std::string now = info(w);
    return now.find("IsViewable") != std::string::npos &&
           now.find("Height: 52") != std::string::npos;
  })) << info(w);
  // Another program's copy lets the process end once the note closed.
  std::system("printf other | xclip -loops 1 -selection clipboard -i >/dev/null 2>&1");
  EXPECT_TRUE(wait_for([&] { return viewer_pid().empty(); }));
}

// The pointer put on the card by the X server (not by a script) keeps the note up past its
// 8 s; once the pointer leaves, the next 2 s check closes it.
TEST_F(NoteWindow, ThePointerRestingOnTheCardKeepsItUp) {
  ASSERT_TRUE(wait_for([&] { return !window().empty(); }));
  std::string w = window();
  // The warm note hides itself 2.5 s in, by its own clock.
  pause_ms(3000);
  EXPECT_TRUE(wait_for([&] { return info(w).find("IsViewable") == std::string::npos; }));
  std::system("xdotool mousemove 200 200");
  put(data + "/note.json", "{\"id\":1,\"mode\":\"saved\",\"path\":\"" + clip + "\"}");
  order("poke");
  ASSERT_TRUE(wait_for([&] { return info(w).find("IsViewable") != std::string::npos; }));
  // Over the card's words, away from its buttons and its picture.
  std::system("xdotool mousemove 1780 965");
  pause_ms(300);
  std::system("xdotool mousemove 1782 966");
  pause_ms(12000);
  EXPECT_NE(info(w).find("IsViewable"), std::string::npos) << "closed under the pointer";
  std::system("xdotool mousemove 200 200");
  EXPECT_TRUE(wait_for([&] { return info(w).find("IsViewable") == std::string::npos; }));
}

// The note process started for a saved clip: from the moment the X server maps its window it
// shows the card, never the black of a window not drawn yet, and a click on Copy right then
// is taken.
TEST(NoteShown, TheWindowIsMappedOnlyOnceDrawnAndTakesAClickAtOnce) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v xdotool >/dev/null && command -v xclip >/dev/null && "
                  "command -v xwininfo >/dev/null && command -v import >/dev/null && "
                  "command -v ffmpeg >/dev/null") != 0)
    GTEST_SKIP() << "needs xdotool, xclip, xwininfo, ImageMagick and ffmpeg";
  char tmpl[] = "/tmp/rovel-noteshown-XXXXXX";
  std::string root = ::mkdtemp(tmpl), data = root + "/data", clip = root + "/clip.mp4";
  ::mkdir(data.c_str(), 0755);
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                         "-t 2 -c:v libx264 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  put(data + "/viewer.json", "{\"language\":\"zh\"}");
  std::system("xdotool mousemove 100 100");
  std::string env = "ROVEL_ROOT='" + data + "' ROVEL_NOTE=saved ROVEL_NOTE_PATH='" + clip +
                    "' ROVEL_NO_RECORDER=1 SDL_AUDIODRIVER=dummy ULRA_APP_ID=rovel-noteshown-" +
                    std::to_string(::getpid());
  std::string pid = run(env + " '" VIEWER_PATH "' > '" + root + "/viewer.out' 2>&1 & echo $!");
  pid = pid.substr(0, pid.find('\n'));
  ASSERT_FALSE(pid.empty());
  std::string w;
  auto mapped = [&] {
    if (w.empty()) {
      w = run("xdotool search --pid " + pid + " 2>/dev/null");
      w = w.substr(0, w.find('\n'));
    }
    return !w.empty() &&
           run("xwininfo -id " + w + " 2>/dev/null").find("IsViewable") != std::string::npos;
  };
  ASSERT_TRUE(wait_for(mapped)) << run("cat '" + root + "/viewer.out'");
  // What the screen shows where the window stands, at once and a little later: never black.
  std::string seen;
  for (int i = 0; i < 4; ++i) {
    std::string mean =
        run("import -window root -crop 360x140+1548+928 png:- 2>/dev/null | "
            "convert - -colorspace gray -format '%[fx:mean]' info:");
    seen += mean + " ";
    EXPECT_GT(std::atof(mean.c_str()), 0.2) << "black " << i << " captures after the map";
    pause_ms(60);
  }
  // The middle button of the saved card: "Copy".
  std::system("xdotool mousemove 1728 1042 click 1");
  std::string uri = "file://" + root + "/clip.mp4\r\n";
  EXPECT_TRUE(wait_for([&] {
    return run("xclip -selection clipboard -t text/uri-list -o 2>/dev/null") == uri;
  })) << seen;
  std::system(("kill " + pid + " 2>/dev/null").c_str());
  pause_ms(300);
  std::system(("kill -9 " + pid + " 2>/dev/null; rm -rf '" + root + "'").c_str());
}

// By the keyboard alone the saved card is walked stop by stop, the picture first, and each
// stop draws an edge at least 1.5 wide while focused (the picture's own 1 px frame and a
// button's lighter ground alone are not seen as focus), in both languages.
TEST(NoteKeys, EveryStopOfTheSavedCardRingsWhileFocused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
  if (std::system("command -v ffmpeg >/dev/null") != 0) GTEST_SKIP() << "needs ffmpeg";
  char tmpl[] = "/tmp/rovel-notekeys-XXXXXX";
  std::string root = ::mkdtemp(tmpl), data = root + "/data", clip = root + "/clip.mp4";
  ::mkdir(data.c_str(), 0755);
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 "
                         "-t 2 -c:v libx264 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  struct Case {
    const char* language;
    const char* stops[5];
  } cases[] = {{"zh", {"播放", "关闭", "播放", "复制", "打开位置"}},
               {"en", {"Play", "Close", "Play", "Copy", "Show in folder"}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    put(data + "/viewer.json", std::string("{\"language\":\"") + c.language + "\"}");
    std::string script;
    for (const char* stop : c.stops) script += std::string("key tab\nfocused ") + stop + "\n";
    script += "exit";
    std::string out = run(
        "ROVEL_ROOT='" + data + "' ROVEL_NOTE=saved ROVEL_NOTE_PATH='" + clip +
        "' ROVEL_NO_RECORDER=1 SDL_AUDIODRIVER=dummy ULRA_APP_ID=rovel-notekeys-" +
        std::to_string(::getpid()) + " ULRA_SHOT_DIR='" + root + "' ULRA_DRIVE=\"$(printf '%s' '" +
        standin::patient(script) + "')\" '" VIEWER_PATH "' 2>&1");
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    int stops = 0;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("DRIVE FOCUS ", 0) != 0) continue;
      ++stops;
      size_t at = line.find(" edge=");
      ASSERT_NE(at, std::string::npos) << line;
      EXPECT_GE(std::atof(line.c_str() + at + 6), 1.5) << "focus not seen: " << line;
    }
    EXPECT_EQ(stops, 5) << out;
  }
  std::system(("rm -rf '" + root + "'").c_str());
}

}  // namespace
