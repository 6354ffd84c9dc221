#pragma once
// Runs one case of this test binary in a fresh copy of it, with extra environment, and answers
// how it ended: tests of what happens while a process exits need a process of their own.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace exit_child {

inline int run(const std::string& filter,
               const std::vector<std::pair<std::string, std::string>>& env) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    const std::string flag = "--gtest_filter=" + filter;
    const char* argv[] = {"exit_child", flag.c_str(), nullptr};
    ::execv("/proc/self/exe", const_cast<char**>(argv));
    _exit(127);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

}  // namespace exit_child
