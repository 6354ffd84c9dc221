// The desktop path under an X server and a session bus: mock services written for python3-dbus
// stand in for the portal, the notification server, the tray's watcher and the log-in manager;
// the probe program prints what the host hands it; xdotool presses keys and xclip reads and
// fills the clipboard. Without any service the probe starts and answers the absent answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

unsigned long focus_other_window();

#include "tools/recorder/tests/polling.h"

namespace {

namespace fs = std::filesystem;

// A child process with its standard input, output and error on pipes, read line by line.
class Proc {
 public:
  Proc(std::vector<std::string> argv, std::vector<std::string> env) {
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp, args;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int in[2], out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, out[1], 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    EXPECT_EQ(posix_spawn(&pid_, args[0], &fa, &attr, args.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(in[0]);
    close(out[1]);
    in_ = in[1];
    reader_ = std::thread([this, fd = out[0]] {
      std::string pending;
      char buf[4096];
      ssize_t n;
      while ((n = read(fd, buf, sizeof buf)) > 0) {
        pending.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending.find('\n')) != std::string::npos) {
          std::lock_guard<std::mutex> g(m_);
          lines_.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
          cv_.notify_all();
        }
      }
      close(fd);
    });
  }
  ~Proc() {
    close(in_);
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }
  void send(const std::string& line) { (void)!write(in_, (line + "\n").data(), line.size() + 1); }
  // The first line from `from` on that matches; empty after the time-out.
  std::string wait(const std::string& pattern, double seconds = standin::patience_left_s(),
                   size_t from = 0) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> g(m_);
    std::string found;
    cv_.wait_for(g, std::chrono::duration<double>(seconds), [&] {
      for (size_t i = from; i < lines_.size(); ++i)
        if (std::regex_search(lines_[i], re)) {
          found = lines_[i];
          return true;
        }
      return false;
    });
    return found;
  }
  size_t count() {
    std::lock_guard<std::mutex> g(m_);
    return lines_.size();
  }
  std::string all() {
    std::lock_guard<std::mutex> g(m_);
    std::string s;
    for (auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  pid_t pid_ = 0;
  int in_ = -1;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::thread reader_;
};

std::string read_command(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Puts a file on the clipboard with xclip as the target and waits until xclip's background copy
// owns it (the command returns before that).
void offer(const std::string& target, const fs::path& file) {
  std::system(
      ("xclip -selection clipboard -t " + target + " -i < '" + file.string() + "'").c_str());
  for (int i = 0; i < 100; ++i) {
    std::string listed = read_command("xclip -selection clipboard -t TARGETS -o 2>/dev/null");
    if (listed == "TARGETS\n" + target + "\n") return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Desktop : ::testing::Test {
  fs::path dir;
  int n = 0;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/ulra-desk-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "runner");
  }
  void TearDown() override {
    if (!dir.empty()) fs::remove_all(dir);
  }
  std::vector<std::string> probe_env(bool services, const std::string& app_id) {
    std::vector<std::string> env{"PROBE_RUNNER=" + (dir / "runner").string(),
                                 "PROBE_OUT=" + dir.string(),
                                 "XDG_DATA_HOME=" + (dir / "data").string(),
                                 "XDG_STATE_HOME=" + (dir / "state").string(),
                                 "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                 "XDG_RUNTIME_DIR=" + dir.string(),
                                 "ULRA_APP_ID=" + app_id};
    const char* session = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (services && session) {
      // The mock log-in manager lives on the session bus; the system bus is pointed there.
      env.push_back(std::string("DBUS_SYSTEM_BUS_ADDRESS=") + session);
    } else {
      env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string());
      env.push_back("DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (dir / "no-bus").string());
    }
    return env;
  }
  void say(const std::string& text) {
    std::string tmp = (dir / "runner" / (".c" + std::to_string(++n))).string();
    std::ofstream(tmp) << text;
    fs::rename(tmp, dir / "runner" / ("c" + std::to_string(n)));
  }
  static std::string probe() { return fs::path(PROBE_DIR) / "ulra_desktop_probe"; }
};

TEST_F(Desktop, NoticesTrayThemeTextScaleAndSleepGoThroughTheServices) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
  Proc mock({"/usr/bin/python3", MOCK_DESKTOP}, {});
  ASSERT_NE(mock.wait("^up$"), "") << mock.all();
  std::string id = "test.desktop" + std::to_string(getpid());
  Proc p({probe()}, probe_env(true, id));
  ASSERT_NE(p.wait("^ready"), "") << p.all();
  EXPECT_NE(p.wait("^dark 0$"), "");
  EXPECT_NE(mock.wait("^registered org.kde.StatusNotifierItem$"), "") << mock.all();
  EXPECT_NE(p.wait("win: tray icon added"), "") << p.all();
  // The app hears of it, and asked then the host agrees.
  EXPECT_NE(p.wait("^event system \\{\"tray\":\"shown\"\\}$"), "") << p.all();
  say("tray_state");
  EXPECT_NE(p.wait("^tray_state 1$"), "") << p.all();

  // A notice reaches the server with its title, body and action; a click comes back.
  say("toast k1|Saved <clip>|in Videos|payload-1");
  EXPECT_NE(p.wait("^toasted may=1$"), "") << p.all();
  EXPECT_NE(mock.wait("^notify 1 Saved <clip>\\|in Videos\\|default,.*\\|" + id + "$"), "")
      << mock.all();
  EXPECT_NE(p.wait("^NOTICE shown by the system$"), "") << p.all();
  mock.send("act 1");
  EXPECT_NE(p.wait("^NOTICE TAP k1$"), "") << p.all();
  say("activation");
  EXPECT_NE(p.wait("^activation payload-1$"), "") << p.all();
  // A notice shown again under its key replaces the first: a click on the old one says nothing.
  size_t shown = p.count();
  say("toast k2|First|one|p-first");
  ASSERT_NE(mock.wait("^notify 2 First"), "") << mock.all();
  ASSERT_NE(p.wait("^NOTICE shown by the system$", standin::patience_left_s(), shown), "");
  say("toast k2|Second|two|p-second");
  EXPECT_NE(mock.wait("^close 2$"), "") << mock.all();
  ASSERT_NE(mock.wait("^notify 3 Second"), "") << mock.all();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t before = p.count();
  mock.send("act 2");
  EXPECT_EQ(p.wait("^NOTICE TAP k2$", 0.5, before), "");
  mock.send("act 3");
  EXPECT_NE(p.wait("^NOTICE TAP k2$", standin::patience_left_s(), before), "") << p.all();

  // The tray menu: its layout is read and a click on an item reaches the app.
  say("tray [{\"role\":\"tray\",\"items\":[{\"title\":\"Open {app}\",\"role\":\"show\"},"
      "{\"separator\":true},{\"title\":\"New_note\",\"action\":\"note\"}]}]");
  ASSERT_NE(p.wait("^tray$"), "");
  mock.send("click New__note");
  EXPECT_NE(mock.wait("^menu Open .*/-/New__note$"), "") << mock.all();
  EXPECT_NE(p.wait("^event system \\{\"menu\":\"note\"\\}$"), "") << p.all();

  // The portal's colour scheme turns the answer dark within a second.
  size_t at = p.count();
  mock.send("scheme 1");
  EXPECT_NE(p.wait("^dark 1$", 1.0, at), "") << p.all();
  say("scale");
  EXPECT_NE(p.wait("^scale 1.25$"), "") << p.all();

  // The launcher's count, and clearing it.
  say("badge 7");
  EXPECT_NE(mock.wait("^badge application://" + id + ".desktop 7 True$"), "") << mock.all();
  say("badge -2");
  EXPECT_NE(mock.wait("^badge application://" + id + ".desktop 0 False$"), "") << mock.all();

  // With the icon up, closing the main window puts it away there; a click on the icon brings
  // it back.
  say("close");
  EXPECT_NE(p.wait("^win: put away, to its icon in the notification area$"), "") << p.all();
  at = p.count();
  mock.send("activate");
  EXPECT_NE(p.wait("^win: brought back$", standin::patience_left_s(), at), "") << p.all();
  EXPECT_NE(p.wait("^event system \\{\"shown\":\\{\"away\":[0-9]+\\}\\}$",
                   standin::patience_left_s(), at),
            "");

  // Back from sleep: the shown notice with the time away.
  at = p.count();
  mock.send("sleep 1");
  ASSERT_NE(mock.wait("^done sleep"), "");
  mock.send("sleep 0");
  EXPECT_NE(p.wait("^event system \\{\"shown\":\\{\"away\":[0-9]+\\}\\}$",
                   standin::patience_left_s(), at),
            "")
      << p.all();
}

TEST_F(Desktop, WithoutServicesTheProbeRunsAndAnswersTheAbsentAnswers) {
  Proc p({probe()}, probe_env(false, "test.bare" + std::to_string(getpid())));
  ASSERT_NE(p.wait("^ready"), "") << p.all();
  EXPECT_NE(p.wait("^dark 0$"), "");
  say("toast k|Title|Body|x");
  EXPECT_NE(p.wait("^toasted may=0$"), "") << p.all();
  EXPECT_NE(p.wait("^NOTICE k\tTitle\tBody$"), "");
  say("scale");
  EXPECT_NE(p.wait("^scale 1.00$"), "") << p.all();
  EXPECT_EQ(p.wait("NOTICE shown by the system|tray icon added", 0.5), "");
  // No bus at all: no tray, said at once rather than left unknown.
  EXPECT_NE(p.wait("^event system \\{\"tray\":\"none\"\\}$"), "") << p.all();
  say("tray_state");
  EXPECT_NE(p.wait("^tray_state 2$"), "") << p.all();
  say("close");
  EXPECT_NE(p.wait("^win: put away, minimized \\(no notification area\\)$"), "") << p.all();
}

// Without an icon of its own (no application id) the host still tells whether the desktop has
// a notification area: the watcher is asked whether a tray host is registered.
TEST_F(Desktop, WithoutAnIconOfItsOwnTheTrayStateIsTheWatchersWord) {
  if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus";
  Proc mock({"/usr/bin/python3", MOCK_DESKTOP, "org.kde.StatusNotifierWatcher"}, {});
  ASSERT_NE(mock.wait("^up$"), "") << mock.all();
  Proc p({probe()}, probe_env(true, ""));
  ASSERT_NE(p.wait("^ready"), "") << p.all();
  EXPECT_NE(mock.wait("^asked IsStatusNotifierHostRegistered$"), "") << mock.all();
  EXPECT_NE(p.wait("^event system \\{\"tray\":\"shown\"\\}$"), "") << p.all();
  EXPECT_EQ(mock.wait("^registered", 0.5), "") << mock.all();
}

TEST_F(Desktop, AGlobalHotKeyFiresWhileAnotherWindowHasTheFocus) {
  if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
  Proc p({probe()}, probe_env(false, ""));
  ASSERT_NE(p.wait("^ready"), "") << p.all();
  say("hotkey show Ctrl+Alt+K");
  ASSERT_NE(p.wait("^hotkey 1$"), "") << p.all();
  say("hotkey bad K");
  EXPECT_NE(p.wait("^hotkey 0$"), "");
  ASSERT_NE(focus_other_window(), 0u);
  std::system("xdotool key ctrl+alt+k");
  EXPECT_NE(p.wait("^event ulra.hotkey \\{\"id\":\"show\"\\}$"), "") << p.all();
  // With Caps Lock on the grab still holds.
  size_t at = p.count();
  std::system("xdotool key Caps_Lock key ctrl+alt+k key Caps_Lock");
  EXPECT_NE(p.wait("^event ulra.hotkey \\{\"id\":\"show\"\\}$", standin::patience_left_s(), at), "")
      << p.all();
}

TEST_F(Desktop, PicturesFileListsAndSecretsRoundTripThroughTheClipboard) {
  if (std::system("command -v xclip >/dev/null") != 0) GTEST_SKIP() << "needs xclip";
  Proc p({probe()}, probe_env(false, ""));
  std::string ready = p.wait("^ready");
  ASSERT_NE(ready, "") << p.all();
  std::string xid = ready.substr(ready.find("xid=") + 4);
  // A tiny valid PNG: 1x1, red.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x08,
      0xd7, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0x18, 0xdd, 0x8d,
      0xb0, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::string picture(reinterpret_cast<const char*>(png), sizeof png);
  std::ofstream(dir / "in.png", std::ios::binary) << picture;

  // Out: the same picture comes back.
  say("png " + (dir / "in.png").string());
  ASSERT_NE(p.wait("^copied png"), "");
  EXPECT_EQ(read_command("xclip -selection clipboard -t image/png -o"), picture);

  // In: a picture another program copied pastes.
  offer("image/png", dir / "in.png");
  say("paste");
  EXPECT_NE(p.wait("^pasted [0-9]+ ready=1 picture=1 png=" + std::to_string(sizeof png)), "")
      << p.all();
  EXPECT_EQ(slurp(dir / "pasted.png"), picture);

  // In: a file list offered only as addresses.
  std::ofstream(dir / "a b.txt") << "abc";
  std::ofstream(dir / "list") << "file://" << (dir / "a%20b.txt").string() << "\r\n";
  offer("text/uri-list", dir / "list");
  size_t at = p.count();
  say("paste");
  EXPECT_NE(p.wait("^pasted [0-9]+ ready=1 picture=0 png=0 files=1 first=a b.txt",
                   standin::patience_left_s(), at),
            "")
      << p.all();

  // In: the file manager's form alone.
  std::ofstream(dir / "gnome") << "copy\nfile://" << (dir / "a%20b.txt").string();
  offer("x-special/gnome-copied-files", dir / "gnome");
  at = p.count();
  say("paste");
  EXPECT_NE(p.wait("^pasted [0-9]+ ready=1 picture=0 png=0 files=1 first=a b.txt",
                   standin::patience_left_s(), at),
            "")
      << p.all();

  // In: a picture too large for one piece comes in INCR pieces, whole.
  std::string large = picture.substr(0, 8);
  for (size_t i = 0; large.size() < 3 * 1024 * 1024 + 7; ++i)
    large.push_back(static_cast<char>((i * 131 + i / 977) & 0xff));
  std::ofstream(dir / "large.png", std::ios::binary) << large;
  offer("image/png", dir / "large.png");
  at = p.count();
  say("paste");
  EXPECT_NE(p.wait("^pasted [0-9]+ ready=1 picture=1 png=" + std::to_string(large.size()),
                   standin::patience_left_s(), at),
            "")
      << p.all();
  EXPECT_EQ(slurp(dir / "pasted.png"), large);

  // Ctrl+V: a file list or a picture goes to the framework as the shortcut, text is typed.
  say("caret");
  ASSERT_NE(p.wait("^caret$"), "");
  ASSERT_EQ(std::system(("xdotool windowfocus --sync " + xid + " mousemove --window " + xid +
                         " 50 50 sleep 0.2")
                            .c_str()),
            0);
  at = p.count();
  std::system("xdotool key ctrl+v");
  EXPECT_NE(p.wait("^key 1118 2$", standin::patience_left_s(), at), "") << p.all();
  std::ofstream(dir / "typed") << "one\r\ntwo";
  offer("UTF8_STRING", dir / "typed");
  at = p.count();
  std::system("xdotool key ctrl+v");
  EXPECT_NE(p.wait("^typed 8 one$", standin::patience_left_s(), at), "") << p.all();
  EXPECT_NE(p.wait("^two$", standin::patience_left_s(), at), "") << "CR LF arrives as LF";

  // A secret is marked for clipboard managers and taken off after its time. Its time starts
  // when the probe takes the command, after `since`: what the test did before `since` + `ms`
  // came within it. A test held up past that tries again with a longer time.
  using Clock = std::chrono::steady_clock;
  auto within = [](Clock::time_point since, int ms) {
    return Clock::now() - since < std::chrono::milliseconds(ms);
  };
  const std::string taken_off = "^win: the secret copied taken off the clipboard$";
  for (int ms = 400;; ms *= 2) {
    at = p.count();
    Clock::time_point since = Clock::now();
    say("secret " + std::to_string(ms) + " hunter2");
    ASSERT_NE(p.wait("^secret$", standin::patience_left_s(), at), "");
    std::string held = read_command("xclip -selection clipboard -o");
    std::string targets = read_command("xclip -selection clipboard -t TARGETS -o");
    std::string hint = read_command("xclip -selection clipboard -t x-kde-passwordManagerHint -o");
    bool in_time = within(since, ms);
    EXPECT_NE(p.wait(taken_off, standin::patience_left_s(), at), "") << p.all();
    if (!in_time && ms < 60000) continue;
    EXPECT_EQ(held, "hunter2");
    EXPECT_NE(targets.find("x-kde-passwordManagerHint"), std::string::npos);
    EXPECT_EQ(hint, "secret");
    break;
  }
  EXPECT_EQ(read_command("xclip -selection clipboard -o 2>/dev/null"), "");

  // Something copied since stays.
  for (int ms = 400;; ms *= 2) {
    at = p.count();
    Clock::time_point since = Clock::now();
    say("secret " + std::to_string(ms) + " pw");
    ASSERT_NE(p.wait("^secret$", standin::patience_left_s(), at), "");
    say("text other");
    ASSERT_NE(p.wait("^copied text$", standin::patience_left_s(), at), "");
    if (!within(since, ms) && ms < 60000) {
      // Copied after the time, or just before it: either ending may come.
      ASSERT_NE(p.wait("^win: the secret copied (taken off|left)", standin::patience_left_s(), at),
                "");
      continue;
    }
    EXPECT_NE(p.wait("^win: the secret copied left: something else copied since$",
                     standin::patience_left_s(), at),
              "")
        << p.all();
    break;
  }
  EXPECT_EQ(read_command("xclip -selection clipboard -o"), "other");
}

}  // namespace
