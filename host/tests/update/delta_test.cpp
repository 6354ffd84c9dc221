// Deltas built here from two sets of files apply to the new file byte for byte, and every
// header, record and old-file fault is refused with its message.
#include <zlib.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/update/sha256.h"
#include "host/update/update_delta.h"

namespace ulra::os {
namespace {

using Bytes8 = std::vector<uint8_t>;

// One bsdiff step: x bytes are differences added to old bytes, y bytes are copied as they are, and
// then the old position moves by z. The move counts from the end of the difference run, and it may
// be negative.
struct Record {
  int64_t x, y, z;
};

// Low byte first, whatever the host's byte order: 0x01020304 is pushed as 04 03 02 01.
void put32(Bytes8& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void put64(Bytes8& b, uint64_t v) {
  for (int i = 0; i < 8; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

// Window bits of -15 make zlib write bare deflate data, without its own header or checksum. There
// is a single deflate call, so the output must have room for the whole result up front;
// deflateBound gives that room.
Bytes8 raw_deflate(const uint8_t* in, size_t n) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes8 out(deflateBound(&z, n) + 16);
  z.next_in = const_cast<uint8_t*>(in);
  z.avail_in = unsigned(n);
  z.next_out = out.data();
  z.avail_out = unsigned(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// The control stream that makes `made` from `old` by the given records.
Bytes8 control_stream(const Bytes8& old, const Bytes8& made, const std::vector<Record>& records) {
  Bytes8 c;
  int64_t op = 0;
  size_t np = 0;
  for (const Record& r : records) {
    put64(c, uint64_t(r.x));
    put64(c, uint64_t(r.y));
    put64(c, uint64_t(r.z));
    // The old position moves along with the run, so r.z below is relative to the run's end. The
    // record {1000, 700, -1050} started at 100 reaches 1100 and leaves the position at 50.
    for (int64_t i = 0; i < r.x; ++i, ++op) {
      // A position outside the old data, on either side, counts as a 0 byte, so the difference is
      // then the new byte itself.
      uint8_t o = op >= 0 && size_t(op) < old.size() ? old[size_t(op)] : 0;
      // The difference wraps modulo 256: new 3 from old 5 is stored as 254. np only goes forward,
      // so the x and y of the records together must not exceed the size of made.
      c.push_back(uint8_t(made[np++] - o));
    }
    for (int64_t i = 0; i < r.y; ++i) c.push_back(made[np++]);
    op += r.z;
  }
  return c;
}

// Header values are written just as they are given here, with no check against the control data.
// That lets a test claim wrong sizes, paths or digests.
struct DeltaSpec {
  std::vector<std::string> paths;
  uint64_t old_size;
  Bytes8 old_sha;
  uint64_t made_size;
};

// Writes the header, then the control stream cut into separately deflated chunks, then the end
// chunk. An empty control gives a header and end chunk only; for any other control, chunk must not
// be 0 or the loop would not advance.
Bytes8 delta_of(const DeltaSpec& s, const Bytes8& control, size_t chunk) {
  Bytes8 d = {'Z', 'Q', 'D', 'E', 'L', 'T', 'A', '1'};
  put32(d, uint32_t(s.paths.size()));
  for (const std::string& p : s.paths) {
    // The path length takes two bytes, low byte first, and no terminator follows the path.
    d.push_back(uint8_t(p.size()));
    d.push_back(uint8_t(p.size() >> 8));
    d.insert(d.end(), p.begin(), p.end());
  }
  put32(d, 0);
  put64(d, s.old_size);
  d.insert(d.end(), s.old_sha.begin(), s.old_sha.end());
  put32(d, 0);
  put64(d, s.made_size);
  for (size_t at = 0; at < control.size(); at += chunk) {
    size_t n = std::min(chunk, control.size() - at);
    Bytes8 packed = raw_deflate(control.data() + at, n);
    put32(d, uint32_t(n));
    put32(d, uint32_t(packed.size()));
    d.insert(d.end(), packed.begin(), packed.end());
  }
  // Eight zero bytes stand where a chunk would have its raw and packed lengths, and so mark the
  // end.
  put64(d, 0);
  return d;
}

Bytes8 sha_of(const Bytes8& b) {
  Sha256 s;
  s.add(b.data(), b.size());
  Bytes8 out(32);
  s.finish(out.data());
  return out;
}

// Stands in for the installed files and the output in memory. The callbacks made by io() hold this
// object's address, so it must outlive them and stay where it is.
struct Installed {
  std::map<std::string, Bytes8> files;
  int reads = 0;
  Bytes8 made;
  bool sink_fails = false;
  DeltaIo io() {
    DeltaIo io;
    io.size_of_old = [this](const char* p) -> int64_t {
      auto it = files.find(p);
      return it == files.end() ? -1 : int64_t(it->second.size());
    };
    io.read_old = [this](const char* p, Bytes8& out) {
      // Counted before the lookup, so a failed read counts too and reads == 0 proves that no read
      // was tried.
      ++reads;
      auto it = files.find(p);
      if (it == files.end()) return false;
      out = it->second;
      return true;
    };
    io.write_made = [this](const uint8_t* b, size_t n) {
      if (sink_fails) return false;
      made.insert(made.end(), b, b + n);
      return true;
    };
    return io;
  }
};

class Delta : public ::testing::Test {
 protected:
  void SetUp() override {
    // The fixed seed gives the same bytes on each run.
    std::mt19937 rng(3);
    Bytes8 a(3000), b(1500);
    for (auto& c : a) c = uint8_t(rng());
    for (auto& c : b) c = uint8_t(rng());
    installed.files["app/core.so"] = a;
    installed.files["./readme"] = b;
    old = a;
    // The old data is the files joined in the order of spec.paths, and both old_size and the
    // digest cover that joined data. Changing one order without the other breaks each test that
    // expects success.
    old.insert(old.end(), b.begin(), b.end());
    // The new package: part of the old with a few changed bytes, new bytes, an earlier part
    // again (a negative move), and a run that reads past the old data's end.
    made.assign(old.begin() + 100, old.begin() + 1100);
    // Changes 11 bytes, at 0, 97 and so on to 970, so that the first run has differences that are
    // not zero.
    for (int i = 0; i < 1000; i += 97) made[size_t(i)] ^= 0x5a;
    for (int i = 0; i < 700; ++i) made.push_back(uint8_t(i * 7));
    made.insert(made.end(), old.begin() + 50, old.begin() + 450);
    made.insert(made.end(), old.end() - 10, old.end());
    for (int i = 0; i < 20; ++i) made.push_back(uint8_t(200 + i));
    // Records: diff 1000 from 100, extra 700, back to 50; a move alone; diff 400;
    // diff 30 from the old data's last 10 bytes on past its end.
    records = {{0, 0, 100},
               {1000, 700, 50 - 1100},
               {0, 0, 0},
               {400, 0, int64_t(old.size()) - 10 - 450},
               {30, 0, 0}};
    // The old data is 4500 bytes and made is 1000 + 700 + 400 + 10 + 20 = 2130, which is also the
    // sum of x and y over the records. The old position goes 100, 1100, 50, 450, 4490, so the last
    // run of 30 reads 10 real bytes and 20 past the end.
    spec = {{"app/core.so", "./readme"}, old.size(), sha_of(old), made.size()};
  }
  // The control stream is five records of 24 bytes plus 2130 data bytes, 2250 in all, so the
  // default size gives one chunk.
  Bytes8 delta(size_t chunk = 4096) {
    return delta_of(spec, control_stream(old, made, records), chunk);
  }
  // Returns nullptr on success, else the message. The output is cleared first, so one test can
  // apply several deltas. Cases that leave feed at 0 expect no complaint about the size differing
  // from the feed's.
  const char* apply(const Bytes8& d, uint64_t feed = 0) {
    installed.made.clear();
    return apply_update_delta(d.data(), d.size(), installed.io(), feed);
  }

  Installed installed;
  Bytes8 old, made;
  std::vector<Record> records;
  DeltaSpec spec;
};

TEST_F(Delta, MakesTheNewFileByteForByte) {
  // One chunk, and chunks of 10 bytes that split records and runs anywhere.
  for (size_t chunk : {size_t(1 << 20), size_t(10), size_t(24 + 5)}) {
    SCOPED_TRACE(chunk);
    // With chunks of 10, each 24-byte record head is spread over at least three chunks, so the
    // reader must carry partial numbers across them.
    Bytes8 d = delta(chunk);
    ASSERT_EQ(apply(d, made.size()), nullptr);
    // The last 20 bytes came from past the old data's end: delta bytes added to 0.
    EXPECT_EQ(installed.made, made);
  }
}

TEST_F(Delta, RefusesAWrongOldFile) {
  // One flipped bit keeps the file's size, so the size checks pass and only the digest can tell.
  installed.files["./readme"][700] ^= 1;
  EXPECT_STREQ(apply(delta()), "the old files are not the ones the delta is from (SHA-256)");
  EXPECT_TRUE(installed.made.empty());
}

TEST_F(Delta, SizesAreCheckedBeforeAnythingIsRead) {
  // A header that claims a huge old_size with small files reads and allocates nothing.
  installed.reads = 0;
  // The largest value below the 2^40 limit, so the refusal has to come from comparing with the
  // real file sizes.
  spec.old_size = (uint64_t(1) << 40) - 1;
  EXPECT_STREQ(apply(delta()), "the old files are not old_size");
  EXPECT_EQ(installed.reads, 0);
  spec.old_size = old.size() - 1;
  EXPECT_STREQ(apply(delta()), "the old files are more than old_size");
  EXPECT_EQ(installed.reads, 0);
  spec.old_size = old.size();
  // With old_size right again, the missing file is the only fault; size_of_old reports it as -1,
  // before any read.
  installed.files.erase("./readme");
  EXPECT_STREQ(apply(delta()), "an old file could not be read");
  EXPECT_EQ(installed.reads, 0);
}

TEST_F(Delta, RefusesMalformedDeltas) {
  Bytes8 good = delta();
  // Each change is made to a fresh copy of the good delta, so the cases do not affect one another.
  auto with = [&](auto change) {
    Bytes8 d = good;
    change(d);
    return d;
  };
  size_t header_end = good.size();  // offset of the first chunk
  {
    // A delta with no control data is the header plus the 8-byte end chunk. Here that is 99 bytes,
    // so the first chunk starts at 91.
    Bytes8 probe = delta_of(spec, {}, 1);
    header_end = probe.size() - 8;
  }
  struct Bad {
    const char* name;
    Bytes8 d;
    uint64_t feed;
    const char* message;
  };
  DeltaSpec unsafe = spec;
  unsafe.paths[0] = "a/../b";
  DeltaSpec none = spec;
  none.paths.clear();
  DeltaSpec too_big = spec;
  too_big.old_size = uint64_t(1) << 40;
  DeltaSpec huge = spec;
  huge.made_size = uint64_t(1) << 53;
  // The good chunk's raw_len is 2250, or 0x08ca. Setting its third byte to 0x20 makes 0x2008ca,
  // above 1 MiB; flipping its lowest bit makes 2251, one more than the data inflates to.
  const Bad cases[] = {
      {"magic", with([](Bytes8& d) { d[7] = '2'; }), 0, "not a delta (ZQDELTA1)"},
      {"short", Bytes8(good.begin(), good.begin() + 20), 0, "the delta is cut short"},
      {"no files", delta_of(none, {}, 1), 0, "not a delta of files (n_files 0)"},
      {"unsafe", delta_of(unsafe, {}, 1), 0, "the delta names an unsafe path"},
      {"feed size", good, made.size() + 1, "the delta makes another size than the feed says"},
      {"old 2^40", delta_of(too_big, {}, 1), 0, "the delta's old_size is too big"},
      {"made 2^53", delta_of(huge, {}, 1), 0, "the delta's header has a number too large"},
      {"after end", with([](Bytes8& d) { put64(d, 0); }), 0,
       "the delta goes on after its end chunk"},
      {"no end", Bytes8(good.begin(), good.end() - 8), 0, "the delta ends without its end chunk"},
      {"only end", delta_of(spec, {}, 1), 0, "the bsdiff stream ends before made_size"},
      {"big chunk", with([&](Bytes8& d) { d[header_end + 2] = 0x20; }), 0,
       "a chunk is more than 1 MiB"},
      {"raw_len", with([&](Bytes8& d) { d[header_end] ^= 1; }), 0, nullptr},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.name);
    const char* e = apply(b.d, b.feed);
    if (b.message) {
      EXPECT_STREQ(e, b.message);
    } else {
      // Whether the flipped bit raises or lowers raw_len depends on its parity, so either message
      // will do, but success will not.
      EXPECT_TRUE(e && (std::strcmp(e, "a chunk inflates to less than its raw_len") == 0 ||
                        std::strcmp(e, "a chunk inflates to more than its raw_len") == 0))
          << (e ? e : "none");
    }
  }
}

TEST_F(Delta, RefusesBadRecordsAndAFailingSink) {
  struct Bad {
    std::vector<Record> records;
    uint64_t made_size;
    const char* message;
  };
  const Bad cases[] = {
      {{{-1, 0, 0}}, 10, "a bsdiff record says a negative length"},
      {{{0, -5, 0}}, 10, "a bsdiff record says a negative length"},
      {{{5, 6, 0}}, 10, "a bsdiff record makes more than made_size"},
      {{{0, 0, int64_t(1) << 53}}, 10, "a bsdiff record's number is too large"},
      {{{4, 6, 0}, {0, 0, 0}}, 10, "the bsdiff stream goes on after made_size"},
  };
  for (const Bad& b : cases) {
    SCOPED_TRACE(b.message);
    Bytes8 control;
    for (const Record& r : b.records) {
      put64(control, uint64_t(r.x));
      put64(control, uint64_t(r.y));
      put64(control, uint64_t(r.z));
      // Negative lengths add no data, so those cases hold just the 24-byte record head.
      for (int64_t i = 0; i < std::max<int64_t>(0, r.x) + std::max<int64_t>(0, r.y) && i < 64; ++i)
        control.push_back(0);
    }
    DeltaSpec s = spec;
    s.made_size = b.made_size;
    EXPECT_STREQ(apply(delta_of(s, control, 1 << 20)), b.message);
  }
  // A delta of nothing: only the end chunk, made_size 0.
  DeltaSpec empty = spec;
  empty.made_size = 0;
  EXPECT_EQ(apply(delta_of(empty, {}, 1)), nullptr);
  EXPECT_TRUE(installed.made.empty());
  // The flag stays set for the rest of the test, so this case has to come last.
  installed.sink_fails = true;
  EXPECT_STREQ(apply(delta()), "the made package could not be written");
}

TEST(DeltaPath, SafeAndUnsafePaths) {
  // The length is given apart from the text so that a path with a zero byte inside can be tested.
  // The last cases are malformed UTF-8: an overlong slash, a surrogate, a value above U+10FFFF and
  // a cut sequence.
  struct Case {
    const char* path;
    size_t length;
    bool safe;
  };
  const Case cases[] = {
      {"a/b.dll", 7, true},       {"./a", 3, true},
      {"日本/x", 8, true},        {"", 0, false},
      {"/a", 2, false},           {"a/", 2, false},
      {"a//b", 4, false},         {"a/../b", 6, false},
      {"..", 2, false},           {"C:x", 3, false},
      {"a\\b", 3, false},         {"a\x80", 2, false},
      {"a\0b", 3, false},         {"\xc0\xaf", 2, false},
      {"\xed\xa0\x80", 3, false}, {"\xf4\x90\x80\x80", 4, false},
      {"\xe6\x97", 2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(delta_path_safe(reinterpret_cast<const uint8_t*>(c.path), c.length), c.safe)
        << c.path;
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(nullptr, 0),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  std::string abc = "abc";
  EXPECT_EQ(sha256_hex(reinterpret_cast<const uint8_t*>(abc.data()), 3),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Fed in uneven pieces across block edges, as the old files arrive.
  std::string m(1000, 'q');
  Sha256 s;
  // The offset moves by the old step before the next is worked out: steps 1, 4, 13, 40, 121 start
  // at 0, 1, 5, 18, 58. The piece at 58 crosses the block edges at 64 and 128. The + 1 keeps a
  // step from being 0.
  for (size_t at = 0, step = 1; at < m.size(); at += step, step = step * 3 % 131 + 1)
    s.add(reinterpret_cast<const uint8_t*>(m.data()) + at, std::min(step, m.size() - at));
  uint8_t d[32];
  s.finish(d);
  EXPECT_EQ(hex_of(d, 32), sha256_hex(reinterpret_cast<const uint8_t*>(m.data()), m.size()));
}

}  // namespace
}  // namespace ulra::os
