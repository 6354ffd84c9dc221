/*
 * Tests the file helpers against the real file system: atomic writes, ranged reads, listings,
 * moves, the trash, clock and time zone answers, text conversions and the folder watch. Tests that
 * touch files work in a temporary folder that is removed when they end, and they check results
 * with small readers of their own instead of the code under test. Cases that need a process limit,
 * a kill or a first call of the process run in a forked child, which reports through its exit
 * status or through what it leaves on disk.
 */
#include "native/files/files.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace native = rovel::native;

namespace {

// A folder of its own for each test, removed with its content when the test's scope ends. The
// template is an array because mkdtemp writes the chosen name into it.
struct TempDir {
  std::string path;
  TempDir() {
    char tmpl[] = "/tmp/rovel-files-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

// Sorted, since readdir promises no order. Names that start with a dot are left out, "." and ".."
// among them, and a folder that cannot be opened gives an empty list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  while (dirent* e = d ? ::readdir(d) : nullptr)
    if (e->d_name[0] != '.') out.push_back(e->d_name);
  if (d) ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

TEST(AtomicWrite, ReplacesContentAndLeavesNoTemporary) {
  TempDir dir;
  std::string target = dir / "settings.json";
  ASSERT_TRUE(native::write_file_atomic(target, "old"));
  ASSERT_TRUE(native::write_file_atomic(target, "new content"));
  EXPECT_EQ(slurp(target), "new content");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"});
  // The number given with the target is part of what sets the name, so two numbers do not share a
  // temporary.
  EXPECT_NE(native::atomic_temp_name(target, 1), native::atomic_temp_name(target, 2));
}

TEST(AtomicWrite, FolderWithoutWriteRightsGivesFalseAndKeepsTarget) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores folder rights";
  TempDir dir;
  std::string target = dir / "a.txt";
  ASSERT_TRUE(native::write_file_atomic(target, "keep"));
  ::chmod(dir.path.c_str(), 0500);
  // With 0500 the owner may list and enter the folder but not create or rename entries in it. The
  // rights are given back right after, as TempDir could not delete the file without them.
  EXPECT_FALSE(native::write_file_atomic(target, "lost"));
  ::chmod(dir.path.c_str(), 0700);
  EXPECT_EQ(slurp(target), "keep");
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a.txt"});
}

// A file-size limit makes the write fail part-way, as a full disk would.
TEST(AtomicWrite, FailingWriteLeavesTheOldFileWhole) {
  TempDir dir;
  std::string target = dir / "settings.json";
  std::string old_content(1000, 'o');
  ASSERT_TRUE(native::write_file_atomic(target, old_content));
  pid_t pid = ::fork();
  if (pid == 0) {
    // Passing the size limit raises SIGXFSZ, which would kill the child; ignored, it lets the
    // write call fail with an error that the function can answer. The limit is set in the child
    // only, so the parent's later writes are not bound by it.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &lim);
    // Of the 100,000 bytes at most 4,096 fit. The child ends with 0 when the write answered false,
    // and through _exit, so that it does not run TempDir's destructor on the parent's folder.
    bool ok = native::write_file_atomic(target, std::string(100000, 'n'));
    ::_exit(ok ? 1 : 0);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failed write answered true";
  EXPECT_EQ(slurp(target), old_content);
  EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"settings.json"});
}

TEST(AtomicWrite, ChildKilledMidWriteLeavesOldOrNewNeverTorn) {
  TempDir dir;
  std::string target = dir / "state.json";
  const std::string a(3 << 20, 'a'), b(3 << 20, 'b');
  ASSERT_TRUE(native::write_file_atomic(target, a));
  for (int round = 0; round < 12; ++round) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // The child writes without end, starting with `b` so that the first write already changes
      // the content. The parent kills it after 2 ms in round 0 and up to 35 ms in round 11, so
      // that the kills fall at different points of a write.
      for (int k = 0;; ++k) native::write_file_atomic(target, k % 2 ? a : b);
    }
    ::usleep(2000 + 3000 * round);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::string got = slurp(target);
    ASSERT_TRUE(got == a || got == b)
        << "torn file of " << got.size() << " bytes in round " << round;
  }
}

TEST(Files, RangesSizesAndAppends) {
  TempDir dir;
  std::string f = dir / "log";
  EXPECT_TRUE(native::append_file(f, "hello "));
  EXPECT_TRUE(native::append_file(f, "world"));
  EXPECT_EQ(native::read_file_range(f, 0, 1000), "hello world");
  EXPECT_EQ(native::read_file_range(f, 6, 3), "wor");
  // A range that starts at the end of the 11 bytes is empty, just as one of a missing file is.
  EXPECT_EQ(native::read_file_range(f, 11, 10), "");
  EXPECT_EQ(native::read_file_range(f, 0, 0), "");
  EXPECT_EQ(native::read_file_range(dir / "missing", 0, 10), "");
  EXPECT_EQ(native::file_size(f), 11);
  EXPECT_EQ(native::file_size(dir.path), -1);
  EXPECT_EQ(native::file_size(dir / "missing"), -1);
  native::write_file_atomic(dir / "empty", "");
  EXPECT_EQ(native::file_size(dir / "empty"), 0);
  // 2024-01-01 00:00:00.123456789 UTC, counted in whole milliseconds from 1601.
  timespec times[2] = {{1704067200, 123456789}, {1704067200, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, f.c_str(), times, 0), 0);
  // The 123,456,789 ns count as 123 ms, the rest being cut off; 11,644,473,600 s lie between 1601
  // and 1970.
  EXPECT_EQ(native::file_mtime(f), 1704067200123.0 + 11644473600000.0);
  EXPECT_EQ(native::file_mtime(dir.path), -1);
  // The sum of "log" with 11 bytes and "empty" with 0.
  EXPECT_EQ(native::folder_files_size(dir.path), 11);
  EXPECT_EQ(native::folder_files_size(dir / "missing"), -1);
}

