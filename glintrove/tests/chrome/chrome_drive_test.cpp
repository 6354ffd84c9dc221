// The main window's menus and its resident close, driven by a script on demo data in a real
// window: the bottom bar's speed and zoom menus change speed and zoom, the status menu's pause
// writes its request, and a close of a resident viewer hides the window while the process
// lives on. Each run leaves its shots in the build folder.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace {

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string run_command(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

struct Viewer {
  pid_t pid{-1};
  std::string out_path;
};

struct ChromeDrive : ::testing::Test {
  // 80 s of demo data: long enough that the zoom menu offers a span below the whole.
  static std::string data;
  std::string root;
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    char tmpl[] = "/tmp/rovel-chrome-data-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string make = std::string("bash '") + DEMO_MAKER + "' '" + dir +
                       "/data' --seconds 80 > '" + dir + "/make.log' 2>&1";
    if (std::system(make.c_str()) == 0) data = dir;
  }
  static void TearDownTestSuite() {
    if (!data.empty()) std::system(("rm -rf '" + data + "'").c_str());
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(data.empty()) << "the demo data could not be made";
    char tmpl[] = "/tmp/rovel-chrome-XXXXXX";
    root = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (!root.empty() && !::testing::Test::HasFailure())
      std::system(("rm -rf '" + root + "'").c_str());
  }
  // A copy of the demo folder in the language and look given; "state.json" says the recorder
  // records, with no time of its own so it never turns stale during a run.
  std::string folder(const std::string& language, const std::string& look,
                     const std::string& name = "data") {
    std::string dir = root + "/" + name;
    std::system(("cp -r '" + data + "/data' '" + dir + "'").c_str());
    std::ofstream(dir + "/viewer.json")
        << "{\"language\":\"" << language << "\",\"appearance\":\"" << look << "\"}";
    std::ofstream(dir + "/state.json")
        << "{\"status\":\"recording\",\"statusCode\":\"recording\",\"recording\":true,"
           "\"displayHz\":60,\"framesEncoded\":600,\"framesSkipped\":0}";
    return dir;
  }
  // Viewers that run side by side in one test each have a name: their output, their
  // runner's folder and their application id are their own.
  Viewer start(const std::string& dir, const std::string& script, bool resident,
               const std::vector<std::string>& extra = {}, const std::string& name = "viewer") {
    std::string own = name == "viewer" ? "" : "-" + name;
    std::vector<std::string> env_text = {
        "ROVEL_ROOT=" + dir,
        "ROVEL_NO_RECORDER=1",
        "SDL_AUDIODRIVER=dummy",
        "ULRA_DRIVE=" + standin::patient(script),
        "ULRA_SHOT_DIR=" SHOT_DIR,
        "ULRA_DONE_DIR=" + root + "/done" + own,
        "ULRA_APP_ID=rovel-chrome-" + std::to_string(getpid()) + own};
    // The first of two equal names is the one a process reads.
    auto given = [&](const std::string& v) {
      for (const std::string& mine : env_text)
        if (v.compare(0, v.find('=') + 1, mine, 0, mine.find('=') + 1) == 0) return true;
      return false;
    };
    for (const std::string& e : extra) env_text.push_back(e);
    // A home of the test's own, so nothing lands in the user's folders.
    for (const std::string& e : standin::own_home(root + "/home"))
      if (!given(e)) env_text.push_back(e);
    if (resident) {
      env_text.push_back("ROVEL_RESIDENT=1");
      env_text.push_back("ROVEL_TRACE=1");
    }
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0) continue;
      if (!given(v)) env_text.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    Viewer v;
    v.out_path = root + "/" + name + ".out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, v.out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    if (posix_spawn(&v.pid, VIEWER_PATH, &files, nullptr, argv, envp.data()) != 0) v.pid = -1;
    posix_spawn_file_actions_destroy(&files);
    return v;
  }
  // Waits for the viewer's end; answers its exit code (-1: still running when the test's
  // patience ran out).
  int finish(Viewer& v, std::string& out) {
    int status = 0;
    if (standin::wait_for([&] { return ::waitpid(v.pid, &status, WNOHANG) == v.pid; })) {
      out = read(v.out_path);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::kill(v.pid, SIGKILL);
    ::waitpid(v.pid, &status, 0);
    out = read(v.out_path);
    return -1;
  }
  int drive(const std::string& dir, const std::string& script, std::string& out,
            const std::vector<std::string>& extra = {}) {
    Viewer v = start(dir, script, false, extra);
    if (v.pid < 0) return -2;
    return finish(v, out);
  }
};

