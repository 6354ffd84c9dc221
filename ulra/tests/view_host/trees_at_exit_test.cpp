// The process ends with a window's tree still up (the main window's, or another window's such as
// the tray panel's): that tree is not torn down with the statics, so none of its nodes' going
// runs then. A going that ran would read state made after the tree
// (here a list first used by the root's builder, as the app's segment list is), which the
// statics' teardown destroys first. It runs in a fresh copy of this test binary ended by exit,
// as the host ends the program; the copy says on standard error whether a going ran.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "../app/runtime_fixture.h"
#include "app/windows.h"
#include "runtime/app.h"
#include "window_host/window_host.h"

namespace ulra {
namespace {

constexpr const char* kChild = "ULRA_TREES_AT_EXIT_CHILD";

std::vector<int>& made_after_the_tree() {
  static std::vector<int> list(64, 7);
  return list;
}

struct TreesAtExit : Runtime {};

TEST_F(TreesAtExit, Child) {
  const char* held_by = std::getenv(kChild);
  if (!held_by) GTEST_SKIP() << "run by the test below";
  start();
  make_view_tree([](View r) {
    made_after_the_tree();
    r.child([](View v) {
      v.on_gone([] {
        int sum = 0;
        for (int x : made_after_the_tree()) sum += x;
        std::fprintf(stderr, "gone ran at exit (%d)\n", sum);
      });
    });
  });
  if (std::string(held_by) == "another window") {
    window_trees[2] = current_view_tree;
    current_view_tree.reset();
    main_view_tree.reset();
  }
  std::fflush(nullptr);
  std::exit(0);
}

TEST(TreesAtExitRun, ATreeStillUpWhenTheProcessEndsRunsNoGoing) {
  for (const char* held_by : {"the main window", "another window"}) {
    SCOPED_TRACE(held_by);
    int err[2];
    ASSERT_EQ(::pipe(err), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::dup2(err[1], 2);
      ::close(err[0]);
      ::setenv(kChild, held_by, 1);
      const char* argv[] = {"trees_at_exit", "--gtest_filter=TreesAtExit.Child", nullptr};
      ::execv("/proc/self/exe", const_cast<char**>(argv));
      _exit(127);
    }
    ::close(err[1]);
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(err[0], buf, sizeof buf)) > 0;) said.append(buf, size_t(n));
    ::close(err[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n" << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
    EXPECT_EQ(said.find("gone ran at exit"), std::string::npos) << said;
  }
}

}  // namespace
}  // namespace ulra
