// The Linux host's windows and input under an X server: the probe program prints its callbacks,
// xdotool gives it input, its runner folder takes commands.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/image/images.h"

extern char** environ;

// The window's _GTK_THEME_VARIANT (x_property.cpp: Xlib's names clash with the test's).
std::string theme_variant(unsigned long window);
bool stacked_above(unsigned long upper, unsigned long lower);
void raise_window(unsigned long window);

#include "tools/recorder/tests/polling.h"

namespace {

namespace fs = std::filesystem;

std::string probe_path() { return fs::path(PROBE_DIR) / "ulra_host_probe"; }

class Probe {
 public:
  Probe(std::vector<std::string> env, std::vector<std::string> args = {}) {
    char tmpl[] = "/tmp/host-probe-XXXXXX";
    dir_ = mkdtemp(tmpl);
    runner_ = dir_ + "/runner";
    env.push_back("PROBE_RUNNER=" + runner_);
    for (char** e = environ; *e; ++e) env.push_back(*e);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = probe_path();
    std::vector<char*> argv{path.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out[2], err[2];
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(err, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    // A group of its own, so that what the probe forks ends with it.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, &attr, argv.data(), envp.data()), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    close(err[1]);
    readers_.emplace_back([this, fd = out[0]] { read_lines(fd, out_); });
    readers_.emplace_back([this, fd = err[0]] { read_lines(fd, err_); });
  }
  ~Probe() {
    if (pid_ > 0 && !ended_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (pid_ > 0) kill(-pid_, SIGKILL);
    for (std::thread& t : readers_) t.join();
    fs::remove_all(dir_);
  }
  // The first line (from `from` on) that matches; empty after the time-out.
  std::string wait_line(const std::string& pattern, double seconds = standin::patience_left_s(),
                        size_t* at = nullptr, size_t from = 0, bool err = false) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(m_);
    std::string found;
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      const std::vector<std::string>& lines = err ? err_ : out_;
      for (size_t i = from; i < lines.size(); ++i)
        if (std::regex_search(lines[i], re)) {
          found = lines[i];
          if (at) *at = i;
          return true;
        }
      return false;
    });
    return found;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(m_);
    return out_;
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(m_);
    return out_.size();
  }
  void say(const std::string& text) {
    std::string tmp = runner_ + "/.c" + std::to_string(++n_);
    std::ofstream(tmp) << text;
    fs::rename(tmp, runner_ + "/c" + std::to_string(n_));
  }
  // The exit status once the probe has ended and all it wrote has been read: a reader may
  // still be behind the exit, and lines() would then miss the last lines.
  int wait_exit() {
    int status = 0;
    if (!standin::wait_for([&] { return waitpid(pid_, &status, WNOHANG) == pid_; })) return -1;
    ended_ = true;
    std::unique_lock<std::mutex> lock(m_);
    bool drained = cv_.wait_for(lock, std::chrono::duration<double>(standin::patience_left_s()),
                                [&] { return ends_ == readers_.size(); });
    EXPECT_TRUE(drained) << "the probe's output stayed open after it ended";
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  const std::string& dir() const { return dir_; }

 private:
  void read_lines(int fd, std::vector<std::string>& into) {
    std::string pending;
    char buf[4096];
    for (;;) {
      ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<size_t>(n));
      size_t nl;
      while ((nl = pending.find('\n')) != std::string::npos) {
        std::lock_guard<std::mutex> lock(m_);
        into.push_back(pending.substr(0, nl));
        pending.erase(0, nl + 1);
        cv_.notify_all();
      }
    }
    close(fd);
    std::lock_guard<std::mutex> lock(m_);
    ++ends_;
    cv_.notify_all();
  }
  pid_t pid_ = 0;
  bool ended_ = false;
  std::string dir_, runner_;
  int n_ = 0;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> out_, err_;
  std::vector<std::thread> readers_;
  size_t ends_ = 0;  // readers that reached the end of their pipe
};

int run(const std::string& command) { return std::system(command.c_str()); }

// A raw hand-over to the socket: 0 when the ready byte came and the message was sent, 1 when the
// first process closed without it, 2 when no connection was made.
// Makes no allocation, so that a forked child of this threaded process may call it.
int send_hand_over(const char* path, const std::u16string& link, bool oversized) {
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return 2;
  timeval tv{3, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  char ready = 0;
  if (read(fd, &ready, 1) != 1 || ready != 'W') {
    close(fd);
    return 1;
  }
  uint32_t header[2] = {0x554C484Eu, oversized ? 0xFFFFFFF0u : uint32_t(link.size() * 2)};
  bool sent = write(fd, header, sizeof header) == sizeof header;
  if (!oversized && sent)
    sent = write(fd, link.data(), link.size() * 2) == static_cast<ssize_t>(link.size() * 2);
  char answer = 0;
  if (sent) (void)!read(fd, &answer, 1);
  close(fd);
  return sent ? 0 : 3;
}

std::string xid_of(const std::string& ready) {
  std::smatch m;
  std::regex_search(ready, m, std::regex("xid=(\\d+)"));
  return m[1];
}

// A window's place and size as the X server holds them, asked until `want` shows or the test's
// patience runs out.
std::string x_geometry(const std::string& window, const std::string& file,
                       const std::string& want) {
  std::string text;
  bool answered = true;
  standin::wait_for([&] {
    if (run("xdotool getwindowgeometry " + window + " > " + file) != 0) return !(answered = false);
    std::ifstream g(file);
    text.assign(std::istreambuf_iterator<char>(g), std::istreambuf_iterator<char>());
    return text.find(want) != std::string::npos;
  });
  return answered ? text : "no answer";
}

// These tests need an X server (xvfb-run); without one they fail at once instead of waiting.
class HostWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_FAIL() << "no X server: run under xvfb-run";
  }
};

