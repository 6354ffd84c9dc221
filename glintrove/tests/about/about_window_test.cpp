// The About section and the consent sheet in real windows under a script: the update button
// writes its request and ignores presses while busy, every link reaches the desktop's opener
// (a recording fake first on PATH), the diagnostics copy can be read back from the
// clipboard, and a fresh data folder's consent sheet writes the settings file as answered.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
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

void write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream in(s);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

struct AboutWindow : ::testing::Test {
  std::string dir, data;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-about-XXXXXX";
    dir = ::mkdtemp(tmpl);
    data = dir + "/data";
    ::mkdir(data.c_str(), 0700);
    ::mkdir((dir + "/bin").c_str(), 0700);
    write(dir + "/bin/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + dir + "/opened.txt'\n");
    ::chmod((dir + "/bin/xdg-open").c_str(), 0755);
  }
  void TearDown() override {
    if (!dir.empty() && !::testing::Test::HasFailure())
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Runs the program with the script; answers its exit code (-1: still running when the test's
  // patience ran out).
  int run(const std::string& program, const std::string& script, std::string& out,
          std::vector<std::string> extra = {}) {
    std::vector<std::string> env_text = {
        "ROVEL_ROOT=" + data,    "ROVEL_NO_RECORDER=1",
        "SDL_AUDIODRIVER=dummy", "ULRA_DRIVE=" + standin::patient(script),
        "ULRA_SHOT_DIR=" + dir,  "ULRA_APP_ID=rovel-about-" + std::to_string(getpid())};
    for (std::string& e : extra) env_text.push_back(e);
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0 || v.rfind("PROBE_", 0) == 0)
        continue;
      if (v.rfind("PATH=", 0) == 0) v = "PATH=" + dir + "/bin:" + v.substr(5);
      env_text.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string out_path = dir + "/run.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return -2;
    int status = 0;
    if (standin::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      out = read(out_path);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    out = read(out_path);
    return -1;
  }
  // The opener's lines once `count` have come, sorted (each opener runs on its own).
  std::vector<std::string> opened(size_t count) {
    std::vector<std::string> lines;
    standin::wait_for([&] {
      lines = lines_of(read(dir + "/opened.txt"));
      return lines.size() >= count;
    });
    std::sort(lines.begin(), lines.end());
    return lines;
  }
  std::string settings_without_time() {
    std::string s = read(data + "/settings.json");
    auto at = s.find("\"at\":");
    if (at == std::string::npos) return s;
    return s.substr(0, at + 5) + "<int>" + s.substr(s.find('}', at));
  }
};

TEST_F(AboutWindow, TheUpdateButtonAndEveryLinkReachTheirTargets) {
  std::string out;
  int code = run(PROBE_PATH,
                 "until 检查更新\ntap 检查更新\ntap 更新日志\ntap 隐私政策\ntap 开源许可\n"
                 "tap 打开日志文件夹\ntap 赞助作者\ntap 邮件\ntap X (Twitter)\ntap 录制说明\n"
                 "until 知道了\nshot notes\ntap 知道了\nexit",
                 out, {"PROBE_LANG=zh"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(read(data + "/update.request"), "check");
  std::vector<std::string> want = {"https://glintrove.app/changelog",
                                   "https://glintrove.app/privacy",
                                   "https://glintrove.app/licenses.txt",
                                   data,
                                   "https://glintrove.app/support?lang=zh",
                                   "mailto:hello@glintrove.app",
                                   "https://x.com/glintrove"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(opened(want.size()), want);
}

TEST_F(AboutWindow, ABusyDownloadShowsItsProgressAndIgnoresPresses) {
  write(data + "/update.json", "{\"state\":\"fetching\",\"version\":\"0.2.0\",\"percent\":42.9}");
  std::string out;
  int code =
      run(PROBE_PATH, "until 正在下载 0.2.0（42%）\nuntil 下载中…\ntap 下载中…\nwait 500\nexit",
          out, {"PROBE_LANG=zh"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(::access((data + "/update.request").c_str(), F_OK), 0);
}

TEST_F(AboutWindow, TheDiagnosticsCopyReadsBackFromTheClipboard) {
  struct Case {
    const char* build;  // nullptr: no build.txt
    const char* first;
  };
  Case cases[] = {{nullptr, "Glintrove 0.1.24 (build )"},
                  {" 123\n", "Glintrove 0.1.24 (build 123)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    // The build text lies beside the executable: a copy of the probe with its own.
    std::string probe = dir + "/probe";
    ASSERT_EQ(std::system(("cp '" PROBE_PATH "' '" + probe + "'").c_str()), 0);
    ::unlink((dir + "/build.txt").c_str());
    if (c.build) write(dir + "/build.txt", c.build);
    std::string clip;
    std::thread reader([&] {
      standin::wait_for([&] {
        if (read(dir + "/run.out").find("DRIVE ok until 已复制诊断信息") == std::string::npos)
          return false;
        FILE* p = ::popen("xclip -selection clipboard -o 2>/dev/null", "r");
        if (!p) return false;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) clip.append(buf, n);
        ::pclose(p);
        return !clip.empty();
      });
      ::mkdir((dir + "/done").c_str(), 0700);
      write(dir + "/done/.clip", "ok");
      ::rename((dir + "/done/.clip").c_str(), (dir + "/done/clip").c_str());
    });
    std::string out;
    int code =
        run(probe, "until 复制诊断信息\ntap 复制诊断信息\nuntil 已复制诊断信息\ndone clip\nexit",
            out, {"PROBE_LANG=zh"});
    reader.join();
    ::unlink((dir + "/done/clip").c_str());
    EXPECT_EQ(code, 0) << out;
    std::vector<std::string> lines = lines_of(clip);
    ASSERT_EQ(lines.size(), 9u) << clip;
    EXPECT_EQ(clip.find('\r'), std::string::npos);
    EXPECT_EQ(lines[0], c.first);
    EXPECT_EQ(lines[1].rfind("Linux ", 0), 0u);
    EXPECT_EQ(lines[8], "Language: zh, theme: dark");
  }
}

TEST_F(AboutWindow, AFreshFolderAsksForConsentAndWritesTheAnswer) {
  struct Case {
    const char* settings;  // nullptr: no file
    const char* state;     // nullptr: no file
    const char* steps;
    const char* want;  // the file, its consent time as <int>
  };
  Case cases[] = {
      {nullptr, nullptr, "tap 暂不录制",
       "{\"enabled\":false,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":false,"
       "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,"
       "\"codec\":\"hevc\",\"maxHeight\":0,\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,"
       "\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}"},
      {"{\"windowMinutes\":45}", nullptr, "tap 开始录制",
       "{\"enabled\":true,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":false,"
       "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,"
       "\"codec\":\"hevc\",\"maxHeight\":0,\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,"
       "\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}"},
      {nullptr, "{\"sharedGpu\":true}", "tap 开始录制",
       "{\"enabled\":true,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":false,"
       "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,"
       "\"codec\":\"hevc\",\"maxHeight\":1440,\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,"
       "\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}"},
      // The chip's menu picks another retention.
      {nullptr, nullptr, "tap 2 小时\nuntil 4 小时\ntap 4 小时\nwait 300\ntap 开始录制",
       "{\"enabled\":true,\"windowMinutes\":240,\"maxGB\":20,\"autostart\":false,"
       "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,"
       "\"codec\":\"hevc\",\"maxHeight\":0,\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,"
       "\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}"},
      // The keyboard alone: Tab reaches every control of the sheet, each drawing its focus (the
      // privacy link drew none), Shift+Tab goes back, and Enter answers with the focused one.
      {nullptr, nullptr,
       "key tab\nfocused 保留最近\nkey tab\nfocused 登录时\nkey tab\nfocused 隐私政策\n"
       "key tab\nfocused 暂不录制\nkey tab\nfocused 开始录制\nkey shift+tab\nfocused 暂不录制\n"
       "key enter",
       "{\"enabled\":false,\"windowMinutes\":120,\"maxGB\":20,\"autostart\":false,"
       "\"systemAudio\":true,\"microphone\":false,\"pauseInFullscreen\":false,\"autoUpdate\":true,"
       "\"codec\":\"hevc\",\"maxHeight\":0,\"fps\":30,\"quality\":\"high\",\"lastSeconds\":30,"
       "\"bufferDir\":\"\",\"consent\":{\"version\":1,\"at\":<int>}}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    ::unlink((data + "/settings.json").c_str());
    ::unlink((data + "/state.json").c_str());
    if (c.settings) write(data + "/settings.json", c.settings);
    if (c.state) write(data + "/state.json", c.state);
    std::string out;
    int code = run(VIEWER_PATH,
                   std::string("until 开始之前，先说清楚它做什么\nuntil 2 小时\n") + c.steps +
                       "\nwait 300\nexit",
                   out, {"LANG=zh_CN.UTF-8"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(settings_without_time(), c.want);
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("DRIVE FOCUS ", 0) != 0) continue;
      EXPECT_EQ(line.find(" edge=0.0 "), std::string::npos) << "focus not drawn: " << line;
    }
  }
}

// The tray's watcher of the desktop tests use (the stand-in desktop's, owning that one name),
// on the test's own session bus; its standard input kept open ends it when closed.
struct StandInWatcher {
  pid_t pid = -1;
  int in = -1, out = -1;
  bool start() {
    int to[2], from[2];
    if (::pipe(to) != 0 || ::pipe(from) != 0) return false;
    pid = ::fork();
    if (pid == 0) {
      ::dup2(to[0], 0);
      ::dup2(from[1], 1);
      ::close(to[1]);
      ::close(from[0]);
      ::execl("/usr/bin/python3", "python3", MOCK_DESKTOP, "org.kde.StatusNotifierWatcher",
              nullptr);
      ::_exit(127);
    }
    ::close(to[0]);
    ::close(from[1]);
    in = to[1];
    // It says "up" once it holds the name; what it says later must find its reader there too,
    // or its calls fail.
    out = from[0];
    std::string said;
    char c;
    while (said.find("up\n") == std::string::npos && ::read(out, &c, 1) == 1) said += c;
    return said.find("up\n") != std::string::npos;
  }
  ~StandInWatcher() {
    if (in >= 0) ::close(in);
    if (out >= 0) ::close(out);
    if (pid > 0) {
      if (!standin::wait_for([&] { return ::waitpid(pid, nullptr, WNOHANG) == pid; }, 5)) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
  }
};

// The first-run sheet names the tray icon only once the desktop has a notification area: not
// while the host has not heard, nor where there is none, and it says so as soon as a tray's
// watcher comes while the sheet is open, in both languages.
TEST_F(AboutWindow, TheConsentSheetNamesTheTrayIconOnlyWhereATrayIsThere) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
  struct Case {
    const char* language;
    const char* title;
    const char* tray;  // the words about the tray icon
    const char* rest;  // words of the row said either way
  };
  const Case cases[] = {
      {"zh_CN", "开始之前，先说清楚它做什么", "从托盘图标暂停或退出", "里删除全部录像"},
      {"en_US", "Before you start, here is what it does", "Pause or quit from the tray icon",
       "elete every recording in Settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    ::unlink((data + "/settings.json").c_str());
    ::unlink((dir + "/run.out").c_str());  // the last case's lines are not this one's
    std::system(("rm -rf '" + dir + "/done'").c_str());
    ::mkdir((dir + "/done").c_str(), 0700);
    auto report = [&](const char* name) {
      write(dir + "/done/." + name, "ok");
      ::rename((dir + "/done/." + name).c_str(), (dir + "/done/" + name).c_str());
    };
    StandInWatcher watcher;
    bool watcher_up = false;
    std::atomic<bool> ended{false};
    auto said = [&](const char* line) {
      standin::wait_for(
          [&] { return ended || read(dir + "/run.out").find(line) != std::string::npos; });
      return !ended;
    };
    std::thread desktop([&] {
      // No watcher on the bus: the host hears "none" first.
      if (!said("win: no tray icon")) return;
      report("none");
      // The watcher comes once the sheet has been seen without the words.
      if (!said((std::string("/tray-none-") + c.language + ".png ok").c_str())) return;
      watcher_up = watcher.start();
      report("watcher");
    });
    // What must not be there is looked for once, not waited out.
    const std::string absent = "timeout 1\ngone " + std::string(c.tray) + "\ntimeout " +
                               standin::patience_left_ms() + "\n";
    std::string out;
    int code = run(
        VIEWER_PATH,
        std::string("until ") + c.title + "\nuntil " + c.rest + "\n" + absent +
            "done none\nwait 500\n" + absent + "shot tray-none-" + c.language +
            "\ndone watcher\nuntil " + c.tray + "\nuntil " + c.rest + "\nshot tray-shown-" +
            c.language + "\nexit",
        out, {std::string("LANGUAGE=") + c.language, std::string("LANG=") + c.language + ".UTF-8"});
    ended = true;
    desktop.join();
    EXPECT_TRUE(watcher_up);
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("win: tray icon added"), std::string::npos) << out;
  }
}

TEST_F(AboutWindow, ABufferWithSegmentsGetsConsentWithoutTheSheet) {
  std::string make = std::string("bash '") + DEMO_MAKER + "' '" + data +
                     "' --seconds 4 --no-state > '" + dir + "/make.log' 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0) << read(dir + "/make.log");
  std::string out;
  int code = run(VIEWER_PATH, "wait 1500\ngone 开始之前，先说清楚它做什么\nexit", out,
                 {"LANG=zh_CN.UTF-8"});
  EXPECT_EQ(code, 0) << out;
  EXPECT_NE(read(data + "/settings.json").find("\"consent\":{\"version\":1,\"at\":"),
            std::string::npos)
      << read(data + "/settings.json");
}

// Words shown cut short, as the probe reports them once a second ("PROBE CUT words => shown")
// that hold the given piece.
std::vector<std::string> cuts_holding(const std::string& out, const std::string& piece) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(out))
    if (line.rfind("PROBE CUT ", 0) == 0 && line.find(piece) != std::string::npos &&
        std::find(found.begin(), found.end(), line) == found.end())
      found.push_back(line);
  return found;
}

// The first-run consent sheet keeps its log-in row whole, and a long version on the update card
// is not cut away, in both languages.
TEST_F(AboutWindow, TheConsentRowsAndALongVersionShowWhole) {
  struct Case {
    const char* language;
    const char* title;
    const char* login;  // a piece of the log-in row's words
  };
  const Case cases[] = {{"en", "Before you start, here is what it does", "login"},
                        {"zh", "开始之前，先说清楚它做什么", "登录"}};
  const std::string version = "10.24.1-beta.7+build.20261217.a1b2c3d";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    write(data + "/update.json", "{\"state\":\"ready\",\"version\":\"" + version + "\"}");
    std::string out;
    int code =
        run(PROBE_PATH,
            std::string("until ") + c.title + "\nuntil " + version + "\nwait 2500\nshot consent-" +
                c.language + "\nexit",
            out, {std::string("PROBE_LANG=") + c.language, "PROBE_CUTS=1", "PROBE_CONSENT=1"});
    EXPECT_EQ(code, 0) << out;
    EXPECT_NE(out.find("DRIVE PASS"), std::string::npos) << out;
    EXPECT_EQ(cuts_holding(out, c.login), std::vector<std::string>{}) << out;
    EXPECT_EQ(cuts_holding(out, version), std::vector<std::string>{}) << out;
  }
}

// The save notice's title keeps the clip's length, and what it adds (a re-encode) shows
// whole, in both languages.
TEST_F(AboutWindow, TheSaveNoticeKeepsTheLengthAndItsNoteWhole) {
  std::string clip = dir + "/Rovel 2026-12-17 10.20.30.mp4";
  ASSERT_EQ(std::system(("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=30 -t 2 "
                         "-c:v libx264 -pix_fmt yuv420p '" +
                         clip + "'")
                            .c_str()),
            0);
  struct Case {
    const char* language;
    const char* title;
    const char* note;
  };
  const Case cases[] = {{"en", "Saved and copied a 0:10 clip", "re-encoded as H.264"},
                        {"zh", "已保存并复制 0:10 的片段", "已重新编码为 H.264"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language);
    std::string out;
    int code = run(
        PROBE_PATH,
        std::string("until ") + c.title + "\nwait 2500\nshot notice-title-" + c.language + "\nexit",
        out, {std::string("PROBE_LANG=") + c.language, "PROBE_CUTS=1", "PROBE_NOTICE=" + clip});
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(cuts_holding(out, "0:10"), std::vector<std::string>{}) << out;
    EXPECT_EQ(cuts_holding(out, c.note), std::vector<std::string>{}) << out;
  }
}

}  // namespace
