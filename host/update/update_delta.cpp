/*
 * Rebuilds a package from installed files and a bsdiff control stream. apply_update_delta parses
 * the header, joins the old files in the order it names them and checks their digest before a byte
 * is made. It then inflates one chunk at a time into Machine::feed, which keeps its place between
 * chunks. Bytes reach write_made before the end of the stream is checked, so a caller must drop
 * its output when a message comes back.
 */
#include "host/update/update_delta.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "host/update/inflate.h"
#include "host/update/sha256.h"

namespace ulra::os {

namespace {

// Keeps the sums in feed() far from wrapping: three numbers below 2^53 add up to less than 2^55.
constexpr int64_t kNumberLimit = int64_t(1) << 53;
constexpr uint64_t kOldLimit = uint64_t(1) << 40;
constexpr size_t kChunkMost = 1 << 20;
constexpr size_t kDiffPiece = 1 << 16;

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

// The state of one apply, kept between feed() calls. A 24-byte record gives x bytes to make by
// adding to old bytes, y bytes to copy as they come, and z, the signed move of the old position
// afterwards. old and io are borrowed and must outlive it.
struct Machine {
  const std::vector<uint8_t>* old = nullptr;
  uint64_t made_size = 0;
  uint64_t made = 0;
  int64_t old_pos = 0;
  uint64_t left = 0;  // of the current run
  int64_t y = 0, z = 0;
  int mode = 0;  // 0 a control record, 1 a diff run, 2 an extra run
  uint8_t record[24];
  size_t gathered = 0;
  const DeltaIo* io = nullptr;
  uint8_t diff[kDiffPiece];

  // Positions outside the old data read as 0, so there a diff run's byte comes out unchanged.
  uint8_t old_at(int64_t pos) const {
    return pos >= 0 && uint64_t(pos) < old->size() ? (*old)[size_t(pos)] : 0;
  }

  // Also entered straight from a record whose x is 0. When y is 0 no extra run will follow, so z
  // is applied here; otherwise the extra run applies it at its end.
  void after_diff() {
    if (y > 0) {
      mode = 2;
      left = uint64_t(y);
    } else {
      old_pos += z;
      mode = 0;
    }
  }

  const char* feed(const uint8_t* p, size_t n) {
    while (n > 0) {
      if (mode == 0) {
        // Once made_size is reached, even one more byte of input is an error.
        if (made == made_size) return "the bsdiff stream goes on after made_size";
        // A chunk may end inside a record: with 10 bytes gathered, the next call takes 14 more.
        size_t take = std::min(n, 24 - gathered);
        std::memcpy(record + gathered, p, take);
        gathered += take;
        p += take;
        n -= take;
        if (gathered < 24) continue;
        gathered = 0;
        int64_t x = int64_t(le64(record)), yy = int64_t(le64(record + 8)),
                zz = int64_t(le64(record + 16));
        for (int64_t v : {x, yy, zz})
          if (v < -kNumberLimit || v > kNumberLimit - 1)
            return "a bsdiff record's number is too large";
        if (x < 0 || yy < 0) return "a bsdiff record says a negative length";
        // Bounds both runs at once, so the run branches below need no check against made_size.
        if (made + uint64_t(x) + uint64_t(yy) > made_size)
          return "a bsdiff record makes more than made_size";
        y = yy;
        z = zz;
        if (x > 0) {
          mode = 1;
          left = uint64_t(x);
        } else {
          after_diff();
        }
      } else if (mode == 1) {
        size_t take = size_t(std::min<uint64_t>({left, n, kDiffPiece}));
        // The sum wraps at 256: old 250 plus 10 makes 4.
        for (size_t i = 0; i < take; ++i) diff[i] = uint8_t(old_at(old_pos++) + p[i]);
        if (!io->write_made(diff, take)) return "the made package could not be written";
        made += take;
        left -= take;
        p += take;
        n -= take;
        if (left == 0) after_diff();
      } else {
        size_t take = size_t(std::min<uint64_t>(left, n));
        if (!io->write_made(p, take)) return "the made package could not be written";
        made += take;
        left -= take;
        p += take;
        n -= take;
        if (left == 0) {
          old_pos += z;
          mode = 0;
        }
      }
    }
    return nullptr;
  }
};

}  // namespace

// Refuses an empty path, a drive prefix such as "c:", backslashes, NUL bytes, ".." parts and empty
// parts, which covers a leading, trailing or doubled slash. The rest must be well-formed UTF-8.
bool delta_path_safe(const uint8_t* s, size_t n) {
  if (n == 0) return false;
  if (n >= 2 && ((s[0] | 0x20) >= 'a' && (s[0] | 0x20) <= 'z') && s[1] == ':') return false;
  size_t start = 0;
  // Runs one step past the end so the last part is checked like the others; both tests look at i
  // before s[i], so s[n] is not read.
  for (size_t i = 0; i <= n; ++i) {
    if (i < n && (s[i] == 0 || s[i] == '\\')) return false;
    if (i == n || s[i] == '/') {
      size_t len = i - start;
      if (len == 0) return false;
      if (len == 2 && s[start] == '.' && s[start + 1] == '.') return false;
      start = i + 1;
    }
  }
  for (size_t i = 0; i < n;) {
    uint8_t c = s[i];
    int more;
    uint32_t v, least;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xe0) == 0xc0) {
      more = 1, v = c & 0x1f, least = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
      more = 2, v = c & 0x0f, least = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
      more = 3, v = c & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (n - i - 1 < size_t(more)) return false;
    for (int k = 1; k <= more; ++k) {
      if ((s[i + k] & 0xc0) != 0x80) return false;
      v = v << 6 | (s[i + k] & 0x3f);
    }
    // least is the smallest value that needs this many bytes. C0 AF decodes to 0x2f, below 0x80,
    // so a slash in overlong form is refused here.
    if (v < least || (v >= 0xd800 && v <= 0xdfff) || v > 0x10ffff) return false;
    i += size_t(more) + 1;
  }
  return true;
}