TEST_F(HostWindows, TheMainWindowOpensAtItsFirstSizeAndFurtherWindowsFromSpecs) {
  Probe p({"ULRA_APP_ID="});
  EXPECT_FALSE(p.wait_line("^completions taken$").empty());
  std::string ready = p.wait_line("^ready driver=x11 ");
  ASSERT_FALSE(ready.empty());
  EXPECT_NE(ready.find("driver=x11"), std::string::npos) << ready;
  EXPECT_FALSE(p.wait_line("^frame0 640 480 1$").empty());
  // Shown once its first frame was presented, at that size.
  std::string geometry = "/tmp/host-geometry-" + std::to_string(getpid());
  ASSERT_EQ(run("xdotool getwindowgeometry " + xid_of(ready) + " > " + geometry), 0);
  std::ifstream in(geometry);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(geometry);
  EXPECT_NE(text.find("Geometry: 640x480"), std::string::npos) << text;
  EXPECT_FALSE(p.wait_line("^state [57]$").empty());
  // The desktop's decorations follow the window's theme variant.
  p.say("dark 1");
  ASSERT_FALSE(p.wait_line("^dark$").empty());
  EXPECT_EQ(theme_variant(std::stoul(xid_of(ready))), "dark");
  p.say("resize 700x500");
  EXPECT_FALSE(p.wait_line("^RESIZED 700x500$").empty());
  EXPECT_FALSE(p.wait_line("^frame0 700 500 1$").empty());
  p.say("resize 700x");
  EXPECT_FALSE(p.wait_line("^resize 0$").empty());

  p.say(
      R"(open {"role":"tray","title":"Tray","w":280,"h":368,"minW":200,"minH":200,"inset":true})");
  EXPECT_FALSE(p.wait_line("^opened 1$").empty());
  EXPECT_FALSE(p.wait_line("^frame1 280 368 1$").empty());
  for (int i = 2; i <= 16; ++i) p.say("open {\"w\":100,\"h\":80,\"minW\":50,\"minH\":50}");
  EXPECT_FALSE(p.wait_line("^opened 15$").empty());
  size_t at = 0;
  EXPECT_FALSE(p.wait_line("^opened 0$", standin::patience_left_s(), &at)
                   .empty());  // a sixteenth has no slot
  EXPECT_FALSE(p.wait_line("^frame15 100 80 1$").empty());
}