TEST(Files, ListingMatchesPlainFilesAndSkipsBadNames) {
  TempDir dir;
  // The last name is not valid UTF-8 and must be left out, as must the folder d.mp4 made below,
  // although both end in .mp4.
  for (const char* n : {"a.mp4", "b.gif", "c.txt", "\xff\xfe.mp4"})
    native::write_file_atomic(dir / n, "x");
  ::mkdir((dir / "d.mp4").c_str(), 0700);
  std::string clips = native::list_clip_files(dir.path);
  EXPECT_EQ(clips, "a.mp4\nb.gif\n");
  EXPECT_EQ(native::list_segment_files(dir.path), "a.mp4\n");
  // Each pattern adds its own matches, so a file that fits two of them is listed twice.
  EXPECT_EQ(native::list_files_matching(dir.path, {"*.mp4", "a.*"}), "a.mp4\na.mp4\n");
  EXPECT_EQ(native::list_segment_files(dir / "missing"), "");
}

TEST(Files, MoveNeverReplacesAndFoldersAreMade) {
  TempDir dir;
  native::write_file_atomic(dir / "a", "A");
  native::write_file_atomic(dir / "b", "B");
  EXPECT_FALSE(native::move_file(dir / "a", dir / "b"));
  EXPECT_EQ(slurp(dir / "b"), "B");
  // This also shows that the refused move above left "a" in place.
  EXPECT_TRUE(native::move_file(dir / "a", dir / "c"));
  EXPECT_EQ(slurp(dir / "c"), "A");
  EXPECT_TRUE(native::make_dirs(dir / "x/y/z"));
  EXPECT_TRUE(native::make_dirs(dir / "x/y/z"));
  // The folder is not there beforehand, and the check must leave no file of its own in it.
  EXPECT_TRUE(native::folder_writable(dir / "p/q"));
  EXPECT_TRUE(names_in(dir / "p/q").empty());
  EXPECT_TRUE(native::try_delete_file(dir / "c"));
  EXPECT_FALSE(native::try_delete_file(dir / "c"));
  // Bytes available to the user, as the system's own disk tool counts them (not the blocks
  // only the administrator may use); other writers may move it a little meanwhile.
  double avail = -1;
  // df prints a heading first, so only its last line is read; -B1 makes the figure bytes.
  if (FILE* df = ::popen(("df -B1 --output=avail '" + dir.path + "' | tail -n 1").c_str(), "r")) {
    char line[64] = {0};
    if (std::fgets(line, sizeof line, df)) avail = std::strtod(line, nullptr);
    ::pclose(df);
  }
  ASSERT_GT(avail, 0);
  // The margin is 1 % of the space plus 64 MiB.
  EXPECT_NEAR(native::free_disk_space(dir.path), avail, avail * 0.01 + 64.0 * 1048576);
  EXPECT_EQ(native::free_disk_space(dir / "missing"), -1);
}

TEST(Files, TrashKeepsTheItemAndItsOrigin) {
  TempDir dir;
  std::string data = dir / "share";
  ::setenv("XDG_DATA_HOME", data.c_str(), 1);
  native::make_dirs(data);
  // The comma, the spaces and the quotes stay as they are in the trashed file's name, but are
  // percent-encoded in the Path line of its info file.
  std::string clip = dir / "clip, \"one\".mp4";
  native::write_file_atomic(clip, "video");
  ASSERT_EQ(native::recycle_files(clip), 0);
  EXPECT_EQ(native::file_size(clip), -1);
  EXPECT_EQ(slurp(data + "/Trash/files/clip, \"one\".mp4"), "video");
  std::string info = slurp(data + "/Trash/info/clip, \"one\".mp4.trashinfo");
  EXPECT_NE(info.find("[Trash Info]\nPath=" + dir.path + "/clip%2C%20%22one%22.mp4\nDeletionDate="),
            std::string::npos)
      << info;
  // A second item of the same name gets a name of its own.
  native::write_file_atomic(clip, "again");
  ASSERT_EQ(native::recycle_files(clip), 0);
  EXPECT_EQ(slurp(data + "/Trash/files/clip, \"one\".2.mp4"), "again");
  EXPECT_NE(native::recycle_files(dir / "missing"), 0);
  ::unsetenv("XDG_DATA_HOME");
}

