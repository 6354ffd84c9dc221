/*
 * Checks the thumbnails file in both directions: strips built in memory are written and read back,
 * and hand-assembled bytes probe which tables the reader accepts. A successful write moves each
 * picture from memory to disk, leaving an offset and length that later reads use. Those reads go
 * through a small cache of open handles shared by the whole process, so tests close the handles
 * they leave behind and compare open counts as differences. Files live in a temporary folder per
 * test.
 */
#include "native/thumbs/thumb_file.h"

#include "native/files/files.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <algorithm>
#include <cstdlib>

namespace native = rovel::native;
using native::ThumbEntry;

namespace {

struct ThumbTempDir {
  std::string path;
  ThumbTempDir() {
    // mkdtemp replaces the X's in place, so the template has to be a writable array.
    char tmpl[] = "/tmp/rovel-thumbs-XXXXXX";
    path = ::mkdtemp(tmpl);
  }
  // Also runs when a failed ASSERT leaves the test early, so the folder goes either way.
  ~ThumbTempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
  std::u16string wide() const { return native::wide_from_utf8z(path); }
};

// The bytes are put together by shifts, so the result is little-endian on any machine:
// le32(8388608) gives 00 00 80 00. The braces build the string from a list, which keeps zero
// bytes.
std::string le32(std::uint32_t v) {
  return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}
std::string le64(std::int64_t v) {
  std::string s;
  for (int k = 0; k < 8; ++k) s += char(std::uint64_t(v) >> (8 * k));
  return s;
}

// Length and fill both follow from the time, so a mixed-up picture shows: time 1000 gives 10 +
// 1000 % 7 = 16 bytes of 1000 & 0xFF = 232. For times from 0 up, no picture is empty.
std::vector<ThumbEntry> strip_of(std::initializer_list<std::int64_t> times) {
  std::vector<ThumbEntry> out;
  for (auto t : times) {
    ThumbEntry e;
    e.time = t;
    e.bytes.assign(std::size_t(10 + t % 7), std::uint8_t(t & 0xFF));
    out.push_back(e);
  }
  return out;
}

}  // namespace

TEST(ThumbFile, WriteThenReadBackEveryPicture) {
  ThumbTempDir dir;
  std::u16string folder = dir.wide() + u"/Thumbs";
  auto strip = strip_of({0, 1000, 2033});
  // The write empties the pictures in strip, so the expected bytes are kept here.
  auto copy = strip;
  std::u16string out;
  native::write_thumbs_file(folder, u"20250131-090507-123", strip, out);
  ASSERT_EQ(out, folder + u"/20250131-090507-123.thumbs");
  // A size of -1 stands for no such file: the temporary name must be gone once the write is done.
  EXPECT_EQ(native::file_size(native::utf8_from_wide(out + u".tmp")), -1);
  // Each picture directly follows its own entry: 4 bytes of magic, 4 of count, 8 of time and 4 of
  // length put the first one at 20. The second starts at 20 + 10 + 12 = 42.
  EXPECT_EQ(strip[0].offset, 20);
  for (std::size_t k = 0; k < strip.size(); ++k) {
    EXPECT_TRUE(strip[k].bytes.empty());
    EXPECT_EQ(strip[k].length, copy[k].bytes.size());
  }
  std::vector<ThumbEntry> read;
  ASSERT_TRUE(native::read_thumbs_file(out, read));
  ASSERT_EQ(read.size(), 3u);
  for (std::size_t k = 0; k < read.size(); ++k) {
    EXPECT_EQ(read[k].time, copy[k].time);
    EXPECT_EQ(read[k].offset, strip[k].offset);
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(native::read_thumbnail_bytes(out, read[k].offset, read[k].length, bytes));
    EXPECT_EQ(bytes, copy[k].bytes);
  }
  std::string raw = native::read_file_range(native::utf8_from_wide(out), 0, 4);
  EXPECT_EQ(raw, "RVT1");
}