TEST_F(HostWindows, FurtherWindowsCascadeRememberTheirPlaceAndTheLastEndsAHiddenMain) {
  Probe p({"ULRA_APP_ID="});
  ASSERT_FALSE(p.wait_line("^ready driver=x11 ").empty());
  auto pos = [&](int i) {
    size_t mark = p.count();
    p.say("pos " + std::to_string(i));
    std::smatch m;
    std::string line =
        p.wait_line("^pos " + std::to_string(i) + " ", standin::patience_left_s(), nullptr, mark);
    if (!std::regex_search(line, m, std::regex("^pos \\d+ (-?\\d+) (-?\\d+)$"))) {
      std::string said;
      for (const std::string& l : p.lines()) said += l + "\n";
      ADD_FAILURE() << "no place for window " << i << " (\"" << line << "\"); the probe said:\n"
                    << said;
      return std::make_pair(-1, -1);
    }
    return std::make_pair(std::stoi(m[1]), std::stoi(m[2]));
  };
  std::string spec = R"(open {"role":"note","w":300,"h":200,"minW":100,"minH":100})";
  p.say(spec);
  ASSERT_FALSE(p.wait_line("^opened 1$").empty());
  p.say(spec);
  ASSERT_FALSE(p.wait_line("^opened 2$").empty());
  ASSERT_FALSE(p.wait_line("^frame2 300 200 1$").empty());
  auto first = pos(1), second = pos(2);
  EXPECT_EQ(second.first, first.first + 28);  // beside the newest window of the same role
  EXPECT_EQ(second.second, first.second + 28);
  p.say("closewin 1");
  ASSERT_FALSE(p.wait_line("^closed 1$").empty());
  p.say("closewin 2");
  ASSERT_FALSE(p.wait_line("^closed 2$").empty());
  size_t mark = p.count();
  p.say(spec);
  ASSERT_FALSE(p.wait_line("^opened 1$", standin::patience_left_s(), nullptr, mark).empty());
  EXPECT_EQ(pos(1), second);  // the geometry of the one closed last
  // Without an app id, closing the main window while another is open hides it; closing that
  // last one then ends the process.
  p.say("command 3");
  EXPECT_FALSE(p.wait_line("^win: closed, hidden while a window beside it is open$").empty());
  p.say("closewin 1");
  EXPECT_EQ(p.wait_exit(), 0);
}

TEST_F(HostWindows, AWindowOfItsOwnRunsInAProcessThatEndsWithItsParent) {
  Probe p({"ULRA_APP_ID="});
  size_t at = 0;
  std::string main_ready =
      p.wait_line("^ready driver=x11 .* windows=1$", standin::patience_left_s(), &at);
  ASSERT_FALSE(main_ready.empty());
  p.say("own tray");
  EXPECT_FALSE(p.wait_line("^own 1$").empty());
  // The window process prints into the same output.
  std::string child =
      p.wait_line("^ready driver=x11 .* windows=0$", standin::patience_left_s(), nullptr, at + 1);
  ASSERT_FALSE(child.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(child, m, std::regex("pid=(\\d+)")));
  pid_t pid = std::stoi(m[1]);
  // Brought forward: above the main window again (no window manager here, so stacked directly).
  unsigned long main_xid = std::stoul(xid_of(main_ready)), child_xid = std::stoul(xid_of(child));
  // Tried until the child has shown its window.
  bool forward = standin::wait_for([&] {
    raise_window(main_xid);
    if (!stacked_above(main_xid, child_xid)) return false;  // shown on top just now
    size_t mark = p.count();
    p.say("forward tray");
    EXPECT_FALSE(p.wait_line("^forward 1$", standin::patience_left_s(), nullptr, mark).empty());
    return stacked_above(child_xid, main_xid);
  });
  EXPECT_TRUE(forward);
  p.say("forward note");
  EXPECT_FALSE(p.wait_line("^forward 0$").empty());
  p.say("quit");
  EXPECT_EQ(p.wait_exit(), 0);
  bool ended = standin::wait_for([&] { return kill(pid, 0) != 0; });
  EXPECT_TRUE(ended);
  if (!ended) kill(pid, SIGKILL);
}

