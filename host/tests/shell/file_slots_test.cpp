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

// Runs the file readers, paste slots, pick jobs, drop messages and the clipboard list parser
// against a real folder on disk. A fixture test gets a folder of its own, named by process id and
// test name so that runs side by side do not meet, with a 3-byte file, a 2048-byte file and a
// FIFO. The FIFO and the folder itself are the entries that reads, pastes and picks must pass over
// and that a drop must still list. The folder goes with its contents when the test ends.
struct FileSlots : ::testing::Test {
  std::filesystem::path dir;
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("ulra-slots-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a.txt", std::ios::binary) << "abc";
    std::ofstream(dir / "big.bin", std::ios::binary) << std::string(2048, 'x');
    // Nothing writes to this FIFO, so a plain blocking open for reading would hang the test rather
    // than fail it.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string at(const char* name) { return (dir / name).string(); }
};

TEST_F(FileSlots, OnlyRegularFilesAreHeldAndReadWithinTheCap) {
  EXPECT_EQ(read_regular_file(at("a.txt")), (Bytes{'a', 'b', 'c'}));
  // A file over the cap gives nothing at all, not its first 1024 bytes; one of exactly the cap's
  // size is read whole.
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
  // The CR goes where an LF follows it, and the lone CR between b and c stays.
  EXPECT_EQ(p.text(first), u"a\nb\rc");
  ASSERT_EQ(p.file_count(first), 1);
  EXPECT_EQ(p.file_name(first, 0), u"a.txt");
  EXPECT_EQ(p.file_bytes(first, 0), (Bytes{'a', 'b', 'c'}));
  // The first snapshot is still held, so seven more make eight and the ninth gets 0. Freeing one
  // makes room again.
  for (int i = 1; i < 8; ++i) EXPECT_NE(p.begin("x", {}), 0);
  EXPECT_EQ(p.begin("ninth", {}), 0);
  p.free(first);
  EXPECT_NE(p.begin("again", {}), 0);
  // A new snapshot has been taken since the free, yet the old id finds nothing, so a stale id does
  // not read its successor.
  EXPECT_EQ(p.ready(first), -1);
  EXPECT_EQ(p.text(first), u"");
  EXPECT_TRUE(p.file_bytes(first, 0).empty());
}

TEST_F(FileSlots, PicksNameTheirFilesByPathAndSize) {
  PickJobs j;
  // Both the semicolon and the line feed part the paths. The FIFO is dropped, which leaves a.txt
  // as file 0 and big.bin as file 1.
  int32_t job = j.start(split_pick_list(at("a.txt") + ";" + at("pipe") + "\n" + at("big.bin")));
  // Here count is a status: 1 while the job has files, -1 once it is freed or when nothing was
  // picked. The number of files comes from state, 2 here and 0 after the free.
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

TEST_F(FileSlots, ADropMessageListsEveryPathWithItsKindAndSize) {
  // Quotes and a backslash in a file name must come out escaped, or the message would not be valid
  // JSON.
  std::string weird = at("say \"hi\"\\.txt");
  std::ofstream(weird, std::ios::binary) << "12345";
  std::string text =
      drop_message(150, 100.54, 7, 2, {at("a.txt"), dir.string(), at("pipe"), weird});
  std::string d = dir.string();
  // Unlike a paste or a pick, a drop keeps the folder and the FIFO, both with size 0. Coordinates
  // are written with one decimal, so 100.54 becomes 100.5 and 150 becomes 150.0.
  EXPECT_EQ(text,
            "{\"type\":\"drop\",\"x\":150.0,\"y\":100.5,\"pick\":7,\"wid\":2,\"paths\":["
            "{\"path\":\"" +
                d +
                "/a.txt\",\"dir\":false,\"size\":3},"
                "{\"path\":\"" +
                d +
                "\",\"dir\":true,\"size\":0},"
                "{\"path\":\"" +
                d +
                "/pipe\",\"dir\":false,\"size\":0},"
                "{\"path\":\"" +
                d + "/say \\\"hi\\\"\\\\.txt\",\"dir\":false,\"size\":5}]}");
  EXPECT_EQ(words_drop_message(1.26, 2, 0, "two\nlines"),
            "{\"type\":\"words\",\"x\":1.3,\"y\":2.0,\"wid\":0,\"text\":\"two\\nlines\"}");
  EXPECT_EQ(left_drop_message(3), "{\"type\":\"left\",\"wid\":3}");
}

// The list is all or nothing: one line that is not a local file, such as words after a path,
// another host or a broken escape, empties it. Blank lines and lines starting with # are passed
// over, and %20 is decoded.
TEST(ClipboardFileList, OnlyATextOfLocalFilesListsThem) {
  using List = std::vector<std::string>;
  struct Case {
    const char* text;
    List files;
  } cases[] = {
      {"/home/u/a.mp4", {"/home/u/a.mp4"}},
      {"file:///home/u/a%20b.mp4\r\nfile://localhost/tmp/c.png\r\n",
       {"/home/u/a b.mp4", "/tmp/c.png"}},
      {"# copied\nfile:///x\n\n/y", {"/x", "/y"}},
      {"hello", {}},
      {"/home/u/a.mp4\nand some words", {}},
      {"file://elsewhere/x", {}},
      {"https://example.org/a.mp4", {}},
      {"file:///bad%2", {}},
      {"file:///nul%00byte", {}},
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(clipboard_file_list(c.text), c.files) << c.text;
}

TEST_F(FileSlots, APasteOfACopiedFileListHoldsItsRegularFilesAndItsText) {
  PasteSlots slots;
  // The parser takes a file URL and bare paths in one text. The slot then holds a.txt alone, while
  // the pasted text keeps its three lines.
  std::string text = "file://" + at("a.txt") + "\n" + dir.string() + "\n" + at("pipe");
  int32_t id = slots.begin(text, clipboard_file_list(text));
  ASSERT_NE(id, 0);
  EXPECT_EQ(slots.text(id), host_text::from_utf8(text));
  ASSERT_EQ(slots.file_count(id), 1);
  EXPECT_EQ(slots.file_name(id, 0), u"a.txt");
  EXPECT_EQ(slots.file_bytes(id, 0), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
}  // namespace ulra::os
