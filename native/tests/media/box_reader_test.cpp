// The box reader on hand-made movie boxes: tables, edits and hostile counts.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "native/mp4/box_reader.h"
#include "native/player/segment_reads.h"

using namespace rovel::native;

namespace {

void be(Bytes& b, uint64_t v, int n) {
  for (int i = n - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes box(const char* type, const Bytes& payload) {
  Bytes b;
  be(b, payload.size() + 8, 4);
  b.insert(b.end(), type, type + 4);
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes table(uint8_t version, std::initializer_list<uint64_t> words, int width = 4,
            int64_t count = -1) {
  Bytes b = {version, 0, 0, 0};
  be(b, count >= 0 ? uint64_t(count) : words.size(), 4);
  for (uint64_t w : words) be(b, w, width);
  return b;
}

struct TrackBoxes {
  const char* handler = "soun";
  uint32_t timescale = 48000;
  Bytes stsz, stts, stsc, stco, ctts, stss, elst;
};

Bytes trak(const TrackBoxes& t) {
  Bytes mdhd(12, 0);
  be(mdhd, t.timescale, 4);
  be(mdhd, 0, 8);
  Bytes hdlr(8, 0);
  hdlr.insert(hdlr.end(), t.handler, t.handler + 4);
  hdlr.resize(hdlr.size() + 12, 0);
  Bytes entry;
  be(entry, 16, 4);
  entry.insert(entry.end(), {'m', 'p', '4', 'v'});
  be(entry, 0, 8);
  Bytes stsd = {0, 0, 0, 0, 0, 0, 0, 1};
  stsd.insert(stsd.end(), entry.begin(), entry.end());
  Bytes stbl = cat({box("stsd", stsd), box("stsz", t.stsz), box("stts", t.stts),
                    box("stsc", t.stsc), box("stco", t.stco)});
  if (!t.ctts.empty()) stbl = cat({stbl, box("ctts", t.ctts)});
  if (!t.stss.empty()) stbl = cat({stbl, box("stss", t.stss)});
  Bytes trak_payload =
      box("mdia", cat({box("mdhd", mdhd), box("hdlr", hdlr), box("minf", box("stbl", stbl))}));
  if (!t.elst.empty()) trak_payload = cat({box("edts", box("elst", t.elst)), trak_payload});
  return box("trak", trak_payload);
}

TrackBoxes three_samples() {
  TrackBoxes t;
  t.stsz = cat({Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 3},
                Bytes{0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30}});
  t.stts = table(0, {3, 1024}, 4);
  t.stsc = table(0, {1, 2, 1, 2, 1, 1}, 4);
  t.stco = table(0, {100, 500}, 4);
  return t;
}

Bytes mvhd(uint32_t timescale) {
  Bytes p(12, 0);
  be(p, timescale, 4);
  p.resize(p.size() + 84, 0);
  return box("mvhd", p);
}

}  // namespace

TEST(BoxReader, TablesOffsetsAndDefaults) {
  Bytes moov = trak(three_samples());
  auto tracks = mp4_tracks_of_moov(moov, -1);
  ASSERT_EQ(tracks.size(), 1u);
  const auto& s = tracks[0].samples;
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[0].offset, 100);
  EXPECT_EQ(s[1].offset, 110);
  EXPECT_EQ(s[2].offset, 500);
  EXPECT_EQ(s[2].dts, 2048);
  EXPECT_TRUE(s[0].sync && s[1].sync && s[2].sync);
  EXPECT_EQ(tracks[0].width, 0);
}

TEST(BoxReader, EditListsAndCompositionOffsets) {
  TrackBoxes t = three_samples();
  // One empty second (movie 1000, media 48000), then media time 1024.
  t.elst = table(0, {1000, 0xFFFFFFFF, 0x00010000, 2000, 1024, 0x00010000}, 4, 2);
  auto tracks = mp4_tracks_of_moov(cat({mvhd(1000), trak(t)}), -1);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].samples[0].pts, 46976);
  // No movie header: 1000 is assumed.
  EXPECT_EQ(mp4_tracks_of_moov(trak(t), -1)[0].samples[0].pts, 46976);

  t.elst = {};
  t.ctts = table(0, {1, 0xFFFFFFFF}, 4);
  EXPECT_EQ(mp4_tracks_of_moov(trak(t), -1)[0].samples[0].pts, 4294967295LL);
  t.ctts = table(1, {1, 0xFFFFFFFF}, 4);
  EXPECT_EQ(mp4_tracks_of_moov(trak(t), -1)[0].samples[0].pts, -1);

  // Sync-sample tables: numbers outside 1..count mark nothing; the last sample is one.
  struct SyncCase {
    std::vector<uint32_t> entries;
    std::vector<bool> sync;
  };
  for (const SyncCase& c :
       {SyncCase{{0, 7}, {false, false, false}}, SyncCase{{}, {false, false, false}},
        SyncCase{{3}, {false, false, true}}, SyncCase{{1, 3}, {true, false, true}}}) {
    t.stss = {0, 0, 0, 0};
    be(t.stss, c.entries.size(), 4);
    for (uint32_t k : c.entries) be(t.stss, k, 4);
    auto s = mp4_tracks_of_moov(trak(t), -1)[0].samples;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((std::vector<bool>{s[0].sync, s[1].sync, s[2].sync}), c.sync);
  }
}