TEST_F(HostWindows, TheImeScriptDrivesTheCallbacksFrameByFrameAndEnds) {
  char tmpl[] = "/tmp/host-shots-XXXXXX";
  std::string shots = mkdtemp(tmpl);
  Probe p({"ULRA_APP_ID=", "ULRA_SCRIPT=ime", "ULRA_SHOT_DIR=" + shots, "ULRA_SHOT_SCREEN=1",
           "PROBE_GROUND=1"});
  EXPECT_EQ(p.wait_exit(), 0);
  std::vector<std::string> all = p.lines();
  auto index = [&](const std::string& line) {
    auto at = std::find(all.begin(), all.end(), line);
    EXPECT_NE(at, all.end()) << line;
    return at - all.begin();
  };
  // Shots are offscreen pictures of the renderer, written between the script's steps.
  EXPECT_LT(index("SHOT " + shots + "/01-start.png ok"), index("text 1 ni'hao 6"));
  EXPECT_TRUE(fs::exists(shots + "/01-start.png"));
  // Each shot is also taken from the screen, and it shows what was drawn.
  EXPECT_EQ(index("SHOT screen ok"), index("SHOT " + shots + "/01-start.png ok") + 1);
  auto picture = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    ulra::os::image::Picture out;
    int32_t nw = 0, nh = 0;
    EXPECT_TRUE(ulra::os::image::decode_picture(bytes.data(), bytes.size(), 4096, out, nw, nh))
        << path;
    return out;
  };
  ulra::os::image::Picture drawn = picture(shots + "/01-start.png"),
                           shown = picture(shots + "/01-start-screen.png");
  ASSERT_EQ(shown.width, drawn.width);
  ASSERT_EQ(shown.height, drawn.height);
  for (auto [x, y] : {std::pair{5, 5}, std::pair{drawn.width / 2, drawn.height / 2}}) {
    size_t at = (static_cast<size_t>(y) * drawn.width + x) * 4;
    EXPECT_NEAR(drawn.rgba[at + 2], 230, 2) << "the probe's ground is drawn";
    for (int c = 0; c < 3; ++c)
      EXPECT_NEAR(shown.rgba[at + c], drawn.rgba[at + c], 2) << x << "," << y << " channel " << c;
  }
  EXPECT_LT(index("text 1 ni'hao 6"), index("text 0 \xE4\xBD\xA0\xE5\xA5\xBD 0"));
  EXPECT_LT(index("text 1 shi'jie 3"), index("key 7 0"));
  EXPECT_LT(index("key 7 0"), index("SHOT " + shots + "/06-scrolled.png ok"));
  EXPECT_EQ(std::count(all.begin(), all.end(), "wheel 300 300 0 -120 4"), 40);
  fs::remove_all(shots);
}

