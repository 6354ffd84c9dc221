// The demo data maker, as the stand-in recorder runs it: a first buffer, then the same folder
// followed, one segment more every segment length.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(DemoMaker, FollowingAFolderThatHasSegmentsKeepsAddingThem) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const std::string first = std::string("bash '" DEMO_SCRIPT "' '") + root.string() +
                            "' --seconds 2 --segment-seconds 1 --size 64x36 >/dev/null 2>&1";
  ASSERT_EQ(std::system(first.c_str()), 0);
  ASSERT_EQ(segments_in(root / "Buffer"), 2);

  std::vector<std::string> args = {"/bin/bash", DEMO_SCRIPT,  root.string(),       "--keep",
                                   "--follow",  "--no-state", "--segment-seconds", "1",
                                   "--size",    "64x36"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  // In a group of its own, so that its encoder and writers end with it.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attr, 0);
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, argv[0], nullptr, &attr, argv.data(), environ), 0);
  posix_spawnattr_destroy(&attr);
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
