// Drags from another program onto the host's window under an X server: a source of the test's
// own speaks XDND to the probe, which prints the "ulra.drop" events the framework would read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/window/xdnd.h"
#include "xdnd_source.h"

extern char** environ;

#include "tools/recorder/tests/polling.h"

namespace {

namespace fs = std::filesystem;
using ulra::os::regular_dropped_files;
using ulra::os::uri_list_paths;

// The probe program, its output read line by line.
class Probe {
 public:
  // The test's own variables come before the inherited ones, so a lookup that takes the first
  // match, as glibc's getenv does, finds the test's value.
  explicit Probe(std::vector<std::string> env) {
    for (char** e = environ; *e; ++e) env.push_back(*e);
    // The pointers are taken only once `env` is complete, because a later push_back could move the
    // strings they point into.
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string path = (fs::path(PROBE_DIR) / "ulra_host_probe").string();
    std::vector<char*> argv{path.data(), nullptr};
    int out[2];
    // Close-on-exec keeps both pipe ends out of the probe, apart from the copy that dup2 places on
    // its standard output.
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    EXPECT_EQ(posix_spawn(&pid_, path.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    // The parent must drop its write end, or the reader would never see the end of the output and
    // the join in the destructor would hang.
    close(out[1]);
    reader_ = std::thread([this, fd = out[0]] {
      std::string pending;
      char buf[4096];
      for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        pending.append(buf, static_cast<size_t>(n));
        // One read may hold several lines or part of one: "rea" and then "dy\nx" stores "ready"
        // and leaves "x" pending. A last line without a newline is never stored.
        for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
          std::lock_guard<std::mutex> lock(m_);
          lines_.push_back(pending.substr(0, nl));
          pending.erase(0, nl + 1);
          cv_.notify_all();
        }
      }
      close(fd);
    });
  }
  // The order matters: killing the probe closes its end of the pipe, which ends the reader's loop,
  // and only then can the join return.
  ~Probe() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    reader_.join();
  }
  // Searches all lines since the start, so one printed before the call is found at once, and
  // asking again for the same pattern gives the same first match. Answers an empty string when the
  // time runs out.
  std::string wait_line(const std::string& pattern, double seconds = standin::patience_left_s()) {
    std::regex re(pattern);
    std::unique_lock<std::mutex> lock(m_);
    std::string found;
    cv_.wait_for(lock, std::chrono::duration<double>(seconds), [&] {
      for (const std::string& l : lines_)
        if (std::regex_search(l, re)) return found = l, true;
      return false;
    });
    return found;
  }
  // Counts what has been read so far without waiting. For a firm number, first wait for a line
  // that the probe prints after those being counted.
  int count(const std::string& pattern) {
    std::regex re(pattern);
    std::lock_guard<std::mutex> lock(m_);
    int n = 0;
    for (const std::string& l : lines_) n += std::regex_search(l, re) ? 1 : 0;
    return n;
  }