TEST_F(HostWindows, InputReachesTheCallbacksInLogicalUnitsWithTheFrameworksModifiers) {
  Probe p({"ULRA_APP_ID=", "ULRA_SCALE=2"});
  std::string ready = p.wait_line("^ready driver=x11 ");
  ASSERT_FALSE(ready.empty());
  EXPECT_FALSE(p.wait_line("^frame0 640 480 2$").empty());
  std::string w = xid_of(ready);
  ASSERT_EQ(run("xdotool windowfocus --sync " + w + " mousemove --window " + w +
                " 100 60 sleep 0.2 click 1 click 3 click 5 sleep 0.2"),
            0);
  EXPECT_FALSE(p.wait_line("^pointer 1 50 30 0 src=0$").empty());
  EXPECT_FALSE(p.wait_line("^pointer 0 50 30 0 src=0$").empty());
  EXPECT_FALSE(p.wait_line("^pointer 2 50 30 0 src=0$").empty());
  EXPECT_FALSE(p.wait_line("^pointer 0 50 30 2 src=0$").empty());
  EXPECT_FALSE(p.wait_line("^wheel 50 30 0 100 4$").empty());  // a notch towards the user
  ASSERT_EQ(run("xdotool key ctrl+shift+k ctrl+Return a Next"), 0);
  EXPECT_FALSE(p.wait_line("^key 1107 3$").empty());
  EXPECT_FALSE(p.wait_line("^key 7 2$").empty());
  EXPECT_FALSE(p.wait_line("^key 1097 0$").empty());
  EXPECT_FALSE(p.wait_line("^key 16 0$").empty());
  EXPECT_FALSE(p.wait_line("^key 0 3$").empty());  // the modifiers' own report
  p.say("caret 1");
  ASSERT_FALSE(p.wait_line("^caret 1$").empty());
  size_t mark = p.count();
  ASSERT_EQ(run("xdotool type --delay 20 'b'; xdotool key Next Return"), 0);
  EXPECT_FALSE(p.wait_line("^text 0 b 0$", standin::patience_left_s(), nullptr, mark).empty());
  EXPECT_FALSE(p.wait_line("^key 7 0$", standin::patience_left_s(), nullptr, mark).empty());
  // In a text field the letter comes as text only and Page Down sends nothing.
  std::vector<std::string> all = p.lines();
  for (size_t i = mark; i < all.size(); ++i) {
    EXPECT_NE(all[i], "key 1098 0");
    EXPECT_NE(all[i], "key 16 0");
  }
  // In a text field Ctrl+C is the copy key and Ctrl+X the cut key, never typed letters.
  mark = p.count();
  ASSERT_EQ(run("xdotool key ctrl+c ctrl+x"), 0);
  EXPECT_FALSE(p.wait_line("^key 13 2$", standin::patience_left_s(), nullptr, mark).empty());
  EXPECT_FALSE(p.wait_line("^key 14 2$", standin::patience_left_s(), nullptr, mark).empty());

  // Chords while recording a shortcut: the Super key reaches the window; AltGr types.
  mark = p.count();
  ASSERT_EQ(run("xdotool key super+shift+s"), 0);
  p.say("chords 1");
  ASSERT_FALSE(p.wait_line("^chords 1$").empty());
  ASSERT_EQ(run("xdotool key super+shift+s ctrl+alt+q"), 0);
  size_t chord = 0;
  EXPECT_FALSE(p.wait_line("^key 1115 9$", standin::patience_left_s(), &chord, mark).empty());
  EXPECT_FALSE(p.wait_line("^key 1113 6$", standin::patience_left_s(), nullptr, mark).empty());
  all = p.lines();
  for (size_t i = mark; i < chord; ++i) EXPECT_NE(all[i], "key 1115 9");  // not before capture
  p.say("chords 0");
  ASSERT_FALSE(p.wait_line("^chords 0$").empty());

  // Back and forward; the back request goes to its own callback only when enabled.
  p.say("back 1");
  ASSERT_FALSE(p.wait_line("^back 1$").empty());
  ASSERT_EQ(run("xdotool key alt+Left alt+Right"), 0);
  EXPECT_FALSE(p.wait_line("^back 2 0 1 0$").empty());
  EXPECT_FALSE(p.wait_line("^key 40 0$").empty());

  // Let through, Alt with an arrow is a key with its Alt bit; Alt+Left still goes back while
  // back handling is on, and is a key once it is off.
  p.say("altarrows");
  ASSERT_FALSE(p.wait_line("^altarrows$").empty());
  mark = p.count();
  ASSERT_EQ(run("xdotool key alt+Up alt+Left"), 0);
  EXPECT_FALSE(p.wait_line("^key 5 4$", standin::patience_left_s(), nullptr, mark).empty());
  EXPECT_FALSE(p.wait_line("^back 2 0 1 0$", standin::patience_left_s(), nullptr, mark).empty());
  p.say("back 0");
  ASSERT_FALSE(p.wait_line("^back 0$").empty());
  mark = p.count();
  ASSERT_EQ(run("xdotool key alt+Left"), 0);
  EXPECT_FALSE(p.wait_line("^key 3 4$", standin::patience_left_s(), nullptr, mark).empty());

  // A composition's caret in code points becomes UTF-16 units, clamped to its length; an input
  // method turned off by the mode ends the composition shown.
  mark = p.count();
  p.say("compose");
  EXPECT_FALSE(p.wait_line("^text 1 \xE4\xBD\xA0"
                           "xy 3$",
                           10, nullptr, mark)
                   .empty());
  p.say("imemode 3");
  EXPECT_FALSE(p.wait_line("^text 1  0$", standin::patience_left_s(), nullptr, mark).empty());
}