TEST(BoxReader, HostileCountsFailCleanly) {
  // A size table whose count claims four billion entries holds three.
  TrackBoxes t = three_samples();
  t.stsz = cat({Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 0}, Bytes{0xff, 0xff, 0xff, 0xff},
                Bytes{0, 0, 0, 10, 0, 0, 0, 20, 0, 0, 0, 30}});
  EXPECT_EQ(mp4_tracks_of_moov(trak(t), -1)[0].samples.size(), 3u);
  // A uniform size with a junk count is bounded by the file size.
  t.stsz = cat({Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 1}, Bytes{0xff, 0xff, 0xff, 0xff}});
  EXPECT_LE(mp4_tracks_of_moov(trak(t), 4096)[0].samples.size(), 4096u);
  // A sample that does not lie inside the file is left out, never reported for reading: a
  // 2 GiB size in a 100 KiB file, a size past 2^31 whatever the file, a sample that runs
  // past the end by one byte.
  struct OutsideCase {
    uint32_t second_size;
    double file_size;
    std::vector<double> offsets;  // of the samples kept
  };
  for (const OutsideCase& c :
       {OutsideCase{0x7FFFFFF0, 100 * 1024, {100, 500}}, OutsideCase{0x80000000, -1, {100, 500}},
        OutsideCase{20, 530, {100, 110, 500}}, OutsideCase{20, 529, {100, 110}}}) {
    t.stsz = cat({Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 0}, Bytes{0, 0, 0, 3}});
    be(t.stsz, 10, 4);
    be(t.stsz, c.second_size, 4);
    be(t.stsz, 30, 4);
    std::vector<Mp4Track> tracks = mp4_tracks_of_moov(trak(t), c.file_size);
    ASSERT_EQ(tracks.size(), 1u);
    std::vector<double> offsets;
    for (const Mp4Sample& x : tracks[0].samples) {
      EXPECT_GE(x.size, 0);
      offsets.push_back(x.offset);
    }
    EXPECT_EQ(offsets, c.offsets) << c.second_size << " in " << c.file_size;
  }
  // Tables claiming more entries than they hold are read as far as they go.
  t = three_samples();
  t.stts = table(0, {3, 1024}, 4, 0x7fffffff);
  t.stsc = table(0, {1, 2, 1}, 4, 0x7fffffff);
  t.stco = table(0, {100}, 4, 0x7fffffff);
  EXPECT_EQ(mp4_tracks_of_moov(trak(t), -1)[0].samples.size(), 3u);
  // Past the end of a short table a sample's decode time is 0, its presentation time its
  // decode time, and past the chunk walk its offset is 0.
  t = three_samples();
  t.stts = table(0, {2, 1024}, 4);
  t.ctts = table(0, {1, 5}, 4);
  t.stsc = table(0, {1, 2, 1}, 4);
  t.stco = table(0, {100}, 4);
  {
    auto s = mp4_tracks_of_moov(trak(t), -1)[0].samples;
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ((std::vector<int64_t>{s[0].dts, s[1].dts, s[2].dts}),
              (std::vector<int64_t>{0, 1024, 0}));
    EXPECT_EQ((std::vector<int64_t>{s[0].pts, s[1].pts, s[2].pts}),
              (std::vector<int64_t>{5, 1024, 0}));
    EXPECT_EQ((std::vector<double>{s[0].offset, s[1].offset, s[2].offset}),
              (std::vector<double>{100, 110, 0}));
  }
  // Edit arithmetic that would overflow saturates instead.
  t = three_samples();
  Bytes el = {1, 0, 0, 0, 0, 0, 0, 2};
  be(el, 0x7fffffffffffffffULL, 8);
  be(el, uint64_t(-1), 8);
  be(el, 0x10000, 4);
  be(el, 0x7fffffffffffffffULL, 8);
  be(el, uint64_t(-1), 8);
  be(el, 0x10000, 4);
  t.elst = el;
  auto tracks = mp4_tracks_of_moov(cat({mvhd(1), trak(t)}), -1);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_EQ(tracks[0].samples[0].pts, INT64_MAX);
  // Movie timescale 0 with an empty edit: no division.
  EXPECT_EQ(mp4_tracks_of_moov(cat({mvhd(0), trak(t)}), -1)[0].samples[0].pts, 0);
}