TEST(ThumbFile, RewrittenFileReadsBackNewThroughACachedHandle) {
  ThumbTempDir dir;
  std::u16string folder = dir.wide() + u"/Thumbs";
  auto first = strip_of({0, 1000});
  std::u16string out;
  native::write_thumbs_file(folder, u"s", first, out);
  std::vector<std::uint8_t> bytes;
  // This read leaves a handle to the first file in the cache, which the second write must not let
  // later reads use.
  ASSERT_TRUE(native::read_thumbnail_bytes(out, first[1].offset, first[1].length, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(first[1].length, 1000 & 0xFF));
  // The same times and lengths with other pictures: only the bytes differ.
  auto second = strip_of({0, 1000});
  for (auto& e : second) std::fill(e.bytes.begin(), e.bytes.end(), std::uint8_t(0x5A));
  native::write_thumbs_file(folder, u"s", second, out);
  // With equal offsets, a read through the old handle would succeed and return 232s, so only the
  // byte comparison below can tell.
  ASSERT_EQ(second[1].offset, first[1].offset);
  ASSERT_TRUE(native::read_thumbnail_bytes(out, second[1].offset, second[1].length, bytes));
  EXPECT_EQ(bytes, std::vector<std::uint8_t>(second[1].length, 0x5A));
  native::close_thumbs_handle(out);
}

TEST(ThumbFile, FailedWriteKeepsPicturesInMemory) {
  ThumbTempDir dir;
  // The Thumbs "folder" is a plain file, so nothing can be made inside it.
  std::string blocker = dir.path + "/Thumbs";
  native::write_file_atomic(blocker, "x");
  auto strip = strip_of({0, 1000});
  std::u16string out = u"unchanged";
  native::write_thumbs_file(native::wide_from_utf8z(blocker), u"s", strip, out);
  EXPECT_EQ(out, u"unchanged");
  // After a failed write memory holds the only copy, so the pictures stay and no entry points into
  // a file.
  for (auto& e : strip) {
    EXPECT_FALSE(e.bytes.empty());
    EXPECT_EQ(e.offset, 0);
    EXPECT_EQ(e.length, 0u);
  }
}

TEST(ThumbFile, ReaderLimitsAndMagics) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    std::size_t entries;
  };
  // One whole entry with its picture: time 5, length 3, then three bytes.
  std::string one = le64(5) + le32(3) + "abc";
  Case cases[] = {
      {"RVT1", "RVT1" + le32(1) + one, true, 1},
      {"RVT2 reads the same", "RVT2" + le32(1) + one, true, 1},
      {"other magic", "RVT3" + le32(1) + one, false, 0},
      {"short head", "RVT", false, 0},
      {"count 0", "RVT1" + le32(0), false, 0},
      {"count 100000", "RVT1" + le32(100000), false, 0},
      {"count above entries", "RVT1" + le32(2) + one, false, 0},
      {"length 8 MiB", "RVT1" + le32(1) + le64(0) + le32(8388608), true, 1},
      {"length 8 MiB + 1", "RVT1" + le32(1) + le64(0) + le32(8388609), false, 0},
      {"last picture cut short", "RVT1" + le32(1) + le64(0) + le32(50) + "abc", true, 1},
  };
  ThumbTempDir dir;
  for (const auto& c : cases) {
    std::string path = dir.path + "/f.thumbs";
    native::write_file_atomic(path, c.bytes);
    std::vector<ThumbEntry> e;
    EXPECT_EQ(native::read_thumbs_file(native::wide_from_utf8z(path), e), c.ok) << c.what;
    EXPECT_EQ(e.size(), c.entries) << c.what;
    std::vector<ThumbEntry> m;
    // The in-memory parser must agree with the file reader on each case. Neither needs the last
    // picture's bytes to be present, only its entry.
    EXPECT_EQ(native::parse_thumbs_table(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                                         c.bytes.size(), m),
              c.ok)
        << c.what;
    // The next case reuses this path, so no handle to the present file may stay cached.
    native::close_thumbs_handle(native::wide_from_utf8z(path));
  }
  // A count of 99,999 is accepted.
  std::string big = "RVT1" + le32(99999);
  for (int k = 0; k < 99999; ++k) big += le64(k) + le32(0);
  std::vector<ThumbEntry> e;
  EXPECT_TRUE(
      native::parse_thumbs_table(reinterpret_cast<const std::uint8_t*>(big.data()), big.size(), e));
  EXPECT_EQ(e.size(), 99999u);
}