TEST_F(HostWindows, DroppedFilesAndWordsBecomeDropMessagesAtThePointer) {
  Probe p({"ULRA_APP_ID=", "ULRA_SCALE=2"});
  std::string ready = p.wait_line("^ready driver=x11 ");
  ASSERT_FALSE(ready.empty());
  EXPECT_FALSE(p.wait_line("^frame0 640 480 2$").empty());
  std::string w = xid_of(ready);
  ASSERT_EQ(run("xdotool mousemove --window " + w + " 100 60 sleep 0.2"), 0);
  fs::path file = fs::temp_directory_path() / ("drop-" + std::to_string(getpid()) + ".txt");
  std::ofstream(file) << "abc";
  p.say("drop " + file.string());
  EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"drop\",\"x\":50\\.0,\"y\":30\\.0,"
                           "\"pick\":1,\"wid\":0,\"paths\":\\[\\{\"path\":\"" +
                           file.string() + "\",\"dir\":false,\"size\":3\\}\\]\\}$")
                   .empty());
  p.say("dropwords hello");
  EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"words\",\"x\":50\\.0,\"y\":30\\.0,"
                           "\"wid\":0,\"text\":\"hello\"\\}$")
                   .empty());
  fs::remove(file);
}

TEST_F(HostWindows, TheRunLoopKeepsTheLatestMoveAndBreaksOffPumpingForAWaitingFrame) {
  // Passes at most 120 a second: a frame waits its turn no longer than a few presses take.
  Probe p({"ULRA_APP_ID=", "ULRA_FRAMES_MOST=120"});
  ASSERT_FALSE(p.wait_line("^ready driver=x11 ").empty());
  size_t mark = p.count();
  p.say("coalesce");
  size_t click = 0;
  ASSERT_FALSE(p.wait_line("^pointer 0 7 9 0", standin::patience_left_s(), &click, mark).empty());
  std::vector<std::string> all = p.lines();
  std::vector<std::string> moves;
  // Only the pushed moves (x, 2x); the X server may add one of its own.
  std::regex pushed("^pointer 1 (\\d+) (\\d+) ");
  for (size_t i = mark; i < click; ++i) {
    std::smatch m;
    if (std::regex_search(all[i], m, pushed) && std::stoi(m[2]) == 2 * std::stoi(m[1]))
      moves.push_back(all[i]);
  }
  ASSERT_EQ(moves.size(), 1u) << moves[0];
  EXPECT_EQ(moves[0], "pointer 1 100 200 0 src=0");

  mark = p.count();
  p.say("burst");
  size_t last_press = 0;
  ASSERT_FALSE(p.wait_line("^press 39 ", standin::patience_left_s(), &last_press, mark).empty());
  // The frame after the last press: its line may already be followed by others when this asks.
  ASSERT_FALSE(
      p.wait_line("^tick [0-9.]+ [0-9.]+$", standin::patience_left_s(), nullptr, last_press + 1)
          .empty());
  all = p.lines();
  // Each run of presses between two frames: how many, and from the first's start to the last's
  // end in ms.
  // `since` is when the frame before the run began (its first press where none was seen): the
  // pump that ran the presses started between the two. `waited` is how long the window thread
  // waited for a processor from that frame to the next, which a loaded machine takes from the
  // pump without a press to show for it.
  struct Run {
    int presses = 0;
    double since = -1, from = 0, to = 0, waited_at = -1, waited = 0;
  };
  std::vector<Run> runs(1);
  std::regex press("^press \\d+ ([0-9.]+) ([0-9.]+)$");
  std::regex tick("^tick ([0-9.]+) ([0-9.]+)$");
  for (size_t i = mark; i < all.size(); ++i) {
    std::smatch m;
    if (std::regex_match(all[i], m, press)) {
      if (runs.back().presses++ == 0) {
        runs.back().from = std::stod(m[1]);
        if (runs.back().since < 0) runs.back().since = runs.back().from;
      }
      runs.back().to = std::stod(m[2]);
    } else if (std::regex_match(all[i], m, tick)) {
      const double waited = std::stod(m[2]);
      if (runs.back().presses > 0) {
        if (runs.back().waited_at >= 0) runs.back().waited = waited - runs.back().waited_at;
        runs.emplace_back();
      }
      runs.back().since = std::stod(m[1]);
      runs.back().waited_at = waited;
    }
  }
  if (runs.back().presses == 0) runs.pop_back();
  int longest = 0;
  for (const Run& r : runs) longest = std::max(longest, r.presses);
  // Each press takes a millisecond: about four of them, then the waiting frame. A run broken
  // off with fewer is a fault only where its pump ran under that time: a busy machine
  // stretches each press, and can hold the pump up before its first (the last run ends with
  // the presses, not at the frame).
  for (size_t i = 0; i + 1 < runs.size(); ++i) {
    if (runs[i].presses < 4) {
      EXPECT_GE(runs[i].to - runs[i].since + runs[i].waited, 3.5)
          << "run " << i << ": " << runs[i].presses << " presses broken off after "
          << runs[i].to - runs[i].since << " ms from the frame before, "
          << runs[i].to - runs[i].from << " from the first press, the thread kept waiting "
          << runs[i].waited << " ms";
    }
  }
  EXPECT_LE(longest, 8);
  EXPECT_GE(static_cast<int>(runs.size()), 5);
}

