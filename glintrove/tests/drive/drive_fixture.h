#pragma once
// What the driven viewer tests share: one demo data folder per suite, a run of the viewer with a
// script and its output, and the clip folder a save writes into.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/recorder/tests/polling.h"

extern char** environ;

namespace drive_test {

inline std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct DriveViewer : ::testing::Test {
  // One demo data folder for the suite: making it takes longer than a run.
  static inline std::string data;
  std::string dir;
  // Set before run: variables that win over the inherited ones.
  std::vector<std::string> extra_env;
  // The viewer's process while run() runs it (-1 otherwise), for tests that act on it.
  std::atomic<pid_t> viewer_pid{-1};
  static void SetUpTestSuite() {
    if (!std::getenv("DISPLAY")) return;
    char tmpl[] = "/tmp/rovel-drive-data-XXXXXX";
    std::string root = ::mkdtemp(tmpl);
    std::string make = "bash '";
    make += DEMO_MAKER;
    make += "' '" + root + "/data' --seconds 20 > '" + root + "/make.log' 2>&1";
    if (std::system(make.c_str()) == 0) data = root;
  }
  static void TearDownTestSuite() {
    if (!data.empty()) std::system(("rm -rf '" + data + "'").c_str());
  }
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    ASSERT_FALSE(data.empty()) << "the demo data could not be made";
    char tmpl[] = "/tmp/rovel-drive-XXXXXX";
    dir = ::mkdtemp(tmpl);
  }
  void TearDown() override {
    if (!dir.empty() && !::testing::Test::HasFailure())
      std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Runs the viewer with the script; answers its exit code (-1: still running when the test's
  // patience ran out).
  int run(const std::string& script, std::string& out) {
    std::vector<std::string> env_text = {
        "ROVEL_ROOT=" + data + "/data", "ROVEL_NO_RECORDER=1",
        "SDL_AUDIODRIVER=dummy",        "ULRA_DRIVE=" + standin::patient(script),
        "ULRA_SHOT_DIR=" + dir,         "ULRA_APP_ID=rovel-drive-e2e-" + std::to_string(getpid())};
    // A home of the run's own, so nothing lands in the user's folders.
    for (std::string& v : standin::own_home(dir + "/home")) env_text.push_back(std::move(v));
    // A test's own value of a variable replaces the one above.
    std::erase_if(env_text, [&](const std::string& v) {
      std::string name = v.substr(0, v.find('=') + 1);
      return std::any_of(extra_env.begin(), extra_env.end(),
                         [&](const std::string& x) { return x.rfind(name, 0) == 0; });
    });
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0) continue;
      std::string name = v.substr(0, v.find('='));
      bool overridden = false;
      for (const std::string& x : extra_env) overridden |= x.rfind(name + "=", 0) == 0;
      if (overridden) continue;
      env_text.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string out_path = dir + "/viewer.out";
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    char* argv[] = {const_cast<char*>(VIEWER_PATH), nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, VIEWER_PATH, &files, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&files);
    if (rc != 0) return -2;
    viewer_pid = pid;
    int status = 0;
    if (standin::wait_for([&] { return ::waitpid(pid, &status, WNOHANG) == pid; })) {
      viewer_pid = -1;
      out = read(out_path);
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // A viewer that never ended says where each of its threads stood, for the failure's log.
    const std::string stacks = thread_stacks(pid);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    viewer_pid = -1;
    out = read(out_path) + stacks;
    return -1;
  }

  // Each thread of a running process: its name, state and kernel wait, and its stack when a
  // debugger is at hand.
  static std::string thread_stacks(pid_t pid) {
    std::string text = "\n== the viewer's threads when the test's patience ran out\n";
    std::error_code ec;
    const std::string task = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& t : std::filesystem::directory_iterator(task, ec)) {
      std::string stat = read(t.path() / "stat");
      size_t close = stat.rfind(')');
      std::string state = close != std::string::npos ? stat.substr(close + 2, 1) : "?";
      std::string name = read(t.path() / "comm");
      if (!name.empty() && name.back() == '\n') name.pop_back();
      text += t.path().filename().string() + " " + name + " " + state + " " +
              read(t.path() / "wchan") + "\n";
    }
    if (::access("/usr/bin/gdb", X_OK) == 0) {
      const std::string list = "/tmp/rovel-drive-threads-" + std::to_string(pid) + ".txt";
      std::system(("timeout 60 gdb -p " + std::to_string(pid) +
                   " -batch -ex 'thread apply all bt' > " + list + " 2>&1")
                      .c_str());
      text += read(list);
      std::remove(list.c_str());
    }
    return text;
  }
};

// The clip folder of a run: videos/ under the run's folder, through the desktop's user dirs.
inline std::string use_clip_folder(const std::string& dir, std::vector<std::string>& env) {
  std::system(("mkdir -p '" + dir + "/config' '" + dir + "/videos'").c_str());
  std::ofstream(dir + "/config/user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << dir << "/videos\"\n";
  env.push_back("XDG_CONFIG_HOME=" + dir + "/config");
  return dir + "/videos";
}

// The one file a save left under folder, empty when there is none or more than one.
inline std::string saved_file(const std::string& folder) {
  std::string list = folder + "/list.txt";
  std::system(
      ("find '" + folder + "' -type f -name '*.*' ! -name list.txt > '" + list + "'").c_str());
  std::stringstream in(read(list));
  std::string line, found;
  int n = 0;
  while (std::getline(in, line))
    if (!line.empty()) {
      found = line;
      ++n;
    }
  return n == 1 ? found : std::string{};
}

// The files a run's saves left under folder, oldest first.
inline std::vector<std::string> saved_files(const std::string& folder) {
  std::string list = folder + "/list.txt";
  std::system(("find '" + folder +
               "' -type f -name '*.*' ! -name list.txt -printf '%T@ %p\\n' | sort -n | cut -d' ' "
               "-f2- > '" +
               list + "'")
                  .c_str());
  std::stringstream in(read(list));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

}  // namespace drive_test