const char* apply_update_delta(const uint8_t* d, size_t length, const DeltaIo& io,
                               uint64_t feed_made_size) {
  constexpr const char* kShort = "the delta is cut short";
  if (length < 8 || std::memcmp(d, "ZQDELTA1", 8) != 0) return "not a delta (ZQDELTA1)";
  size_t pos = 8;
  // pos never passes length, so the subtraction can't wrap; every read of the header follows such
  // a test.
  if (length - pos < 4) return kShort;
  uint32_t n_files = le32(d + pos);
  pos += 4;
  if (n_files == 0) return "not a delta of files (n_files 0)";
  std::vector<std::string> paths;
  for (uint32_t i = 0; i < n_files; ++i) {
    if (length - pos < 2) return kShort;
    size_t l = le16(d + pos);
    pos += 2;
    if (length - pos < l) return kShort;
    if (!delta_path_safe(d + pos, l)) return "the delta names an unsafe path";
    paths.emplace_back(reinterpret_cast<const char*>(d + pos), l);
    pos += l;
  }
  if (length - pos < 4) return kShort;
  if (le32(d + pos) != 0) return "not a delta of files (n_inflate)";
  pos += 4;
  if (length - pos < 8 + 32) return kShort;
  uint64_t old_size = le64(d + pos);
  uint8_t old_sha[32];
  std::memcpy(old_sha, d + pos + 8, 32);
  pos += 40;
  if (length - pos < 4) return kShort;
  if (le32(d + pos) != 0) return "not a delta of files (n_deflate)";
  pos += 4;
  if (length - pos < 8) return kShort;
  uint64_t made_size = le64(d + pos);
  pos += 8;
  if (feed_made_size != 0 && feed_made_size != made_size)
    return "the delta makes another size than the feed says";
  if (old_size >= uint64_t(kNumberLimit) || made_size >= uint64_t(kNumberLimit))
    return "the delta's header has a number too large";
  if (old_size >= kOldLimit) return "the delta's old_size is too big";

  // The sizes first: nothing is allocated for old files that cannot add up to old_size.
  uint64_t total = 0;
  for (const std::string& p : paths) {
    int64_t s = io.size_of_old ? io.size_of_old(p.c_str()) : -1;
    if (s < 0) return "an old file could not be read";
    // total stays at or below old_size, so this subtraction can't wrap, whatever size is reported.
    if (uint64_t(s) > old_size - total) return "the old files are more than old_size";
    total += uint64_t(s);
  }
  if (total != old_size) return "the old files are not old_size";

  std::vector<uint8_t> old;
  // The function reports by return value, so a failed allocation becomes a message. With the full
  // size reserved, the inserts below don't reallocate.
  try {
    old.reserve(size_t(old_size ? old_size : 1));
  } catch (...) {
    return "out of memory for the old files";
  }
  Sha256 digest;
  std::vector<uint8_t> file;
  for (size_t i = 0; i < paths.size(); ++i) {
    file.clear();
    if (!io.read_old || !io.read_old(paths[i].c_str(), file))
      return "an old file could not be read";
    // Sizes were asked for earlier and a file may have changed since, so the bytes really read are
    // measured again.
    if (file.size() > old_size - old.size()) return "the old files are more than old_size";
    digest.add(file.data(), file.size());
    old.insert(old.end(), file.begin(), file.end());
  }
  // clear() would keep the capacity; the swap gives the last file's memory back before the chunks
  // are worked on.
  std::vector<uint8_t>().swap(file);
  if (old.size() != old_size) return "the old files are not old_size";
  uint8_t got[32];
  digest.finish(got);
  if (std::memcmp(got, old_sha, 32) != 0)
    return "the old files are not the ones the delta is from (SHA-256)";

  std::unique_ptr<uint8_t[]> chunk(new (std::nothrow) uint8_t[kChunkMost]);
  std::unique_ptr<Machine> m(new (std::nothrow) Machine);
  if (!chunk || !m) return "out of memory";
  m->old = &old;
  m->made_size = made_size;
  m->io = &io;
  for (;;) {
    if (length - pos < 8) return "the delta ends without its end chunk";
    uint32_t raw_len = le32(d + pos), deflate_len = le32(d + pos + 4);
    pos += 8;
    if (raw_len == 0) {
      // The end chunk is two zero lengths and must be the delta's last 8 bytes.
      if (deflate_len != 0 || pos != length) return "the delta goes on after its end chunk";
      if (m->made != made_size || m->mode != 0 || m->gathered != 0)
        return "the bsdiff stream ends before made_size";
      return nullptr;
    }
    if (raw_len > kChunkMost) return "a chunk is more than 1 MiB";
    if (deflate_len > length - pos) return kShort;
    size_t produced = 0, consumed = 0;
    if (const char* e =
            inflate_stream(d + pos, deflate_len, chunk.get(), raw_len, &produced, &consumed))
      return e;
    if (produced != raw_len) return "a chunk inflates to less than its raw_len";
    // Both lengths must match exactly, so bytes can't sit unread between a deflate stream and the
    // next chunk's header.
    if (consumed != deflate_len) return "a chunk holds more than its deflate stream";
    if (const char* e = m->feed(chunk.get(), raw_len)) return e;
    pos += deflate_len;
  }
}

}  // namespace ulra::os
