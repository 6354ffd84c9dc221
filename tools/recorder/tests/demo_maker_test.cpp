// The demo data maker, as the stand-in recorder runs it: a first buffer, then the same folder
// followed, one segment more every segment length; and as the tests run it, a buffer made
// before copied from its cache with its times moved to now.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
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

// A segment file's start from its name (YYYYMMDD-HHMMSS-mmm, UTC), in ms.
long long start_of(const std::string& name) {
  std::tm t{};
  int ms = 0;
  if (std::sscanf(name.c_str(), "%4d%2d%2d-%2d%2d%2d-%3d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<long long>(::timegm(&t)) * 1000 + ms;
}

// The buffer's files by name, each with its bytes.
std::map<std::string, std::string> files_of(const fs::path& folder) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    out[e.path().filename().string()] = standin::read(e.path().string());
  return out;
}

TEST(DemoMaker, ABufferMadeBeforeIsCopiedWithEveryTimeMovedToNow) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path made = root / "made", copied = root / "copied";
  // Three segments (the third has a marker) with gaps between them, so that the copy moves the
  // unrecorded stretches too.
  auto make = [&](const fs::path& folder) {
    return std::system(("ROVEL_DEMO_CACHE='" + (root / "cache").string() +
                        "' bash '" DEMO_SCRIPT "' '" + folder.string() +
                        "' --seconds 6 --segment-seconds 2 --size 64x36 --gap-every 1 "
                        "--gap-seconds 3 >/dev/null 2>&1")
                           .c_str());
  };
  ASSERT_EQ(make(made), 0);
  ::usleep(300000);
  ASSERT_EQ(make(copied), 0);

  const auto a = files_of(made / "Buffer"), b = files_of(copied / "Buffer");
  ASSERT_EQ(a.size(), 12u);
  ASSERT_EQ(b.size(), a.size());
  // Every file has its twin under a name later by one and the same span, with the same bytes.
  const long long moved = start_of(b.begin()->first) - start_of(a.begin()->first);
  EXPECT_GE(moved, 300);
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
    EXPECT_EQ(start_of(j->first) - start_of(i->first), moved) << i->first << " " << j->first;
    EXPECT_EQ(i->first.substr(i->first.find('.')), j->first.substr(j->first.find('.')));
    EXPECT_EQ(i->second, j->second) << j->first;
  }
  // Each log line's moment is moved by the same span; the rest of the line is as made.
  const std::regex at("\"at\":([0-9]+)");
  for (const char* log : {"apps.jsonl", "markers.jsonl", "windows.jsonl"}) {
    SCOPED_TRACE(log);
    std::istringstream x(standin::read((made / log).string())),
        y(standin::read((copied / log).string()));
    int lines = 0;
    for (std::string p, q; std::getline(x, p);) {
      ASSERT_TRUE(std::getline(y, q));
      std::smatch mp, mq;
      ASSERT_TRUE(std::regex_search(p, mp, at)) << p;
      ASSERT_TRUE(std::regex_search(q, mq, at)) << q;
      EXPECT_EQ(std::stoll(mq[1]) - std::stoll(mp[1]), moved) << q;
      EXPECT_EQ(std::regex_replace(p, at, ""), std::regex_replace(q, at, ""));
      ++lines;
    }
    EXPECT_GT(lines, 0);
    std::string more;
    EXPECT_FALSE(std::getline(y, more)) << more;
  }
  // The copy's own files name its own buffer.
  const std::string own = (copied / "Buffer").string();
  EXPECT_EQ(standin::read((copied / "buffers.json").string()),
            "{\"current\":\"" + own + "\",\"old\":[]}\n");
  EXPECT_NE(standin::read((copied / "state.json").string()).find("\"bufferDir\":\"" + own + "\""),
            std::string::npos);
  EXPECT_EQ(standin::read((copied / "settings.json").string()),
            standin::read((made / "settings.json").string()));
  fs::remove_all(root);
}

// Tests side by side make the same kind at once: each of them gets its whole folder, whichever
// keeps its copy, and each segment is encoded once, by the first of them (the others wait for
// it instead of spending the processors on the same pictures).
TEST(DemoMaker, MakersOfTheSameKindAtOnceEachMakeTheirFolder) {
  char tmpl[] = "/tmp/rovel-demo-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  // An encoder first on PATH that counts its runs and hands over to the one after it.
  fs::create_directories(root / "bin");
  {
    std::ofstream counter(root / "bin" / "ffmpeg");
    counter << "#!/bin/sh\necho run >> '" << (root / "encodes").string()
            << "'\nPATH=${PATH#*:} exec ffmpeg \"$@\"\n";
  }
  fs::permissions(root / "bin" / "ffmpeg", fs::perms::owner_all);
  std::string all;
  for (int i = 0; i < 3; ++i)
    all += "(PATH='" + (root / "bin").string() + "':\"$PATH\" ROVEL_DEMO_CACHE='" +
           (root / "cache").string() + "' bash '" DEMO_SCRIPT "' '" +
           (root / std::to_string(i)).string() +
           "' --seconds 4 --segment-seconds 2 --size 64x36 >/dev/null 2>&1 || echo failed >> '" +
           (root / "failed").string() + "') & ";
  ASSERT_EQ(std::system((all + "wait").c_str()), 0);
  EXPECT_EQ(standin::read((root / "failed").string()), "");
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(files_of(root / std::to_string(i) / "Buffer").size(), 8u) << i;
    EXPECT_NE(standin::read((root / std::to_string(i) / "apps.jsonl").string()), "") << i;
  }
  EXPECT_EQ(standin::read((root / "encodes").string()), "run\nrun\n");
  fs::remove_all(root);
}

}  // namespace