TEST(ThumbFile, CutPictureReadsEmpty) {
  ThumbTempDir dir;
  std::string path = dir.path + "/cut.thumbs";
  native::write_file_atomic(path, "RVT1" + le32(1) + le64(0) + le32(50) + "abc");
  // Starts with a byte in it, to show that a failed read clears the output. The file ends at 23,
  // so only 3 of the 50 bytes asked for exist.
  std::vector<std::uint8_t> bytes{1};
  EXPECT_FALSE(native::read_thumbnail_bytes(native::wide_from_utf8z(path), 20, 50, bytes));
  EXPECT_TRUE(bytes.empty());
}

TEST(ThumbFile, HandleCacheKeepsFourFilesAndDropsTheLeastRecent) {
  ThumbTempDir dir;
  std::vector<std::u16string> files;
  for (int k = 0; k < 5; ++k) {
    std::string p = dir.path + "/f" + std::to_string(k);
    native::write_file_atomic(p, "0123456789");
    files.push_back(native::wide_from_utf8z(p));
  }
  std::vector<std::uint8_t> b;
  // The counter runs on across tests, so only its growth from here counts.
  auto opens = native::thumbs_handle_opens();
  for (int k = 0; k < 4; ++k)
    ASSERT_TRUE(native::read_thumbnail_bytes(files[std::size_t(k)], 2, 3, b));
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 4u);
  ASSERT_TRUE(native::read_thumbnail_bytes(files[0], 0, 1, b));  // cached: f1 is now the oldest
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 4u);
  ASSERT_TRUE(native::read_thumbnail_bytes(files[4], 0, 1, b));  // replaces f1
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 5u);
  // No new open: the earlier read of f0 had refreshed it, so f4 took the place of f1 instead.
  ASSERT_TRUE(native::read_thumbnail_bytes(files[0], 0, 1, b));
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 5u);
  ASSERT_TRUE(native::read_thumbnail_bytes(files[1], 0, 1, b));
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 6u);
  // Closing empties the cache of these files, so the next read of f0 has to open it again.
  for (auto& f : files) native::close_thumbs_handle(f);
  ASSERT_TRUE(native::read_thumbnail_bytes(files[0], 0, 1, b));
  EXPECT_EQ(native::thumbs_handle_opens() - opens, 7u);
  native::close_thumbs_handle(files[0]);
}

// The choice is the last picture whose time is at most t + 1, not the closest one: 998.5 reaches
// 999.5 and stays at 0, while 999 reaches 1000. Times before the first picture give the first, and
// an empty strip gives null.
TEST(ThumbFile, NearestThumbnail) {
  auto strip = strip_of({0, 1000, 2000});
  struct {
    double t;
    std::int64_t want;
  } cases[] = {
      {-5, 0}, {998.5, 0}, {999, 1000}, {1998.5, 1000}, {1999, 2000}, {5000, 2000},
  };
  for (auto& c : cases) EXPECT_EQ(native::nearest_thumbnail(strip, c.t)->time, c.want) << c.t;
  EXPECT_EQ(native::nearest_thumbnail({}, 5), nullptr);
}

TEST(ThumbFile, StemsAndNames) {
  // Only a dot in the last path part starts an extension, and only the last such dot counts.
  EXPECT_EQ(native::file_stem(u"/a.b/name"), u"name");
  EXPECT_EQ(native::file_stem(u"/x/name.part.mp4"), u"name.part");
  EXPECT_EQ(native::file_stem(u"bare"), u"bare");
  EXPECT_EQ(native::adjacent_thumbs_file(u"/b/s.mp4"), u"/b/s.thumbs");
  // A name with nothing before its extension has no stem, so no path is made.
  EXPECT_EQ(native::adjacent_thumbs_file(u".mp4"), u"");
  // The same file name in two buffer folders names two thumbnails files.
  auto a = native::thumbs_stem(u"/one/20250131-090507-123.mp4");
  auto b = native::thumbs_stem(u"/two/20250131-090507-123.mp4");
  EXPECT_NE(a, b);
  // rfind from position 0 tests for a prefix: the readable name comes first, and what follows the
  // dash differs by folder yet is the same on each call.
  EXPECT_EQ(a.rfind(u"20250131-090507-123-", 0), 0u);
  EXPECT_EQ(a, native::thumbs_stem(u"/one/20250131-090507-123.mp4"));
}