 private:
  pid_t pid_ = 0;
  std::thread reader_;
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Escapes only dots, so "a b.txt" becomes "a b\.txt"; other regex characters pass through
// unchanged.
std::string escaped(const std::string& s) {
  return std::regex_replace(s, std::regex("\\."), "\\.");
}

// A folder holding what a file manager may hand over: a file, a link to it, a FIFO, a folder.
struct Fixture {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // folder.
  fs::path dir = fs::temp_directory_path() / ("xdnd-" + std::to_string(getpid()));
  Fixture() {
    fs::create_directories(dir / "folder");
    // The three bytes are the "size":3 expected in the drop event, and the space in the name makes
    // uri() and the decoder deal with %20.
    std::ofstream(dir / "a b.txt") << "abc";
    fs::create_symlink(dir / "a b.txt", dir / "link");
    mkfifo((dir / "fifo").c_str(), 0600);
  }
  ~Fixture() { fs::remove_all(dir); }
  std::string uri(const std::string& name) const {
    return "file://" + std::regex_replace((dir / name).string(), std::regex(" "), "%20");
  }
};

TEST(DroppedPaths, AUriListGivesTheLocalFilesPercentDecoded) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  } cases[] = {
      {"file:///tmp/a%20b.txt\r\nfile:///tmp/c\r\n", {"/tmp/a b.txt", "/tmp/c"}},
      {"# a comment\r\n\r\nfile://localhost/tmp/x", {"/tmp/x"}},
      {"http://example.org/x\nfile://elsewhere/tmp/y\nfile:///tmp/z", {"/tmp/z"}},
      // A broken escape or a NUL byte would name another file than the one shown.
      {"file:///tmp/a%2\nfile:///tmp/b%00c\nfile:///tmp/%41", {"/tmp/A"}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(uri_list_paths(c.list), c.paths) << c.list;
}

// The link points to the very file that passes, so a check that followed links would list a second
// path. /dev/null stands for devices, and the relative path names no place a drop could mean.
TEST(DroppedPaths, OnlyRegularFilesPassNeitherLinksNorFifosNorFolders) {
  Fixture f;
  std::vector<std::string> in = {(f.dir / "a b.txt").string(),
                                 (f.dir / "link").string(),
                                 (f.dir / "fifo").string(),
                                 (f.dir / "folder").string(),
                                 (f.dir / "missing").string(),
                                 "/dev/null",
                                 "relative.txt"};
  EXPECT_EQ(regular_dropped_files(in), std::vector<std::string>{(f.dir / "a b.txt").string()});
}

// One drag runs on a display at a time: tests sharing a display take turns.
class Xdnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display) GTEST_FAIL() << "no X server: run under xvfb-run";
    // The display is part of the name, so only tests on the same one wait for each other: ":99"
    // gives /tmp/ulra-xdnd-test:99.lock.
    std::string name = std::string("/tmp/ulra-xdnd-test") + display + ".lock";
    // Close-on-exec matters here: a probe that inherited the descriptor would share the lock and
    // could hold it after TearDown.
    lock_ = open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lock_ >= 0) flock(lock_, LOCK_EX);
  }
  void TearDown() override {
    // Closing the only descriptor releases the lock. It is -1 when SetUp stopped early or the file
    // could not be opened.
    if (lock_ >= 0) close(lock_);
  }
  int lock_ = -1;
};

TEST_F(Xdnd, AFileDragIsToldItsPositionsAndItsDropCarriesOnlyTheRegularFiles) {
  Fixture f;
  Probe p({"ULRA_APP_ID=", "ULRA_SCALE=2"});
  std::string ready = p.wait_line("^ready driver=x11 ");
  ASSERT_FALSE(ready.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ready, m, std::regex("xid=(\\d+)")));
  unsigned long window = std::stoul(m[1]);
  // More than three types: the target reads the list from the source window.
  DragSource s(
      {"x-special/gnome-icon-list", "text/plain;charset=utf-8", "UTF8_STRING", "text/uri-list"},
      f.uri("a b.txt") + "\r\n" + f.uri("link") + "\r\n" + f.uri("fifo") + "\r\n" +
          f.uri("folder") + "\r\n");
  ASSERT_TRUE(s.ok());
  // The window names a proxy, so this drag also covers messages that are delivered to one window
  // while naming another.
  EXPECT_NE(s.proxy_of(window), window);
  int ox = 0, oy = 0;
  s.origin_of(window, ox, oy);

  s.enter(window);
  // Positions are sent in root pixels, while events are in the window's own units at scale 2: the
  // offset 300, 201 is reported as 150.0, 100.5.
  DragStatus st = s.position(window, ox + 300, oy + 201);
  ASSERT_TRUE(st.got);
  EXPECT_TRUE(st.accept && st.copy && st.wants_positions);
  EXPECT_EQ(std::vector<int>({st.x, st.y, st.w, st.h}), std::vector<int>({ox, oy, 1280, 960}));
  EXPECT_FALSE(
      p.wait_line(
           "^event ulra\\.drop \\{\"type\":\"over\",\"x\":150\\.0,\"y\":100\\.5,\"wid\":0\\}$")
          .empty());
  EXPECT_TRUE(s.position(window, ox + 400, oy + 100).accept);
  EXPECT_FALSE(
      p.wait_line(
           "^event ulra\\.drop \\{\"type\":\"over\",\"x\":200\\.0,\"y\":50\\.0,\"wid\":0\\}$")
          .empty());

  // The drop message carries no position, so the event repeats the last one sent, 400 / 2 and 100
  // / 2. Of the four URIs offered, only the regular file is left in its paths.
  EXPECT_TRUE(s.drop(window));
  EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"drop\",\"x\":200\\.0,\"y\":50\\.0,"
                           "\"pick\":1,\"wid\":0,\"paths\":\\[\\{\"path\":\"" +
                           escaped((f.dir / "a b.txt").string()) +
                           "\",\"dir\":false,\"size\":3\\}\\]\\}$")
                   .empty());

  // Leaving after entering with files says so once.
  s.enter(window);
  EXPECT_TRUE(s.position(window, ox + 10, oy + 10).accept);
  s.leave(window);
  EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"left\",\"wid\":0\\}$").empty());
  // One for each of the three positions sent. Lines are stored in the order they are printed, so
  // having seen "left" means the earlier ones are already in.
  EXPECT_EQ(p.count("\"type\":\"over\""), 3);
}

