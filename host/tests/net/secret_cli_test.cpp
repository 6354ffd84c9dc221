// The password-manager bridge: the tool runs from trusted places only, by argument vector,
// both outputs read at once, and a freed job's tool is killed.
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "host/net/secret_cli.h"

namespace ulra::os {
namespace {

namespace fs = std::filesystem;

std::atomic<int> completions{0};
std::atomic<int32_t> last_done{0};

std::string wait_output(int32_t job) {
  for (int i = 0; i < 1000; ++i) {
    std::string out = secret_cli_output(job);
    if (!out.empty()) return out;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

// The test tool, which echoes its arguments, writes heavy output or sleeps.
const char kTool[] =
    "#!/bin/sh\n"
    "case \"$1\" in\n"
    "  big) head -c 300000 /dev/zero | tr '\\0' a; head -c 300000 /dev/zero | tr '\\0' b "
    ">&2 ;;\n"
    "  sleep) echo $$ > \"$2\"; exec sleep 30 ;;\n"
    "  *) for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo err >&2; exit 3 ;;\n"
    "esac\n";

class SecretCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Trusted places must be owned by root (or this user here) up to the root folder and
    // writable by no one else. A build under a folder anyone may write (the system's
    // temporary folder) is not such a place, so the test makes its own private folder (0700)
    // under the first of these that is.
    std::vector<std::string> tried;
    for (const char* parent : std::vector<const char*>{TEST_BINARY_DIR, std::getenv("HOME"),
                                                       std::getenv("XDG_RUNTIME_DIR")}) {
      if (!parent || !*parent) continue;
      tried.push_back(parent);
      std::string pattern = (fs::path(parent) / "secret-cli-XXXXXX").string();
      if (!mkdtemp(pattern.data())) continue;
      base = pattern;
      fs::permissions(base, fs::perms(0700));
      fs::create_directories(base / "bin");
      fs::permissions(base / "bin", fs::perms(0755));
      tool = (base / "bin/op").string();
      std::ofstream(tool) << kTool;
      fs::permissions(tool, fs::perms(0755));
      if (secret_cli_path_trusted(tool, geteuid())) break;
      fs::remove_all(base);
      base.clear();
    }
    std::string places;
    for (const auto& t : tried) places += " " + t;
    ASSERT_FALSE(base.empty()) << "no private folder could be made under:" << places;
    SecretCliSettings s;
    s.places = {(base / "nowhere/op").string(), tool};
    s.owner = geteuid();
    s.done = [](int32_t job) {
      last_done = job;
      ++completions;
    };
    set_secret_cli_settings(s);
  }
  void TearDown() override {
    set_secret_cli_settings({});
    if (!base.empty()) fs::remove_all(base);
  }
  fs::path base;
  std::string tool;
};

TEST_F(SecretCli, RunsTheToolWithItsArgumentsAsGiven) {
  int before = completions;
  int32_t job = secret_cli_run("item\x1fget\x1fLogin \"x\" \\\x1f$(id)\x1fnot passed");
  EXPECT_EQ(wait_output(job),
            "3\x1f[item][get][Login \"x\" \\][$(id)]\x1f"
            "err\n\x1f");
  for (int i = 0; i < 100 && completions == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(completions, before + 1);
  EXPECT_EQ(last_done, job);
  secret_cli_free(job);
  EXPECT_EQ(secret_cli_output(job), "");
}

TEST_F(SecretCli, ReadsBothHeavyOutputsWithoutStalling) {
  int32_t job = secret_cli_run("big\x1f");
  std::string out = wait_output(job);
  EXPECT_EQ(out, "0\x1f" + std::string(300000, 'a') + "\x1f" + std::string(300000, 'b') + "\x1f");
  secret_cli_free(job);
}

TEST_F(SecretCli, FreeKillsARunningTool) {
  std::string pid_file = (base / "pid").string();
  int before = completions;
  int32_t job = secret_cli_run("sleep\x1f" + pid_file + "\x1f");
  for (int i = 0; i < 500 && !fs::exists(pid_file); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::ifstream in(pid_file);
  pid_t pid = 0;
  in >> pid;
  ASSERT_GT(pid, 0);
  secret_cli_free(job);
  bool gone = false;
  for (int i = 0; i < 300 && !gone; ++i) {
    gone = kill(pid, 0) != 0;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(completions, before);  // a freed job signals nothing
}

TEST_F(SecretCli, UntrustedPlacesAreNotRun) {
  fs::create_directories(base / "open");
  fs::permissions(base / "open", fs::perms(0777));
  fs::copy_file(tool, base / "open/op");
  fs::create_directories(base / "closed");
  fs::permissions(base / "closed", fs::perms(0755));
  fs::copy_file(tool, base / "closed/op");
  fs::permissions(base / "closed/op", fs::perms(0775));
  fs::create_symlink(base / "open/op", base / "bin/link");
  const struct {
    std::string path;
    bool trusted;
  } cases[] = {
      {tool, true},
      {(base / "open/op").string(), false},    // a folder others can write
      {(base / "closed/op").string(), false},  // a file others can write
      {(base / "bin/link").string(), false},   // leads into a folder others can write
      {"op", false},                           // no search path
      {"/tmp/op", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(secret_cli_path_trusted(c.path, geteuid()), c.trusted) << c.path;
  SecretCliSettings s;
  s.places = {(base / "open/op").string(), (base / "closed/op").string()};
  s.owner = geteuid();
  set_secret_cli_settings(s);
  int32_t job = secret_cli_run("x\x1f");
  EXPECT_EQ(wait_output(job), "-1\x1f\x1fop not found\x1f");
  secret_cli_free(job);
}

}  // namespace
}  // namespace ulra::os