TEST(Files, WallClockStartsAtTheTestTime) {
  // The offset is taken on the first call of the process, so this runs in a child.
  pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("ROVEL_NOW", "1700000000000", 1);
    double first = native::wall_clock_ms();
    ::usleep(200000);
    double later = native::wall_clock_ms();
    // The clock must start within 5 ms of the given time and then run on: the 200 ms sleep has to
    // show, with a wide upper bound for a busy machine.
    bool ok = std::fabs(first - 1700000000000.0) < 5 && later - first > 150 && later - first < 2000;
    ::_exit(ok ? 0 : 1);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(Files, LocalOffsetIsTakenAtEachInstant) {
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  // The answer is in minutes east of UTC. Both instants are asked in the same run, so it must
  // follow the date given and not the season in which the test runs.
  EXPECT_EQ(native::local_offset_at(1704067200000.0), 60);   // 2024-01-01, winter time
  EXPECT_EQ(native::local_offset_at(1719792000000.0), 120);  // 2024-07-01, summer time
  ::unsetenv("TZ");
  ::tzset();
}

TEST(Files, TextConversionsAndLinks) {
  EXPECT_EQ(native::utf8_from_wide(u"a\u00e9\U0001F600"), "a\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ(native::wide_from_utf8z("a\xC3\xA9\xF0\x9F\x98\x80"), u"a\u00e9\U0001F600");
  // The literal is split because "b" is a hex digit and would otherwise be read as part of the
  // \xff escape. The one bad byte becomes one U+FFFD and the text after it is kept.
  EXPECT_EQ(native::wide_from_utf8z("a\xff"
                                    "b"),
            u"a\uFFFD"
            u"b");
  // Conversion stops at the first NUL, so "cd" is lost.
  EXPECT_EQ(native::wide_from_utf8z("ab\0cd"), u"ab");
  // C0 80 is an overlong form of NUL, which UTF-8 forbids.
  EXPECT_FALSE(native::is_valid_utf8("\xC0\x80"));
  EXPECT_EQ(native::file_uri("/a b/c,d"), "file:///a%20b/c%2Cd");
  native::set_background_colour(0x123456);
  // The first and third bytes trade places: 12 34 56 is given back as 56 34 12.
  EXPECT_EQ(native::background_colour(), 0x563412u);
  EXPECT_EQ(native::exe_folder(), ROVEL_TEST_EXE_FOLDER);
}

TEST(Files, HomeIsNeverTheRoot) {
  const char* saved = std::getenv("HOME");
  // Copied, because the setenv calls below may invalidate the pointer that getenv gave.
  std::string keep = saved ? saved : "";
  // Without a usable $HOME the answer is the password database's home, unless that is the
  // root too.
  const passwd* pw = ::getpwuid(::getuid());
  std::string own = pw && pw->pw_dir ? pw->pw_dir : "";
  // With no usable home in the password database either, the expected answer is an empty string.
  if (own == "/" || own.empty() || own[0] != '/') own.clear();
  ::setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(native::home_folder(), "/home/someone");
  for (const char* home : {"/", "relative/home", ""}) {
    ::setenv("HOME", home, 1);
    EXPECT_EQ(native::home_folder(), own) << home;
  }
  ::unsetenv("HOME");
  EXPECT_EQ(native::home_folder(), own);
  if (saved) ::setenv("HOME", keep.c_str(), 1);
}

#include "native/files/folder_watch.h"

TEST(FolderWatch, ListsOnceThenReportsNetChanges) {
  TempDir dir;
  native::write_file_atomic(dir / "a.mp4", "x");
  native::write_file_atomic(dir / "b.txt", "x");
  auto first = native::segment_folder_changes(dir.path);
  EXPECT_TRUE(first.full);
  EXPECT_EQ(first.names, std::vector<std::string>{"a.mp4"});
  native::write_file_atomic(dir / "c.mp4", "x");
  native::write_file_atomic(dir / "d.mp4", "x");
  // "d.mp4" comes and goes between two calls, so it must appear among the removed names but not
  // among the new ones.
  native::remove_file(dir / "d.mp4");
  native::remove_file(dir / "a.mp4");
  ::mkdir((dir / "e.mp4").c_str(), 0700);
  // The folder e.mp4 matches by name but is not a file, so it is not reported.
  auto next = native::segment_folder_changes(dir.path);
  EXPECT_FALSE(next.full);
  EXPECT_EQ(next.names, std::vector<std::string>{"c.mp4"});
  EXPECT_EQ(next.removed, (std::vector<std::string>{"a.mp4", "d.mp4"}));
  auto quiet = native::segment_folder_changes(dir.path);
  EXPECT_TRUE(quiet.names.empty() && quiet.removed.empty() && !quiet.full);
  native::stop_watching_folder(dir.path);
  // Stopping forgets what was already reported, so this call lists in full again.
  EXPECT_TRUE(native::segment_folder_changes(dir.path).full);
  native::stop_watching_all_folders();
}