TEST(BoxReader, FileWalkSizesAndHugeMovieBox) {
  std::string dir =
      std::filesystem::temp_directory_path().string() + "/rovel_box_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  // Media data first with a 64-bit size, then the movie box.
  Bytes mdat = {0, 0, 0, 1, 'm', 'd', 'a', 't'};
  be(mdat, 16 + 4, 8);
  be(mdat, 0, 4);
  Bytes file = cat({box("ftyp", {'i', 's', 'o', 'm'}), mdat,
                    box("moov", cat({mvhd(1000), trak(three_samples())}))});
  std::string path = dir + "/late.mp4";
  FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(file.data(), 1, file.size(), f);
  std::fclose(f);
  EXPECT_EQ(mp4_tracks(path).size(), 1u);
  EXPECT_EQ(probe_video_codec(path), "");

  // A movie box that claims 300 MiB of a sparse file is refused, not allocated.
  std::string big = dir + "/big.mp4";
  int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  Bytes head;
  be(head, 300u << 20, 4);
  head.insert(head.end(), {'m', 'o', 'o', 'v'});
  ASSERT_EQ(::write(fd, head.data(), head.size()), 8);
  ASSERT_EQ(::ftruncate(fd, 300 << 20), 0);
  ::close(fd);
  EXPECT_FALSE(read_moov_box(big));
  EXPECT_TRUE(mp4_tracks(big).empty());
  EXPECT_TRUE(mp4_tracks(dir).empty());
  close_segment_files();
  std::filesystem::remove_all(dir);

  EXPECT_EQ(codec_display_name("avc3"), "H.264");
  EXPECT_EQ(codec_display_name("hev1"), "H.265");
  EXPECT_EQ(codec_display_name("av01"), "AV1");
  EXPECT_EQ(codec_display_name("mp4a"), "");
}

static int64_t mapped_bytes() {
  long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  if (std::fscanf(statm, "%ld", &pages) != 1) pages = 0;
  std::fclose(statm);
  return int64_t{pages} * ::sysconf(_SC_PAGESIZE);
}

// Under a memory limit far below 2 GiB: asking 2^31 - 1 bytes of a small or missing file
// takes what the file holds, and a buffer the memory cannot hold reads as nothing, not as
// an exception.
TEST(SegmentReads, HugeCountsTakeWhatTheFileHoldsAndNeverThrow) {
  std::string dir =
      std::filesystem::temp_directory_path().string() + "/rovel_huge_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::string small = dir + "/small", sparse = dir + "/sparse";
  int fd = ::open(small.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_EQ(::ftruncate(fd, 100 * 1024), 0);
  ::close(fd);
  fd = ::open(sparse.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_EQ(::ftruncate(fd, int64_t{3} << 30), 0);
  ::close(fd);
  // A sanitizer's shadow memory takes terabytes of address space: no limit means anything.
  if (mapped_bytes() > (int64_t{64} << 30)) GTEST_SKIP() << "address space reserved by a sanitizer";
  const std::string style = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the read-ahead thread may be running
  EXPECT_EXIT(
      {
        // Room for what the process has mapped now and 256 MiB more.
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = rlim_t(mapped_bytes()) + (256 << 20);
        if (::setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(3);
        if (read_segment_range(small, 0, INT32_MAX).size() != 100 * 1024) std::_Exit(4);
        if (read_segment_range(small, 100 * 1024 - 5, INT32_MAX).size() != 5) std::_Exit(5);
        if (!read_segment_range(dir + "/missing", 0, INT32_MAX).empty()) std::_Exit(6);
        if (!read_segment_range(sparse, 0, INT32_MAX).empty()) std::_Exit(7);
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, style);
  close_segment_files();
  std::filesystem::remove_all(dir);
}

TEST(SegmentReads, RangesCacheAndClosedReadAhead) {
  std::string dir =
      std::filesystem::temp_directory_path().string() + "/rovel_seg_" + std::to_string(::getpid());
  std::filesystem::create_directories(dir);
  std::vector<std::string> paths;
  for (int i = 0; i < 7; ++i) {
    paths.push_back(dir + "/s" + std::to_string(i));
    FILE* f = std::fopen(paths.back().c_str(), "wb");
    std::fputs("0123456789", f);
    std::fclose(f);
  }
  EXPECT_TRUE(read_segment_range(paths[0], 0, 0).empty());
  EXPECT_TRUE(read_segment_range(paths[0], 0, -3).empty());
  EXPECT_EQ(read_segment_range(paths[0], 8, 10), (Bytes{'8', '9'}));
  EXPECT_TRUE(read_segment_range(paths[0], 20, 4).empty());
  for (int i = 1; i < 6; ++i) read_segment_range(paths[i], 0, 1);
  read_segment_range(paths[0], 0, 1);  // keeps s0 fresh
  read_segment_range(paths[6], 0, 1);
  EXPECT_TRUE(segment_cache_holds(paths[0]));
  EXPECT_FALSE(segment_cache_holds(paths[1]));
  close_segment_files();

  // A read-ahead running when the cache closes must not bring its handle back.
  std::string big = dir + "/big";
  int fd = ::open(big.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
  ::close(fd);
  prefetch_segment(big);
  usleep(2000);
  close_segment_files();
  usleep(200000);
  EXPECT_FALSE(segment_cache_holds(big));
  for (int i = 0; i < 4; ++i) prefetch_segment(dir + "/missing" + std::to_string(i));
  close_segment_files();
  std::filesystem::remove_all(dir);
}