TEST_F(HostWindows, TheAppDrawnTitleBarAndTheMainWindowsPlacement) {
  char tmpl[] = "/tmp/host-place-XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string id = "place-" + std::to_string(getpid());
  std::vector<std::string> env = {"ULRA_APP_ID=" + id, "PROBE_DRAWN=1", "XDG_RUNTIME_DIR=" + base,
                                  "XDG_DATA_HOME=" + base + "/data",
                                  "XDG_STATE_HOME=" + base + "/state"};
  {
    Probe p(env);
    std::string ready = p.wait_line("^ready driver=x11 ");
    ASSERT_FALSE(ready.empty());
    std::string w = xid_of(ready);
    p.say("maxrect 500 0 40 30");
    ASSERT_FALSE(p.wait_line("^maxrect$").empty());
    size_t mark = p.count();
    ASSERT_EQ(run("xdotool mousemove --window " + w + " 510 10 sleep 0.2"), 0);
    p.say("hovered");
    EXPECT_FALSE(
        p.wait_line("^hovered 1 drawn 1$", standin::patience_left_s(), nullptr, mark).empty());
    // The maximise button's area is the host's: the app sees no pointer there.
    std::vector<std::string> all = p.lines();
    for (size_t i = mark; i < all.size(); ++i) EXPECT_NE(all[i].rfind("pointer 1 510", 0), 0u);
    // Fullscreen drops the drawn title bar and comes back to the size it had.
    mark = p.count();
    p.say("fullscreen 1");
    EXPECT_FALSE(
        p.wait_line("^fullscreen 1 drawn 0$", standin::patience_left_s(), nullptr, mark).empty());
    EXPECT_FALSE(
        p.wait_line("^frame0 1920 1080 1$", standin::patience_left_s(), nullptr, mark).empty());
    // With no window manager to honour the request, the window itself covers the screen.
    std::string screen = x_geometry(w, base + "/full", "Geometry: 1920x1080");
    EXPECT_NE(screen.find("Position: 0,0"), std::string::npos) << screen;
    EXPECT_NE(screen.find("Geometry: 1920x1080"), std::string::npos) << screen;
    p.say("fullscreen 0");
    EXPECT_FALSE(
        p.wait_line("^fullscreen 0 drawn 1$", standin::patience_left_s(), nullptr, mark).empty());
    EXPECT_FALSE(
        p.wait_line("^frame0 640 480 1$", standin::patience_left_s(), nullptr, mark).empty());
    std::string back = x_geometry(w, base + "/back", "Geometry: 640x480");
    EXPECT_NE(back.find("Geometry: 640x480"), std::string::npos) << back;
    ASSERT_EQ(
        run("xdotool mousemove --window " + w + " 100 100 windowmove " + w + " 140 120 sleep 0.3"),
        0);
    p.say("hovered");
    EXPECT_FALSE(
        p.wait_line("^hovered 0 drawn 1$", standin::patience_left_s(), nullptr, mark).empty());
    // Closing a window of an app with an id puts it away; here there is no notification area.
    p.say("command 3");
    EXPECT_FALSE(p.wait_line("^win: put away, minimized \\(no notification area\\)$").empty());
    p.say("quit");
    EXPECT_EQ(p.wait_exit(), 0);
  }
  std::ifstream in(base + "/state/" + id + "/window.json");
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(saved.find("\"x\":140,\"y\":120,\"w\":640,\"h\":480"), std::string::npos) << saved;
  {
    Probe p(env);
    std::string ready = p.wait_line("^ready driver=x11 ");
    ASSERT_FALSE(ready.empty());
    std::string geometry = base + "/geometry";
    ASSERT_EQ(run("xdotool getwindowgeometry " + xid_of(ready) + " > " + geometry), 0);
    std::ifstream g(geometry);
    std::string text((std::istreambuf_iterator<char>(g)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Position: 140,120"), std::string::npos) << text;
  }
  fs::remove_all(base);
}

TEST_F(HostWindows, ASecondStartHandsItsLinkToTheFirstAndEnds) {
  char tmpl[] = "/tmp/host-instance-XXXXXX";
  std::string base = mkdtemp(tmpl);
  std::string id = "probe-" + std::to_string(getpid());
  std::vector<std::string> env = {"ULRA_APP_ID=" + id, "ULRA_SCHEMES=glint",
                                  "XDG_RUNTIME_DIR=" + base, "XDG_DATA_HOME=" + base + "/data",
                                  "XDG_STATE_HOME=" + base + "/state"};
  Probe first(env);
  ASSERT_FALSE(first.wait_line("^ready driver=x11 ").empty());
  // Standard error is echoed masked.
  EXPECT_FALSE(first
                   .wait_line("probe: started with token=<cut>$", standin::patience_left_s(),
                              nullptr, 0, true)
                   .empty());
  // Hand-overs are outside input: a peer of another user is not answered at all, and a
  // malformed or foreign one of this user hands nothing over.
  std::string sock = base + "/ulra-" + id + ".sock";
  ASSERT_TRUE(fs::is_socket(sock));
  ASSERT_EQ(chmod(base.c_str(), 0711), 0);
  ASSERT_EQ(chmod(sock.c_str(), 0777), 0);
  if (getuid() == 0) {
    const std::u16string bad = u"glint://bad";
    pid_t child = fork();
    if (child == 0) {
      if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
      int status = send_hand_over(sock.c_str(), bad, false);
      _exit(status == 1 ? 0 : 1);  // 1: closed without the ready byte
    }
    int status = -1;
    standin::wait_for([&] { return waitpid(child, &status, WNOHANG) != 0; });
    if (status == -1) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  EXPECT_EQ(send_hand_over(sock.c_str(), u"", true), 0);  // a length far beyond any link
  EXPECT_EQ(send_hand_over(sock.c_str(), u"evil://x", false), 0);
  ASSERT_EQ(chmod(base.c_str(), 0700), 0);
  Probe second(env, {"--x", "glint://open/clip?token=abc123"});
  EXPECT_EQ(second.wait_exit(), 0);
  EXPECT_FALSE(
      second.wait_line("^win: the app runs already: handed to it with a link$", 2).empty());
  EXPECT_FALSE(first.wait_line("^win: opened with a link \\(glint://\\)$").empty());
  EXPECT_FALSE(
      first.wait_line(R"(^event system \{"link":"glint://open/clip\?token=abc123"\}$)").empty());
  for (const std::string& line : first.lines()) {
    EXPECT_EQ(line.find("glint://bad"), std::string::npos);
    EXPECT_EQ(line.find("evil"), std::string::npos);
  }
  // Perf lines reach their own files; the framework hears of their growth on channel 14.
  first.say("perf 1");
  EXPECT_FALSE(first.wait_line("^perf grew 1 bytes$").empty());
  first.say("quit");
  EXPECT_EQ(first.wait_exit(), 0);
  // The first process takes its socket with it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(sock)));
  // The log: begun, the masked standard-error line, no secret.
  std::string all;
  for (auto& e : fs::directory_iterator(base + "/state/" + id + "/logs")) {
    std::ifstream in(e.path());
    all += std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  EXPECT_NE(all.find("logs: begun, pid="), std::string::npos) << all;
  EXPECT_NE(all.find("probe: started with token=<cut>"), std::string::npos) << all;
  EXPECT_EQ(all.find("abc123"), std::string::npos) << all;
  EXPECT_NE(all.find("perf: on (turned on) pid="), std::string::npos) << all;
  EXPECT_NE(all.find("perf: a line from the probe"), std::string::npos) << all;
  fs::remove_all(base);
}

}  // namespace
