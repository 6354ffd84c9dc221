// The host's paste snapshots and pick jobs: files by path, read on demand within the cap and
// only when regular.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "host/shell/file_slots.h"
#include "hostapi/host_text.h"

namespace ulra::os {
namespace {

struct FileSlots : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ulra-slots-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.txt", std::ios::binary) << "abc";
    std::ofstream(dir / "big.bin", std::ios::binary) << std::string(2048, 'x');
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string at(const char* name) { return (dir / name).string(); }
};

TEST_F(FileSlots, OnlyRegularFilesAreHeldAndReadWithinTheCap) {
  EXPECT_EQ(read_regular_file(at("a.txt")), (Bytes{'a', 'b', 'c'}));
  EXPECT_TRUE(read_regular_file(at("big.bin"), 1024).empty());
  EXPECT_EQ(read_regular_file(at("big.bin"), 2048).size(), 2048u);
  EXPECT_TRUE(read_regular_file(at("pipe")).empty());  // returns at once, nothing read
  EXPECT_TRUE(read_regular_file(dir.string()).empty());
  EXPECT_TRUE(read_regular_file("/dev/zero").empty());
  auto held = regular_files({at("a.txt"), at("pipe"), dir.string(), at("missing"), "/dev/null"});
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0].name, "a.txt");
  EXPECT_EQ(held[0].size, 3u);
}

TEST_F(FileSlots, PasteSnapshotsHoldEightAndDropCrBeforeLf) {
  PasteSlots p;
  int32_t first = p.begin("a\r\nb\rc", {at("a.txt"), at("pipe")});
  ASSERT_NE(first, 0);
  EXPECT_EQ(p.ready(first), 1);
  EXPECT_EQ(p.text(first), u"a\nb\rc");
  ASSERT_EQ(p.file_count(first), 1);
  EXPECT_EQ(p.file_name(first, 0), u"a.txt");
  EXPECT_EQ(p.file_bytes(first, 0), (Bytes{'a', 'b', 'c'}));
  for (int i = 1; i < 8; ++i) EXPECT_NE(p.begin("x", {}), 0);
  EXPECT_EQ(p.begin("ninth", {}), 0);
  p.free(first);
  EXPECT_NE(p.begin("again", {}), 0);
  EXPECT_EQ(p.ready(first), -1);
  EXPECT_EQ(p.text(first), u"");
  EXPECT_TRUE(p.file_bytes(first, 0).empty());
}

TEST_F(FileSlots, PicksNameTheirFilesByPathAndSize) {
  PickJobs j;
  int32_t job = j.start(split_pick_list(at("a.txt") + ";" + at("pipe") + "\n" + at("big.bin")));
  EXPECT_EQ(j.count(job), 1);
  ASSERT_EQ(j.state(job), 2);
  EXPECT_EQ(j.path(job, 0), host_text::from_utf8("0\t3\t" + at("a.txt")));
  EXPECT_EQ(j.name(job, 1), u"big.bin");
  EXPECT_EQ(j.bytes(job, 0), (Bytes{'a', 'b', 'c'}));
  j.free(job);
  EXPECT_EQ(j.count(job), -1);
  EXPECT_EQ(j.state(job), 0);
  EXPECT_EQ(j.count(j.start({})), -1);
}

}  // namespace
}  // namespace ulra::os
