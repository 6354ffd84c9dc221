// A binding torn down with the statics at exit still asks for a frame, which pokes the frame
// watch. The poke runs in a fresh copy of this test binary, from an exit handler registered
// before the watch exists, so it runs after anything the watch's first use left to be torn
// down at exit. The copy ends with 0 only when the poke found the watch whole (under the address
// sanitizer a destroyed watch ends it with its report).
#include "frame_watch/frame_watch.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace ulra {
namespace {

constexpr const char* kChild = "ULRA_FRAME_WATCH_EXIT_CHILD";
const std::string kLong(200, 'w');

void poke_after_teardown() {
  const int64_t before = frame_watch().epoch;
  frame_watch_poke();
  const std::string seen = frame_watch().wait_label;
  if (frame_watch().epoch != before + 1 || seen != kLong) _exit(3);
  _exit(0);
}

TEST(FrameWatchAtExit, Child) {
  if (!std::getenv(kChild)) GTEST_SKIP() << "run by the test below";
  std::atexit(poke_after_teardown);
  frame_watch().wait_label = kLong;  // a text of its own on the heap
  frame_watch_poke();
  std::exit(0);
}

TEST(FrameWatchAtExit, APokeWhileTheProcessEndsFindsTheWatchWhole) {
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::setenv(kChild, "1", 1);
    const char* argv[] = {"frame_watch_exit", "--gtest_filter=FrameWatchAtExit.Child", nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace ulra
