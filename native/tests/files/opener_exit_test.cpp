// An opener may end while the process exits: the thread that waits for it notes its end after
// the statics of the process are torn down. The exit runs in a fresh copy of this test binary,
// with a stand-in opener that ends only once everything but the object below is destroyed; the
// copy ends with 0 only when the opener's end was noted and read back (under the address
// sanitizer a destroyed table of ends ends it with its report).
#include "native/files/files.h"
#include "native/tests/files/exit_child.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

namespace native = rovel::native;

namespace {

constexpr const char* kOpenerChild = "ROVEL_OPENER_EXIT_CHILD";
std::int32_t g_opener_ticket = 0;

// Made before every other static of the program, so torn down after all of them.
struct OpenerEndsLast {
  ~OpenerEndsLast() {
    const char* dir = std::getenv(kOpenerChild);
    if (!dir || g_opener_ticket == 0) return;
    std::ofstream(std::string(dir) + "/go") << "go\n";
    for (int i = 0; i < 2000; ++i) {
      const std::int32_t r = native::shell_open_result(g_opener_ticket);
      if (r == 1) return;
      if (r == -1) _exit(4);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    _exit(3);
  }
};
__attribute__((init_priority(101))) OpenerEndsLast opener_ends_last;

TEST(OpenersAtExit, Child) {
  const char* dir = std::getenv(kOpenerChild);
  if (!dir) GTEST_SKIP() << "run by the test below";
  g_opener_ticket = native::shell_open_start("/tmp");
  ASSERT_NE(g_opener_ticket, 0);
  std::exit(0);
}

TEST(OpenersAtExit, AnOpenerThatEndsWhileTheProcessEndsIsNotedWhole) {
  char tmpl[] = "/tmp/rovel-opener-exit-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  ASSERT_EQ(std::system(("mkdir -p '" + dir + "/bin'").c_str()), 0);
  const std::string opener = dir + "/bin/xdg-open";
  std::ofstream(opener) << "#!/bin/sh\nwhile [ ! -e '" << dir << "/go' ]; do sleep 0.01; done\n";
  ASSERT_EQ(::chmod(opener.c_str(), 0755), 0);
  const int status = exit_child::run(
      "OpenersAtExit.Child", {{kOpenerChild, dir}, {"PATH", dir + "/bin:" + std::getenv("PATH")}});
  ASSERT_GE(status, 0);
  std::system(("rm -rf '" + dir + "'").c_str());
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
