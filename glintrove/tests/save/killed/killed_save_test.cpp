// A viewer killed (SIGKILL) at a rename of its save, started again: the start takes what the
// killed save left, and the next save ends under exactly one clean name of the clip's own
// title, with no partial, busy marker or temporary left anywhere.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// The first 10 s of the demo buffer picked, the save sheet opened on "Original" (a save as is)
// and saved.
#define SAVE_FIRST_10S_AS_IS                                                 \
  "until Paused\nkey home\nwait 400\nkey i\nuntil =Whole screen\nwait 300\n" \
  "key shift+right\nwait 400\nkey shift+right\nwait 400\nkey o\nwait 300\n"  \
  "tap =Save\nuntil Save clip\ntap =Original\nuntil no re-encode\ntap =Save\n"

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::set<std::string> names_in(const std::string& folder) {
  std::set<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") out.insert(n);
    ::closedir(d);
  }
  return out;
}

struct KilledSave : ::testing::Test {
  std::string dir, data, clips;
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X server";
    char tmpl[] = "/tmp/rovel-killed-save-XXXXXX";
    dir = ::mkdtemp(tmpl);
    data = dir + "/data";
    clips = dir + "/clips";
    std::string make = std::string("bash '") + DEMO_MAKER + "' '" + data + "' --seconds 20 > '" +
                       dir + "/make.log' 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << read(dir + "/make.log");
    std::system(("mkdir -p '" + clips + "'").c_str());
  }
  void TearDown() override {
    if (!dir.empty() && !HasFailure()) std::system(("rm -rf '" + dir + "'").c_str());
  }
  // Runs the viewer with the script; answers its exit code, 128 + the signal that ended it,
  // or -1 when it still ran after the limit.
  int run(const std::string& script, const std::vector<std::string>& extra, std::string& out) {
    static int turn = 0;
    std::vector<std::string> env_text = {
        "ROVEL_ROOT=" + data,
        "ROVEL_OUT=" + clips,
        "ROVEL_NO_RECORDER=1",
        "SDL_AUDIODRIVER=dummy",
        "LANGUAGE=en",
        "ULRA_DRIVE=" + script,
        "ULRA_SHOT_DIR=" + dir,
        "ULRA_APP_ID=rovel-killed-save-" + std::to_string(getpid()) + "-" + std::to_string(++turn)};
    env_text.insert(env_text.end(), extra.begin(), extra.end());
    for (char** e = environ; *e; ++e) {
      std::string v = *e;
      if (v.rfind("ROVEL_", 0) == 0 || v.rfind("ULRA_", 0) == 0 || v.rfind("LANGUAGE=", 0) == 0)
        continue;
      if (v.rfind("LD_PRELOAD=", 0) == 0) continue;
      env_text.push_back(v);
    }
    std::vector<char*> envp;
    for (std::string& v : env_text) envp.push_back(v.data());
    envp.push_back(nullptr);
    std::string out_path = dir + "/viewer-" + std::to_string(turn) + ".out";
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
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    int status = 0;
    while (std::chrono::steady_clock::now() < until) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        out = read(out_path);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    out = read(out_path);
    return -1;
  }
};

TEST_F(KilledSave, ASaveAfterAKilledSaveEndsUnderOneCleanNameAndLeavesNothing) {
  struct Case {
    const char* name;
    const char* to;    // the end of the new name of the rename the viewer dies at
    const char* from;  // a part of its old name
    // A whole clip the killed save finished is given its name; a torn one is taken away.
    size_t fewest, most;
  };
  const Case cases[] = {
      // The busy marker put in place: the save's partial may still be written, or already
      // whole when the copy outran the marker.
      {"at the marker's rename", "/export.busy", ".tmp", 1, 2},
      // The partial moved to its final name: the partial is whole.
      {"at the partial's rename", ".mp4", ".partial.", 2, 2},
  };
  const std::regex clean("Rovel \\d{4}-\\d\\d-\\d\\d \\d\\d-\\d\\d-\\d\\d( \\(\\d+\\))?\\.mp4");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::system(("rm -rf '" + clips + "'/*").c_str());
    std::string out;
    int code =
        run(SAVE_FIRST_10S_AS_IS "until Saved a\nexit",
            {std::string("LD_PRELOAD=") + KILL_SHIM, std::string("ROVEL_KILL_AT_RENAME_TO=") + c.to,
             std::string("ROVEL_KILL_AT_RENAME_FROM=") + c.from,
             "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=0"},
            out);
    ASSERT_EQ(code, 128 + SIGKILL) << out;
    // Started again (no kill): it saves the same stretch.
    code = run(SAVE_FIRST_10S_AS_IS "until Saved a\nwait 300\nexit", {}, out);
    EXPECT_EQ(code, 0) << out;
    std::set<std::string> saved = names_in(clips);
    EXPECT_GE(saved.size(), c.fewest) << out;
    EXPECT_LE(saved.size(), c.most) << out;
    for (const std::string& name : saved) EXPECT_TRUE(std::regex_match(name, clean)) << name;
    for (const std::string& name : names_in(data)) {
      EXPECT_NE(name, "export.busy");
      EXPECT_FALSE(name.ends_with(".tmp")) << name;
    }
  }
}

}  // namespace
