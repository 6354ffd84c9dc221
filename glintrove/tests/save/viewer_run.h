#pragma once
// The viewer run as its own process on a data folder, with a drive script and variables of the
// test's own; its standard output and error go to one file that the test reads while it runs.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace viewer_run {

inline std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string command(const std::string& line) {
  std::string out;
  if (FILE* p = ::popen(line.c_str(), "r")) {
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

using standin::wait_for;

struct Viewer {
  pid_t pid{-1};
  std::string out_path;
  std::string out() const { return read(out_path); }
};

// Starts the viewer; `env` wins over the inherited variables (ROVEL_ and ULRA_ ones are never
// inherited).
inline Viewer start(const std::string& program, const std::string& out_path,
                    const std::vector<std::string>& env) {
  std::vector<std::string> text = env;
  auto given = [&](const std::string& v) {
    std::string name = v.substr(0, v.find('=') + 1);
    for (const std::string& x : env)
      if (x.rfind(name, 0) == 0) return true;
    return false;
  };
  // A home of the run's own beside its output, so nothing lands in the user's folders.
  for (std::string& v : standin::own_home(out_path.substr(0, out_path.rfind('/') + 1) + "home"))
    if (!given(v)) text.push_back(std::move(v));
  for (char** e = environ; *e; ++e) {
    std::string v = *e;
    if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0 || given(v)) continue;
    text.push_back(v);
  }
  std::vector<char*> envp;
  for (std::string& v : text) envp.push_back(v.data());
  envp.push_back(nullptr);
  Viewer v;
  v.out_path = out_path;
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&files, 1, 2);
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  if (posix_spawn(&v.pid, program.c_str(), &files, nullptr, argv, envp.data()) != 0) v.pid = -1;
  posix_spawn_file_actions_destroy(&files);
  return v;
}

// Waits for the viewer's end; answers its exit code (-1: still running when the test's patience
// ran out, then killed).
inline int finish(Viewer& v, std::string& out) {
  int status = 0;
  if (wait_for([&] { return ::waitpid(v.pid, &status, WNOHANG) == v.pid; })) {
    out = v.out();
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  ::kill(v.pid, SIGKILL);
  ::waitpid(v.pid, &status, 0);
  out = v.out();
  return -1;
}

// The viewer's first mapped window: its X id and its place on the screen.
struct Placed {
  std::string id;
  int x{0}, y{0};
};
inline Placed window_of(pid_t pid) {
  Placed p;
  std::istringstream ids(
      command("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null"));
  ids >> p.id;
  if (p.id.empty()) return p;
  std::string info = command("xwininfo -id " + p.id + " 2>/dev/null");
  auto number_after = [&](const std::string& key) {
    std::size_t at = info.find(key);
    return at == std::string::npos ? 0 : std::atoi(info.c_str() + at + key.size());
  };
  p.x = number_after("Absolute upper-left X:");
  p.y = number_after("Absolute upper-left Y:");
  return p;
}

}  // namespace viewer_run