std::string ChromeDrive::data;

// Of a run whose steps are marked with "log" lines, the last mark it passed: where a failure lies.
std::string last_logged(const std::string& out) {
  std::size_t fail = out.find("DRIVE FAIL");
  std::size_t at = out.rfind("DRIVE LOG ", fail);
  if (at == std::string::npos) return "before the first mark";
  return out.substr(at + 10, out.find('\n', at) - at - 10);
}

// The start of a segment in a data folder from its name (UTC): the first one's, or the last's.
double segment_start_ms(const std::string& dir, bool last_one) {
  std::string last = run_command("ls '" + dir + "/Buffer' | grep 'mp4$' | sort | " +
                                 (last_one ? "tail" : "head") + " -n 1");
  std::tm t{};
  int ms = 0;
  if (std::sscanf(last.c_str(), "%4d%2d%2d-%2d%2d%2d-%3d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return double(::timegm(&t)) * 1000 + ms;
}

// The end of the buffer in a data folder: the last segment's start and its 10 s.
double buffer_end_ms(const std::string& dir) {
  double start = segment_start_ms(dir, true);
  return start > 0 ? start + 10000 : 0;
}

// A day's first moment inside the buffer shows the day on the strip ("12月18日"); after a live
// switch it reads in the new language. The local zone is set so that a midnight falls inside
// an 80 s buffer of one segment and one application (so one badge, at its start, that the
// label keeps clear of): at the whole UTC minute nearest its middle.
TEST_F(ChromeDrive, TheStripsDayLabelFollowsALiveLanguageSwitch) {
  std::string dir = root + "/one";
  std::string make = std::string("bash '") + DEMO_MAKER + "' '" + dir +
                     "' --seconds 80 --segment-seconds 80 --size 320x180 > '" + root +
                     "/one.log' 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  std::ofstream(dir + "/viewer.json") << "{\"language\":\"zh\",\"appearance\":\"light\"}";
  double first = segment_start_ms(dir, false);
  ASSERT_GT(first, 0);
  const long long day_min = 1440;
  long long midnight_min = std::llround((first + 40000) / 60000);
  long long east = ((-midnight_min) % day_min + day_min) % day_min;  // local = UTC + east
  if (east > day_min / 2) east -= day_min;
  char zone[40];
  // POSIX zones count west of UTC as positive.
  std::snprintf(zone, sizeof zone, "TZ=XXX%c%lld:%02lld", east > 0 ? '-' : '+',
                std::llabs(east) / 60, std::llabs(east) % 60);
  std::time_t at = static_cast<std::time_t>((midnight_min + east) * 60);
  std::tm day{};
  ::gmtime_r(&at, &day);
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::string zh = std::to_string(day.tm_mon + 1) + "月" + std::to_string(day.tm_mday) + "日";
  std::string en = std::string(months[day.tm_mon]) + " " + std::to_string(day.tm_mday);
  std::string script = "until " + zh +
                       "\nkey ctrl+,\nuntil 后台录制\ntap =外观\nuntil 主题\ntap "
                       "=English\nuntil Theme\nkey escape\nuntil " +
                       en + "\ngone " + zh + "\nexit";
  std::string out;
  int code = drive(dir, script, out, {zone});
  EXPECT_EQ(code, 0) << zone << "\n" << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
}

TEST_F(ChromeDrive, TheTitleBarsAgeMovesOnWithTheClockWhilePaused) {
  // The viewer starts paused 30 s before the live end; the clock says 50 s have passed since
  // then, so the age reads seconds and turns to a minute 10 s later with nothing else moving.
  struct Case {
    const char* language;
    const char* script;
  };
  const Case cases[] = {
      {"zh", "until 秒前\nuntil 1 分钟前\ngone 秒前\nexit"},
      {"en", "until s ago\nuntil 1 min ago\ngone s ago\nexit"},
  };
  // The cases only read their own windows and wait on the clock: they run side by side.
  std::vector<std::pair<std::string, std::string>> runs;  // folder, clock
  for (const Case& c : cases) {
    std::string dir = folder(c.language, "dark", std::string("data-") + c.language);
    double end = buffer_end_ms(dir);
    ASSERT_GT(end, 0);
    char now[40];
    std::snprintf(now, sizeof now, "ROVEL_NOW=%.0f", end - 30000 + 50000);
    runs.push_back({dir, now});
  }
  std::vector<Viewer> viewers;
  for (std::size_t i = 0; i < runs.size(); ++i)
    viewers.push_back(
        start(runs[i].first, cases[i].script, false, {runs[i].second}, cases[i].language));
  for (std::size_t i = 0; i < viewers.size(); ++i) {
    SCOPED_TRACE(cases[i].language);
    EXPECT_GT(viewers[i].pid, 0);
    if (viewers[i].pid <= 0) continue;
    std::string out;
    int code = finish(viewers[i], out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  }
}

TEST_F(ChromeDrive, TheSpeedAndZoomMenusChangeSpeedAndZoom) {
  struct Case {
    const char* language;
    const char* look;
    const char* script;
  };
  // Each picks an entry that is not the current one, then sees the bar's button say it and the
  // menu gone; on 80 s the zoom button says "1.3 min" and its menu offers "1 min" and the whole.
  const Case cases[] = {
      {"en", "light",
       "until Paused\nshot chrome_en_light\n"
       "tap =1×\nuntil 0.5×\nwait 200\nshot chrome_en_speed_menu\ntap 2×\ngone 0.5×\nuntil "
       "=2×\ngone =1×\n"
       "tap =1.3 min\nuntil 1 min\nuntil All\nwait 200\nshot chrome_en_zoom_menu\ntap 1 min\ngone "
       "All\n"
       "gone =1.3 min\nshot chrome_en_zoomed\nexit"},
      {"zh", "dark",
       "until 已暂停\nshot chrome_zh_dark\n"
       "tap =1×\nuntil 0.5×\nwait 200\nshot chrome_zh_speed_menu\ntap 1.5×\ngone 0.5×\nuntil "
       "=1.5×\ngone =1×\n"
       "tap =1.3 分钟\nuntil 1 分钟\nuntil 全部\nwait 200\nshot chrome_zh_zoom_menu\ntap 1 "
       "分钟\ngone 全部\n"
       "gone =1.3 分钟\nshot chrome_zh_zoomed\nexit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string dir = folder(c.language, c.look);
    std::string out;
    int code = drive(dir, c.script, out);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

TEST_F(ChromeDrive, TheStatusMenusPauseWritesItsRequestAndTheChipSaysPaused) {
  std::string dir = folder("zh", "light");
  std::string out;
  int code = drive(dir,
                   "until 已暂停\ntap =录制中\nuntil 暂停 15 分钟\nuntil 关闭后台录制\n"
                   "shot chrome_zh_status_menu\ntap 暂停 15 分钟\ngone 关闭后台录制\n"
                   "until 继续\nshot chrome_zh_status_paused\nexit",
                   out);
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  EXPECT_EQ(read(dir + "/pause.request"), "15");
}

// How fast the window goes is measured in bench/viewer; here only what happens, each step
// waited for as long as a loaded machine needs.
TEST_F(ChromeDrive, AResidentCloseHidesTheWindowTheProcessStaysAndAShowWakesIt) {
  std::string dir = folder("en", "dark");
  // The close waits until the test has found the window, which a loaded machine can take
  // longer to do than the viewer takes to reach the close. The script ends in a wait that a
  // hidden window never finishes: the test ends the viewer.
  Viewer v =
      start(dir, "until Paused\ninfront\nhosted\ndone found\ntap =Close\nwait 600000\nexit", true);
  ASSERT_GT(v.pid, 0);
  std::string window;
  standin::wait_for([&] {
    std::istringstream ids(run_command("xdotool search --onlyvisible --pid " +
                                       std::to_string(v.pid) + " 2>/dev/null"));
    ids >> window;
    return !window.empty();
  });
  ASSERT_FALSE(window.empty()) << read(v.out_path);
  std::ofstream(root + "/done/.found") << "ok\n";
  ::rename((root + "/done/.found").c_str(), (root + "/done/found").c_str());
  ASSERT_TRUE(standin::wait_for([&] {
    return read(v.out_path).find("DRIVE tap =Close") != std::string::npos;
  })) << read(v.out_path);
  EXPECT_TRUE(standin::wait_for([&] {
    return run_command("xwininfo -id " + window).find("IsUnMapped") != std::string::npos;
  })) << read(v.out_path);
  std::size_t put_away = std::string::npos;
  EXPECT_TRUE(standin::wait_for([&] {
    put_away = read(v.out_path).find("put away");
    return put_away != std::string::npos;
  })) << read(v.out_path);
  EXPECT_EQ(::kill(v.pid, 0), 0) << "the viewer lives on";
  int status = 0;
  EXPECT_EQ(::waitpid(v.pid, &status, WNOHANG), 0) << "the viewer lives on";
  // Shown again, it wakes near the live end.
  run_command("xdotool windowmap " + window);
  EXPECT_TRUE(standin::wait_for([&] {
    return put_away != std::string::npos &&
           read(v.out_path).find("wake: near the live end", put_away) != std::string::npos;
  })) << read(v.out_path);
  ::kill(v.pid, SIGKILL);
  ::waitpid(v.pid, &status, 0);
}

// The Chinese words left in a screen summary: runs of Han characters and CJK punctuation.
std::vector<std::string> chinese_words(const std::string& utf8) {
  std::vector<std::string> out;
  std::string run;
  for (size_t i = 0; i < utf8.size();) {
    unsigned char c = static_cast<unsigned char>(utf8[i]);
    size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = c < 0x80 ? c : c < 0xE0 ? c & 0x1F : c < 0xF0 ? c & 0x0F : c & 0x07;
    for (size_t k = 1; k < n && i + k < utf8.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    bool han = (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x303F) ||
               (cp >= 0xFF00 && cp <= 0xFFEF);
    if (han) {
      run += utf8.substr(i, n);
    } else if (!run.empty()) {
      out.push_back(run);
      run.clear();
    }
    i += n;
  }
  if (!run.empty()) out.push_back(run);
  return out;
}

TEST_F(ChromeDrive, AfterALiveSwitchToEnglishNoPageShowsAChineseWord) {
  // Started in Chinese, with a message left in the library's footer (its clip folder lies
  // under a plain file, so it can neither be made nor opened) and one on the about page; switched
  // on the appearance page, then every page is read word by word. Each "screen" line is one page.
  // Each reading waits for a word of its page that comes last or is made apart (a disk's free
  // room, a message left there), not for a span: under load the page is read once it is whole.
  const char* script =
      "until firefox\nresize 1440 1040\nwait 800\ntap =已保存片段\nuntil =打开文件夹\n"
      "tap =打开文件夹\nuntil 文件夹未能打开\nkey escape\ngone 文件夹未能打开\n"
      "key ctrl+,\nuntil 后台录制\ntap =关于\nuntil 复制诊断信息\nwheelat 800 录制说明\nwait "
      "800\ntap =复制诊断信息\nuntil 已复制诊断信息\n"
      "tap =外观\nuntil 主题\ntap =English\nuntil Theme\nuntil Skip time not recorded\nscreen\n"
      "tap =Recording\nuntil Record system audio\nscreen\n"
      "tap =Quality\nuntil How clear recordings are\nuntil Mbps\nscreen\n"
      "tap =Storage\nuntil Where recordings are kept\nuntil free on its drive\nscreen\n"
      "tap =Shortcuts\nuntil Mark this moment\nscreen\n"
      "tap =About\nuntil Always recording in the background\nuntil Diagnostics copied\nscreen\n"
      "key escape\ngone Theme\nscreen\n"
      "tap Apps\nuntil Apps in front\nuntil Select apps to watch\nscreen\nkey escape\n"
      "gone Apps in front\n"
      "tap =Saved clips\nuntil No saved clips yet\nuntil Couldn't open the folder\nscreen\n"
      "key escape\ngone No saved clips yet\n"
      "rightclick nautilus\nuntil Copy this frame\nscreen\nkey escape\n"
      "exit";
  std::string dir = folder("zh", "dark");
  std::ofstream(root + "/a-file") << "not a folder\n";
  std::string out;
  int code = drive(dir, script, out, {"ROVEL_OUT=" + root + "/a-file/clips"});
  EXPECT_EQ(code, 0) << last_logged(out) << "\n" << out;
  std::istringstream lines(out);
  int pages = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("DRIVE SCREEN ", 0) != 0) continue;
    ++pages;
    for (const std::string& w : chinese_words(line.substr(13))) {
      // The language choice names Chinese in Chinese; the paused chip on the picture is
      // mended apart.
      if (w == "简体中文" || w == "已暂停") continue;
      ADD_FAILURE() << "page " << pages << " still says \"" << w << "\": " << line;
    }
  }
  EXPECT_EQ(pages, 10) << out;
}

// Where a real right-click opens the context menu: at the top of the picture the menu hangs
// below the pointer, on the strip near the window's foot it opens upward. The click comes
// from the X server (xdotool), as a user's would.
TEST_F(ChromeDrive, AContextMenuOpensBelowThePointerWhereThereIsRoomAndAboveItAtTheFoot) {
  struct Case {
    const char* language;
    int y;  // window point of the click; the window is 1440 × 900
    bool below;
    const char* first;  // the menu's third row, after a separator
  };
  const Case cases[] = {
      {"zh", 120, true, "从当前位置开始剪辑"},
      {"en", 120, true, "Start clip at playhead"},
      {"zh", 825, false, "从这里开始剪辑"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " at " + std::to_string(c.y));
    std::string dir = folder(c.language, "dark");
    std::string first = c.first;
    Viewer v =
        start(dir,
              "until firefox\nwait 500\nlog ready\nuntil " + first + "\nwait 300\nhover " + first +
                  "\nshot chrome_context_menu_" + c.language + "_" + std::to_string(c.y) + "\nexit",
              false);
    ASSERT_GT(v.pid, 0);
    standin::wait_for(
        [&] { return read(v.out_path).find("DRIVE LOG ready") != std::string::npos; });
    std::string window;
    standin::wait_for([&] {
      std::istringstream(run_command("xdotool search --onlyvisible --pid " + std::to_string(v.pid) +
                                     " 2>/dev/null")) >>
          window;
      return !window.empty();
    });
    ASSERT_FALSE(window.empty()) << read(v.out_path);
    // A click the server hands over before the window takes input is lost on a busy machine:
    // it is given again while the menu has not shown.
    for (int tries = 0; tries < 4; ++tries) {
      run_command("xdotool mousemove --window " + window + " 400 " + std::to_string(c.y) +
                  " sleep 0.2 click 3");
      if (standin::wait_for(
              [&] { return read(v.out_path).find("DRIVE ok until " + first) != std::string::npos; },
              8))
        break;
    }
    std::string out;
    int code = finish(v, out);
    ASSERT_EQ(code, 0) << out;
    std::size_t at = out.find("DRIVE hover " + first + " at ");
    ASSERT_NE(at, std::string::npos) << out;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + std::string("DRIVE hover " + first + " at ").size(),
                          "%d,%d", &x, &y),
              2)
        << out;
    // The row's middle is 4 + 2 × 32 + 9 + 16 px below the panel's top edge; a menu of four
    // entries and a separator is 145 px high, so opened upward that middle is 52 px above.
    EXPECT_NEAR(y, c.below ? c.y + 93 : c.y - 52, 4) << out;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// In clip mode the out handle at the strip's right edge shows half beyond the strip: a press
// on that half, in the panel's margin, grabs it as a press on the strip's side does.
TEST_F(ChromeDrive, TheOutHandleAtTheStripsRightEdgeTakesAPressOnEitherSideOfTheEdge) {
  // The strip runs from x 20 to 1420 of the 1440 px window; its middle lies 124 px above the
  // window's foot in clip mode. Each press is 300 px of drag to the left of the out handle.
  struct Case {
    int from_right;  // where the press goes down, px from the window's right edge
  } cases[] = {{21}, {18}, {17}};
  std::string dir = folder("zh", "dark");
  // One window for every press: each enters clip mode afresh and leaves it. A tap at the
  // strip's end takes the playhead to the live end, so clip mode picks the last 30 s and the
  // out handle stands on the strip's right edge.
  std::string script = "until firefox\n";
  for (const Case& c : cases) {
    const std::string at = std::to_string(c.from_right);
    script += "log press " + at +
              " px from the right edge\ntapxy 1419 825\nwait 300\ntap =剪辑\nuntil 0:30 / "
              "0:30\nwait 400\ndrag -" +
              at + " -124 -300 0 400\ngone 0:30 / 0:30\nshot chrome_out_handle_" + at +
              "\ntap =取消\ngone =整屏\n";
  }
  std::string out;
  int code = drive(dir, script + "exit", out);
  EXPECT_EQ(code, 0) << last_logged(out) << "\n" << out;
  EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
  std::system(("rm -rf '" + dir + "'").c_str());
}

// In a window narrower than the picture's aspect asks for, the picture fits its width: the
// chip at its top-left corner stays on screen, in both languages.
TEST_F(ChromeDrive, InANarrowTallWindowThePictureFitsItsWidthAndItsChipShows) {
  struct Case {
    const char* language;
    const char* chip;
  } cases[] = {{"zh", "已暂停"}, {"en", "Paused"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string dir = folder(c.language, "dark");
    std::string chip = c.chip;
    std::string out;
    // The chip takes no press, so the driver's hover gives up on it after its 3 s and names
    // where it stands behind the picture's press area; off the window it is "not on screen".
    drive(dir,
          "until firefox\nresize 1000 900\nwait 800\nshot chrome_narrow_" +
              std::string(c.language) + "\ntimeout 3000\nhover =" + chip + "\nexit",
          out);
    std::size_t at = out.find("hover =" + chip);
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(out.find("not on screen", at), std::string::npos) << out;
    at = out.find(" at ", at);
    ASSERT_NE(at, std::string::npos) << out;
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(out.c_str() + at + 4, "%d,%d", &x, &y), 2) << out;
    // 8 px in from the picture's left edge, which is the window's.
    EXPECT_GT(x, 8) << out;
    EXPECT_LT(x, 100) << out;
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

// Words laid in the title bar of a "screen boxes" line: each one's left and right edge.
struct TitleWords {
  std::string words;
  double left, right;
};
std::vector<TitleWords> title_words(const std::string& line) {
  std::vector<TitleWords> out;
  std::size_t from = 0;
  while (from < line.size()) {
    std::size_t to = line.find(" | ", from);
    if (to == std::string::npos) to = line.size();
    std::string item = line.substr(from, to - from);
    from = to + 3;
    std::size_t at = item.rfind('@');
    double x = 0, y = 0, w = 0, h = 0;
    if (at == std::string::npos ||
        std::sscanf(item.c_str() + at + 1, "%lf,%lf,%lf,%lf", &x, &y, &w, &h) != 4)
      continue;
    if (y + h / 2 < 40 && w > 0) out.push_back({item.substr(0, at), x, x + w});
  }
  return out;
}

// The recorder's status at the title bar's right never lies over the title in the middle:
// the middle gets what the outer groups leave and cuts its words, in both languages, at 1000
// and 1440 px, and again after a live switch changed the status words' length.
TEST_F(ChromeDrive, TheStatusWordsNeverLieOverTheTitle) {
  // One window a language, resized to each width in turn; the Chinese one is then switched to
  // English live at 1000 px.
  struct Case {
    const char* language;
    std::vector<int> widths;
    bool switch_to_english;
  } cases[] = {{"en", {1000, 1440}, false}, {"zh", {1440, 1000}, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string dir = folder(c.language, "dark");
    // Not recording, and one long application name over the whole buffer.
    std::remove((dir + "/state.json").c_str());
    char app[160];
    std::snprintf(app, sizeof app, "{\"at\":%.0f,\"app\":\"gnome-terminal-server\"}\n",
                  segment_start_ms(dir, false));
    std::ofstream(dir + "/apps.jsonl") << app;
    std::string zh_status = "没在录制 · 点击启动", en_status = "Not recording · Click to start";
    std::string status = std::string(c.language) == "zh" ? zh_status : en_status;
    // Each check is a few readings a second apart; the last one counts, once layout settled.
    std::string looks = "screen boxes\nwait 700\nscreen boxes\nwait 700\nscreen boxes\n";
    std::string script = "until " + status + "\n";
    for (int width : c.widths)
      script += "resize " + std::to_string(width) +
                " 760\nuntil gnome-terminal-server\nwait 700\n" + looks + "shot chrome_title_" +
                c.language + "_" + std::to_string(width) + "\nlog checked " +
                std::to_string(width) + " px\n";
    if (c.switch_to_english)
      script +=
          "key ctrl+,\nuntil 后台录制\ntap =外观\nuntil 主题\ntap =English\nuntil "
          "Theme\nkey escape\ngone Theme\nuntil " +
          en_status + "\nwait 700\n" + looks + "shot chrome_title_" + c.language +
          "_switched\nlog checked after the switch\n";
    script += "exit";
    std::string out;
    int code = drive(dir, script, out);
    ASSERT_EQ(code, 0) << last_logged(out) << "\n" << out;
    // The last reading before each "checked" mark.
    std::vector<std::pair<std::string, std::string>> readings;
    std::string last;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("DRIVE SCREEN BOXES ", 0) == 0) last = line.substr(19);
      if (line.rfind("DRIVE LOG checked ", 0) == 0) readings.push_back({line.substr(18), last});
    }
    ASSERT_EQ(readings.size(), c.widths.size() + (c.switch_to_english ? 1 : 0)) << out;
    // The app's name as wide as the 1440 px bar lays it: at 1000 px the title moves off centre
    // before it cuts the name.
    auto app_in = [](const std::vector<TitleWords>& words) -> const TitleWords* {
      for (const TitleWords& t : words)
        if (t.words.find("gnome-terminal-server") != std::string::npos) return &t;
      return nullptr;
    };
    double widest_app = 0;
    for (const auto& [when, reading] : readings) {
      std::vector<TitleWords> words = title_words(reading);
      if (const TitleWords* app = app_in(words))
        widest_app = std::max(widest_app, app->right - app->left);
    }
    for (std::size_t i = 0; i < readings.size(); ++i) {
      const auto& [when, reading] = readings[i];
      SCOPED_TRACE(when);
      std::string shown = i < c.widths.size() ? status : en_status;
      std::vector<TitleWords> words = title_words(reading);
      const TitleWords* st = nullptr;
      bool time_shown = false;
      for (const TitleWords& t : words) {
        if (t.words == shown) st = &t;
        if (t.words.find(':') != std::string::npos && t.right - t.left > 20) time_shown = true;
      }
      ASSERT_NE(st, nullptr) << reading;
      EXPECT_TRUE(time_shown) << "the title's time should keep some room: " << reading;
      const TitleWords* app = app_in(words);
      ASSERT_NE(app, nullptr) << reading;
      EXPECT_GE(app->right - app->left, widest_app - 1) << "the app's name is cut: " << reading;
      // Clear of the status dot that stands before the status words.
      EXPECT_GE(st->left - app->right, 30) << "the title crowds the status: " << reading;
      for (std::size_t a = 0; a < words.size(); ++a)
        for (std::size_t b = a + 1; b < words.size(); ++b)
          EXPECT_TRUE(words[a].right <= words[b].left + 0.5 ||
                      words[b].right <= words[a].left + 0.5)
              << "\"" << words[a].words << "\" [" << words[a].left << ", " << words[a].right
              << "] and \"" << words[b].words << "\" [" << words[b].left << ", " << words[b].right
              << "] overlap: " << reading;
    }
    std::system(("rm -rf '" + dir + "'").c_str());
  }
}

}  // namespace