TEST_F(Xdnd, WordsDropAsTextWithoutHoverAndWhatIsNeitherIsRefused) {
  Fixture f;
  Probe p({"ULRA_APP_ID="});
  std::string ready = p.wait_line("^ready driver=x11 ");
  ASSERT_FALSE(ready.empty());
  std::smatch m;
  ASSERT_TRUE(std::regex_search(ready, m, std::regex("xid=(\\d+)")));
  unsigned long window = std::stoul(m[1]);
  int ox = 0, oy = 0;
  {
    // Each source lives in its own block, so its connection closes and gives up the selection
    // before the next one claims it. The window's origin is read once here and reused by the later
    // drags.
    DragSource s({"text/plain;charset=utf-8"}, "你好 words");
    s.origin_of(window, ox, oy);
    s.enter(window);
    EXPECT_TRUE(s.position(window, ox + 20, oy + 30).accept);
    EXPECT_TRUE(s.drop(window));
    EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"words\",\"x\":20\\.0,\"y\":30\\.0,"
                             "\"wid\":0,\"text\":\"你好 words\"\\}$")
                     .empty());
  }
  {
    // A picture alone: refused, and the drop is finished as not taken.
    DragSource s({"image/png"}, "not a picture");
    s.enter(window);
    // A refusal is still an answer: `got` is true while `accept` is false, which a silent target
    // would not give.
    DragStatus st = s.position(window, ox + 20, oy + 30);
    EXPECT_TRUE(st.got);
    EXPECT_FALSE(st.accept);
    bool finished = false;
    EXPECT_FALSE(s.drop(window, &finished));
    EXPECT_TRUE(finished);
  }
  {
    // Files of which none is regular: the drop is not taken and the drag ends as left.
    DragSource s({"text/uri-list"}, f.uri("fifo") + "\r\n");
    s.enter(window);
    // Accepted at this stage because the type offered is a file list; that the list names only a
    // FIFO comes out when the data is fetched at the drop.
    EXPECT_TRUE(s.position(window, ox + 20, oy + 30).accept);
    bool finished = false;
    EXPECT_FALSE(s.drop(window, &finished));
    EXPECT_TRUE(finished);
    EXPECT_FALSE(p.wait_line("^event ulra\\.drop \\{\"type\":\"left\",\"wid\":0\\}$").empty());
  }
  // The single hover comes from the file list drag. The words and the picture were each sent a
  // position too, but must not print an "over" event.
  EXPECT_EQ(p.count("\"type\":\"over\""), 1);
  EXPECT_EQ(p.count("\"type\":\"drop\""), 0);
}

}  // namespace
