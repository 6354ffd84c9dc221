// The file-open dialog against a stand-in portal on a session bus of the test's own: what it
// asks for (several files, the picture filter) and what it hands back (local paths only);
// with neither a portal nor zenity a pick finds nothing; a pick job counts 0 while its
// dialog is open and is not freed under it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/shell/file_chooser.h"
#include "host/shell/file_slots.h"

extern char** environ;

namespace ulra::os {
namespace {

// A child whose standard output is read into a string as it comes.
struct Child {
  // Stays -1 when nothing was started. The destructor tests for that, because kill with -1 would
  // signal every process this user may signal.
  pid_t pid = -1;
  int out = -1;
  std::string seen;
  Child(std::vector<std::string> argv) {
    // Close-on-exec keeps both pipe ends out of the child; the copy made by dup2 on descriptor 1
    // loses that flag and is the one the child writes to.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    std::vector<char*> args;
    // The pointers lead into argv's own strings, which live until the constructor returns, and the
    // list must end in a null pointer.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (::posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    // With the write end closed on this side, read reports the end of output once the child has
    // gone instead of blocking for good.
    out = fds[0];
  }
  // Reads until the output holds text, or for at most 20 s.
  bool wait_for(const std::string& text) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buf[4096];
    while (seen.find(text) == std::string::npos && std::chrono::steady_clock::now() < until) {
      ssize_t n = ::read(out, buf, sizeof buf);
      // Both the end of output and a read error end up here, and the loop condition has already
      // shown that the text is missing.
      if (n <= 0) return false;
      seen.append(buf, size_t(n));
    }
    return seen.find(text) != std::string::npos;
  }
  ~Child() {
    if (pid > 0) {
      ::kill(pid, SIGTERM);
      ::waitpid(pid, nullptr, 0);
    }
    if (out >= 0) ::close(out);
  }
};

// A session bus of the test's own, named in DBUS_SESSION_BUS_ADDRESS while it lives.
struct OwnBus {
  // The daemon prints its address on descriptor 1, which Child reads. Without forking it keeps the
  // pid that Child later signals and waits for.
  Child daemon{{"dbus-daemon", "--session", "--nofork", "--print-address=1"}};
  std::string address;
  OwnBus() {
    // On failure the address stays empty and the variable is not set, which is what the tests
    // assert on first.
    if (!daemon.wait_for("\n")) return;
    address = daemon.seen.substr(0, daemon.seen.find('\n'));
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // This body runs before the daemon member is destroyed, so the variable is gone before the bus
  // stops.
  ~OwnBus() { ::unsetenv("DBUS_SESSION_BUS_ADDRESS"); }
};

std::string mock() { return std::string(TEST_SOURCE_DIR) + "/shell/mock_file_chooser.py"; }

TEST(FileChooser, ThePortalIsAskedForSeveralFilesAndItsAddressesComeBackAsPaths) {
  OwnBus bus;
  ASSERT_FALSE(bus.address.empty()) << "no dbus-daemon";
  // The answer strings become the script's arguments. In the first case four addresses give two
  // paths: "%20" turns into a space and the host "localhost" is accepted, while the https address
  // and the file on another host are left out.
  struct Case {
    int32_t mode;
    std::vector<std::string> answer;
    std::vector<std::string> want;
    bool pictures;
  } cases[] = {
      {1,
       {"file:///tmp/a%20b.png", "file://localhost/tmp/c.jpg", "https://example.org/d.png",
        "file://otherhost/e.png"},
       {"/tmp/a b.png", "/tmp/c.jpg"},
       true},
      {2, {"file:///tmp/notes.txt"}, {"/tmp/notes.txt"}, false},
      {2, {"cancel"}, {}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv = {"/usr/bin/python3", mock()};
    argv.insert(argv.end(), c.answer.begin(), c.answer.end());
    // Lives for one round only, so the portal of one case is stopped and reaped before the next
    // one starts.
    Child portal(argv);
    // The pick must not start before the script reports that it is up, or it could find no portal
    // on the bus.
    ASSERT_TRUE(portal.wait_for("up\n")) << portal.seen;
    EXPECT_EQ(choose_files(c.mode), c.want) << c.mode;
    // The script's report is still in the pipe when the pick returns; waiting for it is what
    // brings it into seen.
    ASSERT_TRUE(portal.wait_for("multiple")) << portal.seen;
    EXPECT_NE(portal.seen.find("multiple True"), std::string::npos) << portal.seen;
    const bool filtered = portal.seen.find("filter Pictures *.png *.jpg") != std::string::npos &&
                          portal.seen.find("*.avif") != std::string::npos;
    EXPECT_EQ(filtered, c.pictures) << portal.seen;
  }
}

TEST(FileChooser, WithNeitherAPortalNorZenityNothingIsPicked) {
  OwnBus bus;
  ASSERT_FALSE(bus.address.empty()) << "no dbus-daemon";
  const char* path = std::getenv("PATH");
  // A copy, since a later setenv may invalidate the pointer that getenv returned.
  std::string saved = path ? path : "";
  // An empty folder as the whole PATH means no zenity can be found, even where it is installed;
  // the pid keeps parallel runs apart.
  std::filesystem::path empty =
      std::filesystem::temp_directory_path() / ("ulra-no-zenity-" + std::to_string(::getpid()));
  std::filesystem::create_directories(empty);
  ::setenv("PATH", empty.c_str(), 1);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_TRUE(choose_files(2).empty());
  // The missing portal has to be noticed promptly, not after a long wait for a reply.
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(15));
  ::setenv("PATH", saved.c_str(), 1);
  std::filesystem::remove_all(empty);
}

TEST(FileChooser, ZenitysAnswerSplitsAtItsSeparatorAndKeepsOtherLineFeeds) {
  // The final line feed is dropped while one inside a name stays, so "/one\nline.txt" is a single
  // path. Empty output gives no paths, and an entry that does not start with a slash is left out.
  struct Case {
    std::string out;
    std::vector<std::string> want;
  } cases[] = {
      {"/a/b.png\x1f/c d/e.jpg\n", {"/a/b.png", "/c d/e.jpg"}},
      {"/one\nline.txt\n", {"/one\nline.txt"}},
      {"\n", {}},
      {"", {}},
      {"relative.txt\x1f/abs.txt\n", {"/abs.txt"}},
  };
  for (const Case& c : cases) EXPECT_EQ(zenity_paths(c.out, '\x1f'), c.want) << c.out;
}

TEST(FileChooser, AJobCountsNothingWhileItsDialogIsOpenAndIsNotFreedUnderIt) {
  PickJobs jobs;
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ulra-pick-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = (dir / "picked.txt").string();
  FILE* f = std::fopen(file.c_str(), "w");
  std::fputs("abc", f);
  std::fclose(f);
  const int32_t id = jobs.open();
  EXPECT_EQ(jobs.count(id), 0);
  EXPECT_EQ(jobs.state(id), 0);
  jobs.free(id);  // still the dialog's
  // Two paths go in but the count becomes 1, since the missing file is skipped.
  jobs.finish(id, {file, (dir / "missing").string()});
  EXPECT_EQ(jobs.count(id), 1);
  EXPECT_EQ(jobs.state(id), 1);
  EXPECT_EQ(jobs.bytes(id, 0), (Bytes{'a', 'b', 'c'}));
  const int32_t none = jobs.open();
  jobs.finish(none, {});
  // A finished pick without files counts -1, which tells it apart from the 0 of an open dialog.
  EXPECT_EQ(jobs.count(none), -1);
  // Now that the job is finished the free takes effect, and its id counts -1 from here on.
  jobs.free(id);
  EXPECT_EQ(jobs.count(id), -1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ulra::os
