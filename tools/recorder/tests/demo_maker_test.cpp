// The demo data maker, as the stand-in recorder runs it: a first buffer, then the same folder
// followed, one segment more every segment length.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "polling.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

int segments_in(const fs::path& buffer) {
  int n = 0;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(buffer, ec))
    if (e.path().extension() == ".mp4" && e.path().string().find(".partial") == std::string::npos)
      ++n;
  return n;
}

// The maker in a group of its own, so that its encoder and writers end with it.
pid_t start_maker(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  if (::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ) != 0) pid = -1;
  posix_spawnattr_destroy(&attr);
  return pid;
}

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Ended at any moment (as a pause or a purge ends it), the maker leaves no temporary file and
// no half-made segment behind.
TEST(DemoMaker, AMakerEndedMidWriteLeavesNoTemporaryFiles) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  for (int ms : {250, 400, 550, 700, 850, 1000, 1150, 1300}) {
    fs::remove_all(root / "Buffer");
    pid_t pid = start_maker({"/bin/bash", DEMO_SCRIPT, root.string(), "--seconds", "60",
                             "--segment-seconds", "1", "--size", "64x36", "--no-state"});
    ASSERT_GT(pid, 0);
    ::usleep(ms * 1000);
    ::kill(-pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    for (const fs::path& folder : {root, root / "Buffer"})
      for (const std::string& name : names_in(folder))
        EXPECT_TRUE(name.find(".tmp.") == std::string::npos &&
                    name.find(".partial.") == std::string::npos)
            << name << " left after " << ms << " ms";
  }
  fs::remove_all(root);
}

// Made newest first, the first segment to appear ends the buffer, and the logs already cover the
// whole buffer: the application in front is known from the first segment on.
TEST(DemoMaker, NewestFirstWritesTheLogsBeforeAnySegment) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  pid_t pid =
      start_maker({"/bin/bash", DEMO_SCRIPT, root.string(), "--seconds", "8", "--segment-seconds",
                   "1", "--size", "64x36", "--newest-first", "--no-state"});
  ASSERT_GT(pid, 0);
  std::vector<std::string> first;
  ASSERT_TRUE(standin::wait_for(
      [&] {
        first.clear();
        for (const std::string& n : names_in(root / "Buffer"))
          if (n.size() == 23 && n.ends_with(".mp4")) first.push_back(n);
        return !first.empty();
      },
      60));
  std::string apps = standin::read((root / "apps.jsonl").string());
  EXPECT_EQ(std::count(apps.begin(), apps.end(), '\n'), 8) << apps;
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::vector<std::string> all;
  for (const std::string& n : names_in(root / "Buffer"))
    if (n.ends_with(".mp4")) all.push_back(n);
  ASSERT_EQ(all.size(), 8u);
  EXPECT_EQ(first.front(), all.back()) << "the first segment made is not the newest";
  fs::remove_all(root);
}

TEST(DemoMaker, FollowingAFolderThatHasSegmentsKeepsAddingThem) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const std::string first = std::string("bash '" DEMO_SCRIPT "' '") + root.string() +
                            "' --seconds 2 --segment-seconds 1 --size 64x36 >/dev/null 2>&1";
  ASSERT_EQ(std::system(first.c_str()), 0);
  ASSERT_EQ(segments_in(root / "Buffer"), 2);

  pid_t pid = start_maker({"/bin/bash", DEMO_SCRIPT, root.string(), "--keep", "--follow",
                           "--no-state", "--segment-seconds", "1", "--size", "64x36"});
  ASSERT_GT(pid, 0);
  const bool grew = standin::wait_for([&] { return segments_in(root / "Buffer") >= 4; }, 20);
  int status = 0;
  const bool still_running = ::waitpid(pid, &status, WNOHANG) == 0;
  ::kill(-pid, SIGTERM);
  ::waitpid(pid, &status, 0);
  ::usleep(100000);
  EXPECT_TRUE(still_running) << "the follower ended on its own";
  EXPECT_TRUE(grew) << segments_in(root / "Buffer") << " segments";
  fs::remove_all(root);
}

}  // namespace
